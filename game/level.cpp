// The level and the game modes; see level.h.
#include "level.h"

#include <algorithm>

#include "effects_manager.h"
#include "game_stream.h"
#include "kzf_utils.h"
#include "rgb565.h"

namespace {

// Half of kBarFull. A timed level starts here, so the bar has room to rise with points and to fall
// with time.
constexpr int64_t kBarHalf = 128000;
constexpr int64_t kLevelZeroDuration = 2713600;  // 106 s for the whole span, x 256
// Both factors count in 256ths: level 1 lasts 192/256 of level 0, and the cap of 231 keeps each
// later level shorter than the one before.
constexpr int64_t kLevelZeroFactor = 192;
constexpr int64_t kMaxDurationFactor = 231;

uint32_t clampU32(int64_t v) { return uint32_t(std::clamp<int64_t>(v, 0, int64_t(UINT32_MAX))); }

}  // namespace

void formatNumber(WCHAR* out, size_t capacity, int64_t value) { KZFIntToStr(out, capacity, value); }

void formatDuration(WCHAR* out, size_t capacity, uint32_t seconds) {
  KZFFormat(out, capacity, u"%u:%u:%u", unsigned(seconds / 3600), unsigned(seconds / 60 % 60), unsigned(seconds % 60));
}

// Modes 1 to 8 give 3261 to 3268; 0 and anything above 8 share 3260.
uint16_t modeNameId(uint32_t mode) { return (mode >= 1 && mode <= 8) ? uint16_t(3260 + mode) : 3260; }

CLevel::CLevel() : m_board(this) { setKind(GAME_KIND_LEVEL, this); }

CLevel::CLevel(CKZFObject* parent) : CKZFObject(parent), m_board(this) {
  setKind(GAME_KIND_LEVEL, this);
  setTag("objlev");
}

// Refreshes the links and the board's parent pointer. The entry points that go on to use m_links
// call it first, so a level reached by any of them has both in place.
void CLevel::bind() {
  m_links.bind(*this);
  m_board.setParent(this);
}

bool CLevel::isTimedMode(GameMode mode) {
  return mode == GameMode::Timed || mode == GameMode::Rapid || mode == GameMode::Hazard;
}
bool CLevel::isPuzzleMode(GameMode mode) { return mode == GameMode::Puzzle || mode == GameMode::PuzzleMix; }
bool CLevel::isTimedMode() const { return isTimedMode(m_mode); }
bool CLevel::isPuzzleMode() const { return isPuzzleMode(m_mode); }
bool CLevel::isVariantMode() const {
  return m_mode == GameMode::Plain || m_mode == GameMode::Rapid || m_mode == GameMode::PuzzleMix ||
         m_mode == GameMode::Hazard;
}

// Returns every rule to the start of a new game and draws a new puzzle order. serializeState()
// also uses it, before reading and after refusing a saved game, so a field added to the class
// needs its starting value here too.
void CLevel::reset() {
  bind();
  m_cascadeCount = 1;
  m_scoreText[0] = m_levelText[0] = m_clockText[0] = 0;
  m_timedSpanBase = 300;
  m_timedSpanStep = 50;
  m_grace = 250;
  m_level = 0;
  m_clockTime = 0;
  m_clockMinute = 0xFFFF;
  m_batteryPercent = 0;
  m_mode = GameMode::Standard;
  m_tutorial = m_endlessPanelPending = m_startMessagePending = 0;
  m_scoreTimer = m_batteryTimer = 0;
  m_score = m_shownScore = 0;
  m_runCount = 0;
  m_multiplier = 0;
  m_movePoints = 0;
  m_idleTime = 0;
  m_chain = 0;
  m_startScore = m_targetScore = 0;
  m_barTarget = m_barShown = m_drained = 0;
  m_drainRate = m_durationFactor = m_duration = 0;
  m_praiseShown = m_praisePending = 0;
  m_praiseTimer = 0;
  m_hintUsed = 0;
  m_tickTimer = m_flashTimer = 0;
  m_flashOn = 0;
  m_cleanSolves = 0;
  m_reserved = 0;
  for (uint32_t i = 0; i < 7; ++i) m_colourMap[i] = i + 1;
  for (int i = 0; i < kPuzzleCount; ++i) m_puzzleOrder[i] = uint8_t(i);
  // Neighbourly exchanges only, so the order drifts from planet to planet rather than jumping.
  for (int n = 0; n < 400; ++n) {
    const int i = int(KZFRandom(kPuzzleCount));
    // j lies within two places of i. Picks off either end or equal to i are dropped, and swapping
    // keeps each puzzle in the table exactly once.
    const int j = i + int(KZFRandom(5)) - 2;
    if (j >= 0 && j < kPuzzleCount && j != i) std::swap(m_puzzleOrder[i], m_puzzleOrder[j]);
  }
  m_board.reset();
}

