// The application shell against recording stand-ins: the start levels in order and a stop that
// undoes only what began, the first run's language and orientation, the program's one window, the
// frame timer's ticks by period (through a stall and the clock's wrap), WinMain until Escape, a
// second start raising the first, a failed start's message and exit code, and the state codes.
#include "shell_stand_ins.h"

namespace {

using standin::lifecycle;
using standin::rec;
using Strings = std::vector<std::string>;

class Shell : public standin::ShellTest {};

const Strings kFullStart = {"createResourceManager", "openSettings", "loadLibrarySettings",
                            "addResourceSources",    "startGraphics", "startSound",
                            "startControls",         "startFont",     "appOnFirstRun",
                            "appOnCreate"};

TEST_F(Shell, StartLevelsRunInOrderAndTheStopUndoesOnlyWhatBegan) {
  struct Case {
    const char* failing;  // null: nothing fails
    int status;
    Strings start;  // the calls up to the failure
    Strings stop;
  } cases[] = {
      {nullptr, 0, kFullStart,
       {"appOnDestroy", "stopFont", "stopControls", "unloadSampleResources", "stopGraphics",
        "saveLibrarySettings", "closeSettings", "destroyResourceManager"}},
      {"createResourceManager", -9, {"createResourceManager"}, {"destroyResourceManager"}},
      // A failing level 3 leaves the application uncreated: no destroy callback.
      {"startGraphics", -8,
       {"createResourceManager", "openSettings", "loadLibrarySettings", "addResourceSources",
        "startGraphics"},
       {"stopGraphics", "saveLibrarySettings", "closeSettings", "destroyResourceManager"}},
      {"startSound", -1,
       {"createResourceManager", "openSettings", "loadLibrarySettings", "addResourceSources",
        "startGraphics", "startSound"},
       {"unloadSampleResources", "stopGraphics", "saveLibrarySettings", "closeSettings",
        "destroyResourceManager"}},
      {"startFont", -2, Strings(kFullStart.begin(), kFullStart.begin() + 8),
       {"stopFont", "stopControls", "unloadSampleResources", "stopGraphics", "saveLibrarySettings",
        "closeSettings", "destroyResourceManager"}},
      {"appOnFirstRun", -1, Strings(kFullStart.begin(), kFullStart.begin() + 9),
       {"stopFont", "stopControls", "unloadSampleResources", "stopGraphics", "saveLibrarySettings",
        "closeSettings", "destroyResourceManager"}},
      // The application was recorded as started before its creation failed: it is destroyed.
      {"appOnCreate", -9, kFullStart,
       {"appOnDestroy", "stopFont", "stopControls", "unloadSampleResources", "stopGraphics",
        "saveLibrarySettings", "closeSettings", "destroyResourceManager"}},
  };
  for (const Case& c : cases) {
    fresh(wce::DeviceOptions{});
    if (c.failing) rec().answers[c.failing] = c.status;
    EXPECT_EQ(start(), c.status) << (c.failing ? c.failing : "none");
    EXPECT_EQ(lifecycle(), c.start) << (c.failing ? c.failing : "none");
    rec().calls.clear();
    EXPECT_EQ(KZStopApplication(), 0);
    EXPECT_EQ(lifecycle(), c.stop) << (c.failing ? c.failing : "none");
    EXPECT_EQ(KZIsApplicationStopped(), 1);

    rec().calls.clear();  // a second stop does nothing
    EXPECT_EQ(KZStopApplication(), 0);
    EXPECT_TRUE(lifecycle().empty());
  }
}

TEST_F(Shell, TheFirstRunSetsLanguageAndOrientationOnce) {
  wce::DeviceIdentity id = wce::deviceIdentity();
  id.userLanguage = 0x0809;
  wce::setDeviceIdentity(id);
  ASSERT_EQ(start(), 0);
  EXPECT_EQ(standin::only({"appOnFirstRun"}).size(), 1u);
  EXPECT_EQ(KZGetSPrefs()->previouslyRun, 1);
  EXPECT_EQ(KZGetLanguage(), 2057);
  EXPECT_EQ(KZGetDefaultLandscapeOrientation(), 2);
  EXPECT_EQ(KZGetShellState()->started, 1);

  // A later run: the settings say it ran before, so nothing of the first run happens again.
  fresh(wce::DeviceOptions{});
  KZGetSPrefs()->previouslyRun = 1;
  KZSetLanguage(1031);
  KZSetDefaultLandscapeOrientation(4);
  ASSERT_EQ(start(), 0);
  EXPECT_TRUE(standin::only({"appOnFirstRun"}).empty());
  EXPECT_EQ(KZGetLanguage(), 1031);
  EXPECT_EQ(KZGetDefaultLandscapeOrientation(), 4);
}

// The one window of the program's class and title: on a Pocket PC at the system's default place
// (the work area; the screen layout switches it to full screen), on a Smartphone the whole screen.
TEST_F(Shell, TheWindowIsTheProgramsOneWindow) {
  for (bool smartphone : {false, true}) {
    wce::DeviceOptions options;
    options.smartphone = smartphone;
    fresh(options);
    ASSERT_EQ(start(), 0);
    HWND main = KZGetMainWindow();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(FindWindowW(u"Glintfall2", u"Glintfall2"), main);
    EXPECT_TRUE(IsWindowVisible(main));
    RECT r, expected = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (!smartphone) SystemParametersInfoW(SPI_GETWORKAREA, 0, &expected, 0);
    GetWindowRect(main, &r);
    EXPECT_EQ(r.left, expected.left) << smartphone;
    EXPECT_EQ(r.top, expected.top) << smartphone;
    EXPECT_EQ(r.right, expected.right) << smartphone;
    EXPECT_EQ(r.bottom, expected.bottom) << smartphone;
    EXPECT_EQ(std::u16string(KZGetShellState()->registryKeyB), u"Software\\Kestrine\\Glintfall2");
  }
}

// Collects the application ticks while the program's own message loop runs on the virtual clock.
class FrameTimer : public Shell {
 protected:
  void SetUp() override {
    Shell::SetUp();
    ASSERT_EQ(start(), 0);
    rec().tickTimes.clear();
  }
  static std::vector<uint64_t> gaps() {
    std::vector<uint64_t> out;
    const auto& t = rec().tickTimes;
    for (size_t i = 1; i < t.size(); ++i) out.push_back(t[i] - t[i - 1]);
    return out;
  }
};

TEST_F(FrameTimer, TicksFollowTheFramePeriodOnTheTenMillisecondTimer) {
  for (int16_t period : {2, 5, 10}) {
    rec().tickTimes.clear();
    KZGetShellState()->lastTick = KZGetTicks();
    uint64_t from = wce::headless::now();
    KZSetTimerPeriod(period);
    runUntil(from + 1000);
    EXPECT_EQ(rec().tickTimes.size(), size_t(100 / period)) << "period " << period;
    for (uint64_t gap : gaps()) EXPECT_EQ(gap, uint64_t(period) * 10) << "period " << period;
  }
}

TEST_F(FrameTimer, AStallGivesOneTickAndTheNextIsAPeriodLater) {
  KZGetShellState()->lastTick = KZGetTicks();
  KZSetTimerPeriod(5);
  runUntil(wce::headless::now() + 200);
  size_t before = rec().tickTimes.size();
  wce::headless::advance(300);  // the program was busy for 300 ms
  uint64_t stalledAt = wce::headless::now();
  runUntil(stalledAt + 100);
  ASSERT_GE(rec().tickTimes.size(), before + 2);
  uint64_t late = rec().tickTimes[before];
  EXPECT_GE(late, stalledAt);
  EXPECT_LE(late, stalledAt + 10) << "one late tick, on the next timer message";
  EXPECT_EQ(rec().tickTimes[before + 1], late + 50) << "no burst to catch up";
}

TEST_F(FrameTimer, TheClocksWrapDoesNotStopTheFrames) {
  wce::headless::advance((uint64_t(1) << 32) - 200 - wce::headless::now());
  KZGetShellState()->lastTick = KZGetTicks();
  KZSetTimerPeriod(5);
  runUntil(wce::headless::now() + 600);
  size_t afterWrap = 0;
  for (uint64_t t : rec().tickTimes)
    if (t >= (uint64_t(1) << 32)) ++afterWrap;
  EXPECT_GE(afterWrap, 7u);
  EXPECT_GE(rec().tickTimes.size(), 11u);
}

TEST_F(FrameTimer, NoTicksWithoutAPositivePeriod) {
  KZSetTimerPeriod(-1);  // the settings default before the framework paces the frame
  runUntil(wce::headless::now() + 300);
  KZSetTimerPeriod(0);
  runUntil(wce::headless::now() + 300);
  EXPECT_TRUE(rec().tickTimes.empty());
}

// Escape closes the window: the loop stops the library once, in the fixed order, destroys the
// window, and WinMain returns 0.
TEST_F(Shell, WinMainRunsUntilEscapeAndStopsInOrder) {
  rec().onCreate = [] { PostMessageW(KZGetMainWindow(), WM_KEYDOWN, VK_ESCAPE, 0); };
  EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, SW_SHOWNORMAL), 0);
  Strings expected = kFullStart;
  for (const char* s : {"appOnDestroy", "stopFont", "stopControls", "unloadSampleResources", "stopGraphics",
                        "saveLibrarySettings", "closeSettings", "destroyResourceManager"})
    expected.push_back(s);
  EXPECT_EQ(lifecycle(), expected);
  EXPECT_FALSE(IsWindow(KZGetMainWindow()));
  EXPECT_EQ(FindWindowW(u"Glintfall2", nullptr), nullptr);
  EXPECT_EQ(KZGetShellState()->quitRequested, 1);
  // The common controls are set up whatever the start's outcome.
  bool controls = false;
  for (const auto& call : wce::headless::recordedCalls())
    if (call.name == "InitCommonControlsEx") controls = call.args == std::vector<int64_t>{8, 0x2000};
  EXPECT_TRUE(controls);
}

