// Form chrome cores: sizes and places a form and draws its frame, title bar and background.
#include "kzf_form_core.h"

#include "byte_order.h"
#include "kz_blob.h"
#include "kzf_application.h"

namespace {

namespace F = KZFFormFormat;

// n rounded up to a whole number of steps; a step of 0 or less leaves n as it is.
int32_t roundUp(int32_t n, int32_t step) {
  if (step <= 0) return n;
  // Integer division drops the remainder, so adding step - 1 first turns it into a round up: 100
  // in steps of 16 is 115 / 16 = 7, giving 112, while 96 stays 96.
  return (n + step - 1) / step * step;
}

// p must point at a whole button record, because nothing here checks a length; parseExtension does
// that before it calls. The button is reset first, so a second parse keeps no old rectangle or
// pressed state.
void readButton(const uint8_t* p, KZFTitleButton& b) {
  b = KZFTitleButton{};
  // The loop below writes kButtonBlobCount ids, so the array has to have exactly that many places.
  static_assert(sizeof(b.blobs) / sizeof(b.blobs[0]) == F::kButtonBlobCount);
  // Only the byte value 1 shows the button; other values count as hidden.
  b.visible = p[F::kButtonVisible] == 1 ? 1 : 0;
  b.buttonId = wce::getBE16(p + F::kButtonId);
  b.captionId = wce::getBE16(p + F::kButtonCaption);
  b.font = wce::getBE16(p + F::kButtonFont);
  b.alpha = p[F::kButtonAlpha];
  for (size_t i = 0; i < F::kButtonBlobCount; ++i) b.blobs[i] = wce::getBE16(p + F::kButtonBlobs + 2 * i);
}

}  // namespace

// An absent id, an empty blob map and a blob that is not loaded all give 0 x 0. The cores read
// that size as "no such piece" and test it before they tile. They also pass font ids here, to get
// the height of a text line.
void KZFBlobSize(uint16_t id, int16_t& width, int16_t& height) {
  width = height = 0;
  if (id == KZF_NONE || !_GetBlobMapLength()) return;
  const KZBlobRecord* r = KZGetBlob(id);
  if (!r || !r->loaded) return;
  width = r->width;
  height = r->height;
}

int16_t CKZFFormCore::screenWidth() const {
  return m_pForm->m_pGraphics ? int16_t(m_pForm->m_pGraphics->getScreenWidth()) : 0;
}
int16_t CKZFFormCore::screenHeight() const {
  return m_pForm->m_pGraphics ? int16_t(m_pForm->m_pGraphics->getScreenHeight()) : 0;
}

// --- dialog chrome -------------------------------------------------------------------------------

int32_t CKZFFormCoreStandard::effectiveAlpha(int32_t alpha, uint8_t opacity) {
  // Opacity is subtracted, not multiplied: with opacity 155, alpha 200 becomes 200 - 100 = 100,
  // and alpha 80 would be -20, so it becomes 0 and the part is not drawn.
  int32_t a = alpha - (255 - opacity);
  return a > 0 ? a : 0;
}

void CKZFFormCoreStandard::setSize(uint16_t widthEntry, uint16_t heightEntry) {
  CKZFForm& f = *m_pForm;
  f.m_contentWidth = KZFLayout(KZFLayoutEntryFromRecord(widthEntry));
  // With automatic height the height entry is ignored and the content starts with no height.
  f.m_contentHeight = f.m_autoHeight ? 0 : KZFLayout(KZFLayoutEntryFromRecord(heightEntry));
}