// Sets up the multiplier, target, bar and drain for a level while keeping the score. It resets the
// board but does not fill it: completeLevel() and nextPuzzle() call m_board.startLevel()
// afterwards.
void CLevel::startLevel(int32_t level) {
  bind();
  m_board.reset();
  if (level < 0) level = m_level;
  // Levels stop at kMaxLevel, so completing the last one starts it again.
  m_level = uint16_t(std::min<int32_t>(level, kMaxLevel));
  CProfilePort* profile = m_links.profile();
  if (profile) profile->setBestLevel(m_mode, m_level);
  m_cascadeCount = 1;
  m_runCount = 0;

  const int64_t lv = m_level;
  int64_t multiplier;
  if (isTimedMode())
    multiplier = (lv + 2) * 20;
  else if (m_mode == GameMode::Endless || m_mode == GameMode::Demo)
    multiplier = 20;
  else if (m_mode == GameMode::PuzzleMix)
    multiplier = lv / 5 + 2;
  else if (m_mode == GameMode::Plain)
    multiplier = (lv + 2) * 3;
  else
    multiplier = lv + 2;
  m_multiplier = uint32_t(multiplier);

  // The target is measured from the score held now, not from zero. At Standard level 0 the
  // multiplier is 2, so the level asks for 500 * 2 / 2 = 500 more points.
  m_startScore = m_score;
  int64_t target;
  if (isTimedMode()) {
    // Timed spans come from a running base rather than the level number. After a reset, level 0
    // asks for 300 * 40 / 2 = 6000 points and level 1 for 350 * 60 / 2 = 10500; the base is then
    // 450 and the step 150.
    target = int64_t(m_score) + int64_t(m_timedSpanBase) * multiplier / 2;
    m_timedSpanBase += m_timedSpanStep;
    m_timedSpanStep += 50;
  } else {
    target = int64_t(m_score) + (lv * 150 + 500) * multiplier / 2;
  }
  // Late timed levels ask for more than a 32-bit score; they simply cannot be completed.
  m_targetScore = clampU32(std::max<int64_t>(target, int64_t(m_startScore) + 1));

  m_barTarget = m_barShown = m_drained = m_drainRate = 0;
  m_praiseShown = m_praisePending = 0;
  m_praiseTimer = 0;
  m_tickTimer = 0;
  m_hintUsed = 0;
  if (m_level >= 1) {
    // Level 0 keeps the longer 250 from reset(). update() counts this down before the bar starts
    // to drain.
    m_grace = 200;
    if (profile) {
      if (isTimedMode()) profile->clearTip(10);
      profile->clearTip(11);
    }
  }
  if (profile) {
    if (m_mode == GameMode::Standard && m_level >= 17) profile->unlockPlain(1);
    if (m_mode == GameMode::Timed && m_level >= 8) profile->unlockRapid(1);
  }
  if (isTimedMode()) {
    if (m_level == 0) {
      m_duration = kLevelZeroDuration;
      m_durationFactor = kLevelZeroFactor;
    } else {
      // The duration takes the old factor before the factor itself grows. Level 1 lasts 2713600 *
      // 192 / 256 = 2035200 and the factor becomes 201; level 2 then lasts 1597950. Both values
      // carry over from the level before, so they are saved with the game.
      m_duration = std::max<int64_t>(1, m_duration * m_durationFactor / 256);
      m_durationFactor = std::min<int64_t>(m_durationFactor * 269 / 256, kMaxDurationFactor);
    }
    // The rate is in 1/256 points per tick, where a tick is 1/100 s and m_duration holds ticks
    // times 256. Over the full duration it drains one whole span: at level 0, 6000 * 65536 /
    // 2713600 gives 144, a little over half a point per tick.
    m_drainRate = (int64_t(m_targetScore) - int64_t(m_startScore)) * 65536 / std::max<int64_t>(1, m_duration);
  }
  // Shown and target values are set together so that the bar jumps to the new level's start
  // instead of sliding there.
  m_barShown = m_barTarget = barValue();
  refreshLabels();
}

// Maps progress to 0..kBarFull. A timed bar starts at half, is full once the points gained less
// the drain equal the span, and is empty once the drain leads by a whole span. Otherwise it runs
// from empty to full: 125 points of a 500 span give 64000, a quarter. The products are taken in
// 128 bits because a large m_drained times kBarHalf does not fit in 64.
int64_t CLevel::barValue() const {
  const int64_t v = m_shownScore, s = m_startScore, t = m_targetScore;
  const int64_t span = std::max<int64_t>(1, t - s);
  __int128 value;
  if (isTimedMode())
    value = kBarHalf + __int128(kBarHalf) * ((__int128(v - s) * 256) - m_drained) / (__int128(span) * 256);
  else
    value = __int128(v - s) * 1000 * 256 / span;
  if (value < 0) return 0;
  if (value > kBarFull) return kBarFull;
  return int64_t(value);
}

// Tests the shown score, so a level ends when the rolling counter reaches the target, not when the
// points are earned. m_drained is in 1/256 points and stays 0 in untimed modes.
bool CLevel::levelComplete() const {
  return int64_t(m_shownScore) - m_drained / 256 >= int64_t(m_targetScore);
}

