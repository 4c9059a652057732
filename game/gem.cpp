// One gem: state, motion, animation, drawing variants and saved form; see gem.h.
#include "gem.h"

#include <algorithm>

#include "board.h"
#include "game_stream.h"

namespace {

// Pixel offsets of a bomb about to go off, by frame: [countdown][axis][frame].
constexpr int8_t kBombShake[2][2][10] = {
    // countdown 0
    {{2, 3, -2, 2, -2, 1, 0, -1, 2, -1}, {-1, 2, 1, 2, -2, 3, 0, -3, 1, -1}},
    // countdown 1
    {{1, 0, -1, 2, -2, -1, 0, -1, 1, -1}, {-1, 0, 2, 0, -2, 0, 1, -1, 1, 0}},
};

// Overlay frames start 15 images after the gem's base: a blast gem of type 1 at frame 4 shows 1150
// + 4 + 15 = 1169. Ten frames reach base + 24, just short of the base of type 2.
constexpr uint16_t kBlastOverlayOffset = 15;
constexpr uint16_t kExplosionImageOffset = 10;

}  // namespace

// Checks a state number from a stream before serializeState() casts it to GemState. Zero and the
// listed single bits pass; 16 and sums of bits such as 3 are refused.
bool isKnownGemState(uint32_t v) {
  switch (v) {
    case 0: case 1: case 2: case 4: case 8: case 32: case 64:
      return true;
    default:
      return false;
  }
}

CGem::CGem() { setKind(GAME_KIND_GEM, this); }

CGem::CGem(CKZFObject* parent) : CKZFObject(parent) {
  setKind(GAME_KIND_GEM, this);
  setTag("objgem");
}

uint16_t CGem::imageBaseFor(uint32_t type) {
  switch (type) {
    case 1: return 1150;
    case 2: return 1175;
    case 3: return 1200;
    case 4: return 1225;
    case 5: return 1250;
    case 6: return 1275;
    case 7: return 1300;
    case 8: return 1420;
    case 9: return 1419;
    case 10: return 1325;
    default: return 1420;
  }
}

// The bind comes first because the unit conversions below go through m_links. Units are taken from
// the cell's pixels here, the reverse of refreshPixels().
void CGem::set(int8_t column, int8_t row, uint32_t type) {
  m_links.bind(*this);
  m_type = type;
  m_blast = 0;
  m_countdown = 0;
  m_state = GemState::Idle;
  m_moveStamp = 0;
  m_zapCountdown = 0;
  m_column = column;
  m_row = row;
  m_pixelX = CBoard::cellX(column);
  m_pixelY = CBoard::cellY(row);
  m_x = m_links.xToUnits(m_pixelX);
  m_y = m_links.yToUnits(m_pixelY);
  m_targetY = 0;
  m_frame = 0;
  updateImage();
}

void CGem::placeAtCell() {
  m_pixelX = CBoard::cellX(m_column);
  m_pixelY = CBoard::cellY(m_row);
  m_x = m_links.xToUnits(m_pixelX);
  m_y = m_links.yToUnits(m_pixelY);
  m_targetY = m_y;
}

void CGem::setType(uint32_t type) {
  // Compared before m_type is overwritten, so the tip shows only when a gem turns into a prism,
  // not when a prism is set to prism again.
  bool newPrism = type == gemTypeValue(GemType::Prism) && m_type != type;
  m_type = type;
  updateImage();
  if (newPrism)
    if (CProfilePort* p = m_links.profile()) p->showTip(9);
}

void CGem::setBlast(uint8_t flag) {
  m_blast = flag;
  updateImage();
  if (flag)
    if (CProfilePort* p = m_links.profile()) p->showTip(8);
}

void CGem::updateImage() { m_imageBase = imageBaseFor(m_type); }

// From here draw(), drawGlint() and drawClipped() skip the gem, and the explosion effect takes its
// place on screen. A replay changes the state but adds no effect.
void CGem::startDetonation() {
  m_state = GemState::Detonating;
  m_frame = 0;
  updateImage();
  if (!m_links.replaying())
    if (CEffectsPort* e = m_links.effects()) e->addExplosion(m_pixelX, m_pixelY, 0);
}

// Units are the true position and pixels a cache of it. Code that writes m_x or m_y must call
// this, or drawing and dirty rectangles keep using the old place.
void CGem::refreshPixels() {
  m_pixelX = m_links.unitsToX(m_x);
  m_pixelY = m_links.unitsToY(m_y);
}

// Marks nothing dirty itself, so the rectangles left and entered need invalidate() before and
// after the call.
void CGem::moveBy(int32_t dx, int32_t dy, uint32_t stamp) {
  m_x += dx;
  m_y += dy;
  refreshPixels();
  m_moveStamp = stamp;
}

void CGem::setPosition(int32_t x, int32_t y) {
  m_x = x;
  m_y = y;
  refreshPixels();
}

