// The emulated device's identity and the calls that report it: system version, platform type and
// maker text, work area, languages, memory, processor and power status. One record serves them
// all, so a test that switches it sees every one of them switch. Nothing here asks the host:
// the program sees the same device on every machine.
#include <cstring>
#include <mutex>

#include "system_internal.h"
#include "wce_device.h"

namespace wce {
namespace {
// Guards the flag and the record together, so that a reader never sees a half-written identity.
std::mutex g_deviceLock;
// While false, the identity is worked out afresh from the device options on each call, so a change
// of options shows at once.
bool g_identitySet = false;
DeviceIdentity g_identity;
}  // namespace

DeviceIdentity defaultDeviceIdentity(const DeviceOptions& options) {
  DeviceIdentity d;
  d.smartphone = options.smartphone;
  d.platformType = options.smartphone ? u"SmartPhone" : u"PocketPC";
  d.screenWidth = options.screenWidth;
  d.screenHeight = options.screenHeight;
  // The task bar runs along the top, 26 pixels at the usual density and twice that on VGA screens.
  int shorter = options.screenWidth < options.screenHeight ? options.screenWidth : options.screenHeight;
  // The shorter side decides, so turning the screen does not change the bar: 240x320 and 320x240
  // both get 26, 480x800 gets 52. For 240x320 the work area is then 0, 26, 240, 320.
  LONG bar = shorter >= 480 ? 52 : 26;
  d.workArea = RECT{0, bar, options.screenWidth, options.screenHeight};
  return d;
}

// Returns a copy, so callers can use it without the lock, and one that takes it once works from a
// single consistent identity.
DeviceIdentity deviceIdentity() {
  std::lock_guard<std::mutex> lock(g_deviceLock);
  return g_identitySet ? g_identity : defaultDeviceIdentity(deviceOptions());
}

void setDeviceIdentity(const DeviceIdentity& identity) {
  std::lock_guard<std::mutex> lock(g_deviceLock);
  g_identity = identity;
  g_identitySet = true;
}

// The old record stays in g_identity, but clearing the flag is enough to hide it.
void resetDeviceIdentity() {
  std::lock_guard<std::mutex> lock(g_deviceLock);
  g_identitySet = false;
}

}  // namespace wce

using namespace wce;

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DeviceIdentity d = deviceIdentity();
  info->dwMajorVersion = d.osMajor;
  info->dwMinorVersion = d.osMinor;
  info->dwBuildNumber = d.osBuild;
  info->dwPlatformId = VER_PLATFORM_WIN32_CE;
  info->szCSDVersion[0] = 0;
  return TRUE;
}

namespace {
// `bytes` counts bytes, not characters, and must cover the terminator: "PocketPC" needs (8 + 1) *
// 2 = 18. A buffer that is too short gets nothing, not a shortened text.
BOOL copyText(const std::u16string& text, UINT bytes, PVOID data) {
  size_t needed = (text.size() + 1) * sizeof(WCHAR);
  if (data == nullptr || bytes < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* out = static_cast<WCHAR*>(data);
  std::memcpy(out, text.data(), text.size() * sizeof(WCHAR));
  out[text.size()] = 0;
  return TRUE;
}
}  // namespace

// For the two text queries `param` is the buffer's size in bytes; the work area query ignores it,
// so there `data` must have room for a whole RECT.
BOOL SystemParametersInfoW(UINT action, UINT param, PVOID data, UINT) {
  DeviceIdentity d = deviceIdentity();
  switch (action) {
    case SPI_GETPLATFORMTYPE:
      // Tested before the buffer, so a denied query reports ERROR_ACCESS_DENIED even when the
      // buffer is null or too short.
      if (d.platformTypeDenied) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
      }
      return copyText(d.platformType, param, data);
    case SPI_GETOEMINFO:
      return copyText(d.oemInfo, param, data);
    case SPI_GETWORKAREA:
      if (data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      *static_cast<RECT*>(data) = d.workArea;
      return TRUE;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}

LANGID GetUserDefaultLangID() { return deviceIdentity().userLanguage; }
LANGID GetSystemDefaultLangID() { return deviceIdentity().systemLanguage; }

void GlobalMemoryStatus(LPMEMORYSTATUS status) {
  if (status == nullptr) return;
  DeviceIdentity d = deviceIdentity();
  std::memset(status, 0, sizeof *status);
  status->dwLength = sizeof *status;
  status->dwTotalPhys = d.totalMemory;
  status->dwAvailPhys = d.freeMemory;
  // With 64 MB in total and 16 MB free this is 100 - 25 = 75 percent. The product needs 64 bits,
  // since 64 MB times 100 no longer fits in 32, and a total of 0 gives a load of 0 instead of a
  // division by zero.
  status->dwMemoryLoad = d.totalMemory ? DWORD(100 - uint64_t(d.freeMemory) * 100 / d.totalMemory) : 0;
  status->dwTotalVirtual = 32u << 20;  // a device process has a 32 MB slot
  status->dwAvailVirtual = 24u << 20;
}

// These values are fixed and not part of the identity, so setDeviceIdentity does not change them.
void GetSystemInfo(LPSYSTEM_INFO info) {
  if (info == nullptr) return;
  std::memset(info, 0, sizeof *info);
  info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM;
  info->dwPageSize = 4096;
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(uintptr_t(0x10000));
  info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(uintptr_t(0x7FFFFFFF));
  info->dwActiveProcessorMask = 1;
  info->dwNumberOfProcessors = 1;
  info->dwProcessorType = PROCESSOR_STRONGARM;
  info->dwAllocationGranularity = 65536;
  info->wProcessorLevel = 4;
}

// The mains state, battery flag and percentage come from the identity; the lifetimes are reported
// as unknown and the backup battery as full. The unnamed last argument has no effect, as each call
// reads the current record.
BOOL GetSystemPowerStatusEx(PSYSTEM_POWER_STATUS_EX status, BOOL) {
  if (status == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DeviceIdentity d = deviceIdentity();
  // Zeroes the whole structure first, so that fields not assigned below do not keep the caller's
  // old bytes.
  std::memset(status, 0, sizeof *status);
  status->ACLineStatus = d.acLineStatus;
  status->BatteryFlag = d.batteryFlag;
  status->BatteryLifePercent = d.batteryLifePercent;
  status->BatteryLifeTime = BATTERY_LIFE_UNKNOWN;
  status->BatteryFullLifeTime = BATTERY_LIFE_UNKNOWN;
  status->BackupBatteryFlag = BATTERY_FLAG_HIGH;
  status->BackupBatteryLifePercent = 100;
  status->BackupBatteryLifeTime = BATTERY_LIFE_UNKNOWN;
  status->BackupBatteryFullLifeTime = BATTERY_LIFE_UNKNOWN;
  return TRUE;
}