void CLevel::addCascade() {
  if (m_cascadeCount < UINT16_MAX) ++m_cascadeCount;
  if (CProfilePort* p = m_links.profile()) p->recordCascade(m_cascadeCount);
}

void CLevel::addMovePoints(int64_t points) { setMovePoints(int64_t(m_movePoints) + points); }

void CLevel::setMovePoints(int64_t points) {
  m_movePoints = clampU32(points);
  if (CProfilePort* p = m_links.profile()) p->recordMovePoints(m_movePoints);
}

// Moves the shown score along with the real one, so nothing rolls. addScore() changes m_score
// alone and leaves stepShownScore() to catch up.
void CLevel::setScore(int64_t score) {
  m_score = uint32_t(std::clamp<int64_t>(score, 0, kMaxScore));
  m_shownScore = m_score;
  refreshLabels();
}

void CLevel::addChain(int32_t n) { m_chain = uint16_t(std::clamp<int32_t>(int32_t(m_chain) + n, 0, UINT16_MAX)); }

// Puzzle keeps no score, and in PuzzleMix a hint forfeits the points until the next startLevel().
// Negative points are allowed; the total stops at 0.
void CLevel::addScore(int64_t points) {
  if (m_mode == GameMode::Puzzle) return;
  if (m_mode == GameMode::PuzzleMix && m_hintUsed) return;
  m_score = uint32_t(std::clamp<int64_t>(int64_t(m_score) + points, 0, kMaxScore));
  if (CProfilePort* p = m_links.profile()) p->recordBestScore(m_score);
}

// Costs 25 times the multiplier, at most once per level: with a multiplier of 4 the score drops by
// 100. m_hintUsed blocks a second charge until startLevel() clears it.
void CLevel::chargeHint() {
  if (m_hintUsed) return;
  m_score = uint32_t(std::max<int64_t>(0, int64_t(m_score) - int64_t(m_multiplier) * 50 / 2));
  m_hintUsed = 1;
}

// Starts from the identity and swaps pairs, so the map stays a permutation and two different
// colours cannot become the same one.
void CLevel::shuffleColours() {
  for (uint32_t i = 0; i < 7; ++i) m_colourMap[i] = i + 1;
  for (int n = 0; n < 7; ++n) {
    const uint32_t a = KZFRandom(7);
    const uint32_t b = KZFRandom(7);
    std::swap(m_colourMap[a], m_colourMap[b]);
  }
}

// Types that are not colours pass through unchanged; the test also keeps type - 1 inside the
// seven-entry map.
uint32_t CLevel::mapColour(uint32_t type) const { return isColourType(type) ? m_colourMap[type - 1] : type; }

void CLevel::selectMusic() {
  bind();
  uint32_t state;
  switch (m_mode) {
    case GameMode::Timed:
    case GameMode::Puzzle:
    case GameMode::Rapid:
    case GameMode::PuzzleMix:
      state = 5;
      break;
    case GameMode::Demo: {
      CProfilePort* p = m_links.profile();
      // Without a profile the demonstration is silent, as if the user had asked for it.
      state = (p && !p->isScreensaverSilent()) ? 4 : 0;
      break;
    }
    default:
      state = 4;
      break;
  }
  if (m_links.services) m_links.services->setMusic(state, 0);
}

// --- per frame -------------------------------------------------------------------------------------

void CLevel::stepShownScore(int32_t t) {
  // Rolls the shown score towards m_score, one step each time the timer of 5 ticks runs out. The
  // bar target follows the shown score, so it is worked out again after each step.
  m_scoreTimer -= t;
  if (m_scoreTimer > 0) return;
  m_scoreTimer = 5;
  if (m_shownScore == m_score) return;
  const int64_t diff = int64_t(m_score) - int64_t(m_shownScore);
  const int64_t magnitude = diff < 0 ? -diff : diff;
  // The step grows with the gap so that large gains do not take long to count: a gap of 300 on a
  // frame of 2 ticks moves 10 * 2 = 20. A step that would overshoot lands exactly on m_score.
  const int64_t step = (magnitude > 10000 ? 1000 : magnitude > 1000 ? 100 : magnitude > 100 ? 10 : 5) * t;
  m_shownScore = step >= magnitude ? m_score : uint32_t(int64_t(m_shownScore) + (diff > 0 ? step : -step));
  refreshLabels();
  m_barTarget = barValue();
  invalidateBar();
}

void CLevel::animateBar(int32_t t) {
  for (int pass = 0; pass < 2; ++pass) {
    const int64_t diff = m_barTarget - m_barShown;
    if (diff == 0) return;
    const int64_t magnitude = diff < 0 ? -diff : diff;
    // Speed is a 120th of the gap plus a fixed 634 per tick: a gap of 12000 moves at 734. The
    // fixed part lets the bar arrive instead of creeping ever slower. Two passes run per frame,
    // the second from the gap left by the first.
    const int64_t step = (magnitude * 256 / 30720 + 634) * t;
    m_barShown = step >= magnitude ? m_barTarget : m_barShown + (diff > 0 ? step : -step);
    invalidateBar();
  }
}

