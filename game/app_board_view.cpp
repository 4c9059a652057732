// Board input and drawing; see app_board_view.h.
#include "app_board_view.h"

#include <cstdlib>
#include <initializer_list>

#include "effects_manager.h"
#include "level.h"

namespace {

// The result becomes the argument of CGem::draw in drawNormal's pass over the cells. The selected
// gem and the two swapping gems skip this test and are drawn with true whatever their type or
// state.
bool isAnimated(const CGem& g) {
  return g.m_type == gemTypeValue(GemType::Prism) || g.m_state == GemState::Exploding ||
         g.m_state == GemState::Hinted;
}

// Rows grow downwards, so Up is -1. Codes that are not directions leave both offsets at 0, which
// callers rule out with isDirection before they use them.
void neighbour(ControlCode code, int& dc, int& dr) {
  dc = dr = 0;
  switch (code) {
    case ControlCode::Up: dr = -1; break;
    case ControlCode::Down: dr = 1; break;
    case ControlCode::Left: dc = -1; break;
    case ControlCode::Right: dc = 1; break;
    default: break;
  }
}

bool isDirection(ControlCode code) {
  return code == ControlCode::Up || code == ControlCode::Down || code == ControlCode::Left ||
         code == ControlCode::Right;
}

}  // namespace

// Drops a selection made with the pen and hides the cursor as well. Select in onControl keeps the
// cursor in view instead, since the next key moves on from it. The cursor's cell is kept here, and
// onPen relies on that.
void CAppBoardView::deselect(CBoard& board) {
  board.invalidateCursor();
  if (CGem* g = board.gemAt(board.m_cursorColumn, board.m_cursorRow)) g->m_frame = 0;
  board.m_selected = 0;
  hideCursor();
}

// Points off the board go to the buttons. On the board only types 1 and 2 act; other types are
// consumed without effect. With a gem selected, a neighbouring cell starts a swap; with none, the
// touched gem becomes the selection.
KZFResult CAppBoardView::onPen(CBoard& board, uint32_t type, int16_t x, int16_t y) {
  int8_t c = 0, r = 0;
  CBoard::cellFromPoint(x, y, c, r);
  if (!CBoard::onBoard(c, r)) return onButtonPen(board, type, x, y);
  if (type != 1 && type != 2) return KZF_HANDLED;
  if (board.m_selected) {
    // The sum of both distances is 1 only for the four side neighbours. From cell (3,4), (4,4)
    // gives 1 and swaps, while the diagonal (4,5) gives 2 and the cell itself 0.
    if (std::abs(c - board.m_cursorColumn) + std::abs(r - board.m_cursorRow) == 1) {
      // When the second cell is refused, no swap starts and the first gem stays selected.
      if (board.setSecondCell(c, r)) {
        hideCursor();
        board.startSwap();
      }
    } else if (type == 1 && !board.isTutorial()) {
      deselect(board);
    }
    return KZF_HANDLED;
  }
  if (!board.gemAt(c, r)) return KZF_HANDLED;
  // After a deselect the cursor still stands on that cell, so without this test a following type 2
  // there would select the gem again at once.
  if (type == 2 && c == board.m_cursorColumn && r == board.m_cursorRow) return KZF_HANDLED;
  board.selectCell(c, r, true);
  return KZF_HANDLED;
}

