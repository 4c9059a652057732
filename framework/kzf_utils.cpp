// Framework utilities (see kzf_utils.h): bounded string helpers, number text, memory helpers, and
// forwards to the core's system services. Does not allocate except for the replace helpers'
// working copy, and never writes past a capacity it is given.
#include "kzf_utils.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "kz_app_shell.h"
#include "kz_error.h"
#include "kz_settings.h"
#include "kz_window.h"
#include "wce.h"

namespace {

// Shared by the wide and narrow overloads. A null text counts as empty.
template <typename C>
size_t _Length(const C* text) {
  if (text == nullptr) return 0;
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Copies at most `count` characters of the source into dest, cut to the capacity, terminated.
template <typename C>
void _CopyBounded(C* dest, size_t capacity, const C* source, size_t count) {
  if (dest == nullptr || capacity == 0) return;
  size_t n = 0;
  if (source != nullptr) {
    // The n + 1 keeps one cell for the terminator: capacity 4 and "hello" give "hel". The count is
    // tested before source[n] is read, so a source limited by count need not be terminated.
    while (n + 1 < capacity && n < count && source[n] != 0) {
      dest[n] = source[n];
      ++n;
    }
  }
  dest[n] = 0;
}

// The capacity is that of the whole buffer, not of the free part. With capacity 8 and "abc"
// already there, 5 cells remain, which take at most 4 more characters and the terminator.
template <typename C>
void _Append(C* dest, size_t capacity, const C* source) {
  if (dest == nullptr || capacity == 0) return;
  size_t used = 0;
  while (used < capacity && dest[used] != 0) ++used;
  if (used == capacity) {  // not terminated within its capacity: terminate, append nothing
    dest[capacity - 1] = 0;
    return;
  }
  _CopyBounded(dest + used, capacity - used, source, SIZE_MAX);
}

// Gives -1, 0 or 1 by character code, comparing unsigned so that bytes from 0x80 up rank above
// ASCII even where char is signed. A shorter text sorts first: "ab" against "abc" meets 0 against
// 'c' and gives -1. Neither pointer is checked, so both must be valid unless count is 0.
template <typename C>
int16_t _Compare(const C* a, const C* b, size_t count) {
  using U = std::make_unsigned_t<C>;
  for (size_t i = 0; i < count; ++i) {
    U x = U(a[i]), y = U(b[i]);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}

// Writes the decimal text of a magnitude with an optional sign, cut to fit.
template <typename C>
uint16_t _Decimal(C* buffer, size_t capacity, bool negative, uint64_t magnitude) {
  if (buffer == nullptr || capacity == 0) return 0;
  // Enough for the longest case: 20 digits of a 64-bit magnitude plus the sign.
  C digits[24];
  size_t end = sizeof(digits) / sizeof(digits[0]);
  size_t pos = end;
  // Digits come out lowest first, so the array is filled from its end backwards. The loop body
  // runs at least once, which makes 0 print as "0".
  do {
    digits[--pos] = C('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) digits[--pos] = C('-');
  // Text that does not fit loses its last characters: -1234 with capacity 4 leaves "-12" and
  // returns 3, the count written without the terminator.
  size_t n = 0;
  while (pos < end && n + 1 < capacity) buffer[n++] = digits[pos++];
  buffer[n] = 0;
  return uint16_t(n);
}

// Negating after the conversion to unsigned is what makes the smallest value work:
// -9223372036854775808 has no positive int64_t counterpart, but its magnitude fits in uint64_t.
// The 32-bit callers widen to int64_t on the way in.
uint64_t _Magnitude(int64_t v) { return v < 0 ? 0 - uint64_t(v) : uint64_t(v); }

}  // namespace

// --- strings -----------------------------------------------------------------------------------

uint16_t KZFStrLen(const WCHAR* text) { return uint16_t(_Length(text)); }
uint16_t KZFStrLen(const char* text) { return uint16_t(_Length(text)); }

void KZFStrCopy(WCHAR* dest, size_t capacity, const WCHAR* source) {
  _CopyBounded(dest, capacity, source, SIZE_MAX);
}
void KZFStrCopy(char* dest, size_t capacity, const char* source) {
  _CopyBounded(dest, capacity, source, SIZE_MAX);
}
// Unlike strncpy, this terminates whenever there is a buffer and does not pad the rest with zeros.
// Copying 3 characters therefore needs a capacity of at least 4.
void KZFStrNCopy(WCHAR* dest, size_t capacity, const WCHAR* source, size_t count) {
  _CopyBounded(dest, capacity, source, count);
}
void KZFStrNCopy(char* dest, size_t capacity, const char* source, size_t count) {
  _CopyBounded(dest, capacity, source, count);
}
void KZFStrCat(WCHAR* dest, size_t capacity, const WCHAR* source) { _Append(dest, capacity, source); }
void KZFStrCat(char* dest, size_t capacity, const char* source) { _Append(dest, capacity, source); }

int16_t KZFStrCompare(const WCHAR* a, const WCHAR* b) { return _Compare(a, b, SIZE_MAX); }
int16_t KZFStrCompare(const char* a, const char* b) { return _Compare(a, b, SIZE_MAX); }
int16_t KZFStrNCompare(const WCHAR* a, const WCHAR* b, size_t count) { return _Compare(a, b, count); }

// The match is case-sensitive and the result points into the caller's text, so it lasts only as
// long as that text does. An empty needle matches at the start and returns text itself.
const WCHAR* KZFStrFind(const WCHAR* text, const WCHAR* needle) {
  if (text == nullptr || needle == nullptr) return nullptr;
  std::u16string_view t(text), n(needle);
  size_t at = t.find(n);
  return at == std::u16string_view::npos ? nullptr : text + at;
}

// Skips leading blanks, takes one optional sign and reads digits up to the first other character:
// " -7x" gives -7, and a text without digits gives 0.
int32_t KZFStrToInt(const WCHAR* text) {
  if (text == nullptr) return 0;
  while (*text == u' ' || *text == u'\t' || *text == u'\n' || *text == u'\r') ++text;
  bool negative = false;
  if (*text == u'-' || *text == u'+') negative = (*text++ == u'-');
  int64_t value = 0;
  while (*text >= u'0' && *text <= u'9') {
    value = value * 10 + (*text++ - u'0');
    // The ceiling is one above INT32_MAX so that "-2147483648" comes out exactly, while a positive
    // number that large is cut to 2147483647 at the end. Clamping after each digit also keeps the
    // 64-bit value from overflowing on long digit strings.
    if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;
  }
  if (negative) return int32_t(-value);
  return value > INT32_MAX ? INT32_MAX : int32_t(value);
}

void KZFStrUpper(WCHAR* text) {
  if (text == nullptr) return;
  for (; *text != 0; ++text) {
    WCHAR c = *text;
    // Covers ASCII and the Latin-1 letters, whose capitals lie 0x20 lower: 0xE9 becomes 0xC9. The
    // division sign 0xF7 sits inside that range and is no letter. 0xFF is handled apart because
    // its capital is outside Latin-1, at 0x178. Other characters stay as they are.
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
      *text = WCHAR(c - 0x20);
    else if (c == 0xFF)
      *text = 0x178;
  }
}

// The last argument is the limit on replacements: 1 here, SIZE_MAX in KZFReplaceAll.
int16_t KZFReplaceFirst(WCHAR* text, size_t capacity, const WCHAR* needle, const WCHAR* replacement) {
  return KZReplaceText(text, capacity, needle, replacement, 1);
}
int16_t KZFReplaceAll(WCHAR* text, size_t capacity, const WCHAR* needle, const WCHAR* replacement) {
  return KZReplaceText(text, capacity, needle, replacement, SIZE_MAX);
}

// --- memory ------------------------------------------------------------------------------------

void KZFMemSet(void* dest, size_t count, uint8_t value) {
  // The C library's memset wants a valid pointer even for a count of 0, so both cases are caught
  // here.
  if (dest != nullptr && count != 0) std::memset(dest, value, count);
}
void KZFMemMove(void* dest, const void* source, size_t count) {
  // memmove rather than memcpy, so source and destination may overlap.
  if (dest != nullptr && source != nullptr && count != 0) std::memmove(dest, source, count);
}

// --- numbers as text ---------------------------------------------------------------------------

uint16_t KZFIntToStr(WCHAR* b, size_t c, int32_t v) { return _Decimal(b, c, v < 0, _Magnitude(v)); }
uint16_t KZFIntToStr(WCHAR* b, size_t c, uint32_t v) { return _Decimal(b, c, false, v); }
uint16_t KZFIntToStr(WCHAR* b, size_t c, int64_t v) { return _Decimal(b, c, v < 0, _Magnitude(v)); }
uint16_t KZFIntToStr(WCHAR* b, size_t c, uint64_t v) { return _Decimal(b, c, false, v); }
uint16_t KZFIntToStr(char* b, size_t c, int32_t v) { return _Decimal(b, c, v < 0, _Magnitude(v)); }
uint16_t KZFIntToStr(char* b, size_t c, uint32_t v) { return _Decimal(b, c, false, v); }
uint16_t KZFIntToStr(char* b, size_t c, int64_t v) { return _Decimal(b, c, v < 0, _Magnitude(v)); }
uint16_t KZFIntToStr(char* b, size_t c, uint64_t v) { return _Decimal(b, c, false, v); }

// Returns the number of characters really kept, 0 without a buffer, and -1 with an empty text for
// a null format or a formatting error.
int KZFFormat(char* dest, size_t capacity, const char* format, ...) {
  if (dest == nullptr || capacity == 0) return 0;
  if (format == nullptr) {
    dest[0] = 0;
    return -1;
  }
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(dest, capacity, format, args);
  va_end(args);
  if (n < 0) {
    dest[0] = 0;
    return -1;
  }
  // vsnprintf reports the length the full text would have had. A 12-character result in a buffer
  // of 8 is therefore returned as 7, the part that was kept.
  return size_t(n) >= capacity ? int(capacity - 1) : n;
}

// Uses up args: a caller that needs the list again must make a va_copy beforehand.
int KZFFormatV(WCHAR* dest, size_t capacity, const WCHAR* format, va_list args) {
  if (dest == nullptr || capacity == 0) return 0;
  if (format == nullptr) {
    dest[0] = 0;
    return -1;
  }
  int n = vswprintf(dest, capacity, format, args);
  // A text that was cut may lack its terminator, and KZFStrLen below depends on one.
  dest[capacity - 1] = 0;
  // The platform reports a cut text as -1; the caller gets what was kept.
  return n >= 0 ? n : int(KZFStrLen(dest));
}

int KZFFormat(WCHAR* dest, size_t capacity, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int n = KZFFormatV(dest, capacity, format, args);
  va_end(args);
  return n;
}

// Writes just the current year when firstYear is null or equal to it, else both joined by a
// hyphen: "2005" in the year 2009 gives "2005-2009". The copy and append helpers cut the result to
// the capacity.
void KZFYearRange(WCHAR* out, size_t capacity, const WCHAR* firstYear) {
  KZLocalTime now;
  KZGetLocalTime(&now);
  WCHAR year[8];
  KZFIntToStr(year, 8, uint32_t(now.year));
  if (firstYear == nullptr || _wcsicmp(year, firstYear) == 0) {
    KZFStrCopy(out, capacity, year);
    return;
  }
  KZFStrCopy(out, capacity, firstYear);
  KZFStrCat(out, capacity, u"-");
  KZFStrCat(out, capacity, year);
}

// --- system services ---------------------------------------------------------------------------

uint32_t KZFRandom(uint32_t n) { return KZRandom(n); }
uint32_t KZFGetDeviceModel() { return KZGetDeviceModel(); }
uint32_t KZFGetPlatformExtra() { return KZGetPlatformExtra(); }
uint32_t KZFGetFreeMemory() { return KZGetFreeMemory(); }
void KZFSleep(uint32_t hundredths) { KZSleep(hundredths); }
uint16_t KZFGetLanguage() { return KZGetLanguage(); }
void KZFSetLanguage(uint16_t language) { KZSetLanguage(language); }
uint32_t KZFGetCreatorCode() { return KZGetCreatorCode(); }

void KZFGetBatteryStatus(KZBatteryStatus* status) { KZGetBatteryStatus(status); }

uint8_t KZFGetBatteryPercent() {
  // Preset before the call, so the value returned is defined even if KZGetBatteryStatus fills
  // nothing in. KZFIsCharging does the same.
  KZBatteryStatus status = {KZ_BATTERY_UNKNOWN, 1};
  KZGetBatteryStatus(&status);
  return status.percent;
}

uint8_t KZFIsCharging() {
  KZBatteryStatus status = {KZ_BATTERY_UNKNOWN, 1};
  KZGetBatteryStatus(&status);
  // States other than charging, the unknown one included, count as 0.
  return status.state == KZ_BATTERY_CHARGING ? 1 : 0;
}

void KZFGetLocalTime(KZLocalTime* out) { KZGetLocalTime(out); }

int KZFFormatDateTime(WCHAR* dateOut, WCHAR* timeOut, uint16_t dateLength, uint16_t timeLength,
                      uint8_t withSeconds) {
  return KZFormatNow(dateOut, timeOut, dateLength, timeLength, withSeconds);
}
int KZFFormatDateNow(WCHAR* out, uint16_t length) { return KZFormatDateNow(out, length); }
int KZFFormatTimeNow(WCHAR* out, uint16_t length, uint8_t withSeconds) {
  return KZFormatTimeNow(out, length, withSeconds);
}
// The time comes before the date, and the date runs day, month, year. All six are uint16_t, so the
// compiler will not notice a swapped pair.
int KZFFormatGivenDateTime(WCHAR* dateOut, WCHAR* timeOut, uint16_t dateLength, uint16_t timeLength,
                           uint8_t withSeconds, uint16_t hour, uint16_t minute, uint16_t second,
                           uint16_t day, uint16_t month, uint16_t year) {
  return KZFormatDateTime(dateOut, timeOut, dateLength, timeLength, withSeconds, hour, minute, second,
                          day, month, year);
}
int KZFFormatDate(WCHAR* out, uint16_t length, uint16_t day, uint16_t month, uint16_t year) {
  return KZFormatDate(out, length, day, month, year);
}
// Here withSeconds stands before the time values, whereas KZFFormatTimeNow takes it last.
int KZFFormatTime(WCHAR* out, uint16_t length, uint8_t withSeconds, uint16_t hour, uint16_t minute,
                  uint16_t second) {
  return KZFormatTime(out, length, withSeconds, hour, minute, second);
}

uint32_t KZFSetInputMode(uint32_t mode) { return KZSetInputMode(mode); }

int KZFShowMessage(const WCHAR* text) { return KZShowAppMessage(text); }

uint16_t KZFTellPlayerOnce(uint16_t messageId, const WCHAR* first, const WCHAR* second) {
  return KZTellPlayerOnce(messageId, first, second);
}

void KZFTellStorageNotices() { KZTellStorageEvents(); }

int KZFShowMessageFormat(const WCHAR* format, ...) {
  // Longer messages are cut to 1023 characters. The work goes through KZFFormatV because variable
  // arguments can only be handed on as a va_list.
  WCHAR text[1024];
  va_list args;
  va_start(args, format);
  KZFFormatV(text, 1024, format, args);
  va_end(args);
  return KZShowAppMessage(text);
}

int KZFShowBuildDetails(const WCHAR* date, const WCHAR* time) { return KZShowBuildDetails(date, time); }

// Without a settings file this reports failure instead of passing quietly, so a caller can tell
// that nothing was written.
KZErrorCode KZFWriteSettings(uint8_t plainOnly) {
  KZSaveFile* file = KZGetSettingsFile();
  return file != nullptr ? file->write(plainOnly) : KZErrorCode(KZ_ERR_FAILED);
}

KZErrorCode KZFVerifySettings() {
  KZSaveFile* file = KZGetSettingsFile();
  if (file == nullptr) return KZ_ERR_FAILED;
  // Holds the window title plus the 9 characters of "-Settings" and a terminator: a title "Foo"
  // gives "Foo-Settings". A title of more than 150 characters would push part of the suffix out.
  WCHAR name[160];
  KZFFormat(name, 160, u"%s-Settings", KZGetShellState()->windowTitle);
  return file->verify(name);
}

// Finds or creates KZF / app, next to the prefs section that the preferences use. The caller owns
// the returned section object and gets null without a settings file; the objects for the root and
// KZF levels are dropped on return.
std::unique_ptr<KZSaveSection> KZFOpenAppSection() {
  KZSaveFile* file = KZGetSettingsFile();
  if (file == nullptr) return nullptr;
  const std::unique_ptr<KZSaveSection> root = file->getRootSection();
  const std::unique_ptr<KZSaveSection> kzf = KZSaveSection::openSection(root.get(), "KZF", KZ_SECTION_CREATE);
  return KZSaveSection::openSection(kzf.get(), "app", KZ_SECTION_CREATE);
}