// A table that leaves entries empty: those answer as without an application, and the program
// runs on it from the start to the stop.
TEST_F(Shell, EmptyEntriesOfTheApplicationsTableAnswerAsWithoutAnApplication) {
  KZAppCallbacks handed = {};
  handed.appOnConfigure = standin::appCallbacks().appOnConfigure;  // the program's names
  handed.appOnCreate = []() -> KZAppResult {
    PostMessageW(KZGetMainWindow(), WM_KEYDOWN, VK_ESCAPE, 0);
    return KZ_APP_OK;
  };
  KZSetAppCallbacks(handed);
  const KZAppCallbacks& app = KZGetAppCallbacks();
  KZWindowMessage message = {nullptr, WM_TIMER, 1, 0};
  struct Case {
    const char* name;
    KZAppResult result;
    KZAppResult expected;
  } cases[] = {
      {"first run", app.appOnFirstRun(), KZ_APP_NOT_HANDLED},
      {"tick", app.appOnTick(), KZ_APP_HANDLED},
      {"redraw", app.appOnRedraw(), KZ_APP_HANDLED},
      {"restart", app.appOnRestart(), KZ_APP_OK},
      {"activate", app.appOnActivate(1), KZ_APP_NOT_HANDLED},
      {"window message", app.appOnWindowMessage(&message), KZ_APP_NOT_HANDLED},
      {"pen", app.appOnPen(1, 10, 10, 0), KZ_APP_NOT_HANDLED},
      {"char", app.appOnChar('a'), KZ_APP_NOT_HANDLED},
      {"command", app.appOnCommand(1001), KZ_APP_NOT_HANDLED},
      {"message done", app.appOnMessageDone(&message), KZ_APP_NOT_HANDLED},
      {"error", app.appOnError(-9), KZ_APP_NOT_HANDLED},
      {"destroy", app.appOnDestroy(), KZ_APP_OK},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;

  EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, SW_SHOWNORMAL), 0);
  Strings expected(kFullStart.begin(), kFullStart.end() - 2);  // less the application's two
  for (const char* s : {"stopFont", "stopControls", "unloadSampleResources", "stopGraphics", "saveLibrarySettings",
                        "closeSettings", "destroyResourceManager"})
    expected.push_back(s);
  EXPECT_EQ(lifecycle(), expected);
  EXPECT_EQ(KZIsApplicationStopped(), 1);
}

