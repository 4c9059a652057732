// The effects manager: owns the effects, advances them in a fixed order and draws them over the
// board.
#include "effects_manager.h"

#include <algorithm>

#include "board.h"
#include "kzf_utils.h"
#include "level.h"
#include "rgb565.h"

namespace {

// Deletes every effect in turn, first to last.
template <typename T>
void deleteAll(std::vector<std::unique_ptr<T>>& list, bool invalidate) {
  // An effect has to be marked while it still exists, since its area comes from its own position
  // and size.
  for (std::unique_ptr<T>& e : list) {
    if (invalidate) e->invalidate();
    e.reset();
  }
  list.clear();
}

// Runs `step` on each effect and deletes those that report they are finished, as it goes.
template <typename T, typename F>
void advance(std::vector<std::unique_ptr<T>>& list, F step) {
  // Closes the gaps in place and keeps the order, which is also the drawing order. If the second
  // of three effects ends, the third moves into slot 1 and the list shrinks to two.
  size_t kept = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (!step(*list[i])) {
      list[i].reset();
      continue;
    }
    // Skipped while nothing has been removed, which avoids moving a pointer onto itself.
    if (kept != i) list[kept] = std::move(list[i]);
    ++kept;
  }
  list.resize(kept);
}

}  // namespace

// Types above 7 get entry 0, white, so the table is not read past its end.
uint16_t KZLightningColour(uint32_t gemType) {
  struct Rgb {
    uint8_t r, g, b;
  };
  static constexpr Rgb kColours[8] = {{255, 255, 255}, {254, 254, 114}, {255, 255, 255}, {41, 156, 255},
                                      {253, 59, 59},   {255, 33, 255},  {255, 255, 136}, {82, 255, 82}};
  Rgb c = gemType <= 7 ? kColours[gemType] : kColours[0];
  return wce::packRgb565(c.r, c.g, c.b);
}

CEffectsManager::CEffectsManager() : m_word(this), m_arrow(this) { setKind(GAME_KIND_EFFECTS, this); }

CEffectsManager::CEffectsManager(CKZFObject* parent) : CKZFObject(parent), m_word(this), m_arrow(this) {
  setKind(GAME_KIND_EFFECTS, this);
  setTag("objeman");
}

// Frees the effects without marking their areas, unlike clear().
CEffectsManager::~CEffectsManager() {
  deleteAll(m_scores, false);
  deleteAll(m_explosions, false);
  deleteAll(m_bolts, false);
  deleteAll(m_shards, false);
  deleteAll(m_twinkles, false);
}

// An effect the list has no room for is dropped (push_back leaves it with `effect`).
template <typename T>
void CEffectsManager::adopt(std::vector<std::unique_ptr<T>>& list, std::unique_ptr<T> effect) {
  if (!effect) return;
  try {
    // A failure to grow the list is swallowed, so callers carry on with the effect simply not
    // shown.
    list.push_back(std::move(effect));
  } catch (...) {
  }
}

// Zero points show nothing. Without a level the multiplier counts as 1, which sets the lowest
// thresholds for the size of the digits.
void CEffectsManager::addScore(int32_t x, int32_t y, int32_t points) {
  if (points == 0) return;
  std::unique_ptr<CBouncyScore> s(new (std::nothrow) CBouncyScore(this));
  if (!s) return;
  s->start(x, y, points, m_pLevel ? m_pLevel->getMultiplier() : 1);
  adopt(m_scores, std::move(s));
}

void CEffectsManager::addExplosion(int16_t pixelX, int16_t pixelY, uint32_t kind) {
  std::unique_ptr<CExplosion> e(new (std::nothrow) CExplosion(this));
  if (!e) return;
  e->start(pixelX, pixelY, kind);
  adopt(m_explosions, std::move(e));
  m_links.bind(*this);
  int32_t sixteenth = gameLayout(APP_LAYOUT_SCREEN_WIDTH) / 16;
  // Turns the x position into one of 16 pan steps: on a 240 pixel screen a step is 15 pixels, so x
  // = 120 gives 8. Points off the screen are held to 0 or 15, and a width below 16 uses 8 to avoid
  // dividing by zero.
  int32_t pan = sixteenth > 0 ? std::clamp<int32_t>(pixelX / sixteenth, 0, 15) : 8;
  m_links.playSound(SoundId::Explosion, uint8_t(pan), 0, 256, 30);
}

