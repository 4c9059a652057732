// The board's per-frame state machine: the shared animation step, the swap and its way back,
// explosions, prism clearing, blasts, falling and settling, idle with the puzzle's end, and the
// game-over shake and fly-away; bombs counting down once per turn, the end of a turn, the glint.
// Times are in 1/100 s and speeds in layout units per 1/100 s, with the frame time clamped to
// 1..20. Cells may be empty on puzzle boards, so every gem of a swap may be missing.
#include <algorithm>
#include <vector>

#include "board.h"
#include "kzf_utils.h"
#include "level.h"

namespace {

// Game-over shake: per row two of these rows are picked, one for x and one for y.
constexpr int8_t kShake[4][8] = {
    {-1, 1, 0, 1, -1, -1, 1, 1},
    {1, 0, 1, -1, 0, 0, -1, -1},
    {0, 0, -1, -1, 1, 0, 0, 1},
    {1, -1, 0, 0, -1, 1, 1, 0},
};

// The shake runs for 2 s. The fly-away takes at most 4 s and ends sooner once the last gem has
// left the screen.
constexpr int32_t kGameOverShakeTime = 200;
constexpr int32_t kGameOverFlyTime = 400;
// Gems landing within a tenth of a second of the last landing sound stay silent, so a full row
// does not play it eight times.
constexpr int32_t kLandingCooldown = 10;

// From 50 s to just under 150 s between two glints.
int32_t glintPause() { return int32_t(5000 + KZFRandom(10000)); }

// These gems are animated in the resting states as well, where ordinary gems stand still. The
// pointer must not be null.
bool isSpecial(const CGem* g) {
  return g->m_blast || g->m_type == gemTypeValue(GemType::Bomb) || g->m_type == gemTypeValue(GemType::Prism);
}

}  // namespace

// The exceptions are the two gems of a swap, which swapMotion animates itself; without them a
// special gem being swapped would advance two images in one step.
void CBoard::animateSpecials(const CGem* except1, const CGem* except2) {
  for (const std::unique_ptr<CGem>& g : m_cells)
    if (g && g.get() != except1 && g.get() != except2 && isSpecial(g.get())) g->animate();
}

// Runs the handler of one state per frame. A handler that changes the state leaves the new one's
// work to the next frame. The step must be advanced first, because the handlers ask isStepFrame
// whether to animate.
void CBoard::update() {
  bind();
  advanceStep();
  if (m_stepFlag && m_links.services) m_links.services->clearIdleFrames();
  switch (m_state) {
    case BoardState::Idle: updateIdle(); break;
    case BoardState::Swapping: updateSwapping(); break;
    case BoardState::SwappingBack: updateSwappingBack(); break;
    case BoardState::Exploding: updateExploding(); break;
    case BoardState::PrismClearing: updatePrismClearing(); break;
    case BoardState::Falling: updateFalling(); break;
    case BoardState::Blasting: updateBlasting(); break;
    case BoardState::GameOver: updateGameOver(); break;
  }
}

void CBoard::advanceStep() {
  const int32_t t = int32_t(m_links.frameTicks());
  m_stepTimer -= t;
  // A long frame still gives only one step: the timer restarts with the full period and the
  // overshoot is dropped.
  if (m_stepTimer < 0) {
    m_stepFlag = 1;
    m_stepTimer = kStepPeriod;
  } else {
    m_stepFlag = 0;
  }
  m_landingCooldown = std::max<int32_t>(0, m_landingCooldown - t);
}

// --- turns -----------------------------------------------------------------------------------------

void CBoard::startSwap() {
  bind();
  if (m_pLevel) {
    // In Rapid mode a swap made while the idle counter is at most 100 continues the previous turn,
    // keeping its run count and cascade and so the higher run bonuses.
    const bool continues = mode() == GameMode::Rapid && m_pLevel->getIdle() <= 100;
    if (!continues) {
      m_pLevel->resetRuns();
      m_pLevel->resetCascade();
    }
    // Counts the swap itself. Each refill adds one more, which is how findMatches tells a cascade
    // from the swap's own lines.
    m_pLevel->addCascade();
  }
  m_swapProgress = 0;
  m_state = BoardState::Swapping;
  if (CEffectsPort* e = m_links.effects()) e->clearHintArrow();
  clearHinted();
}

