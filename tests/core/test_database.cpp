// Resource and record database files: the exact layout, round trips, what open refuses, the
// no-save rules, entry operations and name matching.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "byte_order.h"
#include "kz_database.h"
#include "storage_test_support.h"

namespace {

using namespace storage_test;

std::vector<uint8_t> bytes(std::initializer_list<int> v) {
  std::vector<uint8_t> out;
  for (int b : v) out.push_back(uint8_t(b));
  return out;
}

// Byte i is seed + i * 31, cut to eight bits, so seed 1 gives 1, 32, 63. The step is odd, so the
// run repeats only after 256 bytes and a shifted or misplaced copy shows up. A size of 0 gives an
// empty vector.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 31);
  return v;
}

// What a test expects a database to hold, in order.
struct Expected {
  KZTypeCode type;
  uint16_t id;
  std::vector<uint8_t> data;
};

// Checks the order by position but fetches each payload by type and id, so the wanted pairs have
// to be unique and must not use id 65535, for which getResource returns null. In a lazy database
// this lookup is also what brings the data in.
void expectEntries(CKZResourceDatabaseWin32& db, const std::vector<Expected>& want) {
  ASSERT_EQ(db.getEntryCount(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const KZDatabaseEntry& e = db.getEntry(uint16_t(i));
    EXPECT_EQ(e.type, want[i].type) << i;
    EXPECT_EQ(e.id, want[i].id) << i;
    ASSERT_EQ(db.getResourceLength(want[i].type, want[i].id), want[i].data.size()) << i;
    const uint8_t* data = db.getResource(want[i].type, want[i].id);
    // Zero-length entries need a non-null pointer too, which tells them from missing ones.
    ASSERT_NE(data, nullptr) << i;
    EXPECT_EQ(std::vector<uint8_t>(data, data + want[i].data.size()), want[i].data) << i;
  }
}

class DatabaseTest : public StorageTest {};

TEST_F(DatabaseTest, NewFileIsTheBareHeaderAndGap) {
  CKZResourceDatabaseWin32 db;
  ASSERT_EQ(db.create(u"Glintfall2", kCreator, kAres), KZ_OK);
  EXPECT_FALSE(db.isOpen());
  std::vector<uint8_t> file = readFile(save / "Glintfall2.pdb");
  // 78 header bytes and a two-byte gap. The zeros stand for the rest of the 32-byte name, the
  // dates and the count at 76, among others.
  std::vector<uint8_t> want(80, 0);
  std::memcpy(want.data(), "Glintfall2", 10);
  want[33] = 9;   // attributes
  want[35] = 1;   // version
  // Type at 60, then creator at 64, the reverse of the order in which create takes them.
  std::memcpy(want.data() + 60, "ARESKzG2", 8);
  EXPECT_EQ(file, want);
  ASSERT_EQ(db.open(u"Glintfall2", kCreator, kAres, 0, 0), KZ_OK);
  EXPECT_EQ(db.getEntryCount(), 0);
}

TEST_F(DatabaseTest, SaveWritesFreshOffsetsAndDataBackToBack) {
  CKZResourceDatabaseWin32 db;
  ASSERT_EQ(db.create(u"Two", kCreator, kUser), KZ_OK);
  ASSERT_EQ(db.open(u"Two", kCreator, kUser, 0, 0), KZ_OK);
  ASSERT_EQ(db.addResource(kBlob, 7, 3, "abc"), KZ_OK);
  ASSERT_EQ(db.addResource(KZMakeTypeCode("aPLN"), 0x1234, 5, "defgh"), KZ_OK);
  ASSERT_EQ(db.close(), KZ_OK);
  std::vector<uint8_t> file = readFile(save / "Two.pdb");
  ASSERT_EQ(file.size(), 108u);
  EXPECT_EQ(file[77], 2);  // count
  // A row is type, id and a four-byte offset. Data starts at 78 + 20 + 2 = 100, the second payload
  // follows the three bytes of the first at 103, and the last two zeros are the gap.
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 78, file.begin() + 100),
            bytes({'a', 'B', 'S', 'T', 0, 7, 0, 0, 0, 100, 'a', 'P', 'L', 'N', 0x12, 0x34, 0, 0, 0, 103, 0, 0}));
  EXPECT_EQ(std::string(file.begin() + 100, file.end()), "abcdefgh");
}

