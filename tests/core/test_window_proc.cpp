// The window procedure against recording stand-ins: messages and their effects on each device
// family, pen positions mapped back to the logical screen, messages the application takes, a
// failed tick, power off and on (also from the power watcher thread), the T9 mode, the input
// method on Smartphones, and the menu bar passing the soft keys and Back.
#include <chrono>
#include <thread>

#include "shell_stand_ins.h"

namespace {

using standin::Pen;
using standin::rec;

class WindowProc : public standin::ShellTest {
 protected:
  void startOn(bool smartphone, DWORD major = 5) {
    wce::DeviceOptions options;
    options.smartphone = smartphone;
    fresh(options);
    wce::DeviceIdentity id = wce::defaultDeviceIdentity(options);
    id.osMajor = major;
    wce::setDeviceIdentity(id);
    ASSERT_EQ(start(), 0);
    rec().calls.clear();
    rec().soundUpdates = 0;
    rec().messagesDone = 0;
    rec().activations.clear();
    rec().soundEnables.clear();
  }
};

TEST_F(WindowProc, MessagesAndTheirEffectsOnEachFamily) {
  const std::vector<Pen> none;
  struct Case {
    const char* what;
    bool smartphone;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool closes;               // the quit flag is set
    std::vector<Pen> pens;     // pen events the application got
    bool soundUpdate;          // the procedure handled it itself
  } cases[] = {
      // (Closing sends WM_CLOSE, which the procedure handles: that is the one sound update.)
      {"Escape down", false, WM_KEYDOWN, VK_ESCAPE, 0, true, none, true},
      {"Escape up", false, WM_KEYUP, VK_ESCAPE, 0, true, none, true},
      {"Escape character", false, WM_CHAR, 27, 0, true, none, true},
      {"left Windows key", false, WM_KEYDOWN, VK_LWIN, 0, true, none, true},
      {"'[' typed", false, WM_CHAR, '[', 0, false, none, true},
      {"Escape reaches the application", true, WM_KEYDOWN, VK_ESCAPE, 0, false, none, false},
      {"Windows key reaches the application", true, WM_KEYDOWN, VK_LWIN, 0, false, none, false},
      {"pen down", false, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20), false, {{1, 10, 20}}, true},
      {"pen up", true, WM_LBUTTONUP, 0, MAKELPARAM(239, 319), false, {{0, 239, 319}}, true},
      {"drag", false, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(5, 6), false, {{2, 5, 6}}, true},
      {"drag, both buttons", false, WM_MOUSEMOVE, MK_LBUTTON | MK_RBUTTON, MAKELPARAM(5, 6), false, {{2, 5, 6}}, true},
      {"second button only", false, WM_MOUSEMOVE, MK_RBUTTON, MAKELPARAM(7, 8), false, {{16, 7, 8}}, true},
      {"hover", false, WM_MOUSEMOVE, 0, MAKELPARAM(7, 8), false, none, true},
      {"close request", false, WM_CLOSE, 0, 0, true, none, true},
      {"unknown message", false, WM_USER + 5, 0, 0, false, none, false},
  };
  for (const Case& c : cases) {
    startOn(c.smartphone);
    rec().pens.clear();
    send(c.message, c.wParam, c.lParam);
    EXPECT_EQ(KZGetShellState()->quitRequested, c.closes ? 1 : 0) << c.what;
    EXPECT_EQ(rec().pens, c.pens) << c.what;
    EXPECT_EQ(rec().soundUpdates, c.soundUpdate ? 1 : 0) << c.what;
    EXPECT_EQ(rec().messagesDone, c.soundUpdate ? 1 : 0) << c.what;
  }
}

