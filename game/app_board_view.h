// CAppBoardView: the board's input and drawing as the in-game screen installs them on its board.
// The pen and the direction keys become selections and swaps (only while the board is idle, as
// the board checks), and the hint and undo buttons of the puzzle and endless modes take the focus
// by key or pen; the drawing passes lay the gems in the right order and mode for the board's
// state, then the selection frame or keyboard cursor, the message over an empty board, the
// tutorial marker and the buttons, each only where the screen is dirty.
#pragma once

#include <cstdint>

#include "board.h"
#include "game_ports.h"

class CAppBoardView : public CBoardViewPort {
 public:
  static constexpr uint16_t kSelection = 1417, kCursor = 1418, kHint = 1389, kHintFocused = 1390, kUndo = 1394,
                            kUndoFocused = 1395, kMarker = 1435;

  void draw(CBoard& board) override;
  KZFResult onPen(CBoard& board, uint32_t type, int16_t x, int16_t y) override;
  KZFResult onControl(CBoard& board, ControlCode code) override;

  static bool hasHintButton(GameMode mode) { return mode == GameMode::Puzzle || mode == GameMode::Endless; }
  static bool hasUndoButton(GameMode mode) { return mode == GameMode::Puzzle || mode == GameMode::PuzzleMix; }

  void drawCursor(CBoard& board, int16_t x, int16_t y);
  void drawButtons(CBoard& board);
  void invalidateButtons(CBoard& board);
  void setButtonFocus(CBoard& board, bool on);
  KZFResult onButtonPen(CBoard& board, uint32_t type, int16_t x, int16_t y);
  KZFResult onButtonControl(CBoard& board, ControlCode code);

  // The screen's "cursor shown" flag: the keyboard cursor is drawn once a key moved it.
  uint8_t* m_pCursorShown = nullptr;

 private:
  bool cursorShown() const { return m_pCursorShown && *m_pCursorShown; }
  void hideCursor() {
    if (m_pCursorShown) *m_pCursorShown = 0;
  }
  void deselect(CBoard& board);
  void drawNormal(CBoard& board, bool glint);
};