// Adds this frame's loss to the running total and recomputes the bar from it. The score itself is
// untouched; the loss counts in barValue() and levelComplete().
void CLevel::drain() {
  const int64_t elapsed = int64_t(m_links.frameTicks(0, UINT32_MAX));
  m_drained += elapsed * m_drainRate;
  m_barTarget = barValue();
  invalidateBar();
}

// Runs one frame. Score, indicators and bar move first, then idle actions may start a move or a
// hint, then the board advances. The checks for drain, level end and game over come last because
// they depend on the state the board has just reached.
void CLevel::update() {
  bind();
  const int32_t t = int32_t(m_links.frameTicks());
  stepShownScore(t);
  updateBattery(false);
  updateClock(false);
  animateBar(t);

  if (m_board.m_state == BoardState::Idle) {
    m_idleTime = std::min<uint32_t>(m_idleTime + uint32_t(t), 10000);
    if (isDemoMode()) {
      if (m_idleTime >= 101) m_board.autoMove();
    } else if (!m_hintUsed && m_idleTime > 1000 && (isTimedMode() || (m_idleTime >= 1501 && !isPuzzleMode()))) {
      CProfilePort* profile = m_links.profile();
      if (profile && profile->getHintsOn()) {
        m_board.showHint(false, 0, 0);
        m_hintUsed = 1;
      }
    }
  }

  m_board.update();

  m_grace = uint32_t(std::max<int64_t>(0, int64_t(m_grace) - t));
  const BoardState state = m_board.m_state;
  // Time runs while the player can act or a refused swap returns, so the bar does not drain during
  // falls and cascades.
  if (isTimedMode() && m_grace == 0 && (state == BoardState::Idle || state == BoardState::SwappingBack)) drain();

  if (!isPuzzleMode() && m_board.m_state == BoardState::Idle && levelComplete()) {
    // The number is passed before completeLevel() runs, because that call raises m_level itself.
    if (m_links.screen) m_links.screen->startPuzzle(int16_t(m_level + 1));
    completeLevel();
  }

  // The state is read afresh, since completeLevel() above may have restarted the board. The test
  // uses the animated bar, so the game ends when the player sees it empty, not when the target
  // value gets there.
  if (isTimedMode() && m_board.m_state == BoardState::Idle && m_barShown <= 0) {
    m_board.enterGameOver();
    if (CEffectsPort* e = m_links.effects()) e->showWord(3608);
  }

  if (isTimedMode() && m_barShown > 0) {
    // f scales the bar to 0..1600 and serves as both threshold and interval. At 38400, 15% of the
    // bar, f is 240 and the ticks come every 2.4 s; at 19200 it is 120 and they come every 1.2 s.
    int64_t f = m_barShown * 1600 / kBarFull;
    if (f > 240) {
      // A timer left at 0 makes the first tick sound as soon as the bar falls into the warning
      // range.
      m_tickTimer = 0;
      // The warning areas are marked for redrawing just once, on the frame that switches the flash
      // off.
      if (m_flashOn) invalidateWarnings();
      m_flashOn = 0;
      m_flashTimer = 0;
    } else {
      // The tick never comes faster than every 0.8 s.
      f = std::max<int64_t>(f, 80);
      m_tickTimer -= t;
      if (m_tickTimer < 0) {
        m_tickTimer = int32_t(f);
        m_links.playSound(SoundId::LowTimeTick, 8, int16_t(f * 12 / 240), 512);
      }
      m_flashTimer -= t;
      if (m_flashTimer < 0) {
        m_flashTimer = 5;
        m_flashOn ^= 1;
        invalidateWarnings();
      }
    }
  }
}

void CLevel::completeLevel() {
  bind();
  uint32_t prisms = 0, blastGems = 0;
  if (!isPuzzleMode()) {
    // Special gems are counted before startLevel() resets the board, then handed to
    // m_board.startLevel() below so that they carry over. In puzzle modes both counts stay 0 and
    // the level number does not change.
    m_board.countSpecials(prisms, blastGems);
    startLevel(int32_t(m_level) + 1);
    m_links.playSound(SoundId::LevelComplete);
  }
  if (m_links.screen) m_links.screen->openLevelUp();
  m_board.startLevel(prisms, blastGems);
  m_endlessPanelPending = 1;
  m_startMessagePending = 1;
  if (m_links.services) {
    // Saved last, so that the stored game already holds the new level and its pending messages.
    m_links.services->saveGameInProgress();
    m_links.services->saveCurrentUser();
  }
}