void CBoard::endTurn() {
  m_state = BoardState::Idle;
  m_bombsTicked = 0;
  if (isTutorial()) invalidateTutorialMarker();
  // Gravity turns only here, when the board is at rest, so the direction stays the same through
  // all falls of a turn.
  if (mode() == GameMode::Flip) m_gravityInverted ^= 1;
  if (m_pLevel) {
    m_pLevel->resetIdle();
    if (mode() != GameMode::PuzzleMix) m_pLevel->m_hintUsed = 0;
  }
  m_hints.chooseRandom();
  invalidateCursor();
}

// The cells have already been exchanged when this is called. The same motion therefore runs once
// more between the same two cells and brings the gems home.
void CBoard::startSwapBack() {
  m_links.playSound(SoundId::SwapBack);
  m_swapProgress = 0;
  m_state = BoardState::SwappingBack;
  if (CProfilePort* p = m_links.profile()) p->showTip(11);
}

// Works on the cursor and second cells, so it must run before the cursor is moved to the second
// cell.
void CBoard::enterExploding() {
  if (CGem* a = gemAt(m_cursorColumn, m_cursorRow)) a->m_frame = 0;
  if (CGem* b = gemAt(m_secondColumn, m_secondRow)) b->m_frame = 0;
  m_state = BoardState::Exploding;
}

// With the timer at 0 the first bolt can strike in the very next frame.
void CBoard::enterPrismClearing() {
  m_state = BoardState::PrismClearing;
  m_prismTimer = 0;
}

// Callers refill first, so that the snapshot shows the new gems too.
void CBoard::enterFalling() {
  m_state = BoardState::Falling;
  refreshSnapshot();
}

void CBoard::enterBlasting() { m_state = BoardState::Blasting; }

void CBoard::enterGameOver() {
  m_links.playSound(SoundId::NoMoreMoves);
  m_gameOverPhase = 0;
  m_gameOverTimer = kGameOverShakeTime;
  m_state = BoardState::GameOver;
}

// Settling can come here several times in one turn, since exploding bombs cause another fall. The
// flag lets the bombs count only the first time; later calls go straight to endTurn.
void CBoard::tickBombs() {
  if (!m_bombsTicked) {
    m_bombsTicked = 1;
    bool any = false;
    for (const std::unique_ptr<CGem>& g : m_cells) {
      if (!g || g->m_type != gemTypeValue(GemType::Bomb)) continue;
      // Stops at the lowest int8 value instead of wrapping round to a positive count.
      if (g->m_countdown > INT8_MIN) --g->m_countdown;
      g->invalidate();
      // A bomb goes off below zero, not at zero: one that reaches 0 this turn explodes at the next
      // count.
      if (g->m_countdown < 0 && g->m_state != GemState::Detonating) {
        g->startDetonation();
        any = true;
      }
    }
    // The turn stays open while the bombs blow. It ends when the board has settled again.
    if (any) {
      enterBlasting();
      return;
    }
  }
  endTurn();
}

// --- swapping --------------------------------------------------------------------------------------

