// The whole program, headless, started over a player's database that an earlier build of the
// program wrote (tests/e2e/fixtures/saved_stack_in_game.pdb: a standard game after 60 tapped swaps,
// score 80): its saved form stack, the profile and the in-game screen both stored before forms
// held widgets, restores the in-game screen with the same board and score, and is saved again
// alike.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "byte_order.h"
#include "e2e_support.h"
#include "kz_database.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The in-game screen's record: the record header (20), the form's part (13), slide-in and screen
// mode (3), then the level with the score at 13 and, 237 + 93 + 3 bytes in, the board's 64
// occupancy bytes and its gems up to the board's 59-byte tail.
constexpr size_t kLevel = 36, kScore = kLevel + 13, kBoard = kLevel + 237 + 93 + 3, kTail = 59;

// The 'Afrm' record of form `id` in a database file, or an empty one.
Bytes formRecord(const std::filesystem::path& file, uint16_t id) {
  std::ifstream in(file, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  KZDatabaseHeader header;
  std::vector<KZDatabaseImageEntry> entries;
  if (KZParseDatabaseImage(bytes.data(), bytes.size(), true, header, entries) != KZ_OK) return {};
  for (const KZDatabaseImageEntry& e : entries)
    if (e.type == KZMakeTypeCode("Afrm") && e.size >= 20 && wce::getBE16(e.data + 6) == id)
      return Bytes(e.data, e.data + e.size);
  return {};
}

class SavedStack : public e2e::Program {};

TEST_F(SavedStack, AStackSavedByAnEarlierBuildRestoresTheInGameScreen) {
  const std::filesystem::path fixture = std::filesystem::path(GLINTFALL_SOURCE_DIR) / "tests" / "e2e" / "fixtures" /
                                        "saved_stack_in_game.pdb";
  const Bytes profileBefore = formRecord(fixture, 1190);
  const Bytes before = formRecord(fixture, 1010);
  ASSERT_GT(profileBefore.size(), 27u);
  ASSERT_GT(before.size(), kBoard + kTail);
  // Forms 1190, "frmuser", and 1010, "frmgame", each with the widget handler's part of a form
  // without widgets: visible, no widget, no focus, no title.
  EXPECT_EQ(Bytes(profileBefore.begin() + 6, profileBefore.begin() + 15),
            (Bytes{0x04, 0xA6, 'f', 'r', 'm', 'u', 's', 'e', 'r'}));
  EXPECT_EQ(Bytes(before.begin() + 6, before.begin() + 15), (Bytes{0x03, 0xF2, 'f', 'r', 'm', 'g', 'a', 'm', 'e'}));
  EXPECT_EQ(Bytes(profileBefore.begin() + 20, profileBefore.begin() + 27), (Bytes{1, 0, 0, 0xFF, 0xFF, 0, 0}));
  EXPECT_EQ(Bytes(before.begin() + 20, before.begin() + 27), (Bytes{1, 0, 0, 0xFF, 0xFF, 0, 0}));

  std::filesystem::create_directories(root / "player" / "data");
  std::filesystem::copy_file(fixture, root / "player" / "data" / "Player-G2User.pdb");
  ASSERT_EQ(run("restore", {"wait 4000", "quit"}, "240x320", "player", true), 0);

  const Bytes profileAfter = formRecord(root / "player" / "data" / "Player-G2User.pdb", 1190);
  const Bytes after = formRecord(root / "player" / "data" / "Player-G2User.pdb", 1010);
  EXPECT_EQ(profileAfter.size(), profileBefore.size());
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(Bytes(after.begin() + kScore, after.begin() + kScore + 4), (Bytes{0, 0, 0, 80}));
  // The board, gem for gem, as it was stored: a restored game waits, paused, for the player.
  EXPECT_EQ(Bytes(after.begin() + kBoard, after.end() - kTail), Bytes(before.begin() + kBoard, before.end() - kTail));
}

}  // namespace