void CLevel::nextPuzzle() {
  bind();
  // Must come before startLevel(), which clears m_hintUsed.
  if (!m_hintUsed && m_cleanSolves < UINT8_MAX) ++m_cleanSolves;
  CGameScreenPort* screen = m_links.screen;
  if (m_level + 1 < kPuzzleCount) {
    startLevel(int32_t(m_level) + 1);
    // The puzzle is chosen after startLevel(), which has raised m_level and reset the board, and
    // before m_board.startLevel(). An index of 37 means planet 7, puzzle 2.
    const uint8_t index = m_puzzleOrder[m_level % kPuzzleCount];
    m_board.m_puzzle.m_planet = uint8_t(index / 5);
    m_board.m_puzzle.m_puzzle = uint8_t(index % 5);
    // Each fifth puzzle opens a new planet and is announced as a level-up: m_level 5 reports
    // planet 1.
    if (m_level % 5 == 0) {
      if (screen) {
        screen->startPuzzle(int16_t(m_level / 5));
        screen->openLevelUp();
      }
      m_links.playSound(SoundId::LevelComplete);
    }
    shuffleColours();
    m_board.startLevel(0, 0);
  } else {
    if (screen) {
      screen->startPuzzle(int16_t(m_level / 5));
      screen->openPuzzleEnd();
    }
    m_links.playSound(SoundId::LevelComplete);
    completeLevel();
    if (screen) screen->setPaused(0);
  }
  m_links.setFullRedraw();
}

void CLevel::loadMixPuzzle() {
  const uint8_t index = m_puzzleOrder[m_level % kPuzzleCount];
  m_board.m_puzzle.m_planet = uint8_t(index / 5);
  m_board.m_puzzle.m_puzzle = uint8_t(index % 5);
  // The load calls take no arguments, so both numbers must be set before them.
  m_board.m_puzzle.loadPlanet();
  m_board.m_puzzle.loadPuzzle();
}

void CLevel::addTimeBonus() {
  const int64_t m = std::max<uint32_t>(1, m_multiplier);
  // Postpones the drain by 20 to 100 ticks: 1200000 move points at a multiplier of 40 give 30 + 20
  // = 50. The floor of 1 on the divisor matters because reset() leaves the multiplier at 0.
  m_grace += uint32_t(std::min<int64_t>(int64_t(m_movePoints) / m / 1000 + 20, 100));
}

// Shows one praise at a time: while the timer runs it just counts down. After that the highest
// level raised so far is shown if it beats the last one, so a jump from 0 to 3 skips the first
// two.
void CLevel::showPraise() {
  if (m_praiseTimer > 0) {
    m_praiseTimer -= int32_t(m_links.frameTicks());
    return;
  }
  if (m_praisePending <= m_praiseShown) return;
  m_praiseShown = m_praisePending;
  // Puzzle modes record the praise as shown, but without sound or word.
  if (isPuzzleMode()) return;
  CEffectsPort* e = m_links.effects();
  switch (m_praiseShown) {
    case 1:
      m_links.playSound(SoundId::Praise1);
      if (e) e->showWord(3603);
      m_praiseTimer = 49;
      break;
    case 2:
      m_links.playSound(SoundId::Praise2);
      if (e) e->showWord(3604);
      m_praiseTimer = 77;
      break;
    default:
      m_links.playSound(SoundId::Praise3);
      if (e) e->showWord(3605);
      m_praiseTimer = 102;
      break;
  }
}

// --- panels ----------------------------------------------------------------------------------------

void CLevel::refreshLabels() {
  formatNumber(m_scoreText, 100, m_shownScore);
  // Level numbers are shown from 1. PuzzleMix shows the group of five instead: level 12 appears as
  // 12 / 5 + 1 = 3.
  formatNumber(m_levelText, 100, m_mode == GameMode::PuzzleMix ? m_level / 5 + 1 : m_level + 1);
  invalidateScorePanel();
}

void CLevel::invalidateScorePanel() {
  CGameCanvasPort* c = m_links.canvas();
  if (!c) return;
  m_links.invalidate(gameLayout(APP_LAYOUT_SCORE_PANEL_X), gameLayout(APP_LAYOUT_SCORE_PANEL_Y), c->blobWidth(1385),
                     c->blobHeight(1385));
  m_links.invalidate(gameLayout(APP_LAYOUT_LEVEL_PANEL_X), gameLayout(APP_LAYOUT_LEVEL_PANEL_Y), c->blobWidth(1388),
                     c->blobHeight(1388));
}

void CLevel::invalidateBar() {
  m_links.invalidate(gameLayout(APP_LAYOUT_TIME_BAR_X), gameLayout(APP_LAYOUT_TIME_BAR_Y),
                     gameLayout(APP_LAYOUT_TIME_BAR_WIDTH), gameLayout(APP_LAYOUT_TIME_BAR_HEIGHT));
}