TEST_F(DatabaseTest, ReadBackIsIdenticalEntryByEntryWholeAndLazy) {
  std::vector<Expected> want = {
      {kBlob, 1000, pattern(1, 1)},
      {kBlob, 1001, pattern(70000, 2)},  // larger than a 16-bit size
      {KZMakeTypeCode("aSTB"), 0, {}},   // zero-length entries are kept
      {KZMakeTypeCode("tSTR"), 65534, pattern(300, 3)},
      {kBlob, 1, pattern(17, 4)},
  };
  {
    CKZResourceDatabaseWin32 db;
    ASSERT_EQ(db.create(u"RoundTrip", kCreator, kAres), KZ_OK);
    ASSERT_EQ(db.open(u"RoundTrip", kCreator, kAres, 0, 0), KZ_OK);
    for (const Expected& e : want) ASSERT_EQ(db.addResource(e.type, e.id, uint32_t(e.data.size()), e.data.data()), KZ_OK);
    ASSERT_EQ(db.close(), KZ_OK);
  }
  for (uint8_t lazy : {0, 1}) {
    CKZResourceDatabaseWin32 db;
    ASSERT_EQ(db.open(u"RoundTrip", kCreator, kAres, lazy, 0), KZ_OK);
    // A lazy open leaves data null until an entry is asked for, so this has to be checked before
    // expectEntries loads everything.
    if (lazy) {
      EXPECT_EQ(db.getEntry(1).data, nullptr);
    }
    expectEntries(db, want);
    EXPECT_EQ(db.getResourceSize(kBlob, 1001), 0xFFFF);  // the 16-bit report saturates
    EXPECT_EQ(db.close(), KZ_OK);
  }
}

TEST_F(DatabaseTest, SaveKeepsTheHeaderFieldsAsRead) {
  KZDatabaseHeader h = KZNewDatabaseHeader(u"Kept", kCreator, kUser, 0x0019);
  // The fields get different values, so one that the save drops, swaps or stamps anew shows up.
  // Even the modification date and number are expected to come back unchanged.
  h.version = 7;
  h.creationDate = 0x01020304;
  h.modificationDate = 0x05060708;
  h.lastBackupDate = 0x090A0B0C;
  h.modificationNumber = 42;
  h.uniqueIdSeed = 0xCAFEBABE;
  h.nextRecordListId = 0;
  const uint8_t one = 1;
  KZDatabaseImageEntry e{kBlob, 1, 0, &one, 1};
  std::vector<uint8_t> image;
  ASSERT_EQ(KZBuildDatabaseImage(h, &e, 1, true, image), KZ_OK);
  writeFile(save / "Kept.pdb", image);

  CKZResourceDatabaseWin32 db;
  ASSERT_EQ(db.open(u"Kept", kCreator, kUser, 0, 0), KZ_OK);
  ASSERT_EQ(db.addResource(kBlob, 2, 1, &one), KZ_OK);
  ASSERT_EQ(db.close(), KZ_OK);
  std::vector<uint8_t> after = readFile(save / "Kept.pdb");
  ASSERT_GE(after.size(), 78u);
  image[77] = 2;  // only the count differs
  EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + 78), std::vector<uint8_t>(image.begin(), image.begin() + 78));
}

