// Application shell (see kz_app_shell.h): WinMain, InitInstance, the start levels, the frame tick,
// the stop, the shell's state setters and the small window helpers. Owns the configuration block
// and the shell state. Does not handle window messages (kz_window.cpp) or draw anything.
#include "kz_app_shell.h"

#include <cstring>
#include <memory>
#include <new>

#include "kz_error.h"
#include "kz_font.h"
#include "kz_resource_manager.h"
#include "kz_resource_sources.h"
#include "kz_sound.h"
#include "kz_plane.h"
#include "kz_screen.h"
#include "kz_system.h"
#include "kz_window.h"

namespace {

// WinMain fills this with defaults and the application then changes it. InitInstance and the
// window helpers read their resource ids from it, so those run only after the configuration
// callback.
KZAppConfiguration g_config;
// Holds the handles, the begun bits that tell KZStopApplication what to undo, and the flags that
// steer the message loop.
KZShellState g_state;

// --- start and stop steps that do nothing ------------------------------------------------------
// The program has no controls module: its start and stop steps in the table below succeed having
// done nothing.
KZErrorCode _NotYetBuilt() { return KZ_OK; }

// Where the screen module shows the picture in the window.
void _ScreenPlacement(int16_t* x, int16_t* y, int32_t* scale, uint8_t* scaled) {
  const KZScreenLayout* l = KZGetScreenLayout();
  *x = l->originX;
  *y = l->originY;
  *scale = l->scale;
  *scaled = l->scaled;
}
// Level 0: the core resource manager. Every later level needs it, so a failed allocation stops
// the start here instead of being ignored.
KZErrorCode _CreateResourceManager() { return KZCreateResourceManager() != nullptr ? KZ_OK : KZ_ERR_NO_MEMORY; }

// Level 2: each source goes to the front of the search, so the databases are searched first, then
// the assets folder, then the program file.
KZErrorCode _AddResourceSources() {
  CKZResourceManager* manager = KZGetResourceManager();
  // Having no manager is not an error at this level; there is simply nothing to add the sources
  // to.
  if (manager == nullptr) return KZ_OK;
  // The program file is added first because each later source goes in front of it. With nothrow, a
  // failed allocation gives an empty pointer, and that source is skipped while the start goes on.
  if (std::unique_ptr<CKZResourceSource> exe{new (std::nothrow) CKZResourceSourceEXE()}) manager->addSource(std::move(exe));
  if (std::unique_ptr<CKZResourceSource> assets{new (std::nothrow) CKZResourceSourceAssets(0)})
    manager->addSource(std::move(assets));
  manager->addSourceDatabases(KZGetCreatorCode(), KZMakeTypeCode("ARES"));
  return KZ_OK;
}

void _UnloadSamples() { _UnloadSampleResources(); }
void _UpdateSound() { KZUpdateSound(); }
int16_t _EnableSound(uint8_t on) { return int16_t(KZEnableSound(on)); }

const KZShellCalls kDefaultCalls = {
    .registerProgramStrings = KZRegisterProgramStrings,

    .createResourceManager = _CreateResourceManager,
    .openSettings = KZOpenSettings,
    .loadLibrarySettings = KZLoadLibrarySettings,
    .addResourceSources = _AddResourceSources,
    .startGraphics = KZStartScreen,  // the library's graphics and the screen's first layout
    .startSound = KZStartSound,
    .startControls = _NotYetBuilt,
    .startFont = KZStartFont,
    .stopFont = KZStopFont,
    .stopControls = _NotYetBuilt,
    .unloadSampleResources = _UnloadSamples,
    .stopGraphics = KZStopScreen,  // and the display turned back
    .saveLibrarySettings = KZSaveLibrarySettings,
    .closeSettings = KZCloseSettings,
    .destroyResourceManager = KZDestroyResourceManager,

    .layoutScreen = [](uint8_t onlyIfUnset) { KZLayoutScreen(onlyIfUnset); },
    .paintBorders = [] { KZPaintBorders(); },
    .setPaintDC = [](HDC dc) { KZSetPaintDC(dc); },
    .dropScaledBuffer = _DeleteScaledBuffer,
    .setFullScreen = KZSetFullScreen,
    .isFullScreenRequested = KZIsFullScreenRequested,
    .rememberOrientation = KZRememberOrientation,
    .getDisplayOrientation = KZGetDisplayOrientation,
    .orientationMatchesPreference = KZOrientationMatchesPreference,
    .supportsRotation = KZSupportsRotation,
    .restoreCreationOrientation = [] { KZSetDisplayOrientation(KZGetRememberedOrientation(), 0); },
    .screenPlacement = _ScreenPlacement,

    .updateSound = _UpdateSound,
    .enableSound = _EnableSound,
};

// A writable copy: KZGetShellCalls hands it out so that single steps can be replaced, while
// kDefaultCalls stays unchanged for putting them back.
KZShellCalls g_calls = kDefaultCalls;

// Returns a reference into the preferences, so the timer functions below both read and write the
// stored period through it.
int16_t& _TimerTimeout() { return KZGetUPrefs()->timerTimeout; }

// Loads a string resource into a buffer of `capacity` characters; empty when it is missing.
void _LoadString(uint16_t id, WCHAR* out, int capacity) {
  // Cleared before the load as well as after a failed one, so the buffer ends as a terminated
  // string either way.
  out[0] = 0;
  if (LoadStringW(g_state.instance, id, out, capacity) <= 0) out[0] = 0;
}

}  // namespace