void CLevel::invalidateWarnings() {
  CGameCanvasPort* c = m_links.canvas();
  if (!c) return;
  static const AppLayoutEntry kAt[3][2] = {{APP_LAYOUT_WARNING1_X, APP_LAYOUT_WARNING1_Y},
                                           {APP_LAYOUT_WARNING2_X, APP_LAYOUT_WARNING2_Y},
                                           {APP_LAYOUT_WARNING3_X, APP_LAYOUT_WARNING3_Y}};
  for (int i = 0; i < 3; ++i) {
    const uint16_t image = uint16_t(1660 + i);
    m_links.invalidate(gameLayout(kAt[i][0]), gameLayout(kAt[i][1]), c->blobWidth(image), c->blobHeight(image));
  }
}

void CLevel::updateClock(bool force) {
  CProfilePort* p = m_links.profile();
  if (!p || !p->getIndicatorsShown()) return;
  m_clockTime += m_links.frameTicks(0, 10);
  KZLocalTime now{};
  KZFGetLocalTime(&now);
  // The text is rebuilt when the minute changes. reset() stores 0xFFFF, which matches no minute,
  // so the first call fills it; force is for a changed format or a loaded game.
  if (!force && now.minute == m_clockMinute) return;
  m_clockMinute = now.minute;
  unsigned hour = now.hour;
  if (p->is12HourClock() && hour >= 13 && hour <= 23) hour -= 12;
  KZFFormat(m_clockText, 100, u"%02u:%02u", hour, unsigned(now.minute));
  if (CGameCanvasPort* c = m_links.canvas())
    m_links.invalidate(gameLayout(APP_LAYOUT_CLOCK_PANEL_X), gameLayout(APP_LAYOUT_CLOCK_PANEL_Y), c->blobWidth(1387),
                       c->blobHeight(1387));
}

void CLevel::updateBattery(bool force) {
  CProfilePort* p = m_links.profile();
  if (!p || !p->getIndicatorsShown()) return;
  m_batteryTimer -= int32_t(m_links.frameTicks());
  if (!force && m_batteryTimer > 0) return;
  m_batteryTimer = 10000;
  const uint8_t percent = KZFGetBatteryPercent();
  // An unchanged reading needs no redraw, except when forced after the panel switches between
  // number and gauge.
  if (percent == m_batteryPercent && !force) return;
  m_batteryPercent = percent;
  if (CGameCanvasPort* c = m_links.canvas())
    m_links.invalidate(gameLayout(APP_LAYOUT_BATTERY_PANEL_X), gameLayout(APP_LAYOUT_BATTERY_PANEL_Y),
                       c->blobWidth(1386), c->blobHeight(1386));
}

void CLevel::drawPanels() {
  CGameCanvasPort* c = m_links.canvas();
  if (!c) return;
  auto panel = [&](uint16_t image, AppLayoutEntry xEntry, AppLayoutEntry yEntry, const WCHAR* text) {
    const int16_t x = gameLayout(xEntry), y = gameLayout(yEntry);
    const int16_t w = c->blobWidth(image), h = c->blobHeight(image);
    // Each panel is redrawn only if its own rectangle is dirty, so whatever changes a panel's text
    // must also invalidate that rectangle.
    if (!c->isDirty(x, y, w, h)) return;
    c->drawBlob(image, x, y, 255, 0);
    if (text) c->drawText(291, text, x, int16_t(y + gameLayout(APP_LAYOUT_PANEL_TEXT_Y)), w, h, TEXT_CENTRED);
  };
  if (m_mode != GameMode::Puzzle && m_mode != GameMode::Demo) {
    panel(1385, APP_LAYOUT_SCORE_PANEL_X, APP_LAYOUT_SCORE_PANEL_Y, m_scoreText);
    panel(1388, APP_LAYOUT_LEVEL_PANEL_X, APP_LAYOUT_LEVEL_PANEL_Y, m_levelText);
  }
  CProfilePort* p = m_links.profile();
  if (p && p->getIndicatorsShown()) {
    if (p->isBatteryAsNumber()) {
      WCHAR text[8];
      KZFFormat(text, 8, u"%u%%", unsigned(m_batteryPercent));
      panel(1386, APP_LAYOUT_BATTERY_PANEL_X, APP_LAYOUT_BATTERY_PANEL_Y, text);
    } else {
      panel(1386, APP_LAYOUT_BATTERY_PANEL_X, APP_LAYOUT_BATTERY_PANEL_Y, nullptr);
      const int16_t x = gameLayout(APP_LAYOUT_BATTERY_GAUGE_X), y = gameLayout(APP_LAYOUT_BATTERY_GAUGE_Y);
      if (c->isDirty(x, y, c->blobWidth(1393), c->blobHeight(1393))) {
        c->drawBlob(1393, x, y, 255, 0);
        const int16_t width =
            int16_t(int32_t(gameLayout(APP_LAYOUT_BATTERY_BAR_WIDTH)) * std::min<uint8_t>(m_batteryPercent, 100) / 100);
        c->fillRect(int16_t(x + gameLayout(APP_LAYOUT_BATTERY_BAR_X)),
                    int16_t(y + gameLayout(APP_LAYOUT_BATTERY_BAR_Y)), width, gameLayout(APP_LAYOUT_BATTERY_BAR_HEIGHT),
                    wce::packRgb565(255, 2, 4), 255);
      }
    }
    panel(1387, APP_LAYOUT_CLOCK_PANEL_X, APP_LAYOUT_CLOCK_PANEL_Y, m_clockText);
  }
  // On game over the board is drawn last, on top of the warnings and the bar; otherwise they go
  // over it.
  const bool gameOver = m_board.m_state == BoardState::GameOver;
  if (!gameOver) m_board.draw();
  if (m_flashOn) {
    static const AppLayoutEntry kAt[3][2] = {{APP_LAYOUT_WARNING1_X, APP_LAYOUT_WARNING1_Y},
                                             {APP_LAYOUT_WARNING2_X, APP_LAYOUT_WARNING2_Y},
                                             {APP_LAYOUT_WARNING3_X, APP_LAYOUT_WARNING3_Y}};
    for (int i = 0; i < 3; ++i) {
      const uint16_t image = uint16_t(1660 + i);
      const int16_t x = gameLayout(kAt[i][0]), y = gameLayout(kAt[i][1]);
      if (c->isDirty(x, y, c->blobWidth(image), c->blobHeight(image))) c->drawBlob(image, x, y, 255, 0);
    }
  }
  if (m_mode != GameMode::PuzzleMix) {
    const int16_t x = gameLayout(APP_LAYOUT_TIME_BAR_X), y = gameLayout(APP_LAYOUT_TIME_BAR_Y), w = c->blobWidth(1391),
                  full = gameLayout(APP_LAYOUT_TIME_BAR_HEIGHT);
    if (c->isDirty(x, y, w, full)) {
      c->drawBlob(1391, x, y, 255, 0);
      // Rows of filling to show: a bar at 64000 in a height of 200 gives 50.
      const int16_t h = int16_t(int64_t(full) * std::clamp<int64_t>(m_barShown, 0, kBarFull) / kBarFull);
      if (h > 0) {
        // Queued drawing takes the clip in force when it runs: the empty bar goes out before the
        // clip is set, the filling before it is lifted.
        auto* surface = dynamic_cast<CEffectsSurfacePort*>(c);
        if (surface) surface->flushPipe();
        // The filling grows upwards: its whole image is drawn at the bar's position, and the clip
        // lets just the lowest h rows through.
        c->setClip(x, int16_t(y + full - h), w, h);
        c->drawBlob(m_flashOn ? 1663 : 1392, x, y, 255, 0);
        if (surface) surface->flushPipe();
        c->resetClip();
      }
    }
  }
  if (gameOver) m_board.draw();
}