// Moves the gems of the first and second cells towards each other's cell; true once they are
// there. Either cell may be empty.
bool CBoard::swapMotion() {
  CGem* a = gemAt(m_cursorColumn, m_cursorRow);
  CGem* b = gemAt(m_secondColumn, m_secondRow);
  if (a) a->invalidate();
  if (b) b->invalidate();
  if (isStepFrame()) {
    if (a) a->animate();
    if (b) b->animate();
    animateSpecials(a, b);
  }
  const int32_t t = int32_t(m_links.frameTicks());
  // Holds elapsed time, not distance; the arrival test below multiplies it by the speed.
  m_swapProgress += uint32_t(t);
  const bool vertical = m_cursorColumn == m_secondColumn;
  const int32_t distance = vertical ? m_links.yToUnits(gameLayout(APP_LAYOUT_CELL_HEIGHT))
                                    : m_links.xToUnits(gameLayout(APP_LAYOUT_CELL_WIDTH));
  const int32_t sign = vertical ? (m_cursorRow < m_secondRow ? 1 : -1) : (m_cursorColumn < m_secondColumn ? 1 : -1);
  const int32_t step = sign * kSwapSpeed * t;
  // Both gems get the same stamp, which lets findMatches put a special gem where the swapped gem
  // arrived.
  const uint32_t stamp = m_links.moveStamp();
  if (a) a->moveBy(vertical ? 0 : step, vertical ? step : 0, stamp);
  if (b) b->moveBy(vertical ? 0 : -step, vertical ? -step : 0, stamp);
  if (int64_t(kSwapSpeed) * m_swapProgress < distance) return false;
  // The last step can overshoot by part of a frame, so both gems are set exactly on their cells.
  if (a) a->setPosition(m_links.xToUnits(cellX(m_secondColumn)), m_links.yToUnits(cellY(m_secondRow)));
  if (b) b->setPosition(m_links.xToUnits(cellX(m_cursorColumn)), m_links.yToUnits(cellY(m_cursorRow)));
  return true;
}

void CBoard::updateSwapping() {
  updateGlint();
  if (!swapMotion()) return;
  swapCells(m_cursorColumn, m_cursorRow, m_secondColumn, m_secondRow);
  // a: the gem from the first cell, now in the second; b: the one from the second cell.
  CGem* a = gemAt(m_secondColumn, m_secondRow);
  CGem* b = gemAt(m_cursorColumn, m_cursorRow);
  const uint32_t prism = gemTypeValue(GemType::Prism);
  const bool replaying = m_links.replaying();
  // Tested before the line search, because a prism acts on any swap and needs no line.
  if ((a && a->m_type == prism) || (b && b->m_type == prism)) {
    for (CGem* g : {a, b})
      if (g) {
        // The prism is zapped along with its partner, so updatePrismClearing strikes both once the
        // delay has run out.
        g->m_state = GemState::Zapped;
        g->m_zapCountdown = kZapDelay;
      }
    CEffectsPort* effects = m_links.effects();
    if (!replaying && effects && b)
      effects->addLightning(m_secondColumn, m_secondRow, m_cursorColumn, m_cursorRow, b->m_type);
    // The colour is noted now because the gem that carries it will soon be gone. Type 0 matches no
    // gem, so after a swap into a hole only the prism itself is struck.
    const CGem* other = (a && a->m_type != prism) ? a : ((b && b->m_type != prism) ? b : nullptr);
    // Two prisms clear the prisms; a prism swapped into a hole has nothing to clear.
    m_prismColour = other ? other->m_type : ((a && b) ? prism : 0);
    if (!replaying && effects && other) effects->addExplosion(other->m_pixelX, other->m_pixelY, 2);
    if (!replaying && !isTutorial()) m_moveLog.append(m_cursorColumn, m_cursorRow, m_secondColumn, m_secondRow);
    const int32_t width = std::max<int32_t>(1, gameLayout(APP_LAYOUT_SCREEN_WIDTH) / 16);
    const int32_t x = a ? a->m_pixelX : cellX(m_secondColumn);
    m_links.playSound(SoundId::PrismActivated, uint8_t(std::clamp<int32_t>(x / width, 0, 15)));
    stopGlint();
    enterPrismClearing();
    // The cursor follows the gem the player moved. This comes last, since the log and the
    // lightning need the original first cell.
    m_cursorColumn = m_secondColumn;
    m_cursorRow = m_secondRow;
    m_selected = 0;
    return;
  }
  if (findMatches()) {
    m_selected = 0;
    if (isPuzzleMode() && !replaying && !isTutorial())
      m_moveLog.append(m_cursorColumn, m_cursorRow, m_secondColumn, m_secondRow);
    stopGlint();
    // Both cells of the swap are still needed here, so the cursor is moved only afterwards.
    enterExploding();
    m_cursorColumn = m_secondColumn;
    m_cursorRow = m_secondRow;
    return;
  }
  startSwapBack();
}

