// Which copy becomes the backup, and what the player is told: a copy that loaded is rotated into
// ".bak", an empty one that create made and one that did not read as what was asked are not; a
// read error leaves the file and refuses saves over it; a failed save keeps the old files, is
// told once per run and is tried again; damage found above the file layout sets the file aside
// and brings the backup back; each event reaches standard error and the player once.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "headless/headless.h"
#include "kz_database.h"
#include "kz_error.h"
#include "kz_savefile.h"
#include "kz_stored_file.h"
#include "storage_test_support.h"
#include "wce_storage.h"

namespace {

using namespace storage_test;
using wce::headless::messageBoxes;

// A database holding one entry whose bytes say which copy it is.
void putDatabase(const fs::path& file, const WCHAR* name, KZTypeCode type, const std::string& marker) {
  KZDatabaseHeader h = KZNewDatabaseHeader(name, kCreator, type, 9);
  KZDatabaseImageEntry e{kBlob, 1, 0, reinterpret_cast<const uint8_t*>(marker.data()), uint32_t(marker.size())};
  std::vector<uint8_t> image;
  ASSERT_EQ(KZBuildDatabaseImage(h, &e, 1, true, image), KZ_OK);
  writeFile(file, image);
}

std::string markerOf(const fs::path& file) {
  std::vector<uint8_t> b = readFile(file);
  KZDatabaseHeader h;
  std::vector<KZDatabaseImageEntry> entries;
  if (KZParseDatabaseImage(b.data(), b.size(), true, h, entries) != KZ_OK || entries.empty()) return "(none)";
  return std::string(reinterpret_cast<const char*>(entries[0].data), entries[0].size);
}

// Opens the player's database, writes a new marker and saves: the save's status.
KZErrorCode saveMarker(const std::string& marker) {
  CKZResourceDatabaseWin32 db;
  KZErrorCode r = db.open(u"Ann-G2User", kCreator, kUser, 0, 0);
  if (r == KZ_ERR_DB_NOT_FOUND) {
    if ((r = db.create(u"Ann-G2User", kCreator, kUser)) != KZ_OK) return r;
    r = db.open(u"Ann-G2User", kCreator, kUser, 0, 0);
  }
  if (r != KZ_OK) return r;
  (void)db.removeResource(kBlob, 1);  // absent in a new database
  if ((r = db.addResource(kBlob, 1, uint32_t(marker.size()), marker.data())) != KZ_OK) return r;
  return db.close();
}

const wce::ProgramString kMessages[] = {
    {KZ_MSG_STORAGE_RESTORED, u"WARNING|Restored|%1 restored; kept %2|OK"},
    {KZ_MSG_STORAGE_LOST, u"WARNING|Lost|%1 lost; kept %2|OK"},
    {KZ_MSG_STORAGE_STUCK, u"ERROR|Stuck|%1 stuck|OK"},
    {KZ_MSG_STORAGE_UNREADABLE, u"ERROR|Unreadable|%1 unreadable|OK"},
    {KZ_MSG_STORAGE_NOT_SAVED, u"ERROR|Not saved|%1 not saved: %2|OK"},
    {KZ_TEXT_STORAGE_FULL, u"full"},
    {KZ_TEXT_STORAGE_READ_ONLY, u"read-only"},
    {KZ_TEXT_STORAGE_OTHER, u"refused"},
};

class StoredFileTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    wce::headless::reset();
    wce::setProgramStrings(kMessages, sizeof kMessages / sizeof kMessages[0]);
    file = save / "Ann-G2User.pdb";
  }
  void TearDown() override {
    wce::setFileFault({});
    wce::setProgramStrings(nullptr, 0);
    StorageTest::TearDown();
  }
  // The messages shown since the last call, as "title: text".
  std::vector<std::u16string> told() {
    KZTellStorageEvents();
    std::vector<std::u16string> out;
    for (size_t i = shown; i < messageBoxes().size(); ++i)
      out.push_back(messageBoxes()[i].title + u": " + messageBoxes()[i].text);
    shown = messageBoxes().size();
    return out;
  }
  fs::path file;
  size_t shown = 0;
};

