// The emulated device as the layer's owner sets it up: its identity (family, system version,
// language, sound profile, battery, memory, screen), where the registry and the user's data live,
// the program file's resources, and the power transitions it reports. The platform's main calls
// these at start; tests call them to try every device the program tells apart.
// Not here: the window and input (wce_window.h), which follow the same device options.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "backend.h"
#include "wce_system.h"
#include "wce_types.h"

namespace wce {

// ---------------------------------------------------------------------------------------------
// Identity: one record, read by GetVersionExW, SystemParametersInfoW, the language calls,
// GlobalMemoryStatus, GetSystemPowerStatusEx and the registry's sound profile.

struct DeviceIdentity {
  bool smartphone = false;
  DWORD osMajor = 5;
  DWORD osMinor = 1;
  DWORD osBuild = 14000;
  std::u16string platformType = u"PocketPC";  // SPI_GETPLATFORMTYPE: "PocketPC" or "SmartPhone"
  bool platformTypeDenied = false;            // that query fails with ERROR_ACCESS_DENIED
  std::u16string oemInfo = u"Glintfall Desktop";
  LANGID userLanguage = 1033;
  LANGID systemLanguage = 1033;
  std::u16string soundProfile = u"Normal";    // HKCU\ControlPanel\Profiles "ActiveProfile"
  BYTE acLineStatus = AC_LINE_ONLINE;
  BYTE batteryFlag = BATTERY_FLAG_HIGH;
  BYTE batteryLifePercent = 100;
  DWORD totalMemory = 64u << 20;
  DWORD freeMemory = 32u << 20;
  int screenWidth = 240;
  int screenHeight = 320;
  int orientation = 0;                        // as the display reports it: 0, 1 (90), 2 (180), 4 (270)
  RECT workArea = {0, 26, 240, 320};          // the screen less the task bar
};

// The identity a device with these options has: a Pocket PC (or Smartphone) on system 5.1,
// build 14000, US English, on mains power with a full battery, at the options' screen size.
DeviceIdentity defaultDeviceIdentity(const DeviceOptions& options);
// The identity in use: the one set last, else the default for the current device options.
DeviceIdentity deviceIdentity();
void setDeviceIdentity(const DeviceIdentity& identity);
// Back to the default for the current device options.
void resetDeviceIdentity();

// ---------------------------------------------------------------------------------------------
// Where things live.
//
// The user's data folder: $GLINTFALL_DATA_DIR when set, else $XDG_DATA_HOME/glintfall2, else
// ~/.local/share/glintfall2. Under GLINTFALL_TEST (which CTest sets) without an explicit folder
// it is a fresh temporary folder of the process, removed at exit, so that tests never touch the
// user's files. Created on first use. The registry's default "SaveDir" names it.
std::string dataFolder();
void setDataFolder(const std::string& hostFolder);  // empty: back to the rule above

// The registry store: the file "registry" in the data folder, or $GLINTFALL_REGISTRY when set.
// Under GLINTFALL_TEST without $GLINTFALL_REGISTRY it is kept in memory only and starts empty.
// Defaults, present until a value is written over them: HKCU\Software\Kestrine\Glintfall2
// "SaveDir" = the data folder, and HKCU\ControlPanel\Profiles "ActiveProfile" = the identity's
// sound profile.
void useRegistryFile(const std::string& hostPath);
void useRegistryMemory();  // also empties the memory store
std::string registryFile();  // empty while the store is in memory

// The path GetModuleFileNameW reports, as a host path; empty: the running executable's.
void setModulePath(const std::string& hostPath);

// A fixed local and system time for GetLocalTime, GetSystemTime and the date formats; none: the
// host's clock.
void setFixedTime(std::optional<SYSTEMTIME> time);

// ---------------------------------------------------------------------------------------------
// Program-file resources, as the build's generated table gives them. A type or name is either a
// UTF-16 string (typeName / name set) or an integer id (the pointer null). The tables are not
// copied and must outlive their use.

struct ProgramResource {
  const WCHAR* typeName;
  WORD typeId;
  const WCHAR* name;
  WORD id;
  const void* data;
  DWORD size;
};

struct ProgramString {
  UINT id;
  const WCHAR* text;  // zero-terminated
};

void setProgramResources(const ProgramResource* table, size_t count);
void setProgramStrings(const ProgramString* table, size_t count);
// The string table registered last (null and 0 when none is).
const ProgramString* getProgramStrings(size_t* count);

// ---------------------------------------------------------------------------------------------
// Power: every queue that asked for power transitions gets a POWER_BROADCAST with
// POWER_STATE_ON (on) or POWER_STATE_SUSPEND (off).
void postPowerChange(bool on);

}  // namespace wce
