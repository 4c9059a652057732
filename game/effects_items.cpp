// The single effects: rising scores and word, explosions, bolts with their additive line, shards
// and twinkles. Positions are layout units unless they say pixels.
#include <algorithm>
#include <cstring>

#include "effects_manager.h"
#include "kzf_utils.h"

namespace {

// KZFRandom answers u32: offsets are taken as signed before anything is subtracted.
int32_t random32(int32_t n) { return n > 0 ? int32_t(KZFRandom(uint32_t(n))) : 0; }

// Twice the remaining life, held to a byte: 128 gives 256 and is cut to 255, 100 gives 200, and 0
// or less gives 0. The clamp must come before the cast, or 256 would wrap to fully transparent.
uint8_t alphaOf(int32_t life) { return uint8_t(std::clamp<int32_t>(2 * life, 0, 255)); }

// The bolt's thickness; the layout keeps it in font 1's second spare metric.
constexpr AppLayoutEntry kBoltThickness = APP_LAYOUT_FONT1_SPARE_B;

}  // namespace

// Adds two 5-6-5 pixels field by field, each sum stopping at its field's maximum. Without the
// limit a full blue would carry into green: 0x8410 plus itself gives 32, 64 and 32, held to 31, 63
// and 31, which packs to 0xFFFF.
uint16_t KZAddRgb565(uint16_t a, uint16_t b) {
  uint32_t r = std::min<uint32_t>(31, uint32_t(a >> 11) + (b >> 11));
  uint32_t g = std::min<uint32_t>(63, uint32_t((a >> 5) & 63) + ((b >> 5) & 63));
  uint32_t bl = std::min<uint32_t>(31, uint32_t(a & 31) + (b & 31));
  return uint16_t((r << 11) | (g << 5) | bl);
}

// Adds the colour along a Bresenham line, once per pass of thickness. The pitch counts pixels, not
// bytes, because it indexes a 16-bit array. There is no clipping: a line with an end off the
// surface is not drawn at all.
void KZAdditiveLine(uint16_t* pixels, int32_t width, int32_t height, int32_t pitch, int32_t x0, int32_t y0,
                    int32_t x1, int32_t y1, uint16_t colour, int32_t thickness) {
  auto inside = [&](int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < width && y < height; };
  if (!pixels || pitch < width || !inside(x0, y0) || !inside(x1, y1)) return;
  if (thickness < 1) thickness = 1;
  if (thickness > 1) {
    // The line is raised once by half the thickness and the passes then step to the right. A
    // thickness of 3 goes up one row and is drawn at x, x + 1 and x + 2.
    y0 -= thickness / 2;
    y1 -= thickness / 2;
  }
  for (int32_t pass = 0; pass < thickness; ++pass, ++x0, ++x1) {
    // The shifts can carry an end off the surface: that pass is left out.
    if (!inside(x0, y0) || !inside(x1, y1)) continue;
    // dy is kept negative, so err holds the balance of both axes. From (0,0) to (4,2), dx is 4, dy
    // is -2 and err starts at 2; the pixels are (0,0), (1,1), (2,1), (3,2) and (4,2).
    int32_t dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int32_t err = dx + dy, x = x0, y = y0;
    for (;;) {
      // No bounds test is needed here: the walk stays within the box spanned by its two ends, and
      // both were checked for this pass.
      uint16_t& p = pixels[size_t(y) * size_t(pitch) + size_t(x)];
      p = KZAddRgb565(p, colour);
      // Testing after the pixel is written includes the last point, and lets a line of zero length
      // paint one pixel.
      if (x == x1 && y == y1) break;
      int32_t e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y += sy;
      }
    }
  }
}

// --- rising score --------------------------------------------------------------------------------

CBouncyScore::CBouncyScore() { setKind(GAME_KIND_BOUNCY_SCORE, this); }
CBouncyScore::CBouncyScore(CKZFObject* parent) : CKZFObject(parent) {
  setKind(GAME_KIND_BOUNCY_SCORE, this);
  setTag("objbscr");
}

