// Board input by pen and keys: selection, drag-to-swap, deselection, the buttons' focus by key
// and pen, and input refused while the board is not idle.
#include <gtest/gtest.h>

#include "app_board_view.h"
#include "game_fakes.h"

namespace {

// The centre of cell (c, r) in the harness's 240 x 320 geometry (origin 27, 50; cells of 26).
int16_t px(int c) { return int16_t(27 + 26 * c + 13); }
int16_t py(int r) { return int16_t(50 + 26 * r + 13); }

struct BoardViewTest : ::testing::Test {
  fakes::Game game;
  CAppBoardView view;
  uint8_t cursorShown = 1;
  void SetUp() override {
    view.m_pCursorShown = &cursorShown;
    game.layout(GameMode::Standard, {"abcdabcd", "bcdabcda", "cdabcdab", "dabcdabc", "abcdabcd", "bcdabcda",
                                     "cdabcdab", "dabcdabc"});
    game.board().setView(&view);
    game.board().m_state = BoardState::Idle;
  }
  CBoard& board() { return game.board(); }
};

TEST_F(BoardViewTest, DraggingOntoTheRightNeighbourSwaps) {
  board().onPen(1, px(2), py(3));
  EXPECT_EQ(board().m_selected, 1);
  EXPECT_EQ(board().m_cursorColumn, 2);
  board().onPen(2, px(3), py(3));
  EXPECT_EQ(board().m_state, BoardState::Swapping);
  EXPECT_EQ(board().m_secondColumn, 3);
  EXPECT_EQ(board().m_secondRow, 3);
  EXPECT_EQ(cursorShown, 0);  // the keyboard cursor hides once the pen swaps
}

TEST_F(BoardViewTest, PenElsewhereDeselectsOrIsIgnored) {
  board().onPen(1, px(2), py(3));
  // A move two cells away does nothing; a press there deselects and selects nothing.
  board().onPen(2, px(4), py(3));
  EXPECT_EQ(board().m_selected, 1);
  EXPECT_EQ(board().m_state, BoardState::Idle);
  board().onPen(1, px(4), py(3));
  EXPECT_EQ(board().m_selected, 0);
  EXPECT_EQ(board().m_cursorColumn, 2);
}

TEST_F(BoardViewTest, KeysMoveSelectAndSwap) {
  board().onControl(ControlCode::Right);
  board().onControl(ControlCode::Down);
  EXPECT_EQ(board().m_cursorColumn, 1);
  EXPECT_EQ(board().m_cursorRow, 1);
  EXPECT_EQ(board().m_selected, 0);
  board().onControl(ControlCode::Select);
  EXPECT_EQ(board().m_selected, 1);
  board().onControl(ControlCode::Up);
  EXPECT_EQ(board().m_state, BoardState::Swapping);
  EXPECT_EQ(board().m_secondRow, 0);
}

TEST_F(BoardViewTest, LeftFromTheFirstColumnFocusesTheButtonsOfTheMode) {
  struct Case {
    GameMode mode;
    uint8_t row;
    uint32_t focus;
  } cases[] = {{GameMode::Standard, 2, 0}, {GameMode::Puzzle, 2, 2}, {GameMode::Puzzle, 5, 1},
               {GameMode::PuzzleMix, 6, 0}, {GameMode::Endless, 1, 1}};
  for (const Case& c : cases) {
    game.level().m_mode = c.mode;
    board().m_buttonFocus = 0;
    board().m_selected = 0;
    board().m_cursorColumn = 0;
    board().m_cursorRow = int8_t(c.row);
    board().onControl(ControlCode::Left);
    EXPECT_EQ(board().m_buttonFocus, c.focus) << int(c.mode) << " row " << int(c.row);
  }
  // From the undo button Up goes to the hint button, Select on it asks for a hint, Right leaves.
  game.level().m_mode = GameMode::Puzzle;
  board().m_buttonFocus = 2;
  board().onControl(ControlCode::Up);
  EXPECT_EQ(board().m_buttonFocus, 1u);
  board().onControl(ControlCode::Select);
  EXPECT_EQ(game.h.screen().m_hintRequests, 1u);
  board().onControl(ControlCode::Right);
  EXPECT_EQ(board().m_buttonFocus, 0u);
}

TEST_F(BoardViewTest, UndoButtonByPen) {
  game.level().m_mode = GameMode::Puzzle;
  // The undo button lies at (layout 226, layout 225) = (2, 270), 20 x 20 in the fake canvas.
  board().onPen(1, 5, 275);
  EXPECT_EQ(board().m_buttonFocus, 2u);
  board().onPen(0, 5, 275);
  EXPECT_EQ(board().m_buttonFocus, 0u);
  EXPECT_EQ(game.h.screen().m_undos, 1u);
}

TEST_F(BoardViewTest, InputWhileGemsFallIsIgnored) {
  board().m_state = BoardState::Falling;
  EXPECT_EQ(board().onPen(1, px(2), py(3)), KZF_NOT_HANDLED);
  EXPECT_EQ(board().onControl(ControlCode::Select), KZF_NOT_HANDLED);
  EXPECT_EQ(board().m_selected, 0);
}

TEST_F(BoardViewTest, DrawingHoldsTheSelectedGemBackAndFramesIt) {
  board().onPen(1, px(2), py(3));
  game.canvas.blobs.clear();
  board().draw();
  ASSERT_GE(game.canvas.blobs.size(), 2u);
  // The selection frame comes right after the selected gem, over everything else.
  const fakes::BlobCall& frame = game.canvas.blobs[game.canvas.blobs.size() - 1];
  EXPECT_EQ(frame.id, CAppBoardView::kSelection);
  EXPECT_EQ(frame.x, CBoard::cellX(2));
  EXPECT_EQ(frame.y, CBoard::cellY(3));
}

}  // namespace