void CBoard::updateSwappingBack() {
  updateGlint();
  if (CGem* g = gemAt(m_secondColumn, m_secondRow)) g->animate();
  if (!swapMotion()) return;
  // Undoes the exchange made by updateSwapping. The turn then ends without tickBombs, so a swap
  // that makes no line costs no bomb count.
  swapCells(m_cursorColumn, m_cursorRow, m_secondColumn, m_secondRow);
  if (CGem* g = gemAt(m_cursorColumn, m_cursorRow)) g->m_frame = 0;
  m_selected = 0;
  endTurn();
}

// --- explosions and blasts -------------------------------------------------------------------------

void CBoard::updateExploding() {
  if (m_pLevel) m_pLevel->showPraise();
  if (!isStepFrame()) return;
  bool any = false;
  for (int i = 0; i < kCells; ++i) {
    CGem* g = m_cells[i].get();
    if (!g) continue;
    if (g->m_state == GemState::Exploding) {
      // Set even when the last gem is removed in this step, so the blasting state begins one
      // animation step later.
      any = true;
      if (g->advanceExplosion()) {
        // A blast gem is not removed at the end of its explosion but starts to detonate;
        // updateBlasting then blows it.
        if (g->m_blast)
          g->startDetonation();
        else
          removeGem(i / kSize, i % kSize);
      }
    } else if (isSpecial(g)) {
      g->animate();
    }
  }
  // This state follows even without a blast gem. It then finds nothing to do and goes on to the
  // refill at once.
  if (!any) enterBlasting();
}

void CBoard::updateBlasting() {
  bool busy = false;
  // The gems detonating as the step begins blow now; those they set off blow in the next frame,
  // so a chain spreads one ring per frame. Cells are visited column by column, rows 0 to 7.
  std::vector<int> detonating;
  for (int i = 0; i < kCells; ++i)
    if (m_cells[i] && m_cells[i]->m_state == GemState::Detonating) detonating.push_back(i);
  for (int i : detonating) {
    busy = true;
    if (m_cells[i] && m_cells[i]->m_state == GemState::Detonating) detonate(i / kSize, i % kSize, true);
  }
  const int32_t t = int32_t(m_links.frameTicks());
  for (const std::unique_ptr<CGem>& g : m_cells) {
    if (!g || g->m_state != GemState::Kicked) continue;
    busy = true;
    const int16_t oldPixelY = g->m_pixelY;
    const int32_t step = kFallSpeed * t;
    // The direction comes from the target, so gems kicked up and gems kicked down share this code.
    // On reaching or passing the target, a gem is set on it and rests.
    int32_t y = g->m_targetY > g->m_y ? g->m_y + step : g->m_y - step;
    const bool reached = g->m_targetY > g->m_y ? y >= g->m_targetY : y <= g->m_targetY;
    if (reached) {
      y = g->m_targetY;
      g->m_state = GemState::Idle;
    }
    g->setPosition(g->m_x, y);
    if (g->m_pixelY != oldPixelY) {
      m_links.invalidate(g->m_pixelX, oldPixelY, gameLayout(APP_LAYOUT_GEM_WIDTH), gameLayout(APP_LAYOUT_GEM_HEIGHT));
      m_links.invalidate(g->m_pixelX, g->m_pixelY, gameLayout(APP_LAYOUT_GEM_WIDTH), gameLayout(APP_LAYOUT_GEM_HEIGHT));
    }
  }
  if (isStepFrame()) animateSpecials();
  // Refilling waits until no gem is detonating or flying. A frame with a blast counts as busy,
  // which gives the gems it set off their turn in the next one.
  if (!busy) {
    refill();
    if (m_pLevel) m_pLevel->addCascade();
    enterFalling();
  }
}

// --- prism clearing --------------------------------------------------------------------------------

