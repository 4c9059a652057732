// The level's and board's part of the saved game: the byte layout, a round trip that writes the
// same bytes again, and hostile records refused with a clean failure.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "byte_order.h"
#include "game_fakes.h"
#include "kzf_data_stream.h"

namespace {

uint32_t be32(const std::vector<uint8_t>& b, size_t at) { return wce::getBE32(b.data() + at); }

std::vector<uint8_t> store(CLevel& level) {
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t size = 0;
  EXPECT_EQ(KZFStoreState(level, bytes, size), KZF_OK);
  return std::vector<uint8_t>(bytes.get(), bytes.get() + size);
}

// Offsets in the stored level: its header is 237 bytes, then the move log (93), the puzzle data
// (3), the occupancy (64), 44 bytes per gem and the board's 59-byte tail.
constexpr size_t kMode = 6, kScore = 13, kMultiplier = 21, kStart = 31, kTarget = 35, kOrder = 112, kColours = 192;
constexpr size_t kLogCount = 237 + 90, kOccupancy = 237 + 93 + 3, kFirstGem = kOccupancy + 64;

struct SavedGame : ::testing::Test {
  fakes::Game game;
  std::vector<uint8_t> sample() {
    game.layout(GameMode::Timed, {"abcab...", ".A3*....", "........", "......#."}, 2);
    CBoard& b = game.board();
    b.m_cursorColumn = 5;
    b.m_secondRow = 6;
    b.m_glintDiagonal = -1;
    b.m_moveLog.append(1, 1, 2, 1);
    b.m_words[3] = 0xDEADBEEF;
    CLevel& l = game.level();
    l.m_score = 123456;
    l.m_drained = 9999;
    l.m_praisePending = 2;
    l.m_praiseShown = 1;
    return store(l);
  }
};

TEST_F(SavedGame, FieldsLieWhereTheFormatPutsThem) {
  const std::vector<uint8_t> bytes = sample();
  const CLevel& l = game.level();
  ASSERT_EQ(bytes.size(), 237u + 93 + 3 + 64 + 44 * 9 + 59);
  EXPECT_EQ(be32(bytes, kMode), uint32_t(GameMode::Timed));
  EXPECT_EQ(be32(bytes, kScore), 123456u);
  EXPECT_EQ(be32(bytes, kMultiplier), (2u + 2) * 20);
  EXPECT_EQ(be32(bytes, kStart), l.m_startScore);
  EXPECT_EQ(be32(bytes, kTarget), l.m_targetScore);
  EXPECT_EQ(be32(bytes, 103), (2u << 16) | 1u);  // praise pending high, shown low
  EXPECT_EQ(bytes[kLogCount], 0);
  EXPECT_EQ(bytes[kLogCount + 1], 1);
  // Occupancy in cell order: column 0 holds rows 0 only; column 1 rows 0 and 1.
  EXPECT_EQ(bytes[kOccupancy + 0], 1);
  EXPECT_EQ(bytes[kOccupancy + 1], 0);
  EXPECT_EQ(bytes[kOccupancy + 8], 1);
  EXPECT_EQ(bytes[kOccupancy + 9], 1);
  EXPECT_EQ(be32(bytes, kFirstGem), 1u);       // (0, 0) is colour 1
  EXPECT_EQ(be32(bytes, kFirstGem + 44), 2u);  // then (1, 0)
  EXPECT_EQ(be32(bytes, bytes.size() - 4), 0xDEADBEEFu);
}

TEST_F(SavedGame, ReadingAndWritingAgainGivesTheSameBytes) {
  const std::vector<uint8_t> bytes = sample();
  fakes::Game other;
  uint32_t consumed = 0;
  ASSERT_EQ(KZFLoadState(other.level(), bytes.data(), uint32_t(bytes.size()), &consumed), KZF_OK);
  EXPECT_EQ(consumed, bytes.size());
  EXPECT_EQ(store(other.level()), bytes);
  EXPECT_EQ(other.text()[1], ".A3*....");
  EXPECT_EQ(other.board().m_bombCount, 1);
  EXPECT_EQ(other.level().m_shownScore, 123456u);
  EXPECT_EQ(other.level().m_praisePending, 2);
  // Outside the puzzle modes the restored board knows its moves again.
  EXPECT_GT(other.board().m_hints.getCount(), 0);
}

TEST_F(SavedGame, OutsideThePuzzleModesThePuzzleDataStaysAsStored) {
  // Planet 0 has a tutorial; a Standard game never loaded it and must not pick it up on reading.
  const std::vector<uint8_t> index = {0xD1, 0x07, 0xD2, 0x07, 0xD3, 0x07, 0, 0, 0, 0, 0, 0,
                                      0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 'P', 0};
  const std::vector<uint8_t> bytes = sample();
  fakes::Game other;
  other.h.addResource(2174, index.data(), index.size());
  ASSERT_EQ(KZFLoadState(other.level(), bytes.data(), uint32_t(bytes.size())), KZF_OK);
  EXPECT_EQ(other.board().m_puzzle.m_hasTutorial, 0);
  EXPECT_EQ(store(other.level()), bytes);
}

TEST_F(SavedGame, HostileRecordsAreRefused) {
  const std::vector<uint8_t> good = sample();
  struct Corruption {
    const char* name;
    size_t offset;
    std::vector<uint8_t> value;
  };
  const size_t tail = good.size() - 59;
  const Corruption cases[] = {
      {"mode 12", kMode + 3, {12}},
      {"level 999", 0, {0x03, 0xE7}},
      {"multiplier 0", kMultiplier, {0, 0, 0, 0}},
      {"target at the start", kTarget, {0, 0, 0, 0}},
      {"puzzle index 80", kOrder + 5, {80}},
      {"colour 8", kColours + 3, {8}},
      {"move-log count 31", kLogCount, {0, 31}},
      {"logged direction 4", 237 + 2, {4}},
      {"puzzle planet 16", 237 + 93 + 1, {16}},
      {"occupancy 2", kOccupancy, {2}},
      {"gem frame 40", kFirstGem + 27, {40}},
      {"gem in another cell", kFirstGem + 18, {3}},
      {"gem count off", tail, {0, 8}},
      {"state 8", tail + 7 + 3, {8}},
      {"cursor 9", tail + 20, {9}},
      {"bomb count off", tail + 28, {0}},
      {"glint diagonal 15", tail + 38, {15}},
      {"step timer at the floor", tail + 3, {0x80, 0, 0, 0}},
      {"glint timer at the floor", tail + 39, {0x80, 0, 0, 0}},
      {"game-over timer at the floor", tail + 34, {0x80, 0, 0, 0}},
      {"gem height at the top", kFirstGem + 14, {0x7F, 0xFF, 0xFF, 0xFF}},
      {"gem speed at the floor", kFirstGem + 40, {0x80, 0, 0, 0}},
  };
  for (const Corruption& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = good;
    std::memcpy(bad.data() + c.offset, c.value.data(), c.value.size());
    fakes::Game other;
    EXPECT_LT(KZFLoadState(other.level(), bad.data(), uint32_t(bad.size())), 0);
    // A refused read leaves a consistent, empty board.
    EXPECT_EQ(other.board().m_gemCount, 0);
  }
  for (size_t cut : {size_t(1), size_t(100), good.size() - 1}) {
    fakes::Game other;
    EXPECT_LT(KZFLoadState(other.level(), good.data(), uint32_t(cut)), 0) << cut;
  }
}

TEST_F(SavedGame, PuzzleMixLevelMustNameAPuzzle) {
  game.layout(GameMode::PuzzleMix, {"abc....."});
  game.level().m_level = 79;
  std::vector<uint8_t> bytes = store(game.level());
  fakes::Game other;
  EXPECT_EQ(KZFLoadState(other.level(), bytes.data(), uint32_t(bytes.size())), KZF_OK);
  bytes[0] = 0x01;
  bytes[1] = 0xF4;  // level 500
  fakes::Game third;
  EXPECT_LT(KZFLoadState(third.level(), bytes.data(), uint32_t(bytes.size())), 0);
}

}  // namespace
