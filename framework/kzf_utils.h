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

// printf conventions; cut to fit; returns the characters written, or -1 for a bad format.
int KZFFormat(char* dest, size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

