// The emulated device's identity: the default Pocket PC, the options and identity that choose the
// family, the platform type's buffer, battery, memory and language following the identity; and
// the device's random sequence for fixed seeds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wce_device.h"
#include "wce_system.h"

namespace {
class Device : public ::testing::Test {
 protected:
  void TearDown() override {
    wce::resetDeviceIdentity();
    wce::setDeviceOptions(wce::DeviceOptions());
  }
};

std::u16string platformType(LONG* error = nullptr) {
  WCHAR buffer[100];  // 200 bytes, as the program asks
  SetLastError(0);
  BOOL ok = SystemParametersInfoW(SPI_GETPLATFORMTYPE, sizeof buffer, buffer, 0);
  if (error) *error = LONG(GetLastError());
  return ok ? std::u16string(buffer) : u"<failed>";
}
}  // namespace

TEST_F(Device, DefaultIsAPocketPcOnSystem5WithUsEnglish) {
  OSVERSIONINFOW v = {};
  v.dwOSVersionInfoSize = sizeof v;
  ASSERT_TRUE(GetVersionExW(&v));
  // At least 4.20, so that the program's version code is 771 and music plays.
  EXPECT_EQ(v.dwMajorVersion, 5u);
  EXPECT_EQ(v.dwMinorVersion, 1u);
  EXPECT_GE(v.dwBuildNumber, 11171u);
  EXPECT_EQ(platformType(), u"PocketPC");
  EXPECT_EQ(GetUserDefaultLangID(), 1033);
  EXPECT_EQ(GetSystemDefaultLangID(), 1033);
  WCHAR oem[64];
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETOEMINFO, sizeof oem, oem, 0));
  EXPECT_GT(wcslen(oem), 0u);
  RECT work;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(work.right, 240);
  EXPECT_EQ(work.bottom, 320);
  EXPECT_GT(work.top, 0);
}

TEST_F(Device, OptionsAndIdentityChooseTheFamily) {
  wce::DeviceOptions o;
  o.smartphone = true;
  o.screenWidth = 480;
  o.screenHeight = 640;
  wce::setDeviceOptions(o);
  EXPECT_EQ(platformType(), u"SmartPhone");
  EXPECT_TRUE(wce::deviceIdentity().smartphone);
  EXPECT_EQ(wce::deviceIdentity().workArea.top, 52);  // the task bar doubles on VGA

  wce::DeviceIdentity old = wce::defaultDeviceIdentity(o);
  old.osMajor = 3;
  old.osMinor = 0;
  old.platformTypeDenied = true;  // early Smartphones refuse the query
  wce::setDeviceIdentity(old);
  LONG error = 0;
  EXPECT_EQ(platformType(&error), u"<failed>");
  EXPECT_EQ(error, ERROR_ACCESS_DENIED);
  OSVERSIONINFOW v = {};
  GetVersionExW(&v);
  EXPECT_EQ(v.dwMajorVersion, 3u);

  wce::resetDeviceIdentity();
  EXPECT_EQ(platformType(), u"SmartPhone");  // back to what the options say
}

TEST_F(Device, PlatformTypeNeedsRoomForItsTerminator) {
  WCHAR exact[8];  // "PocketPC" is 8 characters: 18 bytes with the terminator
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETPLATFORMTYPE, sizeof exact, exact, 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_FALSE(SystemParametersInfoW(12345, 0, exact, 0));
}

TEST_F(Device, BatteryMemoryAndLanguageFollowTheIdentity) {
  wce::DeviceIdentity d = wce::deviceIdentity();
  d.batteryFlag = BATTERY_FLAG_CRITICAL;
  d.batteryLifePercent = BATTERY_PERCENTAGE_UNKNOWN;
  d.acLineStatus = AC_LINE_OFFLINE;
  d.freeMemory = 3u << 20;
  d.userLanguage = 0x0809;
  wce::setDeviceIdentity(d);
  SYSTEM_POWER_STATUS_EX p;
  ASSERT_TRUE(GetSystemPowerStatusEx(&p, FALSE));
  EXPECT_EQ(p.BatteryFlag, BATTERY_FLAG_CRITICAL);
  EXPECT_EQ(p.BatteryLifePercent, 255);
  EXPECT_EQ(p.ACLineStatus, AC_LINE_OFFLINE);
  MEMORYSTATUS m;
  GlobalMemoryStatus(&m);
  EXPECT_EQ(m.dwAvailPhys, 3u << 20);
  EXPECT_EQ(m.dwLength, sizeof m);
  EXPECT_EQ(GetUserDefaultLangID(), 0x0809);
  SYSTEM_INFO s;
  GetSystemInfo(&s);
  EXPECT_EQ(s.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_ARM);
}

TEST(Random, TheDevicesSequenceForFixedSeeds) {
  const std::vector<int> one = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
  const std::vector<int> other = {7584, 19164, 25795, 22125, 5828, 23405, 27477, 5413, 29072, 23404};
  wce::srand(1);
  for (int v : one) EXPECT_EQ(wce::rand(), v);
  wce::srand(12345);
  for (int v : other) EXPECT_EQ(wce::rand(), v);
  wce::srand(0xFFFFFFFFu);
  for (int i = 0; i < 1000; ++i) {
    int v = wce::rand();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, WCE_RAND_MAX);
  }
}
