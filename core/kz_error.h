// Error reports and the system facade. KZOnError turns a start-up failure into the message the user
// sees before the program quits; KZShowMessage shows a four-field message resource; KZTrace is the
// library's trace entry, which writes nothing in this program. The facade is the set of one-line
// forwards the framework and the game use instead of reaching system services themselves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kz_types.h"

// Message resources of the program file (type|title|text|buttons).
enum : uint16_t {
  KZ_MSG_NO_STORAGE_MEMORY = 4003,
  KZ_MSG_NO_FREE_MEMORY = 4005,
  KZ_MSG_INTERNAL_ERROR = 4006,
  KZ_MSG_NO_HEAP_MEMORY = 4007,
  KZ_MSG_NO_STORAGE = 4008,
  KZ_MSG_GRAPHICS_DATABASE = 4009,
  KZ_MSG_DEPTH_UNSUPPORTED = 4010,
  KZ_MSG_BUTTON_ASSIGNED = 4021,
  KZ_MSG_POCKETPC_VERSION = 4022,
  // What happened to a stored file (kz_stored_file.h); "%1" is the file's name, "%2" where its
  // damaged copy was kept or why it was not saved.
  KZ_MSG_STORAGE_RESTORED = 4030,
  KZ_MSG_STORAGE_LOST = 4031,
  KZ_MSG_STORAGE_STUCK = 4032,       // damaged and could not be moved aside
  KZ_MSG_STORAGE_UNREADABLE = 4033,
  KZ_MSG_STORAGE_NOT_SAVED = 4034,
  // Why a save failed: plain texts that fill "%2" of KZ_MSG_STORAGE_NOT_SAVED.
  KZ_TEXT_STORAGE_FULL = 4035,
  KZ_TEXT_STORAGE_READ_ONLY = 4036,
  KZ_TEXT_STORAGE_OTHER = 4037,
};

// 1 when the application handled the error or its message was shown, 2 when the default message
// (an internal error) was shown.
int16_t KZOnError(KZErrorCode code);
// 0 for OK or Yes, 1 for Cancel or No, 0xFFFF when nothing was shown.
uint16_t KZShowMessage(uint16_t resourceId);
// Trace entries: they do nothing and write no log.
int KZTrace(int level, const char* format, ...);

// Shows message resource `id` with "%1" and "%2" in it replaced by `first` and `second` (null:
// left as they are). The result as KZShowMessage's.
uint16_t KZShowMessageWith(uint16_t id, const WCHAR* first, const WCHAR* second);
// The same, but at most once per run for each message and first text: 0xFFFF, with nothing
// shown, when that was shown before.
uint16_t KZTellPlayerOnce(uint16_t id, const WCHAR* first, const WCHAR* second);
// Tells the player, through the messages above, of each storage event not told yet
// (kz_stored_file.h).
void KZTellStorageEvents();
// Forgets which messages were told once (for tests that play several runs).
void KZForgetToldMessages();
// Writes "<program>: <message>" and a line break to standard error, for what a maintainer needs
// to find (a path that failed); the program's name is its file's.
void KZReportOnStandardError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Registers the program file's string table (see kz_error.cpp).
void KZRegisterProgramStrings();

// --- facade ------------------------------------------------------------------------------------

// The settings record's language (a Windows language id) and default landscape orientation.
uint16_t KZGetLanguage();
void KZSetLanguage(uint16_t language);
// The language := the system's language; run on the first start.
void KZDetectLanguage();
int32_t KZGetDefaultLandscapeOrientation();
void KZSetDefaultLandscapeOrientation(int32_t orientation);

uint32_t KZGetCreatorCode();
uint32_t KZGetDeviceModel();
uint32_t KZGetPlatformExtra();
// 1 when the system version is at least major.minor.
uint8_t KZIsOSVersionAtLeast(uint32_t major, uint32_t minor);
uint8_t KZIsOSVersionAtLeast16(uint16_t major, uint16_t minor);
uint32_t KZGetRandom(uint32_t n);
int16_t KZStrNCompare(const WCHAR* a, const WCHAR* b, size_t count);
// Replaces every occurrence of the needle, left to right, in place; never writes past `capacity`
// characters (terminator included): when the result would not fit the text is left unchanged and
// -1 returned. Otherwise the number of replacements.
int16_t KZReplaceAll(WCHAR* text, size_t capacity, const WCHAR* needle, const WCHAR* replacement);
// The body of the replace helpers: at most `limit` occurrences, searching the original text only.
int16_t KZReplaceText(WCHAR* text, size_t capacity, const WCHAR* needle, const WCHAR* replacement,
                      size_t limit);
