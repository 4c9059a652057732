// Framework utilities: the string, number-formatting and memory helpers the framework and the game
// use, and thin forwards to the core's system services, so that neither calls the platform or the
// core directly for these.
//
// Every function that writes text takes the destination's capacity in characters (terminator
// included) and always leaves the destination terminated; text that does not fit is cut, and the
// replace helpers leave the text unchanged rather than cut a replacement. Strings are
// NUL-terminated 16-bit characters unless the overload takes `char`.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "kz_savefile.h"
#include "kz_system.h"
#include "kzf_types.h"

// --- strings -----------------------------------------------------------------------------------

uint16_t KZFStrLen(const WCHAR* text);
uint16_t KZFStrLen(const char* text);

// Copies the source with its terminator, cut to fit the capacity.
void KZFStrCopy(WCHAR* dest, size_t capacity, const WCHAR* source);
void KZFStrCopy(char* dest, size_t capacity, const char* source);

// Copies at most `count` characters of the source, cut to fit the capacity; always terminated.
void KZFStrNCopy(WCHAR* dest, size_t capacity, const WCHAR* source, size_t count);
void KZFStrNCopy(char* dest, size_t capacity, const char* source, size_t count);

// Appends the source, cut to fit the capacity.
void KZFStrCat(WCHAR* dest, size_t capacity, const WCHAR* source);
void KZFStrCat(char* dest, size_t capacity, const char* source);

// -1, 0 or 1 by the first differing code unit (the terminator is the smallest unit).
int16_t KZFStrCompare(const WCHAR* a, const WCHAR* b);
int16_t KZFStrCompare(const char* a, const char* b);
// The same over at most `count` characters.
int16_t KZFStrNCompare(const WCHAR* a, const WCHAR* b, size_t count);

// First occurrence of the needle, or null (an empty needle is found at the start).
const WCHAR* KZFStrFind(const WCHAR* text, const WCHAR* needle);
// The leading decimal number after optional blanks and sign; 0 when there is none. Saturates.
int32_t KZFStrToInt(const WCHAR* text);
// Upper-cases ASCII and Latin-1 letters in place.
void KZFStrUpper(WCHAR* text);

// Replaces the first occurrence of the needle by the replacement, in place. Returns 1 when it did,
// 0 when there was nothing to replace (or an argument is null), -1 when the result would not fit
// the capacity (the text is then left as it was).
int16_t KZFReplaceFirst(WCHAR* text, size_t capacity, const WCHAR* needle, const WCHAR* replacement);
// Replaces every occurrence of the needle in the text as it was before the call, so that a
// replacement containing the needle is not replaced again. Returns the number of replacements,
// or -1 (text unchanged) when the result would not fit.
int16_t KZFReplaceAll(WCHAR* text, size_t capacity, const WCHAR* needle, const WCHAR* replacement);

// --- memory ------------------------------------------------------------------------------------

// Note the order: count before value.
void KZFMemSet(void* dest, size_t count, uint8_t value);
void KZFMemMove(void* dest, const void* source, size_t count);

// --- numbers as text ---------------------------------------------------------------------------

// Decimal text of the value, cut to fit; returns the characters written. 8- and 16-bit values
// promote to the 32-bit overloads.
uint16_t KZFIntToStr(WCHAR* buffer, size_t capacity, int32_t value);
uint16_t KZFIntToStr(WCHAR* buffer, size_t capacity, uint32_t value);
uint16_t KZFIntToStr(WCHAR* buffer, size_t capacity, int64_t value);
uint16_t KZFIntToStr(WCHAR* buffer, size_t capacity, uint64_t value);
uint16_t KZFIntToStr(char* buffer, size_t capacity, int32_t value);
uint16_t KZFIntToStr(char* buffer, size_t capacity, uint32_t value);
uint16_t KZFIntToStr(char* buffer, size_t capacity, int64_t value);
uint16_t KZFIntToStr(char* buffer, size_t capacity, uint64_t value);

// printf conventions (wide: %s takes a wide string, %hs a narrow one); cut to fit; returns the
// characters written, or -1 for a bad format.
int KZFFormat(WCHAR* dest, size_t capacity, const WCHAR* format, ...);
int KZFFormatV(WCHAR* dest, size_t capacity, const WCHAR* format, va_list args);
int KZFFormat(char* dest, size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// "first-current" (for example 2003-2006) from the local time's year, or the current year alone
// when it equals the first year's text.
void KZFYearRange(WCHAR* out, size_t capacity, const WCHAR* firstYear);

// --- system services ---------------------------------------------------------------------------
// (The platform code's forward, KZFGetPlatformCode, is the bridge's: see kzf_bridge.h.)

uint32_t KZFRandom(uint32_t n);
uint32_t KZFGetDeviceModel();
uint32_t KZFGetPlatformExtra();
uint32_t KZFGetFreeMemory();
void KZFSleep(uint32_t hundredths);
uint16_t KZFGetLanguage();
void KZFSetLanguage(uint16_t language);
uint32_t KZFGetCreatorCode();
void KZFGetBatteryStatus(KZBatteryStatus* status);
uint8_t KZFGetBatteryPercent();
uint8_t KZFIsCharging();
void KZFGetLocalTime(KZLocalTime* out);
int KZFFormatDateTime(WCHAR* dateOut, WCHAR* timeOut, uint16_t dateLength, uint16_t timeLength,
                      uint8_t withSeconds);
int KZFFormatDateNow(WCHAR* out, uint16_t length);
int KZFFormatTimeNow(WCHAR* out, uint16_t length, uint8_t withSeconds);
int KZFFormatGivenDateTime(WCHAR* dateOut, WCHAR* timeOut, uint16_t dateLength, uint16_t timeLength,
                           uint8_t withSeconds, uint16_t hour, uint16_t minute, uint16_t second,
                           uint16_t day, uint16_t month, uint16_t year);
int KZFFormatDate(WCHAR* out, uint16_t length, uint16_t day, uint16_t month, uint16_t year);
int KZFFormatTime(WCHAR* out, uint16_t length, uint8_t withSeconds, uint16_t hour, uint16_t minute,
                  uint16_t second);
uint32_t KZFSetInputMode(uint32_t mode);
int KZFShowMessage(const WCHAR* text);
int KZFShowMessageFormat(const WCHAR* format, ...);
int KZFShowBuildDetails(const WCHAR* date, const WCHAR* time);
// Tells the player message resource `messageId` (type|title|text|buttons, with "%1" and "%2"
// replaced by the two texts) through the library's message path, at most once per run for each
// message and first text; 0xFFFF when it was told before or cannot be shown.
uint16_t KZFTellPlayerOnce(uint16_t messageId, const WCHAR* first, const WCHAR* second);
// Tells the player, each once per run, what happened to the stored files since the last call: a
// damaged file and the backup brought back, one that starts afresh, a read error, a save that
// failed (the application calls it once a frame and before it shuts down).
void KZFTellStorageNotices();

// The settings file: written now (0, or negative; -1 when it is not open), checked to open
// again, and its section "KZF" / "app", found or created, as a new handle (null when the file is
// not open).
KZErrorCode KZFWriteSettings(uint8_t plainOnly);
KZErrorCode KZFVerifySettings();
std::unique_ptr<KZSaveSection> KZFOpenAppSection();

