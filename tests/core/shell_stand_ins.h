// Recording stand-ins for everything the shell and the window procedure call outside themselves,
// on a fresh headless device: each call is logged by name, and each answer can be chosen.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "headless/headless.h"
#include "kz_app_shell.h"
#include "kz_error.h"
#include "kz_settings.h"
#include "kz_system.h"
#include "kz_window.h"
#include "wce.h"
#include "wce_device.h"

namespace standin {

// Routes the shell's outward calls and the application callbacks into one shared Record, which a
// test fills with chosen answers beforehand and reads afterwards. calls() and appCallbacks() build
// the two function tables, and ShellTest::fresh() installs them after clearing the Record and the
// shell's state. Most entries pass through answer(), which logs a name and looks up its result;
// the others fill fields of their own and leave no trace in the log. A test therefore sets answers
// and hooks after fresh() and before start(), then drives the window with send() or runUntil().
struct Pen {
  uint32_t type;
  int16_t x, y;
  bool operator==(const Pen& o) const { return type == o.type && x == o.x && y == o.y; }
};

struct Record {
  std::vector<std::string> calls;     // every call, in order
  std::map<std::string, int> answers; // a call's result; missing: its usual answer
  std::vector<Pen> pens;
  std::vector<uint32_t> activations;
  std::vector<uint8_t> soundEnables;
  std::vector<uint32_t> characters;
  std::vector<uint64_t> tickTimes;    // the virtual clock at each application tick
  int soundUpdates = 0;
  int messagesDone = 0;
  // Returned directly by appOnWindowMessage, so an entry of that name in `answers` has no effect.
  int windowMessageAnswer = KZ_APP_NOT_HANDLED;
  int16_t originX = 0, originY = 0;
  int32_t scale = 2048;
  uint8_t scaled = 0;
  void (*onCreate)() = nullptr;  // runs inside the create callback
  void (*onConfigure)(KZAppConfiguration*) = nullptr;
};

// The table entries are lambdas without captures, so they hold no state and reach the log through
// this one static object.
inline Record& rec() {
  static Record r;
  return r;
}

inline int answer(const char* name, int usual) {
  rec().calls.push_back(name);
  // find() rather than operator[], which would insert a 0 for a missing name and hide the usual
  // answer from then on.
  auto it = rec().answers.find(name);
  return it == rec().answers.end() ? usual : it->second;
}

// The calls of the given names only, in order.
inline std::vector<std::string> only(std::initializer_list<const char*> names) {
  std::vector<std::string> out;
  // The log is the outer loop, so the result keeps call order whatever the order of `names`; a
  // name listed twice would be pushed twice per call.
  for (const auto& c : rec().calls)
    for (const char* n : names)
      if (c == n) out.push_back(c);
  return out;
}

// The start and stop calls, in order.
inline std::vector<std::string> lifecycle() {
  return only({"createResourceManager", "openSettings", "loadLibrarySettings", "addResourceSources",
               "startGraphics", "startSound", "startControls", "startFont", "appOnFirstRun", "appOnCreate",
               "appOnDestroy", "stopFont", "stopControls", "unloadSampleResources", "stopGraphics",
               "saveLibrarySettings", "closeSettings", "destroyResourceManager"});
}

// The argument becomes both the logged name and the key in `answers`: with answers["startSound"] =
// -1, STANDIN_STATUS(startSound) logs "startSound" and returns KZErrorCode(-1); without an entry
// it returns 0.
#define STANDIN_STATUS(name) \
  [] { return KZErrorCode(answer(#name, 0)); }
// Only the logging matters here: the looked-up result is dropped.
#define STANDIN_VOID(name) [] { answer(#name, 0); }

inline KZAppCallbacks appCallbacks() {
  KZAppCallbacks c = {};
  c.appOnConfigure = [](KZAppConfiguration* config) -> KZAppResult {
    // Logged only; the callback returns 0 whatever `answers` holds.
    answer("appOnConfigure", 0);
    config->titleId = 7420;
    config->classNameId = 7421;
    config->registryKeyIdA = 7423;
    config->registryKeyIdB = 7422;
    // Runs after the ids are set, so a hook can replace them.
    if (rec().onConfigure) rec().onConfigure(config);
    return 0;
  };
  c.appOnFirstRun = [] { return KZAppResult(answer("appOnFirstRun", KZ_APP_NOT_HANDLED)); };
  c.appOnCreate = [] {
    // The name is logged and the result fixed before the hook runs, so calls made by the hook come
    // later in the log and a change it makes to this answer counts from the next create.
    KZAppResult r = answer("appOnCreate", 0);
    if (rec().onCreate) rec().onCreate();
    return r;
  };
  c.appOnDestroy = [] { return KZAppResult(answer("appOnDestroy", 0)); };
  c.appOnTick = [] {
    rec().tickTimes.push_back(wce::headless::now());
    return KZAppResult(answer("appOnTick", KZ_APP_OK));
  };
  c.appOnRedraw = [] { return KZAppResult(answer("appOnRedraw", KZ_APP_HANDLED)); };
  c.appOnRestart = [] { return KZAppResult(answer("appOnRestart", 0)); };
  c.appOnActivate = [](uint32_t active) {
    rec().activations.push_back(active);
    return KZAppResult(answer("appOnActivate", KZ_APP_NOT_HANDLED));
  };
  c.appOnWindowMessage = [](KZWindowMessage*) -> KZAppResult { return rec().windowMessageAnswer; };
  c.appOnPen = [](uint32_t type, int16_t x, int16_t y, uint32_t) -> KZAppResult {
    rec().pens.push_back(Pen{type, x, y});
    return KZ_APP_NOT_HANDLED;
  };
  c.appOnChar = [](uint32_t ch) -> KZAppResult {
    rec().characters.push_back(ch);
    return KZ_APP_NOT_HANDLED;
  };
  c.appOnCommand = [](uint32_t) -> KZAppResult { return KZ_APP_NOT_HANDLED; };
  c.appOnMessageDone = [](KZWindowMessage*) -> KZAppResult {
    ++rec().messagesDone;
    return KZ_APP_NOT_HANDLED;
  };
  c.appOnError = [](int32_t) -> KZAppResult { return KZ_APP_NOT_HANDLED; };
  return c;
}

inline KZShellCalls calls() {
  // Starting from the defaults keeps the library's own function in each entry that is not replaced
  // below.
  KZShellCalls c = KZGetDefaultShellCalls();
  c.registerProgramStrings = KZRegisterProgramStrings;

  c.createResourceManager = STANDIN_STATUS(createResourceManager);
  c.openSettings = STANDIN_STATUS(openSettings);
  c.loadLibrarySettings = STANDIN_STATUS(loadLibrarySettings);
  c.addResourceSources = STANDIN_STATUS(addResourceSources);
  c.startGraphics = STANDIN_STATUS(startGraphics);
  c.startSound = STANDIN_STATUS(startSound);
  c.startControls = STANDIN_STATUS(startControls);
  c.startFont = STANDIN_STATUS(startFont);
  c.stopFont = STANDIN_STATUS(stopFont);
  c.stopControls = STANDIN_STATUS(stopControls);
  c.unloadSampleResources = STANDIN_VOID(unloadSampleResources);
  c.stopGraphics = STANDIN_STATUS(stopGraphics);
  c.saveLibrarySettings = STANDIN_STATUS(saveLibrarySettings);
  c.closeSettings = STANDIN_STATUS(closeSettings);
  c.destroyResourceManager = STANDIN_VOID(destroyResourceManager);

  // Written out because the macros' lambdas take no parameters; the argument is not recorded.
  c.layoutScreen = [](uint8_t) { answer("layoutScreen", 0); };
  c.paintBorders = STANDIN_VOID(paintBorders);
  c.screenPlacement = [](int16_t* x, int16_t* y, int32_t* scale, uint8_t* scaled) {
    *x = rec().originX;
    *y = rec().originY;
    *scale = rec().scale;
    *scaled = rec().scaled;
  };
  // Counted apart from `calls`, so sound updates never show up in a comparison of the whole log.
  c.updateSound = [] { ++rec().soundUpdates; };
  c.enableSound = [](uint8_t on) -> int16_t {
    rec().soundEnables.push_back(on);
    return 0;
  };
  return c;
}

#undef STANDIN_STATUS
#undef STANDIN_VOID

// A fresh device and shell: headless backend, default identity, the program's strings, zeroed
// shell state and settings (timer off, as the settings load would leave it), recording calls.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh(wce::DeviceOptions{}); }
  void TearDown() override {
    KZStopPowerWatcher();
    // The tables outlive the fixture; without these two resets, code run after this test would
    // still call the recording functions.
    KZGetShellCalls() = KZGetDefaultShellCalls();
    KZSetAppCallbacks(KZGetNoAppCallbacks());
    wce::resetDeviceIdentity();
    wce::setDeviceOptions(wce::DeviceOptions{});
  }
  void fresh(const wce::DeviceOptions& options) {
    KZStopPowerWatcher();
    wce::headless::reset(options);
    wce::resetDeviceIdentity();
    wce::useRegistryMemory();
    KZRegisterProgramStrings();
    // Drops the log, answers and hooks together, so whatever a test chose before calling fresh()
    // again must be set again.
    rec() = Record{};
    std::memset(KZGetShellState(), 0, sizeof(KZShellState));
    std::memset(KZGetConfiguration(), 0, sizeof(KZAppConfiguration));
    std::memset(KZGetUPrefs(), 0, sizeof(kzUPrefs));
    std::memset(KZGetSPrefs(), 0, sizeof(kzSPrefs));
    // Has to follow the memset, which leaves 0 here rather than the -1 that means off.
    KZGetUPrefs()->timerTimeout = -1;
    KZGetUPrefs()->currentState = KZGetUPrefs()->nextState = 512;
    KZGetShellCalls() = calls();
    KZSetAppCallbacks(appCallbacks());
  }
  // Configures as WinMain would and runs InitInstance: the window and the start levels.
  KZErrorCode start() {
    // Goes through the installed table, so "appOnConfigure" is logged ahead of anything
    // InitInstance calls.
    KZGetAppCallbacks().appOnConfigure(KZGetConfiguration());
    return InitInstance(nullptr, SW_SHOWNORMAL);
  }
  static LRESULT send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return WndProc(KZGetMainWindow(), message, wParam, lParam);
  }
  // Pumps the program's messages until the virtual clock reaches `untilMs`.
  static void runUntil(uint64_t untilMs) {
    // The clock is checked before each message, so the last one may carry it past `untilMs`, and
    // nothing is dispatched if the time is already reached. The `> 0` test also ends the loop on
    // WM_QUIT (0) and on an error (-1).
    MSG msg;
    while (wce::headless::now() < untilMs && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  }
};

}  // namespace standin