void CBoard::strikeWithPrism(CGem* g) {
  CLevel* level = m_pLevel;
  // A blast gem is set off rather than removed, for a fixed 60 base points. The chain is reset
  // first, so the blasts that follow are scored as a new chain.
  if (g->m_blast) {
    if (level) {
      level->resetChain();
      const int32_t points = award(60);
      level->addScore(points);
      riseScore(g, points);
    }
    g->startDetonation();
    return;
  }
  const int32_t points = award(20);
  if (level) level->addScore(points);
  riseScore(g, points);
  if (!m_links.replaying())
    if (CEffectsPort* e = m_links.effects()) {
      e->addExplosion(g->m_pixelX, g->m_pixelY, 1);
      e->addShards(g->m_type, 0, g->m_x, g->m_y, 0, 0);
    }
  m_links.playSound(SoundId::PrismClear);
  // The cell owns the gem, so g must not be used after this; updatePrismClearing reads the cell
  // again for that reason.
  removeGem(g->m_column, g->m_row);
}

void CBoard::zap(CGem* g) {
  g->m_state = GemState::Zapped;
  g->m_zapCountdown = kZapDelay;
}

// Each frame counts down the zapped gems, strikes those whose delay is over, and blows detonating
// ones without kicking their neighbours. At every bolt interval one more gem of the prism's colour
// is zapped, until none is left.
void CBoard::updatePrismClearing() {
  const int32_t t = int32_t(m_links.frameTicks());
  bool busy = false;
  CGem* source = nullptr;
  CGem* candidate = nullptr;
  for (int i = 0; i < kCells; ++i) {
    CGem* g = m_cells[i].get();
    if (!g) continue;
    if (g->m_state == GemState::Zapped) {
      g->m_zapCountdown -= t;
      if (g->m_zapCountdown <= 0) {
        strikeWithPrism(g);
        // Read again because the strike either removed the gem or set it detonating. In the second
        // case the detonation follows below in this same frame.
        g = m_cells[i].get();
        if (!g) continue;
      }
      if (g->m_state == GemState::Zapped) {
        busy = true;
        // The bolt starts at the first zapped gem in cell order and ends at the last gem of the
        // colour not yet struck.
        if (!source) source = g;
      }
    }
    if (g->m_state == GemState::Detonating) {
      detonate(i / kSize, i % kSize, false);
      busy = true;
      g = m_cells[i].get();
      if (!g) continue;
    }
    if (g->m_type == m_prismColour && g->m_state != GemState::Zapped && g->m_state != GemState::Detonating) {
      candidate = g;
      busy = true;
    }
    if (isSpecial(g)) g->animate();
  }
  m_prismTimer -= t;
  if (m_prismTimer > 0 || !candidate) {
    if (m_prismTimer <= 0) m_prismTimer = kPrismBoltInterval;
    // Nothing is zapped, detonating or waiting for a bolt, so the clearing is over and the holes
    // can be filled.
    if (!busy) {
      refill();
      if (m_pLevel) m_pLevel->addCascade();
      enterFalling();
    }
    return;
  }
  m_prismTimer = kPrismBoltInterval;
  // With no zapped gem left to start from, another gem of the colour is taken, searching from row
  // 7 upwards, and zapped too. If the candidate is the last one, the bolt starts and ends on it.
  if (!source) {
    for (int r = kSize - 1; r >= 0 && !source; --r)
      for (int c = 0; c < kSize; ++c) {
        CGem* g = m_cells[cellIndex(c, r)].get();
        if (g && g != candidate && g->m_type == m_prismColour && g->m_state != GemState::Zapped &&
            g->m_state != GemState::Detonating) {
          source = g;
          zap(g);
          break;
        }
      }
    if (!source) source = candidate;
  }
  zap(candidate);
  if (!m_links.replaying())
    if (CEffectsPort* e = m_links.effects())
      e->addLightning(source->m_column, source->m_row, candidate->m_column, candidate->m_row, m_prismColour);
  m_links.playSound(SoundId::PrismZap);
}

// --- falling and settling --------------------------------------------------------------------------

