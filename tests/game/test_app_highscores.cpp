// The game's high scores at shutdown: stored with the rest, and a save that cannot reach storage
// is the shutdown's result, with the stored settings file left as it was.
#include <gtest/gtest.h>

#include <memory>

#include "../core/highscore_test_support.h"
#include "../core/storage_test_support.h"
#include "app_application.h"
#include "kz_settings.h"

namespace {

using namespace highscore_test;
using namespace storage_test;

class AppHighscores : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    ASSERT_EQ(KZOpenSettingsAs(u"Glintfall 2", 1, kCreator), KZ_OK);
  }
  void TearDown() override {
    KZCloseSettings();
    StorageTest::TearDown();
  }
  // The game's tables, as its start-up makes them.
  static void giveTables(CAppApplication& app) {
    app.m_pHighscores = std::make_unique<CKZFHighscores>(&app);
    ASSERT_EQ(app.m_pHighscores->init(CAppApplication::kHighscoreTables, CAppApplication::kHighscoreEntries,
                                      CAppApplication::kHighscoreDefaults, 0),
              KZF_OK);
  }
  fs::path file() const { return save / "Glintfall_2-Settings.save"; }
};

TEST_F(AppHighscores, ShutdownStoresTheTablesOrReportsThatItCouldNot) {
  ProgramStrings strings(ProgramStrings::gameDefaults());
  {
    CAppApplication app;
    giveTables(app);
    ASSERT_EQ(app.m_pHighscores->insert(4, 21000, u"FIRST", 0), 0);
    EXPECT_EQ(app.shutdown(), KZF_OK);
    EXPECT_EQ(app.m_pHighscores, nullptr);
  }
  const std::vector<uint8_t> stored = readFile(file());
  EXPECT_NE(saveFileText(stored).find("FIRST"), std::string::npos);
  {
    CAppApplication app;
    giveTables(app);
    EXPECT_EQ(std::u16string(app.m_pHighscores->entry(4, 0)->name), u"FIRST");
    ASSERT_EQ(app.m_pHighscores->insert(4, 22000, u"SECOND", 0), 0);
    ReadOnlyFolder readOnly(save);
    EXPECT_EQ(app.shutdown(), KZF_ERR_OVERRUN);
    EXPECT_EQ(app.m_pHighscores, nullptr);
    EXPECT_EQ(app.shutdown(), KZF_OK) << "a second shutdown has nothing left to save";
  }
  EXPECT_EQ(readFile(file()), stored);
}

}  // namespace