// Handles points off the board. The undo button acts on type 0 only; types 1 and 2 just give it
// the focus.
KZFResult CAppBoardView::onButtonPen(CBoard& board, uint32_t type, int16_t x, int16_t y) {
  if (type > 2 || board.isTutorial()) return KZF_NOT_HANDLED;
  CGameCanvasPort* canvas = board.m_links.canvas();
  GameMode mode = board.mode();
  auto inside = [&](uint16_t image, AppLayoutEntry entryX, AppLayoutEntry entryY) {
    // The hit area is measured from the image, so without a canvas no button can be hit. The right
    // and bottom edges are exclusive: at x 10 and width 20, the columns 10 to 29 count.
    if (!canvas) return false;
    int bx = gameLayout(entryX), by = gameLayout(entryY);
    return x >= bx && y >= by && x < bx + canvas->blobWidth(image) && y < by + canvas->blobHeight(image);
  };
  KZFResult result = KZF_NOT_HANDLED;
  if (hasUndoButton(mode) && inside(kUndo, APP_LAYOUT_UNDO_BUTTON_X, APP_LAYOUT_UNDO_BUTTON_Y)) {
    if (type == 0) {
      board.m_buttonFocus = 0;
      if (board.m_links.screen) board.m_links.screen->undo();
    } else {
      board.m_buttonFocus = 2;
    }
    result = KZF_HANDLED;
  } else if (hasHintButton(mode) && inside(kHint, APP_LAYOUT_HINT_BUTTON_X, APP_LAYOUT_HINT_BUTTON_Y)) {
    board.m_buttonFocus = 0;
    if (board.m_links.screen) board.m_links.screen->requestHint();
    result = KZF_HANDLED;
  } else {
    // Leaving the buttons drops the focus, so a type 0 outside them undoes nothing.
    board.m_buttonFocus = 0;
  }
  invalidateButtons(board);
  return result;
}

// m_buttonFocus is 0 for the board, 1 for hint and 2 for undo. The cursor's row picks the button:
// rows 0 to 3 go to undo where the mode has it, otherwise to hint. In a mode with neither, the
// focus stays on the board.
void CAppBoardView::setButtonFocus(CBoard& board, bool on) {
  GameMode mode = board.mode();
  if (!on)
    board.m_buttonFocus = 0;
  else if (hasUndoButton(mode) && board.m_cursorRow <= 3)
    board.m_buttonFocus = 2;
  else if (hasHintButton(mode))
    board.m_buttonFocus = 1;
  else
    board.m_buttonFocus = 0;
  invalidateButtons(board);
  // drawCursor draws nothing while a button has the focus, so the cursor's place must be repainted
  // on either change.
  board.invalidateCursor();
}

// Takes the keys while a button has the focus. With two buttons, Up and Down both just switch
// between them; Right returns to the board. Every key is consumed, even one that does nothing.
KZFResult CAppBoardView::onButtonControl(CBoard& board, ControlCode code) {
  GameMode mode = board.mode();
  bool puzzle = mode == GameMode::Puzzle || mode == GameMode::PuzzleMix;
  if ((code == ControlCode::Up || code == ControlCode::Down) && puzzle) {
    if (board.m_buttonFocus == 1)
      board.m_buttonFocus = 2;
    else if (board.m_buttonFocus == 2 && hasHintButton(mode))
      board.m_buttonFocus = 1;
  } else if (code == ControlCode::Right) {
    board.m_buttonFocus = 0;
    board.invalidateCursor();
  } else if (code == ControlCode::Select && board.m_links.screen) {
    if (board.m_buttonFocus == 2)
      board.m_links.screen->undo();
    else if (board.m_buttonFocus == 1)
      board.m_links.screen->requestHint();
  }
  invalidateButtons(board);
  return KZF_HANDLED;
}

KZFResult CAppBoardView::onControl(CBoard& board, ControlCode code) {
  if (board.m_buttonFocus) return onButtonControl(board, code);
  int dc = 0, dr = 0;
  neighbour(code, dc, dr);
  // With a gem selected, a direction names the swap partner instead of moving the cursor, so Left
  // in column 0 does not reach the buttons here.
  if (board.m_selected) {
    if (isDirection(code)) {
      int c = board.m_cursorColumn + dc, r = board.m_cursorRow + dr;
      if (board.setSecondCell(c, r)) board.startSwap();
    } else if (code == ControlCode::Select && !board.isTutorial()) {
      board.m_selected = 0;
      board.invalidateCursor();
    }
    return KZF_HANDLED;
  }
  if (code == ControlCode::Left && board.m_cursorColumn == 0) {
    setButtonFocus(board, true);
  } else if (isDirection(code)) {
    board.selectCell(board.m_cursorColumn + dc, board.m_cursorRow + dr, false);
  } else if (code == ControlCode::Select) {
    board.selectCell(board.m_cursorColumn, board.m_cursorRow, true);
  }
  return KZF_HANDLED;
}

