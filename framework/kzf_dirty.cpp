// The dirty-region grid and the clip stack of CKZFGraphics (see kzf_graphics.h and kzf_dirty.h).
// Cells and rectangles are worked out in int, so a rectangle near the edge of the 16-bit range
// cannot wrap around; only finished rectangles are stored as 16-bit values.
#include <algorithm>
#include <iterator>

#include "kz_system.h"
#include "kzf_graphics.h"

// Works out which parts of the screen a frame must draw and copy, and limits drawing to nested
// clip rectangles. invalidate sets bits in m_dirtyMasks, ageCoveredCells records hidden cells in
// m_ages, and buildUncoveredMasks turns ages of 0 into the masks that isDirty and buildDrawRects
// read. buildUpdateRects must run before buildDrawRects, which needs its widened masks and may
// copy its list. While m_fullRedraw is set, the builders leave their lists empty and the drawing
// methods work on the whole area; clearDirty ends that state.
const uint32_t kKZFRunMasks[32] = {
    0x1,       0x3,       0x7,       0xF,       0x1F,       0x3F,       0x7F,       0xFF,
    0x1FF,     0x3FF,     0x7FF,     0xFFF,     0x1FFF,     0x3FFF,     0x7FFF,     0xFFFF,
    0x1FFFF,   0x3FFFF,   0x7FFFF,   0xFFFFF,   0x1FFFFF,   0x3FFFFF,   0x7FFFFF,   0xFFFFFF,
    0x1FFFFFF, 0x3FFFFFF, 0x7FFFFFF, 0xFFFFFFF, 0x1FFFFFFF, 0x3FFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF,
};

namespace {

constexpr int kLast = kKZFGridSize - 1;

// Columns c0 to c1, both included (c0 <= c1).
uint32_t runMask(int c0, int c1) { return kKZFRunMasks[c1 - c0] << c0; }

// The result is one pixel larger to the right and below, unless the screen ends first. With
// 16-pixel cells on a 320-pixel screen, columns 2 to 3 give x 32 and w 33; columns 2 to 19 give
// min(289, 288) = 288.
KZRect cellRect(int c0, int c1, int r0, int r1, int cw, int ch, int screenW, int screenH) {
  const int x = c0 * cw, y = r0 * ch;
  const int w = std::min((c1 - c0 + 1) * cw + 1, screenW - x);
  const int h = std::min((r1 - r0 + 1) * ch + 1, screenH - y);
  return KZRect{int16_t(x), int16_t(y), int16_t(w), int16_t(h)};
}

}  // namespace

// Positions off the screen clamp to the first or last column, so the result can index the grid for
// any x.
int CKZFGraphics::column(int x) const {
  if (x < 0) return 0;
  if (x >= m_screenWidth || m_cellWidth == 0) return kLast;
  return std::min(x / m_cellWidth, kLast);
}

int CKZFGraphics::row(int y) const {
  if (y < 0) return 0;
  if (y >= m_screenHeight || m_cellHeight == 0) return kLast;
  return std::min(y / m_cellHeight, kLast);
}

KZFResult CKZFGraphics::initDirtyGrid() {
  m_screenWidth = uint16_t(KZGetLogicalScreenWidth());
  m_screenHeight = uint16_t(KZGetLogicalScreenHeight());
  // Rounded up so that 20 cells reach the far edge: a width of 330 gives 16 + 1 = 17, and 20 * 17
  // = 340 covers it, where 16 would stop at 320.
  m_cellWidth = uint16_t(m_screenWidth / kKZFGridSize + (m_screenWidth % kKZFGridSize ? 1 : 0));
  m_cellHeight = uint16_t(m_screenHeight / kKZFGridSize + (m_screenHeight % kKZFGridSize ? 1 : 0));
  std::fill(std::begin(m_ages), std::end(m_ages), uint8_t(0));
  m_fullRedraw = 1;
  return KZF_OK;
}