KZShellCalls& KZGetShellCalls() { return g_calls; }
const KZShellCalls& KZGetDefaultShellCalls() { return kDefaultCalls; }

KZAppConfiguration* KZGetConfiguration() { return &g_config; }
KZShellState* KZGetShellState() { return &g_state; }
HINSTANCE KZGetInstance() { return g_state.instance; }
HWND KZGetMainWindow() { return g_state.mainWindow; }
HWND KZGetMenuBar() { return g_state.menuBar; }

// --- entry and message loop --------------------------------------------------------------------

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int showCommand) {
  // Wiping the state also clears the begun, stopped and quitRequested flags, without which a
  // second run in one process would refuse to stop or would quit at once. The call table and the
  // callbacks are left alone, since they are set before WinMain.
  std::memset(&g_state, 0, sizeof(g_state));
  std::memset(&g_config, 0, sizeof(g_config));
  g_state.instance = instance;
  g_config.creatorCode = KZMakeTypeCode("KzQB");
  g_config.systemDialogCallback = _OnSystemDialog;
  g_config.imeOff = 0;
  g_config.compressedSettings = 1;

  g_calls.registerProgramStrings();
  // Runs after the defaults above so that the application can override them, and before
  // InitInstance, which uses the ids. Its answer is not looked at.
  KZGetAppCallbacks().appOnConfigure(&g_config);
  KZErrorCode status = InitInstance(instance, showCommand);

  INITCOMMONCONTROLSEX controls;
  controls.dwSize = sizeof(controls);
  controls.dwICC = 0x2000;
  InitCommonControlsEx(&controls);

  // The error is reported before the stop, while whatever did start is still up. KZStopApplication
  // then undoes only the steps whose begun bits are set, so it suits a failure at any level.
  if (status < 0) {
    KZOnError(status);
    KZStopApplication();
    // The window may already stand (a level failed): take it down, and the power watcher it
    // started with it, so that the process can end.
    if (g_state.mainWindow != nullptr && IsWindow(g_state.mainWindow)) DestroyWindow(g_state.mainWindow);
    return 0;
  }

  HACCEL accelerators = LoadAcceleratorsW(instance, MAKEINTRESOURCE(g_config.acceleratorId));
  MSG msg;
  std::memset(&msg, 0, sizeof(msg));
  // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // A translated accelerator has already been sent on as a command, so dispatching the key
    // message too would act on it twice. Without an accelerator table every message takes the
    // normal path.
    if (accelerators == nullptr || !TranslateAcceleratorW(msg.hwnd, accelerators, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // Tested after each message, so a quit asked for inside a handler waits until that handler has
    // returned. The loop itself runs on until WM_QUIT arrives; later passes are harmless because
    // the stop runs once and IsWindow guards the destruction.
    if (KZGetUPrefs()->nextState == KZ_STATE_QUIT || g_state.quitRequested) {
      KZStopApplication();
      if (g_state.mainWindow != nullptr && IsWindow(g_state.mainWindow)) DestroyWindow(g_state.mainWindow);
    }
  }
  return int(msg.wParam);
}

KZErrorCode InitInstance(HINSTANCE instance, int showCommand) {
  g_state.instance = instance;
  _LoadString(g_config.classNameId, g_state.className, 128);
  _LoadString(g_config.titleId, g_state.windowTitle, 128);
  _LoadString(g_config.registryKeyIdA, g_state.registryKeyA, 256);
  _LoadString(g_config.registryKeyIdB, g_state.registryKeyB, 256);

  // Leaves before a window exists or a level has begun, so the stop that follows in WinMain finds
  // no begun bits and calls no stop step.
  if (_ActivatePreviousInstance(g_state.className, g_state.windowTitle)) return KZ_ERR_OTHER_INSTANCE;

  _RegisterWindowClass(instance, g_state.className);
  // Must come before the thread creates its first window; the 0 means the current thread.
  if (g_config.imeOff) ImmDisableIME(0);

  int x = CW_USEDEFAULT, y = CW_USEDEFAULT, w = CW_USEDEFAULT, h = CW_USEDEFAULT;
  if (KZIsSmartphone()) {
    w = GetSystemMetrics(SM_CXSCREEN);
    h = GetSystemMetrics(SM_CYSCREEN);
  }
  // WM_CREATE is handled inside this call, before level 0, so its handler cannot count on
  // resources, settings or graphics.
  HWND window = CreateWindowExW(0, g_state.className, g_state.windowTitle, WS_VISIBLE, x, y, w, h,
                                nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return KZ_ERR_FAILED;
  // WM_CREATE has made it the main window already (the power watcher reads it from then on).
  if (g_state.mainWindow != window) g_state.mainWindow = window;

  // Levels run strictly upwards, as each may use what the lower ones set up. The first failure
  // ends the start and leaves the cleaning up to WinMain.
  for (int level = 0; level <= 9; ++level) {
    KZErrorCode status = KZStartApplication(level);
    if (status < 0) return status;
  }

  ShowWindow(window, showCommand);
  UpdateWindow(window);
  if (g_state.menuBar != nullptr) CommandBar_Show(g_state.menuBar, TRUE);
  return KZ_OK;
}

// --- start levels and stop ---------------------------------------------------------------------

KZErrorCode KZStartApplication(int level) {
  KZErrorCode status = KZ_OK;
  switch (level) {
    case 0:
      // Here and below, the bit is set before the step is tried, so a step that fails halfway
      // still gets its stop step.
      g_state.begun |= KZ_BEGUN_RESOURCES;
      return g_calls.createResourceManager();
    case 1:
      g_state.begun |= KZ_BEGUN_SETTINGS;
      // The settings must be open before the library's part is loaded. This level reports success
      // whatever the two calls do.
      g_calls.openSettings();
      g_calls.loadLibrarySettings();
      wce::srand(KZGetTicks());
      return KZ_OK;
    case 2:
      g_calls.addResourceSources();
      return KZ_OK;
    case 3:
      g_state.begun |= KZ_BEGUN_GRAPHICS;
      if ((status = g_calls.startGraphics()) < 0) return status;
      // If startSound fails, the bits for resources, settings, graphics and sound are set but not
      // those for controls and fonts, so the stop unloads samples, stops graphics, closes settings
      // and destroys the resource manager.
      g_state.begun |= KZ_BEGUN_SOUND;
      if ((status = g_calls.startSound()) < 0) return status;
      g_state.begun |= KZ_BEGUN_CONTROLS;
      if ((status = g_calls.startControls()) < 0) return status;
      return KZ_OK;
    case 4:
      g_state.begun |= KZ_BEGUN_FONTS;
      status = g_calls.startFont();
      return status < 0 ? status : KZErrorCode(KZ_OK);
    case 5: {
      kzSPrefs* prefs = KZGetSPrefs();
      // A negative answer from appOnFirstRun returns before previouslyRun is set, so the first run
      // is not counted as done. Not handled (2) is no failure and passes.
      if (prefs->previouslyRun == 0) {
        KZAppResult r = KZGetAppCallbacks().appOnFirstRun();
        if (r < 0) return KZErrorCode(r);
        prefs->previouslyRun = 1;
        KZDetectLanguage();
        KZSetDefaultLandscapeOrientation(2);
      }
      // Measures the first frame from now; left at 0, the tick count since start-up would make it
      // due at once.
      g_state.lastTick = KZGetTicks();
      // Set before appOnCreate, so appOnDestroy is called even when creation fails partway. A
      // failed first run never gets here and so gets no appOnDestroy.
      g_state.started = 1;
      KZAppResult r = KZGetAppCallbacks().appOnCreate();
      return r < 0 ? KZErrorCode(r) : KZErrorCode(KZ_OK);
    }
    case 9:
      if (g_calls.isFullScreenRequested() && KZGetPlatformCode() == KZ_PLATFORM_SMARTPHONE_4)
        ShowWindow(g_state.mainWindow, SW_SHOWNORMAL);
      return KZ_OK;
    default:  // 6, 7, 8 and anything above 9
      return KZ_OK;
  }
}

KZErrorCode KZStopApplication() {
  if (g_state.stopped) return KZ_OK;
  // Set before anything is undone, so a call made from within the stop, or a later one from the
  // message loop, returns at once.
  g_state.stopped = 1;
  // The application goes first, while sound, graphics, settings and resources are all still
  // usable.
  if (g_state.started) KZGetAppCallbacks().appOnDestroy();
  uint16_t begun = g_state.begun;
  // The steps are undone in the reverse order of their start, with settings written out before
  // they are closed.
  if (begun & KZ_BEGUN_FONTS) g_calls.stopFont();
  if (begun & KZ_BEGUN_CONTROLS) g_calls.stopControls();
  if (begun & KZ_BEGUN_SOUND) g_calls.unloadSampleResources();
  if (begun & KZ_BEGUN_GRAPHICS) g_calls.stopGraphics();
  if (begun & KZ_BEGUN_SETTINGS) {
    g_calls.saveLibrarySettings();
    g_calls.closeSettings();
  }
  // What the stop could not save, the player hears of while the window still stands.
  KZTellStorageEvents();
  if (begun & KZ_BEGUN_RESOURCES) g_calls.destroyResourceManager();
  return KZ_OK;
}

uint8_t KZIsApplicationStopped() { return g_state.stopped; }

KZErrorCode _TimerTick() {
  int16_t period = _TimerTimeout();
  // Zero or a negative period means no frames; KZStopTimer stores -1 for this.
  if (period < 1) return KZ_OK;
  // Read before the frame is drawn, so the frame's own time counts towards the period. With a
  // period of 40 and a last tick at 1000, a call at 1030 does nothing; one at 1050 runs a frame
  // and stores 1050, making the next due at 1090.
  uint32_t now = KZGetTicks();
  // A difference, not a sum, so that the clock's wrap never leaves every frame undue.
  if (KZTicksSince(now, g_state.lastTick) < uint32_t(period)) return KZ_OK;
  KZAppResult r = KZGetAppCallbacks().appOnTick();
  // A failed tick leaves lastTick as it was, so the next call tries again without waiting.
  if (r < 0) return KZErrorCode(r);
  g_state.lastTick = now;  // no catch-up: the next frame is due one period after this one
  return KZ_OK;
}

// --- state setters -----------------------------------------------------------------------------

void KZSetTimerPeriod(int16_t period) {
  // Only this stored value changes the frame rate. The system timer keeps its fixed interval, and
  // _TimerTick decides which of its beats are frames, so a frame can come up to one beat late.
  _TimerTimeout() = period;
  SetTimer(g_state.mainWindow, KZ_FRAME_TIMER_ID, KZ_FRAME_TIMER_MS, nullptr);
}

void KZStopTimer() {
  // Storing -1 also silences a _TimerTick that still comes from a timer message queued before
  // KillTimer.
  _TimerTimeout() = -1;
  KillTimer(g_state.mainWindow, KZ_FRAME_TIMER_ID);
}

void KZSetEventTimeout(int16_t timeout) { KZGetUPrefs()->eventTimeout = timeout; }

void KZSetNextState(int32_t code) {
  // Quit goes into a flag of its own and leaves the stored state untouched; the message loop
  // checks both places.
  if (code == KZ_STATE_QUIT)
    g_state.quitRequested = 1;
  else
    KZGetUPrefs()->nextState = code;
}

void KZSetCurrentState(int32_t code) {
  if (code == KZ_STATE_QUIT)
    g_state.quitRequested = 1;
  else
    KZGetUPrefs()->currentState = code;
}

int32_t KZGetCurrentState() { return KZGetUPrefs()->currentState; }

int32_t KZTakeNextState() {
  // With current 3 and next 5, the first call makes current 5 and returns 5; a second finds them
  // equal and returns 0, so each change is reported once.
  int32_t& current = KZGetUPrefs()->currentState;
  int32_t next = KZGetUPrefs()->nextState;
  if (next == current) return 0;
  current = next;
  return next;
}

void KZSuspendScreen(uint8_t flag) { g_state.screenSuspended = flag; }
uint8_t KZIsScreenSuspended() { return g_state.screenSuspended; }

KZAppResult KZRedrawScreen() {
  // The 0 is the same value as KZ_APP_OK, so callers cannot tell a suspended redraw from one the
  // application answered as done.
  if (g_state.screenSuspended) return 0;
  // The layout comes first because the borders are what it leaves around the picture; 0 asks for
  // it even when one is already set.
  g_calls.layoutScreen(0);
  g_calls.paintBorders();
  return KZGetAppCallbacks().appOnRedraw();
}

KZAppResult KZRequestRestart() {
  g_state.restartGuard = 1;
  KZAppResult r = KZGetAppCallbacks().appOnRestart();
  g_state.restartGuard = 0;
  return r;
}

void KZClearFirstRun() { KZGetSPrefs()->previouslyRun = 0; }

void KZCloseMainWindow() {
  // SendMessageW returns only after the window procedure has dealt with the close.
  if (g_state.mainWindow != nullptr) SendMessageW(g_state.mainWindow, WM_CLOSE, 0, 0);
}

// --- window helpers ----------------------------------------------------------------------------

ATOM _RegisterWindowClass(HINSTANCE instance, const WCHAR* className) {
  WNDCLASSW windowClass;
  std::memset(&windowClass, 0, sizeof(windowClass));
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = WndProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCE(g_config.iconId));
  windowClass.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
  windowClass.lpszClassName = className;
  // InitInstance ignores this answer; a failed registration shows up there as CreateWindowExW
  // returning null.
  return RegisterClassW(&windowClass);
}

uint8_t _ActivatePreviousInstance(const WCHAR* className, const WCHAR* title) {
  // Both the class and the title must match, so both strings have to be loaded before this is
  // called.
  HWND running = FindWindowW(className, title);
  if (running == nullptr) return 0;
  SetForegroundWindow(running);
  return 1;
}

KZErrorCode KZCreateMenuBar(HWND parent, uint16_t menuBarId) {
  SHMENUBARINFO info;
  std::memset(&info, 0, sizeof(info));
  info.cbSize = sizeof(info);
  info.hwndParent = parent;
  info.dwFlags = 0;
  info.nToolBarId = menuBarId;
  info.hInstRes = g_state.instance;
  if (!SHCreateMenuBar(&info) || info.hwndMB == nullptr) {
    KZTrace(0, "Error %ld", long(GetLastError()));
    return KZ_ERR_FAILED;
  }
  g_state.menuBar = info.hwndMB;
  RECT r;
  // Zeroed so that a failed GetWindowRect gives a height of 0 and not a random one.
  std::memset(&r, 0, sizeof(r));
  GetWindowRect(info.hwndMB, &r);
  g_state.menuBarHeight = r.bottom - r.top;
  return KZ_OK;
}

uint8_t _OnPaint(HWND window) {
  // Returns 0 for a window other than the main one, without calling BeginPaint, so the message is
  // still the caller's to handle.
  if (window != g_state.mainWindow || window == nullptr) return 0;
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  // The DC is valid only until EndPaint, so it is lent for this one redraw and taken back before.
  // Even when the screen is suspended, BeginPaint and EndPaint validate the window, which stops
  // WM_PAINT from coming again and again.
  g_calls.setPaintDC(dc);
  KZRedrawScreen();
  g_calls.setPaintDC(nullptr);
  EndPaint(window, &paint);
  return 1;
}

uint8_t KZOemNameEquals(const WCHAR* name, uint8_t show) {
  WCHAR oem[128];
  std::memset(oem, 0, sizeof(oem));
  if (!SystemParametersInfoW(SPI_GETOEMINFO, sizeof(oem), oem, 0)) oem[0] = 0;
  // Guarantees an end for wcscmp whatever the system wrote. If the query failed, the text is empty
  // and equals only an empty name.
  oem[127] = 0;
  if (show) KZShowAppMessage(oem);
  return name != nullptr && wcscmp(oem, name) == 0;
}

namespace {
// Called once per window; FALSE ends the enumeration, and the result travels back through the
// pointer packed in the second argument.
BOOL _AcceptActivatable(HWND window, LPARAM found) {
  if (IsWindowVisible(window) && IsWindowEnabled(window) &&
      (DWORD(GetWindowLongW(window, GWL_EXSTYLE)) & WS_EX_NOACTIVATE) == 0) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;  // the first one will do
  }
  return TRUE;
}
}  // namespace

