// The board's data model: geometry, the grid's invariants, reset, and swap requests on boards
// with holes.
#include <gtest/gtest.h>

#include "game_fakes.h"

namespace {

struct BoardModel : ::testing::Test {
  fakes::Game game;
  CBoard& board() { return game.board(); }
};

TEST_F(BoardModel, CellFromPointFloorsAndKeepsTheFarEdge) {
  // The 240 x 320 mode: origin (27, 50), cells 26 by 26, so the board spans 27..235 and 50..258.
  struct Case {
    int16_t x, y;
    int8_t column, row;
  };
  const Case cases[] = {
      {27, 50, 0, 0},   {26, 49, -1, -1}, {52, 75, 0, 0},  {53, 76, 1, 1},   {234, 257, 7, 7},
      {235, 258, 7, 7}, {236, 259, -1, -1}, {0, 0, -1, -1}, {-30, 300, -1, -1}, {130, 160, 3, 4},
  };
  for (const Case& c : cases) {
    int8_t column = 99, row = 99;
    CBoard::cellFromPoint(c.x, c.y, column, row);
    EXPECT_EQ(column, c.column) << c.x;
    EXPECT_EQ(row, c.row) << c.y;
  }
  EXPECT_EQ(CBoard::cellX(3), 27 + 78);
  EXPECT_EQ(CBoard::cellY(7), 50 + 182);
}

TEST_F(BoardModel, CountsFollowPlacingAndRemoving) {
  game.layout(GameMode::Standard, {});
  CBoard& b = board();
  ASSERT_NE(b.placeGem(0, 0, 9, 0, 3), nullptr);
  ASSERT_NE(b.placeGem(7, 7, 2, 1, 0), nullptr);
  ASSERT_NE(b.placeGem(3, 4, 10, 0, 0), nullptr);
  // A taken cell and a cell off the board are refused and change nothing.
  EXPECT_EQ(b.placeGem(0, 0, 1, 0, 0), nullptr);
  EXPECT_EQ(b.placeGem(8, 0, 1, 0, 0), nullptr);
  EXPECT_EQ(b.m_gemCount, 3);
  EXPECT_EQ(b.m_bombCount, 1);
  // Column-major: (7, 7) is the last element, (3, 4) element 28.
  EXPECT_EQ(b.m_cells[63].get(), b.gemAt(7, 7));
  EXPECT_EQ(b.m_cells[28]->m_type, 10u);

  b.removeGem(5, 5);
  EXPECT_EQ(b.m_gemCount, 3);
  b.removeGem(0, 0);
  EXPECT_EQ(b.m_bombCount, 0);
  EXPECT_EQ(b.m_gemCount, 2);

  uint32_t prisms = 0, blasts = 0;
  b.countSpecials(prisms, blasts);
  EXPECT_EQ(prisms, 1u);
  EXPECT_EQ(blasts, 1u);
}

TEST_F(BoardModel, ResetEmptiesEverythingAndStopsTheGlint) {
  game.layout(GameMode::Standard, {"abcdefga", "bcdefgab"});
  CBoard& b = board();
  b.m_glintDiagonal = 4;
  b.m_state = BoardState::Falling;
  b.m_selected = 1;
  b.m_words[2] = 7;
  b.reset();
  EXPECT_EQ(b.m_glintDiagonal, -1);
  EXPECT_EQ(b.m_gemCount, 0);
  EXPECT_EQ(b.m_state, BoardState::Idle);
  EXPECT_EQ(b.m_selected, 0);
  EXPECT_EQ(b.m_words[2], 0u);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(b.m_cells[i], nullptr);
    EXPECT_EQ(b.m_snapshot[i], 0u);
  }
}

TEST_F(BoardModel, SwapCellsKeepsEveryGemOnItsCellAndAllowsHoles) {
  game.layout(GameMode::Puzzle, {"a.......", "b......."});
  CBoard& b = board();
  b.swapCells(0, 0, 1, 0);
  EXPECT_EQ(b.gemAt(0, 0), nullptr);
  ASSERT_NE(b.gemAt(1, 0), nullptr);
  EXPECT_EQ(b.gemAt(1, 0)->m_column, 1);
  b.swapCells(1, 0, 0, 1);
  EXPECT_EQ(b.gemAt(1, 0)->m_type, 2u);
  EXPECT_EQ(b.gemAt(0, 1)->m_type, 1u);
  EXPECT_EQ(b.gemAt(0, 1)->m_row, 1);
}

TEST_F(BoardModel, SwapRequestsRefuseNeighboursOffTheBoard) {
  game.layout(GameMode::Puzzle, {"ab......"});
  CBoard& b = board();
  EXPECT_FALSE(b.swapInDirection(0, 0, DIR_LEFT));
  EXPECT_FALSE(b.swapInDirection(0, 0, DIR_UP));
  EXPECT_FALSE(b.swapInDirection(7, 7, DIR_RIGHT));
  EXPECT_FALSE(b.swapInDirection(0, 0, 4));
  EXPECT_EQ(b.m_state, BoardState::Idle);
  EXPECT_TRUE(b.swapInDirection(0, 0, DIR_RIGHT));
  EXPECT_EQ(b.m_state, BoardState::Swapping);
  EXPECT_EQ(game.sounds(), (std::vector<SoundId>{SoundId::GemSelected}));
}

TEST_F(BoardModel, SwappingAGemIntoAHoleNeverTouchesTheMissingGem) {
  // Puzzle boards have holes: the gem moves into the empty cell, finds no line, and comes back.
  game.layout(GameMode::Puzzle, {"a.......", "########"});
  CBoard& b = board();
  ASSERT_TRUE(b.swapInDirection(0, 0, DIR_RIGHT));
  ASSERT_TRUE(game.h.runUntilIdle());
  EXPECT_EQ(game.text()[0], "a.......");
  EXPECT_EQ(b.gemAt(0, 0)->m_pixelX, CBoard::cellX(0));
  EXPECT_EQ(game.sounds(), (std::vector<SoundId>{SoundId::GemSelected, SoundId::SwapBack}));

  // From the empty side as well: the hole swaps with the gem and back.
  ASSERT_TRUE(b.swapInDirection(1, 0, DIR_LEFT));
  ASSERT_TRUE(game.h.runUntilIdle());
  EXPECT_EQ(game.text()[0], "a.......");

  // A move into a hole that lines up three stands.
  game.layout(GameMode::Puzzle, {"aa.a....", "########"});
  ASSERT_TRUE(b.swapInDirection(3, 0, DIR_LEFT));
  ASSERT_TRUE(game.h.runUntilIdle());
  EXPECT_EQ(game.text()[0], "........");
  EXPECT_EQ(b.m_gemCount, 8);
}

TEST_F(BoardModel, RelayoutPutsEveryGemBackOnItsCell) {
  game.layout(GameMode::Standard, {"abc....."});
  CBoard& b = board();
  b.gemAt(1, 0)->setPosition(0, 0);
  b.relayout();
  EXPECT_EQ(b.gemAt(1, 0)->m_pixelX, CBoard::cellX(1));
  EXPECT_EQ(b.gemAt(1, 0)->m_pixelY, CBoard::cellY(0));
  EXPECT_EQ(b.gemAt(1, 0)->m_targetY, b.gemAt(1, 0)->m_y);
}

}  // namespace
