// System services on a switchable device: the platform and version codes, the language from the
// user's, the random numbers, the clock in hundredths across its wrap, the sound profile, the
// battery state, the program folder, year ranges and formatting, and web addresses reaching a
// stand-in browser as one argument (and nothing else reaching it).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "headless/headless.h"
#include "platform/system_test_support.h"
#include "kz_error.h"
#include "kz_system.h"
#include "kzf_utils.h"
#include "wce.h"
#include "wce_device.h"

namespace {

// Device identity, registry, module path and fixed time are set through free functions, not
// fixture members, so both SetUp and TearDown put defaults back. A test that changes one need not
// undo it.
class SystemServices : public ::testing::Test {
 protected:
  void SetUp() override {
    wce::headless::reset();
    wce::resetDeviceIdentity();
    wce::useRegistryMemory();
  }
  // The module path and the fixed time are cleared only here, not in SetUp, so a new override of
  // that kind needs its reset added here too.
  void TearDown() override {
    wce::resetDeviceIdentity();
    wce::setModulePath("");
    wce::setFixedTime(std::nullopt);
    wce::useRegistryMemory();
  }
  // Starts from the current identity, so fields it does not name, such as the user's language or
  // the battery, keep their values. All six named ones are overwritten, and a refusal set by one
  // row does not carry over to the next.
  static void device(bool smartphone, DWORD major, DWORD minor, DWORD build, const char16_t* type,
                     bool denied = false) {
    wce::DeviceIdentity id = wce::deviceIdentity();
    id.smartphone = smartphone;
    id.osMajor = major;
    id.osMinor = minor;
    id.osBuild = build;
    id.platformType = type;
    id.platformTypeDenied = denied;
    wce::setDeviceIdentity(id);
  }
};

// For the same system the SmartPhone code is the PocketPC code plus 256: 770 and 1026 on 3.0, 773
// and 1029 on 5.1. The text is matched with its case, so "pocketpc" gives 0.
TEST_F(SystemServices, PlatformCodeByVersionAndPlatformText) {
  struct Case {
    DWORD major, minor;
    const char16_t* type;
    bool denied;
    KZPlatformCode code;
  } cases[] = {
      {2, 11, u"PocketPC", false, 0},
      {3, 0, u"Palm PC2", false, 768},
      {3, 0, u"PocketPC", false, 770},
      {3, 0, u"SmartPhone", false, 1026},
      {3, 0, u"Jupiter", false, 0},
      {3, 0, u"", true, 1026},  // early Smartphones refuse the query
      {4, 20, u"PocketPC", false, 771},  // Pocket PC 2003
      {4, 21, u"SmartPhone", false, 1027},
      {4, 20, u"Palm PC2", false, 0},  // only system 3 knew that name
      {4, 20, u"", true, 1027},
      {5, 1, u"PocketPC", false, 773},
      {5, 1, u"SmartPhone", false, 1029},
      {6, 0, u"", true, 1029},
      {5, 2, u"PocketPC", false, 774},
      {5, 2, u"SmartPhone", false, 1030},
      {5, 2, u"", true, 0},  // on 5.2 a refused query says nothing
      {5, 2, u"pocketpc", false, 0},
  };
  for (const Case& c : cases) {
    // The smartphone flag stays false even for the SmartPhone rows, so the code has to come from
    // the version and the platform text or its refusal.
    device(false, c.major, c.minor, 14000, c.type, c.denied);
    EXPECT_EQ(KZGetPlatformCode(), c.code)
        << c.major << "." << c.minor << " " << std::string(c.type, c.type + std::char_traits<char16_t>::length(c.type));
  }
  device(true, 5, 1, 14000, u"SmartPhone");
  EXPECT_TRUE(KZIsSmartphone());
  device(false, 5, 1, 14000, u"PocketPC");
  EXPECT_FALSE(KZIsSmartphone());
}

// From 4.20 on the code is 771 whatever the build, hence the rows with build 1. Below that the
// build decides: 11170 still gives 768 and 11171 gives 770.
TEST_F(SystemServices, VersionCodeAndVersionTest) {
  struct Case {
    DWORD major, minor, build;
    uint16_t code;
  } cases[] = {
      {5, 0, 1, 771}, {4, 21, 1, 771}, {4, 20, 1, 771},
      {4, 10, 11170, 768}, {4, 10, 11171, 770}, {3, 0, 9348, 768}, {3, 0, 11171, 770},
  };
  for (const Case& c : cases) {
    device(false, c.major, c.minor, c.build, u"PocketPC");
    EXPECT_EQ(KZGetPlatformVersionCode(), c.code) << c.major << "." << c.minor << " build " << c.build;
    // The rows with code 771 are exactly those at 4.20 or later, so the code also tells the
    // expected answer here. 5.0 passes although its minor number is below 20.
    EXPECT_EQ(KZIsOSVersionAtLeast(4, 20), c.code == 771 ? 1 : 0);
  }
  device(false, 4, 21, 1, u"PocketPC");
  EXPECT_EQ(KZIsOSVersionAtLeast16(4, 21), 1);
  EXPECT_EQ(KZIsOSVersionAtLeast(4, 22), 0);
  // The minor number counts only when the major ones are equal: 4.21 is at least 3.99 although 21
  // is less than 99, and is not at least 5.0 although 21 is more than 0.
  EXPECT_EQ(KZIsOSVersionAtLeast(3, 99), 1);
  EXPECT_EQ(KZIsOSVersionAtLeast(5, 0), 0);
}

// A LANGID holds the language in its low ten bits and the regional variant above them. The results
// are LANGIDs too, in decimal: Mexican Spanish 0x080A is 2058, and 0x2C0A, another Latin American
// variant, is folded into it.
TEST_F(SystemServices, LanguageFromTheUsersLanguage) {
  struct Case {
    LANGID user;
    uint16_t language;
  } cases[] = {
      {0x0409, 1033}, {0x0809, 2057}, {0x0C09, 1033},  // English: only the UK keeps its own
      {0x040A, 1034}, {0x0C0A, 1034}, {0x080A, 2058}, {0x2C0A, 2058},  // Spanish
      {0x0416, 1046}, {0x0816, 2070},                                  // Portuguese
      {0x0406, 1030}, {0x0407, 1031}, {0x0807, 1031}, {0x040B, 1035}, {0x040C, 1036},
      {0x080C, 1036}, {0x0410, 1040}, {0x0411, 1041}, {0x0412, 1042}, {0x0413, 1043},
      {0x0414, 1044}, {0x0814, 1044}, {0x0419, 1049}, {0x041D, 1053},
      {0x0404, 1028}, {0x0804, 2052}, {0x1004, 2052}, {0x0C04, 1028},  // Chinese
      {0x0408, 1033}, {0x0415, 1033}, {0x0000, 1033},                  // anything else
  };
  for (const Case& c : cases) {
    wce::DeviceIdentity id = wce::deviceIdentity();
    id.userLanguage = c.user;
    wce::setDeviceIdentity(id);
    EXPECT_EQ(KZGetSystemLanguage(), c.language) << std::hex << c.user;
  }
}

TEST_F(SystemServices, RandomOfZeroAndOneDrawNothingUseful) {
  wce::srand(1234);
  // The first number after the seed is the probe: once reseeded, a single draw inside KZRandom(0)
  // would make the later wce::rand() return the second number instead.
  int first = wce::rand();
  wce::srand(1234);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(KZRandom(0), 0u);
  EXPECT_EQ(wce::rand(), first) << "KZRandom(0) must not draw from the generator";
  for (int i = 0; i < 50; ++i) EXPECT_EQ(KZRandom(1), 0u);

  // Otherwise the device's generator mod n, so a seed gives the same sequence everywhere.
  wce::srand(99);
  // The expected values use one draw each, so after the reseed a KZRandom that drew twice, or
  // scaled the number instead of taking the remainder, would fall out of step.
  int expected[5];
  for (int& e : expected) e = wce::rand() % 7;
  wce::srand(99);
  for (int e : expected) EXPECT_EQ(KZRandom(7), uint32_t(e));
  EXPECT_EQ(KZGetRandom(0), 0u);
}

TEST_F(SystemServices, ClockIsInHundredthsAndMeasuresAcrossItsWrap) {
  // 12345 ms is 1234.5 hundredths, and the fraction is dropped.
  wce::headless::advance(12345);
  EXPECT_EQ(KZGetTicks(), 1234u);

  // The millisecond count is 32 bits, so the library clock wraps from 429496729 to 0.
  wce::headless::advance((uint64_t(1) << 32) - 12345 - 5);
  // The clock now stands 5 ms before the 32-bit wrap, at 4294967291 ms, which is 429496729
  // hundredths.
  uint32_t before = KZGetTicks();
  EXPECT_EQ(before, 429496729u);
  // 25 ms more passes the wrap and leaves 20 ms on the count, so 2 hundredths.
  wce::headless::advance(25);
  uint32_t after = KZGetTicks();
  EXPECT_EQ(after, 2u);
  // The hundredths wrap after 429496730 values, not after 2^32, so the difference is 2 + 429496730
  // - 429496729 = 3. A plain 32-bit subtraction would give 3865470569.
  EXPECT_EQ(KZTicksSince(after, before), 3u);
  EXPECT_EQ(KZTicksSince(10, 4), 6u);
}

// The match minds the case, so "silent" is unknown while "Silent" is not, and "Meeting" shares the
// vibrate profile.
TEST_F(SystemServices, SoundProfileIsMatchedExactly) {
  struct Case {
    const char16_t* value;
    KZSoundProfile profile;
  } cases[] = {{u"Normal", KZ_PROFILE_NORMAL},   {u"Silent", KZ_PROFILE_SILENT},
               {u"silent", KZ_PROFILE_UNKNOWN},  {u"Vibrate", KZ_PROFILE_VIBRATE},
               {u"Meeting", KZ_PROFILE_VIBRATE}, {u"Outdoor", KZ_PROFILE_OUTDOOR},
               {u"Automatic", KZ_PROFILE_AUTOMATIC}, {u"Loud", KZ_PROFILE_UNKNOWN}};
  for (const Case& c : cases) {
    wce::useRegistryMemory();
    wce::DeviceIdentity id = wce::deviceIdentity();
    id.soundProfile = c.value;
    wce::setDeviceIdentity(id);
    EXPECT_EQ(KZGetSoundProfile(), c.profile);
  }
  // With the ActiveProfile value deleted there is no name to match, and the answer must be unknown
  // rather than normal.
  HKEY key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"ControlPanel\\Profiles\\", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  RegDeleteValueW(key, u"ActiveProfile");
  RegCloseKey(key);
  EXPECT_EQ(KZGetSoundProfile(), KZ_PROFILE_UNKNOWN);
}

// The flag is compared as a whole, not bit by bit: 9 is 8 and 1 together, yet it counts as neither
// charging nor high. A percentage of 255 is reported as 1.
TEST_F(SystemServices, BatteryStateFromThePowerFlags) {
  struct Case {
    BYTE flag, percent;
    uint32_t state;
    uint8_t reported;
  } cases[] = {{1, 90, KZ_BATTERY_HIGH, 90},      {2, 20, KZ_BATTERY_LOW, 20},
               {4, 5, KZ_BATTERY_CRITICAL, 5},    {8, 50, KZ_BATTERY_CHARGING, 50},
               {128, 255, KZ_BATTERY_NONE, 1},    {9, 50, KZ_BATTERY_UNKNOWN, 50},
               {255, 255, KZ_BATTERY_UNKNOWN, 1}};
  for (const Case& c : cases) {
    wce::DeviceIdentity id = wce::deviceIdentity();
    id.batteryFlag = c.flag;
    id.batteryLifePercent = c.percent;
    wce::setDeviceIdentity(id);
    // 77 is no row's percentage, so a percent field left unwritten would show.
    KZBatteryStatus status = {77, 77};
    EXPECT_TRUE(KZGetBatteryStatus(&status));
    EXPECT_EQ(status.state, c.state) << int(c.flag);
    EXPECT_EQ(status.percent, c.reported) << int(c.flag);
    EXPECT_EQ(KZFGetBatteryPercent(), c.reported);
    EXPECT_EQ(KZFIsCharging(), c.state == KZ_BATTERY_CHARGING ? 1 : 0);
  }
}

// The file name is cut off but the backslash before it stays, so a name can be appended directly.
TEST_F(SystemServices, AppDirectoryKeepsItsLastBackslash) {
  wce::setModulePath("/opt/glintfall2/bin/glintfall2");
  WCHAR folder[MAX_PATH];
  KZGetAppDirectory(folder);
  EXPECT_EQ(std::u16string(folder), u"\\opt\\glintfall2\\bin\\");
}

TEST_F(SystemServices, YearRangeAndWideFormat) {
  SYSTEMTIME t = {};
  t.wYear = 2006;
  t.wMonth = 5;
  t.wDay = 17;
  t.wHour = 14;
  t.wMinute = 3;
  wce::setFixedTime(t);
  WCHAR out[16];
  KZFYearRange(out, 16, u"2003");
  EXPECT_EQ(std::u16string(out), u"2003-2006");
  KZFYearRange(out, 16, u"2006");
  EXPECT_EQ(std::u16string(out), u"2006");
  // Six units hold five characters and the terminator, so "2003-2006" is cut to "2003-".
  KZFYearRange(out, 6, u"2003");  // cut, never past the buffer
  EXPECT_EQ(std::u16string(out), u"2003-");

  WCHAR name[12];
  // "Glint-Settings" has 14 characters and the buffer takes 11 plus the terminator. The result is
  // the number written, 11, not the length the full text would need.
  EXPECT_EQ(KZFFormat(name, 12, u"%s-Settings", u"Glint"), 11);
  EXPECT_EQ(std::u16string(name), u"Glint-Setti");
  EXPECT_EQ(KZFFormat(name, 12, u"K%d", 7), 2);
  EXPECT_EQ(std::u16string(name), u"K7");

  // A formatter leaves its output alone when the text does not fit.
  WCHAR date[3] = {u'x', u'y', 0};
  // Three units leave room for two characters, too few for this date, so the earlier "xy" must
  // survive whole.
  KZFormatDate(date, 3, 17, 5, 2006);
  EXPECT_EQ(std::u16string(date), u"xy");
  WCHAR roomy[32] = {};
  KZFormatDate(roomy, 32, 17, 5, 2006);
  EXPECT_NE(std::u16string(roomy).find(u"17"), std::u16string::npos);
}

}  // namespace

