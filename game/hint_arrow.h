// CHintArrow: the arrow that bounces over a hinted gem for two seconds. The effects manager holds
// it by value and advances and draws it with its other effects; the board only starts it through
// the manager. It draws through the canvas and marks its old and new rectangles dirty.
#pragma once

#include <cstdint>

#include "game_links.h"
#include "kzf_object.h"

class CHintArrow : public CKZFObject {
 public:
  static constexpr uint16_t kImage = 1424;  // 1424 + frame
  static constexpr int32_t kLife = 200;

  CHintArrow();
  explicit CHintArrow(CKZFObject* parent);

  // (x, y): the hinted cell's top-left corner in layout units.
  void start(int32_t x, int32_t y);
  // `flip`: the board's animation step fired in this frame.
  void update(bool flip);
  void draw();
  void clear();
  void stop() { m_active = 0; }
  bool isActive() const { return m_active != 0; }
  void invalidate();

  CGameLinks m_links;
  int32_t m_basePixelY = 0;
  int32_t m_x = 0;
  int32_t m_y = 0;
  int32_t m_life = 0;
  int8_t m_direction = 1;
  uint8_t m_active = 0;
  int16_t m_frame = 0;

 private:
  void invalidateAt(int16_t pixelY);
};
