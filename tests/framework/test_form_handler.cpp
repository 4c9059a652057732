// The form stack: deferred removal, activation, drawing order, and saving and restoring the stack
// as 'Afrm' records in a player's database, with the checksum, language and keep-form rules and
// the guarantees that a failed save or a partial restore loses nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "../core/storage_test_support.h"
#include "byte_order.h"
#include "form_test_support.h"
#include "kz_database.h"
#include "kz_settings.h"
#include "kzf_data_stream.h"
#include "kzf_database.h"

namespace {

using namespace form_test;
namespace fs = std::filesystem;

constexpr uint32_t kCreator = KZMakeTypeCode("KzG2");

std::vector<std::string>& journal() {
  static std::vector<std::string> j;
  return j;
}

// A saved form with one number of state; `fail` makes its state refuse to be written.
struct Saved : CKZFForm {
  uint32_t value = 0;
  bool fail = false;
  KZFResult serializeState(KZFDataStream& s) override {
    if (fail) return KZF_ERR_FAILED;
    return KZFTransferU32(s, &value, 1, 1);
  }
  KZFResult onEvent(KZFFormEvent* e) override {
    journal().push_back(std::to_string(m_id) + ":" + std::to_string(e->type));
    return KZF_NOT_HANDLED;
  }
  KZFResult onDraw() override {
    journal().push_back("draw" + std::to_string(m_id));
    return KZF_NOT_HANDLED;
  }
};
struct Profile : Saved {
  Profile() {
    setTag("frmuser");
    m_keepOnLanguageChange = 1;
  }
};
struct Game : Saved {
  Game() { setTag("frmgame"); }
};
struct Alert : Saved {};  // no tag: never saved

class FormStackTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    storage.SetUp();
    journal().clear();
    stack().m_startupLanguage = 1033;
    for (uint16_t id : {1190, 1010, 1194, 1000}) addForm(id, FormHeader().build());
    app.m_classes.add("frmuser", [] { return std::unique_ptr<CKZFObject>(new Profile()); });
    app.m_classes.add("frmgame", [] { return std::unique_ptr<CKZFObject>(new Game()); });
  }
  void TearDown() override {
    FormTest::TearDown();
    storage.TearDown();
  }
  void pushThree() {
    auto* p = new Profile();
    p->value = 0x11111111;
    ASSERT_EQ(stack().pushForm(1190, std::unique_ptr<CKZFForm>(p), 0), 0);
    auto* g = new Game();
    g->value = 0x22222222;
    ASSERT_EQ(stack().pushForm(1010, std::unique_ptr<CKZFForm>(g), 0), 0);
    ASSERT_EQ(stack().pushForm(1194, std::unique_ptr<CKZFForm>(new Alert()), 0), 0);
  }
  fs::path databaseFile(const char* name) { return storage.save / (std::string(name) + ".pdb"); }
  // The (id, bytes) of every 'Afrm' record of a player's database.
  std::vector<Bytes> records(const WCHAR* name) {
    std::vector<Bytes> out;
    CKZFRsrcDatabase db;
    if (db.open(name, kCreator, KZF_USER_DATABASE, 0, 1) != KZ_OK) return out;
    for (uint16_t i = 0;; ++i) {
      uint16_t n = db.recordSize(KZF_FORM_RECORD, i);
      if (!n) break;
      const uint8_t* r = db.lockRecord(KZF_FORM_RECORD, i);
      out.emplace_back(r, r + n);
      db.releaseRecord(KZF_FORM_RECORD, i);
    }
    db.close(0);
    return out;
  }
  void rewriteRecord(const WCHAR* name, uint16_t index, const std::function<void(uint8_t*, uint16_t)>& edit) {
    CKZFRsrcDatabase db;
    ASSERT_EQ(db.open(name, kCreator, KZF_USER_DATABASE, 0, 0), KZ_OK);
    uint16_t n = db.recordSize(KZF_FORM_RECORD, index);
    uint8_t* r = db.lockRecord(KZF_FORM_RECORD, index);
    ASSERT_NE(r, nullptr);
    edit(r, n);
    db.releaseRecord(KZF_FORM_RECORD, index);
    ASSERT_EQ(db.close(0), KZ_OK);
  }

  // A player's database holding exactly these records, each given its checksum.
  void writeRecords(const WCHAR* name, std::vector<Bytes> recs) {
    CKZFRsrcDatabase db;
    ASSERT_EQ(db.create(name, kCreator, KZF_USER_DATABASE), KZ_OK);
    ASSERT_EQ(db.open(name, kCreator, KZF_USER_DATABASE, 0, 0), KZ_OK);
    for (uint16_t i = 0; i < recs.size(); ++i) {
      Bytes& r = recs[i];
      uint32_t sum = KZComputeRecordChecksum(r.data(), uint32_t(r.size()));
      wce::putBE32(r.data(), sum);
      ASSERT_EQ(db.newRecord(KZF_FORM_RECORD, i, uint32_t(r.size()), r.data()), KZ_OK);
    }
    ASSERT_EQ(db.close(0), KZ_OK);
  }

  struct Storage : storage_test::StorageTest {
    void TestBody() override {}
    using storage_test::StorageTest::SetUp;
    using storage_test::StorageTest::TearDown;
    using storage_test::StorageTest::save;
  } storage;
};

