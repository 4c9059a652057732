// System services (see kz_system.h): thin wrappers over the platform's clock, random generator,
// version and platform queries, memory status, registry, power status, local time and locale
// formatting, string resources, message boxes and process creation. Holds no state but the screen
// sizes the screen layout reports. Does not lay out the screen or own any window.
#include "kz_system.h"

#include <cstdarg>
#include <cstring>
#include <string>
#include <string_view>

#include "kz_app_shell.h"
#include "kz_error.h"
#include "wce.h"

#ifndef GLINTFALL_BUILD_TIME
#define GLINTFALL_BUILD_TIME ""
#endif

namespace {

// The logical and the screen pair both start at 240 by 268 and are independent: each setter
// replaces its own pair and leaves the other as it was.
int16_t g_logicalWidth = 240;
int16_t g_logicalHeight = 268;
int16_t g_screenWidth = 240;
int16_t g_screenHeight = 268;

// The size field has to be filled in before the call, because GetVersionExW uses it to tell which
// structure it was given. On false the callers ignore `info` and answer with their own fallback.
bool _GetVersion(OSVERSIONINFOW* info) {
  std::memset(info, 0, sizeof(*info));
  info->dwOSVersionInfoSize = sizeof(*info);
  return GetVersionExW(info) != FALSE;
}

bool _Equals(const WCHAR* a, std::u16string_view b) { return std::u16string_view(a) == b; }

// Folds only ASCII a to z, by subtracting 32 ('h' is 104, 'H' is 72), so the result does not
// depend on the user's locale. Other characters must match exactly.
bool _EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = char16_t(x - 32);
    if (y >= u'a' && y <= u'z') y = char16_t(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Copies a terminated result into `out` only when it fits, so a failure leaves `out` unchanged.
void _CopyOut(WCHAR* out, uint16_t length, const WCHAR* text, int count) {
  // `count` is the formatter's return value and includes the terminator: "12:30" has a count of 6,
  // so a buffer of 6 takes it and one of 5 stays untouched. A failed format returns 0 and is
  // dropped here too.
  if (out == nullptr || length == 0 || count <= 0 || size_t(count) > length) return;
  std::memcpy(out, text, size_t(count) * sizeof(WCHAR));
  out[count - 1] = 0;
}

void _FormatDate(WCHAR* out, uint16_t length, const SYSTEMTIME* moment) {
  WCHAR text[128];
  // A null `moment` makes the platform format the current local date. A failure gives n = 0, which
  // _CopyOut turns into "leave the caller's buffer alone".
  int n = GetDateFormatW(LOCALE_USER_DEFAULT, 0, moment, nullptr, text, 128);
  _CopyOut(out, length, text, n);
}

void _FormatTime(WCHAR* out, uint16_t length, const SYSTEMTIME* moment, uint8_t withSeconds) {
  WCHAR text[128];
  int n = GetTimeFormatW(LOCALE_USER_DEFAULT, withSeconds ? 0 : TIME_NOSECONDS, moment, nullptr,
                         text, 128);
  _CopyOut(out, length, text, n);
}

// The weekday and the milliseconds stay zero. Callers that need only a date or only a time pass
// zeros for the other half.
SYSTEMTIME _Moment(uint16_t hour, uint16_t minute, uint16_t second, uint16_t day, uint16_t month,
                   uint16_t year) {
  SYSTEMTIME t;
  std::memset(&t, 0, sizeof(t));
  t.wYear = year;
  t.wMonth = month;
  t.wDay = day;
  t.wHour = hour;
  t.wMinute = minute;
  t.wSecond = second;
  return t;
}

// Widens the ASCII build stamp; "unknown" when the build gave none.
void _BuildStamp(WCHAR* date, size_t dateCapacity, WCHAR* time, size_t timeCapacity) {
  std::string_view stamp(GLINTFALL_BUILD_TIME);
  if (stamp.empty()) stamp = "unknown";
  size_t space = stamp.find(' ');
  // The first space separates date from time, so "A B C" gives "A" and "B C". Without a space,
  // `space` is npos: the whole stamp becomes the date and the time is empty.
  std::string_view d = stamp.substr(0, space);
  std::string_view t = space == std::string_view::npos ? std::string_view() : stamp.substr(space + 1);
  auto put = [](WCHAR* out, size_t capacity, std::string_view s) {
    if (out == nullptr || capacity == 0) return;
    size_t n = 0;
    // Stops one short of the capacity to keep room for the terminator, so a 64-character buffer
    // takes at most 63 characters of the stamp. The cast through uint8_t keeps a char above 127
    // from being sign-extended.
    for (; n < s.size() && n + 1 < capacity; ++n) out[n] = WCHAR(uint8_t(s[n]));
    out[n] = 0;
  };
  put(date, dateCapacity, d);
  put(time, timeCapacity, t);
}

}  // namespace

// --- time and randomness -----------------------------------------------------------------------

uint32_t KZGetTicks() { return DWORD(GetTickCount()) / 10; }

// Ticks are the millisecond counter divided by ten, so they restart at zero well before a uint32_t
// would overflow, and plain unsigned subtraction would be wrong across the restart. With `earlier`
// 5 below KZ_TICKS_WRAP and `now` at 3, the result is 8. At most one restart between the two
// readings can be accounted for.
uint32_t KZTicksSince(uint32_t now, uint32_t earlier) {
  if (now >= earlier) return now - earlier;
  return uint32_t(uint64_t(now) + KZ_TICKS_WRAP - earlier);
}

// `n` is in ticks of 10 ms. The product is tested in 64 bits, since from n = 429496730 on it no
// longer fits in 32. The cap stays one below 0xFFFFFFFF because Sleep takes that value as an
// endless wait.
void KZSleep(uint32_t n) { Sleep(DWORD(uint64_t(n) * 10 > 0xFFFFFFFEu ? 0xFFFFFFFEu : n * 10)); }

// The result lies in 0 to n - 1, so n = 6 gives 0 to 5. Zero is answered first because the
// remainder would divide by it.
uint32_t KZRandom(uint32_t n) {
  if (n == 0) return 0;
  return uint32_t(wce::rand()) % n;
}

// --- the device --------------------------------------------------------------------------------

uint32_t KZGetOSMajorVersion() {
  OSVERSIONINFOW v;
  return _GetVersion(&v) ? v.dwMajorVersion : 0;
}

uint32_t KZGetOSMinorVersion() {
  OSVERSIONINFOW v;
  return _GetVersion(&v) ? v.dwMinorVersion : 0;
}

// From OS version 4.20 on the answer is 771 whatever the build. Below that the build number
// decides: 11170 gives 768, 11171 gives 770. A failed version query also gives 768.
uint16_t KZGetPlatformVersionCode() {
  if (KZIsOSVersionAtLeast(4, 20)) return 771;
  OSVERSIONINFOW v;
  if (!_GetVersion(&v)) return 768;
  return v.dwBuildNumber < 11171 ? 768 : 770;
}

// Works in two steps: the OS version selects the candidate codes, then the platform type string
// selects among them. A string that matches no candidate gives KZ_PLATFORM_UNKNOWN.
KZPlatformCode KZGetPlatformCode() {
  OSVERSIONINFOW v;
  if (!_GetVersion(&v) || v.dwMajorVersion < 3) return KZ_PLATFORM_UNKNOWN;
  WCHAR text[100];  // 200 bytes
  std::memset(text, 0, sizeof(text));
  BOOL ok = SystemParametersInfoW(SPI_GETPLATFORMTYPE, sizeof(text), text, 0);
  text[99] = 0;
  // The error code is read straight after the failed call, before another platform call can
  // replace it.
  bool denied = !ok && GetLastError() == ERROR_ACCESS_DENIED;

  // `palm` gets a real code only for version 3. Elsewhere it stays unknown, which switches off the
  // "Palm PC2" comparison below.
  KZPlatformCode pocket, phone, palm = KZ_PLATFORM_UNKNOWN;
  bool deniedIsPhone = true;
  if (v.dwMajorVersion == 3) {
    pocket = KZ_PLATFORM_POCKETPC_3;
    phone = KZ_PLATFORM_SMARTPHONE_3;
    palm = KZ_PLATFORM_PALMSIZE_3;
  } else if (v.dwMajorVersion == 4) {
    pocket = KZ_PLATFORM_POCKETPC_4;
    phone = KZ_PLATFORM_SMARTPHONE_4;
  } else if (v.dwMinorVersion != 2) {
    // Reached by each major version above 4 whose minor version is not 2, so 5.1 and 6.0 both get
    // these codes.
    pocket = KZ_PLATFORM_POCKETPC_5;
    phone = KZ_PLATFORM_SMARTPHONE_5;
  } else {
    pocket = KZ_PLATFORM_POCKETPC_5_2;
    phone = KZ_PLATFORM_SMARTPHONE_5_2;
    deniedIsPhone = false;
  }
  // Being denied the platform type is itself taken as the sign of a smartphone, except where the
  // minor version 2 branch cleared the flag. A denied 5.1 gives KZ_PLATFORM_SMARTPHONE_5, a denied
  // 5.2 gives unknown, and so does any other error.
  if (!ok) return denied && deniedIsPhone ? phone : KZPlatformCode(KZ_PLATFORM_UNKNOWN);
  if (_Equals(text, u"PocketPC")) return pocket;
  if (_Equals(text, u"SmartPhone")) return phone;
  if (palm != KZ_PLATFORM_UNKNOWN && _Equals(text, u"Palm PC2")) return palm;
  return KZ_PLATFORM_UNKNOWN;
}

// Dropping the low eight bits leaves the family part of the code, so the OS version does not
// matter here. The platform is queried afresh on each call.
bool KZIsSmartphone() { return (KZGetPlatformCode() >> 8) == KZ_FAMILY_SMARTPHONE; }

uint32_t _GetDeviceModel() { return 0; }
uint32_t _GetPlatformExtra() { return 0; }
uint32_t _GetCreatorCode() { return KZGetConfiguration()->creatorCode; }

uint32_t KZGetProcessorType() {
  SYSTEM_INFO info;
  std::memset(&info, 0, sizeof(info));
  GetSystemInfo(&info);
  return info.dwProcessorType;
}

// Counts available physical memory, not address space or storage, narrowed to 32 bits.
uint32_t KZGetFreeMemory() {
  MEMORYSTATUS status;
  std::memset(&status, 0, sizeof(status));
  status.dwLength = sizeof(status);
  GlobalMemoryStatus(&status);
  return uint32_t(status.dwAvailPhys);
}

// `out` needs room for MAX_PATH characters, as no capacity is passed. The trailing backslash is
// kept so that a file name can be appended directly: "\Games\Glint.exe" has its last backslash at
// index 6, so 7 characters are copied and the result is "\Games\".
void KZGetAppDirectory(WCHAR* out) {
  if (out == nullptr) return;
  WCHAR path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A return of MAX_PATH or more means the path was cut short; the folder is then left empty
  // instead of wrong. The check also keeps path[n] inside the array.
  if (n == 0 || n >= MAX_PATH) {
    out[0] = 0;
    return;
  }
  path[n] = 0;
  DWORD cut = 0;  // just after the last backslash; none leaves an empty folder
  for (DWORD i = 0; i < n; ++i)
    if (path[i] == u'\\') cut = i + 1;
  std::memcpy(out, path, cut * sizeof(WCHAR));
  out[cut] = 0;
}

uint16_t KZGetSystemLanguage() {
  LANGID id = GetUserDefaultLangID();
  // A LANGID holds the primary language in its low 10 bits and the sublanguage above them.
  // Austrian German, 0x0C07, splits into primary 7 and sub 3 and so maps to 1031, the one German
  // id returned here.
  unsigned primary = id & 0x3FF;
  unsigned sub = id >> 10;
  switch (primary) {
    case 4:  // Chinese: simplified for the PRC and Singapore, else traditional
      return (sub == 2 || sub == 4) ? 2052 : 1028;
    case 6: return 1030;
    case 7: return 1031;
    case 9: return sub == 2 ? 2057 : 1033;
    // Sublanguages 1 and 3 are the two sort orders of Spain; the other Spanish variants share the
    // Mexican id.
    case 10: return (sub == 1 || sub == 3) ? 1034 : 2058;
    case 11: return 1035;
    case 12: return 1036;
    case 16: return 1040;
    case 17: return 1041;
    case 18: return 1042;
    case 19: return 1043;
    case 20: return 1044;
    case 22: return sub == 2 ? 2070 : 1046;
    case 25: return 1049;
    case 29: return 1053;
    // A language without a case falls back to US English.
    default: return 1033;
  }
}

KZSoundProfile KZGetSoundProfile() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, u"ControlPanel\\Profiles\\", 0, KEY_ALL_ACCESS, &key) !=
      ERROR_SUCCESS)
    return KZ_PROFILE_UNKNOWN;
  WCHAR value[101];
  std::memset(value, 0, sizeof(value));
  // The query may fill 100 of the 101 characters, so the last one stays zero and the string ends
  // even if the registry value was stored without a terminator. A longer value makes the query
  // fail, which reads as an unknown profile.
  DWORD type = 0, size = 100 * sizeof(WCHAR);
  LONG r = RegQueryValueExW(key, u"ActiveProfile", nullptr, &type, reinterpret_cast<LPBYTE>(value),
                            &size);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS || type != REG_SZ) return KZ_PROFILE_UNKNOWN;
  value[100] = 0;
  // Names are compared with exact case. "Meeting" has no profile of its own and counts as vibrate.
  static const struct {
    const char16_t* name;
    KZSoundProfile profile;
  } kProfiles[] = {{u"Normal", KZ_PROFILE_NORMAL},   {u"Silent", KZ_PROFILE_SILENT},
                   {u"Vibrate", KZ_PROFILE_VIBRATE}, {u"Meeting", KZ_PROFILE_VIBRATE},
                   {u"Outdoor", KZ_PROFILE_OUTDOOR}, {u"Automatic", KZ_PROFILE_AUTOMATIC}};
  for (const auto& p : kProfiles)
    if (_Equals(value, p.name)) return p.profile;
  return KZ_PROFILE_UNKNOWN;
}

