// The application's high-score tables: a first start resets every table from its default text,
// scores survive a save and a start, a table edited in the settings file comes back as its default,
// the export code appears only for a best score above the default's, every table index is checked,
// and a save that cannot reach storage is reported while the stored file stays as it was.
#include <gtest/gtest.h>

#include <string>

#include "../core/highscore_test_support.h"
#include "../core/storage_test_support.h"
#include "kz_settings.h"
#include "kzf_highscores.h"

namespace {

using namespace highscore_test;
using namespace storage_test;

class Highscores : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    open();
  }
  void TearDown() override {
    KZCloseSettings();
    StorageTest::TearDown();
  }
  // A start: the settings file opened (plain, so that a test can edit it as text).
  void open() { ASSERT_EQ(KZOpenSettingsAs(u"Glintfall 2", 0, kCreator), KZ_OK); }
  // A stop and a start.
  void restart() {
    ASSERT_EQ(KZCloseSettings(), KZ_OK);
    open();
  }
  fs::path file() const { return save / "Glintfall_2-Settings.save"; }
};

TEST_F(Highscores, AFirstStartGivesEveryTableItsDefault) {
  ProgramStrings strings(ProgramStrings::gameDefaults());
  for (uint16_t i = 0; i < 9; ++i) {
    std::unique_ptr<KZHighscoreTable> t = KZCreateHighscoreTable(10, 0);
    EXPECT_EQ(KZReadHighscoreTable(t.get(), uint16_t(0x6830 + i)), KZ_ERR_WRONG_LENGTH) << i;
  }
  CKZFHighscores h(nullptr);
  EXPECT_EQ(h.getKind(), KZF_KIND_HIGHSCORES);
  ASSERT_EQ(h.init(9, 10, 900, 0), KZF_OK);
  ASSERT_EQ(h.getTableCount(), 9);
  for (uint16_t i = 0; i < 9; ++i) {
    EXPECT_TRUE(holdsDefaults(h.getTable(i), i));
    EXPECT_EQ(h.getTable(i)->encodingVersion, 1);
  }
  // Stored under the ids 26672 to 26680.
  ASSERT_EQ(h.free(), KZF_OK);
  const std::string text = saveFileText(readFile(file()));
  for (int id = 26672; id <= 26680; ++id)
    EXPECT_NE(text.find("<hsTable-" + std::to_string(id)), std::string::npos) << id;
  EXPECT_EQ(text.find("<hsTable-26681"), std::string::npos);
}

TEST_F(Highscores, ScoresSurviveAndAnEditedTableComesBackAsItsDefault) {
  ProgramStrings strings(ProgramStrings::gameDefaults());
  {
    CKZFHighscores h(nullptr);
    ASSERT_EQ(h.init(9, 10, 900, 0), KZF_OK);
    EXPECT_EQ(h.insert(2, 26000, u"ANN", 7), 1);
    EXPECT_EQ(h.insert(5, 12000, u"BOB", 0), 4);
    EXPECT_EQ(h.rank(5, 12000), 5) << "a tie goes below";
    ASSERT_EQ(h.free(), KZF_OK);
    EXPECT_EQ(h.getTableCount(), 0);
    EXPECT_EQ(h.free(), KZF_OK) << "nothing left to save";
  }
  restart();
  {
    CKZFHighscores h(nullptr);
    ASSERT_EQ(h.init(9, 10, 900, 0), KZF_OK);
    ASSERT_NE(h.entry(2, 1), nullptr);
    EXPECT_EQ(std::u16string(h.entry(2, 1)->name), u"ANN");
    EXPECT_EQ(h.entry(2, 1)->userData, 7u);
    EXPECT_EQ(h.entry(5, 4)->score, 12000u);
    ASSERT_EQ(h.free(), KZF_OK);
  }
  ASSERT_EQ(KZCloseSettings(), KZ_OK);
  // The player edits ANN's score in the file: 26000 is 0x6590.
  std::string text(saveFileText(readFile(file())));
  const size_t at = text.find("00006590");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 8, "00016590");
  writeFile(file(), std::vector<uint8_t>(text.begin(), text.end()));
  open();
  std::unique_ptr<KZHighscoreTable> probe = KZCreateHighscoreTable(10, 0);
  EXPECT_EQ(KZReadHighscoreTable(probe.get(), 0x6830 + 2), KZ_ERR_CHECKSUM);
  CKZFHighscores h(nullptr);
  ASSERT_EQ(h.init(9, 10, 900, 0), KZF_OK);
  EXPECT_TRUE(holdsDefaults(h.getTable(2), 2));
  EXPECT_EQ(h.entry(5, 4)->score, 12000u) << "the other tables keep their scores";
}

TEST_F(Highscores, EveryTableIndexIsChecked) {
  ProgramStrings strings(ProgramStrings::gameDefaults());
  CKZFHighscores h(nullptr);
  ASSERT_EQ(h.init(9, 10, 900, 0), KZF_OK);
  KZHighscoreCode code;
  EXPECT_EQ(h.rank(9, 50000), -1);
  EXPECT_EQ(h.insert(9, 50000, u"X", 0), -1);
  EXPECT_EQ(h.entry(9, 0), nullptr);
  EXPECT_EQ(h.entry(0, 10), nullptr);
  EXPECT_EQ(h.reset(9), KZF_ERR_FAILED);
  EXPECT_EQ(h.exportCode(9, code), nullptr);
  EXPECT_EQ(code[0], 0);
  h.markTable(9);
  EXPECT_EQ(h.getTable(9), nullptr);
  EXPECT_EQ(h.rank(8, 50000), 0);
}