TEST_F(DatabaseTest, RecordDatabaseRoundTripKeepsAttributesAndOrder) {
  {
    CKZRecordDatabaseWin32 db;
    ASSERT_EQ(db.create(u"Records", kCreator, KZMakeTypeCode("DATA")), KZ_OK);
    ASSERT_EQ(db.open(u"Records", kCreator, KZMakeTypeCode("DATA"), 0), KZ_OK);
    uint16_t index = 99;
    uint8_t* r = db.newRecord(4, &index);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(std::vector<uint8_t>(r, r + 4), std::vector<uint8_t>(4, 0));  // zero-filled
    // newRecord hands out the record's own bytes, so writing through r is all it takes to fill it
    // for close to store.
    std::memcpy(r, "wxyz", 4);
    db.newRecord(2, &index);
    r = db.newRecord(3, &index);
    EXPECT_EQ(index, 2);
    std::memcpy(r, "end", 3);
    ASSERT_EQ(db.close(), KZ_OK);
  }
  std::vector<uint8_t> file = readFile(save / "Records.pdb");
  ASSERT_EQ(file.size(), 78u + 3 * 8 + 2 + 9);
  EXPECT_EQ(file[33], 8);  // record database attributes
  // Unlike a resource row, a record row takes 8 bytes and starts with the offset, here 78 + 24 + 2
  // = 104. Its attributes byte follows, then three more bytes, all zero for this new record.
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 78, file.begin() + 86), bytes({0, 0, 0, 104, 0, 0, 0, 0}));
  CKZRecordDatabaseWin32 db;
  ASSERT_EQ(db.open(u"Records", kCreator, KZMakeTypeCode("DATA"), 0), KZ_OK);
  ASSERT_EQ(db.getRecordCount(), 3);
  const std::vector<uint8_t> want[] = {bytes({'w', 'x', 'y', 'z'}), bytes({0, 0}), bytes({'e', 'n', 'd'})};
  for (uint16_t i = 0; i < 3; ++i) {
    ASSERT_EQ(db.getRecordSize(i), want[i].size()) << i;
    EXPECT_EQ(std::vector<uint8_t>(db.getRecord(i), db.getRecord(i) + want[i].size()), want[i]) << i;
  }
  EXPECT_EQ(db.getRecord(3), nullptr);
  EXPECT_EQ(db.getRecordSize(3), 0);
  ASSERT_EQ(db.close(), KZ_OK);

  // Attributes that came with a file (category in the low bits, flags above) survive a save
  // that changes the database, record by record.
  KZDatabaseHeader h = KZNewDatabaseHeader(u"Marked", kCreator, KZMakeTypeCode("DATA"), 8);
  std::vector<uint8_t> one = pattern(40, 5), two = pattern(1, 6);
  // Type and id are left at 0 because a record row has no place for them; the third value is the
  // attributes. 0x43 is category 3 with flag 0x40, and 0x0F is category 15 without flags.
  const KZDatabaseImageEntry marked[] = {{0, 0, 0x43, one.data(), uint32_t(one.size())},
                                         {0, 0, 0x0F, two.data(), uint32_t(two.size())}};
  std::vector<uint8_t> image;
  ASSERT_EQ(KZBuildDatabaseImage(h, marked, 2, false, image), KZ_OK);
  writeFile(save / "Marked.pdb", image);
  {
    CKZRecordDatabaseWin32 m;
    ASSERT_EQ(m.open(u"Marked", kCreator, KZMakeTypeCode("DATA"), 0), KZ_OK);
    uint16_t index;
    // The new record makes close write the file again, so the attributes checked below have been
    // through a save and are not just those of the image built above.
    std::memcpy(m.newRecord(3, &index), "new", 3);
    ASSERT_EQ(m.close(), KZ_OK);
  }
  CKZRecordDatabaseWin32 m;
  ASSERT_EQ(m.open(u"Marked", kCreator, KZMakeTypeCode("DATA"), 0), KZ_OK);
  ASSERT_EQ(m.getRecordCount(), 3);
  EXPECT_EQ(m.getRecordAttributes(0), 0x43);
  EXPECT_EQ(m.getRecordAttributes(1), 0x0F);
  EXPECT_EQ(m.getRecordAttributes(2), 0);
  ASSERT_EQ(m.getRecordSize(0), one.size());
  EXPECT_EQ(std::vector<uint8_t>(m.getRecord(0), m.getRecord(0) + one.size()), one);
  ASSERT_EQ(m.getRecordSize(1), 1);
  EXPECT_EQ(m.getRecord(1)[0], two[0]);
  EXPECT_EQ(std::memcmp(m.getRecord(2), "new", 3), 0);
}