BOOL KZGetBatteryStatus(KZBatteryStatus* status) {
  SYSTEM_POWER_STATUS_EX power;
  std::memset(&power, 0, sizeof(power));
  // FALSE accepts the system's cached power information instead of having the battery driver asked
  // again. A null `status` is allowed and yields just the call's result.
  BOOL r = GetSystemPowerStatusEx(&power, FALSE);
  if (status == nullptr) return r;
  if (!r) {
    status->state = KZ_BATTERY_UNKNOWN;
    status->percent = 1;
    return r;
  }
  // The flag is compared as a whole value, not bit by bit, so a value outside these cases ends as
  // unknown.
  switch (power.BatteryFlag) {
    case 1: status->state = KZ_BATTERY_HIGH; break;
    case 2: status->state = KZ_BATTERY_LOW; break;
    case 4: status->state = KZ_BATTERY_CRITICAL; break;
    case 8: status->state = KZ_BATTERY_CHARGING; break;
    case 128: status->state = KZ_BATTERY_NONE; break;
    default: status->state = KZ_BATTERY_UNKNOWN; break;
  }
  // 255 is the platform's "unknown" percentage. It is reported as 1, the same figure the failure
  // path above gives, so a percent of 1 does not by itself prove a nearly empty battery.
  status->percent = power.BatteryLifePercent == 255 ? 1 : power.BatteryLifePercent;
  return r;
}