void CBoard::updateFalling() {
  const int32_t t = int32_t(m_links.frameTicks());
  bool moved = false;
  for (const std::unique_ptr<CGem>& g : m_cells) {
    // A gem that has landed keeps the Falling state until settle, but no longer counts as moving.
    if (!g || g->m_state != GemState::Falling || g->m_y == g->m_targetY) continue;
    moved = true;
    const int16_t oldPixelY = g->m_pixelY;
    int32_t y;
    // The step is cut off at the target, since a long frame could carry the gem past its cell.
    if (m_gravityInverted) {
      y = g->m_y - kFallSpeed * t;
      if (y < g->m_targetY) y = g->m_targetY;
    } else {
      y = g->m_y + kFallSpeed * t;
      if (y > g->m_targetY) y = g->m_targetY;
    }
    g->setPosition(g->m_x, y);
    if (y == g->m_targetY && m_landingCooldown < 1) {
      m_links.playSound(SoundId::GemLanding);
      m_landingCooldown = kLandingCooldown;
    }
    if (g->m_pixelY != oldPixelY) {
      const int16_t dx = gameLayout(APP_LAYOUT_GEM_OVERLAY_X), dy = gameLayout(APP_LAYOUT_GEM_OVERLAY_Y),
                    w = gameLayout(APP_LAYOUT_GEM_OVERLAY_WIDTH), h = gameLayout(APP_LAYOUT_GEM_OVERLAY_HEIGHT);
      m_links.invalidate(g->m_pixelX + dx, oldPixelY + dy, w, h);
      m_links.invalidate(g->m_pixelX + dx, g->m_pixelY + dy, w, h);
    }
  }
  if (isStepFrame()) animateSpecials();
  if (m_pLevel) m_pLevel->showPraise();
  // Reached in the first frame in which no gem moved, one frame after the last landing.
  if (!moved) settle();
}

// Decides what follows a fall: game over, another explosion, the bombs' count or the end of the
// turn. Start messages are handled first and wait for the board to come to rest.
void CBoard::settle() {
  CLevel* level = m_pLevel;
  CEffectsPort* effects = m_links.effects();
  CProfilePort* profile = m_links.profile();
  const bool puzzle = isPuzzleMode();
  if (level && level->m_startMessagePending && !puzzle) {
    if (effects) {
      if (level->m_level > 0) {
        WCHAR text[100] = {};
        if (m_links.services) m_links.services->loadString(3612, text, 100);
        WCHAR number[12];
        // Levels are stored from 0 and shown from 1, so a stored 4 appears as 5.
        formatNumber(number, 12, int64_t(level->m_level) + 1);
        KZFStrCat(text, 100, number);
        effects->showWordText(text);
      } else {
        effects->showWord(3607);
      }
    }
    level->m_startMessagePending = 0;
  }
  if (mode() == GameMode::Endless && level && level->m_level >= 281 && profile) profile->unlockHazard(1);
  if (!m_firstSettleDone) {
    m_firstSettleDone = 1;
    if (isTimedMode() && profile) profile->showTip(10);
  }
  // An empty hint list means that no move is left. Puzzles and the demonstration are exempt, and
  // bombs on the board put off the game over.
  if (m_hints.getCount() == 0 && !puzzle && mode() != GameMode::Demo) {
    if (m_bombCount == 0) {
      if (effects) effects->showWord(3606);
      enterGameOver();
    } else {
      tickBombs();
    }
  } else if (findMatches()) {
    m_state = BoardState::Exploding;
  } else {
    // No new line was found, so the cascade is over; the time bonus is given once here and not
    // after every fall.
    if (isTimedMode() && level) level->addTimeBonus();
    if (m_bombCount > 0)
      tickBombs();
    else
      endTurn();
  }
  // Must follow the line search, which leaves crossing gems in the Falling state. Gems now
  // exploding or detonating keep their state.
  for (const std::unique_ptr<CGem>& g : m_cells)
    if (g && g->m_state == GemState::Falling) g->m_state = GemState::Idle;
  if (gemAt(m_cursorColumn, m_cursorRow)) invalidateCursor();
}

