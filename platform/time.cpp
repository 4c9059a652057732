// Time: the tick count and sleeping from the backend's clock (virtual when headless), the local
// and system time from the host's clock (or a fixed time for tests), and dates and times
// formatted the way the user's locale writes them (its short date, its time, the time without
// seconds). Not provided: picture formats ("dd/MM/yyyy") and named locales; nothing passes them.
#include <langinfo.h>
#include <locale.h>
#include <sys/time.h>

#include <ctime>
#include <mutex>
#include <optional>

#include "backend.h"
#include "system_internal.h"
#include "wce_device.h"

namespace wce {
namespace {
std::mutex g_timeLock;
std::optional<SYSTEMTIME> g_fixedTime;

SYSTEMTIME fromTm(const struct tm& t, long milliseconds) {
  SYSTEMTIME s;
  s.wYear = WORD(t.tm_year + 1900);
  s.wMonth = WORD(t.tm_mon + 1);
  s.wDayOfWeek = WORD(t.tm_wday);
  s.wDay = WORD(t.tm_mday);
  s.wHour = WORD(t.tm_hour);
  s.wMinute = WORD(t.tm_min);
  s.wSecond = WORD(t.tm_sec);
  s.wMilliseconds = WORD(milliseconds);
  return s;
}

void now(SYSTEMTIME* out, bool local) {
  {
    std::lock_guard<std::mutex> lock(g_timeLock);
    if (g_fixedTime) {
      *out = *g_fixedTime;
      return;
    }
  }
  struct timeval tv;
  ::gettimeofday(&tv, nullptr);
  time_t secs = tv.tv_sec;
  struct tm t;
  if (local) ::localtime_r(&secs, &t);
  else ::gmtime_r(&secs, &t);
  *out = fromTm(t, long(tv.tv_usec / 1000));
}

// The user's locale for dates and times (from the environment), or the C locale.
locale_t userTimeLocale() {
  static locale_t loc = [] {
    locale_t l = ::newlocale(LC_TIME_MASK, "", nullptr);
    return l ? l : ::newlocale(LC_TIME_MASK, "C", nullptr);
  }();
  return loc;
}

bool toTm(const SYSTEMTIME& s, struct tm& t) {
  if (s.wMonth < 1 || s.wMonth > 12 || s.wDay < 1 || s.wDay > 31 || s.wHour > 23 || s.wMinute > 59 ||
      s.wSecond > 59)
    return false;
  t = {};
  t.tm_year = s.wYear - 1900;
  t.tm_mon = s.wMonth - 1;
  t.tm_mday = s.wDay;
  t.tm_hour = s.wHour;
  t.tm_min = s.wMinute;
  t.tm_sec = s.wSecond;
  // The weekday follows from the date (the locale's date may name it).
  struct tm copy = t;
  time_t when = ::timegm(&copy);
  if (copy.tm_mday != t.tm_mday || copy.tm_mon != t.tm_mon) return false;  // 31 April and the like
  (void)when;
  t.tm_wday = copy.tm_wday;
  t.tm_yday = copy.tm_yday;
  return true;
}

// The locale's time format without its seconds, e.g. "%H:%M:%S" -> "%H:%M", "%I:%M:%S %p" -> "%I:%M %p".
std::string withoutSeconds(std::string f) {
  for (size_t at = f.find("%T"); at != std::string::npos; at = f.find("%T")) f.replace(at, 2, "%H:%M");
  for (size_t at = f.find("%r"); at != std::string::npos; at = f.find("%r")) f.replace(at, 2, "%I:%M %p");
  for (size_t at = f.find("%S"); at != std::string::npos; at = f.find("%S")) {
    size_t from = at;
    if (from > 0 && f[from - 1] != '%' && f[from - 1] != ' ') --from;  // the separator before it
    f.erase(from, at + 2 - from);
  }
  return f;
}

int formatInto(const char* pattern, const SYSTEMTIME* given, bool local, LPCWSTR format, LPWSTR out,
               int size) {
  if (format != nullptr || size < 0 || (size > 0 && out == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  SYSTEMTIME s;
  if (given) s = *given;
  else now(&s, local);
  struct tm t;
  if (!toTm(s, t)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  char text[256];
  size_t n = ::strftime_l(text, sizeof text, pattern, &t, userTimeLocale());
  std::u16string wide = fromHostText(std::string_view(text, n));
  int needed = int(wide.size()) + 1;
  if (size == 0) return needed;
  if (needed > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  for (size_t i = 0; i < wide.size(); ++i) out[i] = wide[i];
  out[wide.size()] = 0;
  return needed;
}
}  // namespace

uint64_t tickCount64() { return backend().ticks(); }

void setFixedTime(std::optional<SYSTEMTIME> time) {
  std::lock_guard<std::mutex> lock(g_timeLock);
  g_fixedTime = time;
}

}  // namespace wce

using namespace wce;

DWORD GetTickCount() { return DWORD(backend().ticks()); }
void Sleep(DWORD milliseconds) { backend().sleep(milliseconds); }

void GetLocalTime(LPSYSTEMTIME time) {
  if (time) now(time, true);
}
void GetSystemTime(LPSYSTEMTIME time) {
  if (time) now(time, false);
}

int GetDateFormatW(LCID, DWORD, const SYSTEMTIME* date, LPCWSTR format, LPWSTR out, int size) {
  return formatInto("%x", date, true, format, out, size);
}

int GetTimeFormatW(LCID, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR out, int size) {
  std::string pattern = "%X";
  if (flags & TIME_NOSECONDS) {
    const char* t = ::nl_langinfo_l(T_FMT, userTimeLocale());
    pattern = withoutSeconds(t && *t ? t : "%H:%M:%S");
  }
  return formatInto(pattern.c_str(), time, true, format, out, size);
}
