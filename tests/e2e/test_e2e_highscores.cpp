// The whole program, headless: a first start loads the nine default high-score tables from the
// program's own strings and stores them when it stops, and a table whose score was edited in the
// stored settings file comes back as its default on the next start.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../core/highscore_test_support.h"
#include "e2e_support.h"
#include "kz_highscores.h"
#include "kz_savefile.h"

namespace {

using namespace highscore_test;
namespace fs = std::filesystem;

class HighscoresInTheProgram : public e2e::Program {
 protected:
  fs::path settings() const { return root / "player" / "data" / "Glintfall2-Settings.save"; }
  std::vector<uint8_t> stored() const {
    std::ifstream in(settings(), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Table i as the stored settings file holds it; null when it does not read.
  std::unique_ptr<KZHighscoreTable> storedTable(uint16_t i) const {
    std::vector<uint8_t> bytes = stored();
    KZSaveFile file;
    if (file.create(u"Glintfall2-Settings", 1) != KZ_OK) return nullptr;
    if (file.loadFromMemory(bytes.data(), bytes.size()) != KZ_OK) return nullptr;
    std::unique_ptr<KZSaveSection> root = file.getRootSection();
    std::unique_ptr<KZHighscoreTable> t = KZCreateHighscoreTable(10, 0);
    if (KZReadHighscoreTableFrom(root.get(), t.get(), uint16_t(0x6830 + i)) != KZ_OK) return nullptr;
    return t;
  }
};

TEST_F(HighscoresInTheProgram, AFirstStartStoresTheNineDefaultTables) {
  ASSERT_EQ(run("first", {"wait 1500", "quit"}), 0);
  for (uint16_t i = 0; i < 9; ++i) EXPECT_TRUE(holdsDefaults(storedTable(i).get(), i)) << "table " << i;
  EXPECT_EQ(storedTable(9), nullptr);
}

TEST_F(HighscoresInTheProgram, AnEditedScoreGivesThatTableItsDefaultsAgain) {
  ASSERT_EQ(run("first", {"wait 1500", "quit"}), 0);
  // Table 4's best, 20000 (0x4e20), made 90000 (0x15f90) in the file as a player might.
  std::string text = saveFileText(stored());
  const size_t table = text.find("<hsTable-26676");
  ASSERT_NE(table, std::string::npos);
  const size_t score = text.find("00004e20", table);
  ASSERT_NE(score, std::string::npos);
  text.replace(score, 8, "00015f90");
  {
    std::ofstream out(settings(), std::ios::binary | std::ios::trunc);
    out << text;
  }
  ASSERT_EQ(storedTable(4), nullptr) << "the edit breaks the checksum";
  ASSERT_EQ(run("second", {"wait 1500", "quit"}, "240x320", "player", true), 0);
  EXPECT_TRUE(holdsDefaults(storedTable(4).get(), 4));
  EXPECT_TRUE(holdsDefaults(storedTable(3).get(), 3));
}

}  // namespace
