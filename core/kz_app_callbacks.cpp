// The application's callbacks (see kz_app_callbacks.h): the table in use and the answers given
// when there is no application to ask. Holds no application state of its own.
#include "kz_app_callbacks.h"

namespace {

// Each entry is a lambda without captures, so it converts to a plain function pointer and needs no
// state. Tick and redraw answer handled; configure, create, destroy and restart answer done; the
// rest answer not handled, which for appOnError makes the library show its own message. None is
// negative, so no start step fails for want of an application.
const KZAppCallbacks kNoApp = {
    .appOnConfigure = [](KZAppConfiguration*) -> KZAppResult { return KZ_APP_OK; },
    .appOnFirstRun = []() -> KZAppResult { return KZ_APP_NOT_HANDLED; },
    .appOnCreate = []() -> KZAppResult { return KZ_APP_OK; },
    .appOnDestroy = []() -> KZAppResult { return KZ_APP_OK; },
    .appOnTick = []() -> KZAppResult { return KZ_APP_HANDLED; },
    .appOnRedraw = []() -> KZAppResult { return KZ_APP_HANDLED; },
    .appOnRestart = []() -> KZAppResult { return KZ_APP_OK; },
    .appOnActivate = [](uint32_t) -> KZAppResult { return KZ_APP_NOT_HANDLED; },
    .appOnWindowMessage = [](KZWindowMessage*) -> KZAppResult { return KZ_APP_NOT_HANDLED; },
    .appOnPen = [](uint32_t, int16_t, int16_t, uint32_t) -> KZAppResult { return KZ_APP_NOT_HANDLED; },
    .appOnChar = [](uint32_t) -> KZAppResult { return KZ_APP_NOT_HANDLED; },
    .appOnCommand = [](uint32_t) -> KZAppResult { return KZ_APP_NOT_HANDLED; },
    .appOnMessageDone = [](KZWindowMessage*) -> KZAppResult { return KZ_APP_NOT_HANDLED; },
    .appOnError = [](int32_t) -> KZAppResult { return KZ_APP_NOT_HANDLED; },
};

// Begins as a full copy, so callers may call an entry without a null check even before a table is
// handed over.
KZAppCallbacks g_callbacks = kNoApp;

template <typename F>
void _OrNoApp(F& entry, F fallback) {
  // F is deduced from both arguments, so pairing entries of different signatures does not compile.
  if (entry == nullptr) entry = fallback;
}

}  // namespace

void KZSetAppCallbacks(const KZAppCallbacks& callbacks) {
  // Gaps are filled in a copy, so g_callbacks never holds a null entry. A callback added to the
  // struct needs a line here and an answer in kNoApp.
  KZAppCallbacks c = callbacks;
  _OrNoApp(c.appOnConfigure, kNoApp.appOnConfigure);
  _OrNoApp(c.appOnFirstRun, kNoApp.appOnFirstRun);
  _OrNoApp(c.appOnCreate, kNoApp.appOnCreate);
  _OrNoApp(c.appOnDestroy, kNoApp.appOnDestroy);
  _OrNoApp(c.appOnTick, kNoApp.appOnTick);
  _OrNoApp(c.appOnRedraw, kNoApp.appOnRedraw);
  _OrNoApp(c.appOnRestart, kNoApp.appOnRestart);
  _OrNoApp(c.appOnActivate, kNoApp.appOnActivate);
  _OrNoApp(c.appOnWindowMessage, kNoApp.appOnWindowMessage);
  _OrNoApp(c.appOnPen, kNoApp.appOnPen);
  _OrNoApp(c.appOnChar, kNoApp.appOnChar);
  _OrNoApp(c.appOnCommand, kNoApp.appOnCommand);
  _OrNoApp(c.appOnMessageDone, kNoApp.appOnMessageDone);
  _OrNoApp(c.appOnError, kNoApp.appOnError);
  g_callbacks = c;
}

const KZAppCallbacks& KZGetAppCallbacks() { return g_callbacks; }
const KZAppCallbacks& KZGetNoAppCallbacks() { return kNoApp; }
