// The whole program, headless: a standard game whose board has no move left ends. Taps cannot
// steer a random game there, so the saved game is rewritten into such a board (every gem a colour
// in a pattern where no swap lines up three, the board about to settle) and the program restored
// on it.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "kz_database.h"
#include "kz_settings.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The in-game screen's record: its header (20), the form's part (13), slide-in and screen mode
// (3), then the level: a 237-byte header, the move log (93), the puzzle data (3), the occupancy
// (64), 44 bytes per gem and the board's 59-byte tail.
constexpr size_t kLevel = 36, kFirstGem = kLevel + 237 + 93 + 3 + 64, kGemSize = 44, kTail = 59;
// In the level header.
constexpr size_t kMode = 6, kScore = 13;
// In a gem: type, blast flag, countdown, state, then at 18 its column and row.
constexpr size_t kGemBlast = 4, kGemCountdown = 5, kGemState = 6, kGemColumn = 18, kGemRow = 19;
// In the board's tail: gem count, board state, bomb count, selection.
constexpr size_t kGemCount = 0, kBoardState = 7, kSelected = 19, kBombCount = 28;
constexpr uint32_t kFalling = 5, kGameOver = 7;

// A colour per cell that leaves no line and no swap that makes one.
uint32_t stuckColour(int column, int row) { return uint32_t((column + 3 * row) % 7 + 1); }

struct Saved {
  Bytes file;           // the whole database
  size_t at = 0;        // where the record starts in it
  size_t size = 0;      // the record's size
  uint8_t* record() { return file.data() + at; }
  uint8_t* tail() { return record() + size - kTail; }
  uint16_t gems() { return wce::getBE16(tail() + kGemCount); }
  uint32_t state() { return wce::getBE32(tail() + kBoardState); }
  uint32_t score() { return wce::getBE32(record() + kLevel + kScore); }
  uint8_t* gem(size_t i) { return record() + kFirstGem + kGemSize * i; }
};

class GameOver : public e2e::Program {
 protected:
  std::filesystem::path database() const { return root / "player" / "data" / "Player-G2User.pdb"; }

  bool saved(Saved& s) {
    std::ifstream in(database(), std::ios::binary);
    s.file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    KZDatabaseHeader header;
    std::vector<KZDatabaseImageEntry> entries;
    if (KZParseDatabaseImage(s.file.data(), s.file.size(), true, header, entries) != KZ_OK) return false;
    for (const KZDatabaseImageEntry& e : entries) {
      if (e.type != KZMakeTypeCode("Afrm") || e.size < kFirstGem + kTail) continue;
      if ((e.size - kFirstGem - kTail) % kGemSize != 0) continue;
      s.at = size_t(e.data - s.file.data());
      s.size = e.size;
      return true;
    }
    return false;
  }

  void write(Saved& s) {
    wce::putBE32(s.record(), KZComputeRecordChecksum(s.record(), uint32_t(s.size)));
    std::ofstream out(database(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(s.file.data()), std::streamsize(s.file.size()));
  }
};

TEST_F(GameOver, BoardWithNoMoveLeftEndsTheGameAndATapStartsANewOne) {
  // The pattern itself: no line stands and no swap of neighbours makes one.
  e2e::Kinds stuck{};
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) stuck[size_t(r)][size_t(c)] = stuckColour(c, r);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) ASSERT_FALSE(e2e::lineAt(stuck, r, c)) << r << "," << c;
  ASSERT_FALSE(e2e::findSwap(stuck).has_value());

  ASSERT_EQ(run("start", {"wait 4000", "quit"}), 0);
  Saved s;
  ASSERT_TRUE(saved(s));
  ASSERT_EQ(wce::getBE32(s.record() + kLevel + kMode), 0u) << "not a standard game";
  ASSERT_EQ(s.gems(), 64u);
  ASSERT_EQ((s.size - kFirstGem - kTail) / kGemSize, 64u);
  // The checksum is the one the program wrote, so the rewritten record is checked the same way.
  ASSERT_EQ(wce::getBE32(s.record()), KZComputeRecordChecksum(s.record(), uint32_t(s.size)));
  // A score of its own, so that the new game's 0 later is seen to be a reset.
  const uint32_t score = 150;
  wce::putBE32(s.record() + kLevel + kScore, score);

  // Every gem a plain colour of the pattern, the board about to settle: the settle finds no move.
  for (size_t i = 0; i < 64; ++i) {
    uint8_t* g = s.gem(i);
    wce::putBE32(g, stuckColour(g[kGemColumn], g[kGemRow]));
    g[kGemBlast] = 0;
    g[kGemCountdown] = 0;
    wce::putBE32(g + kGemState, 0);
  }
  wce::putBE32(s.tail() + kBoardState, kFalling);
  s.tail()[kBombCount] = 0;
  s.tail()[kSelected] = 0;
  write(s);

  // Restored paused once loading is done; a tap resumes it, and the board settles into the end
  // of the game: the gems fly off and the game is saved over.
  ASSERT_EQ(run("stuck", {"wait 4000", "tap 120 200", "wait 3000", "quit"}, "240x320", "player", true), 0);
  Saved over;
  ASSERT_TRUE(saved(over));
  EXPECT_EQ(over.state(), kGameOver);
  EXPECT_EQ(over.gems(), 0u);
  EXPECT_EQ(over.score(), score);

  // The finished game comes back; after resuming it, the next tap starts a new game on a fresh
  // board with the score back at 0.
  ASSERT_EQ(run("again", {"wait 4000", "tap 120 200", "wait 1500", "tap 120 200", "wait 4000", "quit"}, "240x320",
                "player", true),
            0);
  Saved next;
  ASSERT_TRUE(saved(next));
  EXPECT_NE(next.state(), kGameOver);
  EXPECT_EQ(next.score(), 0u);
  ASSERT_EQ(next.gems(), 64u);
  bool fresh = false;
  for (size_t i = 0; i < 64; ++i) {
    const uint8_t* g = next.gem(i);
    fresh = fresh || wce::getBE32(g) != stuckColour(g[kGemColumn], g[kGemRow]);
  }
  EXPECT_TRUE(fresh) << "the new game kept the stuck board";
}

}  // namespace
