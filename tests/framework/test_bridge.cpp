// The application bridge: every callback's fixed answer while no application exists, the
// application's life from create to destroy, a factory out of memory, a failed init left for the
// stop to delete, a failed tick not followed by a draw, restart and redraw; and the table of
// library calls as the library provides it.
#include <gtest/gtest.h>

#include <algorithm>

#include "kz_app_shell.h"
#include "kz_settings.h"
#include "kz_system.h"
#include "kzf_application.h"
#include "headless/headless.h"
#include "kzf_bridge.h"
#include "test_application_fakes.h"

namespace {

// The program's two hooks, as these tests hand them to the bridge.
const KZFAppFactory kFactory = {
    .getConfiguration = [](KZAppConfiguration*) -> KZFResult {
      ++fakes::configurations;
      return 0;
    },
    .createApplication = []() -> std::unique_ptr<CKZFApplication> {
      return fakes::appFactory ? fakes::appFactory() : nullptr;
    },
};

using fakes::log;
using fakes::logged;

class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    log().clear();
    KZFSetAppFactory(kFactory);
    fakes::appFactory = [] { return std::unique_ptr<CKZFApplication>(new fakes::App); };
  }
  void TearDown() override {
    AppOnDestroy();
    fakes::appFactory = nullptr;
    KZFSetAppFactory({});
  }
  // Position of an entry in the log, or -1.
  static long at(const std::string& s) {
    auto it = std::find(log().begin(), log().end(), s);
    return it == log().end() ? -1 : long(it - log().begin());
  }
  fakes::Library lib;
};