void KZGetLocalTime(KZLocalTime* time) {
  if (time == nullptr) return;
  SYSTEMTIME t;
  GetLocalTime(&t);
  time->year = t.wYear;
  time->month = t.wMonth;
  time->day = t.wDay;
  time->hour = t.wHour;
  time->minute = t.wMinute;
  time->second = t.wSecond;
  time->dayOfWeek = t.wDayOfWeek;
}

// --- dates and times as text -------------------------------------------------------------------

int KZFormatNow(WCHAR* dateOut, WCHAR* timeOut, uint16_t dateLength, uint16_t timeLength,
                uint8_t withSeconds) {
  // Either buffer may be null or have length 0, in which case _CopyOut skips that half. The return
  // value is 0 even when nothing was written, so callers who need to notice that should preset the
  // buffers.
  _FormatDate(dateOut, dateLength, nullptr);
  _FormatTime(timeOut, timeLength, nullptr, withSeconds);
  return 0;
}

int KZFormatDateNow(WCHAR* out, uint16_t length) {
  _FormatDate(out, length, nullptr);
  return 0;
}

int KZFormatTimeNow(WCHAR* out, uint16_t length, uint8_t withSeconds) {
  _FormatTime(out, length, nullptr, withSeconds);
  return 0;
}

int KZFormatDateTime(WCHAR* dateOut, WCHAR* timeOut, uint16_t dateLength, uint16_t timeLength,
                     uint8_t withSeconds, uint16_t hour, uint16_t minute, uint16_t second,
                     uint16_t day, uint16_t month, uint16_t year) {
  // One moment serves both halves. If the platform rejects the values, the buffers keep their
  // earlier content and the result is still 0.
  SYSTEMTIME t = _Moment(hour, minute, second, day, month, year);
  _FormatDate(dateOut, dateLength, &t);
  _FormatTime(timeOut, timeLength, &t, withSeconds);
  return 0;
}

