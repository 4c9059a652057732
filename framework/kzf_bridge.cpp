// The application bridge: the callbacks the runtime library makes into the framework, over the
// one application pointer and the program's factory, and the table of library calls the
// application layer makes.
#include "kzf_bridge.h"

#include "kz_app_shell.h"
#include "kz_screen.h"
#include "kz_sound.h"
#include "kz_system.h"
#include "kzf_application.h"

namespace {

// The one application object, which the bridge owns from the create to the destroy.
std::unique_ptr<CKZFApplication> s_pApp;
// Empty until KZFSetAppFactory runs. Both members are tested for null at the point of use, so a
// callback that arrives earlier gets a fixed answer instead of a call through null.
KZFAppFactory s_factory = {};

// Library services that the runtime library provides in this build.
const KZFLibraryCalls kDefaultCalls = {
    .getTicks = KZGetTicks,
    .setFullScreen = KZSetFullScreen,
    .isFullScreen = KZIsFullScreen,
    .closeMainWindow = KZCloseMainWindow,
    .isApplicationStopped = KZIsApplicationStopped,
    .setTimerPeriod = KZSetTimerPeriod,
    .setEventTimeout = KZSetEventTimeout,
    .suspendScreen = KZSuspendScreen,
    .isScreenSuspended = KZIsScreenSuspended,
    .getDisplayOrientation = KZGetDisplayOrientation,
    .getRememberedOrientation = KZGetRememberedOrientation,
    .orientationMatchesPreference = KZOrientationMatchesPreference,
    .enableSound = [](uint8_t on) { return int16_t(KZEnableSound(on)); },
    .applySoundProfile = KZApplySoundProfile,
    .getPlatformCode = []() -> uint32_t { return KZGetPlatformCode(); },
};

// The working copy that the KZF wrappers below read on every call. It stands after kDefaultCalls
// because it copies that table when it is initialised.
KZFLibraryCalls s_calls = kDefaultCalls;

}  // namespace

// A borrowed pointer: AppOnDestroy ends its life, so fetch it again rather than keep it.
CKZFApplication* AppGetApplication() { return s_pApp.get(); }

void KZFSetAppFactory(const KZFAppFactory& factory) { s_factory = factory; }

KZFResult AppOnConfigure(KZAppConfiguration* configuration) {
  return s_factory.getConfiguration ? s_factory.getConfiguration(configuration) : KZF_OK;
}

// The new object stays in a local until it is known to exist, so a failed factory changes neither
// s_pApp nor the screen state.
KZFResult AppOnCreate() {
  std::unique_ptr<CKZFApplication> app = s_factory.createApplication ? s_factory.createApplication() : nullptr;
  if (!app) return KZF_ERR_NO_MEMORY;
  // Stored before init runs, so that code reached from init already finds the object through
  // AppGetApplication.
  s_pApp = std::move(app);
  KZFSetFullScreen(1);
  // A failed init leaves the object in place; the stop's AppOnDestroy deletes it.
  return s_pApp->init();
}

KZFResult AppOnDestroy() {
  if (!s_pApp) return KZF_OK;
  // Set before shutdown, so that whatever shutdown calls can already see that the application is
  // ending.
  s_pApp->m_shuttingDown = 1;
  // The status is kept in a local because the object is gone by the return. A failed shutdown
  // still leaves full screen and deletes the object.
  KZFResult r = s_pApp->shutdown();
  KZFSetFullScreen(0);
  // reset clears the pointer before the delete, so that nothing reached from the destructor sees
  // a dying object.
  s_pApp.reset();
  return r;
}

KZFResult AppOnWindowMessage(KZFWindowMessage* message) {
  return s_pApp ? s_pApp->onWindowMessage(message) : KZF_NOT_HANDLED;
}

KZFResult AppOnPen(uint32_t type, int16_t x, int16_t y, uint32_t flags) {
  return s_pApp ? s_pApp->onPen(type, x, y, flags) : KZF_NOT_HANDLED;
}

KZFResult AppOnTick() {
  if (!s_pApp) return KZF_HANDLED;
  KZFResult r = s_pApp->tick();
  // A negative tick result skips the frame. The pointer is tested a second time because the tick
  // may have led to AppOnDestroy, which empties it.
  if (r >= 0 && s_pApp) s_pApp->drawFrame();
  return r;
}

KZFResult AppOnActivate(uint32_t active) { return s_pApp ? s_pApp->onActivate(active) : KZF_NOT_HANDLED; }

