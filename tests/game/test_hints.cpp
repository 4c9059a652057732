// Move test, move search and its order and cap, showing hints, the bouncing arrow and the
// demonstration's automatic move.
#include <gtest/gtest.h>

#include "game_fakes.h"
#include "hint_arrow.h"

namespace {

using Cells = std::vector<std::pair<int, int>>;

struct Hints : ::testing::Test {
  fakes::Game game;
  CBoard& board() { return game.board(); }
  Cells hints() {
    Cells out;
    for (int16_t i = 0; i < board().m_hints.getCount(); ++i)
      out.push_back({board().m_hints.columnAt(i), board().m_hints.rowAt(i)});
    return out;
  }
};

// No move anywhere: every colour's neighbours differ along both axes two steps out.
const std::initializer_list<const char*> kStuck = {"abcdefga", "bcdefgab", "cdefgabc", "defgabcd",
                                                   "efgabcde", "fgabcdef", "gabcdefg", "abcdefga"};

TEST_F(Hints, WouldMatchLooksBothWaysAlongBothAxes) {
  game.layout(GameMode::Puzzle, {"..a.....", "..a.....", "bb.bb...", "..a..*..", "..#.....", "cc.c....", "........",
                                 "........"});
  CBoard& b = board();
  struct Case {
    int c, r;
    uint32_t put;
    bool match;
  };
  const Case cases[] = {
      {2, 2, 1, true},    // two above
      {2, 2, 2, true},    // two left and two right
      {2, 2, 3, false},   // nothing of its colour around
      {2, 3, 1, false},   // a below a gap: the line must run without one
      {2, 5, 3, true},    // two left and one right
      {5, 3, 10, false},  // a prism never completes a line
      {2, 4, 8, false},   // nor a rock
      {2, 6, 0, false},   // an empty cell, even among empty cells
      {6, 6, 0, false},
  };
  for (const Case& c : cases) {
    b.refreshSnapshot();
    b.m_snapshot[CBoard::cellIndex(c.c, c.r)] = c.put;
    EXPECT_EQ(b.wouldMatch(c.c, c.r), c.match) << c.c << "," << c.r << " type " << c.put;
  }
}

TEST_F(Hints, SearchListsHorizontalSwapsRowByRowThenVerticalThenPrismsAndKeepsTen) {
  // Each row holds one horizontal move (the gem in column 3 moving left); three prisms follow.
  game.layout(GameMode::Puzzle, {"aada####", "bbeb##*#", "ccfc####", "ddgd####", "eeae##*#", "ffbf####",
                                 "ggcg####", "aada###*"});
  EXPECT_EQ(hints(), (Cells{{3, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 5}, {3, 6}, {3, 7}, {6, 1}, {6, 4}}));
  board().m_hints.add(0, 0);
  EXPECT_EQ(board().m_hints.getCount(), 10);
}

TEST_F(Hints, VerticalSwapsListTheGemThatMoves) {
  // Moving (1, 1) up into the hole completes row 0; moving (6, 3) down completes row 4.
  game.layout(GameMode::Puzzle, {"a.a#####", "#a######", "########", "######b#", "####bb#c", "########"});
  EXPECT_EQ(hints(), (Cells{{1, 1}, {6, 3}}));
}

TEST_F(Hints, ABoardWhoseOnlyMoveIsAPrism) {
  game.layout(GameMode::Standard, kStuck, 1);
  board().removeGem(5, 6);
  board().placeGem(5, 6, 10, 0, 0);
  board().refreshSnapshot();
  board().findMoves();
  EXPECT_EQ(hints(), (Cells{{5, 6}}));
}

TEST_F(Hints, AnEmptyListHintsAtTheFirstCell) {
  game.layout(GameMode::Standard, kStuck, 1);
  ASSERT_EQ(board().m_hints.getCount(), 0);
  board().m_hints.m_chosen = 3;
  board().m_hints.chooseRandom();
  EXPECT_EQ(board().m_hints.m_chosen, 0);
  board().showHint(false, 5, 5);
  EXPECT_EQ(board().gemAt(0, 0)->m_state, GemState::Hinted);
  ASSERT_EQ(game.effects.arrows.size(), 1u);
  EXPECT_EQ(game.effects.arrows[0], (std::vector<int32_t>{27 * 86, 50 * 64}));
  // Three twinkles at the layout's offsets from the cell, 20 ticks apart.
  EXPECT_EQ(game.effects.twinkles,
            (std::vector<std::vector<int16_t>>{{27 + 4, 50 + 4, 1}, {27 + 18, 50 + 8, 21}, {27 + 10, 50 + 20, 41}}));
}

TEST_F(Hints, HintsWaitForAnIdleBoardAndEndWithTheNextSwap) {
  game.layout(GameMode::Standard, {"aab....."});
  board().m_state = BoardState::Falling;
  board().showHint(true, 2, 0);
  EXPECT_TRUE(game.effects.arrows.empty());
  board().m_state = BoardState::Idle;
  board().showHint(true, 2, 0);
  EXPECT_EQ(board().gemAt(2, 0)->m_state, GemState::Hinted);
  board().startSwap();
  EXPECT_EQ(board().gemAt(2, 0)->m_state, GemState::Idle);
  EXPECT_EQ(game.effects.arrowClears, 1);
  // An explicit hint on an empty board shows nothing.
  game.layout(GameMode::Puzzle, {});
  board().showHint(true, 2, 0);
  EXPECT_TRUE(game.effects.arrows.empty());
}

TEST_F(Hints, DemonstrationPrefersMovingRight) {
  // The a at (2, 1) lines up moving right (next to the a's at (4, 1) and (5, 1)) or moving up
  // (after the a's of row 0): right comes first.
  game.layout(GameMode::Demo, {"aa#.....", "##abaa##", "########"});
  board().m_hints.m_count = 1;
  board().m_hints.m_columns[0] = 2;
  board().m_hints.m_rows[0] = 1;
  board().m_hints.m_chosen = 0;
  ASSERT_TRUE(board().autoMove());
  EXPECT_EQ(board().m_state, BoardState::Swapping);
  EXPECT_EQ(board().m_secondColumn, 3);
  EXPECT_EQ(board().m_secondRow, 1);
  EXPECT_EQ(game.level().m_cascadeCount, 1);
}

TEST_F(Hints, DemonstrationMovesAfterOneSecondIdle) {
  game.layout(GameMode::Demo, {"aaba####"});
  game.h.setFrameTicks(10);
  for (int i = 0; i < 10; ++i) game.h.frame();
  EXPECT_EQ(board().m_state, BoardState::Idle);
  game.h.frame();
  EXPECT_EQ(board().m_state, BoardState::Swapping);
}

TEST_F(Hints, ArrowBouncesOverTheCellAndLeavesAfterTwoSeconds) {
  CHintArrow arrow(&game.h.screen());
  arrow.start(27 * 86, 50 * 64);
  // Centred over the gem (image 20 wide in a 26-pixel cell), 20 pixels above it.
  EXPECT_EQ(arrow.m_x, 27 * 86 + 3 * 86);
  EXPECT_EQ(arrow.m_basePixelY, 30);
  game.h.setFrameTicks(1);
  game.canvas.blobs.clear();
  arrow.draw();
  EXPECT_TRUE(game.canvas.blobs.empty()) << "nothing before its first update";
  int low = 1000, high = -1000, ticks = 0;
  while (arrow.isActive()) {
    arrow.update(ticks % 7 == 0);
    const int y = arrow.m_y / 64;
    low = std::min(low, y);
    high = std::max(high, y);
    ASSERT_LT(++ticks, 1000);
  }
  EXPECT_EQ(ticks, 200);
  EXPECT_EQ(low, 30 - 6 - 1);
  EXPECT_EQ(high, 30 + 6 + 1);
}

}  // namespace
