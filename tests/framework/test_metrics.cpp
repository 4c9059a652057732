// Frame metrics on a fake library clock: frame durations clamped to the caller's range (also
// across the clock's wrap), and whole seconds counted by the boundaries crossed.
#include <gtest/gtest.h>

#include "kzf_metrics.h"
#include "test_application_fakes.h"

namespace {

TEST(Metrics, FrameDurationsAreClampedToTheCallersRange) {
  struct Case {
    uint32_t last;
    uint32_t now;
    uint32_t min;
    uint32_t max;
    uint32_t ticks;
    uint32_t rawTicks;
  } cases[] = {
      {1000, 1000, 1, 20, 1, 0},             // two frames in the same 1/100 s
      {1000, 1500, 1, 20, 20, 500},          // five seconds later
      {1000, 1007, 1, 20, 7, 7},
      {0xFFFFFFF0u, 0x10, 1, 20, 20, 0x20},  // across the clock's wrap
      {1000, 1003, 5, 10, 5, 3},
  };
  for (const Case& c : cases) {
    fakes::Library lib;
    lib.ticks = c.last;
    CKZFMetrics m(nullptr);
    EXPECT_EQ(m.getKind(), KZF_KIND_METRICS);
    lib.ticks = c.now;
    m.tick();
    EXPECT_EQ(m.m_frameTicks, c.rawTicks) << c.last << "->" << c.now;
    EXPECT_EQ(m.getFrameTicks(c.min, c.max), c.ticks) << c.last << "->" << c.now;
  }
}

TEST(Metrics, SecondsCountWholeSecondBoundariesCrossed) {
  fakes::Library lib;
  lib.ticks = 199;
  CKZFMetrics m(nullptr);
  EXPECT_EQ(m.nowSeconds(), 1u);
  lib.ticks = 200;
  m.tick();
  EXPECT_EQ(m.getFrameTicks(0, 100), 1u);
  EXPECT_EQ(m.getFrameSeconds(0, 10), 1u);
  lib.ticks = 299;
  m.tick();
  EXPECT_EQ(m.getFrameSeconds(0, 10), 0u);
  lib.ticks = 5000;
  m.tick();
  EXPECT_EQ(m.getFrameSeconds(0, 10), 10u);
  EXPECT_EQ(m.m_frameSeconds, 48u);
  m.reset();
  EXPECT_EQ(m.getFrameTicks(0, 20), 0u);
  EXPECT_EQ(m.getFrameSeconds(0, 20), 0u);
  EXPECT_EQ(m.now(), 5000u);
}

}  // namespace