// Files whose tables do not describe the bytes that are there.
TEST_F(DatabaseTest, InconsistentFilesAreRefusedCleanly) {
  // Builds a file whose header count, row offsets and total size are chosen separately, so they
  // can contradict each other. The rows are written straight into the buffer, so total has to
  // cover 78 bytes plus 10 for each offset given.
  auto withTable = [](uint16_t count, std::vector<uint32_t> offsets, size_t total) {
    std::vector<uint8_t> f(total, 0xEE);
    KZDatabaseHeader h = KZNewDatabaseHeader(u"Bad", kCreator, kUser, 9);
    h.count = count;
    KZEncodeDatabaseHeader(h, f.data());
    for (size_t i = 0; i < offsets.size(); ++i) {
      uint8_t* e = f.data() + 78 + i * 10;
      wce::putBE32(e, kBlob);
      wce::putBE16(e + 4, uint16_t(i));
      wce::putBE32(e + 6, offsets[i]);
    }
    return f;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  };
  std::vector<uint8_t> shortHeader = withTable(0, {}, 80);
  shortHeader.resize(77);
  // Three rows would need 78 + 30 = 108 bytes of the 99 there. An offset of 90 lies inside the
  // two-row table, which ends at 98. Offsets 105 then 100 would give the first entry a negative
  // length, and 500 lies beyond the 110 bytes.
  const Case cases[] = {
      {"header cut short", shortHeader},
      {"count larger than the table that is there", withTable(3, {100, 101}, 99)},
      {"count of 65535 in a small file", withTable(65535, {}, 200)},
      {"offset inside the table", withTable(2, {90, 101}, 110)},
      {"offsets running backwards", withTable(2, {105, 100}, 110)},
      {"offset past the end of the file", withTable(2, {100, 500}, 110)},
  };
  for (const Case& c : cases) {
    KZDatabaseHeader h;
    std::vector<KZDatabaseImageEntry> entries;
    // The parser is tried on its own first. When it fails it must hand back no entries, even if
    // the first rows were fine.
    EXPECT_EQ(KZParseDatabaseImage(c.file.data(), c.file.size(), true, h, entries), KZ_ERR_FAILED) << c.what;
    EXPECT_TRUE(entries.empty()) << c.what;
    writeFile(save / "Bad.pdb", c.file);
    {
      // Read only, as the program's content is: the open fails and the file stays as it is.
      CKZResourceDatabaseWin32 db;
      KZErrorCode r = db.open(u"Bad", kCreator, kUser, 1, 0);
      // A header cut short is not a database of this kind at all.
      EXPECT_EQ(r, c.file.size() < 78 ? KZ_ERR_DB_NOT_FOUND : KZ_ERR_FAILED) << c.what;
      EXPECT_FALSE(db.isOpen()) << c.what;
      EXPECT_EQ(db.getEntryCount(), 0) << c.what;
      EXPECT_EQ(readFile(save / "Bad.pdb"), c.file) << c.what;
    }
    {
      // Opened to be saved again: damaged, with no backup, it is kept aside, never deleted.
      CKZResourceDatabaseWin32 db;
      EXPECT_EQ(db.open(u"Bad", kCreator, kUser, 0, 0), KZ_ERR_CHECKSUM) << c.what;
      EXPECT_FALSE(db.isOpen()) << c.what;
      EXPECT_EQ(db.getEntryCount(), 0) << c.what;
      EXPECT_FALSE(fs::exists(save / "Bad.pdb")) << c.what;
      EXPECT_EQ(readFile(save / "Bad.pdb.corrupt"), c.file) << c.what;
    }
    fs::remove(save / "Bad.pdb.corrupt");
  }
}