TEST_F(FormStackTest, RemovalWaitsForTheUpdateAndActivatesTheFormBelow) {
  pushThree();
  EXPECT_EQ(stack().topFormId(), 1194);
  EXPECT_EQ(stack().findForm(1010)->m_coverCount, 1);
  stack().closeForm(1194);
  EXPECT_EQ(stack().formCount(), 3u);  // only marked
  journal().clear();
  stack().update();
  EXPECT_EQ(stack().topFormId(), 1010);
  EXPECT_EQ(stack().findForm(1010)->m_coverCount, 0);
  EXPECT_EQ(journal(), (std::vector<std::string>{"1194:3", "1194:1", "1010:2"}));

  // While the application exits the form below is not activated.
  stack().closeForm(1010);
  app.requestExit();
  stack().update();
  EXPECT_EQ(stack().topFormId(), 1190);
  EXPECT_EQ(stack().findForm(1190)->m_coverCount, 1);
}

TEST_F(FormStackTest, CloseAboveAnIdNotOnTheStackClosesEverything) {
  pushThree();
  stack().closeFormsAbove(1010, 0);
  EXPECT_EQ(stack().findForm(1194)->m_closing, 1);
  EXPECT_EQ(stack().findForm(1010)->m_closing, 0);
  stack().closeFormsAbove(4242, 0);
  for (uint16_t id : {1190, 1010, 1194}) EXPECT_EQ(stack().findForm(id)->m_closing, 1);
  stack().update();
  EXPECT_EQ(stack().formCount(), 0u);
  EXPECT_EQ(stack().topFormId(), KZF_NONE);
}

TEST_F(FormStackTest, DrawsFromTheBottomUp) {
  pushThree();
  journal().clear();
  stack().draw();
  std::vector<std::string> draws;
  for (const std::string& s : journal())
    if (s.rfind("draw", 0) == 0) draws.push_back(s);
  EXPECT_EQ(draws, (std::vector<std::string>{"draw1190", "draw1010", "draw1194"}));
}

TEST_F(FormStackTest, SavesTaggedFormsAsCheckedRecords) {
  pushThree();
  ASSERT_EQ(stack().saveStack(kCreator, u"Ann-G2User"), 0);
  std::vector<Bytes> recs = records(u"Ann-G2User");
  ASSERT_EQ(recs.size(), 2u);  // the untagged alert is not saved
  const Bytes& r = recs[1];
  // Header: checksum, version 4, form id, tag, language; then the state.
  EXPECT_EQ(Bytes(r.begin() + 4, r.begin() + 20),
            (Bytes{0, 4, 0x03, 0xF2, 'f', 'r', 'm', 'g', 'a', 'm', 'e', 0, 0, 0, 0x04, 0x09}));
  uint32_t stored = wce::getBE32(r.data());
  EXPECT_EQ(stored, KZComputeRecordChecksum(r.data(), uint32_t(r.size())));
  EXPECT_EQ(Bytes(r.end() - 4, r.end()), (Bytes{0x22, 0x22, 0x22, 0x22}));
  EXPECT_EQ(r.size(), KZF_FORM_RECORD_HEADER + stack().findForm(1010)->stateSize());
}