LRESULT CALLBACK RunningProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

TEST_F(Shell, ASecondStartRaisesTheFirstAndEndsQuietly) {
  // The running copy's window: the program's class and title.
  WNDCLASSW wc = {};
  wc.lpfnWndProc = RunningProc;
  wc.lpszClassName = u"Glintfall2";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND running = CreateWindowExW(0, u"Glintfall2", u"Glintfall2", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(running, nullptr);
  HWND other = CreateWindowExW(0, u"Glintfall2", u"Other", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  SetForegroundWindow(other);

  EXPECT_EQ(start(), KZ_ERR_OTHER_INSTANCE);
  EXPECT_EQ(GetForegroundWindow(), running);
  EXPECT_TRUE(lifecycle().empty()) << "no start level runs";
  EXPECT_EQ(KZGetMainWindow(), nullptr);

  fresh(wce::DeviceOptions{});
  ASSERT_NE(RegisterClassW(&wc), 0);
  running = CreateWindowExW(0, u"Glintfall2", u"Glintfall2", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, SW_SHOWNORMAL), 0);
  EXPECT_TRUE(wce::headless::messageBoxes().empty()) << "another copy running is not an error to show";
  EXPECT_EQ(KZIsApplicationStopped(), 1);
}

TEST_F(Shell, AFailedStartShowsItsMessageAndExitsWithZero) {
  rec().answers["startGraphics"] = KZ_ERR_GRAPHICS_DB;
  EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, SW_SHOWNORMAL), 0);
  ASSERT_EQ(wce::headless::messageBoxes().size(), 1u);
  EXPECT_EQ(wce::headless::messageBoxes()[0].title, u"Graphics database failed");
  EXPECT_EQ(lifecycle().back(), "destroyResourceManager");
}

TEST_F(Shell, StateCodesAndTheQuitCode) {
  KZSetNextState(600);
  EXPECT_EQ(KZGetUPrefs()->nextState, 600);
  EXPECT_EQ(KZTakeNextState(), 600);
  EXPECT_EQ(KZGetCurrentState(), 600);
  EXPECT_EQ(KZTakeNextState(), 0);  // no change pending
  KZSetNextState(KZ_STATE_QUIT);
  EXPECT_EQ(KZGetShellState()->quitRequested, 1);
  EXPECT_EQ(KZGetUPrefs()->nextState, 600) << "the quit code is a flag, not a state";
}

}  // namespace
