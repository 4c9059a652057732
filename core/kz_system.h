// System services: time, randomness, the kind of device, memory, folders, language, the sound
// profile, the battery, local time and its formatting, message boxes and the web browser. Each is a
// thin wrapper over one or two platform calls that fixes the units and codes callers rely on: time
// in hundredths of a second, the device as one 16-bit code, profiles and battery states as small
// enumerations. Every function answers with its neutral value when the platform call fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kz_types.h"

// High byte: family (3 Pocket PC, 4 Smartphone); low byte: system generation.
typedef uint16_t KZPlatformCode;
enum : KZPlatformCode {
  KZ_PLATFORM_UNKNOWN = 0,
  KZ_PLATFORM_PALMSIZE_3 = 0x300,
  KZ_PLATFORM_POCKETPC_3 = 0x302,
  KZ_PLATFORM_POCKETPC_4 = 0x303,
  KZ_PLATFORM_POCKETPC_5 = 0x305,
  KZ_PLATFORM_POCKETPC_5_2 = 0x306,
  KZ_PLATFORM_SMARTPHONE_3 = 0x402,
  KZ_PLATFORM_SMARTPHONE_4 = 0x403,
  KZ_PLATFORM_SMARTPHONE_5 = 0x405,
  KZ_PLATFORM_SMARTPHONE_5_2 = 0x406,
};
constexpr uint8_t KZ_FAMILY_POCKETPC = 3;
constexpr uint8_t KZ_FAMILY_SMARTPHONE = 4;

enum KZSoundProfile : uint32_t {
  KZ_PROFILE_UNKNOWN = 0,
  KZ_PROFILE_NORMAL = 1,
  KZ_PROFILE_SILENT = 2,
  KZ_PROFILE_VIBRATE = 3,  // also "Meeting"
  KZ_PROFILE_OUTDOOR = 4,
  KZ_PROFILE_AUTOMATIC = 5,
};

enum : uint32_t {
  KZ_BATTERY_UNKNOWN = 0,
  KZ_BATTERY_HIGH = 1,
  KZ_BATTERY_LOW = 2,
  KZ_BATTERY_CRITICAL = 3,
  KZ_BATTERY_CHARGING = 4,
  KZ_BATTERY_NONE = 5,
};

struct KZBatteryStatus {
  uint32_t state;   // KZ_BATTERY_*
  uint8_t percent;  // the platform's value; its "unknown" (255) is reported as 1
};

struct KZLocalTime {
  uint16_t year;
  uint16_t month;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint32_t dayOfWeek;  // 0 Sunday
};

// The library clock in 1/100 s: the platform's 32-bit millisecond count divided by 10. It wraps
// from KZ_TICKS_WRAP - 1 to 0, so intervals must be measured with KZTicksSince.
uint32_t KZGetTicks();
constexpr uint32_t KZ_TICKS_WRAP = 429496730u;  // (2^32 ms) / 10, rounded up
// Hundredths of a second from `earlier` to `now`, correct across one wrap of the clock.
uint32_t KZTicksSince(uint32_t now, uint32_t earlier);

// Suspends the calling thread for n hundredths of a second.
void KZSleep(uint32_t n);
// The platform runtime's rand() mod n; 0 when n is 0 (the generator is then not called).
uint32_t KZRandom(uint32_t n);

uint32_t KZGetOSMajorVersion();
uint32_t KZGetOSMinorVersion();
// 771 from system 4.20 on; below that 768 for builds before 11171, else 770.
uint16_t KZGetPlatformVersionCode();
KZPlatformCode KZGetPlatformCode();
// True on a device of the Smartphone family (high byte 4 of the platform code).
bool KZIsSmartphone();

uint32_t _GetDeviceModel();    // always 0 on this platform
uint32_t _GetPlatformExtra();  // always 0
uint32_t _GetCreatorCode();    // the configuration block's creator code
uint32_t KZGetProcessorType();
uint32_t KZGetFreeMemory();

// The program file's folder with its trailing backslash; `out` holds MAX_PATH characters.
void KZGetAppDirectory(WCHAR* out);
// A language id chosen from the user's default language.
uint16_t KZGetSystemLanguage();
KZSoundProfile KZGetSoundProfile();
// Fills the status from the platform's power status; returns the platform call's result.
BOOL KZGetBatteryStatus(KZBatteryStatus* status);
void KZGetLocalTime(KZLocalTime* time);

// Locale-formatted dates and times (the user's default locale and formats). Each returns 0; an
// output is left unchanged when formatting fails. Lengths are the buffers' capacities.
int KZFormatNow(WCHAR* dateOut, WCHAR* timeOut, uint16_t dateLength, uint16_t timeLength,
                uint8_t withSeconds);
int KZFormatDateNow(WCHAR* out, uint16_t length);
int KZFormatTimeNow(WCHAR* out, uint16_t length, uint8_t withSeconds);
int KZFormatDateTime(WCHAR* dateOut, WCHAR* timeOut, uint16_t dateLength, uint16_t timeLength,
                     uint8_t withSeconds, uint16_t hour, uint16_t minute, uint16_t second,
                     uint16_t day, uint16_t month, uint16_t year);
int KZFormatDate(WCHAR* out, uint16_t length, uint16_t day, uint16_t month, uint16_t year);
int KZFormatTime(WCHAR* out, uint16_t length, uint8_t withSeconds, uint16_t hour, uint16_t minute,
                 uint16_t second);

// Shows message resource `id`, a four-field "type|title|text|buttons" string: 0 for OK or Yes,
// 1 for Cancel or No, 0xFFFF when nothing was shown.
uint16_t _ShowMessageResource(uint16_t id);
// The same for a message text already loaded (type|title|text|buttons).
uint16_t _ShowMessageText(std::u16string_view message);
// Runs dialog resource `id`; -1 (none can be run on this platform).
int KZShowDialog(uint16_t id);
int KZShowAppMessage(const WCHAR* text);
int KZShowBuildDetails(const WCHAR* applicationDate, const WCHAR* applicationTime);
// The library's build stamp (from the build, not the compiler's clock, so builds reproduce).
void KZGetLibraryBuildDate(WCHAR* dateOut, size_t dateCapacity, WCHAR* timeOut, size_t timeCapacity);

// Opens an http or https address in the web browser, as one argument. Addresses without a scheme
// get "http://"; any other scheme is refused. Returns 0, or -1 when refused or not started.
int KZOpenUrl(const WCHAR* url);

// Conversions in the system code page, at most 260 units and never past `capacity`; return the
// count written without the terminator.
int KZWideToMultiByte(const WCHAR* in, char* out, size_t capacity);
int KZMultiByteToWide(const char* in, WCHAR* out, size_t capacity);

// The logical screen and the window area (240 x 268 until the screen layout sets them).
int16_t KZGetLogicalScreenWidth();
int16_t KZGetLogicalScreenHeight();
int16_t KZGetScreenWidth();
int16_t KZGetScreenHeight();
void KZSetLogicalScreenSize(int16_t width, int16_t height);
void KZSetScreenSize(int16_t width, int16_t height);