// --- idle ------------------------------------------------------------------------------------------

void CBoard::finishPuzzle() {
  CLevel* level = m_pLevel;
  if (!level) return;
  if (mode() == GameMode::PuzzleMix) {
    m_moveLog.clear();
    level->nextPuzzle();
    return;
  }
  if (isTutorial()) {
    m_moveLog.clear();
    m_links.setFullRedraw();
    if (m_links.services) m_links.services->askQuestion(5, 3442, 3443, 3444, 3103);
    return;
  }
  // The board stays empty and updateIdle calls again at each step, so the flag lets the result be
  // recorded and announced only once.
  if (m_puzzleResultShown) return;
  m_puzzleResultShown = 1;
  m_boardMessage = 3431;
  m_moveLog.clear();
  CProfilePort* profile = m_links.profile();
  CEffectsPort* effects = m_links.effects();
  const int8_t planet = int8_t(m_puzzle.m_planet), puzzle = int8_t(m_puzzle.m_puzzle);
  // Must be asked before the puzzle is marked, or it would always read as solved before.
  const bool solvedBefore = profile && profile->isPuzzleSolved(planet, puzzle);
  const bool allSolved = profile && profile->markPuzzleSolved(planet, puzzle);
  // Counted after the marking, so it includes this puzzle: the fourth one solved gives the second
  // message, a further one the third. Without a profile the count is 0 and the first applies.
  const uint8_t onPlanet = profile ? profile->countSolved(planet) : 0;
  if (onPlanet < 4) {
    if (effects) effects->showWord(3609);
    m_links.playSound(SoundId::LevelComplete);
  } else if (onPlanet == 4) {
    if (effects) effects->showWord(3610);
    m_links.playSound(SoundId::PlanetComplete);
    m_boardMessage = 3432;
  } else {
    if (effects) effects->showWord(3611);
    m_links.playSound(SoundId::PlanetPerfect);
    m_boardMessage = 3433;
  }
  if (!allSolved && m_links.screen) m_links.screen->openPuzzleRollout(solvedBefore ? -1 : int16_t(puzzle));
}

void CBoard::updateIdle() {
  updateGlint();
  if (!isStepFrame()) return;
  CEffectsPort* effects = m_links.effects();
  // An empty board ends a puzzle only once its layout was loaded; a layout that failed to load
  // is no solved puzzle.
  if (isPuzzleMode() && m_gemCount == 0 && m_puzzle.m_layoutCount > 0 && !(effects && effects->isActive())) {
    finishPuzzle();
    // Finishing may have started another state; the idle work below must not run in it.
    if (m_state != BoardState::Idle) return;
  }
  const CGem* selectedGem = m_selected ? gemAt(m_cursorColumn, m_cursorRow) : nullptr;
  for (const std::unique_ptr<CGem>& g : m_cells)
    if (g && (isSpecial(g.get()) || g->m_state == GemState::Hinted || g.get() == selectedGem)) g->animate();
  if (m_pLevel) {
    m_pLevel->showPraise();
    m_pLevel->clearPraise();
  }
}

// --- game over -------------------------------------------------------------------------------------