void CKZFGraphics::setFullRedraw() { m_fullRedraw = 1; }

void CKZFGraphics::clearDirty() {
  m_fullRedraw = 0;
  std::fill(std::begin(m_dirtyMasks), std::end(m_dirtyMasks), 0u);
  std::fill(std::begin(m_ages), std::end(m_ages), uint8_t(0));
  // Without uncovered bits isDirty answers 0 until buildUncoveredMasks runs again, whatever
  // invalidate marks meanwhile, unless a full redraw is requested.
  std::fill(std::begin(m_uncoveredMasks), std::end(m_uncoveredMasks), 0u);
}

void CKZFGraphics::invalidate(int16_t x, int16_t y, int16_t width, int16_t height) {
  if (m_fullRedraw) return;
  // The end column is that of the pixel just past the rectangle: with 16-pixel cells, x 0 and
  // width 16 mark columns 0 and 1.
  const int c0 = column(x), c1 = column(int(x) + width), r0 = row(y), r1 = row(int(y) + height);
  if (c1 < c0 || r1 < r0) return;  // a negative size marks nothing
  const uint32_t mask = runMask(c0, c1);
  for (int r = r0; r <= r1; ++r) m_dirtyMasks[r] |= mask;
}

void CKZFGraphics::invalidateRect(const KZRect* rect) {
  if (rect) invalidate(rect->x, rect->y, rect->w, rect->h);
}

uint8_t CKZFGraphics::isDirty(int16_t x, int16_t y, int16_t width, int16_t height) {
  if (m_fullRedraw) return 1;
  // Reaches one pixel before the area and two past its end, so an area that merely touches a dirty
  // cell counts as dirty.
  const int c0 = column(int(x) - 1), c1 = column(int(x) + width + 2);
  const int r0 = row(int(y) - 1), r1 = row(int(y) + height + 2);
  if (c1 < c0 || r1 < r0) return 0;
  const uint32_t mask = runMask(c0, c1);
  for (int r = r0; r <= r1; ++r)
    if (m_dirtyMasks[r] & m_uncoveredMasks[r] & mask) return 1;
  return 0;
}

uint8_t CKZFGraphics::isRectDirty(const KZRect* rect) { return rect ? isDirty(rect->x, rect->y, rect->w, rect->h) : 0; }

// An age counts the calls since a cell was first covered. If A covers its cells and then B covers
// others, A's hold 2 and B's hold 1; one unageCells leaves 1 and 0, so B can be drawn while A's
// cells stay hidden. The form covered last must therefore be drawn first.
void CKZFGraphics::ageCoveredCells(const KZRect* formRect) {
  for (uint8_t& age : m_ages)
    if (age != 0 && age < 255) ++age;
  if (!formRect || formRect->w < 1 || formRect->h < 1) return;
  const int x = formRect->x, y = formRect->y, cw = m_cellWidth, ch = m_cellHeight;
  // Rounds inwards: with 16-pixel cells, x 8 and width 48 give columns 1 to 2, and the partly
  // covered columns 0 and 3 stay visible.
  const int c0 = column(x + cw - 1), c1 = column(x + formRect->w - cw + 1);
  const int r0 = row(y + ch - 1), r1 = row(y + formRect->h - ch + 1);
  for (int c = c0; c <= c1; ++c)
    for (int r = r0; r <= r1; ++r)
      if (m_ages[c * kKZFGridSize + r] == 0) m_ages[c * kKZFGridSize + r] = 1;
}

void CKZFGraphics::unageCells() {
  for (uint8_t& age : m_ages)
    if (age != 0) --age;
}

