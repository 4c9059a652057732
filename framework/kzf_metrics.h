// CKZFMetrics: the time between frames on the library clock (1/100 s), so that animations advance
// by elapsed time rather than by frame count. It does not pace frames; the application does.
#pragma once

#include <cstdint>

#include "kzf_object.h"

class CKZFMetrics : public CKZFObject {
 public:
  explicit CKZFMetrics(CKZFObject* parent);

  // Once per frame, from the application's tick.
  void tick();
  // The last frame's duration clamped to [min, max].
  uint32_t getFrameTicks(uint32_t min, uint32_t max) const;
  uint32_t getFrameSeconds(uint32_t min, uint32_t max) const;
  uint32_t now() const;
  uint32_t nowSeconds() const;
  void reset();
  void resetTicks();
  void resetSeconds();

  uint32_t m_lastTick = 0;
  uint32_t m_frameTicks = 0;
  uint32_t m_lastSecond = 0;
  uint32_t m_frameSeconds = 0;
};