TEST_F(StoredFileTest, OnlyACopyThatLoadedBecomesTheBackup) {
  // The empty database that create makes is never kept as a backup.
  ASSERT_EQ(saveMarker("one"), KZ_OK);
  EXPECT_FALSE(fs::exists(save / "Ann-G2User.pdb.bak"));
  ASSERT_EQ(saveMarker("two"), KZ_OK);
  EXPECT_EQ(markerOf(save / "Ann-G2User.pdb.bak"), "one");
  EXPECT_TRUE(told().empty());

  // Another database under the name, with no backup of the one asked for beside it: left alone
  // at the open, and kept aside, not rotated into the backup, when the name is saved again.
  fs::remove(save / "Ann-G2User.pdb.bak");
  putDatabase(file, u"Ann-G2User", KZMakeTypeCode("XXXX"), "foreign");
  std::vector<uint8_t> foreign = readFile(file);
  {
    CKZResourceDatabaseWin32 db;
    EXPECT_EQ(db.open(u"Ann-G2User", kCreator, kUser, 0, 0), KZ_ERR_DB_NOT_FOUND);
  }
  EXPECT_EQ(readFile(file), foreign);
  ASSERT_EQ(saveMarker("three"), KZ_OK);
  EXPECT_EQ(markerOf(file), "three");
  EXPECT_FALSE(fs::exists(save / "Ann-G2User.pdb.bak"));
  EXPECT_EQ(readFile(save / "Ann-G2User.pdb.corrupt"), foreign);
  EXPECT_EQ(told(), std::vector<std::u16string>{u"Lost: Ann-G2User.pdb lost; kept Ann-G2User.pdb.corrupt"});
}

// The header's type, creator or name damaged while a good backup stands beside it: that backup
// loads, and the damaged copy is kept aside.
TEST_F(StoredFileTest, AHeaderDamagedBesideAGoodBackupFallsBackToIt) {
  for (size_t offset : {3u, 61u, 66u}) {
    KZForgetStoredFiles();
    fs::remove_all(save);
    fs::create_directories(save);
    ASSERT_EQ(saveMarker("older"), KZ_OK);
    ASSERT_EQ(saveMarker("newer"), KZ_OK);
    std::vector<uint8_t> bytes = readFile(file);
    bytes[offset] ^= 0x20;
    writeFile(file, bytes);
    CKZResourceDatabaseWin32 db;
    ASSERT_EQ(db.open(u"Ann-G2User", kCreator, kUser, 0, 0), KZ_OK) << offset;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(db.getResource(kBlob, 1)), 5), "older") << offset;
    EXPECT_EQ(readFile(save / "Ann-G2User.pdb.corrupt"), bytes) << offset;
    EXPECT_EQ(told(), std::vector<std::u16string>{u"Restored: Ann-G2User.pdb restored; kept Ann-G2User.pdb.corrupt"});
  }
}

TEST_F(StoredFileTest, AReadErrorLeavesTheFileAndRefusesSavesOverIt) {
  ASSERT_EQ(saveMarker("one"), KZ_OK);
  ASSERT_EQ(saveMarker("two"), KZ_OK);
  std::vector<uint8_t> current = readFile(file), backup = readFile(save / "Ann-G2User.pdb.bak");
  KZForgetStoredFiles();
  wce::setFileFault({wce::FileFault::Mode::Fail, 2, EIO, save.string()});  // while the file is read
  {
    CKZResourceDatabaseWin32 db;
    EXPECT_EQ(db.open(u"Ann-G2User", kCreator, kUser, 0, 0), KZ_ERR_READ_FAILED);
  }
  EXPECT_TRUE(wce::fileFaultFired());
  wce::setFileFault({});
  // Nothing moved; a new database under the name is refused, twice, and told of once.
  EXPECT_EQ(readFile(file), current);
  CKZResourceDatabaseWin32 fresh;
  EXPECT_EQ(fresh.create(u"Ann-G2User", kCreator, kUser), KZ_ERR_READ_FAILED);
  EXPECT_EQ(fresh.create(u"Ann-G2User", kCreator, kUser), KZ_ERR_READ_FAILED);
  EXPECT_EQ(readFile(file), current);
  EXPECT_EQ(readFile(save / "Ann-G2User.pdb.bak"), backup);
  EXPECT_FALSE(fs::exists(save / "Ann-G2User.pdb.corrupt"));
  EXPECT_EQ(told(), std::vector<std::u16string>{u"Unreadable: Ann-G2User.pdb unreadable"});
  EXPECT_TRUE(told().empty());
}

TEST_F(StoredFileTest, AFailedSaveKeepsTheOldFilesIsToldOnceAndIsTriedAgain) {
  ASSERT_EQ(saveMarker("one"), KZ_OK);
  ASSERT_EQ(saveMarker("two"), KZ_OK);
  std::vector<uint8_t> current = readFile(file), backup = readFile(save / "Ann-G2User.pdb.bak");
  struct Case {
    int error;
    KZErrorCode status;
    const char16_t* reason;
  } cases[] = {{ENOSPC, KZ_ERR_NO_STORAGE, u"full"}, {EROFS, KZ_ERR_READ_ONLY, u"read-only"}, {EIO, KZ_ERR_FAILED, u"refused"}};
  for (const Case& c : cases) {
    KZForgetStoredFiles();
    shown = messageBoxes().size();
    for (int attempt = 0; attempt < 2; ++attempt) {
      CKZResourceDatabaseWin32 db;
      ASSERT_EQ(db.open(u"Ann-G2User", kCreator, kUser, 0, 0), KZ_OK);
      ASSERT_EQ(db.addResource(kBlob, 2, 3, "new"), KZ_OK);
      // Every write from now on fails, as on a full or read-only disk.
      wce::setFileFault({wce::FileFault::Mode::FailOnward, 0, c.error, save.string()});
      EXPECT_EQ(db.close(), c.status);
      wce::setFileFault({});
      EXPECT_EQ(readFile(file), current);
      EXPECT_EQ(readFile(save / "Ann-G2User.pdb.bak"), backup);
    }
    EXPECT_EQ(told(), std::vector<std::u16string>{std::u16string(u"Not saved: Ann-G2User.pdb not saved: ") + c.reason});
  }
  // With room again, the next save goes through.
  ASSERT_EQ(saveMarker("three"), KZ_OK);
  EXPECT_EQ(markerOf(file), "three");
  EXPECT_EQ(markerOf(save / "Ann-G2User.pdb.bak"), "two");
}