// The images are laid out as ten digits per pulse image and three pulse images per size class.
// Size class 1 at pulse 4 uses pulse image 1, so digit 7 is kDigitBase + 30 + 10 + 7.
uint16_t CBouncyScore::digitImage(int digit) const {
  static constexpr uint8_t kPulseImage[6] = {0, 1, 2, 2, 1, 0};
  return uint16_t(kDigitBase + 30 * m_sizeClass + 10 * kPulseImage[m_pulse % 6] + digit);
}

// Splits the points into digits, picks a size class and measures the text. The digits and the size
// class must be set before measuring, because digitImage() depends on them.
void CBouncyScore::start(int32_t x, int32_t y, int32_t points, uint32_t multiplier) {
  m_links.bind(*this);
  m_x = x;
  m_y = y;
  uint32_t p = uint32_t(std::clamp<int32_t>(points, 0, 99999999));
  uint8_t reversed[kMaxDigits];
  m_digitCount = 0;
  // The digits come out lowest first, so 350 yields 0, 5, 3 and is turned round below. Testing at
  // the end gives a zero one digit to show.
  do {
    reversed[m_digitCount++] = uint8_t(p % 10);
    p /= 10;
  } while (p && m_digitCount < kMaxDigits);
  for (int i = 0; i < m_digitCount; ++i) m_digits[i] = reversed[m_digitCount - 1 - i];
  int64_t m = multiplier;
  // The thresholds grow with the multiplier: at 1, 50 points reach class 1 and 250 reach class 2;
  // at 3 it takes 150 and 750. The 64-bit product keeps a large multiplier from overflowing.
  m_sizeClass = points >= m * 500 / 2 ? 2 : points >= m * 100 / 2 ? 1 : 0;
  m_pulse = 2;  // sizes are measured on pulse image 2
  int32_t w = 0, h = 0;
  if (CGameCanvasPort* c = m_links.canvas()) {
    for (int i = 0; i < m_digitCount; ++i)
      w += c->blobWidth(digitImage(m_digits[i])) + gameLayout(APP_LAYOUT_BOUNCY_SCORE_GAP);
    h = c->blobHeight(digitImage(0));
  }
  m_pulse = 0;
  m_life = 128;
  m_width = m_links.xToUnits(w);
  m_height = m_links.yToUnits(h);
}

void CBouncyScore::invalidate() {
  m_links.invalidate(m_links.unitsToX(m_x), m_links.unitsToY(m_y), m_links.unitsToX(m_width),
                     m_links.unitsToY(m_height));
}

// Rises 32 units per tick and returns false once its life has dropped below zero, which tells the
// manager to delete it. The pulse advances on step calls alone, while movement and life follow the
// ticks.
bool CBouncyScore::update(bool step) {
  int32_t t = int32_t(m_links.frameTicks());
  int16_t oldPulse = m_pulse;
  int16_t oldY = m_links.unitsToY(m_y);
  if (step) m_pulse = int16_t((m_pulse + 1) % 6);
  int32_t oldUnitsY = m_y;
  m_y -= 32 * t;
  // A move smaller than a pixel needs no repaint. Otherwise m_y is put back for a moment so that
  // invalidate() can mark the place being left as well as the new one.
  if (m_links.unitsToY(m_y) != oldY || m_pulse != oldPulse) {
    int32_t now = m_y;
    m_y = oldUnitsY;
    invalidate();
    m_y = now;
    invalidate();
  }
  m_life -= t;
  if (m_life < 0) {
    // The last move may not have crossed a pixel, so the area is marked here; otherwise the final
    // image could stay on screen after the deletion.
    invalidate();
    return false;
  }
  return true;
}

void CBouncyScore::draw() {
  CGameCanvasPort* c = m_links.canvas();
  if (!c) return;
  int16_t x = m_links.unitsToX(m_x), y = m_links.unitsToY(m_y);
  if (!c->isDirty(x, y, m_links.unitsToX(m_width), m_links.unitsToY(m_height))) return;
  for (int i = 0; i < m_digitCount; ++i) {
    uint16_t image = digitImage(m_digits[i]);
    c->drawBlob(image, x, y, alphaOf(m_life), 0);
    // The advance matches the sum made in start(), blob width plus gap, so the digits stay in line
    // with the measured area.
    x = int16_t(x + c->blobWidth(image) + gameLayout(APP_LAYOUT_BOUNCY_SCORE_GAP));
  }
}

// --- rising word ---------------------------------------------------------------------------------

