// Generation, drop-in, gravity and refill: properties over thousands of seeds, the keep-a-move
// fallbacks, inverted gravity, Hazard's new gems and puzzle boards that get none.
#include <gtest/gtest.h>

#include <algorithm>

#include "game_fakes.h"
#include "kzf_utils.h"
#include "wce_system.h"

namespace {

struct BoardFill : ::testing::Test {
  fakes::Game game;
  CBoard& board() { return game.board(); }

  // The longest run of one colour along any row or column of the gems.
  int longestRun() {
    int best = 0;
    for (int pass = 0; pass < 2; ++pass)
      for (int line = 0; line < 8; ++line) {
        int run = 0;
        uint32_t last = 0;
        for (int i = 0; i < 8; ++i) {
          const CGem* g = pass ? board().gemAt(i, line) : board().gemAt(line, i);
          const uint32_t t = g ? g->m_type : 0;
          run = (t >= 1 && t <= 7 && t == last) ? run + 1 : 1;
          last = t;
          if (t >= 1 && t <= 7) best = std::max(best, run);
        }
      }
    return best;
  }
  void newLevel(GameMode mode, uint16_t levelNumber = 0) {
    game.layout(mode, {}, levelNumber);
  }
};

TEST_F(BoardFill, NewBoardsHaveTwoMovesAndNoReadyLine) {
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    wce::srand(seed);
    newLevel(GameMode::Standard);
    board().generate(0, 0);
    ASSERT_EQ(board().m_gemCount, 64);
    ASSERT_GE(board().m_hints.getCount(), 2) << seed;
    ASSERT_LT(longestRun(), 3) << seed;
  }
}

TEST_F(BoardFill, FlipStartsWithInvertedGravityAndDropsInFromBelow) {
  wce::srand(7);
  newLevel(GameMode::Flip);
  board().startLevel(0, 0);
  EXPECT_EQ(board().m_gravityInverted, 1);
  EXPECT_EQ(board().m_state, BoardState::Falling);
  for (const std::unique_ptr<CGem>& g : board().m_cells) {
    ASSERT_NE(g, nullptr);
    EXPECT_GT(g->m_pixelY, 50 + 8 * 26) << "enters from below the board";
    EXPECT_EQ(g->m_targetY, CBoard::cellY(g->m_row) * 64);
  }
  ASSERT_TRUE(game.h.runUntilIdle());
  for (const std::unique_ptr<CGem>& g : board().m_cells) EXPECT_EQ(g->m_pixelY, CBoard::cellY(g->m_row));

  wce::srand(7);
  newLevel(GameMode::Standard);
  board().startLevel(0, 0);
  EXPECT_EQ(board().m_gravityInverted, 0);
  for (const std::unique_ptr<CGem>& g : board().m_cells) EXPECT_LT(g->m_pixelY, 50) << "enters from above the board";
}

TEST_F(BoardFill, CarriedSpecialsArePlacedFromLevelOneOn) {
  wce::srand(3);
  newLevel(GameMode::Standard, 1);
  board().generate(2, 3);
  uint32_t prisms = 0, blasts = 0;
  board().countSpecials(prisms, blasts);
  EXPECT_EQ(prisms, 2u);
  EXPECT_EQ(blasts, 3u);
  EXPECT_TRUE(game.profile.tips.empty());

  newLevel(GameMode::Standard, 0);
  board().generate(2, 3);
  board().countSpecials(prisms, blasts);
  EXPECT_EQ(prisms + blasts, 0u);
}

// Clears a random 3x3 block as a blast would, then refills.
void blastAndRefill(CBoard& b) {
  const int c = int(KZFRandom(6)) + 1, r = int(KZFRandom(6)) + 1;
  for (int dc = -1; dc <= 1; ++dc)
    for (int dr = -1; dr <= 1; ++dr) b.removeGem(c + dc, r + dr);
  b.refill();
}