// Starts from the units each time, so shakes do not add up: an offset of 2 followed by -1 leaves
// the gem 1 pixel left of its place, not 1 right. The next refreshPixels() drops the offset.
void CGem::setPixelOffset(int16_t dx, int16_t dy) {
  m_pixelX = int16_t(m_links.unitsToX(m_x) + dx);
  m_pixelY = int16_t(m_links.unitsToY(m_y) + dy);
}

// Blast overlays and shaking bombs can reach outside the cell, so they need the larger overlay
// rectangle.
void CGem::invalidate() {
  if (isBlastOrBomb())
    m_links.invalidate(m_pixelX + gameLayout(APP_LAYOUT_GEM_OVERLAY_X), m_pixelY + gameLayout(APP_LAYOUT_GEM_OVERLAY_Y),
                       gameLayout(APP_LAYOUT_GEM_OVERLAY_WIDTH), gameLayout(APP_LAYOUT_GEM_OVERLAY_HEIGHT));
  else
    m_links.invalidate(m_pixelX, m_pixelY, gameLayout(APP_LAYOUT_CELL_WIDTH), gameLayout(APP_LAYOUT_CELL_HEIGHT));
}

void CGem::animate() {
  if (m_type == gemTypeValue(GemType::Rock)) return;
  // Frames run 0 to 9; the step after 9 wraps to 0 and also ends a hint, so a hinted gem stays so
  // until its current loop is over.
  if (++m_frame >= 10) {
    m_frame = 0;
    if (m_state == GemState::Hinted) m_state = GemState::Idle;
  }
  invalidate();
}

// Steps the frame up to 2 and holds it there. From frame 0 the first call returns false, the
// second true, and later calls stay true; a rock returns false however often it is called.
bool CGem::advanceExplosion() {
  if (m_type == gemTypeValue(GemType::Rock)) return false;
  invalidate();
  if (m_frame < 2) ++m_frame;
  return m_frame >= 2;
}

// --- drawing -----------------------------------------------------------------------------------

bool CGem::rectangleDirty() const {
  CGameCanvasPort* c = m_links.canvas();
  return c && c->isDirty(m_pixelX, m_pixelY, gameLayout(APP_LAYOUT_GEM_WIDTH), gameLayout(APP_LAYOUT_GEM_HEIGHT));
}

// The gem's image at (x, y) shaken when it is a bomb about to go off, its blast overlay and a
// bomb's digits, all with the same alpha and flags.
void CGem::drawParts(uint16_t image, int16_t x, int16_t y, uint8_t alpha, uint16_t flags, bool overlay) {
  CGameCanvasPort* c = m_links.canvas();
  if (!c) return;
  const bool bomb = m_type == gemTypeValue(GemType::Bomb);
  const uint16_t frame = std::min<uint16_t>(m_frame, 9);
  int16_t sx = 0, sy = 0;
  // The countdown is an index into the shake table, so only 0 and 1 may pass; a negative count
  // would read outside it. The frame is held to 9 above for the same reason.
  if (bomb && (m_countdown == 0 || m_countdown == 1)) {
    sx = kBombShake[m_countdown][0][frame];
    sy = kBombShake[m_countdown][1][frame];
  }
  c->drawBlob(image, int16_t(x + sx), int16_t(y + sy), alpha, flags);
  if (overlay && m_blast)
    c->drawBlob(uint16_t(m_imageBase + frame + kBlastOverlayOffset), int16_t(x + gameLayout(APP_LAYOUT_GEM_OVERLAY_X)),
                int16_t(y + gameLayout(APP_LAYOUT_GEM_OVERLAY_Y)), alpha, flags);
  if (bomb) drawDigits(int16_t(x + sx), int16_t(y + sy), flags);
}

void CGem::draw(bool animated) {
  if (!rectangleDirty() || m_state == GemState::Detonating) return;
  const bool bomb = m_type == gemTypeValue(GemType::Bomb);
  // A bomb keeps its base image even when animated; its movement comes from the shake in
  // drawParts().
  uint16_t image = (animated && !bomb) ? uint16_t(m_imageBase + m_frame) : m_imageBase;
  drawParts(image, m_pixelX, m_pixelY, 255, 0, m_state != GemState::Exploding);
}

void CGem::drawGlint(uint8_t brightness) {
  if (!rectangleDirty() || m_state == GemState::Detonating) return;
  const bool plain = m_type == gemTypeValue(GemType::Rock) || m_type == gemTypeValue(GemType::Bomb);
  uint16_t image = plain ? m_imageBase : uint16_t(m_imageBase + std::min<uint8_t>(brightness, 2));
  drawParts(image, m_pixelX, m_pixelY, 255, 0, m_state != GemState::Exploding);
}

