// The load screen base on the fake library clock: one page fading in, holding and fading out over
// three seconds, the page never passing the last, the 300 ticks it stands however quick the work,
// its finish when its drawing never asks for the percentage, and the fast screen of a shutdown.
#include <gtest/gtest.h>

#include "kzf_load_screen.h"
#include "test_application_fakes.h"

namespace {

struct Screen : CKZFLoadScreen {
  explicit Screen(CKZFObject* parent) : CKZFLoadScreen(parent) {}
  void draw(uint8_t) override { ++draws; }
  KZFResult show() override { return 0; }
  void finish() override {}
  int draws = 0;
};

class LoadScreen : public ::testing::Test {
 protected:
  fakes::Library lib;
  CKZFApplication app;
};

TEST_F(LoadScreen, OnePageFadesInHoldsAndFadesOutOverThreeSeconds) {
  struct Case {
    uint32_t tick;
    uint8_t alpha;
  } cases[] = {{0, 0}, {12, 122}, {25, 244}, {150, 255}, {275, 255}, {290, 122}, {300, 0}, {5000, 0}};
  for (const Case& c : cases) {
    lib.ticks = 1000;
    Screen s(&app);
    lib.ticks = 1000 + c.tick;
    uint8_t page = 9, alpha = 9;
    s.pageAndAlpha(page, alpha);
    EXPECT_EQ(page, 0) << c.tick;
    EXPECT_EQ(alpha, c.alpha) << c.tick;
  }
}

TEST_F(LoadScreen, PageNeverPassesTheLastPage) {
  Screen s(&app);
  s.m_pages = 2;
  uint8_t page = 9, alpha = 9;
  lib.ticks += 200;  // 32 % of 625: the first page
  s.pageAndAlpha(page, alpha);
  EXPECT_EQ(page, 0);
  lib.ticks += 10000;
  s.pageAndAlpha(page, alpha);
  EXPECT_EQ(page, 1);
  EXPECT_EQ(alpha, 0);
  EXPECT_EQ(s.m_minimumTime, 625u);
}

TEST_F(LoadScreen, StandsThreeHundredTicksHoweverQuickTheWork) {
  lib.ticks = 50;
  Screen s(&app);
  s.m_totalSteps = 4;
  app.m_framesSinceLoadStep = 9;
  s.step();
  EXPECT_EQ(app.m_framesSinceLoadStep, 0u);
  EXPECT_EQ(s.draws, 1);
  lib.ticks = 50 + 299;
  EXPECT_EQ(s.percent(), 25);  // the steps are behind the clock
  for (int i = 0; i < 6; ++i) s.step();
  EXPECT_EQ(s.m_doneSteps, 4);  // never above the total
  EXPECT_EQ(s.percent(), 99);   // the clock is behind the steps
  EXPECT_EQ(s.isFinished(), 0);
  lib.ticks = 50 + 300;
  EXPECT_EQ(s.isFinished(), 1);
  EXPECT_EQ(s.percent(), 100);
  s.restartClock();
  EXPECT_EQ(s.isFinished(), 0);
  EXPECT_EQ(s.percent(), 0);
}

TEST_F(LoadScreen, FinishesOnTimeEvenWhenItsDrawingNeverAsksForThePercentage) {
  Screen s(&app);
  lib.ticks += 300;
  EXPECT_EQ(s.isFinished(), 1);
}

TEST_F(LoadScreen, MadeDuringShutdownItWaitsOnlyForItsSteps) {
  app.m_shuttingDown = 1;
  Screen none(&app);
  EXPECT_EQ(none.m_fast, 1);
  EXPECT_EQ(none.isFinished(), 1);
  EXPECT_EQ(none.percent(), 100);

  Screen s(&app);
  s.m_totalSteps = 3;
  s.step();
  EXPECT_EQ(s.percent(), 33);
  EXPECT_EQ(s.isFinished(), 0);
  s.step();
  s.step();
  EXPECT_EQ(s.isFinished(), 1);

  app.m_shuttingDown = 0;
  Screen slow(&app);
  EXPECT_EQ(slow.isFinished(), 0);
}

}  // namespace