// Works outwards from the content size to the form and frame rectangles, then back in to the
// content origin. layoutTitle reads the content position and the form rectangle set here, so it
// needs them to be up to date.
void CKZFFormCoreStandard::layout() {
  CKZFForm& f = *m_pForm;
  int16_t sw = screenWidth(), sh = screenHeight();
  int16_t cw = f.m_contentWidth, ch = f.m_contentHeight;
  KZFRect form;
  form.x = int16_t((sw - cw) / 2);
  form.y = int16_t((sh - ch) / 2);
  form.width = cw;
  form.height = ch;
  int16_t tlw, tlh, tew, teh, trw, trh, rew, reh, brw, brh;
  // The frame blobs run clockwise from the top left: corners at 0, 2, 4 and 6, edges at 1, 3, 5
  // and 7. Only some are measured; the bottom left corner and the bottom edge are placed by the
  // sizes of their counterparts.
  KZFBlobSize(f.m_frameBlobs[0], tlw, tlh);
  KZFBlobSize(f.m_frameBlobs[1], tew, teh);
  KZFBlobSize(f.m_frameBlobs[2], trw, trh);
  KZFBlobSize(f.m_frameBlobs[3], rew, reh);
  KZFBlobSize(f.m_frameBlobs[4], brw, brh);
  KZFRect frame = form;
  int32_t innerHeight = ch;
  if (f.m_frameBlobs[0] == KZF_NONE || (tlw == 0 && tlh == 0)) {
    if (f.m_pTitle && f.m_pTitle[0]) {
      int16_t fw, fh;
      KZFBlobSize(f.m_titleFont, fw, fh);
      // The form grows upwards by one line of the title font and its bottom edge stays: y 100 and
      // height 80 with a 20 high font become y 80 and height 100.
      form.y = int16_t(form.y - fh);
      form.height = int16_t(form.height + fh);
      frame = form;
    }
  } else {
    // The inner width is a whole number of top edge tiles, so no tile is cut at the right corner.
    // Content 100 wide with 16 wide tiles gives 112, and two corners 8 wide make the form 128.
    int32_t innerWidth = roundUp(cw, tew);
    form.width = int16_t(tlw + trw + innerWidth);
    innerHeight = roundUp(ch, reh);
    int16_t lcw, lch;
    KZFBlobSize(f.m_titleBarBlobs[0], lcw, lch);
    if (lch > tlh) {
      int16_t lew, leh;
      KZFBlobSize(f.m_frameBlobs[7], lew, leh);
      // A title bar taller than the corner needs extra room, again in whole edge tiles: a bar of
      // 24 over a corner of 10 lacks 14, which 8 high tiles round up to 16.
      innerHeight += roundUp(lch - tlh, leh);
    }
    form.height = int16_t(tlh + brh + innerHeight);
    // The chrome has changed the size, so the form is centred again; the first position was for
    // the bare content.
    form.x = int16_t((sw - form.width) / 2);
    form.y = int16_t((sh - form.height) / 2);
    frame.x = int16_t(form.x + (form.width - innerWidth) / 2);
    frame.y = int16_t(form.y + tlh);
    frame.width = int16_t(innerWidth);
    frame.height = int16_t(innerHeight);
  }
  f.m_formRect = form;
  f.m_frameRect = frame;
  f.m_titleRect.x = form.x;
  f.m_titleRect.y = form.y;
  // Rounding can leave the form wider than content plus corners, and the spare width is split
  // evenly: a form 128 wide around content of 100 puts the content 14 in.
  f.m_contentX = int16_t(form.x + (form.width - cw) / 2);
  f.m_contentY = int16_t(frame.y + (frame.height - ch) / 2);
  // The widgets are placed from m_contentX and m_contentY, so this must follow the two lines
  // above.
  f.placeGadgets();
  // A move by nothing, made only for its clamp argument, so the position just worked out goes
  // through the same limits as a drag or any other move.
  f.moveBy(0, 0, 1);
}

void CKZFFormCoreStandard::layoutTitle() {
  CKZFForm& f = *m_pForm;
  if (!f.m_pTitle || !f.m_pTitle[0]) {
    // An empty rectangle keeps a form without a title from holding on to the size of an earlier
    // one.
    f.m_titleRect.width = f.m_titleRect.height = 0;
    return;
  }
  int16_t fw, fh;
  KZFBlobSize(f.m_titleFont, fw, fh);
  int32_t width = 0, height = fh;
  int16_t tlw, tlh;
  KZFBlobSize(f.m_frameBlobs[0], tlw, tlh);
  if (tlw || tlh) {
    // The height ends up as the largest of the font, the frame corner and the title bar's left
    // piece: 12, 10 and 24 give 24.
    if (height < tlh) height = tlh;
    int16_t lw, lh, rw, rh;
    KZFBlobSize(f.m_titleBarBlobs[0], lw, lh);
    KZFBlobSize(f.m_titleBarBlobs[2], rw, rh);
    if (lw || lh) {
      width = lw + rw + roundUp(width, lw);
      if (height < lh) height = lh;
    }
  }
  f.m_titleRect.width = int16_t(width);
  f.m_titleRect.height = int16_t(height);
  // Replaces the x that layout put there, centring the bar over the content rather than over the
  // form.
  f.m_titleRect.x = int16_t(f.m_contentX + (f.m_contentWidth - width) / 2);
  f.m_titleRect.y = f.m_formRect.y;
}

