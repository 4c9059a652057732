// The whole program, headless: a standard game played by 200 swaps tapped on the board, saved
// when the program stops, and continued after a restart from the same board and score.
#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "kz_database.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Saved {
  Bytes record;  // the in-game screen's 'Afrm' record
  uint32_t score = 0;
  uint16_t level = 0;
};

class SavedGame : public e2e::Program {
 protected:
  bool saved(Saved& s) {
    std::ifstream in(root / "player" / "data" / "Player-G2User.pdb", std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    KZDatabaseHeader header;
    std::vector<KZDatabaseImageEntry> entries;
    if (KZParseDatabaseImage(file.data(), file.size(), true, header, entries) != KZ_OK) return false;
    for (const KZDatabaseImageEntry& e : entries) {
      // The in-game screen's record: form 1010 (the profile's, 1190, comes first).
      if (e.type != KZMakeTypeCode("Afrm") || e.size < 60 || wce::getBE16(e.data + 6) != 1010) continue;
      s.record.assign(e.data, e.data + e.size);
      // The record's header (20), the form's part (13), slide-in and screen mode (3), then the
      // level: its number at 0, the score at 13.
      const uint8_t* level = e.data + 36;
      s.level = wce::getBE16(level);
      s.score = wce::getBE32(level + 13);
      return true;
    }
    return false;
  }
};

TEST_F(SavedGame, RestoredGameContinuesFromTheSameBoardAndScore) {
  std::vector<std::string> play = {"wait 4000"};
  for (const std::string& l : e2e::boardSwaps(200, 0)) play.push_back(l);
  play.push_back("quit");
  ASSERT_EQ(run("play", play), 0);
  Saved first;
  ASSERT_TRUE(saved(first));
  EXPECT_GT(first.score, 0u);

  // Started again and stopped at once: the game came back (paused) and was saved unchanged.
  ASSERT_EQ(run("restart", {"wait 1000", "quit"}, "240x320", "player", true), 0);
  Saved second;
  ASSERT_TRUE(saved(second));
  ASSERT_EQ(second.record.size(), first.record.size());
  EXPECT_TRUE(std::equal(first.record.begin() + 33, first.record.end(), second.record.begin() + 33))
      << "the game's state differs after the restart";
  EXPECT_EQ(second.score, first.score);

  // A tap resumes the same game, which goes on from there.
  std::vector<std::string> more = {"wait 500", "tap 120 200", "wait 500"};
  for (const std::string& l : e2e::boardSwaps(60, 200)) more.push_back(l);
  more.push_back("quit");
  ASSERT_EQ(run("continue", more, "240x320", "player", true), 0);
  Saved third;
  ASSERT_TRUE(saved(third));
  EXPECT_GE(third.level, first.level);
  EXPECT_GE(third.score, first.score);
  EXPECT_FALSE(std::equal(first.record.begin() + 33, first.record.end(), third.record.begin() + 33));
}

}  // namespace