int KZFormatDate(WCHAR* out, uint16_t length, uint16_t day, uint16_t month, uint16_t year) {
  SYSTEMTIME t = _Moment(0, 0, 0, day, month, year);
  _FormatDate(out, length, &t);
  return 0;
}

int KZFormatTime(WCHAR* out, uint16_t length, uint8_t withSeconds, uint16_t hour, uint16_t minute,
                 uint16_t second) {
  SYSTEMTIME t = _Moment(hour, minute, second, 0, 0, 0);
  _FormatTime(out, length, &t, withSeconds);
  return 0;
}

// --- message boxes -----------------------------------------------------------------------------

// The device looks for a dialog resource of the id first; this program ships no dialog resources
// and the platform runs no dialogs, so a message is always the four-field string.
uint16_t _ShowMessageResource(uint16_t id) {
  WCHAR text[1001];
  int n = LoadStringW(KZGetInstance(), id, text, 1001);
  // A missing string gives 0xFFFF, the same answer as a malformed message or a box that could not
  // be shown.
  if (n <= 0) return 0xFFFF;
  return _ShowMessageText(std::u16string_view(text, size_t(n)));
}

// Expects four fields separated by bars: kind, title, body, buttons, as in "WARNING|Quit|Leave the
// game?|YesNo". Returns 0 for OK or Yes, 1 for Cancel or No, and 0xFFFF when a field is missing or
// the box gives another result.
uint16_t _ShowMessageText(std::u16string_view all) {

  std::u16string_view field[4];
  size_t from = 0;
  for (int i = 0; i < 4; ++i) {
    size_t bar = all.find(u'|', from);
    if (i < 3 && bar == std::u16string_view::npos) return 0xFFFF;  // a field is missing
    // The fourth field ends at the next bar or at the end of the text, so "a|b|c|d|e" yields "d"
    // and the rest is ignored. "a|b|c" has already been refused, as its third field has no bar
    // after it.
    field[i] = all.substr(from, bar == std::u16string_view::npos ? std::u16string_view::npos : bar - from);
    from = bar == std::u16string_view::npos ? all.size() : bar + 1;
  }

  UINT flags = MB_SETFOREGROUND;
  if (_EqualsNoCase(field[0], u"CONFIRMATION")) flags |= MB_ICONQUESTION;
  else if (_EqualsNoCase(field[0], u"WARNING")) flags |= MB_ICONEXCLAMATION;
  else if (_EqualsNoCase(field[0], u"ERROR")) flags |= MB_ICONSTOP;
  else if (_EqualsNoCase(field[0], u"INFORMATION")) flags |= MB_ICONINFORMATION;
  // Unlike the kind, the buttons are matched with exact case. Anything else leaves the plain OK
  // box, just as an unknown kind leaves a box without an icon.
  if (field[3] == u"OKCancel") flags |= MB_OKCANCEL;
  else if (field[3] == u"YesNo") flags |= MB_YESNO;

  // The fields are views into the middle of the message and have no terminator, so they are copied
  // before their c_str() goes to the platform.
  std::u16string title(field[1]), body(field[2]);
  int r = MessageBoxW(KZGetMainWindow(), body.c_str(), title.c_str(), flags);
  if (r == IDOK || r == IDYES) return 0;
  if (r == IDCANCEL || r == IDNO) return 1;
  return 0xFFFF;
}