// Answers handled even without an application, unlike the input callbacks, which then report
// KZF_NOT_HANDLED.
KZFResult AppOnRedraw() {
  if (s_pApp) s_pApp->redraw();
  return KZF_HANDLED;
}

KZFResult AppOnRestart() {
  if (s_pApp) s_pApp->requestRestart();
  return KZF_OK;
}

// Characters and commands reach the forms through the window-message path instead.
KZFResult AppOnChar(uint32_t) { return KZF_NOT_HANDLED; }
KZFResult AppOnCommand(uint32_t) { return KZF_NOT_HANDLED; }
KZFResult AppOnMessageDone(KZFWindowMessage*) { return KZF_NOT_HANDLED; }
KZFResult AppOnFirstRun() { return KZF_NOT_HANDLED; }
KZFResult AppOnError(int32_t) { return KZF_NOT_HANDLED; }

namespace {
// Designated initialisers have to follow the order in which KZAppCallbacks declares its fields, so
// a new callback goes at its declared place.
const KZAppCallbacks kAppCallbacks = {
    .appOnConfigure = AppOnConfigure,
    .appOnFirstRun = AppOnFirstRun,
    .appOnCreate = AppOnCreate,
    .appOnDestroy = AppOnDestroy,
    .appOnTick = AppOnTick,
    .appOnRedraw = AppOnRedraw,
    .appOnRestart = AppOnRestart,
    .appOnActivate = AppOnActivate,
    .appOnWindowMessage = AppOnWindowMessage,
    .appOnPen = AppOnPen,
    .appOnChar = AppOnChar,
    .appOnCommand = AppOnCommand,
    .appOnMessageDone = AppOnMessageDone,
    .appOnError = AppOnError,
};
}  // namespace

const KZAppCallbacks& KZFGetAppCallbacks() { return kAppCallbacks; }

// A writable reference: a replaced entry takes effect at the next wrapper call. Assigning
// KZFGetDefaultLibraryCalls() to it restores the whole table.
KZFLibraryCalls& KZFGetLibraryCalls() { return s_calls; }
const KZFLibraryCalls& KZFGetDefaultLibraryCalls() { return kDefaultCalls; }

// The entry is tested on each call rather than once, since the table can change at run time. The
// wrappers below follow the same pattern.
uint32_t KZFGetTicks() { return s_calls.getTicks ? s_calls.getTicks() : 0; }
// With no entry the 0 reads the same as a previous state of off.
uint8_t KZFSetFullScreen(uint8_t on) { return s_calls.setFullScreen ? s_calls.setFullScreen(on) : 0; }
uint8_t KZFIsFullScreen() { return s_calls.isFullScreen ? s_calls.isFullScreen() : 0; }
void KZFCloseMainWindow() {
  if (s_calls.closeMainWindow) s_calls.closeMainWindow();
}
uint8_t KZFIsApplicationStopped() { return s_calls.isApplicationStopped ? s_calls.isApplicationStopped() : 0; }
void KZFSetTimerPeriod(int16_t period) {
  if (s_calls.setTimerPeriod) s_calls.setTimerPeriod(period);
}
void KZFSetEventTimeout(int16_t timeout) {
  if (s_calls.setEventTimeout) s_calls.setEventTimeout(timeout);
}
void KZFSuspendScreen(uint8_t on) {
  if (s_calls.suspendScreen) s_calls.suspendScreen(on);
}
uint8_t KZFIsScreenSuspended() { return s_calls.isScreenSuspended ? s_calls.isScreenSuspended() : 0; }
// The 0 for a missing entry coincides with the table's own value for an unknown orientation.
uint8_t KZFGetDisplayOrientation() { return s_calls.getDisplayOrientation ? s_calls.getDisplayOrientation() : 0; }
uint8_t KZFGetRememberedOrientation() {
  return s_calls.getRememberedOrientation ? s_calls.getRememberedOrientation() : 0;
}
uint8_t KZFOrientationMatchesPreference() {
  return s_calls.orientationMatchesPreference ? s_calls.orientationMatchesPreference() : 0;
}
// The exception among the queries: a missing entry answers KZ_ERR_FAILED, not 0, because the
// result is a status and 0 would not show that nothing was done.
int16_t KZFEnableSound(uint8_t on) { return s_calls.enableSound ? s_calls.enableSound(on) : int16_t(KZ_ERR_FAILED); }
void KZFApplySoundProfile() {
  if (s_calls.applySoundProfile) s_calls.applySoundProfile();
}
uint32_t KZFGetPlatformCode() { return s_calls.getPlatformCode ? s_calls.getPlatformCode() : 0; }