// Takes board cells and joins points half a cell width in from each cell's corner. The bolt lives
// 91 ticks, and its sound has a fixed pan, whatever the columns.
void CEffectsManager::addLightning(int8_t column1, int8_t row1, int8_t column2, int8_t row2, uint32_t gemType) {
  std::unique_ptr<CEffectLightning> b(new (std::nothrow) CEffectLightning(this));
  if (!b) return;
  int16_t half = int16_t(gameLayout(APP_LAYOUT_CELL_WIDTH) / 2);
  b->start(int16_t(CBoard::cellX(column1) + half), int16_t(CBoard::cellY(row1) + half),
           int16_t(CBoard::cellX(column2) + half), int16_t(CBoard::cellY(row2) + half), 91,
           KZLightningColour(gemType));
  adopt(m_bolts, std::move(b));
  m_links.bind(*this);
  m_links.playSound(SoundId::PrismZap, 8, 0, 256, 30);
}

void CEffectsManager::addShards(uint32_t gemType, uint8_t centre, int32_t x, int32_t y, int8_t directionX,
                                int8_t directionY) {
  // Draws below 4 are raised to 4, so at least four shards are tried for. If memory runs out,
  // those already added stay.
  uint32_t n = std::max<uint32_t>(KZFRandom(8), 4);
  for (uint32_t i = 0; i < n; ++i) {
    std::unique_ptr<CSparkle> s(new (std::nothrow) CSparkle(this));
    if (!s) return;
    s->start(gemType, centre, x, y, directionX, directionY);
    adopt(m_shards, std::move(s));
  }
}

void CEffectsManager::addTwinkle(int16_t pixelX, int16_t pixelY, int32_t delay, int32_t parameter) {
  std::unique_ptr<CLittleTwinkle> t(new (std::nothrow) CLittleTwinkle(this));
  if (!t) return;
  // The parameter is the twinkle's life, and start() takes it before the delay, the reverse of
  // this method's own order.
  t->start(pixelX, pixelY, parameter, delay);
  adopt(m_twinkles, std::move(t));
}

void CEffectsManager::showWord(uint16_t stringId) { m_word.start(stringId); }

void CEffectsManager::showWordText(const WCHAR* text) { m_word.startText(text); }

void CEffectsManager::showHintArrow(int32_t x, int32_t y) {
  if (m_arrow.isActive()) m_arrow.clear();
  m_arrow.start(x, y);
}

// Twinkles go along with the arrow, whoever added them.
void CEffectsManager::clearHintArrow() {
  m_arrow.clear();
  deleteAll(m_twinkles, true);
}

// The hint arrow is left out, so a board showing just the arrow counts as idle.
bool CEffectsManager::isActive() {
  return !m_scores.empty() || !m_explosions.empty() || !m_bolts.empty() || !m_shards.empty() ||
         !m_twinkles.empty() || m_word.m_active;
}

void CEffectsManager::clear() {
  deleteAll(m_scores, true);
  deleteAll(m_explosions, true);
  deleteAll(m_bolts, true);
  deleteAll(m_shards, true);
  deleteAll(m_twinkles, true);
  if (m_arrow.isActive()) m_arrow.clear();
  // The word is marked before it is stopped, while its area is still that of the text on screen.
  if (m_word.m_active) m_word.invalidate();
  m_word.stop();
}

// Finished effects are deleted during this pass, so isActive() can turn false right after it.
// Word, explosions and bolts aren't given the step flag and go by ticks or by calls.
void CEffectsManager::update(bool step) {
  advance(m_scores, [&](CBouncyScore& e) { return e.update(step); });
  m_word.update();
  advance(m_explosions, [](CExplosion& e) { return e.update(); });
  advance(m_bolts, [](CEffectLightning& e) { return e.update(); });
  advance(m_shards, [&](CSparkle& e) { return e.update(step); });
  m_arrow.update(step);
  advance(m_twinkles, [&](CLittleTwinkle& e) { return e.update(step); });
}

// Later items cover earlier ones: the word lies lowest and the hint arrow on top.
void CEffectsManager::draw() {
  m_word.draw();
  for (const std::unique_ptr<CBouncyScore>& e : m_scores) e->draw();
  for (const std::unique_ptr<CExplosion>& e : m_explosions) e->draw();
  if (!m_bolts.empty()) {
    m_links.bind(*this);
    // Bolts write straight to pixels, which needs a canvas that also offers the surface port. If
    // it doesn't, the pointer is null and each bolt's draw() returns without drawing.
    auto* surface = dynamic_cast<CEffectsSurfacePort*>(m_links.canvas());
    for (const std::unique_ptr<CEffectLightning>& e : m_bolts) e->draw(surface);
    // What was queued before lands over the bolts.
    if (surface) surface->flushPipe();
  }
  for (const std::unique_ptr<CSparkle>& e : m_shards) e->draw();
  for (const std::unique_ptr<CLittleTwinkle>& e : m_twinkles) e->draw();
  m_arrow.draw();
}
