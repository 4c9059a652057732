// Frame metrics: frame durations in clock ticks and in whole seconds.
#include "kzf_metrics.h"

#include "kzf_bridge.h"

namespace {
uint32_t clampTo(uint32_t v, uint32_t min, uint32_t max) {
  if (v < min) return min;
  if (v > max) return max;
  return v;
}
}  // namespace

CKZFMetrics::CKZFMetrics(CKZFObject* parent) : CKZFObject(parent) {
  setKind(KZF_KIND_METRICS, this);
  reset();
}

void CKZFMetrics::tick() {
  uint32_t t = now();
  uint32_t s = nowSeconds();
  m_frameTicks = t - m_lastTick;
  m_lastTick = t;
  // Both readings are already cut to whole seconds, so this counts second boundaries crossed: a
  // frame from tick 199 to 201 gives 1, one from 200 to 299 gives 0.
  m_frameSeconds = s - m_lastSecond;
  m_lastSecond = s;
}

uint32_t CKZFMetrics::getFrameTicks(uint32_t min, uint32_t max) const { return clampTo(m_frameTicks, min, max); }

uint32_t CKZFMetrics::getFrameSeconds(uint32_t min, uint32_t max) const {
  return clampTo(m_frameSeconds, min, max);
}

uint32_t CKZFMetrics::now() const { return KZFGetTicks(); }

uint32_t CKZFMetrics::nowSeconds() const { return KZFGetTicks() / 100; }

void CKZFMetrics::reset() {
  resetTicks();
  resetSeconds();
}

void CKZFMetrics::resetTicks() {
  // Moving the baseline to the present keeps the time before the reset out of the next tick's
  // duration; until that tick, getFrameTicks clamps a zero.
  m_lastTick = now();
  m_frameTicks = 0;
}

void CKZFMetrics::resetSeconds() {
  m_lastSecond = nowSeconds();
  m_frameSeconds = 0;
}