TEST_F(WindowProc, PenPositionsAreMappedBackToTheLogicalScreen) {
  startOn(false);
  // The picture shown from (20, 10) in the window and scaled by 1715/2048.
  rec().originX = -20;
  rec().originY = -10;
  rec().scale = 1715;
  rec().scaled = 1;
  send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 10));
  send(WM_LBUTTONUP, 0, MAKELPARAM(220, 277));
  ASSERT_EQ(rec().pens.size(), 2u);
  EXPECT_EQ(rec().pens[0], (Pen{1, 0, 0}));
  EXPECT_EQ(rec().pens[1], (Pen{0, 238, 318}));  // (200 * 2048) / 1715, (267 * 2048) / 1715
  // Outside the picture to the left: a negative position, not a huge one.
  rec().scaled = 0;
  send(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(uint16_t(-3), 10));
  EXPECT_EQ(rec().pens[2], (Pen{2, -23, 0}));
}

TEST_F(WindowProc, AMessageTheApplicationTakesIsNotHandledAgain) {
  startOn(false);
  rec().windowMessageAnswer = KZ_APP_HANDLED;
  EXPECT_EQ(send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1)), 0);
  EXPECT_EQ(send(WM_CLOSE), 0);
  EXPECT_TRUE(rec().pens.empty());
  EXPECT_EQ(KZGetShellState()->quitRequested, 0);
  EXPECT_EQ(rec().soundUpdates, 0);
  EXPECT_EQ(rec().messagesDone, 0);
}

TEST_F(WindowProc, AFailedTickIsReturnedAndSkipsTheSoundUpdate) {
  startOn(false);
  KZGetUPrefs()->timerTimeout = 2;
  uint32_t last = KZGetShellState()->lastTick;
  wce::headless::advance(100);
  rec().answers["appOnTick"] = KZ_ERR_SILENT_STOP;
  EXPECT_EQ(send(WM_TIMER, KZ_FRAME_TIMER_ID), -11);
  EXPECT_EQ(rec().soundUpdates, 0);
  EXPECT_EQ(rec().messagesDone, 0);
  EXPECT_EQ(KZGetShellState()->lastTick, last) << "a failed tick is not counted as a frame";

  rec().answers.erase("appOnTick");
  EXPECT_EQ(send(WM_TIMER, KZ_FRAME_TIMER_ID), 0);
  EXPECT_EQ(rec().soundUpdates, 1);
  EXPECT_EQ(rec().tickTimes.size(), 2u);

  // No ticks while a system menu covers the window, until it is painted again.
  send(WM_INITMENUPOPUP);
  wce::headless::advance(100);
  send(WM_TIMER, KZ_FRAME_TIMER_ID);
  EXPECT_EQ(rec().tickTimes.size(), 2u);
  send(WM_PAINT);
  send(WM_TIMER, KZ_FRAME_TIMER_ID);
  EXPECT_EQ(rec().tickTimes.size(), 3u);
}