CBouncyWord::CBouncyWord() { setKind(GAME_KIND_BOUNCY_WORD, this); }
CBouncyWord::CBouncyWord(CKZFObject* parent) : CKZFObject(parent) {
  setKind(GAME_KIND_BOUNCY_WORD, this);
  setTag("objbwd");
}

// Position is kept in layout units so that slow movement isn't lost to rounding, while m_width and
// m_height of the word stay in pixels.
void CBouncyWord::begin(int16_t pixelX) {
  m_x = m_links.xToUnits(pixelX);
  m_y = m_links.yToUnits(gameLayout(APP_LAYOUT_BOUNCY_WORD_Y));
}

// Restarts the one word object with a string from the resources. The text is emptied first, so
// without services the word has nothing to show rather than the previous text.
void CBouncyWord::start(uint16_t stringId) {
  m_links.bind(*this);
  // A word still on screen is marked before its position and size are overwritten, since its old
  // area can't be worked out afterwards.
  if (m_active) invalidate();
  m_text[0] = 0;
  if (m_links.services) m_links.services->loadString(stringId, m_text, kTextCapacity);
  m_life = 128;
  m_active = 1;
  m_width = gameLayout(APP_LAYOUT_BOUNCY_WORD_WIDTH);
  CGameCanvasPort* c = m_links.canvas();
  // Two lines of height, because draw() lets the text wrap within the fixed width.
  m_height = int16_t(2 * (c ? c->lineHeight(kFont) : 0));
  // Centred over the eight gem columns: with the board at 0, gems 30 wide and a word 200 wide, x
  // is (240 - 200) / 2 = 20.
  begin(int16_t(gameLayout(APP_LAYOUT_BOARD_X) + (8 * gameLayout(APP_LAYOUT_GEM_WIDTH) - m_width) / 2));
  invalidate();
}

// Does the same for text handed in by the caller, but centres it on the screen width instead of
// the board. A null pointer is replaced before the copy.
void CBouncyWord::startText(const WCHAR* text) {
  m_links.bind(*this);
  if (m_active) invalidate();
  KZFStrCopy(m_text, kTextCapacity, text ? text : u"");
  m_life = 128;
  m_active = 1;
  m_width = gameLayout(APP_LAYOUT_BOUNCY_WORD_WIDTH);
  CGameCanvasPort* c = m_links.canvas();
  m_height = int16_t(2 * (c ? c->lineHeight(kFont) : 0));
  begin(int16_t((gameLayout(APP_LAYOUT_SCREEN_WIDTH) - m_width) / 2));
  invalidate();
}

void CBouncyWord::invalidate() {
  m_links.invalidate(m_links.unitsToX(m_x), m_links.unitsToY(m_y), m_width, m_height);
}

// Rises at the same rate as a score, but ends by going inactive, since the object is reused and
// not deleted. It ends when its life drops below zero or its top passes the layout's upper screen
// edge.
void CBouncyWord::update() {
  if (!m_active) return;
  int32_t t = int32_t(m_links.frameTicks());
  m_life -= t;
  bool ended = m_life < 0;
  int16_t oldY = m_links.unitsToY(m_y);
  int32_t oldUnits = m_y;
  m_y -= 32 * t;
  int16_t y = m_links.unitsToY(m_y);
  // Ending forces a repaint even if the word has not moved by a pixel, because draw() does nothing
  // once m_active is cleared.
  if (y != oldY || ended) {
    int32_t now = m_y;
    m_y = oldUnits;
    invalidate();
    m_y = now;
    invalidate();
  }
  if (ended || y < gameLayout(APP_LAYOUT_SCREEN_Y)) m_active = 0;
}

void CBouncyWord::draw() {
  if (!m_active) return;
  CGameCanvasPort* c = m_links.canvas();
  if (!c) return;
  int16_t x = m_links.unitsToX(m_x), y = m_links.unitsToY(m_y);
  if (!c->isDirty(x, y, m_width, m_height)) return;
  c->drawText(kFont, m_text, x, y, m_width, m_height, TEXT_CENTRED | TEXT_WRAPPED);
}

// --- explosion -----------------------------------------------------------------------------------

uint16_t CExplosion::stripFor(uint32_t kind) { return kind == 1 ? 1448 : kind == 2 ? 1426 : 1440; }