TEST_F(Bridge, WithoutAnApplicationEveryCallbackGivesItsFixedAnswer) {
  ASSERT_EQ(AppGetApplication(), nullptr);
  KZFWindowMessage m{nullptr, 0x0113, 1, 0};
  struct Case {
    const char* name;
    KZFResult result;
    KZFResult expected;
  } cases[] = {
      {"destroy", AppOnDestroy(), 0},
      {"window message", AppOnWindowMessage(&m), 2},
      {"pen", AppOnPen(1, 10, 10, 0), 2},
      {"tick", AppOnTick(), 1},
      {"activate", AppOnActivate(1), 2},
      {"redraw", AppOnRedraw(), 1},
      {"restart", AppOnRestart(), 0},
      {"char", AppOnChar('a'), 2},
      {"command", AppOnCommand(1001), 2},
      {"message done", AppOnMessageDone(&m), 2},
      {"first run", AppOnFirstRun(), 2},
      {"error", AppOnError(-9), 2},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
  EXPECT_TRUE(log().empty());
  int before = fakes::configurations;
  EXPECT_EQ(AppOnConfigure(nullptr), 0);
  EXPECT_EQ(fakes::configurations, before + 1);
}

TEST_F(Bridge, ApplicationLivesFromCreateToDestroyInOrder) {
  ASSERT_EQ(AppOnCreate(), 0);
  ASSERT_NE(AppGetApplication(), nullptr);
  EXPECT_EQ(AppOnTick(), 1);
  EXPECT_EQ(AppOnActivate(1), 2);
  EXPECT_EQ(AppOnDestroy(), 0);
  EXPECT_EQ(AppGetApplication(), nullptr);

  const char* order[] = {"app.created", "lib.fullScreen(1)", "app.init",  "app.update", "ui.update",
                         "app.draw",    "ui.draw",           "app.activate(1)", "app.shutdown(shutting down)",
                         "lib.fullScreen(0)", "app.destroyed"};
  long last = -1;
  for (const char* e : order) {
    long i = at(e);
    EXPECT_GT(i, last) << e;
    last = i;
  }
  // After the destroy, callbacks answer for the missing application again.
  EXPECT_EQ(AppOnTick(), 1);
}

TEST_F(Bridge, FactoryOutOfMemoryFailsWithoutFullScreen) {
  fakes::appFactory = nullptr;
  EXPECT_EQ(AppOnCreate(), -9);
  EXPECT_EQ(AppGetApplication(), nullptr);
  EXPECT_FALSE(logged("lib.fullScreen(1)"));
}

TEST_F(Bridge, FailedInitKeepsTheObjectForTheStopToDelete) {
  fakes::appFactory = [] {
    auto app = std::make_unique<fakes::App>();
    app->failInitAt = 1;
    return std::unique_ptr<CKZFApplication>(std::move(app));
  };
  EXPECT_EQ(AppOnCreate(), -9);
  ASSERT_NE(AppGetApplication(), nullptr);
  EXPECT_EQ(AppOnDestroy(), 0);
  EXPECT_EQ(AppGetApplication(), nullptr);
  EXPECT_TRUE(logged("app.destroyed"));
}

TEST_F(Bridge, NegativeTickIsNotFollowedByADraw) {
  ASSERT_EQ(AppOnCreate(), 0);
  AppGetApplication()->requestExit();
  log().clear();
  EXPECT_EQ(AppOnTick(), -11);
  EXPECT_TRUE(logged("lib.closeMainWindow"));
  EXPECT_FALSE(logged("app.draw"));
}

TEST_F(Bridge, RestartAndRedrawReachTheApplication) {
  ASSERT_EQ(AppOnCreate(), 0);
  EXPECT_EQ(AppOnRestart(), 0);
  EXPECT_EQ(AppGetApplication()->m_restartRequested, 1);
  log().clear();
  EXPECT_EQ(AppOnRedraw(), 1);
  EXPECT_TRUE(logged("app.draw"));
}

// Handed to the library as the program hands it, the bridge's table is what the library calls.
TEST_F(Bridge, HandedToTheLibraryItsCallbacksReachTheApplication) {
  KZSetAppCallbacks(KZFGetAppCallbacks());
  const KZAppCallbacks& library = KZGetAppCallbacks();
  int before = fakes::configurations;
  EXPECT_EQ(library.appOnConfigure(nullptr), 0);
  EXPECT_EQ(fakes::configurations, before + 1);
  ASSERT_EQ(library.appOnCreate(), 0);
  ASSERT_NE(AppGetApplication(), nullptr);
  EXPECT_EQ(library.appOnTick(), 1);
  EXPECT_EQ(library.appOnActivate(0), 2);
  EXPECT_EQ(library.appOnRestart(), 0);
  EXPECT_EQ(AppGetApplication()->m_restartRequested, 1);
  EXPECT_EQ(library.appOnDestroy(), 0);
  EXPECT_EQ(AppGetApplication(), nullptr);
  for (const char* e : {"app.init", "app.update", "app.draw", "app.activate(0)", "app.destroyed"})
    EXPECT_TRUE(logged(e)) << e;
  KZSetAppCallbacks(KZGetNoAppCallbacks());
}

}  // namespace

namespace {

TEST(LibraryCalls, DefaultClockIsTheLibrarysClock) {
  wce::headless::reset();
  wce::headless::advance(12345);
  const KZFLibraryCalls& d = KZFGetDefaultLibraryCalls();
  ASSERT_NE(d.getTicks, nullptr);
  EXPECT_EQ(d.getTicks(), 1234u);
  ASSERT_NE(d.getPlatformCode, nullptr);
  EXPECT_EQ(d.getPlatformCode(), uint32_t(KZGetPlatformCode()));
}

TEST(LibraryCalls, DefaultsReachTheShell) {
  wce::headless::reset();
  {
    CKZFApplication app;  // paces a frame every 5/100 s with an event timeout of 10/100 s
    EXPECT_EQ(KZGetUPrefs()->timerTimeout, 5);
    EXPECT_EQ(KZGetUPrefs()->eventTimeout, 10);
    app.suspendScreen(1);
    EXPECT_EQ(KZIsScreenSuspended(), 1);
    EXPECT_EQ(app.isScreenSuspended(), 1);
    app.suspendScreen(0);
    EXPECT_EQ(app.isExiting(), KZIsApplicationStopped());
  }
  KZGetUPrefs()->timerTimeout = -1;
}

}  // namespace