TEST_F(WindowProc, PowerOffTwiceThenOnPausesOnceAndResumesOnce) {
  startOn(false);
  KZGetUPrefs()->timerTimeout = 2;
  send(KZ_WM_POWER, 0);
  send(KZ_WM_POWER, 0);
  EXPECT_EQ(KZIsApplicationActive(), 0u);
  send(KZ_WM_POWER, 1);
  EXPECT_EQ(rec().activations, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(rec().soundEnables, (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(KZIsApplicationActive(), 1u);
  send(KZ_WM_POWER, 1);  // a resume without a pause does nothing
  EXPECT_EQ(rec().activations.size(), 2u);
}

// Pumps the program's queue (real time: the power watcher is a real thread) until a message of
// this kind and wParam has been dispatched, or `ms` milliseconds have passed.
bool dispatchWithin(UINT message, WPARAM wParam, int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  MSG msg;
  while (std::chrono::steady_clock::now() < deadline) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageW(&msg);
      if (msg.message == message && msg.wParam == wParam) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST_F(WindowProc, ThePowerWatcherPausesAndResumesWhileTheWindowIsInFront) {
  startOn(false);
  ASSERT_TRUE(KZGetPowerWatcher().isRunning()) << "started with the window";
  ASSERT_EQ(GetForegroundWindow(), KZGetMainWindow());
  // The watcher asks for notifications on its own thread, so the first may come before it
  // listens: keep reporting the change until one arrives (a repeated off still pauses once).
  // A slow watcher may pass on a repeat after the one awaited, so the next report waits for its
  // own state and not merely for the next power message.
  auto report = [](bool on) {
    for (int i = 0; i < 100; ++i) {
      wce::postPowerChange(on);
      if (dispatchWithin(KZ_WM_POWER, on ? 1 : 0, 10)) return true;
    }
    return false;
  };
  ASSERT_TRUE(report(false));
  EXPECT_EQ(rec().activations, std::vector<uint32_t>{0});
  ASSERT_TRUE(report(true));
  EXPECT_EQ(rec().activations, (std::vector<uint32_t>{0, 1}));

  send(WM_ACTIVATE, WA_INACTIVE);
  EXPECT_FALSE(KZGetPowerWatcher().isRunning()) << "stopped while another window is active";
  send(WM_ACTIVATE, WA_ACTIVE);
  EXPECT_TRUE(KZGetPowerWatcher().isRunning());
  DestroyWindow(KZGetMainWindow());
  EXPECT_FALSE(KZGetPowerWatcher().isRunning());
}

DWORD t9Mode() {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tegic\\eT9\\IME", 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
    return 0xDEAD;
  DWORD value = 0xDEAD, type = 0, size = sizeof(value);
  RegQueryValueExW(key, u"TextInputMode", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
  RegCloseKey(key);
  return value;
}

void setT9Mode(DWORD value) {
  HKEY key;
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tegic\\eT9\\IME", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                  nullptr);
  RegSetValueExW(key, u"TextInputMode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
}

TEST_F(WindowProc, TheT9ModeIsForcedOffInFocusAndRestoredOnlyWhenSaved) {
  startOn(false);
  setT9Mode(5);
  send(WM_SETFOCUS);
  EXPECT_EQ(t9Mode(), 0u);
  send(WM_KILLFOCUS);
  EXPECT_EQ(t9Mode(), 5u);

  // Nothing was saved (the mode was off): losing the focus writes nothing, so a mode the user
  // chose meanwhile stays.
  setT9Mode(0);
  send(WM_SETFOCUS);
  setT9Mode(7);
  send(WM_KILLFOCUS);
  EXPECT_EQ(t9Mode(), 7u);

  // No T9 key at all: none is made.
  wce::useRegistryMemory();
  send(WM_SETFOCUS);
  send(WM_KILLFOCUS);
  EXPECT_EQ(t9Mode(), 0xDEADu);
}

TEST_F(WindowProc, TheInputMethodIsDrivenOnlyOnSmartphonesFromSystemFive) {
  struct Case {
    bool smartphone;
    DWORD major;
    uint32_t result;
    LRESULT imeAware;
  } cases[] = {{false, 5, 2, 0}, {true, 4, 2, 0}, {true, 5, 1, 1}};
  for (const Case& c : cases) {
    startOn(c.smartphone, c.major);
    wce::headless::clearRecordedCalls();
    EXPECT_EQ(KZSetInputMode(3), c.result);
    bool escaped = false;
    for (const auto& call : wce::headless::recordedCalls())
      if (call.name == "ImmEscapeW") escaped = call.args == std::vector<int64_t>{IME_ESC_SET_MODE, 3};
    EXPECT_EQ(escaped, c.result == 1);
    EXPECT_EQ(send(WM_IME_REQUEST, 0x1000), c.imeAware);
  }
}

TEST_F(WindowProc, ASmartphoneMenuBarPassesTheSoftKeysAndBack) {
  wce::DeviceOptions options;
  options.smartphone = true;
  fresh(options);
  rec().onConfigure = [](KZAppConfiguration* config) { config->menuBarId = 7800; };
  ASSERT_EQ(start(), 0);
  ASSERT_NE(KZGetMenuBar(), nullptr);
  std::vector<int64_t> keys;
  for (const auto& call : wce::headless::recordedCalls())
    if (call.name == "SHCMBM_OVERRIDEKEY") {
      keys.push_back(call.args[0]);
      EXPECT_EQ(call.args[1], 0x30003);
    }
  EXPECT_EQ(keys, (std::vector<int64_t>{VK_TSOFT1, VK_TSOFT2, VK_ESCAPE}));
}

}  // namespace
