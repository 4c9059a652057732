// The game's visual effects: rising score numbers (CBouncyScore), the rising word (CBouncyWord),
// explosion strips (CExplosion), lightning bolts (CEffectLightning), gem shards (CSparkle) and
// twinkles (CLittleTwinkle), and CEffectsManager, which owns them with the hint arrow, advances
// them once per frame and draws them over the board. The board and the level only add effects;
// nothing in the game's rules waits for one except the puzzle's end (isActive).
// Every effect marks its old and new rectangles dirty when it moves. Bolts are drawn straight into
// the 16-bit screen surface where the canvas offers one (CEffectsSurfacePort); without it they
// are not drawn. Effects keep no saved state.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "game_links.h"
#include "game_ports.h"
#include "hint_arrow.h"
#include "kzf_object.h"

class CLevel;

enum : uint16_t {
  GAME_KIND_BOUNCY_WORD = 4100,
  GAME_KIND_EFFECTS = 4101,
  GAME_KIND_EXPLOSION = 4102,
  GAME_KIND_LIGHTNING = 4105,
  GAME_KIND_SPARKLE = 4109,
  GAME_KIND_TWINKLE = 4115,
  GAME_KIND_BOUNCY_SCORE = 4116,
};

// The screen surface, as the canvas offers it for drawing straight into its pixels (RGB565, rows
// top-down, `pitch` pixels apart), and the flush of the drawing queued before.
class CEffectsSurfacePort {
 public:
  virtual ~CEffectsSurfacePort() = default;
  virtual bool screenSurface(uint16_t*& pixels, int32_t& width, int32_t& height, int32_t& pitch) = 0;
  virtual void flushPipe() = 0;
};

// Adds `colour` channel by channel (saturating) along the line, `thickness` passes wide. Nothing
// is drawn when an end lies off the surface; each pass is checked again after its shift, so no
// pass writes outside the surface.
void KZAdditiveLine(uint16_t* pixels, int32_t width, int32_t height, int32_t pitch, int32_t x0, int32_t y0,
                    int32_t x1, int32_t y1, uint16_t colour, int32_t thickness);
uint16_t KZAddRgb565(uint16_t a, uint16_t b);

class CBouncyScore : public CKZFObject {
 public:
  static constexpr int kMaxDigits = 8;
  static constexpr uint16_t kDigitBase = 1460;
  CBouncyScore();
  explicit CBouncyScore(CKZFObject* parent);
  void start(int32_t x, int32_t y, int32_t points, uint32_t multiplier);
  // False once it has finished.
  bool update(bool step);
  void draw();
  void invalidate();
  uint16_t digitImage(int digit) const;

  CGameLinks m_links;
  int32_t m_x = 0, m_y = 0, m_width = 0, m_height = 0;
  uint8_t m_digits[kMaxDigits] = {};
  int8_t m_digitCount = 0;
  int16_t m_pulse = 0;
  uint8_t m_sizeClass = 0;
  int32_t m_life = 128;
};

class CBouncyWord : public CKZFObject {
 public:
  static constexpr int kTextCapacity = 100;
  static constexpr uint16_t kFont = 436;
  CBouncyWord();
  explicit CBouncyWord(CKZFObject* parent);
  void start(uint16_t stringId);
  void startText(const WCHAR* text);
  void update();
  void draw();
  void invalidate();
  void stop() { m_active = 0; }

  CGameLinks m_links;
  WCHAR m_text[kTextCapacity] = {};
  int32_t m_x = 0, m_y = 0;
  int16_t m_width = 0, m_height = 0;
  int32_t m_life = 0;
  uint8_t m_active = 0;

 private:
  void begin(int16_t pixelX);
};

class CExplosion : public CKZFObject {
 public:
  static uint16_t stripFor(uint32_t kind);
  CExplosion();
  explicit CExplosion(CKZFObject* parent);
  void start(int16_t x, int16_t y, uint32_t kind);
  bool update();
  void draw();
  void invalidate();

