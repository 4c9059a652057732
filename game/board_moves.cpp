// Moves on the snapshot grid: whether a cell completes a line, the search that fills the hint
// list, showing a hint, the demonstration's automatic move and the puzzle hint that follows the
// stored solution.
#include <utility>

#include "board.h"
#include "kzf_utils.h"
#include "level.h"

// An empty cell never completes a line: puzzle boards have holes, and three holes in a row are
// no move.
bool CBoard::wouldMatch(int column, int row) const {
  const uint32_t t = snapshotAt(column, row);
  if (t == 0 || t > kGemColours) return false;
  // Off the board the snapshot reads 0, which never equals a colour.
  int up = 0, down = 0, left = 0, right = 0;
  while (snapshotAt(column, row - up - 1) == t) ++up;
  while (snapshotAt(column, row + down + 1) == t) ++down;
  while (snapshotAt(column - left - 1, row) == t) ++left;
  while (snapshotAt(column + right + 1, row) == t) ++right;
  return up + down >= 2 || left + right >= 2;
}

void CBoard::findMoves() {
  m_hints.clear();
  auto trySwap = [this](int c1, int r1, int c2, int r2) {
    std::swap(m_snapshot[cellIndex(c1, r1)], m_snapshot[cellIndex(c2, r2)]);
    // The cell that would complete a line is listed by the gem that moves into it.
    if (wouldMatch(c1, r1)) m_hints.add(int8_t(c2), int8_t(r2));
    if (wouldMatch(c2, r2)) m_hints.add(int8_t(c1), int8_t(r1));
    std::swap(m_snapshot[cellIndex(c1, r1)], m_snapshot[cellIndex(c2, r2)]);
  };
  for (int r = 0; r < kSize; ++r)
    for (int c = 0; c < kSize - 1; ++c) trySwap(c, r, c + 1, r);
  for (int r = 0; r < kSize - 1; ++r)
    for (int c = 0; c < kSize; ++c) trySwap(c, r, c, r + 1);
  for (int r = 0; r < kSize; ++r)
    for (int c = 0; c < kSize; ++c)
      if (m_snapshot[cellIndex(c, r)] == gemTypeValue(GemType::Prism)) m_hints.add(int8_t(c), int8_t(r));
}

void CBoard::showHint(bool explicitCell, int column, int row) {
  if (m_state != BoardState::Idle) return;
  int8_t c = 0, r = 0;
  if (explicitCell) {
    if (m_gemCount == 0 || !onBoard(column, row)) return;
    c = int8_t(column);
    r = int8_t(row);
  } else {
    m_hints.getChosen(c, r);
  }
  if (CGem* g = gemAt(c, r)) {
    g->m_state = GemState::Hinted;
    g->m_frame = 0;
  }
  CEffectsPort* e = m_links.effects();
  if (!e) return;
  const int16_t x = cellX(c), y = cellY(r);
  e->showHintArrow(m_links.xToUnits(x), m_links.yToUnits(y));
  e->addTwinkle(int16_t(x + gameLayout(APP_LAYOUT_HINT_TWINKLE1_X)),
                int16_t(y + gameLayout(APP_LAYOUT_HINT_TWINKLE1_Y)), 1, 140);
  e->addTwinkle(int16_t(x + gameLayout(APP_LAYOUT_HINT_TWINKLE2_X)),
                int16_t(y + gameLayout(APP_LAYOUT_HINT_TWINKLE2_Y)), 21, 140);
  e->addTwinkle(int16_t(x + gameLayout(APP_LAYOUT_HINT_TWINKLE3_X)),
                int16_t(y + gameLayout(APP_LAYOUT_HINT_TWINKLE3_Y)), 41, 140);
}

void CBoard::clearHinted() {
  for (const std::unique_ptr<CGem>& g : m_cells)
    if (g && g->m_state == GemState::Hinted) {
      g->m_state = GemState::Idle;
      g->m_frame = 0;
      g->invalidate();
    }
}

bool CBoard::autoMove() {
  int8_t c = 0, r = 0;
  m_hints.getChosen(c, r);
  refreshSnapshot();
  bool started = false;
  if (snapshotAt(c, r) == gemTypeValue(GemType::Prism)) {
    for (;;) {
      const uint32_t d = KZFRandom(4);
      if ((d == 0 && c >= 1) || (d == 1 && r >= 1) || (d == 2 && c <= 6) || (d == 3 && r <= 6)) {
        started = swapInDirection(c, r, uint8_t(d));
        break;
      }
    }
  } else {
    struct Try {
      int dc, dr;
      uint8_t direction;
    };
    static const Try kOrder[] = {{1, 0, DIR_RIGHT}, {-1, 0, DIR_LEFT}, {0, 1, DIR_DOWN}, {0, -1, DIR_UP}};
    for (const Try& t : kOrder) {
      const int c2 = c + t.dc, r2 = r + t.dr;
      if (!onBoard(c2, r2)) continue;
      std::swap(m_snapshot[cellIndex(c, r)], m_snapshot[cellIndex(c2, r2)]);
      if (wouldMatch(c2, r2)) {
        started = swapInDirection(c, r, t.direction);
        break;
      }
      std::swap(m_snapshot[cellIndex(c, r)], m_snapshot[cellIndex(c2, r2)]);
    }
  }
  if (started && m_pLevel) {
    m_pLevel->resetRuns();
    m_pLevel->setCascade(1);
  }
  return started;
}

void CBoard::showNextSolutionStep() {
  bind();
  if (!m_puzzle.hasSolution()) {
    if (m_links.services) m_links.services->showMessage(3450, 3451, 1012);
    return;
  }
  if (m_pLevel) m_pLevel->setScore(m_pLevel->m_startScore);
  if (m_moveLog.checkSolution(false)) {
    int8_t c = 0, r = 0;
    uint8_t d = 0;
    if (!m_puzzle.getSolutionMove(m_moveLog.getCount(), c, r, d)) return;
    int pc = c, pr = r;
    switch (d) {
      case DIR_LEFT: --pc; break;
      case DIR_UP: --pr; break;
      case DIR_RIGHT: ++pc; break;
      default: ++pr; break;
    }
    // The arrow stays on the second cell shown: the one holding the gem to move.
    if (!gemAt(c, r)) {
      showHint(true, c, r);
      showHint(true, pc, pr);
    } else {
      showHint(true, pc, pr);
      showHint(true, c, r);
    }
  } else if (m_links.services) {
    m_links.services->askQuestion(4, 3380, 3381, 0, 0);
  }
}