HWND _FindActivatableWindow(HWND window) {
  if (window == nullptr) return nullptr;
  HWND found = nullptr;
  // Looks through the top-level windows of the thread that owns the given one, which may itself be
  // the answer. If none qualifies, found stays null.
  EnumThreadWindows(GetWindowThreadProcessId(window, nullptr), _AcceptActivatable,
                    reinterpret_cast<LPARAM>(&found));
  return found;
}

KZErrorCode KZCheckPocketPCVersion() {
  KZPlatformCode code = KZGetPlatformCode();
  // The bits above the low byte of the code name the family, so one comparison covers its
  // versions, and the one exception is then ruled out by its full code.
  if ((code >> 8) == KZ_FAMILY_POCKETPC && code != KZ_PLATFORM_PALMSIZE_3) return KZ_OK;
  KZShowMessage(KZ_MSG_POCKETPC_VERSION);
  return KZ_ERR_FAILED;
}

void _OnSystemDialog(uint32_t, int32_t phase) {
  static int8_t s_nesting = 0;
  static uint8_t s_fullScreenBefore = 0;
  if (phase == 0) {
    // Only the outermost dialog saves and restores full screen. For phases 0, 0, 2, 2 the nesting
    // goes 1, 2, 1, 0: the first call saves the setting and the last puts it back. Saving at the
    // inner one would record the already switched-off state.
    if (s_nesting == 0) s_fullScreenBefore = g_calls.setFullScreen(0);
    if (s_nesting < INT8_MAX) ++s_nesting;
  } else if (phase == 2 && s_nesting > 0) {
    if (--s_nesting == 0) g_calls.setFullScreen(s_fullScreenBefore);
  }
}