CExplosion::CExplosion() { setKind(GAME_KIND_EXPLOSION, this); }
CExplosion::CExplosion(CKZFObject* parent) : CKZFObject(parent) {
  setKind(GAME_KIND_EXPLOSION, this);
  setTag("objexpl");
}

// For kind 1 the given point is the top left corner. Other kinds move it back by a third of image
// 1440's size, so a 60 pixel wide image starts 20 pixels left of the point.
void CExplosion::start(int16_t x, int16_t y, uint32_t kind) {
  m_links.bind(*this);
  m_kind = kind;
  m_x = x;
  m_y = y;
  if (kind != 1) {
    CGameCanvasPort* c = m_links.canvas();
    int16_t w = c ? c->blobWidth(1440) : 0, h = c ? c->blobHeight(1440) : 0;
    m_x = int16_t(x - w / 3);
    m_y = int16_t(y - h / 3);
  }
  // The frame is reset before invalidate(), which picks the image to measure from it.
  m_frame = 0;
  invalidate();
}

void CExplosion::invalidate() {
  CGameCanvasPort* c = m_links.canvas();
  if (!c) return;
  uint16_t image = uint16_t(stripFor(m_kind) + m_frame);
  m_links.invalidate(m_x, m_y, c->blobWidth(image), c->blobHeight(image));
}

// Shows one frame per call, whatever the ticks. The current frame's area is marked before moving
// on; the eighth call makes m_frame 8 and returns false.
bool CExplosion::update() {
  invalidate();
  return ++m_frame < 8;
}

void CExplosion::draw() {
  CGameCanvasPort* c = m_links.canvas();
  if (!c || m_frame >= 8) return;
  uint16_t image = uint16_t(stripFor(m_kind) + m_frame);
  if (!c->isDirty(m_x, m_y, c->blobWidth(image), c->blobHeight(image))) return;
  c->drawBlob(image, m_x, m_y, 255, 0x4000);
}

// --- lightning -----------------------------------------------------------------------------------

CEffectLightning::CEffectLightning() { setKind(GAME_KIND_LIGHTNING, this); }
CEffectLightning::CEffectLightning(CKZFObject* parent) : CKZFObject(parent) {
  setKind(GAME_KIND_LIGHTNING, this);
  setTag("objlht");
}

// Builds five points joined by four segments. Both ends stay exact; the three between sit near the
// quarter points and are shifted at random, so a bolt 160 wide has them around 40, 80 and 120.
void CEffectLightning::start(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t life, uint16_t colour) {
  m_links.bind(*this);
  if (m_active) invalidate();
  m_active = 1;
  m_life = life;
  m_colour = colour;
  int32_t dx = (x2 - x1) / 4, dy = (y2 - y1) / 4;
  // Both branches centre the shift on zero and hand random32() a positive limit, as it answers 0
  // for a negative one. For d = 40 or -40, half of it, 20, is taken off the draw.
  auto jitter = [](int32_t d) { return d > 0 ? random32(d) - d / 2 : d / 2 + random32(-d); };
  m_px[0] = x1;
  m_py[0] = y1;
  m_px[4] = x2;
  m_py[4] = y2;
  for (int k = 1; k <= 3; ++k) {
    int32_t jx = jitter(dx), jy = jitter(dy);
    m_px[k] = int16_t(x1 + k * dx + jx);
    // The extra vertical shift doesn't depend on dy, so a level bolt is jagged too.
    m_py[k] = int16_t(y1 + k * dy + jy + random32(30) - 15);
  }
  invalidate();
}

// The box around one segment, widened on both sides: points at 10 and 30 with a margin of 4 give x
// = 6 and w = 28. The margin must cover the line's thickness, and it keeps a straight segment's
// box from having no width.
void CEffectLightning::segmentRect(int i, int16_t& x, int16_t& y, int16_t& w, int16_t& h) const {
  int32_t grow = gameLayout(APP_LAYOUT_LIGHTNING_DIRTY_MARGIN);
  int32_t x0 = std::min(m_px[i], m_px[i + 1]) - grow, x1 = std::max(m_px[i], m_px[i + 1]) + grow;
  int32_t y0 = std::min(m_py[i], m_py[i + 1]) - grow, y1 = std::max(m_py[i], m_py[i + 1]) + grow;
  x = int16_t(x0);
  y = int16_t(y0);
  w = int16_t(x1 - x0);
  h = int16_t(y1 - y0);
}

