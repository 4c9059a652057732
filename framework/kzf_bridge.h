// The application bridge: the fixed set of callbacks through which the runtime library reaches
// the framework, and the one pointer to the application object. Every callback answers for the
// application when none exists (before start level 5, after the stop), so messages that arrive
// then are harmless. The bridge does not route input itself; the application does. The program's
// entry hands the library the bridge's table (KZFGetAppCallbacks) and the bridge the program's
// configuration and factory (KZFSetAppFactory), so the framework names nothing of the game.
//
// It also holds the table of runtime library calls that the application layer (bridge,
// application, metrics, load screen) makes, so that tests can run it against recording fakes.
#pragma once

#include <cstdint>
#include <memory>

#include "kz_app_callbacks.h"
#include "kzf_types.h"
#include "wce_types.h"

class CKZFApplication;

// The record the window procedure builds for every message: the library's own.
typedef KZWindowMessage KZFWindowMessage;

// What the program hands the bridge: the function that fills the configuration block, and the
// factory of the application object (null when out of memory). Either may be left empty: the
// block then keeps WinMain's defaults, and the create fails as out of memory.
struct KZFAppFactory {
  KZFResult (*getConfiguration)(KZAppConfiguration* configuration);
  std::unique_ptr<CKZFApplication> (*createApplication)();
};
void KZFSetAppFactory(const KZFAppFactory& factory);

// The bridge's callbacks as one table, for the library (KZSetAppCallbacks).
const KZAppCallbacks& KZFGetAppCallbacks();

KZFResult AppOnConfigure(KZAppConfiguration* configuration);
KZFResult AppOnCreate();
KZFResult AppOnDestroy();
KZFResult AppOnWindowMessage(KZFWindowMessage* message);
KZFResult AppOnPen(uint32_t type, int16_t x, int16_t y, uint32_t flags);
KZFResult AppOnTick();
KZFResult AppOnActivate(uint32_t active);
KZFResult AppOnRedraw();
KZFResult AppOnRestart();
KZFResult AppOnChar(uint32_t character);
KZFResult AppOnCommand(uint32_t command);
KZFResult AppOnMessageDone(KZFWindowMessage* message);
KZFResult AppOnFirstRun();
KZFResult AppOnError(int32_t code);

// The application object, null when none exists.
CKZFApplication* AppGetApplication();

// Runtime library calls made by the application layer. An entry the library does not provide in
// this build is null and the call is skipped (queries then answer 0).
struct KZFLibraryCalls {
  uint32_t (*getTicks)();                  // library clock, 1/100 s
  uint8_t (*setFullScreen)(uint8_t on);    // -> previous state
  uint8_t (*isFullScreen)();
  void (*closeMainWindow)();
  uint8_t (*isApplicationStopped)();
  void (*setTimerPeriod)(int16_t period);
  void (*setEventTimeout)(int16_t timeout);
  void (*suspendScreen)(uint8_t on);
  uint8_t (*isScreenSuspended)();
  uint8_t (*getDisplayOrientation)();      // 1 to 4, 0 unknown
  uint8_t (*getRememberedOrientation)();   // the orientation recorded to restore
  uint8_t (*orientationMatchesPreference)();
  int16_t (*enableSound)(uint8_t on);
  void (*applySoundProfile)();
  uint32_t (*getPlatformCode)();
};

// The table in use; tests replace entries and restore them.
KZFLibraryCalls& KZFGetLibraryCalls();
// The table as the library provides it.
const KZFLibraryCalls& KZFGetDefaultLibraryCalls();

// Null-safe forms of the calls above.
uint32_t KZFGetTicks();
uint8_t KZFSetFullScreen(uint8_t on);
uint8_t KZFIsFullScreen();
void KZFCloseMainWindow();
uint8_t KZFIsApplicationStopped();
void KZFSetTimerPeriod(int16_t period);
void KZFSetEventTimeout(int16_t timeout);
void KZFSuspendScreen(uint8_t on);
uint8_t KZFIsScreenSuspended();
uint8_t KZFGetDisplayOrientation();
uint8_t KZFGetRememberedOrientation();
uint8_t KZFOrientationMatchesPreference();
int16_t KZFEnableSound(uint8_t on);
void KZFApplySoundProfile();
uint32_t KZFGetPlatformCode();
