// The trace entry and the system facade (see kz_error.h). Writes no log.
#include "kz_error.h"

#include <cstring>
#include <string>
#include <string_view>

#include "kz_app_shell.h"
#include "kz_settings.h"
#include "kz_system.h"
#include "wce.h"

int KZTrace(int, const char*, ...) { return 0; }

// --- facade ------------------------------------------------------------------------------------

uint16_t KZGetLanguage() { return KZGetSPrefs()->language; }
void KZSetLanguage(uint16_t language) { KZGetSPrefs()->language = language; }
void KZDetectLanguage() { KZSetLanguage(KZGetSystemLanguage()); }
int32_t KZGetDefaultLandscapeOrientation() { return KZGetSPrefs()->defaultLandscapeOrientation; }
void KZSetDefaultLandscapeOrientation(int32_t orientation) {
  KZGetSPrefs()->defaultLandscapeOrientation = orientation;
}

uint32_t KZGetCreatorCode() { return _GetCreatorCode(); }
uint32_t KZGetDeviceModel() { return _GetDeviceModel(); }
uint32_t KZGetPlatformExtra() { return _GetPlatformExtra(); }

uint8_t KZIsOSVersionAtLeast(uint32_t major, uint32_t minor) {
  uint32_t m = KZGetOSMajorVersion();
  return m > major || (m == major && KZGetOSMinorVersion() >= minor);
}
uint8_t KZIsOSVersionAtLeast16(uint16_t major, uint16_t minor) { return KZIsOSVersionAtLeast(major, minor); }

uint32_t KZGetRandom(uint32_t n) { return KZRandom(n); }

int16_t KZStrNCompare(const WCHAR* a, const WCHAR* b, size_t count) {
  int r = wcsncmp(a, b, count);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int16_t KZReplaceText(WCHAR* text, size_t capacity, const WCHAR* needle, const WCHAR* replacement,
                      size_t limit) {
  if (text == nullptr || needle == nullptr || replacement == nullptr || capacity == 0) return 0;
  std::u16string_view n(needle), r(replacement);
  if (n.empty()) return 0;
  size_t length = 0;
  while (length < capacity && text[length] != 0) ++length;
  std::u16string original(text, length), result;
  size_t from = 0, count = 0;
  while (count < limit) {
    size_t at = original.find(n, from);
    if (at == std::u16string::npos) break;
    result.append(original, from, at - from);
    result.append(r);
    from = at + n.size();  // go on after the occurrence: a replacement is never searched again
    ++count;
  }
  if (count == 0) return 0;
  result.append(original, from, std::u16string::npos);
  if (result.size() + 1 > capacity) return -1;
  std::memcpy(text, result.data(), result.size() * sizeof(WCHAR));
  text[result.size()] = 0;
  return count > INT16_MAX ? INT16_MAX : int16_t(count);
}

int16_t KZReplaceAll(WCHAR* text, size_t capacity, const WCHAR* needle, const WCHAR* replacement) {
  return KZReplaceText(text, capacity, needle, replacement, SIZE_MAX);
}
