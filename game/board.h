// CBoard: the 8 by 8 playing field and its match engine. It owns the gems (one per occupied
// cell, column-major: cell (c, r) is element c * 8 + r), a snapshot of their types on which every
// search runs, the hint list, the current puzzle's data and the player's move log, and the state
// of the turn under way. Its operations are split by concern over several files:
//   board.cpp           data model, geometry, selection and swap requests, saved form
//   board_fill.cpp      generation, puzzle assembly, drop-in, gravity and refill
//   board_match.cpp     match detection, specials, blasts and scoring
//   board_moves.cpp     move test, move search, hints, the demonstration's move, puzzle hints
//   board_states.cpp    the per-frame state machine, bombs, end of turn, glint
// Pen and key rules and the board's own drawing belong to a view (CBoardViewPort) that the
// in-game screen installs; without one the board takes no input and draws nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "game_links.h"
#include "game_types.h"
#include "gem.h"
#include "hints.h"
#include "kzf_object.h"
#include "move_log.h"
#include "puzzle_data.h"

class CLevel;

class CBoard : public CKZFObject {
 public:
  static constexpr int kSize = 8;
  static constexpr int kCells = 64;

  CBoard();
  explicit CBoard(CKZFObject* parent);
  ~CBoard() override;

  KZFResult serializeState(KZFDataStream& stream) override;

  // --- data model and geometry (board.cpp) ---
  void reset();
  static int16_t cellX(int column);
  static int16_t cellY(int row);
  static void cellFromPoint(int16_t x, int16_t y, int8_t& column, int8_t& row);
  static int cellIndex(int column, int row) { return column * kSize + row; }
  static bool onBoard(int column, int row) { return column >= 0 && column < kSize && row >= 0 && row < kSize; }
  CGem* gemAt(int column, int row) const { return onBoard(column, row) ? m_cells[cellIndex(column, row)].get() : nullptr; }
  uint32_t snapshotAt(int column, int row) const {
    return onBoard(column, row) ? m_snapshot[cellIndex(column, row)] : 0;
  }
  void refreshSnapshot();
  // Null when the cell is off the board or taken, or when out of memory.
  CGem* placeGem(int column, int row, uint32_t type, uint8_t blast, int8_t countdown);
  void removeGem(int column, int row);
  void swapCells(int column1, int row1, int column2, int row2);
  void setCellType(int column, int row, uint32_t type);
  void countSpecials(uint32_t& prisms, uint32_t& blastGems) const;
  void relayout();
  bool isStepFrame() const;

  // --- selection and swap requests (board.cpp) ---
  bool selectCell(int column, int row, bool select);
  bool setSecondCell(int column, int row);
  // False (and nothing starts) when the neighbour in the direction is off the board.
  bool swapInDirection(int column, int row, uint8_t direction);
  void invalidateCursor(int column = -1, int row = -1);
  void invalidateTutorialMarker();
  bool isTutorial() const;

  // --- view (installed by the in-game screen) ---
  void setView(CBoardViewPort* view) { m_pView = view; }
  void draw();
  KZFResult onPen(uint32_t type, int16_t x, int16_t y);
  KZFResult onControl(ControlCode code);

  // --- generation and refill (board_fill.cpp) ---
  void startLevel(uint32_t prisms, uint32_t blastGems);
  void resetTurn();
  void generate(uint32_t prisms, uint32_t blastGems);
  bool breakRuns();
  void addSpecials(uint32_t prisms, uint32_t blastGems);
  void fillRandom();
  void buildPuzzle();
  void dropIn();
  void applyGravity();
  void fillEmpty(uint32_t type);
  void dropNewGems();
  void refill();
  bool isKeepMoveMode() const;

  // --- matching and scoring (board_match.cpp) ---
  bool findMatches();
  void detonate(int column, int row, bool kick);
  void kickAbove(int column, int fromRow);
  void kickBelow(int column, int fromRow);

  // --- moves and hints (board_moves.cpp) ---
  bool wouldMatch(int column, int row) const;
  void findMoves();
  void showHint(bool explicitCell, int column, int row);
  void clearHinted();
  bool autoMove();
  void showNextSolutionStep();

  // --- state machine (board_states.cpp) ---
  void update();
  void advanceStep();
  void startSwap();
  void endTurn();
  void startSwapBack();
  void enterExploding();
  void enterPrismClearing();
  void enterFalling();
  void enterBlasting();
  void enterGameOver();
  void tickBombs();
  void updateGlint();
  void stopGlint();
  void startGlint();
  void invalidateGlint();

  // --- collaborators ---
  CLevel* level() const { return m_pLevel; }
  GameMode mode() const;
  bool isPuzzleMode() const;
  bool isTimedMode() const;

  CGameLinks m_links;
  CLevel* m_pLevel = nullptr;  // the level that holds this board
  CBoardViewPort* m_pView = nullptr;  // the in-game screen's, set by the screen

  // The gems standing on the board, which it owns; an empty cell is null.
  std::unique_ptr<CGem> m_cells[kCells];
  uint16_t m_gemCount = 0;
  uint8_t m_stepFlag = 0;
  int32_t m_stepTimer = 0;
  BoardState m_state = BoardState::Idle;
  uint8_t m_gravityInverted = 0;
  int32_t m_prismTimer = 0;
  uint32_t m_prismColour = 0;
  uint8_t m_selected = 0;
  int8_t m_cursorColumn = 0;
  int8_t m_cursorRow = 0;
  int8_t m_secondColumn = 0;
  int8_t m_secondRow = 0;
  uint32_t m_swapProgress = 0;
  uint8_t m_bombCount = 0;
  uint8_t m_bombsTicked = 0;
  uint8_t m_puzzleResultShown = 0;
  uint8_t m_firstSettleDone = 0;
  uint32_t m_boardMessage = 0;
  uint32_t m_buttonFocus = 0;
  int32_t m_landingCooldown = 0;
  uint8_t m_gameOverPhase = 0;
  int32_t m_gameOverTimer = 0;
  int8_t m_glintDiagonal = -1;
  int32_t m_glintTimer = 0;
  uint32_t m_snapshot[kCells] = {};
  CHints m_hints;
  uint32_t m_words[4] = {};
  CPuzzleData m_puzzle;
  CMoveLog m_moveLog;

 private:
  void bind();
  void deleteAllGems();
  void animateSpecials(const CGem* except1 = nullptr, const CGem* except2 = nullptr);
  bool swapMotion();
  void updateSwapping();
  void updateSwappingBack();
  void updateExploding();
  void updateBlasting();
  void updatePrismClearing();
  void updateFalling();
  void settle();
  void updateIdle();
  void updateGameOver();
  void finishPuzzle();
  void strikeWithPrism(CGem* gem);
  void zap(CGem* gem);
  int32_t award(int32_t basePoints) const;
  void riseScore(const CGem* gem, int32_t points);
  void placeNewGemY(CGem* gem, int k, int row);
  bool takeTutorialCell(int column, int row);
};

constexpr int32_t kSwapSpeed = 96;
constexpr int32_t kFallSpeed = 320;
constexpr int32_t kStepPeriod = 7;
constexpr int32_t kZapDelay = 91;
constexpr int32_t kPrismBoltInterval = 15;
