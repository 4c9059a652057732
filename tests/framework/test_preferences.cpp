// The preferences store: where a preference lives in the settings file and how its block is laid
// out, its defaults whenever nothing usable is stored, a save that keeps the last good block when
// the new one cannot be made, and the legacy record carried over only when its checksum holds.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>

#include "../core/storage_test_support.h"
#include "kz_database.h"
#include "kz_savefile.h"
#include "kz_settings.h"
#include "kzf_data_stream.h"
#include "kzf_preferences.h"

namespace {

using namespace storage_test;

// A preference of two numbers. `since` is the version its second number has in this program's
// layout; a later layout that added it at version 5 reads it as newer than the stream.
struct Numbers : CKZFPreferences {
  explicit Numbers(uint16_t id = 0x7072, uint8_t saved = 1) : CKZFPreferences(nullptr, id, saved) {}
  uint16_t a = 0;
  uint32_t b = 0;
  uint16_t since = 1;
  bool writeNothing = false;
  bool fail = false;
  int defaults = 0;
  void setDefaults() override {
    a = 7;
    b = 9;
    ++defaults;
  }
  KZFResult serialize(KZFDataStream& s) override {
    if (fail) return KZF_ERR_FAILED;
    if (writeNothing) return KZF_OK;
    KZFResult r = KZFTransferU16(s, &a, 1, 1);
    return r < 0 ? r : KZFTransferU32(s, &b, 1, since);
  }
};

class PreferencesTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    open();
  }
  void TearDown() override {
    (void)KZCloseSettings();  // the folder goes with the test
    StorageTest::TearDown();
  }
  void open() { ASSERT_EQ(KZOpenSettingsAs(u"Glintfall 2", 0, kCreator), KZ_OK); }
  // Written to storage and read back, as a stop and a start do.
  void restart() {
    ASSERT_EQ(KZCloseSettings(), KZ_OK);
    open();
  }
  TiXmlElement* section(const char* key) {
    TiXmlElement* root = KZGetSettingsFile()->getDocument()->RootElement();
    TiXmlElement* kzf = root ? root->FirstChildElement("KZF") : nullptr;
    TiXmlElement* prefs = kzf ? kzf->FirstChildElement("prefs") : nullptr;
    return prefs ? prefs->FirstChildElement(key) : nullptr;
  }
  // The "DataStream" block's text, or "-" when there is none.
  std::string block(const char* key = "SA_7072") {
    TiXmlElement* s = section(key);
    TiXmlElement* d = s ? s->FirstChildElement("DataStream") : nullptr;
    return d && d->GetText() ? d->GetText() : "-";
  }
  void setBlock(const std::string& hex) {
    TiXmlElement* s = section("SA_7072");
    ASSERT_NE(s, nullptr);
    TiXmlElement* d = s->FirstChildElement("DataStream");
    ASSERT_NE(d, nullptr);
    d->Clear();
    d->LinkEndChild(new TiXmlText(hex.c_str()));
  }
};

TEST_F(PreferencesTest, KeysNameTheAreaAndTheIdInHex) {
  char name[16];
  struct Case {
    uint16_t id;
    uint8_t saved;
    const char* key;
  } cases[] = {{0x7072, 1, "SA_7072"}, {0x7072, 0, "UN_7072"}, {0x00AB, 1, "SA_ab"}};
  for (const Case& c : cases) {
    Numbers n(c.id, c.saved);
    n.sectionName(name, sizeof name);
    EXPECT_STREQ(name, c.key);
    n.a = 0x0102;
    ASSERT_EQ(n.save(), KZF_OK);
    EXPECT_NE(block(c.key), "-") << c.key;
  }
}

TEST_F(PreferencesTest, NothingStoredGivesTheDefaultsTwice) {
  Numbers n;
  n.a = 1;
  EXPECT_EQ(n.load(), KZF_ERR_NOTHING_STORED);
  EXPECT_EQ(n.defaults, 2);
  EXPECT_EQ(n.a, 7);
}