void CEffectLightning::invalidate() {
  for (int i = 0; i < 4; ++i) {
    int16_t x, y, w, h;
    segmentRect(i, x, y, w, h);
    m_links.invalidate(x, y, w, h);
  }
}

// Marks the old shape, lets the inner points wander by a few pixels, then marks the new shape. The
// ends stay fixed. The first call must come before the points change, or the old line would not be
// repainted.
bool CEffectLightning::update() {
  invalidate();
  m_life = int16_t(m_life - int32_t(m_links.frameTicks()));
  if (m_life <= 0) {
    m_active = 0;
    return false;
  }
  for (int k = 1; k <= 3; ++k) {
    m_px[k] = int16_t(m_px[k] + random32(4) - 2);
    m_py[k] = int16_t(m_py[k] + 2 - random32(4) + random32(6) - 3);
  }
  invalidate();
  return true;
}

void CEffectLightning::draw(CEffectsSurfacePort* surface) {
  CGameCanvasPort* c = m_links.canvas();
  uint16_t* pixels = nullptr;
  int32_t w = 0, h = 0, pitch = 0;
  if (!m_active || !c || !surface || !surface->screenSurface(pixels, w, h, pitch)) return;
  for (int i = 0; i < 4; ++i) {
    int16_t x, y, sw, sh;
    segmentRect(i, x, y, sw, sh);
    // The line adds to what is on the surface, so a segment whose area was not repainted would be
    // added on top of itself and grow brighter.
    if (!c->isDirty(x, y, sw, sh)) continue;
    KZAdditiveLine(pixels, w, h, pitch, m_px[i], m_py[i], m_px[i + 1], m_py[i + 1], m_colour,
                   gameLayout(kBoltThickness));
  }
}

// --- shard ---------------------------------------------------------------------------------------

CSparkle::CSparkle() { setKind(GAME_KIND_SPARKLE, this); }
CSparkle::CSparkle(CKZFObject* parent) : CKZFObject(parent) {
  setKind(GAME_KIND_SPARKLE, this);
  setTag("objsprk");
}

// Sets image, lifetime, place and speed. Centre shards last 50 ticks; the others get a life of -1,
// which update() takes as no time limit, and they end by falling off the screen.
void CSparkle::start(uint32_t gemType, uint8_t centre, int32_t x, int32_t y, int8_t directionX, int8_t directionY) {
  m_links.bind(*this);
  static constexpr uint16_t kImages[8] = {1150, 1162, 1187, 1212, 1237, 1262, 1287, 1312};
  if (centre) {
    m_image = 1410;
    m_frameCount = 7;
    m_life = 50;
  } else {
    m_image = gemType <= 7 ? kImages[gemType] : gemType == 8 ? 1421 : (gemType == 9 || gemType == 10) ? 1337 : 1150;
    m_frameCount = gemType == 8 ? 1 : 3;
    m_life = -1;
  }
  m_frame = int16_t(random32(m_frameCount));
  int32_t cw = m_links.xToUnits(gameLayout(APP_LAYOUT_CELL_WIDTH)),
          ch = m_links.yToUnits(gameLayout(APP_LAYOUT_CELL_HEIGHT));
  // Scatters the start by up to about one cell either way around the given point.
  m_x = x + cw - random32(2 * cw);
  m_y = y + ch - random32(2 * ch);
  m_vx = random32(2) ? -32 : 32;
  m_vy = 64;
  // A direction of zero keeps the slow default set above. Otherwise the sign picks the side and
  // the size scales the speed; downward starts (from 256) are faster than upward ones (from 128).
  if (directionX != 0) m_vx = (128 + random32(64)) * directionX;
  if (directionY > 0)
    m_vy = (256 + random32(128)) * directionY;
  else if (directionY < 0)
    m_vy = (128 + random32(128)) * directionY;
}

void CSparkle::invalidate() {
  m_links.invalidate(m_links.unitsToX(m_x), m_links.unitsToY(m_y), gameLayout(APP_LAYOUT_SPARKLE_WIDTH),
                     gameLayout(APP_LAYOUT_SPARKLE_HEIGHT));
}

