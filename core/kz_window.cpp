// The main window's procedure, the application's activation, pause and resume, the power watcher
// thread and the input-method and T9 handling (see kz_window.h). Everything but the power
// watcher's thread runs on the main thread; that thread only reads its queue and posts a message.
#include "kz_window.h"

#include <cstring>

#include "kz_app_shell.h"
#include "kz_error.h"
#include "kz_system.h"

namespace {

// Cleared by _PauseApplication and set again by _ResumeApplication. Losing or regaining window
// activation does not change it.
uint32_t g_active = 1;
// The mode last passed to KZSetInputMode; KZImeOnFocus applies it again whenever the window
// regains the focus.
uint32_t g_inputMode = 0;
uint32_t g_savedT9Mode = 0;
// True from the moment _SaveT9Mode replaces a nonzero mode with 0 until _RestoreT9Mode puts it
// back.
bool g_t9Saved = false;
KZPowerWatcher g_powerWatcher;

constexpr const WCHAR* kT9Key = u"Software\\Tegic\\eT9\\IME";
constexpr const WCHAR* kT9Value = u"TextInputMode";
constexpr WPARAM kImeQueryAware = 0x1000;

bool _HasSmartphoneInputMethod() { return KZIsSmartphone() && KZGetOSMajorVersion() >= 5; }

// Both activation and WM_ENABLE come here. SetTimer with the same window and id replaces the
// running timer, so repeated calls do not add a second one.
void _StartFrameTimerIfPaced() {
  if (KZGetUPrefs()->timerTimeout > 0)
    SetTimer(KZGetMainWindow(), KZ_FRAME_TIMER_ID, KZ_FRAME_TIMER_MS, nullptr);
}

// A pen message in logical screen coordinates: the window position moved by the layout's origin
// and, when the picture is scaled, scaled back.
void _Pen(uint32_t type, LPARAM lParam) {
  int16_t originX = 0, originY = 0;
  // Fixed point with 2048 as 1.0, so the starting values describe an unscaled picture at the
  // origin.
  int32_t scale = 2048;
  uint8_t scaled = 0;
  KZGetShellCalls().screenPlacement(&originX, &originY, &scale, &scaled);
  // The cast keeps the sign of positions left of or above the window: 0xFFFB becomes -5, not
  // 65531.
  int32_t x = int16_t(LOWORD(lParam)) + originX;
  int32_t y = int16_t(HIWORD(lParam)) + originY;
  // The test for a positive scale guards the division. Multiplying first keeps the precision: at
  // scale 3072, x = 100 gives 204800 / 3072 = 66, while 2048 / 3072 alone would be 0.
  if (scaled && scale > 0) {
    x = x * 2048 / scale;
    y = y * 2048 / scale;
  }
  KZGetAppCallbacks().appOnPen(type, int16_t(x), int16_t(y), 0);
}

void _OnCreate(HWND window, LPARAM lParam) {
  const CREATESTRUCTW* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
  KZShellState* state = KZGetShellState();
  // A class may be given as an atom instead of a string, and wcscmp would then read from an
  // invalid pointer. Windows of other classes leave the stored main window alone.
  if (create != nullptr && create->lpszClass != nullptr && !IS_INTRESOURCE(create->lpszClass) &&
      wcscmp(create->lpszClass, state->className) == 0)
    state->mainWindow = window;

  KZAppConfiguration* config = KZGetConfiguration();
  // Without a menu bar, creation still goes on; only the callback and the key overrides are
  // skipped.
  if (config->menuBarId > 0 && KZCreateMenuBar(window, config->menuBarId) == KZ_OK) {
    if (config->menuBarCallback != nullptr) config->menuBarCallback(state->menuBar);
    if (KZIsSmartphone()) {
      // Let the soft keys and Back reach the program instead of the menu bar.
      static const WPARAM kKeys[] = {VK_TSOFT1, VK_TSOFT2, VK_ESCAPE};
      for (WPARAM key : kKeys) SendMessageW(state->menuBar, SHCMBM_OVERRIDEKEY, key, 0x30003);
    }
  }
  KZStartPowerWatcher();
  g_inputMode = 0;
  KZGetShellCalls().rememberOrientation();
}

void _OnDestroy() {
  // Stopping waits for the watcher thread to end, so it posts nothing more once the window is
  // being torn down.
  KZStopPowerWatcher();
  KZShellState* state = KZGetShellState();
  if (state->menuBar != nullptr) {
    DestroyWindow(state->menuBar);
    state->menuBar = nullptr;
  }
  PostQuitMessage(0);
}

void _OnSize(LPARAM lParam) {
  // Size changes behind another window are ignored here; _OnActivate lays the screen out again
  // when this window returns.
  if (GetForegroundWindow() != KZGetMainWindow()) return;
  const KZShellCalls& calls = KZGetShellCalls();
  if (LOWORD(lParam) != uint16_t(KZGetScreenWidth()) || HIWORD(lParam) != uint16_t(KZGetScreenHeight())) {
    calls.layoutScreen(0);
    calls.paintBorders();
  }
  uint8_t orientation = calls.getDisplayOrientation();
  if (orientation == 2 || orientation == 4) KZSetDefaultLandscapeOrientation(orientation);
}

void _OnActivate(HWND window, WPARAM wParam) {
  // (The device writes a debug line here; this platform has no debugger output to write it to.)
  if (window != KZGetMainWindow()) return;
  WORD how = LOWORD(wParam);
  if (how == WA_ACTIVE || how == WA_CLICKACTIVE) {
    KZActivateApplication(1);
    // SetFocus sends WM_SETFOCUS before it returns, so if the main window receives the focus,
    // WndProc is re-entered here and the input mode is applied before the layout below.
    SetFocus(_FindActivatableWindow(window));
    KZGetShellCalls().layoutScreen(0);
    KZStartPowerWatcher();
  } else {
    KZActivateApplication(0);
    KZStopPowerWatcher();
  }
}

void _OnSettingChange(WPARAM wParam) {
  const KZShellCalls& calls = KZGetShellCalls();
  if (wParam == SETTINGCHANGE_RESET) {
    if (!calls.orientationMatchesPreference() && calls.supportsRotation())
      calls.restoreCreationOrientation();
  } else if (wParam == SPI_SETSIPINFO) {
    // Taken before any relayout can change it. With a height of 268, a visible bottom of 188
    // causes a new layout, while 268 leads only to the redraw at the end.
    int16_t heightBefore = KZGetLogicalScreenHeight();
    SIPINFO info;
    std::memset(&info, 0, sizeof(info));
    // SHSipInfo requires the structure's size to be filled in before the call.
    info.cbSize = sizeof(info);
    if (SHSipInfo(SPI_GETSIPINFO, 0, &info, 0)) {
      calls.dropScaledBuffer();
      if (info.rcVisibleDesktop.bottom != heightBefore) {
        calls.layoutScreen(0);
        calls.paintBorders();
      }
    }
    KZRedrawScreen();
  }
}

}  // namespace