namespace {

// A stand-in browser first on PATH that writes its arguments, NUL-separated, to a file.
class OpenUrl : public SystemServices {
 protected:
  void SetUp() override {
    SystemServices::SetUp();
    m_record = m_dir.host() + "/argv";
    // The script writes to a ".part" file and renames it when done, because opened() takes the
    // record's existence as the sign that it is complete. The NUL after each argument keeps spaces
    // and semicolons inside an address from looking like separators.
    systest::writeHostFile(m_dir.host() + "/xdg-open",
                           "#!/bin/sh\n"
                           "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$KZ_URL_RECORD.part\"\n"
                           "mv \"$KZ_URL_RECORD.part\" \"$KZ_URL_RECORD\"\n");
    ::chmod((m_dir.host() + "/xdg-open").c_str(), 0755);
    // The old PATH is kept behind the scratch folder, so the script still finds mv, and it is
    // saved for TearDown to restore.
    const char* path = std::getenv("PATH");
    m_oldPath = path ? path : "";
    ::setenv("PATH", (m_dir.host() + ":" + m_oldPath).c_str(), 1);
    ::setenv("KZ_URL_RECORD", m_record.c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", m_oldPath.c_str(), 1);
    ::unsetenv("KZ_URL_RECORD");
    SystemServices::TearDown();
  }
  // The browser's arguments once it has run.
  std::vector<std::string> opened() {
    // The browser is a separate process that may still be running when KZOpenUrl returns, so its
    // record is polled for, up to ten seconds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(m_record) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::string bytes = systest::readHostFile(m_record);
    // Removing the record makes the next call wait for its own browser, and lets the test's last
    // check show that refused addresses started none.
    std::filesystem::remove(m_record);
    std::vector<std::string> args;
    size_t at = 0;
    // An argument counts only once its NUL is found, so an empty argument is kept as an empty
    // string and an empty record gives no arguments.
    for (size_t end; (end = bytes.find('\0', at)) != std::string::npos; at = end + 1)
      args.push_back(bytes.substr(at, end - at));
    return args;
  }
  systest::ScratchFolder m_dir;
  std::string m_record, m_oldPath;
};

TEST_F(OpenUrl, OnlyWebAddressesReachTheBrowserAsOneArgument) {
  struct Case {
    const char16_t* url;
    const char* opened;
  } cases[] = {
      {u"www.example.com/a b;c", "http://www.example.com/a b;c"},
      {u"https://example.com/x?y=1&z=$(id)", "https://example.com/x?y=1&z=$(id)"},
      {u"HTTP://example.com", "HTTP://example.com"},
      // Another scheme is never passed on as such: it becomes a web address.
      {u"file:///etc/passwd", "http://file:///etc/passwd"},
      {u"https:/half", "http://https:/half"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KZOpenUrl(c.url), 0);
    EXPECT_EQ(opened(), std::vector<std::string>{c.opened});
  }
  // A line break, an empty address and a null one are each refused with -1 instead of being given
  // a prefix.
  EXPECT_EQ(KZOpenUrl(u"http://example.com/\nsecond"), -1);
  EXPECT_EQ(KZOpenUrl(u""), -1);
  EXPECT_EQ(KZOpenUrl(nullptr), -1);
  EXPECT_FALSE(std::filesystem::exists(m_record)) << "a refused address starts nothing";
}

}  // namespace