void CKZFFormCoreStandard::draw() {
  CKZFForm& f = *m_pForm;
  KZFFormCanvas* c = f.canvas();
  const KZFRect& fr = f.m_frameRect;
  int32_t bg = effectiveAlpha(f.m_backgroundAlpha, f.m_opacity);
  if (c && bg > 0 && c->isDirty(fr.x, fr.y, fr.width, fr.height))
    c->fillRect(fr.x, fr.y, fr.width, fr.height, f.m_backgroundColour, uint8_t(bg));
  // The subclass hook runs on every draw, even with no canvas or a clean frame, and before the
  // chrome, so the frame and title bar lie over what it draws.
  f.onDrawBackground();
  if (!c) return;
  int32_t fa = effectiveAlpha(f.m_frameAlpha, f.m_opacity);
  int16_t tlw, tlh;
  KZFBlobSize(f.m_frameBlobs[0], tlw, tlh);
  const KZFRect& r = f.m_formRect;
  // Tests four bands along the form's sides, as thick as the top left corner. A change only in the
  // interior leaves the frame alone; a change in one band redraws all of it.
  if ((tlw || tlh) && fa > 0 &&
      (c->isDirty(r.x, r.y, r.width, tlh) || c->isDirty(r.x, r.y, tlw, r.height) ||
       c->isDirty(r.x, int16_t(r.y + r.height - tlh), r.width, tlh) ||
       c->isDirty(int16_t(r.x + r.width - tlw), r.y, tlw, r.height))) {
    int16_t trw, trh, brw, brh, tew, teh, rew, reh;
    KZFBlobSize(f.m_frameBlobs[2], trw, trh);
    KZFBlobSize(f.m_frameBlobs[4], brw, brh);
    KZFBlobSize(f.m_frameBlobs[1], tew, teh);
    KZFBlobSize(f.m_frameBlobs[3], rew, reh);
    // Left edges of the right pieces and top edges of the bottom pieces; the tiling loops stop
    // there.
    int32_t rightX = r.x + r.width - trw;
    int32_t bottomY = r.y + r.height - brh;
    uint8_t a = uint8_t(fa);
    c->drawBlob(f.m_frameBlobs[0], r.x, r.y, a);
    c->drawBlob(f.m_frameBlobs[2], int16_t(rightX), r.y, a);
    c->drawBlob(f.m_frameBlobs[6], r.x, int16_t(bottomY), a);
    c->drawBlob(f.m_frameBlobs[4], int16_t(rightX), int16_t(bottomY), a);
    // A zero-wide edge would never advance: such an edge is not tiled.
    if (tew > 0)
      for (int32_t x = r.x + tlw; x < rightX; x += tew) {
        c->drawBlob(f.m_frameBlobs[1], int16_t(x), r.y, a);
        c->drawBlob(f.m_frameBlobs[5], int16_t(x), int16_t(bottomY), a);
      }
    if (reh > 0)
      for (int32_t y = r.y + tlh; y < bottomY; y += reh) {
        // Both side edges advance by the right edge's height, so the left edge's tile is expected
        // to be as high.
        c->drawBlob(f.m_frameBlobs[7], r.x, int16_t(y), a);
        c->drawBlob(f.m_frameBlobs[3], int16_t(rightX), int16_t(y), a);
      }
  }
  const KZFRect& t = f.m_titleRect;
  int32_t ta = effectiveAlpha(f.m_titleBarAlpha, f.m_opacity);
  if (f.m_pTitle && f.m_pTitle[0] && ta > 0 && c->isDirty(t.x, t.y, t.width, t.height)) {
    int16_t lw, lh, mw, mh, rw, rh;
    KZFBlobSize(f.m_titleBarBlobs[0], lw, lh);
    KZFBlobSize(f.m_titleBarBlobs[1], mw, mh);
    KZFBlobSize(f.m_titleBarBlobs[2], rw, rh);
    if (lw || lh) {
      uint8_t a = uint8_t(ta);
      c->drawBlob(f.m_titleBarBlobs[0], t.x, t.y, a);
      int32_t end = t.x + t.width - rw;
      if (mw > 0)
        for (int32_t x = t.x + lw; x < end; x += mw) c->drawBlob(f.m_titleBarBlobs[1], int16_t(x), t.y, a);
      // Drawn last because a middle tile may run past end; the right piece then covers the
      // overlap.
      c->drawBlob(f.m_titleBarBlobs[2], int16_t(end), t.y, a);
    }
  }
}