// The areas are sized by the unfocused images, so the focused ones must not be larger or their
// edges would be left out.
void CAppBoardView::invalidateButtons(CBoard& board) {
  CGameCanvasPort* c = board.m_links.canvas();
  if (!c) return;
  GameMode mode = board.mode();
  if (hasHintButton(mode))
    board.m_links.invalidate(gameLayout(APP_LAYOUT_HINT_BUTTON_X), gameLayout(APP_LAYOUT_HINT_BUTTON_Y),
                             c->blobWidth(kHint), c->blobHeight(kHint));
  if (hasUndoButton(mode))
    board.m_links.invalidate(gameLayout(APP_LAYOUT_UNDO_BUTTON_X), gameLayout(APP_LAYOUT_UNDO_BUTTON_Y),
                             c->blobWidth(kUndo), c->blobHeight(kUndo));
}

void CAppBoardView::drawButtons(CBoard& board) {
  CGameCanvasPort* c = board.m_links.canvas();
  if (!c) return;
  GameMode mode = board.mode();
  auto button = [&](uint16_t image, AppLayoutEntry ex, AppLayoutEntry ey) {
    int16_t x = gameLayout(ex), y = gameLayout(ey);
    if (c->isDirty(x, y, c->blobWidth(image), c->blobHeight(image))) c->drawBlob(image, x, y, 255, 0);
  };
  if (hasHintButton(mode))
    button(board.m_buttonFocus == 1 ? kHintFocused : kHint, APP_LAYOUT_HINT_BUTTON_X, APP_LAYOUT_HINT_BUTTON_Y);
  if (hasUndoButton(mode))
    button(board.m_buttonFocus == 2 ? kUndoFocused : kUndo, APP_LAYOUT_UNDO_BUTTON_X, APP_LAYOUT_UNDO_BUTTON_Y);
}

void CAppBoardView::drawCursor(CBoard& board, int16_t x, int16_t y) {
  CGameCanvasPort* c = board.m_links.canvas();
  if (!c || board.m_buttonFocus) return;
  // A negative coordinate stands for the cursor's own cell. drawNormal passes pixel positions only
  // for swapping gems, which are between cells.
  if (x < 0 || y < 0) {
    x = CBoard::cellX(board.m_cursorColumn);
    y = CBoard::cellY(board.m_cursorRow);
  }
  uint16_t image = !board.m_selected && cursorShown() ? kCursor : kSelection;
  if (c->isDirty(x, y, c->blobWidth(image), c->blobHeight(image))) c->drawBlob(image, x, y, 255, 0);
}

// Draws the selected or swapping gems after all others, so they and their frames lie on top.
void CAppBoardView::drawNormal(CBoard& board, bool glint) {
  const bool swapping = board.m_state == BoardState::Swapping || board.m_state == BoardState::SwappingBack;
  CGem* first = nullptr;
  CGem* second = nullptr;
  if (swapping) {
    first = board.gemAt(board.m_cursorColumn, board.m_cursorRow);
    second = board.gemAt(board.m_secondColumn, board.m_secondRow);
  } else if (board.m_selected) {
    first = board.gemAt(board.m_cursorColumn, board.m_cursorRow);
  }
  if (glint) {
    // Walks the board by diagonals, where column plus row is constant. The last is 7 + 7 = 14, so
    // the bound fits a board of 8 by 8 and must follow kSize.
    for (int d = 0; d <= 14; ++d)
      for (int col = 0; col < CBoard::kSize; ++col) {
        // The row can fall outside the board, as with diagonal 3 and column 5, which give -2. The
        // loop counts on gemAt returning null there.
        int row = d - col;
        CGem* g = board.gemAt(col, row);
        if (!g || g == first || g == second) continue;
        // With the glint on diagonal 5, its gems get level 2, those on 4 and 6 get 1, and the rest
        // 0.
        int off = std::abs(d - board.m_glintDiagonal);
        g->drawGlint(uint8_t(off == 0 ? 2 : off == 1 ? 1 : 0));
      }
  } else {
    for (const std::unique_ptr<CGem>& g : board.m_cells)
      if (g && g.get() != first && g.get() != second) g->draw(isAnimated(*g));
  }
  if (swapping) {
    for (CGem* g : {first, second})
      if (g) {
        g->draw(true);
        drawCursor(board, g->m_pixelX, g->m_pixelY);
      }
  } else if (board.m_selected) {
    if (first) first->draw(true);
    drawCursor(board, -1, -1);
  } else if (cursorShown() && board.m_state == BoardState::Idle) {
    drawCursor(board, -1, -1);
  }
}