TEST_F(FormStackTest, RestoresTheStackInOrder) {
  pushThree();
  ASSERT_EQ(stack().saveStack(kCreator, u"Ann-G2User"), 0);
  stack().closeAll();
  stack().update();
  journal().clear();
  ASSERT_EQ(stack().restoreStack(kCreator, u"Ann-G2User", 0, 1190), 0);
  ASSERT_EQ(stack().formCount(), 2u);
  EXPECT_EQ(stack().topFormId(), 1010);
  EXPECT_EQ(dynamic_cast<Game*>(stack().findForm(1010))->value, 0x22222222u);
  EXPECT_EQ(dynamic_cast<Profile*>(stack().findForm(1190))->value, 0x11111111u);
  EXPECT_TRUE(fs::exists(databaseFile("Ann-G2User")));
  EXPECT_NE(std::find(journal().begin(), journal().end(), "1010:8"), journal().end());
}

// A record that fails its checksum is damage: the database is kept aside and the backup, the
// stack as it was saved before, comes back whole.
TEST_F(FormStackTest, ADamagedRecordBringsTheBackupBackWhole) {
  pushThree();
  ASSERT_EQ(stack().saveStack(kCreator, u"Ann-G2User"), 0);
  // Written again with one record damaged: the good copy becomes the backup.
  rewriteRecord(u"Ann-G2User", 1, [](uint8_t* r, uint16_t n) { r[n - 1] ^= 0x40; });
  Bytes damaged = storage_test::readFile(databaseFile("Ann-G2User"));
  Bytes good = storage_test::readFile(storage.save / "Ann-G2User.pdb.bak");
  stack().closeAll();
  stack().update();
  EXPECT_EQ(stack().restoreStack(kCreator, u"Ann-G2User", 0, 1190), KZF_OK);
  ASSERT_EQ(stack().formCount(), 2u);
  EXPECT_EQ(dynamic_cast<Profile*>(stack().findForm(1190))->value, 0x11111111u);
  EXPECT_EQ(dynamic_cast<Game*>(stack().findForm(1010))->value, 0x22222222u);
  EXPECT_EQ(storage_test::readFile(storage.save / "Ann-G2User.pdb.corrupt"), damaged);
  EXPECT_EQ(storage_test::readFile(databaseFile("Ann-G2User")), good);
}

// Without a backup, the stack stops at the damaged record and keeps only the keep form, as it
// always did; the damaged database is kept aside, not deleted, even when told to delete after.
TEST_F(FormStackTest, ADamagedRecordWithoutABackupKeepsOnlyTheKeepForm) {
  pushThree();
  ASSERT_EQ(stack().saveStack(kCreator, u"Ann-G2User"), 0);
  rewriteRecord(u"Ann-G2User", 1, [](uint8_t* r, uint16_t n) { r[n - 1] ^= 0x40; });
  fs::remove(storage.save / "Ann-G2User.pdb.bak");
  Bytes before = storage_test::readFile(databaseFile("Ann-G2User"));
  stack().closeAll();
  stack().update();
  EXPECT_EQ(stack().restoreStack(kCreator, u"Ann-G2User", 1, 1190), KZF_PARTLY_RESTORED);
  EXPECT_EQ(stack().formCount(), 1u);
  EXPECT_EQ(stack().topFormId(), 1190);
  EXPECT_EQ(storage_test::readFile(storage.save / "Ann-G2User.pdb.corrupt"), before);
  EXPECT_FALSE(fs::exists(databaseFile("Ann-G2User")));

  stack().closeAll();
  stack().update();
  EXPECT_EQ(stack().restoreStack(kCreator, u"Ann-G2User", 0, KZF_NONE), KZ_ERR_DB_NOT_FOUND);
  stack().update();
  EXPECT_EQ(stack().formCount(), 0u);
  // The next save makes a new database and leaves the damaged one where it was kept.
  pushThree();
  ASSERT_EQ(stack().saveStack(kCreator, u"Ann-G2User"), 0);
  EXPECT_EQ(storage_test::readFile(storage.save / "Ann-G2User.pdb.corrupt"), before);
}