// --- full-screen chrome --------------------------------------------------------------------------

int32_t CKZFFormCoreIForm::effectiveAlpha(int32_t alpha, uint8_t opacity) { return alpha * opacity / 255; }

// The resource's size entries are ignored: this chrome always takes the whole screen.
void CKZFFormCoreIForm::setSize(uint16_t, uint16_t) {
  m_pForm->m_contentWidth = screenWidth();
  m_pForm->m_contentHeight = screenHeight();
}

int32_t CKZFFormCoreIForm::parseExtension(uint16_t length, const uint8_t* data) {
  // Checked before any member is written, so a refused extension leaves the core as it was. Longer
  // data is accepted, and the returned size tells the caller where the unused rest begins.
  if (!data || length < F::kFullScreenExtensionSize) return KZF_ERR_FAILED;
  m_titleBarBlob = wce::getBE16(data + F::kExtensionTitleBar);
  m_titleBarAlpha = data[F::kExtensionTitleBarAlpha];
  m_backgroundBlob = wce::getBE16(data + F::kExtensionBackground);
  readButton(data + F::kExtensionLeftButton, m_buttons[0]);
  readButton(data + F::kExtensionRightButton, m_buttons[1]);
  return int32_t(F::kFullScreenExtensionSize);
}

void CKZFFormCoreIForm::layout() {
  CKZFForm& f = *m_pForm;
  f.m_contentX = 0;
  f.m_contentY = 0;
  // Taken from the screen each time, so that repeated layouts do not cut the title strip off an
  // already shortened content.
  f.m_contentWidth = screenWidth();
  f.m_contentHeight = screenHeight();
  KZFRect content;
  content.width = f.m_contentWidth;
  content.height = f.m_contentHeight;
  f.m_formRect = content;
  f.m_frameRect = content;
  f.m_titleRect = KZFRect{};
  if (f.m_pTitle && f.m_pTitle[0]) {
    int16_t fw, fh, bw, bh;
    KZFBlobSize(f.m_titleFont, fw, fh);
    KZFBlobSize(m_titleBarBlob, bw, bh);
    // The strip is as high as the taller of font and bar picture. On a screen 320 high, a font of
    // 14 and a bar of 24 put the content at y 24 with height 296.
    int16_t th = fh > bh ? fh : bh;
    f.m_contentY = th;
    f.m_contentHeight = int16_t(f.m_contentHeight - th);
    f.m_frameRect.y = th;
    f.m_frameRect.height = f.m_contentHeight;
    f.m_titleRect.width = f.m_contentWidth;
    f.m_titleRect.height = th;
  }
  f.placeGadgets();
  // The buttons are positioned inside m_titleRect, so they come after it is final.
  layoutTitleButton(m_buttons[0], false);
  layoutTitleButton(m_buttons[1], true);
  f.moveBy(0, 0, 1);
}

void CKZFFormCoreIForm::layoutTitleButton(KZFTitleButton& b, bool rightSide) {
  b.rect = KZFRect{};
  if (!b.visible) return;
  const KZFRect& t = m_pForm->m_titleRect;
  int16_t lw, lh;
  KZFBlobSize(b.blobs[0], lw, lh);
  int32_t width = 0, height = 0;
  if (b.font != KZF_NONE && b.captionId != KZF_NONE) {
    int16_t fw, fh;
    KZFBlobSize(b.font, fw, fh);
    height = fh;
  }
  if (lw || lh) {
    width = lw;
    if (height < lh) height = lh;
  }
  b.rect.width = int16_t(width);
  b.rect.height = int16_t(height);
  // In a strip 240 wide with a margin of 4, a button 30 wide lands at x 4 on the left or 240 - 4 -
  // 30 = 206 on the right.
  b.rect.x = int16_t(rightSide ? t.x + t.width - m_margin - width : t.x + m_margin);
  b.rect.y = int16_t(t.y + (t.height - height) / 2);
}