void CLevel::draw() {
  bind();
  m_board.draw();
  // A slide show has no panels, bar or tutorial text.
  if (m_mode == GameMode::Demo && m_links.screen && m_links.screen->isSlideShow()) return;
  drawPanels();
  CGameCanvasPort* c = m_links.canvas();
  if (c && m_tutorial && m_board.m_puzzle.m_tutorialText[0]) {
    const int16_t x = gameLayout(APP_LAYOUT_BOARD_MESSAGE_X), y = gameLayout(APP_LAYOUT_BOARD_MESSAGE_Y),
                  w = gameLayout(APP_LAYOUT_BOARD_MESSAGE_WIDTH), h = gameLayout(APP_LAYOUT_BOARD_MESSAGE_HEIGHT);
    if (c->isDirty(x, y, w, h)) c->drawText(291, m_board.m_puzzle.m_tutorialText, x, y, w, h, TEXT_CENTRED | TEXT_WRAPPED);
  }
}

// Taps on the battery and clock panels switch their format, then go on to the board like any other
// pen event. In the demonstration those two panels still respond, but the board gets nothing.
KZFResult CLevel::onPen(uint32_t type, int16_t x, int16_t y) {
  bind();
  CProfilePort* p = m_links.profile();
  CGameCanvasPort* c = m_links.canvas();
  if (type == 1 && p && c && p->getIndicatorsShown()) {
    auto inside = [&](uint16_t image, AppLayoutEntry xEntry, AppLayoutEntry yEntry) {
      const int16_t px = gameLayout(xEntry), py = gameLayout(yEntry);
      return x >= px && x < px + c->blobWidth(image) && y >= py && y < py + c->blobHeight(image);
    };
    if (inside(1386, APP_LAYOUT_BATTERY_PANEL_X, APP_LAYOUT_BATTERY_PANEL_Y)) {
      p->setBatteryAsNumber(p->isBatteryAsNumber() ? 0 : 1);
      updateBattery(true);
      m_links.invalidate(gameLayout(APP_LAYOUT_BATTERY_PANEL_X), gameLayout(APP_LAYOUT_BATTERY_PANEL_Y),
                         c->blobWidth(1386), c->blobHeight(1386));
      // The gauge has its own rectangle and dirty test in drawPanels(), so it is invalidated apart
      // from its panel.
      m_links.invalidate(gameLayout(APP_LAYOUT_BATTERY_GAUGE_X), gameLayout(APP_LAYOUT_BATTERY_GAUGE_Y),
                         c->blobWidth(1393), c->blobHeight(1393));
    } else if (inside(1387, APP_LAYOUT_CLOCK_PANEL_X, APP_LAYOUT_CLOCK_PANEL_Y)) {
      p->set12HourClock(p->is12HourClock() ? 0 : 1);
      // Forced, because the minute has usually not changed and the new format would otherwise wait
      // for the next one.
      updateClock(true);
    }
  }
  if (isDemoMode()) return KZF_NOT_HANDLED;
  return m_board.onPen(type, x, y);
}