// Messages that reach the end of the switch are followed by the sound update and appOnMessageDone.
// The early returns skip both: closing keys, messages the application handled, failed timer ticks
// and everything passed to DefWindowProcW.
LRESULT WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const KZShellCalls& calls = KZGetShellCalls();
  const KZAppCallbacks& app = KZGetAppCallbacks();

  // On a Pocket PC, Escape and the left Windows key close the program before the application
  // sees them. (The character 91 is '[', typed text; only the key closes.)
  if (!KZIsSmartphone()) {
    bool key = message == WM_KEYDOWN || message == WM_KEYUP;
    if ((wParam == VK_ESCAPE && (key || message == WM_CHAR)) || (wParam == VK_LWIN && key)) {
      if (wParam == VK_LWIN) SetForegroundWindow(GetDesktopWindow());
      KZCloseMainWindow();
      return 0;
    }
  }

  // The record holds only the low 32 bits of each parameter. The switch below uses the original
  // arguments, so pointers such as WM_CREATE's stay whole and changes to the record do not affect
  // it.
  KZWindowMessage record = {window, uint32_t(message), uint32_t(wParam), uint32_t(lParam)};
  if (app.appOnWindowMessage(&record) == KZ_APP_HANDLED) return 0;

  LRESULT result = 0;
  switch (message) {
    case WM_CREATE:
      _OnCreate(window, lParam);
      break;
    case WM_DESTROY:
      _OnDestroy();
      break;
    case WM_SIZE:
      _OnSize(lParam);
      break;
    case WM_ACTIVATE:
      _OnActivate(window, wParam);
      break;
    case WM_SETFOCUS:
      calls.layoutScreen(0);
      KZImeOnFocus();
      break;
    case WM_KILLFOCUS:
      KZImeOnKillFocus();
      break;
    // A modal dialog disables its owner window; when the window is enabled again, the frame timer
    // and sound are started once more.
    case WM_ENABLE:
      if (wParam) {
        _StartFrameTimerIfPaced();
        calls.enableSound(1);
      }
      break;
    case WM_PAINT:
      // Ends the suspension set by WM_INITMENUPOPUP, which holds back the timer's frame ticks
      // until this paint.
      KZSuspendScreen(0);
      _OnPaint(window);
      break;
    // Only the state changes here. DefWindowProcW would destroy the window at once.
    case WM_CLOSE:
      KZSetNextState(KZ_STATE_QUIT);
      break;
    // Handled without drawing, so the class brush does not fill the window before each paint.
    case WM_ERASEBKGND:
      break;
    case WM_SETTINGCHANGE:
      _OnSettingChange(wParam);
      break;
    case WM_CANCELMODE:
      app.appOnActivate(1);
      _TimerTick();
      KZRedrawScreen();
      break;
    case WM_COMMAND:
      if (app.appOnCommand(uint32_t(wParam)) == 0) return DefWindowProcW(window, message, wParam, lParam);
      break;
    case WM_TIMER:
      if (!KZIsScreenSuspended() && !KZIsApplicationStopped()) {
        KZErrorCode r = _TimerTick();
        if (r < 0) return r;  // and no sound update for this message
      }
      break;
    case WM_INITMENUPOPUP:
      KZSuspendScreen(1);  // a system menu covers the window until the next paint
      break;
    case WM_CHAR:
    // For WM_HOTKEY, wParam is the hot key's id, and it reaches the application through the same
    // call as a typed character.
    case WM_HOTKEY:
      app.appOnChar(uint32_t(wParam));
      break;
    case WM_MOUSEMOVE:
      // Pen types are 0 for up, 1 for down, 2 for a move with the left button and 16 with only the
      // right. Moves with neither button are dropped.
      if (wParam & (MK_LBUTTON | MK_RBUTTON)) _Pen((wParam & MK_LBUTTON) ? 2 : 16, lParam);
      break;
    case WM_LBUTTONDOWN:
      _Pen(1, lParam);
      break;
    case WM_LBUTTONUP:
      _Pen(0, lParam);
      break;
    case WM_IME_REQUEST:
      if (_HasSmartphoneInputMethod() && wParam == kImeQueryAware) result = 1;
      break;
    case KZ_WM_POWER:
      if (wParam == 0)
        _PauseApplication();
      else if (wParam == 1)
        _ResumeApplication();
      break;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
  calls.updateSound();
  app.appOnMessageDone(&record);
  return result;
}