TEST_F(BoardFill, KeepAMoveModesAlwaysHaveAMoveAfterARefill) {
  const GameMode modes[] = {GameMode::Timed, GameMode::Endless, GameMode::Hazard, GameMode::Rapid, GameMode::Demo};
  for (GameMode mode : modes)
    for (uint32_t seed = 1; seed <= 400; ++seed) {
      wce::srand(seed);
      newLevel(mode, 3);
      board().generate(0, 0);
      for (int turn = 0; turn < 4; ++turn) {
        blastAndRefill(board());
        ASSERT_EQ(board().m_gemCount, 64);
        ASSERT_GT(board().m_hints.getCount(), 0) << int(mode) << " " << seed;
        // The hint list was searched on the board the new gems make.
        uint32_t snapshot[64];
        std::copy(board().m_snapshot, board().m_snapshot + 64, snapshot);
        board().refreshSnapshot();
        ASSERT_TRUE(std::equal(snapshot, snapshot + 64, board().m_snapshot));
      }
    }
}

TEST_F(BoardFill, KeepAMoveFallsBackToAPrism) {
  // Single gaps among rocks (which fall to the top row): no colour can make a line there, so
  // the first empty cell gets a prism.
  const char* rocks = "########";
  game.layout(GameMode::Timed, {rocks, rocks, rocks, rocks, rocks, rocks, rocks, rocks}, 2);
  board().removeGem(4, 2);
  board().removeGem(6, 5);
  board().refill();
  EXPECT_EQ(board().gemAt(4, 0)->m_type, 10u);
  EXPECT_LE(board().gemAt(6, 0)->m_type, 7u);
  EXPECT_EQ(board().m_hints.getCount(), 1);

  // Standard from level 1 on does not keep a move: the refill stands without one.
  game.layout(GameMode::Standard, {rocks, rocks, rocks, rocks, rocks, rocks, rocks, rocks}, 1);
  board().removeGem(4, 2);
  board().refill();
  EXPECT_LE(board().gemAt(4, 0)->m_type, 7u);
  EXPECT_EQ(board().m_hints.getCount(), 0);
}

TEST_F(BoardFill, PuzzleBoardsGetNoNewGems) {
  game.layout(GameMode::Puzzle, {"a.......", "b.......", "........", "c..d....", "aaa....."});
  for (int c = 0; c < 3; ++c) board().removeGem(c, 4);
  board().refill();
  EXPECT_EQ(board().m_gemCount, 4);
  // Everything falls to the bottom and nothing comes in from above.
  const std::vector<std::string> t = game.text();
  EXPECT_EQ(t[4], "........");
  EXPECT_EQ(t[5], "a.......");
  EXPECT_EQ(t[6], "b.......");
  EXPECT_EQ(t[7], "c..d....");
  EXPECT_EQ(board().gemAt(0, 5)->m_state, GemState::Falling);
  EXPECT_EQ(board().gemAt(0, 5)->m_targetY, CBoard::cellY(5) * 64);

  for (GameMode mode : {GameMode::Puzzle, GameMode::PuzzleMix})
    for (uint32_t seed = 1; seed <= 500; ++seed) {
      wce::srand(seed);
      newLevel(mode);
      board().fillRandom();
      const int removed = 1 + int(KZFRandom(20));
      for (int i = 0; i < removed; ++i) board().removeGem(int(KZFRandom(8)), int(KZFRandom(8)));
      const uint16_t left = board().m_gemCount;
      board().refill();
      ASSERT_EQ(board().m_gemCount, left) << seed;
      // Everything stands at the bottom of its column.
      for (int c = 0; c < 8; ++c)
        for (int r = 1; r < 8; ++r) ASSERT_FALSE(board().gemAt(c, r - 1) && !board().gemAt(c, r)) << seed;
    }
}

