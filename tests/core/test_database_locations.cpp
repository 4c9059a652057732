// Where database files lie and how they are found: the order of the thirteen locations, the
// search by creator and type, the big-endian element operations, and saves that are cut off at
// any moment.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>

#include "kz_database.h"
#include "storage_test_support.h"

namespace {

using namespace storage_test;

// A one-entry resource database file whose entry says where it was put.
void putDatabase(const fs::path& folder, const std::string& file, const WCHAR* storedName, KZTypeCode creator,
                 KZTypeCode type, const std::string& marker) {
  fs::create_directories(folder);
  KZDatabaseHeader h = KZNewDatabaseHeader(storedName, creator, type, 9);
  // The entry points at the marker's own bytes, so marker has to stay alive until the image is
  // built. No terminator is stored; the length goes along as the entry's size.
  KZDatabaseImageEntry e{kBlob, 1, 0, reinterpret_cast<const uint8_t*>(marker.data()), uint32_t(marker.size())};
  std::vector<uint8_t> image;
  // A failed ASSERT in a helper returns from the helper alone: no file is written, yet the calling
  // test carries on.
  ASSERT_EQ(KZBuildDatabaseImage(h, &e, 1, true, image), KZ_OK);
  writeFile(folder / file, image);
}

// Reads entry 1 back as text. The length comes from the database because the stored bytes have no
// terminator, and a missing entry gives an empty string, which no marker in these tests equals.
std::string markerOf(CKZResourceDatabaseWin32& db) {
  uint32_t n = db.getResourceLength(kBlob, 1);
  const uint8_t* d = db.getResource(kBlob, 1);
  return d ? std::string(reinterpret_cast<const char*>(d), n) : std::string();
}

std::vector<std::string> listAll(KZTypeCode creator, KZTypeCode type) {
  CKZCoreDatabaseWin32 core;
  std::vector<std::string> names;
  WCHAR name[KZ_DATABASE_NAME_LENGTH];
  // Restart is 1 for the first call, to begin a new search, and 0 afterwards, to continue it. No
  // argument carries the position, so the calls must follow one another unbroken. The first result
  // other than KZ_OK ends the list.
  for (uint8_t restart = 1; core.findDatabase(creator, type, restart, name) == KZ_OK; restart = 0) {
    names.push_back(wce::toUtf8(name));
    // Keeps a search that never finishes from hanging the test: the loop gives up at 51 names.
    if (names.size() > 50) break;
  }
  return names;
}

class LocationsTest : public StorageTest {};

TEST_F(LocationsTest, OpenTakesTheFirstLocationInOrder) {
  // SaveDir, the program folder, SaveDir0 to SaveDir9, then the current folder.
  const fs::path d3 = root / "d3";
  setRegistryString(u"SaveDir3", device(d3));
  struct Step {
    fs::path folder;
    const char* marker;
  };
  // The steps run from the last location to the first, and earlier copies stay in place. Each
  // round therefore adds a file that must win over all those already there: after the third round
  // the copies in cwd and d3 still exist, but "app" has to be the one opened.
  const Step steps[] = {{cwd, "cwd"}, {d3, "savedir3"}, {app, "app"}, {save, "savedir"}};
  for (const Step& s : steps) {
    putDatabase(s.folder, "Same.pdb", u"Same", kCreator, kUser, s.marker);
    CKZResourceDatabaseWin32 db;
    ASSERT_EQ(db.open(u"Same", kCreator, kUser, 0, 0), KZ_OK);
    EXPECT_EQ(markerOf(db), s.marker);
    db.close();
  }
}

TEST_F(LocationsTest, WithoutSaveDirCreateUsesTheCurrentFolderAndOpenStillSearches) {
  dropSaveDir();
  CKZResourceDatabaseWin32 db;
  ASSERT_EQ(db.create(u"Fresh", kCreator, kUser), KZ_OK);
  EXPECT_TRUE(fs::exists(cwd / "Fresh.pdb"));
  putDatabase(app, "Shipped.pdb", u"Shipped", kCreator, kAres, "app");
  ASSERT_EQ(db.open(u"Shipped", kCreator, kAres, 1, 0), KZ_OK);
  EXPECT_EQ(markerOf(db), "app");
  db.close();
  // Shipped.pdb has the same creator but type kAres, so the type filter leaves it out and Fresh
  // stands alone.
  EXPECT_EQ(listAll(kCreator, kUser), std::vector<std::string>{"Fresh"});
}

TEST_F(LocationsTest, SearchReportsFileNamesInLocationOrderAndSkipsOthers) {
  setRegistryString(u"SaveDir0", device(root / "d0"));
  setRegistryString(u"SaveDir9", device(root / "d9"));
  putDatabase(save, "Bob-G2User.pdb", u"stored name is not reported", kCreator, kUser, "1");
  putDatabase(save, "Foreign.pdb", u"Foreign", KZMakeTypeCode("XXXX"), kUser, "2");
  putDatabase(save, "Graphics.pdb", u"Graphics", kCreator, kAres, "3");
  putDatabase(app, "Ann-G2User.pdb", u"Ann", kCreator, kUser, "4");
  // The file name has 40 characters before its extension, but the search reports only the first
  // 31, ending in "D", as the expected list below shows.
  putDatabase(root / "d0", "A123456789B123456789C123456789D123456789.pdb", u"Long", kCreator, kUser, "5");
  putDatabase(root / "d9", "Zed.pdb", u"Zed", kCreator, kUser, "6");
  putDatabase(cwd, "Here.pdb", u"Here", kCreator, kUser, "7");
  writeFile(cwd / "Short.pdb", std::vector<uint8_t>(77, 0));  // too short for a header
  writeFile(cwd / "notes.txt", std::vector<uint8_t>(100, 0));
  putDatabase(cwd, ".hidden.pdb", u"hidden", kCreator, kUser, "8");  // a name open would refuse

  EXPECT_EQ(listAll(kCreator, kUser),
            (std::vector<std::string>{"Bob-G2User", "Ann-G2User", "A123456789B123456789C123456789D", "Zed", "Here"}));
  // The same folders searched for the other type give the one file that the first search passed
  // over.
  EXPECT_EQ(listAll(kCreator, kAres), std::vector<std::string>{"Graphics"});
  EXPECT_TRUE(listAll(KZMakeTypeCode("none"), kUser).empty());
}

TEST_F(LocationsTest, AFolderNamedTwiceIsSearchedTwice) {
  // SaveDir0 now names the same folder as SaveDir. The search walks locations and does not compare
  // folders, so one file on disk is reported twice and callers must cope with duplicate names.
  setRegistryString(u"SaveDir0", device(save));
  putDatabase(save, "Twice.pdb", u"Twice", kCreator, kUser, "x");
  EXPECT_EQ(listAll(kCreator, kUser), (std::vector<std::string>{"Twice", "Twice"}));
}

TEST_F(LocationsTest, RegistryFoldersAreTakenOnlyWhenPresentAndNonEmpty) {
  WCHAR folder[KZ_STORAGE_PATH_LENGTH];
  EXPECT_TRUE(KZGetStorageFolder(KZ_LOCATION_SAVE_DIR, folder));
  EXPECT_EQ(std::u16string(folder), device(save));
  // SaveDir4 has not been set yet. The next two lines set it to an empty string, which must count
  // as absent too, so that an empty folder name never enters the search.
  EXPECT_FALSE(KZGetStorageFolder(KZ_LOCATION_SAVE_DIR_0 + 4, folder));
  setRegistryString(u"SaveDir4", u"");
  EXPECT_FALSE(KZGetStorageFolder(KZ_LOCATION_SAVE_DIR_0 + 4, folder));
  EXPECT_TRUE(KZGetStorageFolder(KZ_LOCATION_APP_DIR, folder));
  // The program folder comes with a trailing backslash, while the save folder above comes without
  // one. Code that joins a file name to a location has to handle both forms.
  EXPECT_EQ(std::u16string(folder), device(app) + u"\\");
  EXPECT_TRUE(KZGetStorageFolder(KZ_LOCATION_CURRENT, folder));
  EXPECT_EQ(std::u16string(folder), u".");
  // KZ_LOCATION_COUNT is one past the last location and must be refused, which lets a loop over
  // the locations end there.
  EXPECT_FALSE(KZGetStorageFolder(KZ_LOCATION_COUNT, folder));
  KZSetProgramRegistryKey(u"Software\\Nobody\\Here");
  EXPECT_FALSE(KZGetStorageFolder(KZ_LOCATION_SAVE_DIR, folder));
  // With no SaveDir under the new key, KZGetStorageFolder reports failure, but KZGetSaveFolder
  // falls back to the current folder, so a save always has somewhere to go.
  KZGetSaveFolder(folder);
  EXPECT_EQ(std::u16string(folder), u".");
}

TEST(CoreDatabaseFields, BigEndianElementOperations) {
  CKZCoreDatabaseWin32 core;
  uint8_t b[16] = {};
  core.putU16(b, 0, 0x1234);
  EXPECT_EQ(b[0], 0x12);
  EXPECT_EQ(b[1], 0x34);
  const uint8_t ares[] = {0x41, 0x52, 0x45, 0x53};
  EXPECT_EQ(core.getU32(ares, 0), KZMakeTypeCode("ARES"));
  // Offsets count bytes, not elements, and need not be aligned: the eight bytes go to b[3] through
  // b[10].
  core.putU64(b, 3, 0x1122334455667788ull);
  EXPECT_EQ(std::vector<uint8_t>(b + 3, b + 11), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
  EXPECT_EQ(core.getU64(b, 3), 0x1122334455667788ull);
  core.putU32(b, 12, 0xA1B2C3D4);
  EXPECT_EQ(core.getU32(b, 12), 0xA1B2C3D4u);
  // Reading two bytes where a 32-bit value was stored gives its upper half, because the highest
  // byte comes first.
  EXPECT_EQ(core.getU16(b, 12), 0xA1B2);
  core.putString(b, u"A\u0178", 0, 2);  // low bytes only
  EXPECT_EQ(b[0], 'A');
  EXPECT_EQ(b[1], 0x78);
  WCHAR wide[2];
  // 0xEB has its top bit set, so this checks that a byte is widened without its sign: the result
  // is 0x00EB, not 0xFFEB. The array has room for exactly two characters, so getString must not
  // add a terminator.
  b[1] = 0xEB;
  core.getString(wide, b, 0, 2);
  EXPECT_EQ(wide[0], u'A');
  EXPECT_EQ(wide[1], u'\u00EB');
}

// ---------------------------------------------------------------------------------------------
// Cut-off saves: whatever moment a save stops at, the next open finds the old or the new content.

std::set<std::string> contentsAfterEveryCrash(const fs::path& folder, const std::function<void()>& prepare,
                                              const std::function<KZErrorCode()>& change,
                                              const std::function<std::string()>& read) {
  // Runs the same save again and again, letting it go one step further each time, until a round
  // completes without a crash. The set returned holds each content that was found afterwards.
  std::set<std::string> seen;
  for (int64_t units = 0;; ++units) {
    std::error_code ec;
    // Temporary and backup files of the previous round must go, or they could be repaired into
    // this round's result.
    for (auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path(), ec);
    prepare();
    // The crash is armed only after prepare(), so the steps counted belong to the change alone. It
    // is switched off again before read(), so that the repair and the reading run undisturbed.
    KZSimulateStorageCrashAfter(units);
    KZErrorCode r = change();
    bool crashed = KZStorageCrashHappened();
    KZSimulateStorageCrashAfter(-1);
    std::string now = read();
    EXPECT_TRUE(now == "old" || now == "new") << "crash after " << units << " steps: '" << now << "'";
    seen.insert(now);
    // No crash means the save had enough steps to finish. Only then are success and the new
    // content required; a round that was cut off may show either content.
    if (!crashed) {
      EXPECT_EQ(r, KZ_OK);
      EXPECT_EQ(now, "new");
      break;
    }
    EXPECT_LT(units, 10000) << "the save never completes";
    if (units >= 10000) break;
  }
  return seen;
}

TEST_F(LocationsTest, ADatabaseSaveCutOffAnywhereLeavesOldOrNew) {
  auto prepare = [&] {
    putDatabase(save, "Crash.pdb", u"Crash", kCreator, kUser, "old");
    // An earlier backup, as a second save leaves one.
    putDatabase(save, "Crash.pdb.bak", u"Crash", kCreator, kUser, "old");
  };
  auto change = [&]() -> KZErrorCode {
    CKZResourceDatabaseWin32 db;
    if (db.open(u"Crash", kCreator, kUser, 0, 0) != KZ_OK) return KZ_ERR_FAILED;
    db.removeResource(kBlob, 1);
    db.addResource(kBlob, 1, 3, "new");
    return db.close();
  };
  auto read = [&] {
    CKZResourceDatabaseWin32 db;
    // This text is neither "old" nor "new", so a database that can no longer be opened fails the
    // check in the loop.
    if (db.open(u"Crash", kCreator, kUser, 0, 0) != KZ_OK) return std::string("(nothing)");
    std::string m = markerOf(db);
    db.close();
    return m;
  };
  std::set<std::string> seen = contentsAfterEveryCrash(save, prepare, change, read);
  // Both contents must turn up. If only "new" were seen, no crash would have struck before the new
  // file took effect, and the rounds would have proved little.
  EXPECT_EQ(seen, (std::set<std::string>{"old", "new"}));
}

TEST_F(LocationsTest, AnInterruptedReplaceIsRepairedBeforeTheSearch) {
  // What a save that stopped between its two renames leaves: only the backup and the new copy.
  putDatabase(save, "Mid.pdb.bak", u"Mid", kCreator, kUser, "old");
  putDatabase(save, "Mid.pdb.tmp", u"Mid", kCreator, kUser, "new");
  // The search itself has to do the repair, since nothing has opened the database yet. The name
  // appears once, so the backup and the new copy are not reported as databases of their own.
  EXPECT_EQ(listAll(kCreator, kUser), std::vector<std::string>{"Mid"});
  CKZResourceDatabaseWin32 db;
  ASSERT_EQ(db.open(u"Mid", kCreator, kUser, 0, 0), KZ_OK);
  // The backup wins over the new copy.
  EXPECT_EQ(markerOf(db), "old");
}

TEST_F(LocationsTest, AFailedWriteKeepsTheOldFile) {
  putDatabase(save, "Full.pdb", u"Full", kCreator, kUser, "old");
  std::vector<uint8_t> before = readFile(save / "Full.pdb");
  // The new copy cannot be made: a folder stands where it would go.
  fs::create_directories(save / "Full.pdb.tmp" / "blocker");
  CKZResourceDatabaseWin32 db;
  ASSERT_EQ(db.open(u"Full", kCreator, kUser, 0, 0), KZ_OK);
  // Changes the database so that closing it has to write; the failure then shows in the result of
  // close(), not here.
  db.addResource(kBlob, 2, 1, "x");
  EXPECT_EQ(db.close(), KZ_ERR_FAILED);
  EXPECT_EQ(readFile(save / "Full.pdb"), before);
}

}  // namespace