// --- activation, pause and resume --------------------------------------------------------------

int16_t KZActivateApplication(uint8_t on) {
  const KZShellCalls& calls = KZGetShellCalls();
  const KZAppCallbacks& app = KZGetAppCallbacks();
  KZAppResult result;
  // Switching off reverses the order of switching on: the timer and sound stop before the
  // application is told, and start only after it has been told.
  if (on) {
    result = app.appOnActivate(1);
    calls.enableSound(1);
    _StartFrameTimerIfPaced();
  } else {
    if (KZGetUPrefs()->timerTimeout > 0) KillTimer(KZGetMainWindow(), KZ_FRAME_TIMER_ID);
    calls.enableSound(0);
    result = app.appOnActivate(0);
  }
  return int16_t(result);
}

// A second power-off while paused does nothing, so one power-on resumes what one pause stopped.
void _PauseApplication() {
  if (g_active == 0) return;
  // Changed before the application is called, so KZIsApplicationActive already gives the new state
  // inside its callback.
  g_active = 0;
  KZActivateApplication(0);
}

void _ResumeApplication() {
  if (g_active != 0) return;
  g_active = 1;
  KZActivateApplication(1);
  KZGetShellCalls().layoutScreen(0);
}

uint32_t KZIsApplicationActive() { return g_active; }

// --- power watcher -----------------------------------------------------------------------------

int KZPowerWatcher::setActive(uint8_t on) {
  // m_thread decides whether there is anything to do, so repeated starts or stops are harmless;
  // creation and activation both start the watcher.
  if (on && m_thread == nullptr) {
    MSGQUEUEOPTIONS options;
    std::memset(&options, 0, sizeof(options));
    options.dwSize = sizeof(options);
    options.dwFlags = 0;
    // Zero sets no limit on the number of waiting messages.
    options.dwMaxMessages = 0;
    // Must match the 44-byte buffer in _PowerThreadProc, since a read into a buffer smaller than
    // the message fails.
    options.cbMaxMessage = 44;
    options.bReadAccess = TRUE;
    m_queue = CreateMsgQueue(nullptr, &options);
    m_stopEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // The new thread may run at once and reads both handles, so they must be stored before it is
    // created.
    if (m_queue != nullptr && m_stopEvent != nullptr)
      m_thread = CreateThread(nullptr, 0, _PowerThreadProc, this, 0, nullptr);
    if (m_thread == nullptr) {  // nothing half-made stays behind
      if (m_queue != nullptr) CloseMsgQueue(m_queue);
      if (m_stopEvent != nullptr) CloseHandle(m_stopEvent);
      m_queue = nullptr;
      m_stopEvent = nullptr;
    }
  } else if (!on && m_thread != nullptr) {
    // The thread must have ended before its queue and event are closed, because it may still be
    // waiting on them.
    SetEvent(m_stopEvent);
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    CloseMsgQueue(m_queue);
    CloseHandle(m_stopEvent);
    m_thread = nullptr;
    m_queue = nullptr;
    m_stopEvent = nullptr;
  }
  return 0;
}