TEST_F(DatabaseTest, LazyDatabasesAndUnloadsRefuseToSave) {
  CKZResourceDatabaseWin32 writer;
  ASSERT_EQ(writer.create(u"Lazy", kCreator, kAres), KZ_OK);
  ASSERT_EQ(writer.open(u"Lazy", kCreator, kAres, 0, 0), KZ_OK);
  ASSERT_EQ(writer.addResource(kBlob, 1, 4, "data"), KZ_OK);
  ASSERT_EQ(writer.close(), KZ_OK);
  std::vector<uint8_t> before = readFile(save / "Lazy.pdb");

  CKZResourceDatabaseWin32 lazy;
  ASSERT_EQ(lazy.open(u"Lazy", kCreator, kAres, 1, 0), KZ_OK);
  EXPECT_EQ(lazy.open(u"Lazy", kCreator, kAres, 1, 0), KZ_ERR_DB_NOT_FOUND);  // already open
  // Adding works in a lazy database but stays in memory: save refuses, and close returns KZ_OK
  // while the file keeps its old bytes.
  ASSERT_EQ(lazy.addResource(kBlob, 2, 1, "x"), KZ_OK);
  EXPECT_EQ(lazy.save(), KZ_ERR_FAILED);
  EXPECT_EQ(lazy.close(), KZ_OK);  // read-only use: nothing to report
  EXPECT_EQ(readFile(save / "Lazy.pdb"), before);

  CKZResourceDatabaseWin32 full;
  ASSERT_EQ(full.open(u"Lazy", kCreator, kAres, 0, 0), KZ_OK);
  ASSERT_EQ(full.addResource(kBlob, 3, 1, "y"), KZ_OK);
  // Even an unload that finds no entry makes this database refuse to save from here on, as the
  // next line shows. After addResource alone, a save goes through in the other tests.
  EXPECT_EQ(full.unloadResource(kBlob, 99), KZ_ERR_NOT_FOUND);
  EXPECT_EQ(full.save(), KZ_ERR_FAILED);
  // The added entry was not stored, and close says so instead of reporting success.
  EXPECT_EQ(full.close(), KZ_ERR_FAILED);
  EXPECT_EQ(readFile(save / "Lazy.pdb"), before);
  EXPECT_EQ(full.close(), KZ_ERR_FAILED);  // not open
}

TEST_F(DatabaseTest, EntryOperations) {
  CKZResourceDatabaseWin32 db;
  ASSERT_EQ(db.create(u"Ops", kCreator, kUser), KZ_OK);
  ASSERT_EQ(db.open(u"Ops", kCreator, kUser, 0, 0), KZ_OK);
  // Id 65535 can be added, measured, read with readResource and removed, but getResource returns
  // null for it.
  ASSERT_EQ(db.addResource(kBlob, 0xFFFF, 2, "hi"), KZ_OK);
  EXPECT_EQ(db.getResource(kBlob, 0xFFFF), nullptr);  // id 65535 is never handed out
  EXPECT_EQ(db.getResourceSize(kBlob, 0xFFFF), 2);
  ASSERT_EQ(db.addResource(kBlob, 5, 3, "old"), KZ_OK);
  // Type and id together are a unique key: the second add fails and the first data stays.
  EXPECT_EQ(db.addResource(kBlob, 5, 3, "new"), KZ_ERR_FAILED);
  EXPECT_EQ(std::memcmp(db.getResource(kBlob, 5), "old", 3), 0);

  // Growing keeps the old bytes and fills the rest with zeros; shrinking keeps the front, so only
  // 'o' is left to be saved.
  ASSERT_EQ(db.resizeResource(kBlob, 5, 6), KZ_OK);
  const uint8_t* grown = db.getResource(kBlob, 5);
  EXPECT_EQ(std::vector<uint8_t>(grown, grown + 6), bytes({'o', 'l', 'd', 0, 0, 0}));
  ASSERT_EQ(db.resizeResource(kBlob, 5, 1), KZ_OK);
  EXPECT_EQ(db.getResourceSize(kBlob, 5), 1);
  EXPECT_EQ(db.resizeResource(kBlob, 6, 1), KZ_ERR_FAILED);

  uint8_t out[8] = {};
  // Copies no more than the number of bytes asked for and returns how many it copied, here 1 of 2.
  // A missing entry gives 0.
  EXPECT_EQ(db.readResource(kBlob, 0xFFFF, 1, out), 1);
  EXPECT_EQ(out[0], 'h');
  EXPECT_EQ(db.readResource(kBlob, 77, 8, out), 0);
  EXPECT_EQ(db.loadResource(kBlob, 77), KZ_ERR_NOT_FOUND);
  EXPECT_EQ(db.releaseResource(kBlob, 5), KZ_ERR_FAILED);

  EXPECT_EQ(db.removeResource(kBlob, 0xFFFF), KZ_OK);
  EXPECT_EQ(db.removeResource(kBlob, 0xFFFF), KZ_ERR_FAILED);
  EXPECT_EQ(db.getEntryCount(), 1);
  ASSERT_EQ(db.close(), KZ_OK);

  CKZResourceDatabaseWin32 again;
  ASSERT_EQ(again.open(u"Ops", kCreator, kUser, 0, 0), KZ_OK);
  expectEntries(again, {{kBlob, 5, bytes({'o'})}});
}