// No dialog resources exist here (see above): nothing is shown, as when a dialog cannot be made.
int KZShowDialog(uint16_t) { return -1; }

// Has no owner window, so it does not depend on the main window existing. The result is the
// platform's own button id, not the 0 or 1 of _ShowMessageText.
int KZShowAppMessage(const WCHAR* text) {
  return MessageBoxW(nullptr, text != nullptr ? text : u"", u"Application Message",
                     MB_SETFOREGROUND | MB_TOPMOST);
}

int KZShowBuildDetails(const WCHAR* applicationDate, const WCHAR* applicationTime) {
  WCHAR date[64], time[64];
  _BuildStamp(date, 64, time, 64);
  std::u16string text = u"KZL Build:\n";
  text += date;
  text += u"\n";
  text += time;
  text += u"\n\nApplication Build:\n";
  text += applicationDate != nullptr ? applicationDate : u"";
  text += u"\n";
  text += applicationTime != nullptr ? applicationTime : u"";
  return MessageBoxW(nullptr, text.c_str(), u"Build Details", MB_TOPMOST);
}

void KZGetLibraryBuildDate(WCHAR* dateOut, size_t dateCapacity, WCHAR* timeOut, size_t timeCapacity) {
  _BuildStamp(dateOut, dateCapacity, timeOut, timeCapacity);
}