DWORD KZPowerWatcher::_PowerThreadProc(LPVOID parameter) {
  KZPowerWatcher* watcher = static_cast<KZPowerWatcher*>(parameter);
  HANDLE notifications = RequestPowerNotifications(watcher->m_queue, PBT_TRANSITION);
  if (notifications == nullptr) return 0;
  // When both are signalled, the lower index is reported, so queued notifications are read before
  // a stop is obeyed.
  HANDLE waits[2] = {watcher->m_queue, watcher->m_stopEvent};
  for (;;) {
    DWORD which = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    // Either the stop event or a failed wait ends the loop.
    if (which != WAIT_OBJECT_0) break;
    alignas(POWER_BROADCAST) uint8_t buffer[44];
    DWORD bytes = 0, flags = 0;
    if (!ReadMsgQueue(watcher->m_queue, buffer, sizeof(buffer), &bytes, 0, &flags)) continue;
    // Flags is the second 32-bit field, so a shorter message does not contain it.
    if (bytes < 8) continue;
    HWND main = KZGetMainWindow();
    if (main == nullptr || GetForegroundWindow() != main) continue;
    const POWER_BROADCAST* broadcast = reinterpret_cast<const POWER_BROADCAST*>(buffer);
    // Posted, not sent: the main thread may be blocked in setActive waiting for this thread, and a
    // sent message would leave each waiting for the other.
    PostMessageW(main, KZ_WM_POWER, (broadcast->Flags & POWER_STATE_ON) ? 1 : 0, 0);
  }
  StopPowerNotifications(notifications);
  CloseHandle(notifications);
  return 0;
}

KZPowerWatcher& KZGetPowerWatcher() { return g_powerWatcher; }
void KZStartPowerWatcher() { g_powerWatcher.setActive(1); }
void KZStopPowerWatcher() { g_powerWatcher.setActive(0); }

// --- input method and T9 -----------------------------------------------------------------------

uint32_t KZSetInputMode(uint32_t mode) {
  // Remembered even on devices where it cannot be applied.
  g_inputMode = mode;
  if (!_HasSmartphoneInputMethod()) return 2;
  HWND main = KZGetMainWindow();
  HIMC context = ImmGetContext(main);
  ImmSetOpenStatus(context, TRUE);
  ImmEscapeW(nullptr, context, IME_ESC_SET_MODE, reinterpret_cast<LPVOID>(uintptr_t(mode)));
  ImmReleaseContext(main, context);
  return 1;
}

uint32_t KZImeOnFocus() {
  uint32_t r = _SaveT9Mode();
  if (!_HasSmartphoneInputMethod()) return r;
  return KZSetInputMode(g_inputMode);
}

// Undoes KZImeOnFocus but leaves g_inputMode alone, so the next focus brings the same mode back.
uint32_t KZImeOnKillFocus() {
  uint32_t r = _RestoreT9Mode();
  if (!_HasSmartphoneInputMethod()) return r;
  HWND main = KZGetMainWindow();
  HIMC context = ImmGetContext(main);
  ImmSetOpenStatus(context, FALSE);
  ImmReleaseContext(main, context);
  return 1;
}

uint32_t _SaveT9Mode() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kT9Key, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return 2;
  DWORD value = 0, type = 0, size = sizeof(value);
  // Skipping zero protects the saved mode when focus arrives twice: a value of 3 is saved and
  // replaced by 0, and the second call reads 0 and keeps the 3.
  if (RegQueryValueExW(key, kT9Value, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) ==
          ERROR_SUCCESS &&
      type == REG_DWORD && value != 0) {
    g_savedT9Mode = value;
    g_t9Saved = true;
    DWORD zero = 0;
    RegSetValueExW(key, kT9Value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), sizeof(zero));
  }
  RegFlushKey(key);
  RegCloseKey(key);
  return 2;
}

// Writes back only a mode that was saved, so a machine-wide setting is never set to a value the
// program made up.
uint32_t _RestoreT9Mode() {
  if (!g_t9Saved) return 2;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kT9Key, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return 2;
  DWORD value = g_savedT9Mode;
  RegSetValueExW(key, kT9Value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegFlushKey(key);
  RegCloseKey(key);
  // Cleared only after the key could be opened; if opening fails, the mode stays saved and the
  // next loss of focus tries again.
  g_t9Saved = false;
  return 1;
}

uint32_t KZQueryPlatformStyle() { return 0; }
int KZTraceMessage(int, const char*, uint32_t) { return 0; }