void CBoard::updateGameOver() {
  const int32_t t = int32_t(m_links.frameTicks());
  m_gameOverTimer -= t;
  if (m_gameOverTimer >= 0) {
    if (m_gameOverPhase == 0) {
      if (isStepFrame())
        for (int r = 0; r < kSize; ++r) {
          // The two picks hold for a whole board row, while the column selects the entry, so
          // neighbouring gems shake differently.
          const uint32_t px = KZFRandom(4), py = KZFRandom(4);
          for (int c = 0; c < kSize; ++c)
            if (CGem* g = m_cells[cellIndex(c, r)].get())
              g->setPixelOffset(int16_t(gameLayout(APP_LAYOUT_BOARD_SHAKE_X) * kShake[px][c]),
                                int16_t(gameLayout(APP_LAYOUT_BOARD_SHAKE_Y) * kShake[py][c]));
        }
    } else {
      const int16_t sx = gameLayout(APP_LAYOUT_SCREEN_X), sy = gameLayout(APP_LAYOUT_SCREEN_Y),
                    sw = gameLayout(APP_LAYOUT_SCREEN_WIDTH), sh = gameLayout(APP_LAYOUT_SCREEN_HEIGHT);
      const int16_t cw = gameLayout(APP_LAYOUT_CELL_WIDTH), ch = gameLayout(APP_LAYOUT_CELL_HEIGHT);
      for (int i = 0; i < kCells; ++i) {
        CGem* g = m_cells[i].get();
        if (!g) continue;
        g->setPosition(g->m_x + g->m_velocityX * t, g->m_y + g->m_velocityY * t);
        // Gems start upwards and are pulled down by 32 more each frame: a speed of -64 reaches 0
        // after two frames. No more is added once the speed is 512 or higher.
        if (g->m_velocityY < 512) g->m_velocityY += 32;
        if (g->m_pixelX < sx - cw || g->m_pixelX > sx + sw || g->m_pixelY < sy - ch || g->m_pixelY > sy + sh)
          removeGem(i / kSize, i % kSize);
      }
    }
  } else if (m_gameOverPhase == 0) {
    m_links.playSound(SoundId::GameOver);
    m_gameOverPhase = 1;
    m_gameOverTimer = kGameOverFlyTime;
    for (const std::unique_ptr<CGem>& g : m_cells) {
      if (!g) continue;
      // Sideways speeds lie between 32 and 159 in either direction; upward speeds cover the same
      // range.
      g->m_velocityX = int32_t(32 + KZFRandom(128));
      if (KZFRandom(2) != 0) g->m_velocityX = -g->m_velocityX;
      g->m_velocityY = -32 - int32_t(KZFRandom(128));
    }
  } else if (m_links.screen) {
    m_links.screen->gameOver();
  }
  // Ends the fly-away early when the last gem is gone. The timer test keeps this from repeating
  // the call made above on timeout.
  if (m_gameOverPhase == 1 && m_gameOverTimer >= 0 && m_gemCount == 0 && m_links.screen) m_links.screen->gameOver();
  m_links.setFullRedraw();
}

// --- glint -----------------------------------------------------------------------------------------

void CBoard::invalidateGlint() {
  // Column plus row is constant along a diagonal: diagonal 3 holds (0,3), (1,2), (2,1) and (3,0).
  // The neighbours on both sides are redrawn as well, and cells off the board are skipped.
  for (int d = m_glintDiagonal - 1; d <= m_glintDiagonal + 1; ++d)
    for (int c = 0; c < kSize; ++c) {
      const int r = d - c;
      if (onBoard(c, r))
        m_links.invalidate(cellX(c), cellY(r), gameLayout(APP_LAYOUT_CELL_WIDTH), gameLayout(APP_LAYOUT_CELL_HEIGHT));
    }
}

void CBoard::startGlint() {
  m_glintDiagonal = 0;
  m_glintTimer = 5;
  invalidateGlint();
}

// A diagonal of -1 means that no glint is running. The redraw needs the old diagonal, so it comes
// before the reset.
void CBoard::stopGlint() {
  if (m_glintDiagonal < 0) return;
  invalidateGlint();
  m_glintDiagonal = -1;
  m_glintTimer = glintPause();
}

void CBoard::updateGlint() {
  if (isPuzzleMode()) return;
  m_glintTimer -= int32_t(m_links.frameTicks());
  if (m_glintTimer >= 0) return;
  if (m_glintDiagonal < 0) {
    startGlint();
    return;
  }
  // Redraws the place the glint leaves; the call after the increment redraws the one it enters.
  invalidateGlint();
  // On the 8 x 8 board the last diagonal is 7 + 7 = 14. Past it the glint is over and a new random
  // pause begins.
  if (++m_glintDiagonal > 14) {
    m_glintDiagonal = -1;
    m_glintTimer = glintPause();
  } else {
    invalidateGlint();
    m_glintTimer = 5;
  }
}
