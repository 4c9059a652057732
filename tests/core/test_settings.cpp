// The settings record across stops and starts, its defaults on the way in and out, the stored
// layout, and the legacy preference records and when their database goes.
#include <gtest/gtest.h>
#include <tinyxml.h>
#include <zlib.h>

#include <cstring>

#include "byte_order.h"
#include "kz_app_shell.h"
#include "kz_database.h"
#include "kz_savefile.h"
#include "kz_settings.h"
#include "storage_test_support.h"

namespace {

using namespace storage_test;

// The fixture drives the settings module through whole start and stop cycles. The start opens the
// file under a fixed program name and then loads the library's records; the stop saves the records
// and then closes the file. Between the two, the tests change the records through KZGetUPrefs and
// KZGetSPrefs, and afterwards they judge the result by starting again or by reading the files in
// the save folder. Legacy databases have to be in that folder before the start, which is when they
// are picked up.
class SettingsTest : public StorageTest {
 protected:
  // Closes whatever a test left open before the base fixture is torn down. Some tests have closed
  // the settings already, so a second close has to be harmless.
  void TearDown() override {
    KZCloseSettings();
    StorageTest::TearDown();
  }
  // A start (level 1) and, with stop, the matching stop.
  void start(uint8_t compress = 1) {
    // A failed ASSERT leaves just this helper, and the calling test runs on. The space in the name
    // becomes an underscore in the file name, Glintfall_2-Settings.save.
    ASSERT_EQ(KZOpenSettingsAs(u"Glintfall 2", compress, kCreator), KZ_OK);
    ASSERT_EQ(KZLoadLibrarySettings(), KZ_OK);
  }
  KZErrorCode stop() {
    // The save's own result is not looked at; a failed write shows in what the close returns.
    KZSaveLibrarySettings();
    return KZCloseSettings();
  }
  // The stored document's text (the file is written compressed).
  std::string storedText() {
    std::vector<uint8_t> b = readFile(save / "Glintfall_2-Settings.save");
    // The packed layout is "COMPR" in bytes 0 to 4, the unpacked size as a big-endian 32-bit
    // number at byte 6 and the zlib stream from byte 10. A file too short for that header, or
    // without the mark, is returned as it stands.
    if (b.size() < 10 || std::memcmp(b.data(), "COMPR", 5) != 0) return std::string(b.begin(), b.end());
    uLongf n = wce::getBE32(b.data() + 6);
    std::vector<char> text(n);
    // A stream that does not unpack gives an empty text, so the searches that expect a match fail.
    if (uncompress(reinterpret_cast<Bytef*>(text.data()), &n, b.data() + 10, uLong(b.size() - 10)) != Z_OK) return "";
    return std::string(text.data());
  }
};

TEST_F(SettingsTest, FirstStartHasTheLoadDefaults) {
  start();
  const kzUPrefs& u = *KZGetUPrefs();
  const kzSPrefs& s = *KZGetSPrefs();
  EXPECT_EQ(u.eventTimeout, 10);
  EXPECT_EQ(u.timerTimeout, -1);
  EXPECT_EQ(u.currentState, 512);
  EXPECT_EQ(u.nextState, 512);
  EXPECT_EQ(s.loudness, 3u);
  kzSPrefs zero{};
  zero.loudness = 3;
  EXPECT_EQ(std::memcmp(&s, &zero, sizeof(s)), 0);
}

TEST_F(SettingsTest, ValuesSurviveAStopAndStart) {
  start();
  kzUPrefs& u = *KZGetUPrefs();
  kzSPrefs& s = *KZGetSPrefs();
  u.timerTimeout = 2;
  u.nextState = 256;
  s.loudness = 1;
  s.previouslyRun = 1;
  s.greyPalette1 = -3;
  s.trackerVolume0 = 200;
  s.trackerVolume1 = 0;
  s.trackerMuted1 = 1;
  s.language = 1031;
  s.defaultLandscapeOrientation = 2;
  ASSERT_EQ(stop(), KZ_OK);
  // Overwriting both records proves that the values checked below come from the file and not from
  // memory left over. The references stay in use across the stop because the records keep their
  // place.
  std::memset(&u, 0x5A, sizeof(u));
  std::memset(&s, 0x5A, sizeof(s));
  start();
  EXPECT_EQ(u.timerTimeout, 2);
  EXPECT_EQ(u.eventTimeout, 10);
  EXPECT_EQ(u.nextState, 256);
  EXPECT_EQ(s.loudness, 1u);
  EXPECT_EQ(s.previouslyRun, 1);
  EXPECT_EQ(s.greyPalette1, -3);
  EXPECT_EQ(s.trackerVolume0, 200);
  EXPECT_EQ(s.trackerVolume1, 0);
  EXPECT_EQ(s.trackerMuted1, 1);
  EXPECT_EQ(s.language, 1031);
  EXPECT_EQ(s.defaultLandscapeOrientation, 2);
}

TEST_F(SettingsTest, SaveDefaultsDifferFromLoadDefaults) {
  start();
  KZGetUPrefs()->eventTimeout = 0;  // stored with default 0: left out, loads as 10
  KZGetUPrefs()->timerTimeout = 0;
  KZGetUPrefs()->currentState = 0;  // written even when 0
  KZGetSPrefs()->loudness = 3;      // equal to its save default: left out, loads as 3
  ASSERT_EQ(stop(), KZ_OK);
  std::string text = storedText();
  EXPECT_EQ(text.find("eventTimeout"), std::string::npos);
  EXPECT_EQ(text.find("loudness"), std::string::npos);
  // Not set by this test, so it still has its zero from the first load and is left out.
  EXPECT_EQ(text.find("trackerVolume1"), std::string::npos);
  EXPECT_NE(text.find("<currentState value=\"00000000\" ver=\"0\" />"), std::string::npos);
  EXPECT_NE(text.find("<defaultLandscapeOrientation value=\"00000000\" ver=\"0\" />"), std::string::npos);
  EXPECT_NE(text.find("<kzSPrefs sc=\"1\" scval=\""), std::string::npos);
  EXPECT_EQ(text.find("dty"), std::string::npos);
  start();
  EXPECT_EQ(KZGetUPrefs()->eventTimeout, 10);
  EXPECT_EQ(KZGetUPrefs()->timerTimeout, -1);
  // This is why a zero has to be written here: left out, the field would load as its default of
  // 512.
  EXPECT_EQ(KZGetUPrefs()->currentState, 0);
  EXPECT_EQ(KZGetSPrefs()->loudness, 3u);
}

TEST_F(SettingsTest, OpenedThroughTheShellsIdentity) {
  KZShellState* state = KZGetShellState();
  KZAppConfiguration* config = KZGetConfiguration();
  std::u16string title = u"Shell Title";
  std::memcpy(state->windowTitle, title.c_str(), (title.size() + 1) * sizeof(WCHAR));
  config->compressedSettings = 0;
  config->creatorCode = kCreator;
  ASSERT_EQ(KZOpenSettings(), KZ_OK);
  ASSERT_NE(KZGetSettingsFile(), nullptr);
  ASSERT_EQ(KZCloseSettings(), KZ_OK);
  EXPECT_EQ(KZGetSettingsFile(), nullptr);
  std::vector<uint8_t> plain = readFile(save / "Shell_Title-Settings.save");
  EXPECT_EQ(std::string(plain.begin(), plain.begin() + 5), "<?xml");
  // The shell state outlives the test, so the title is emptied again for the tests that follow.
  state->windowTitle[0] = 0;
}

TEST_F(SettingsTest, AnUnreadableFileStartsFromTheBackup) {
  start();
  KZGetSPrefs()->language = 1036;
  ASSERT_EQ(stop(), KZ_OK);
  start();
  KZGetSPrefs()->language = 1040;
  ASSERT_EQ(stop(), KZ_OK);  // the 1036 file is now the backup
  // The header is well formed and promises 9 unpacked bytes, but the two bytes after it are no
  // zlib stream, so the failure comes from unpacking and not from a missing mark.
  writeFile(save / "Glintfall_2-Settings.save", std::vector<uint8_t>{'C', 'O', 'M', 'P', 'R', 0, 0, 0, 0, 9, 1, 2});
  start();
  EXPECT_EQ(KZGetSPrefs()->language, 1036);
  EXPECT_TRUE(fs::exists(save / "Glintfall_2-Settings.save.corrupt"));
}

// ---------------------------------------------------------------------------------------------

// A legacy 'PREF' database of the settings file's name holding these records.
void putLegacy(const fs::path& folder, const std::vector<std::pair<KZTypeCode, std::vector<uint8_t>>>& records) {
  KZDatabaseHeader h = KZNewDatabaseHeader(u"Glintfall 2-Settings", kCreator, KZ_PREF_DATABASE_TYPE, 9);
  std::vector<KZDatabaseImageEntry> entries;
  // The entries point into the caller's vectors without copying, so the records must stay alive
  // until the image is built.
  for (const auto& r : records) entries.push_back({r.first, 0, 0, r.second.data(), uint32_t(r.second.size())});
  std::vector<uint8_t> image;
  ASSERT_EQ(KZBuildDatabaseImage(h, entries.data(), entries.size(), true, image), KZ_OK);
  writeFile(folder / "Glintfall 2-Settings.pdb", image);
}

// A checked record: the checksum of bytes 4 onward in bytes 0 to 3, little-endian.
std::vector<uint8_t> checkedRecord(std::vector<uint8_t> body) {
  // Four zero bytes hold the checksum's place. The sum starts at byte 4, so writing it in
  // afterwards does not change it.
  std::vector<uint8_t> r(4, 0);
  r.reserve(4 + body.size());
  r.insert(r.end(), body.begin(), body.end());
  uint32_t c = KZComputeRecordChecksum(r.data(), uint32_t(r.size()));
  wce::putLE32(r.data(), c);
  return r;
}

TEST_F(SettingsTest, LegacyRecordsAreReadByIdSizeAndChecksum) {
  // The id forms the upper 16 bits of the type; the second argument picks the lower 16, 0x5341 for
  // 1 and 0x554E for 0.
  EXPECT_EQ(KZPrefRecordType(0x7072, 1), 0x70725341u);
  EXPECT_EQ(KZPrefRecordType(0x7072, 0), 0x7072554Eu);
  std::vector<uint8_t> good = checkedRecord({1, 2, 3, 4, 5, 6});
  std::vector<uint8_t> bad = good;
  // Flips one bit in the last body byte, so the stored checksum no longer matches.
  bad[9] ^= 1;
  putLegacy(save, {{KZPrefRecordType(0x7072, 1), good},
                   {KZPrefRecordType(0x7072, 0), bad},
                   {KZPrefRecordType(0x0001, 1), {7, 8, 9}}});
  start();
  // Sizes include the checksum: 4 + 6 = 10. The size query does not verify it, so the damaged
  // record answers 10 too.
  EXPECT_EQ(KZGetPrefRecordSize(0x7072, 1), 10);
  EXPECT_EQ(KZGetPrefRecordSize(0x7072, 0), 10);
  EXPECT_EQ(KZGetPrefRecordSize(0x9999, 1), 0);
  uint8_t out[16] = {};
  EXPECT_EQ(KZReadPrefRecord(0x7072, 1, out, 10, 1), KZ_OK);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 10), good);
  EXPECT_EQ(KZReadPrefRecord(0x7072, 0, out, 10, 1), KZ_ERR_FAILED);  // checksum differs
  EXPECT_EQ(KZReadPrefRecord(0x7072, 0, out, 10, 0), KZ_OK);          // unchecked
  EXPECT_EQ(KZReadPrefRecord(0x7072, 1, out, 9, 0), KZ_ERR_FAILED);   // another size
  EXPECT_EQ(KZReadPrefRecord(0x0001, 1, out, 3, 1), KZ_ERR_FAILED);   // too short to carry a checksum
  EXPECT_EQ(KZReadPrefRecordExact(0x0001, 1, out, 3), KZ_OK);
  EXPECT_EQ(KZReadPrefRecordExact(0x0002, 1, out, 3), KZ_ERR_FAILED);

  ASSERT_EQ(stop(), KZ_OK);
  EXPECT_FALSE(fs::exists(save / "Glintfall 2-Settings.pdb"));  // carried over, so gone
  EXPECT_EQ(KZGetPrefRecordSize(0x7072, 1), 0);
  EXPECT_EQ(KZReadPrefRecordExact(0x0001, 1, out, 3), KZ_ERR_FAILED);
}

TEST_F(SettingsTest, LegacyRecordsStayWhenTheSettingsCannotBeWritten) {
  putLegacy(save, {{KZPrefRecordType(0x7072, 1), checkedRecord({1})}});
  std::vector<uint8_t> legacy = readFile(save / "Glintfall 2-Settings.pdb");
  start();
  // The new settings file cannot be made: a folder stands where its new copy would go.
  fs::create_directories(save / "Glintfall_2-Settings.save.tmp" / "blocker");
  EXPECT_EQ(stop(), KZ_ERR_FAILED);
  // The old database must survive byte for byte, as it still holds the sole copy of these records.
  EXPECT_EQ(readFile(save / "Glintfall 2-Settings.pdb"), legacy);
}

}  // namespace
