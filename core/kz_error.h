// Error reports and the system facade. KZTrace is the library's trace entry, which writes nothing in
// this program. The facade is the set of one-line forwards the framework and the game use instead
// of reaching system services themselves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kz_types.h"

// Trace entries: they do nothing and write no log.
int KZTrace(int level, const char* format, ...);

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
