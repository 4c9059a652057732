// The application object with recording fakes: the managers made in order and the load screen's
// steps, start-up failures, the load screen holding input back until it finishes, the exit request
// and its cancelling, the tick and draw, restarts (and a failed one), shutdown run twice, the
// minimise button, activation and keys; and the unit scalers of every screen mode.
#include <gtest/gtest.h>

#include <algorithm>

#include "kzf_application.h"
#include "test_application_fakes.h"
#include "wce_window.h"

namespace {

using fakes::countOf;
using fakes::log;
using fakes::logged;

// Each test drives a fake application and judges it by two things: its public fields and the
// shared log the fakes write to. Comparing the whole log proves that nothing else was recorded
// since the last clear. Comparing a filtered list proves only the order and number of the named
// entries.
class Application : public ::testing::Test {
 protected:
  // The log outlives a single test, so old entries have to go. The fixture's members are built
  // before this runs, so anything their construction logged is dropped too.
  void SetUp() override { log().clear(); }
  // The log entries among `names`, in order.
  static std::vector<std::string> only(std::initializer_list<const char*> names) {
    std::vector<std::string> out;
    // The outer loop walks the log, so the result has the log's order and not that of `names`. An
    // event logged twice appears twice, which lets an equality check catch repeated calls as well
    // as wrong order.
    for (const std::string& e : log())
      for (const char* n : names)
        if (e == n) out.push_back(e);
    return out;
  }
  static KZFResult message(CKZFApplication& app, uint32_t msg, uint32_t wParam = 0, uint32_t lParam = 0) {
    // The message lives on this stack frame, so its address is good only for the duration of the
    // call.
    KZFWindowMessage m{nullptr, msg, wParam, lParam};
    return app.onWindowMessage(&m);
  }
  // The tick and draw as the bridge runs them.
  static KZFResult frame(CKZFApplication& app) {
    KZFResult r = app.tick();
    // A negative tick result suppresses the draw. Tests that need to see what drawing does after
    // such a tick must call drawFrame() themselves.
    if (r >= 0) app.drawFrame();
    return r;
  }
  // As a fixture member it outlives the applications declared in the test bodies, whose
  // destructors still run a shutdown of their own.
  fakes::Library lib;
};

TEST_F(Application, InitCreatesTheManagersInTheirOrderAndStepsTheLoadScreenNineTimes) {
  fakes::App app;
  // Checked before init(), so both settings are already in place once the application has been
  // constructed.
  EXPECT_EQ(lib.timerPeriod, 5);
  EXPECT_EQ(lib.eventTimeout, 10);
  // The application owns the screen after the reset below; this raw pointer only observes it. It
  // has to be installed before init(), which shows and steps it.
  auto* screen = new fakes::LoadScreen(&app);
  screen->m_totalSteps = 36;
  app.m_pLoadScreen.reset(screen);
  // A non-zero start makes the later check for 0 meaningful: the load steps must have reset the
  // counter.
  app.m_framesSinceLoadStep = 17;
  ASSERT_EQ(app.init(), 0);
  EXPECT_EQ(app.m_running, 1);
  // init() adds its own nine steps to the total already there, 36 + 9 = 45, and carries out just
  // those nine, with one draw for each.
  EXPECT_EQ(screen->m_totalSteps, 45);
  EXPECT_EQ(screen->m_doneSteps, 9);
  EXPECT_EQ(screen->draws, 9);
  EXPECT_EQ(app.m_framesSinceLoadStep, 0u);
  EXPECT_EQ(only({"resources.new", "resources.init", "audio.new", "audio.init", "graphics.new", "graphics.init(0)",
                  "app.selectScreenMode(70)", "loadScreen.show", "ui.new", "ui.init"}),
            (std::vector<std::string>{"resources.new", "resources.init", "audio.new", "audio.init", "graphics.new",
                                      "graphics.init(0)", "app.selectScreenMode(70)", "loadScreen.show", "ui.new",
                                      "ui.init"}));
  EXPECT_NE(app.m_pMetrics, nullptr);
  EXPECT_EQ(kzfLayout[0], 1);
  // Mode 70 is 320 by 320: 64 units per pixel on both axes.
  EXPECT_EQ(app.xToUnits(320), 20480);
  EXPECT_EQ(app.unitsToY(20480), 320);
}

TEST_F(Application, InitFailuresAreReportedAndReturned) {
  {
    // Each case has its own block so that the application is destroyed at the closing brace,
    // before the deletion counts at the end are read.
    fakes::App app;
    app.graphicsOutOfMemory = true;
    EXPECT_EQ(app.init(), -9);
    EXPECT_EQ(app.reports, (std::vector<std::string>{"kzf_application:-9"}));
    EXPECT_EQ(app.m_running, 0);
    EXPECT_FALSE(logged("ui.new"));
  }
  {
    fakes::App app;
    app.noLayout = true;
    EXPECT_EQ(app.init(), -1);
    EXPECT_EQ(app.reports, (std::vector<std::string>{"kzf_application:-1"}));
    EXPECT_EQ(app.m_pMetrics, nullptr);
  }
  // Every manager made before the failure was deleted once with the application.
  EXPECT_EQ(countOf("graphics.deleted"), 1);
  EXPECT_EQ(countOf("resources.deleted"), 2);
}

TEST_F(Application, LoadScreenBlocksInputAndUpdatesUntilItHasFinished) {
  fakes::App app;
  auto* screen = new fakes::LoadScreen(&app);
  app.m_pLoadScreen.reset(screen);
  ASSERT_EQ(app.init(), 0);
  log().clear();

  // Half of the 300 ticks the screen stays up, so this frame must still be held back.
  lib.ticks += 150;
  EXPECT_EQ(frame(app), 1);
  // The answer 1 means the input was swallowed. For a key the forms' own answer can also be 1, so
  // the log checks below are what prove that nothing got through.
  EXPECT_EQ(app.onPen(1, 5, 5, 0), 1);
  EXPECT_EQ(app.onKey(13, 0), 1);
  EXPECT_EQ(app.onActivate(1), 1);
  EXPECT_FALSE(logged("app.update"));
  EXPECT_FALSE(logged("ui.update"));
  EXPECT_FALSE(logged("ui.draw"));
  EXPECT_FALSE(logged("ui.pen(1,5,5)"));
  EXPECT_FALSE(logged("ui.key(13,1)"));
  EXPECT_FALSE(logged("ui.active(1)"));
  // The same screen is still installed. After the next frame it is deleted, so from there on
  // `screen` must not be followed and the test looks at m_pLoadScreen alone.
  ASSERT_EQ(app.m_pLoadScreen.get(), screen);

  // Three seconds after it was made the next tick finishes it and does nothing else.
  lib.ticks += 150;
  EXPECT_EQ(frame(app), 1);
  EXPECT_EQ(app.m_pLoadScreen, nullptr);
  EXPECT_EQ(only({"loadScreen.finish", "loadScreen.deleted"}),
            (std::vector<std::string>{"loadScreen.finish", "loadScreen.deleted"}));
  EXPECT_FALSE(logged("app.update"));

  // Clearing here separates the first ordinary frame from the one that finished the screen, which
  // had skipped the updates.
  log().clear();
  EXPECT_EQ(frame(app), 1);
  // The order of a normal frame: pacing and updates in the tick, then the drawing between
  // beginFrame and flush, with the dirty marks cleared last, after the blit. The filter leaves out
  // other entries, such as app.draw.
  EXPECT_EQ(only({"app.pace", "audio.update", "app.update", "ui.update", "graphics.beginFrame",
                  "graphics.buildUpdateRects", "ui.draw", "graphics.flush", "graphics.blitUpdateRects",
                  "graphics.clearDirty"}),
            (std::vector<std::string>{"app.pace", "audio.update", "app.update", "ui.update", "graphics.beginFrame",
                                      "graphics.buildUpdateRects", "ui.draw", "graphics.flush",
                                      "graphics.blitUpdateRects", "graphics.clearDirty"}));
  EXPECT_EQ(app.onKey(13, 0), 1);
  EXPECT_TRUE(logged("ui.key(13,1)"));
}

TEST_F(Application, ExitRequestClosesTheWindowDrawsNothingAndFocusCancelsIt) {
  fakes::App app;
  ASSERT_EQ(app.init(), 0);
  app.requestExit();
  EXPECT_EQ(app.isExiting(), 1);
  log().clear();
  EXPECT_EQ(frame(app), -11);
  // The whole log is compared: an exiting tick asks for the window to close and does no pacing,
  // audio or updates before it answers -11.
  EXPECT_EQ(log(), (std::vector<std::string>{"lib.closeMainWindow"}));
  // frame() skipped the draw because of the negative result, so this direct call shows that
  // drawFrame() itself holds back the forms while exiting.
  app.drawFrame();
  EXPECT_FALSE(logged("ui.draw"));

  // Focus regained before the next tick: the exit is cancelled and full screen restored.
  EXPECT_EQ(message(app, WM_SETFOCUS), 2);
  EXPECT_EQ(app.m_exitRequested, 0);
  EXPECT_EQ(app.m_hasFocus, 1);
  EXPECT_TRUE(logged("lib.fullScreen(1)"));
  // 7 is the value of WM_SETFOCUS: the message is passed on to the UI as well as cancelling the
  // exit.
  EXPECT_TRUE(logged("ui.message(7)"));
  log().clear();
  EXPECT_EQ(frame(app), 1);
  EXPECT_TRUE(logged("ui.update"));
  EXPECT_TRUE(logged("ui.draw"));

  message(app, WM_KILLFOCUS);
  EXPECT_EQ(app.m_hasFocus, 0);
  // The exit request was cancelled above, so this shows that the library's stopped state is enough
  // by itself to count as exiting.
  lib.stopped = 1;
  EXPECT_EQ(app.isExiting(), 1);
}

TEST_F(Application, UpdateGameResultDecidesTheFormUpdateButTheFrameIsStillDrawn) {
  // Of the non-negative results, 1 alone skips the form update, and the tick still answers 1 so
  // the frame is drawn. The negative result -5 comes back unchanged from the tick, and frame()
  // then draws nothing.
  struct Case {
    KZFResult update;
    KZFResult tick;
    bool formsUpdated;
    bool drawn;
  } cases[] = {{0, 1, true, true}, {1, 1, false, true}, {2, 1, true, true}, {-5, -5, false, false}};
  for (const Case& c : cases) {
    fakes::App app;
    ASSERT_EQ(app.init(), 0);
    app.updateResult = c.update;
    log().clear();
    EXPECT_EQ(frame(app), c.tick) << c.update;
    EXPECT_EQ(logged("ui.update"), c.formsUpdated) << c.update;
    EXPECT_EQ(logged("ui.draw"), c.drawn) << c.update;
  }
}

TEST_F(Application, NotRunningTicksAnswerDoneAndDoNothing) {
  fakes::App app;
  // init() is never called here. The size mark is set to show that even an idle tick consumes it.
  app.m_sizeChanged = 1;
  EXPECT_EQ(frame(app), 1);
  EXPECT_EQ(app.m_sizeChanged, 0);
  // The log was not cleared after construction, so the list starts with the constructor's entry.
  // The tick's answer of 1 lets frame() go on to drawFrame(), which stops after the application's
  // own hook.
  EXPECT_EQ(log(), (std::vector<std::string>{"app.created", "lib.fullScreen(1)", "app.draw"}));
}

TEST_F(Application, RestartRunsShutdownAndInitInsideOneTick) {
  fakes::App app;
  ASSERT_EQ(app.init(), 0);
  // This only leaves a request; the work happens in the next tick, so the log can be cleared in
  // between.
  app.requestRestart();
  log().clear();
  EXPECT_EQ(frame(app), 1);
  EXPECT_EQ(app.m_restartRequested, 0);
  EXPECT_EQ(app.m_shuttingDown, 0);
  // The shutdown runs with the shutting-down mark set, the UI goes before the graphics and the
  // resources go last. After init the same tick continues with pacing and updates, so no frame is
  // lost to the restart.
  EXPECT_EQ(only({"app.shutdown(shutting down)", "audio.deleted", "ui.deleted", "graphics.deleted",
                  "resources.deleted", "app.init", "resources.new", "ui.init", "app.pace", "app.update",
                  "ui.update", "ui.draw"}),
            (std::vector<std::string>{"app.shutdown(shutting down)", "audio.deleted", "ui.deleted",
                                      "graphics.deleted", "resources.deleted", "app.init", "resources.new",
                                      "ui.init", "app.pace", "app.update", "ui.update", "ui.draw"}));
  EXPECT_NE(app.m_pUI, nullptr);
  EXPECT_NE(app.m_pGraphics, nullptr);
}

TEST_F(Application, FailedRestartStopsTheTickAndIsTriedAgain) {
  fakes::App app;
  ASSERT_EQ(app.init(), 0);
  app.requestRestart();
  // Set after the first init() so that the one inside the restart fails. The failure is used up by
  // then, and the second frame succeeds.
  app.failInitAt = 1;
  log().clear();
  EXPECT_EQ(frame(app), -11);
  EXPECT_FALSE(logged("app.draw"));
  // The request survives the failure, and that is what makes the next tick try again without
  // anyone asking.
  EXPECT_EQ(app.m_restartRequested, 1);
  log().clear();
  EXPECT_EQ(frame(app), 1);
  EXPECT_TRUE(logged("app.init"));
  EXPECT_EQ(app.m_restartRequested, 0);
}

TEST_F(Application, SizeMessageRestartsOnlyWhenEveryConditionHolds) {
  // The first row meets all conditions and each later row breaks just one, so a wrong result
  // points to a single condition. The fake screen is 320 by 320, which is why 320 stands for an
  // unchanged width or height.
  struct Case {
    const char* name;
    bool withGraphics;
    uint16_t width;
    uint16_t height;
    uint8_t orientation;
    uint8_t remembered;
    uint8_t matches;
    uint8_t fullScreen;
    bool restart;
  } cases[] = {
      {"all hold", true, 240, 400, 2, 1, 0, 1, true},
      {"no graphics manager", false, 240, 400, 2, 1, 0, 1, false},
      {"zero width", true, 0, 400, 2, 1, 0, 1, false},
      {"zero height", true, 240, 0, 2, 1, 0, 1, false},
      {"same width", true, 320, 400, 2, 1, 0, 1, false},
      {"same height", true, 240, 320, 2, 1, 0, 1, false},
      {"orientation as remembered", true, 240, 400, 1, 1, 0, 1, false},
      {"orientation matches the preference", true, 240, 400, 2, 1, 1, 1, false},
      {"not full screen", true, 240, 400, 2, 1, 0, 0, false},
  };
  for (const Case& c : cases) {
    fakes::App app;
    // Must be set before init(), which makes the managers. The library values below are changed
    // after it, so they affect only the size message.
    app.withGraphics = c.withGraphics;
    app.init();
    lib.orientation = c.orientation;
    lib.rememberedOrientation = c.remembered;
    lib.matchesPreference = c.matches;
    lib.fullScreen = c.fullScreen;
    // WM_SIZE carries the width in the low half and the height in the high half: 240 by 400 gives
    // 400 * 65536 + 240 = 26214640. The cast makes the shift unsigned.
    message(app, WM_SIZE, 0, uint32_t(c.height) << 16 | c.width);
    // The size mark is set in every row; the conditions decide only about the restart.
    EXPECT_EQ(app.m_sizeChanged, 1) << c.name;
    EXPECT_EQ(app.m_restartRequested, c.restart ? 1 : 0) << c.name;
  }
}

TEST_F(Application, ShutdownTwiceDeletesEveryManagerOnce) {
  {
    fakes::App app;
    ASSERT_EQ(app.init(), 0);
    app.m_pMinimise = std::make_unique<fakes::Minimise>(&app);
    EXPECT_EQ(app.shutdown(), 0);
    EXPECT_EQ(app.shutdown(), 0);
    EXPECT_EQ(app.m_pAudio, nullptr);
    EXPECT_EQ(app.m_pUI, nullptr);
    EXPECT_EQ(app.m_pMetrics, nullptr);
    EXPECT_EQ(app.m_pGraphics, nullptr);
    EXPECT_EQ(app.m_pResources, nullptr);
    // The log covers both calls, so single entries prove the second one found nothing to do. Each
    // manager is shut down and deleted before the next one is touched.
    EXPECT_EQ(only({"audio.shutdown", "audio.deleted", "ui.shutdown", "ui.deleted", "graphics.shutdown",
                    "graphics.deleted", "resources.shutdown", "resources.deleted"}),
              (std::vector<std::string>{"audio.shutdown", "audio.deleted", "ui.shutdown", "ui.deleted",
                                        "graphics.shutdown", "graphics.deleted", "resources.shutdown",
                                        "resources.deleted"}));
  }
  // The destructor's own shutdown found nothing left; what the program left behind goes once.
  for (const char* e : {"audio.deleted", "ui.deleted", "graphics.deleted", "resources.deleted", "minimise.deleted"})
    EXPECT_EQ(countOf(e), 1) << e;
}

TEST_F(Application, ShutdownStepsTheLoadScreenAndFinishesItBeforeTheGraphicsGo) {
  fakes::App app;
  ASSERT_EQ(app.init(), 0);
  // Must come before the load screen is made, which takes its fast mode from this mark on
  // construction.
  app.m_shuttingDown = 1;
  auto* screen = new fakes::LoadScreen(&app);
  screen->m_totalSteps = 11;
  app.m_pLoadScreen.reset(screen);
  EXPECT_EQ(screen->m_fast, 1);
  log().clear();
  app.shutdown();
  EXPECT_EQ(screen->m_doneSteps, 6);
  EXPECT_EQ(only({"loadScreen.finish", "graphics.shutdown"}),
            (std::vector<std::string>{"loadScreen.finish", "graphics.shutdown"}));
}

TEST_F(Application, FrameDrawsTheMinimiseButtonAfterTheFormsAndRedrawIsWhole) {
  fakes::App app;
  ASSERT_EQ(app.init(), 0);
  app.m_pMinimise = std::make_unique<fakes::Minimise>(&app);
  log().clear();
  app.redraw();
  // The first setFullRedraw makes this frame whole. The second comes after clearDirty, which would
  // otherwise wipe it, and so carries over to the following frame.
  EXPECT_EQ(log(), (std::vector<std::string>{"graphics.setFullRedraw", "app.draw", "graphics.beginFrame",
                                             "graphics.buildUpdateRects", "ui.draw", "minimise.draw",
                                             "graphics.flush", "graphics.blitUpdateRects", "graphics.clearDirty",
                                             "graphics.setFullRedraw"}));
  // No UI: nothing is drawn.
  fakes::App bare;
  // init() still succeeds without a UI, and drawFrame() then ends after the application's hook
  // without beginning a graphics frame.
  bare.withUI = false;
  ASSERT_EQ(bare.init(), 0);
  log().clear();
  bare.drawFrame();
  EXPECT_EQ(log(), (std::vector<std::string>{"app.draw"}));
}

TEST_F(Application, PenGoesToTheMinimiseButtonFirst) {
  fakes::App app;
  ASSERT_EQ(app.init(), 0);
  auto* button = new fakes::Minimise(&app);
  // The button covers x from 300 up to 320, so (310, 10) hits it and (100, 100) misses.
  button->m_x = 300;
  button->m_width = 20;
  button->m_height = 20;
  app.m_pMinimise.reset(button);
  log().clear();
  EXPECT_EQ(app.onPen(1, 310, 10, 0), 1);
  EXPECT_FALSE(logged("ui.pen(1,310,10)"));
  EXPECT_EQ(app.onPen(1, 100, 100, 0), 1);  // pressed: the button keeps the pen
  // Type 0 is the release. Over the button it completes the press and requests the exit.
  EXPECT_EQ(app.onPen(0, 310, 10, 0), 1);
  EXPECT_EQ(app.m_exitRequested, 1);
  // The release let go of the pen, so the same point that was swallowed while pressed now reaches
  // the forms.
  EXPECT_EQ(app.onPen(1, 100, 100, 0), 2);
  EXPECT_TRUE(logged("ui.pen(1,100,100)"));
}

TEST_F(Application, ActivationTellsTheFormsAndReappliesTheSoundProfile) {
  fakes::App app;
  ASSERT_EQ(app.init(), 0);
  log().clear();
  EXPECT_EQ(app.onActivate(0), 2);
  // Going inactive mutes the sound before the forms are told. On activation the forms come first,
  // then the sound profile, and the music and effects volumes after it.
  EXPECT_EQ(log(), (std::vector<std::string>{"app.activate(0)", "lib.enableSound(0)", "ui.active(0)"}));
  log().clear();
  EXPECT_EQ(app.onActivate(1), 2);
  EXPECT_EQ(log(), (std::vector<std::string>{"app.activate(1)", "ui.active(1)", "lib.applySoundProfile",
                                             "audio.music(200)", "audio.effects(150)"}));
}

TEST_F(Application, KeysCarryTheNavigationFlag) {
  fakes::App app;
  ASSERT_EQ(app.init(), 0);
  log().clear();
  // The flag in the log is worked out from the key code, not from the second argument, which is 0
  // throughout. Arrows, Enter, Tab and even code 0 count as navigation; the letter A, Escape and
  // Delete do not. 0xA003 is logged in decimal as 40963.
  for (uint16_t key : {37, 40, 13, 9, 0xA003, 112, 195, 0, 65, 27, 46}) app.onKey(key, 0);
  EXPECT_EQ(log(), (std::vector<std::string>{"ui.key(37,1)", "ui.key(40,1)", "ui.key(13,1)", "ui.key(9,1)",
                                             "ui.key(40963,1)", "ui.key(112,1)", "ui.key(195,1)", "ui.key(0,1)",
                                             "ui.key(65,0)", "ui.key(27,0)", "ui.key(46,0)"}));
}

TEST(UnitScalers, PerModeFactorsShiftForPowersOfTwoAndTruncateOtherwise) {
  // A mode has one factor per axis. Mode 90 uses 43 and 26, so 800 pixels make 34400 and 20800
  // units, and 800 units make 18 and 30 pixels. The cut to 16 bits turns 40000 into 40000 - 65536
  // = -25536. On the y axis, 1720000 / 26 = 66153 becomes 617.
  struct Case {
    uint16_t mode;
    int32_t value;
    int32_t xToUnits;
    int32_t unitsToX;
    int32_t yToUnits;
    int32_t unitsToY;
  } cases[] = {
      {0, -1, -128, -1, -128, -1},          // any other mode: 128, an arithmetic shift
      {67, -1, -86, 0, -86, 0},             // 86 truncates toward zero
      {70, -65, -4160, -2, -4160, -2},      // 64: -65 >> 6 rounds down
      {74, -33, -1419, 0, -1056, -2},       // 43 truncates, 32 shifts
      {90, 800, 34400, 18, 20800, 30},
      {91, 20480, 532480, 787, 880640, 476},
      {65, 240, 28080, 2, 22560, 2},
      {81, 100, 2000, 5, 3500, 2},
      {68, 86, 7396, 1, 5504, 1},
      // Units to pixels is cut to a signed 16-bit result.
      {0, 40000 * 128, 655360000, -25536, 655360000, -25536},
      {90, 40000 * 43, 73960000, -25536, 44720000, 617},
      // Pixels to units is a plain 32-bit product.
      {0, 20000000, -1734967296, 25178, -1734967296, 25178},
  };
  for (const Case& c : cases) {
    // Declared before the application so that it is destroyed after it. Each row gets a fresh
    // pair, so no scalers carry over from the previous mode.
    fakes::Library lib;
    CKZFApplication app;
    app.installUnitScalers(c.mode);
    EXPECT_EQ(app.xToUnits(c.value), c.xToUnits) << c.mode << " " << c.value;
    EXPECT_EQ(app.unitsToX(c.value), c.unitsToX) << c.mode << " " << c.value;
    EXPECT_EQ(app.yToUnits(c.value), c.yToUnits) << c.mode << " " << c.value;
    EXPECT_EQ(app.unitsToY(c.value), c.unitsToY) << c.mode << " " << c.value;
  }
}

TEST(UnitScalers, GameModesReachAtLeast20480UnitsAcrossEachAxis) {
  struct Mode {
    uint16_t id;
    int32_t width;
    int32_t height;
  } modes[] = {{67, 240, 240}, {68, 240, 320}, {69, 320, 240}, {70, 320, 320}, {74, 480, 640},
               {75, 640, 480}, {90, 480, 800}, {91, 800, 480}, {92, 240, 400}, {93, 400, 240}};
  for (const Mode& m : modes) {
    fakes::Library lib;
    CKZFApplication app;
    app.installUnitScalers(m.id);
    // The factor is 20480 divided by the pixel size, rounded up. For 240 pixels that is 86, giving
    // 20640 units, while 85 would give only 20400.
    EXPECT_GE(app.xToUnits(m.width), 20480) << m.id;
    // The smallest such factor.
    EXPECT_LT((app.xToUnits(1) - 1) * m.width, 20480) << m.id;
    EXPECT_LT((app.yToUnits(1) - 1) * m.height, 20480) << m.id;
    EXPECT_GE(app.yToUnits(m.height), 20480) << m.id;
    // A whole screen survives the round trip exactly, because its units are a multiple of the
    // factor and nothing is truncated: 240 becomes 20640 and then 240 again.
    EXPECT_EQ(app.unitsToX(app.xToUnits(m.width)), m.width) << m.id;
    EXPECT_EQ(app.unitsToY(app.yToUnits(m.height)), m.height) << m.id;
  }
}

}  // namespace
