// Application shell: the program's entry and outermost loop. WinMain fills the configuration block
// through the application's callbacks, InitInstance refuses a second instance, makes the one main
// window and runs the start levels 0 to 9; the message loop then runs until the quit message, a 10 ms window timer
// paces the frame by the frame period, and KZStopApplication tears everything down once, in a
// fixed order. The window procedure itself lives in kz_window.cpp.
//
// The shell reaches the other modules' start and stop functions through one table of calls
// (KZShellCalls), and the application through the table of its callbacks (kz_app_callbacks.h), so
// that a test can run the start levels, the stop and the window procedure against recording
// stand-ins. The product's shell table holds the real functions.
#pragma once

#include <cstdint>

#include "kz_app_callbacks.h"
#include "kz_settings.h"
#include "kz_types.h"
#include "wce.h"

struct KZShellState {
  HINSTANCE instance;
  HWND mainWindow;
  HWND menuBar;
  int32_t menuBarHeight;
  WCHAR windowTitle[128];
  WCHAR className[128];
  WCHAR registryKeyA[256];
  WCHAR registryKeyB[256];
  uint8_t screenSuspended;  // no redraw and no tick while set
  uint8_t started;          // start level 5 recorded the start: the stop destroys the application
  uint32_t lastTick;        // library clock of the last tick that ran
  uint8_t quitRequested;
  uint8_t stopped;
  uint8_t restartGuard;
  uint16_t begun;  // KZ_BEGUN_* of every start that was tried, so the stop undoes only those
};

enum : uint16_t {
  KZ_BEGUN_RESOURCES = 1 << 0,
  KZ_BEGUN_SETTINGS = 1 << 1,
  KZ_BEGUN_GRAPHICS = 1 << 2,
  KZ_BEGUN_SOUND = 1 << 3,
  KZ_BEGUN_CONTROLS = 1 << 4,
  KZ_BEGUN_FONTS = 1 << 5,
};

// The timer that drives the frame: id 1, every 10 ms while the frame period is positive.
constexpr UINT_PTR KZ_FRAME_TIMER_ID = 1;
constexpr UINT KZ_FRAME_TIMER_MS = 10;
// The next-state code that asks the shell to stop.
constexpr int32_t KZ_STATE_QUIT = 256;

// The other modules' start and stop functions and the screen and sound calls the shell and the
// window procedure make. (The application is reached through kz_app_callbacks.h instead.)
struct KZShellCalls {
  // The program file's string table, registered before anything loads a string.
  void (*registerProgramStrings)();

  // Start levels 0 to 4 and the stop, in the stop's order where they pair up.
  KZErrorCode (*createResourceManager)();  // level 0
  KZErrorCode (*openSettings)();           // level 1
  KZErrorCode (*loadLibrarySettings)();
  KZErrorCode (*addResourceSources)();     // level 2
  KZErrorCode (*startGraphics)();          // level 3
  KZErrorCode (*startSound)();
  KZErrorCode (*startControls)();
  KZErrorCode (*startFont)();              // level 4
  KZErrorCode (*stopFont)();
  KZErrorCode (*stopControls)();
  void (*unloadSampleResources)();
  KZErrorCode (*stopGraphics)();
  KZErrorCode (*saveLibrarySettings)();
  KZErrorCode (*closeSettings)();
  void (*destroyResourceManager)();

  // The screen: layout, presentation target, full screen and orientation.
  void (*layoutScreen)(uint8_t onlyIfUnset);
  void (*paintBorders)();
  void (*setPaintDC)(HDC dc);
  void (*dropScaledBuffer)();
  uint8_t (*setFullScreen)(uint8_t on);  // -> the previous state
  uint8_t (*isFullScreenRequested)();
  void (*rememberOrientation)();
  uint8_t (*getDisplayOrientation)();  // 1 to 4, 0 unknown
  uint8_t (*orientationMatchesPreference)();
  uint8_t (*supportsRotation)();
  void (*restoreCreationOrientation)();
  // Where the picture lies in the window: origin (zero or negative) and scale (2048 = 1.0).
  void (*screenPlacement)(int16_t* originX, int16_t* originY, int32_t* scale, uint8_t* scaled);

  // Sound.
  void (*updateSound)();
  int16_t (*enableSound)(uint8_t on);
};

// The table in use (tests replace entries and put the default back), and the product's own.
KZShellCalls& KZGetShellCalls();
const KZShellCalls& KZGetDefaultShellCalls();

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPWSTR commandLine, int showCommand);
KZErrorCode InitInstance(HINSTANCE instance, int showCommand);
KZErrorCode KZStartApplication(int level);
KZErrorCode KZStopApplication();
uint8_t KZIsApplicationStopped();
KZErrorCode _TimerTick();

KZAppConfiguration* KZGetConfiguration();
KZShellState* KZGetShellState();
HINSTANCE KZGetInstance();
HWND KZGetMainWindow();
HWND KZGetMenuBar();

void KZSetTimerPeriod(int16_t period);
void KZStopTimer();
void KZSetEventTimeout(int16_t timeout);
void KZSetNextState(int32_t code);
void KZSetCurrentState(int32_t code);
int32_t KZGetCurrentState();
int32_t KZTakeNextState();
void KZSuspendScreen(uint8_t flag);
uint8_t KZIsScreenSuspended();
KZAppResult KZRedrawScreen();
KZAppResult KZRequestRestart();
void KZClearFirstRun();
void KZCloseMainWindow();

ATOM _RegisterWindowClass(HINSTANCE instance, const WCHAR* className);
uint8_t _ActivatePreviousInstance(const WCHAR* className, const WCHAR* title);
KZErrorCode KZCreateMenuBar(HWND parent, uint16_t menuBarId);
uint8_t _OnPaint(HWND window);
uint8_t KZOemNameEquals(const WCHAR* name, uint8_t show);
HWND _FindActivatableWindow(HWND window);
KZErrorCode KZCheckPocketPCVersion();
void _OnSystemDialog(uint32_t ignored, int32_t phase);