// Speed is added once per call, while the change of speed scales with the ticks. Returns false
// when a timed shard runs out or when the shard is below the screen.
bool CSparkle::update(bool step) {
  int32_t t = int32_t(m_links.frameTicks());
  if (step) {
    // The lower limit of 1 keeps the remainder from dividing by zero.
    m_frame = int16_t((m_frame + 1) % std::max<int16_t>(1, m_frameCount));
    invalidate();
  }
  if (m_life >= 0) {
    m_life -= t;
    if (m_life <= 0) {
      invalidate();
      return false;
    }
  }
  int16_t oldX = m_links.unitsToX(m_x), oldY = m_links.unitsToY(m_y);
  int32_t ux = m_x, uy = m_y;
  m_x += m_vx;
  m_y += m_vy;
  // Sideways speed grows away from zero, so shards spread faster as they go.
  m_vx += m_vx > 0 ? 8 * t : -8 * t;
  if (m_vy > 0)
    m_vy += 16 * t + 8;
  else
    m_vy -= 8 * t;
  // Together with the branch above, at one tick a falling shard at 64 goes to 104, while a rising
  // one at -200 goes to -192, slowing until it turns and falls.
  m_vy += 16 * t;
  int16_t x = m_links.unitsToX(m_x), y = m_links.unitsToY(m_y);
  if (x != oldX || y != oldY) {
    int32_t nx = m_x, ny = m_y;
    m_x = ux;
    m_y = uy;
    invalidate();
    m_x = nx;
    m_y = ny;
    invalidate();
  }
  return y <= gameLayout(APP_LAYOUT_SCREEN_HEIGHT);
}

void CSparkle::draw() {
  CGameCanvasPort* c = m_links.canvas();
  if (!c) return;
  int16_t x = m_links.unitsToX(m_x), y = m_links.unitsToY(m_y);
  if (!c->isDirty(x, y, gameLayout(APP_LAYOUT_SPARKLE_WIDTH), gameLayout(APP_LAYOUT_SPARKLE_HEIGHT))) return;
  c->drawBlob(uint16_t(m_image + m_frame), x, y, 255, 0);
}

// --- twinkle -------------------------------------------------------------------------------------

CLittleTwinkle::CLittleTwinkle() { setKind(GAME_KIND_TWINKLE, this); }
CLittleTwinkle::CLittleTwinkle(CKZFObject* parent) : CKZFObject(parent) {
  setKind(GAME_KIND_TWINKLE, this);
  setTag("objtwnk");
}

// Marks nothing for repaint, as the twinkle may still be waiting; its first step after the delay
// does that.
void CLittleTwinkle::start(int16_t x, int16_t y, int32_t life, int32_t delay) {
  m_links.bind(*this);
  m_x = x;
  m_y = y;
  m_life = life;
  m_delay = delay;
  m_frame = 0;
}

void CLittleTwinkle::invalidate() {
  CGameCanvasPort* c = m_links.canvas();
  if (c) m_links.invalidate(m_x, m_y, c->blobWidth(kImage), c->blobHeight(kImage));
}

bool CLittleTwinkle::update(bool step) {
  int32_t t = int32_t(m_links.frameTicks());
  // Life does not run during the delay. With a delay of 10 and 4 ticks per call it goes to 6, 2
  // and -2, and the fourth call is the first to animate.
  if (m_delay >= 1) {
    m_delay -= t;
    return true;
  }
  if (step) {
    // Runs through seven images, 0 to 6, then starts again.
    m_frame = int16_t(m_frame >= 6 ? 0 : m_frame + 1);
    invalidate();
  }
  m_life -= t;
  if (m_life < 0) {
    invalidate();
    return false;
  }
  return true;
}

void CLittleTwinkle::draw() {
  // Uses the same test as update(), so nothing shows before the animation can start.
  if (m_delay >= 1) return;
  CGameCanvasPort* c = m_links.canvas();
  if (!c || !c->isDirty(m_x, m_y, c->blobWidth(kImage), c->blobHeight(kImage))) return;
  c->drawBlob(uint16_t(kImage + m_frame), m_x, m_y, 255, 0);
}
