// The framework database wrappers: big-endian element operations on a locked entry, the swapped
// open flags, the 16-bit entry limit, and saving on destruction.
#include <gtest/gtest.h>

#include <cstring>

#include "../core/storage_test_support.h"
#include "kz_database.h"
#include "kz_settings.h"
#include "kzf_database.h"

namespace {

using namespace storage_test;

// Exercises the two framework database wrappers over files in the test's save folder:
// CKZFRsrcDatabase finds entries by type code and id, CKZFRecDatabase by index. The usual path is
// create, open, make or lock an entry, use the element calls on the pointer obtained, then release
// and close. The element calls need only memory and an offset, so the first test runs them on a
// plain array with no database open. The later tests open a database again to see what was really
// stored.
constexpr KZTypeCode kSaved = KZMakeTypeCode("apSV");

class FrameworkDatabaseTest : public StorageTest {};

TEST_F(FrameworkDatabaseTest, ElementOperationsAreBigEndian) {
  CKZFRsrcDatabase db;
  uint8_t r[24] = {};
  db.writeU16(r, 4, 0x0102);
  EXPECT_EQ(r[4], 0x01);
  EXPECT_EQ(r[5], 0x02);
  EXPECT_EQ(db.readU16(r, 4), 0x0102);
  // The low half is passed first and the high half second, yet the high half 0x11223344 comes
  // first in memory, at bytes 8 to 11.
  db.writeU64(r, 8, 0x55667788, 0x11223344);
  EXPECT_EQ(std::vector<uint8_t>(r + 8, r + 16), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
  EXPECT_EQ(db.readU64(r, 8), 0x1122334455667788ull);
  db.writeU32(r, 16, 0xDEADBEEF);
  EXPECT_EQ(r[16], 0xDE);
  EXPECT_EQ(db.readU32(r, 16), 0xDEADBEEFu);
  db.writeU8(r, 20, 0x7F);
  EXPECT_EQ(db.readU8(r, 20), 0x7F);

  const WCHAR name[] = u"Zo\u00EB";
  db.writeNarrowChars(r, name, 0, 3);
  EXPECT_EQ(r[2], 0xEB);
  WCHAR back[3];
  db.readWideChars(back, r, 0, 3);
  // back holds exactly three characters and no terminator, hence the comparison by length.
  EXPECT_EQ(std::u16string(back, 3), std::u16string(name, 3));
  const uint8_t block[3] = {9, 8, 7};
  db.writeBlock(r, 21, block, 3);
  uint8_t got[3];
  db.readBlock(got, r, 21, 3);
  EXPECT_EQ(std::memcmp(got, block, 3), 0);
  // writeBytes takes the source before the offset, whereas writeBlock takes the offset first; the
  // two read calls share one order.
  db.writeBytes(r, block, 0, 2);
  db.readBytes(got, r, 0, 2);
  EXPECT_EQ(got[1], 8);
}

TEST_F(FrameworkDatabaseTest, PlayerDatabaseLifecycle) {
  {
    CKZFRsrcDatabase db;
    EXPECT_EQ(db.open(u"Ann-G2User", kCreator, kUser, 0, 0), KZ_ERR_DB_NOT_FOUND);
    ASSERT_EQ(db.create(u"Ann-G2User", kCreator, kUser), KZ_OK);
    ASSERT_EQ(db.open(u"Ann-G2User", kCreator, kUser, 0, 0), KZ_OK);
    // As the form stack is stored: one byte first, then resized to the entry's full size.
    ASSERT_EQ(db.newRecord(kSaved, 3, 1, nullptr), KZ_OK);
    ASSERT_EQ(db.resizeRecord(kSaved, 3, 8), KZ_OK);
    uint8_t* rec = db.lockRecord(kSaved, 3);
    ASSERT_NE(rec, nullptr);
    db.writeU32(rec, 4, 0x01020304);
    // Written after the payload, because the sum covers it. The check after reopening computes the
    // sum again with this field already filled and expects the same value, so the result must not
    // depend on these first four bytes.
    db.writeU32(rec, 0, KZComputeRecordChecksum(rec, 8));
    db.releaseRecord(kSaved, 3);
    // One byte over the limit is refused for a new entry and for a resize alike, and entry 3 keeps
    // its 8 bytes, as its size after reopening shows.
    EXPECT_EQ(db.newRecord(kSaved, 4, KZF_DATABASE_MAX_RECORD + 1, nullptr), KZ_ERR_FAILED);
    EXPECT_EQ(db.resizeRecord(kSaved, 3, KZF_DATABASE_MAX_RECORD + 1), KZ_ERR_FAILED);
    // Destroyed while open: the inner database saves on its way out.
  }
  CKZFRsrcDatabase db;
  WCHAR name[KZ_DATABASE_NAME_LENGTH];
  // Matches are counted from 1, so position 0 fails below although a matching database exists.
  ASSERT_EQ(db.findDatabase(kCreator, kUser, 1, name), KZ_OK);
  EXPECT_EQ(std::u16string(name), u"Ann-G2User");
  EXPECT_EQ(db.findDatabase(kCreator, kUser, 0, name), KZ_ERR_FAILED);

  ASSERT_EQ(db.open(u"Ann-G2User", kCreator, kUser, 0, 0), KZ_OK);
  ASSERT_EQ(db.recordSize(kSaved, 3), 8);
  uint8_t* rec = db.lockRecord(kSaved, 3);
  EXPECT_EQ(db.readU32(rec, 0), KZComputeRecordChecksum(rec, 8));
  EXPECT_EQ(db.readU32(rec, 4), 0x01020304u);
  // A size of 0 is the answer for an entry that does not exist.
  EXPECT_EQ(db.recordSize(kSaved, 9), 0);
  EXPECT_EQ(db.removeRecord(kSaved, 3), KZ_OK);
  EXPECT_EQ(db.lockRecord(kSaved, 3), nullptr);
  EXPECT_EQ(db.close(0), KZ_OK);

  // remove deletes the database that is currently open, so it has to be opened again after the
  // close.
  ASSERT_EQ(db.open(u"Ann-G2User", kCreator, kUser, 0, 0), KZ_OK);
  EXPECT_EQ(db.remove(), KZ_OK);
  EXPECT_FALSE(fs::exists(save / "Ann-G2User.pdb"));
}

TEST_F(FrameworkDatabaseTest, OpenTakesAnyNameBeforeLazy) {
  CKZFRsrcDatabase writer;
  ASSERT_EQ(writer.create(u"Flags", kCreator, kUser), KZ_OK);
  // (anyName 0, lazy 1): a lazily opened database refuses to save.
  ASSERT_EQ(writer.open(u"Flags", kCreator, kUser, 0, 1), KZ_OK);
  EXPECT_EQ(writer.save(), KZ_ERR_FAILED);
  writer.close(0);
  // (anyName 1, lazy 0): a fully read one saves.
  ASSERT_EQ(writer.open(u"Flags", kCreator, kUser, 1, 0), KZ_OK);
  EXPECT_EQ(writer.save(), KZ_OK);
}

TEST_F(FrameworkDatabaseTest, RecordDatabaseWrapper) {
  CKZFRecDatabase db;
  ASSERT_EQ(db.create(u"Recs", kCreator, KZMakeTypeCode("DATA")), KZ_OK);
  ASSERT_EQ(db.open(u"Recs", kCreator, KZMakeTypeCode("DATA"), 0), KZ_OK);
  uint16_t index = 0;
  db.newRecord(2, &index);
  uint8_t* r = db.newRecord(2, &index);
  EXPECT_EQ(index, 1);
  db.writeU16(r, 0, 0xBEEF);
  EXPECT_EQ(db.recordCount(), 2);
  EXPECT_EQ(db.close(0), KZ_OK);
  ASSERT_EQ(db.open(u"Recs", kCreator, KZMakeTypeCode("DATA"), 0), KZ_OK);
  // No save was called, so finding 0xBEEF here shows that close wrote the records out.
  EXPECT_EQ(db.readU16(db.lockRecord(1), 0), 0xBEEF);
  EXPECT_EQ(db.recordSize(1), 2);
  EXPECT_EQ(db.releaseRecord(1), KZ_OK);
}

}  // namespace