void CGem::drawClipped() {
  CGameCanvasPort* c = m_links.canvas();
  if (!c || m_state == GemState::Detonating) return;
  // With a gem height of 26 and a screen height of 320, gems are drawn for pixel rows -26 to 294
  // and skipped beyond.
  if (m_pixelY < -gameLayout(APP_LAYOUT_GEM_HEIGHT) ||
      m_pixelY > gameLayout(APP_LAYOUT_SCREEN_HEIGHT) - gameLayout(APP_LAYOUT_GEM_HEIGHT))
    return;
  if (!c->isFullRedraw() && !rectangleDirty()) return;
  const bool prism = m_type == gemTypeValue(GemType::Prism);
  uint16_t image = prism ? uint16_t(m_imageBase + m_frame) : m_imageBase;
  // Below the board's top edge the gem lies inside the board's clip; above it the clip lets it
  // appear gradually as it enters.
  uint16_t flags = m_pixelY >= gameLayout(APP_LAYOUT_BOARD_Y) ? kBlobFlagNoClip : 0;
  drawParts(image, m_pixelX, m_pixelY, 255, flags, m_state != GemState::Exploding);
}

void CGem::drawFaded(uint8_t alpha) {
  if (!rectangleDirty()) return;
  // Needs no null test: rectangleDirty() has already returned false if there is no canvas.
  CGameCanvasPort* c = m_links.canvas();
  c->drawBlob(uint16_t(m_imageBase + m_frame), m_pixelX, m_pixelY, alpha, 0);
  if (m_blast)
    c->drawBlob(uint16_t(m_imageBase + std::min<uint16_t>(m_frame, 9) + kBlastOverlayOffset),
                int16_t(m_pixelX + gameLayout(APP_LAYOUT_GEM_OVERLAY_X)),
                int16_t(m_pixelY + gameLayout(APP_LAYOUT_GEM_OVERLAY_Y)), alpha, 0);
}

void CGem::drawCountdown(int16_t dx, int16_t dy) {
  drawDigits(int16_t(m_pixelX + dx), int16_t(m_pixelY + dy), 0);
}

// The countdown centred in the cell whose corner is (x, y); a detonating bomb's negative count
// shows as 0, and counts above 99 as 99.
void CGem::drawDigits(int16_t x, int16_t y, uint16_t flags) {
  CGameCanvasPort* c = m_links.canvas();
  if (!c) return;
  int value = std::clamp<int>(m_countdown, 0, 99);
  uint16_t digits[2];
  int count = 0;
  // A count of 42 gives images 1674 and 1672; 7 gives 1677 alone, with no leading zero.
  if (value >= 10) digits[count++] = uint16_t(kCountdownDigitBase + value / 10);
  digits[count++] = uint16_t(kCountdownDigitBase + value % 10);
  int total = 0;
  for (int i = 0; i < count; ++i) total += c->blobWidth(digits[i]);
  int16_t px = int16_t(x + (gameLayout(APP_LAYOUT_CELL_WIDTH) - total) / 2);
  int16_t py = int16_t(y + (gameLayout(APP_LAYOUT_CELL_HEIGHT) - c->blobHeight(digits[0])) / 2);
  uint16_t f = flags;
  if (py >= 0) f |= kBlobFlagNoClip;
  for (int i = 0; i < count; ++i) {
    c->drawBlob(digits[i], px, py, 255, f);
    px = int16_t(px + c->blobWidth(digits[i]));
  }
}

// --- saved form ----------------------------------------------------------------------------------

KZFResult CGem::serializeState(KZFDataStream& stream) {
  GameStreamIO io(stream);
  if (io.reading()) {
    m_links.bind(*this);
    m_type = 0;
    m_blast = 0;
    m_countdown = 0;
    m_state = GemState::Idle;
    m_x = m_y = 0;
    m_pixelX = m_pixelY = 0;
    m_column = m_row = 0;
    m_targetY = 0;
    m_imageBase = 0;
    m_frame = 0;
    m_moveStamp = 0;
    m_zapCountdown = 0;
    m_velocityX = m_velocityY = 0;
  }
  // The order and widths of these calls are the saved format for both directions; changing either
  // makes stored games unreadable.
  io.u32(m_type);
  io.u8(m_blast);
  io.i8(m_countdown);
  // Goes through a local number so that an unknown value never lands in m_state; the cast waits
  // for the range check.
  uint32_t state = uint32_t(m_state);
  io.u32(state);
  io.bounded32(m_x);
  io.bounded32(m_y);
  io.i8(m_column);
  io.i8(m_row);
  io.bounded32(m_targetY);
  io.u16(m_imageBase);
  io.u16(m_frame);
  io.u32(m_moveStamp);
  io.bounded32(m_zapCountdown);
  io.bounded32(m_velocityX);
  io.bounded32(m_velocityY);
  // A failure here or in the range check leaves the fields read so far in place, so a failed load
  // does not bring back the former gem.
  if (!io.ok()) return io.r;
  if (io.reading()) {
    // A stored gem out of range is refused whole: its type and frame pick images, its cell
    // indexes the board.
    if (m_type < 1 || m_type > kGemTypeMax || m_blast > 1 || !isKnownGemState(state) || m_column < 0 ||
        m_column > 7 || m_row < 0 || m_row > 7 || m_frame > 9)
      return KZF_ERR_FAILED;
    m_state = GemState(state);
    // Pixels are not stored, so they come from the units. The stored image base is replaced by the
    // one the type gives.
    refreshPixels();
    updateImage();
  }
  return KZF_OK;
}