TEST_F(Highscores, AnExportCodeOnlyForABestAboveTheDefault) {
  ProgramStrings strings(ProgramStrings::gameDefaults());
  CKZFHighscores h(nullptr);
  ASSERT_EQ(h.init(9, 10, 900, 0), KZF_OK);
  KZHighscoreCode code;
  EXPECT_EQ(h.exportCode(0, code), nullptr) << "the best is still the default best, 10000";
  ASSERT_EQ(h.insert(0, 10001, u"ME", 0), 0);
  ASSERT_EQ(h.exportCode(0, code), code);
  KZHighscoreCode expected;
  ASSERT_EQ(KZEncodeHighscore(KZ_HIGHSCORE_APP_ID, h.getTable(0)->version, 0, 10001, 0, 0, expected), KZ_OK);
  EXPECT_EQ(std::u16string(code), std::u16string(expected));
  // A score the code cannot hold gives no code.
  ASSERT_EQ(h.insert(3, 999999999, u"HUGE", 0), 0);
  EXPECT_EQ(h.exportCode(3, code), nullptr);
  EXPECT_EQ(code[0], 0);
  // With lower scores first, the best must be below the default best.
  h.markTable(1);
  EXPECT_EQ(h.getTable(1)->sortFlag, 1);
  EXPECT_EQ(h.exportCode(1, code), nullptr);
  ASSERT_EQ(h.insert(1, 5, u"LOW", 0), 0);
  ASSERT_EQ(h.exportCode(1, code), code);
  ASSERT_EQ(KZEncodeHighscore(KZ_HIGHSCORE_APP_ID, h.getTable(1)->version, 1, 5, 0, 0, expected), KZ_OK);
  EXPECT_EQ(std::u16string(code), std::u16string(expected));
}

TEST_F(Highscores, ResetsAndMissingDefaults) {
  std::vector<std::pair<uint16_t, std::u16string>> texts = ProgramStrings::gameDefaults();
  texts.resize(3);                    // 900 to 902 only
  texts.push_back({903, u"9\nA,1\n"});  // a table of another length
  ProgramStrings strings(texts);
  // A stored table 4 with an edited score.
  {
    std::unique_ptr<KZHighscoreTable> t = KZCreateHighscoreTable(10, 0);
    for (int i = 0; i < 10; ++i) t->entries[i].score = uint32_t(100 - i);
    t->checksum = KZComputeHighscoreChecksum(t.get()) + 1;
    ASSERT_EQ(KZWriteHighscoreTable(t.get(), 0x6830 + 4), KZ_OK);
  }
  CKZFHighscores h(nullptr);
  ASSERT_EQ(h.init(5, 10, 900, 0), KZF_OK);
  for (uint16_t i : {3, 4}) {
    const KZHighscoreTable* t = h.getTable(i);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->length, 10);
    for (int r = 0; r < 10; ++r) EXPECT_EQ(t->entries[r].score, 0u) << "table " << i << " rank " << r;
    EXPECT_EQ(t->encodingVersion, 0);
  }
  ASSERT_EQ(h.insert(1, 40000, u"X", 0), 0);
  EXPECT_EQ(h.reset(1), KZF_OK);
  EXPECT_TRUE(holdsDefaults(h.getTable(1), 1));
  EXPECT_EQ(h.reset(3), KZ_ERR_FAILED) << "another length";
  EXPECT_EQ(h.reset(4), KZ_ERR_NOT_FOUND) << "no default text";
  ASSERT_EQ(h.insert(0, 40000, u"X", 0), 0);
  EXPECT_EQ(h.resetAll(), KZ_ERR_FAILED) << "the first failure, table 3's";
  EXPECT_TRUE(holdsDefaults(h.getTable(0), 0)) << "the other tables were reset";
}

TEST_F(Highscores, AFailedSaveIsReportedAndTheStoredFileStays) {
  ProgramStrings strings(ProgramStrings::gameDefaults());
  {
    CKZFHighscores h(nullptr);
    ASSERT_EQ(h.init(9, 10, 900, 0), KZF_OK);
    ASSERT_EQ(h.free(), KZF_OK);
  }
  const std::vector<uint8_t> before = readFile(file());
  ASSERT_FALSE(before.empty());
  CKZFHighscores h(nullptr);
  ASSERT_EQ(h.init(9, 10, 900, 0), KZF_OK);
  ASSERT_EQ(h.insert(0, 50000, u"LOST", 0), 0);
  {
    ReadOnlyFolder readOnly(save);
    EXPECT_LT(h.saveAll(), 0);
    EXPECT_LT(h.free(), 0);
  }
  EXPECT_EQ(readFile(file()), before);
  EXPECT_FALSE(fs::exists(save / "Glintfall_2-Settings.save.tmp"));
}

}  // namespace