// --- the web browser ---------------------------------------------------------------------------

int KZOpenUrl(const WCHAR* url) {
  if (url == nullptr || url[0] == 0) return -1;
  std::u16string_view u(url);
  // The limit applies to the text as given; the prefix added below can bring the address to 2055
  // characters.
  if (u.size() > 2048) return -1;
  for (char16_t c : u)
    if (c < 0x20 || c == 0x7F) return -1;  // no line breaks or controls in what the browser gets
  // Anything that is not already an http or https address becomes one, so no other scheme (a
  // file, a script) can ever reach the browser.
  std::u16string address;
  bool http = u.size() >= 7 && _EqualsNoCase(u.substr(0, 7), u"http://");
  bool https = u.size() >= 8 && _EqualsNoCase(u.substr(0, 8), u"https://");
  if (!http && !https) address = u"http://";
  address += u;
  PROCESS_INFORMATION process;
  std::memset(&process, 0, sizeof(process));
  // CreateProcessW takes its command line as a writable buffer, hence data() on the local string
  // instead of c_str().
  if (!CreateProcessW(u"iexplore.exe", address.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      nullptr, &process))
    return -1;
  // Closing the handles does not end the browser; it only gives up this program's references,
  // which would otherwise leak with each opened address. The 0 returned means the process started,
  // not that a page loaded.
  if (process.hThread != nullptr) CloseHandle(process.hThread);
  if (process.hProcess != nullptr) CloseHandle(process.hProcess);
  return 0;
}

// --- conversions -------------------------------------------------------------------------------

int KZWideToMultiByte(const WCHAR* in, char* out, size_t capacity) {
  if (in == nullptr || out == nullptr || capacity == 0) return 0;
  // At most 260 bytes are used, terminator included, however large the buffer is; this also keeps
  // the capacity within an int.
  int limit = capacity > 260 ? 260 : int(capacity);
  int n = WideCharToMultiByte(CP_ACP, 0, in, -1, out, limit, nullptr, nullptr);
  // Text that does not fit makes the conversion fail, so the caller gets an empty string and 0,
  // not a shortened text. The buffer is emptied because a failed call may have written part of it.
  if (n <= 0) {
    out[0] = 0;
    return 0;
  }
  out[n - 1] = 0;
  // With a source length of -1 the terminator is converted and counted: "abc" gives n = 4 and
  // returns 3.
  return n - 1;
}

int KZMultiByteToWide(const char* in, WCHAR* out, size_t capacity) {
  if (in == nullptr || out == nullptr || capacity == 0) return 0;
  // Here the capacity and the limit of 260 count wide characters, not bytes. Failure and the
  // returned length work as in KZWideToMultiByte.
  int limit = capacity > 260 ? 260 : int(capacity);
  int n = MultiByteToWideChar(CP_ACP, 0, in, -1, out, limit);
  if (n <= 0) {
    out[0] = 0;
    return 0;
  }
  out[n - 1] = 0;
  return n - 1;
}

// --- screen sizes ------------------------------------------------------------------------------

int16_t KZGetLogicalScreenWidth() { return g_logicalWidth; }
int16_t KZGetLogicalScreenHeight() { return g_logicalHeight; }
int16_t KZGetScreenWidth() { return g_screenWidth; }
int16_t KZGetScreenHeight() { return g_screenHeight; }
// Only records what the getters report; the values are stored unchecked, and no window is resized.
void KZSetLogicalScreenSize(int16_t width, int16_t height) {
  g_logicalWidth = width;
  g_logicalHeight = height;
}
void KZSetScreenSize(int16_t width, int16_t height) {
  g_screenWidth = width;
  g_screenHeight = height;
}
