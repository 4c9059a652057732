// CLevel: the rules that differ between the ten game modes and everything above the board: the
// level number, score and shown score, the multiplier, the target that ends a level, the time bar
// of the timed modes, praise, hints and their cost, the shuffled puzzle order and colour
// permutation of PuzzleMix, and the status panels. It owns the board by value and is a member of
// the in-game screen, which calls its update, drawing and input once per frame. Score and bar
// arithmetic is signed 64-bit: a hint's charge can take the score below the level's start, and
// large endless scores overflow 32 bits in the bar formula.
#pragma once

#include <cstdint>

#include "board.h"
#include "game_links.h"
#include "game_types.h"
#include "kzf_object.h"

class CLevel : public CKZFObject {
 public:
  static constexpr uint32_t kMaxScore = 999999999;
  static constexpr uint16_t kMaxLevel = 998;
  static constexpr int64_t kBarFull = 256000;
  static constexpr int kPuzzleCount = 80;

  CLevel();
  explicit CLevel(CKZFObject* parent);

  KZFResult serializeState(KZFDataStream& stream) override;

  void reset();
  // -1 restarts the current level.
  void startLevel(int32_t level);

  // Mode groups.
  bool isTimedMode() const;
  bool isPuzzleMode() const;
  bool isVariantMode() const;
  bool isDemoMode() const { return m_mode == GameMode::Demo; }
  static bool isTimedMode(GameMode mode);
  static bool isPuzzleMode(GameMode mode);

  // Counters the board keeps through the level.
  uint32_t getMultiplier() const { return m_multiplier; }
  void countRun() { ++m_runCount; }
  void resetRuns() { m_runCount = 0; }
  uint16_t getRunCount() const { return m_runCount; }
  void addCascade();
  void resetCascade() { m_cascadeCount = 0; }
  void setCascade(uint16_t count) { m_cascadeCount = count; }
  uint16_t getCascade() const { return m_cascadeCount; }
  void addMovePoints(int64_t points);
  void setMovePoints(int64_t points);
  uint32_t getMovePoints() const { return m_movePoints; }
  void raisePraise(uint16_t level) {
    if (level > m_praisePending) m_praisePending = level;
  }
  void clearPraise() { m_praiseShown = m_praisePending = 0; }
  uint32_t getScore() const { return m_score; }
  void setScore(int64_t score);
  void resetChain() { m_chain = 0; }
  uint16_t getChain() const { return m_chain; }
  void addChain(int32_t n);
  void resetIdle() { m_idleTime = 0; }
  uint32_t getIdle() const { return m_idleTime; }
  bool isHintUsed() const { return m_hintUsed != 0; }

  void addScore(int64_t points);
  void chargeHint();
  void shuffleColours();
  uint32_t mapColour(uint32_t type) const;
  void selectMusic();

  void update();
  void draw();
  KZFResult onPen(uint32_t type, int16_t x, int16_t y);
  KZFResult onControl(ControlCode code);
  void relayout() { m_board.relayout(); }
  void completeLevel();
  void nextPuzzle();
  void refreshLabels();
  void loadMixPuzzle();
  void addTimeBonus();
  void showPraise();
  void drain();
  void updateClock(bool force);
  void updateBattery(bool force);

  // The bar value for the current shown score and drain, clamped to 0..256000.
  int64_t barValue() const;

  CGameLinks m_links;
  uint16_t m_level = 0;
  uint32_t m_clockTime = 0;
  uint16_t m_clockMinute = 0xFFFF;
  uint8_t m_batteryPercent = 0;
  GameMode m_mode = GameMode::Standard;
  uint8_t m_tutorial = 0;
  uint8_t m_endlessPanelPending = 0;
  uint8_t m_startMessagePending = 0;
  int32_t m_scoreTimer = 0;
  int32_t m_batteryTimer = 0;
  uint32_t m_score = 0;
  uint32_t m_shownScore = 0;
  uint16_t m_runCount = 0;
  uint16_t m_cascadeCount = 0;
  uint32_t m_multiplier = 0;
  uint32_t m_movePoints = 0;
  uint32_t m_idleTime = 0;
  uint16_t m_chain = 0;
  uint32_t m_startScore = 0;
  uint32_t m_targetScore = 0;
  int64_t m_barTarget = 0;
  int64_t m_barShown = 0;
  int64_t m_drained = 0;
  uint32_t m_timedSpanBase = 300;
  uint32_t m_timedSpanStep = 50;
  int64_t m_drainRate = 0;
  int64_t m_durationFactor = 0;
  int64_t m_duration = 0;
  uint32_t m_grace = 0;
  uint16_t m_praiseShown = 0;
  uint16_t m_praisePending = 0;
  int32_t m_praiseTimer = 0;
  uint8_t m_hintUsed = 0;
  int32_t m_tickTimer = 0;
  int32_t m_flashTimer = 0;
  uint8_t m_flashOn = 0;
  uint8_t m_puzzleOrder[kPuzzleCount] = {};
  uint32_t m_colourMap[7] = {1, 2, 3, 4, 5, 6, 7};
  uint8_t m_cleanSolves = 0;
  WCHAR m_scoreText[100] = {};
  WCHAR m_levelText[100] = {};
  WCHAR m_clockText[100] = {};
  uint32_t m_reserved = 0;
  CBoard m_board;

 private:
  void bind();
  void stepShownScore(int32_t t);
  void animateBar(int32_t t);
  void invalidateBar();
  void invalidateWarnings();
  void invalidateScorePanel();
  bool levelComplete() const;
  void drawPanels();
};

// Text helpers shared with the game's screens.
void formatNumber(WCHAR* out, size_t capacity, int64_t value);
void formatDuration(WCHAR* out, size_t capacity, uint32_t seconds);
uint16_t modeNameId(uint32_t mode);