TEST_F(PreferencesTest, TheBlockIsTheLeadThenTheFieldsBigEndian) {
  Numbers n;
  n.a = 0x0102;
  n.b = 0x03040506;
  ASSERT_EQ(n.save(), KZF_OK);
  EXPECT_EQ(block(), "00000000" "0102" "03040506");
  EXPECT_STREQ(section("SA_7072")->Parent()->ToElement()->Attribute("sc"), "1");
  restart();
  Numbers m;
  EXPECT_EQ(m.load(), KZF_OK);
  EXPECT_EQ(m.a, 0x0102);
  EXPECT_EQ(m.b, 0x03040506u);
}

TEST_F(PreferencesTest, ABlockThatDoesNotReadLeavesTheDefaults) {
  Numbers n;
  n.a = 0x0102;
  ASSERT_EQ(n.save(), KZF_OK);
  struct Case {
    const char* name;
    std::string hex;
    uint16_t since;
    KZFResult result;
  } cases[] = {
      {"a field newer than the stream", "00000000010203040506", 5, KZF_ERR_NEWER_ELEMENT},
      {"cut short", "000000000102", 1, KZF_ERR_OVERRUN},
      {"only part of the lead", "0000", 1, KZF_ERR_OVERRUN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setBlock(c.hex);
    Numbers m;
    m.since = c.since;
    EXPECT_EQ(m.load(), c.result);
    EXPECT_EQ(m.a, 7);
    EXPECT_EQ(m.b, 9u);
  }
}

TEST_F(PreferencesTest, ASaveThatCannotBeMadeKeepsTheLastGoodBlock) {
  Numbers n;
  n.a = 0x0102;
  n.b = 1;
  ASSERT_EQ(n.save(), KZF_OK);
  const std::string good = block();
  n.writeNothing = true;
  EXPECT_EQ(n.save(), KZF_ERR_NOTHING_STORED);
  EXPECT_EQ(block(), good);
  n.writeNothing = false;
  n.fail = true;
  EXPECT_EQ(n.save(), KZF_ERR_FAILED);
  EXPECT_EQ(block(), good);
  restart();
  Numbers m;
  EXPECT_EQ(m.load(), KZF_OK);
  EXPECT_EQ(m.a, 0x0102);
}

// A legacy 'PREF' database of the settings file's name with one record for 0x7072 (saved).
void putLegacy(const fs::path& folder, std::vector<uint8_t> record) {
  KZDatabaseHeader h = KZNewDatabaseHeader(u"Glintfall 2-Settings", kCreator, KZ_PREF_DATABASE_TYPE, 9);
  KZDatabaseImageEntry e{KZPrefRecordType(0x7072, 1), 0, 0, record.data(), uint32_t(record.size())};
  std::vector<uint8_t> image;
  ASSERT_EQ(KZBuildDatabaseImage(h, &e, 1, true, image), KZ_OK);
  writeFile(folder / "Glintfall 2-Settings.pdb", image);
}

// The record an older version stored: its checksum little-endian in the lead, then the fields.
std::vector<uint8_t> legacyRecord(bool damaged) {
  std::vector<uint8_t> r = {0, 0, 0, 0, 0x0A, 0x0B, 0, 0, 0, 0x0C};
  const uint32_t c = KZComputeRecordChecksum(r.data(), uint32_t(r.size()));
  for (int i = 0; i < 4; ++i) r[size_t(i)] = uint8_t(c >> (8 * i));
  if (damaged) r[9] ^= 0x40;
  return r;
}

TEST_F(PreferencesTest, ALegacyRecordIsCarriedOverOnlyWhenItsChecksumHolds) {
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged" : "good");
    (void)KZCloseSettings();  // reopened over the legacy database below
    putLegacy(save, legacyRecord(damaged));
    open();
    Numbers n;
    EXPECT_EQ(n.load(), damaged ? KZF_ERR_NOTHING_STORED : KZF_OK);
    EXPECT_EQ(n.a, damaged ? 7 : 0x0A0B);
    EXPECT_EQ(n.b, damaged ? 9u : 0x0Cu);
  }
  // A block in the settings file wins over the record.
  Numbers n;
  n.a = 0x0102;
  ASSERT_EQ(n.save(), KZF_OK);
  Numbers m;
  EXPECT_EQ(m.load(), KZF_OK);
  EXPECT_EQ(m.a, 0x0102);
}

}  // namespace
