// The bouncing hint arrow; see hint_arrow.h.
#include "hint_arrow.h"

#include "game_types.h"

namespace {

// The arrow's lift above its cell; the layout keeps it in font 146's spacing entry.
constexpr AppLayoutEntry kLift = APP_LAYOUT_FONT146_SPACING;

}  // namespace

CHintArrow::CHintArrow() { setKind(GAME_KIND_HINT_ARROW, this); }

CHintArrow::CHintArrow(CKZFObject* parent) : CKZFObject(parent) {
  setKind(GAME_KIND_HINT_ARROW, this);
  setTag("objhtar");
}

void CHintArrow::start(int32_t x, int32_t y) {
  m_links.bind(*this);
  CGameCanvasPort* c = m_links.canvas();
  int16_t width = c ? c->blobWidth(kImage) : 0;
  // Centres the arrow over the gem: an image 12 wide over a gem 26 wide starts 7 pixels in.
  // Without a canvas the width is 0, so the left edge sits at the centre.
  m_x = x + m_links.xToUnits((gameLayout(APP_LAYOUT_GEM_WIDTH) - width) / 2);
  m_y = y - m_links.yToUnits(gameLayout(kLift));
  m_basePixelY = m_links.unitsToY(m_y);
  m_life = kLife;
  m_direction = 1;
  m_frame = 0;
  m_active = 1;
}

void CHintArrow::invalidateAt(int16_t pixelY) {
  CGameCanvasPort* c = m_links.canvas();
  if (!c) return;
  uint16_t image = uint16_t(kImage + m_frame);
  m_links.invalidate(m_links.unitsToX(m_x), pixelY, c->blobWidth(image), c->blobHeight(image));
}

void CHintArrow::invalidate() { invalidateAt(m_links.unitsToY(m_y)); }

void CHintArrow::update(bool flip) {
  if (!m_active) return;
  const int32_t t = int32_t(m_links.frameTicks());
  const int16_t oldPixelY = m_links.unitsToY(m_y);
  m_y += m_direction * 16 * t;
  int16_t pixelY = m_links.unitsToY(m_y);
  const int32_t reach = gameLayout(APP_LAYOUT_HINT_ARROW_BOUNCE);
  // Bounces about the start row: with a base of 100 and a reach of 6, the arrow turns upward once
  // its row exceeds 106 and downward once it is less than 94.
  if (m_direction > 0 && pixelY > m_basePixelY + reach) {
    m_direction = -1;
    m_y = m_links.yToUnits(pixelY);
  } else if (m_direction < 0 && pixelY < m_basePixelY - reach) {
    m_direction = 1;
    m_y = m_links.yToUnits(pixelY);
  }
  if (flip) {
    m_frame = int16_t(m_frame ^ 1);
    invalidate();
  }
  // At 2 ticks a frame the 200 ticks last 100 frames.
  m_life -= t;
  if (m_life <= 0) {
    invalidate();
    m_active = 0;
    return;
  }
  if (pixelY != oldPixelY) {
    invalidateAt(oldPixelY);
    invalidateAt(pixelY);
  }
}

void CHintArrow::draw() {
  // A full life means update() has not yet taken time off since start(), so the arrow first shows
  // after that.
  if (!m_active || m_life == kLife) return;
  CGameCanvasPort* c = m_links.canvas();
  if (!c) return;
  uint16_t image = uint16_t(kImage + m_frame);
  int16_t x = m_links.unitsToX(m_x), y = m_links.unitsToY(m_y);
  if (!c->isDirty(x, y, c->blobWidth(image), c->blobHeight(image))) return;
  c->drawBlob(image, x, y, 255, 0);
}

// Marks the rectangle dirty so the arrow's place is redrawn; stop() only drops the flag and marks
// nothing.
void CHintArrow::clear() {
  invalidate();
  m_active = 0;
}