  CGameLinks m_links;
  int16_t m_x = 0, m_y = 0;
  int8_t m_frame = 0;
  uint32_t m_kind = 0;
};

class CEffectLightning : public CKZFObject {
 public:
  CEffectLightning();
  explicit CEffectLightning(CKZFObject* parent);
  void start(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t life, uint16_t colour);
  bool update();
  void draw(CEffectsSurfacePort* surface);
  void invalidate();
  // The bounding box of segment i (0..3) grown by layout entry 198.
  void segmentRect(int i, int16_t& x, int16_t& y, int16_t& w, int16_t& h) const;

  CGameLinks m_links;
  uint8_t m_active = 0;
  int16_t m_life = 0;
  uint16_t m_colour = 0;
  int16_t m_px[5] = {}, m_py[5] = {};
};

class CSparkle : public CKZFObject {
 public:
  CSparkle();
  explicit CSparkle(CKZFObject* parent);
  void start(uint32_t gemType, uint8_t centre, int32_t x, int32_t y, int8_t directionX, int8_t directionY);
  bool update(bool step);
  void draw();
  void invalidate();

  CGameLinks m_links;
  int32_t m_x = 0, m_y = 0, m_vx = 0, m_vy = 0;
  int32_t m_life = -1;
  int16_t m_frame = 0, m_frameCount = 1;
  uint16_t m_image = 1150;
};

class CLittleTwinkle : public CKZFObject {
 public:
  static constexpr uint16_t kImage = 1410;
  CLittleTwinkle();
  explicit CLittleTwinkle(CKZFObject* parent);
  void start(int16_t x, int16_t y, int32_t life, int32_t delay);
  bool update(bool step);
  void draw();
  void invalidate();

  CGameLinks m_links;
  int16_t m_x = 0, m_y = 0;
  int32_t m_life = 0, m_delay = 0;
  int16_t m_frame = 0;
};

class CEffectsManager : public CKZFObject, public CEffectsPort {
 public:
  CEffectsManager();
  explicit CEffectsManager(CKZFObject* parent);
  ~CEffectsManager() override;

  void addScore(int32_t x, int32_t y, int32_t points) override;
  void addExplosion(int16_t pixelX, int16_t pixelY, uint32_t kind) override;
  void addLightning(int8_t column1, int8_t row1, int8_t column2, int8_t row2, uint32_t gemType) override;
  void addShards(uint32_t gemType, uint8_t centre, int32_t x, int32_t y, int8_t directionX,
                 int8_t directionY) override;
  void addTwinkle(int16_t pixelX, int16_t pixelY, int32_t delay, int32_t parameter) override;
  void showWord(uint16_t stringId) override;
  void showWordText(const WCHAR* text) override;
  void showHintArrow(int32_t x, int32_t y) override;
  void clearHintArrow() override;
  bool isActive() override;
  bool hasTwinkles() const { return !m_twinkles.empty(); }
  void clear();
  void update(bool step);
  void draw();

  // The level whose multiplier sizes the rising scores (1 without one).
  CLevel* m_pLevel = nullptr;
  CGameLinks m_links;
  std::vector<std::unique_ptr<CBouncyScore>> m_scores;
  std::vector<std::unique_ptr<CExplosion>> m_explosions;
  std::vector<std::unique_ptr<CEffectLightning>> m_bolts;
  std::vector<std::unique_ptr<CSparkle>> m_shards;
  std::vector<std::unique_ptr<CLittleTwinkle>> m_twinkles;
  CBouncyWord m_word;
  CHintArrow m_arrow;

 private:
  template <typename T>
  void adopt(std::vector<std::unique_ptr<T>>& list, std::unique_ptr<T> effect);
};

// RGB565 of a bolt by gem type.
uint16_t KZLightningColour(uint32_t gemType);