KZFResult CLevel::onControl(ControlCode code) { return m_board.onControl(code); }

// --- saved form ----------------------------------------------------------------------------------

KZFResult CLevel::serializeState(KZFDataStream& stream) {
  // The same sequence of calls reads and writes, so its order and widths are the saved format:
  // moving, adding or resizing a field breaks existing saved games.
  GameStreamIO io(stream);
  const bool reading = io.reading();
  if (reading) reset();
  io.u16(m_level);
  io.u32(m_clockTime);
  // The mode travels as a plain number, so that a value out of range can be refused before it
  // becomes a GameMode.
  uint32_t mode = uint32_t(m_mode);
  io.u32(mode);
  io.u8(m_tutorial);
  io.u8(m_endlessPanelPending);
  io.u8(m_startMessagePending);
  io.u32(m_score);
  io.u16(m_runCount);
  io.u16(m_cascadeCount);
  io.u32(m_multiplier);
  io.u32(m_movePoints);
  io.u16(m_chain);
  io.u32(m_startScore);
  io.u32(m_targetScore);
  io.i64(m_barTarget);
  io.i64(m_barShown);
  io.i64(m_drained);
  io.u32(m_timedSpanBase);
  io.u32(m_timedSpanStep);
  io.i64(m_drainRate);
  io.i64(m_durationFactor);
  io.i64(m_duration);
  io.u32(m_grace);
  io.u16(m_praiseShown);
  io.u16(m_praisePending);
  // Packs both praise values again, pending in the high half: pending 2 and shown 1 give
  // 0x00020001. On reading, this word overrides the two separate fields above.
  uint32_t praise = (uint32_t(m_praisePending) << 16) | m_praiseShown;
  io.u32(praise);
  io.u8(m_hintUsed);
  io.bounded32(m_tickTimer);
  io.bytes(m_puzzleOrder, kPuzzleCount);
  for (uint32_t& c : m_colourMap) io.u32(c);
  io.u8(m_cleanSolves);
  // Written as zeros and ignored on reading; they hold their place in the format.
  uint32_t reserved[4] = {};
  for (uint32_t& r : reserved) io.u32(r);
  if (!io.ok()) return io.r;

  if (reading) {
    m_praisePending = uint16_t(praise >> 16);
    m_praiseShown = uint16_t(praise & 0xFFFF);
    // Each of these indexes a table or divides: a saved game that breaks one is refused.
    bool valid = mode < kGameModeCount && m_level <= kMaxLevel && m_tutorial <= 1 && m_endlessPanelPending <= 1 &&
                 m_startMessagePending <= 1 && m_score <= kMaxScore && m_multiplier >= 1 &&
                 m_targetScore > m_startScore && m_praiseShown <= 3 && m_praisePending <= 3 && m_hintUsed <= 1 &&
                 m_barTarget >= 0 && m_barTarget <= kBarFull && m_barShown >= 0 && m_barShown <= kBarFull &&
                 m_drained >= 0 && m_drained <= (int64_t(1) << 50) && m_drainRate >= 0 &&
                 m_drainRate <= (int64_t(1) << 48) && m_durationFactor >= 0 &&
                 m_durationFactor <= kMaxDurationFactor && m_duration >= 0 && m_duration <= kLevelZeroDuration;
    // PuzzleMix has just kPuzzleCount levels, a tighter limit than kMaxLevel.
    if (mode == uint32_t(GameMode::PuzzleMix) && m_level >= kPuzzleCount) valid = false;
    for (uint8_t index : m_puzzleOrder) valid = valid && index < kPuzzleCount;
    for (uint32_t c : m_colourMap) valid = valid && isColourType(c);
    if (!valid) {
      reset();
      return KZF_ERR_FAILED;
    }
    m_mode = GameMode(mode);
  }

  // The board's data follows the level's. If reading it fails, the level is reset too, so no
  // half-loaded game remains.
  KZFResult r = m_board.serializeState(stream);
  if (r != KZF_OK) {
    if (reading) reset();
    return r;
  }
  if (reading) {
    updateClock(true);
    updateBattery(true);
    // The shown score and the label texts are not stored, so they are rebuilt here from the loaded
    // score and level.
    m_shownScore = m_score;
    refreshLabels();
    m_batteryTimer = 10000;
    m_scoreTimer = 5;
    m_flashOn = 0;
    m_flashTimer = 0;
    m_idleTime = 0;
  }
  return KZF_OK;
}