TEST_F(DatabaseTest, NamesMatchWithoutCaseAndOnlyAsStored) {
  CKZResourceDatabaseWin32 db;
  KZDatabaseHeader upper = KZNewDatabaseHeader(u"PLAYER-G2USER", kCreator, kUser, 9);
  std::vector<uint8_t> upperImage;
  ASSERT_EQ(KZBuildDatabaseImage(upper, nullptr, 0, true, upperImage), KZ_OK);
  writeFile(save / "Player-G2User.pdb", upperImage);
  EXPECT_EQ(db.open(u"Player-G2User", kCreator, kUser, 0, 0), KZ_OK);
  // Has to close first: opening a database that is already open also gives KZ_ERR_DB_NOT_FOUND,
  // which would make the two checks below pass for the wrong reason.
  db.close();
  EXPECT_EQ(db.open(u"Player-G2User", kCreator, kAres, 0, 0), KZ_ERR_DB_NOT_FOUND);  // other type
  EXPECT_EQ(db.open(u"Player-G2User", KZMakeTypeCode("XXXX"), kUser, 0, 0), KZ_ERR_DB_NOT_FOUND);

  // The header keeps one byte per character, so a name beyond Latin-1 cannot be stored as itself.
  EXPECT_EQ(db.create(u"\u0178ves", kCreator, kUser), KZ_ERR_FAILED);
  EXPECT_EQ(db.create(u"abcdefghijklmnopqrstuvwxyz012345", kCreator, kUser), KZ_ERR_FAILED);  // 32 characters

  // A file whose stored name differs from its file name opens only with anyName.
  KZDatabaseHeader h = KZNewDatabaseHeader(u"x\u0178ves", kCreator, kUser, 9);
  std::vector<uint8_t> image;
  ASSERT_EQ(KZBuildDatabaseImage(h, nullptr, 0, true, image), KZ_OK);
  writeFile(save / "Other.pdb", image);
  // The file is found by its name, but its header says xxves, which does not match; the last
  // argument switches that comparison off.
  EXPECT_EQ(db.open(u"Other", kCreator, kUser, 0, 0), KZ_ERR_DB_NOT_FOUND);
  EXPECT_EQ(db.open(u"Other", kCreator, kUser, 0, 1), KZ_OK);
  EXPECT_EQ(db.getHeader().name[1], u'\x78');  // the low byte of U+0178
}

TEST_F(DatabaseTest, NamesFromOutsideNeverLeaveTheirFolder) {
  const WCHAR* names[] = {u"..", u"../escape", u"..\\escape", u"a/b", u"a\\b", u".hidden", u"c:x",
                          u"tab\there", u"", u"*", u"wild*", u"q?"};
  for (const WCHAR* name : names) {
    CKZResourceDatabaseWin32 db;
    EXPECT_EQ(db.create(name, kCreator, kUser), KZ_ERR_FAILED) << wce::toUtf8(name);
    EXPECT_EQ(db.open(name, kCreator, kUser, 0, 0), KZ_ERR_DB_NOT_FOUND) << wce::toUtf8(name);
  }
  size_t files = 0;
  // Walks from root, not from the save folder, so a file written elsewhere below root is counted
  // too. Directories are left out.
  for (auto& e : fs::recursive_directory_iterator(root)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 0u);
}

