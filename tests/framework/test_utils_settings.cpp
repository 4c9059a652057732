// The framework's "KZF" / "app" section of the settings file: none while no file is open, written
// and checked, and found again with its value after the file is read back.
#include <gtest/gtest.h>

#include <cstring>

#include "core/storage_test_support.h"
#include "kz_app_shell.h"
#include "kz_savefile.h"
#include "kz_settings.h"
#include "kzf_utils.h"

namespace {

class UtilsSettings : public storage_test::StorageTest {
 protected:
  void TearDown() override {
    KZCloseSettings();
    std::memset(KZGetShellState()->windowTitle, 0, sizeof(KZGetShellState()->windowTitle));
    storage_test::StorageTest::TearDown();
  }
};

TEST_F(UtilsSettings, TheAppSectionIsKeptInTheSettingsFile) {
  EXPECT_EQ(KZFOpenAppSection(), nullptr) << "no settings file open";
  EXPECT_EQ(KZFWriteSettings(1), KZ_ERR_FAILED);

  KZFStrCopy(KZGetShellState()->windowTitle, 128, u"UtilsTest");
  ASSERT_EQ(KZOpenSettings(), KZ_OK);
  std::unique_ptr<KZSaveSection> app = KZFOpenAppSection();
  ASSERT_NE(app, nullptr);
  app->writing = 1;
  uint16_t value = 0x1234;
  EXPECT_EQ(app->serializeU16("probe", &value, 0, 0), KZ_OK);
  app.reset();
  EXPECT_EQ(KZFWriteSettings(1), KZ_OK);
  EXPECT_EQ(KZFVerifySettings(), KZ_OK);

  // Found again, with its value, after the file is read back.
  KZCloseSettings();
  ASSERT_EQ(KZOpenSettings(), KZ_OK);
  app = KZFOpenAppSection();
  ASSERT_NE(app, nullptr);
  app->writing = 0;
  value = 0;
  app->serializeU16("probe", &value, 0, 0);
  EXPECT_EQ(value, 0x1234);
}

}  // namespace