// What a reader above the file layout finds damaged (a record's checksum) is set aside like
// damage the layout shows: the backup comes back, or, without one, nothing is left to load.
TEST_F(StoredFileTest, DamageFoundAboveTheLayoutBringsTheBackupBack) {
  ASSERT_EQ(saveMarker("one"), KZ_OK);
  ASSERT_EQ(saveMarker("two"), KZ_OK);
  std::vector<uint8_t> two = readFile(file);
  {
    CKZResourceDatabaseWin32 db;
    ASSERT_EQ(db.open(u"Ann-G2User", kCreator, kUser, 0, 0), KZ_OK);
    EXPECT_EQ(db.setAsideAsDamaged(), KZ_OK);
    EXPECT_FALSE(db.isOpen());
  }
  EXPECT_EQ(markerOf(file), "one");
  EXPECT_EQ(readFile(save / "Ann-G2User.pdb.corrupt"), two);
  EXPECT_FALSE(fs::exists(save / "Ann-G2User.pdb.bak"));
  {
    CKZResourceDatabaseWin32 db;
    ASSERT_EQ(db.open(u"Ann-G2User", kCreator, kUser, 0, 0), KZ_OK);
    EXPECT_EQ(db.setAsideAsDamaged(), KZ_ERR_DB_NOT_FOUND);
  }
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(markerOf(save / "Ann-G2User.pdb.corrupt2"), "one");
  // The restore and the loss of the same file: the loss is what the player hears of.
  EXPECT_EQ(told(), std::vector<std::u16string>{u"Lost: Ann-G2User.pdb lost; kept Ann-G2User.pdb.corrupt2"});
  // The program's content is never moved.
  putDatabase(save / "Content.pdb", u"Content", kAres, "content");
  CKZResourceDatabaseWin32 content;
  ASSERT_EQ(content.open(u"Content", kCreator, kAres, 1, 0), KZ_OK);
  EXPECT_EQ(content.setAsideAsDamaged(), KZ_ERR_FAILED);
  EXPECT_TRUE(fs::exists(save / "Content.pdb"));
}

// A save file's checksummed section whose content changed is damage: the backup loads.
TEST_F(StoredFileTest, ASectionWhoseChecksumFailsBringsTheBackupBack) {
  auto write = [](uint16_t v) {
    KZSaveFile f;
    if (f.open(u"Sums", 0) != KZ_OK) {
      ASSERT_EQ(f.create(u"Sums", 0), KZ_OK);
    }
    std::unique_ptr<KZSaveSection> root(f.getRootSection());
    root->writing = 1;
    std::unique_ptr<KZSaveSection> s = KZSaveSection::openSection(root.get(), "kept", KZ_SECTION_CREATE);
    s->writing = 1;
    s->setChecksummed(1);
    ASSERT_EQ(s->serializeU16("v", &v, 0, 0), KZ_OK);
    ASSERT_EQ(f.write(1), KZ_OK);
  };
  write(1);
  write(2);
  std::vector<uint8_t> text = readFile(save / "Sums.save");
  std::string s(text.begin(), text.end());
  size_t at = s.find("value=\"0002\"");
  ASSERT_NE(at, std::string::npos) << s;
  s[at + 10] = '7';  // still well-formed XML, but not what the checksum covers
  writeFile(save / "Sums.save", std::vector<uint8_t>(s.begin(), s.end()));
  KZSaveFile f;
  ASSERT_EQ(f.open(u"Sums", 0), KZ_OK);
  std::unique_ptr<KZSaveSection> root(f.getRootSection());
  std::unique_ptr<KZSaveSection> kept = KZSaveSection::openSection(root.get(), "kept", KZ_SECTION_FIND);
  ASSERT_NE(kept, nullptr);
  uint16_t v = 0;
  ASSERT_EQ(kept->serializeU16("v", &v, 0, 0), KZ_OK);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(readFile(save / "Sums.save.corrupt"), std::vector<uint8_t>(s.begin(), s.end()));
  EXPECT_EQ(told(), std::vector<std::u16string>{u"Restored: Sums.save restored; kept Sums.save.corrupt"});
}

}  // namespace