TEST_F(DatabaseTest, DeleteRemovesTheFileAndItsBackup) {
  CKZResourceDatabaseWin32 db;
  ASSERT_EQ(db.create(u"Gone", kCreator, kUser), KZ_OK);
  ASSERT_EQ(db.open(u"Gone", kCreator, kUser, 0, 0), KZ_OK);
  ASSERT_EQ(db.save(), KZ_OK);  // replaces the empty file that create made, keeping no backup of it
  ASSERT_FALSE(fs::exists(save / "Gone.pdb.bak"));
  ASSERT_EQ(db.save(), KZ_OK);  // leaves a backup
  ASSERT_TRUE(fs::exists(save / "Gone.pdb.bak"));
  // Called while the database is open, it also closes it. The backup has to go as well, because
  // open falls back on it when the main file is damaged.
  EXPECT_EQ(db.deleteDatabase(), KZ_OK);
  EXPECT_FALSE(db.isOpen());
  EXPECT_FALSE(fs::exists(save / "Gone.pdb"));
  EXPECT_FALSE(fs::exists(save / "Gone.pdb.bak"));
  EXPECT_EQ(db.deleteDatabase(), KZ_OK);
  EXPECT_EQ(db.open(u"Gone", kCreator, kUser, 0, 0), KZ_ERR_DB_NOT_FOUND);
}

TEST_F(DatabaseTest, DestructorSavesAnOpenDatabase) {
  {
    auto db = KZNewResourceDatabase();
    ASSERT_EQ(db->create(u"Auto", kCreator, kUser), KZ_OK);
    ASSERT_EQ(db->open(u"Auto", kCreator, kUser, 0, 0), KZ_OK);
    // No close follows: the end of the scope destroys db, and its destructor has to write the
    // entry.
    ASSERT_EQ(db->addResource(kBlob, 1, 2, "ok"), KZ_OK);
  }
  CKZResourceDatabaseWin32 db;
  ASSERT_EQ(db.open(u"Auto", kCreator, kUser, 0, 0), KZ_OK);
  expectEntries(db, {{kBlob, 1, bytes({'o', 'k'})}});
}

TEST_F(DatabaseTest, DamagedFileIsKeptAsideAndTheBackupUsed) {
  CKZResourceDatabaseWin32 db;
  ASSERT_EQ(db.create(u"Hurt", kCreator, kUser), KZ_OK);
  ASSERT_EQ(db.open(u"Hurt", kCreator, kUser, 0, 0), KZ_OK);
  ASSERT_EQ(db.addResource(kBlob, 1, 4, "good"), KZ_OK);
  // create's empty file gets no backup, so this save leaves one file with one entry. The close
  // below writes two entries and keeps that one-entry file as the backup.
  ASSERT_EQ(db.save(), KZ_OK);
  ASSERT_EQ(db.addResource(kBlob, 2, 4, "more"), KZ_OK);
  ASSERT_EQ(db.close(), KZ_OK);  // the one-entry file is now the backup
  std::vector<uint8_t> damaged = readFile(save / "Hurt.pdb");
  // The first row starts at 78, and its offset follows four bytes of type and two of id. 5000 lies
  // far beyond the 108 bytes of this file.
  wce::putBE32(damaged.data() + 78 + 6, 5000);  // first offset past the end
  writeFile(save / "Hurt.pdb", damaged);

  // Open succeeds from the backup, so the second entry is lost with the damaged file, whose exact
  // bytes stay under .corrupt.
  ASSERT_EQ(db.open(u"Hurt", kCreator, kUser, 0, 0), KZ_OK);
  expectEntries(db, {{kBlob, 1, bytes({'g', 'o', 'o', 'd'})}});
  EXPECT_EQ(readFile(save / "Hurt.pdb.corrupt"), damaged);
}

}  // namespace