// A record whose checksum holds but that this program cannot take (a newer stream version) is not
// damage: the database stays where it is.
TEST_F(FormStackTest, ARecordOfANewerVersionIsNotDamage) {
  pushThree();
  ASSERT_EQ(stack().saveStack(kCreator, u"Ann-G2User"), 0);
  rewriteRecord(u"Ann-G2User", 1, [](uint8_t* r, uint16_t n) {
    wce::putBE16(r + 4, KZF_STREAM_VERSION + 1);
    wce::putBE32(r, KZComputeRecordChecksum(r, n));
  });
  Bytes before = storage_test::readFile(databaseFile("Ann-G2User"));
  stack().closeAll();
  stack().update();
  EXPECT_EQ(stack().restoreStack(kCreator, u"Ann-G2User", 0, 1190), KZF_PARTLY_RESTORED);
  EXPECT_EQ(storage_test::readFile(databaseFile("Ann-G2User")), before);
  EXPECT_FALSE(fs::exists(storage.save / "Ann-G2User.pdb.corrupt"));
}

TEST_F(FormStackTest, LanguageOfTheRecordMustMatchUnlessTheFormKeepsIt) {
  pushThree();
  stack().m_startupLanguage = 2057;
  ASSERT_EQ(stack().saveStack(kCreator, u"Ann-G2User"), 0);
  stack().closeAll();
  stack().update();
  // Under US English the profile (keeps on a language change) comes back, the game does not.
  stack().m_startupLanguage = 1033;
  EXPECT_EQ(stack().restoreStack(kCreator, u"Ann-G2User", 0, 1190), KZF_PARTLY_RESTORED);
  EXPECT_EQ(stack().formCount(), 1u);

  // Records of US English written by an older program restore under UK English through the
  // legacy reader only.
  stack().closeAll();
  stack().update();
  Bytes legacy = {0, 0, 0, 0, 0, 2, 0x03, 0xF2, 'f', 'r', 'm', 'g', 'a', 'm', 'e', 0, 0, 0, 0x04, 0x09,
                  0, 0, 0xFF, 0xFF,  // widget handler: no children, no focus
                  0xFF, 0xFF,        // menu id
                  0, 0, 0, 0,        // user data
                  0, 0, 0, 42};      // the form's own state
  writeRecords(u"Bob-G2User", {legacy});
  stack().m_startupLanguage = 2057;
  EXPECT_EQ(stack().restoreStack(kCreator, u"Bob-G2User", 0, KZF_NONE), KZF_ERR_NOTHING_STORED);
  stack().update();
  ASSERT_EQ(stack().restoreLegacyStack(kCreator, u"Bob-G2User", 0, KZF_NONE), 0);
  ASSERT_EQ(stack().formCount(), 1u);
  EXPECT_EQ(dynamic_cast<Game*>(stack().findForm(1010))->value, 42u);
}

TEST_F(FormStackTest, FailedSaveKeepsThePreviousDatabase) {
  pushThree();
  ASSERT_EQ(stack().saveStack(kCreator, u"Ann-G2User"), 0);
  Bytes before = storage_test::readFile(databaseFile("Ann-G2User"));
  dynamic_cast<Game*>(stack().findForm(1010))->value = 5;
  dynamic_cast<Game*>(stack().findForm(1010))->fail = true;
  EXPECT_EQ(stack().saveStack(kCreator, u"Ann-G2User"), KZF_ERR_OVERRUN);
  EXPECT_EQ(storage_test::readFile(databaseFile("Ann-G2User")), before);

  // A first save that fails leaves no empty player behind.
  EXPECT_EQ(stack().saveStack(kCreator, u"Cy-G2User"), KZF_ERR_OVERRUN);
  EXPECT_FALSE(fs::exists(databaseFile("Cy-G2User")));
}

TEST_F(FormStackTest, NamesThatLeaveTheSaveFolderAreRefused) {
  pushThree();
  for (const WCHAR* name : {u"../x-G2User", u"a\\b-G2User", u"a/b", u"..", u"c:x", u".hidden"}) {
    EXPECT_LT(stack().saveStack(kCreator, name), 0);
    EXPECT_LT(stack().restoreStack(kCreator, name, 1, 1190), 0);
  }
  std::vector<std::string> outside;
  for (const auto& e : fs::directory_iterator(storage.save.parent_path()))
    if (e.path().filename() != "save" && e.path().filename() != "cwd" && e.path().filename() != "app")
      outside.push_back(e.path().filename().string());
  EXPECT_TRUE(outside.empty());
  EXPECT_TRUE(fs::is_empty(storage.save));
}

}  // namespace