TEST_F(BoardFill, NewGemsFallFromTheEntryEdgeWithoutOverlapping) {
  for (GameMode mode : {GameMode::Endless, GameMode::Flip}) {
    SCOPED_TRACE(int(mode));
    wce::srand(11);
    newLevel(mode, 0);
    board().generate(0, 0);
    const bool inverted = board().m_gravityInverted;
    // Empty the middle of column 4; the gems of rows 0-1 and 6-7 remain.
    for (int r = 2; r <= 5; ++r) board().removeGem(4, r);
    board().refill();
    ASSERT_EQ(board().m_gemCount, 64);
    int newGems = 0;
    for (int r = 0; r < 8; ++r) {
      const CGem* g = board().gemAt(4, r);
      EXPECT_EQ(g->m_targetY, CBoard::cellY(r) * 64);
      if (g->m_moveStamp == 0 && g->m_y != g->m_targetY) ++newGems;
      if (r > 0) {
        // Along the fall every gem keeps at least a cell from the one ahead of it.
        const CGem* ahead = inverted ? board().gemAt(4, r - 1) : board().gemAt(4, r);
        const CGem* behind = inverted ? board().gemAt(4, r) : board().gemAt(4, r - 1);
        EXPECT_GE(inverted ? behind->m_y - ahead->m_y : ahead->m_y - behind->m_y, 26 * 64) << r;
      }
    }
    EXPECT_GE(newGems, 4);
    // New gems start outside the screen on the side their gravity comes from.
    const CGem* nearest = inverted ? board().gemAt(4, 4) : board().gemAt(4, 3);
    if (inverted)
      EXPECT_GE(nearest->m_pixelY, 320);
    else
      EXPECT_LE(nearest->m_pixelY, 0);
  }
}

TEST_F(BoardFill, HazardAddsBombsRocksAndBlastGems) {
  uint32_t gems = 0, bombs = 0, rocks = 0, blasts = 0, colours = 0;
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    wce::srand(seed);
    newLevel(GameMode::Hazard, 0);
    board().refill();  // an empty board: 64 new gems
    for (const std::unique_ptr<CGem>& g : board().m_cells) {
      ++gems;
      if (g->m_type == 9) {
        ++bombs;
        EXPECT_EQ(g->m_countdown, 5);
      } else if (g->m_type == 8) {
        ++rocks;
      } else {
        ++colours;
        blasts += g->m_blast;
      }
    }
  }
  EXPECT_EQ(gems, 200u * 64);
  EXPECT_NEAR(double(bombs) / gems, 0.03, 0.008);
  EXPECT_NEAR(double(rocks) / gems, 0.02, 0.006);
  EXPECT_NEAR(double(blasts) / colours, 0.05, 0.01);
}

TEST_F(BoardFill, PuzzleMixMirrorsTheLayoutAndPermutesItsColours) {
  newLevel(GameMode::PuzzleMix);
  for (uint32_t i = 0; i < 7; ++i) game.level().m_colourMap[i] = 7 - i;  // colour k shows as 8 - k
  CPuzzleData& p = board().m_puzzle;
  p.m_layoutCount = 4;
  p.m_layout[0] = {1, 0, 0, 0, 7};   // colour 1 at (0, 7)
  p.m_layout[1] = {3, 1, 0, 2, 7};   // blast colour 3 at (2, 7)
  p.m_layout[2] = {8, 0, 0, 3, 6};   // rock at (3, 6)
  p.m_layout[3] = {9, 0, 4, 5, 5};   // bomb 4 at (5, 5)
  board().buildPuzzle();
  const std::vector<std::string> t = game.text();
  EXPECT_EQ(t[5], "..4.....");
  EXPECT_EQ(t[6], "....#...");
  EXPECT_EQ(t[7], ".....E.g");
  EXPECT_EQ(board().gemAt(7, 7)->m_pixelX, CBoard::cellX(7));
  EXPECT_EQ(board().gemAt(7, 7)->m_imageBase, 1300);
  EXPECT_EQ(board().m_bombCount, 1);
}

}  // namespace
