// CGem: one piece on the board: its type and marks, its cell, its position in layout units with
// the pixel position cached from it, its animation frame and the motion state the board's state
// machine drives, its drawing variants and its saved form. A gem never moves itself; the board
// moves it, animates it and asks it to draw.
#pragma once

#include <cstdint>

#include "game_links.h"
#include "game_types.h"
#include "kzf_object.h"

class CGem : public CKZFObject {
 public:
  CGem();
  explicit CGem(CKZFObject* parent);

  KZFResult serializeState(KZFDataStream& stream) override;

  // Binds the application and the in-game screen, takes the type and a clean state and stands
  // on the cell's position; the velocities keep their values.
  void set(int8_t column, int8_t row, uint32_t type);
  // Pixel position from the cell, then units, and the target on the cell (after a screen-mode
  // change).
  void placeAtCell();
  void setType(uint32_t type);
  void setBlast(uint8_t flag);
  void updateImage();
  void startDetonation();
  void moveBy(int32_t dx, int32_t dy, uint32_t stamp);
  void setPosition(int32_t x, int32_t y);
  // The pixel position of the units plus an offset (the board's game-over shake).
  void setPixelOffset(int16_t dx, int16_t dy);
  void invalidate();
  void animate();
  bool advanceExplosion();

  void draw(bool animated);
  void drawGlint(uint8_t brightness);
  void drawClipped();
  void drawFaded(uint8_t alpha);
  void drawCountdown(int16_t dx, int16_t dy);

  static uint16_t imageBaseFor(uint32_t type);
  bool isBlastOrBomb() const { return m_blast || m_type == gemTypeValue(GemType::Bomb); }
  bool is(GemState s) const { return m_state == s; }

  CGameLinks m_links;
  uint32_t m_type = 0;
  uint8_t m_blast = 0;
  int8_t m_countdown = 0;
  GemState m_state = GemState::Idle;
  int32_t m_x = 0;
  int32_t m_y = 0;
  int16_t m_pixelX = 0;
  int16_t m_pixelY = 0;
  int8_t m_column = 0;
  int8_t m_row = 0;
  int32_t m_targetY = 0;
  uint16_t m_imageBase = 0;
  uint16_t m_frame = 0;
  int32_t m_velocityX = 0;
  int32_t m_velocityY = 0;
  uint32_t m_moveStamp = 0;
  // Signed so that "at 0 or below" holds for the frame-time steps; stored as u32.
  int32_t m_zapCountdown = 0;

 private:
  void refreshPixels();
  void drawParts(uint16_t image, int16_t x, int16_t y, uint8_t alpha, uint16_t flags, bool overlay);
  void drawDigits(int16_t x, int16_t y, uint16_t flags);
  bool rectangleDirty() const;
};

constexpr uint16_t kBlobFlagNoClip = 0x2000;
constexpr uint16_t kBlobFlagAdditive = 0x4000;
constexpr uint16_t kCountdownDigitBase = 1670;