// Ages are stored column by column and masks row by row, so this also transposes the grid. A
// result of 0 means that every cell is hidden.
uint8_t CKZFGraphics::buildUncoveredMasks() {
  uint8_t any = 0;
  for (int r = 0; r < kKZFGridSize; ++r) {
    uint32_t mask = 0;
    for (int c = 0; c < kKZFGridSize; ++c)
      if (m_ages[c * kKZFGridSize + r] == 0) mask |= 1u << c;
    m_uncoveredMasks[r] = mask;
    if (mask) any = 1;
  }
  return any;
}

void CKZFGraphics::buildUpdateRects() {
  m_updateRects.clear();
  if (m_fullRedraw) return;
  const int cw = m_cellWidth, ch = m_cellHeight, W = m_screenWidth, H = m_screenHeight;
  // It starts at -2 because row 0 compares it with -1.
  int lastRow = -2;  // the row that produced the list's last rectangle
  for (int r = 0; r < kKZFGridSize; ++r) {
    const uint32_t mask = m_dirtyMasks[r] & kKZFRunMasks[kLast];
    if (!mask) continue;
    const int c0 = __builtin_ctz(mask), c1 = 31 - __builtin_clz(mask);
    // The gap between dirty cells is marked too: the whole run gets copied to the screen, so
    // buildDrawRects must have all of it drawn. Columns 2 and 5 become columns 2 to 5.
    m_dirtyMasks[r] |= runMask(c0, c1);
    const int x = c0 * cw, y = r * ch;
    const int w = std::min((c1 - c0 + 1) * cw + 1, W - x);
    if (lastRow == r - 1 && m_updateRects.count > 0 && m_updateRects.last().x == x && m_updateRects.last().w == w) {
      // The first row already brought the extra pixel, so a further row adds exactly ch: two rows
      // make 2 * ch + 1.
      m_updateRects.last().h = int16_t(m_updateRects.last().h + ch);
    } else {
      m_updateRects.push(KZRect{int16_t(x), int16_t(y), int16_t(w), int16_t(ch + 1)});
    }
    lastRow = r;
    KZRect& last = m_updateRects.last();
    if (int(last.y) + last.h > H) last.h = int16_t(H - last.y);
  }
}

void CKZFGraphics::buildDrawRects() {
  m_drawRects.clear();
  if (m_fullRedraw) return;
  uint32_t m[kKZFGridSize];
  bool lost = false;
  for (int r = 0; r < kKZFGridSize; ++r) {
    m[r] = m_dirtyMasks[r] & m_uncoveredMasks[r];
    if (m[r] != m_dirtyMasks[r]) lost = true;
  }
  if (!lost) {
    for (const KZRect& rect : m_updateRects) m_drawRects.push(rect);
    return;
  }
  const int cw = m_cellWidth, ch = m_cellHeight, W = m_screenWidth, H = m_screenHeight;
  for (int r = 0; r < kKZFGridSize; ++r) {
    while (m[r]) {
      const int c0 = __builtin_ctz(m[r]);
      int c1 = c0;
      while (c1 + 1 < 32 && (m[r] >> (c1 + 1)) & 1u) ++c1;
      const uint32_t run = runMask(c0, c1);
      // The run extends down through the rows that contain all of it. Row r itself matches at
      // first, so each pass clears at least one run and the outer loop ends.
      int e = r;
      while (e < kKZFGridSize && (m[e] & run) == run) m[e++] &= ~run;
      m_drawRects.push(cellRect(c0, c1, r, e - 1, cw, ch, W, H));
    }
  }
}

void CKZFGraphics::fillUpdateRects(uint16_t colour) {
  if (m_fullRedraw) {
    const KZRect whole{0, 0, int16_t(m_screenWidth), int16_t(m_screenHeight)};
    fillRectClipped(&whole, 0, 256, colour);
    return;
  }
  for (const KZRect& r : m_drawRects) fillRectClipped(&r, 0, 256, colour);
}

void CKZFGraphics::drawPlaneInUpdateRects(uint16_t planeId) {
  if (m_fullRedraw) {
    drawPlaneRegion(planeId, 0, 0, getPlaneWidth(planeId), getPlaneHeight(planeId), 0, 0);
    return;
  }
  for (const KZRect& r : m_drawRects) drawPlaneRect(planeId, &r, r.x, r.y);
}