void CAppBoardView::draw(CBoard& board) {
  CGameCanvasPort* c = board.m_links.canvas();
  if (!c) return;
  switch (board.m_state) {
    case BoardState::Falling:
    case BoardState::Blasting: {
      // Queued drawing takes the clip in force when it runs: what was queued before runs
      // unclipped, the gems before the clip goes.
      auto* surface = dynamic_cast<CEffectsSurfacePort*>(c);
      if (surface) surface->flushPipe();
      // The clip starts at the board's top edge, so gems still above the board stay hidden. The
      // height is what remains below: a screen of 320 with the board at 40 leaves 280.
      c->setClip(0, gameLayout(APP_LAYOUT_BOARD_Y), gameLayout(APP_LAYOUT_SCREEN_WIDTH),
                 int16_t(gameLayout(APP_LAYOUT_SCREEN_HEIGHT) - gameLayout(APP_LAYOUT_BOARD_Y)));
      for (const std::unique_ptr<CGem>& g : board.m_cells)
        if (g) g->drawClipped();
      if (surface) surface->flushPipe();
      c->resetClip();
      break;
    }
    case BoardState::GameOver:
      // The base image is drawn directly, so no gem animates once the game is over.
      for (const std::unique_ptr<CGem>& g : board.m_cells)
        if (g) c->drawBlob(g->m_imageBase, g->m_pixelX, g->m_pixelY, 255, 0);
      break;
    default:
      // A negative m_glintDiagonal means that no glint is running.
      drawNormal(board, board.m_glintDiagonal >= 0);
      break;
  }
  const bool tutorial = board.isTutorial();
  if (board.m_gemCount == 0 && board.m_boardMessage && !tutorial) {
    int16_t x = gameLayout(APP_LAYOUT_BOARD_MESSAGE_X), y = gameLayout(APP_LAYOUT_BOARD_MESSAGE_Y),
            w = gameLayout(APP_LAYOUT_BOARD_MESSAGE_WIDTH), h = gameLayout(APP_LAYOUT_BOARD_MESSAGE_HEIGHT);
    WCHAR text[256] = {};
    if (c->isDirty(x, y, w, h) && board.m_links.services &&
        board.m_links.services->loadString(uint16_t(board.m_boardMessage), text, 256))
      c->drawText(291, text, x, y, w, h, TEXT_CENTRED | TEXT_WRAPPED);
  }
  int8_t col = 0, row = 0;
  uint8_t dir = 0;
  // The number of logged moves is the index of the next solution step: after two moves, step 2 is
  // asked for, counted from 0.
  if (tutorial && board.m_state == BoardState::Idle && board.m_gemCount > 0 &&
      board.m_puzzle.getSolutionMove(board.m_moveLog.getCount(), col, row, dir)) {
    int16_t mw = c->blobWidth(kMarker), mh = c->blobHeight(kMarker);
    // Centres the marker on the cell: 40 wide over a cell of 30, it starts 5 to the left. Its
    // bottom edge lies a third of the way into the cell, so most of the gem stays visible.
    int16_t x = int16_t(CBoard::cellX(col) - (mw - gameLayout(APP_LAYOUT_CELL_WIDTH)) / 2);
    int16_t y = int16_t(CBoard::cellY(row) + gameLayout(APP_LAYOUT_CELL_HEIGHT) / 3 - mh);
    if (c->isDirty(x, y, mw, mh)) {
      c->drawBlob(kMarker, x, y, 255, 0);
      WCHAR text[21] = {};
      if (board.m_links.services && board.m_links.services->loadString(3601, text, 21))
        c->drawText(291, text, x, int16_t(y + gameLayout(APP_LAYOUT_TUTORIAL_MARKER_TEXT_Y)), mw, mh, TEXT_CENTRED);
    }
  }
  if (board.mode() != GameMode::Demo) drawButtons(board);
}