void CKZFFormCoreIForm::draw() {
  CKZFForm& f = *m_pForm;
  KZFFormCanvas* c = f.canvas();
  const KZFRect& t = f.m_titleRect;
  if (c && t.width > 0 && t.height > 0 && c->isDirty(t.x, t.y, t.width, t.height)) {
    int16_t bw, bh;
    KZFBlobSize(m_titleBarBlob, bw, bh);
    // Here opacity scales the alpha: 200 at opacity 128 gives 25600 / 255 = 100. The division can
    // reach 0, hence the test for at least 1.
    int32_t a = effectiveAlpha(m_titleBarAlpha, f.m_opacity);
    if (bw > 0 && a >= 1)
      for (int32_t x = 0; x < t.width; x += bw) c->drawBlob(m_titleBarBlob, int16_t(t.x + x), t.y, uint8_t(a));
    for (const KZFTitleButton& b : m_buttons) {
      int32_t ba = effectiveAlpha(b.alpha, f.m_opacity);
      if (!b.visible || ba < 1 || !c->isDirty(b.rect.x, b.rect.y, b.rect.width, b.rect.height)) continue;
      // The second set of pictures starts at index 3 and shows a held button; without one the
      // normal picture stays.
      const uint16_t* blobs = b.pressed && b.blobs[3] != KZF_NONE ? b.blobs + 3 : b.blobs;
      c->drawBlob(blobs[0], b.rect.x, b.rect.y, uint8_t(ba));
    }
  }
  const KZFRect& fr = f.m_frameRect;
  int32_t bg = effectiveAlpha(f.m_backgroundAlpha, f.m_opacity);
  // With no canvas everything counts as dirty, so onDrawBackground still runs. A clean frame or a
  // background alpha of 0 returns before the hook, unlike in the dialog chrome.
  bool dirty = !c || c->isDirty(fr.x, fr.y, fr.width, fr.height);
  if (!dirty || bg < 1) return;
  if (c) {
    int16_t w, h;
    KZFBlobSize(m_backgroundBlob, w, h);
    // Falling back to a plain fill also keeps a zero-sized picture out of the loops below, which
    // would never advance.
    if (m_backgroundBlob == KZF_NONE || w <= 0 || h <= 0) {
      c->fillRect(fr.x, fr.y, fr.width, fr.height, f.m_backgroundColour, uint8_t(bg));
    } else {
      for (int32_t y = fr.y; y < fr.y + fr.height; y += h) {
        // Each row of tiles is tested by itself, so a small change repaints only the rows it
        // touches.
        if (!c->isDirty(fr.x, int16_t(y), fr.width, h)) continue;
        for (int32_t x = fr.x; x < fr.x + fr.width; x += w) c->drawBlob(m_backgroundBlob, int16_t(x), int16_t(y), uint8_t(bg));
      }
    }
  }
  f.onDrawBackground();
}

KZFResult CKZFFormCoreIForm::handlePen(uint32_t type, int16_t x, int16_t y) {
  KZFTitleButton* pressed = nullptr;
  // A held button is looked for first, because its pen events must still be taken after the pen
  // has left the title strip.
  for (KZFTitleButton& b : m_buttons)
    if (b.pressed) {
      pressed = &b;
      break;
    }
  CKZFForm& f = *m_pForm;
  if (!pressed && !f.m_titleRect.contains(x, y)) return KZF_NOT_HANDLED;
  const KZFRect& t = f.m_titleRect;
  switch (type) {
    case KZF_PEN_UP:
      if (!pressed) return KZF_NOT_HANDLED;
      // The button acts on release, and only if the pen is still on it; the click reaches the form
      // as a gadget event carrying the button's id. The event lives on the stack, so a handler
      // must not keep the pointer.
      if (pressed->rect.contains(x, y)) {
        KZFGadgetEvent e;
        e.gadgetId = pressed->buttonId;
        e.code = 1;
        f.onGadgetEvent(&e);
      }
      pressed->pressed = 0;
      if (f.m_pGraphics) f.m_pGraphics->invalidate(t.x, t.y, t.width, t.height);
      return KZF_HANDLED;
    case KZF_PEN_DOWN:
      // The left button is tried first and wins if the two overlap.
      for (KZFTitleButton& b : m_buttons) {
        if (b.visible && b.rect.contains(x, y)) {
          b.pressed = 1;
          if (f.m_pGraphics) f.m_pGraphics->invalidate(t.x, t.y, t.width, t.height);
          return KZF_HANDLED;
        }
      }
      return KZF_NOT_HANDLED;
    case KZF_PEN_MOVE:
      if (!pressed) return KZF_NOT_HANDLED;
      // Sliding off cancels the press for good: coming back does not press the button again, and
      // the later release is not handled here.
      if (!pressed->rect.contains(x, y)) {
        pressed->pressed = 0;
        if (f.m_pGraphics) f.m_pGraphics->invalidate(t.x, t.y, t.width, t.height);
      }
      return KZF_HANDLED;
    default:
      return KZF_NOT_HANDLED;
  }
}