void CKZFGraphics::drawPlaneRecordInUpdateRects(KZPlaneRecord* record) {
  if (!record) return;
  if (m_fullRedraw) {
    drawPlaneRecordNow(record, 0, 0, record->width, record->height, 0, 0);
    return;
  }
  for (const KZRect& r : m_drawRects) drawPlaneRecordNow(record, r.x, r.y, r.w, r.h, r.x, r.y);
}

void CKZFGraphics::blitUpdateRects() {
  if (m_fullRedraw) {
    blitToScreen(nullptr);
    return;
  }
  // The draw list leaves out cells hidden from the form being drawn; the copy to the screen needs
  // every dirty one.
  for (const KZRect& r : m_updateRects) blitToScreen(&r);
}

// ---------------------------------------------------------------------------------------------
// Clip stack

void CKZFGraphics::applyClip(const KZRect& r) {
  KZClipBlobsToRectangle(r.x, r.y, r.w, r.h);
  KZSetClipRect(r.x, r.y, r.w, r.h);
}

// The first clip is taken as it is, a nested one is cut to the one around it. Inside {10, 10, 100,
// 50}, pushing {30, 0, 200, 40} gives {30, 10, 80, 30}.
void CKZFGraphics::pushClip(int16_t x, int16_t y, int16_t width, int16_t height) {
  KZRect next{x, y, width, height};
  if (m_clipStack.count > 0) {
    const KZRect& top = m_clipStack.last();
    int tx = top.x, ty = top.y, tw = top.w, th = top.h;
    if (tx < x) {
      tw -= x - tx;
      tx = x;
    }
    if (ty < y) {
      th -= y - ty;
      ty = y;
    }
    if (tx + tw > x + width) tw = x + width - tx;
    if (ty + th > y + height) th = y + height - ty;
    next = KZRect{int16_t(tx), int16_t(ty), int16_t(tw), int16_t(th)};
  }
  if (m_clipOverflow > 0 || !m_clipStack.push(next)) {
    // Deeper than the stack holds: draw nothing until the matching pop.
    ++m_clipOverflow;
    applyClip(KZRect{0, 0, 0, 0});
    return;
  }
  applyClip(next);
}

void CKZFGraphics::pushClipRect(const KZRect* rect) {
  if (rect) pushClip(rect->x, rect->y, rect->w, rect->h);
}

void CKZFGraphics::popClip() {
  if (m_clipOverflow > 0) {
    --m_clipOverflow;
    // The last surplus pop brings back the deepest clip that did fit.
    if (m_clipOverflow == 0 && m_clipStack.count > 0) applyClip(m_clipStack.last());
    return;
  }
  // Popping the only entry, or an empty stack, ends clipping altogether.
  if (m_clipStack.count < 2) {
    resetClip();
    return;
  }
  --m_clipStack.count;
  applyClip(m_clipStack.last());
}

void CKZFGraphics::resetClip() {
  KZClearClipRect();
  KZClipBlobsToPlane();
  m_clipStack.clear();
  m_clipOverflow = 0;
}

void CKZFGraphics::setClip(int16_t x, int16_t y, int16_t width, int16_t height) {
  // Emptied first, or pushClip would cut the new clip to the old one; a leftover overflow count
  // would make it hide everything.
  m_clipStack.clear();
  m_clipOverflow = 0;
  pushClip(x, y, width, height);
}

void CKZFGraphics::setClipRect(const KZRect* rect) {
  if (rect) setClip(rect->x, rect->y, rect->w, rect->h);
}

void CKZFGraphics::clearClip() {
  KZClipBlobsOff();
  KZClearClipRect();
  m_clipStack.clear();
  m_clipOverflow = 0;
}
