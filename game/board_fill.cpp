// Filling the board: a new level's board without ready-made lines and with open moves, puzzle
// boards from their layout, the drop-in from above (or below, with inverted gravity), gravity
// after a turn, and the refill that keeps a move open in the modes that must never run dry. The
// order of the random calls is part of the behaviour: seeded tests depend on it.
#include <algorithm>

#include "board.h"
#include "kzf_utils.h"
#include "level.h"

namespace {

// Colours start at 1, because 0 means an empty cell in the snapshot.
uint32_t randomColour() { return KZFRandom(kGemColours) + 1; }

}  // namespace

// Tells refill whether it must look for a filling that leaves a move open. Level 0 counts in the
// other modes too; without a level they don't.
bool CBoard::isKeepMoveMode() const {
  switch (mode()) {
    case GameMode::Timed:
    case GameMode::Rapid:
    case GameMode::Hazard:
    case GameMode::Endless:
    case GameMode::Demo:
      return true;
    default:
      return m_pLevel && m_pLevel->m_level == 0;
  }
}

// The order matters: bind gives the mode, the puzzle data must be loaded before buildPuzzle reads
// its layout, and generate must place the gems before dropIn can take their places as targets.
// resetTurn comes last because reset, called on both paths, leaves the glint timer at 0. Puzzle
// gems stand in their cells at once, without a drop-in.
void CBoard::startLevel(uint32_t prisms, uint32_t blastGems) {
  bind();
  m_state = BoardState::Idle;
  m_moveLog.clear();
  if (isPuzzleMode()) {
    m_puzzle.loadPlanet();
    if (isTutorial() && m_puzzle.m_hasTutorial) {
      m_puzzle.loadTutorial();
    } else {
      // Also reached when a tutorial was asked for but the data has none. Clearing the flag makes
      // isTutorial false, so the player's cells are no longer checked against a solution.
      if (m_pLevel) m_pLevel->m_tutorial = 0;
      m_puzzle.loadPuzzle();
    }
    buildPuzzle();
  } else {
    generate(prisms, blastGems);
    dropIn();
    enterFalling();
  }
  resetTurn();
}

void CBoard::resetTurn() {
  m_selected = 0;
  m_stepTimer = 0;
  m_swapProgress = 0;
  m_prismTimer = 0;
  m_puzzleResultShown = 0;
  m_firstSettleDone = 0;
  m_cursorColumn = m_cursorRow = 0;
  m_secondColumn = m_secondRow = 0;
  m_glintDiagonal = -1;
  // The first glint is put off by 5000 to 14999, so that it doesn't come at a fixed moment.
  m_glintTimer = int32_t(5000 + KZFRandom(10000));
}

void CBoard::fillRandom() {
  for (int c = 0; c < kSize; ++c)
    for (int r = 0; r < kSize; ++r) placeGem(c, r, randomColour(), 0, 0);
}

// Recolours parts of each line of three or more equal colours and tells whether it found one. It
// reads the gems themselves, not the snapshot. True doesn't mean that the board is now free of
// lines: a new colour can repeat the old one or complete another line, so generate calls it again
// until it finds none or ten passes are used.
bool CBoard::breakRuns() {
  bool found = false;
  auto typeAt = [this](int c, int r) -> uint32_t {
    const CGem* g = gemAt(c, r);
    return g ? g->m_type : 0;
  };
  // Rows first (scanning columns), then columns (scanning rows).
  for (int pass = 0; pass < 2; ++pass) {
    for (int line = 0; line < kSize; ++line) {
      int i = 0;
      while (i < kSize) {
        int c = pass == 0 ? i : line, r = pass == 0 ? line : i;
        uint32_t t = typeAt(c, r);
        // An empty cell or a type that is not a colour can't begin a run, and it also ends the one
        // before it.
        if (!isColourType(t)) {
          ++i;
          continue;
        }
        int end = i;
        while (end + 1 < kSize && typeAt(pass == 0 ? end + 1 : line, pass == 0 ? line : end + 1) == t) ++end;
        int length = end - i + 1;
        if (length >= 3) {
          found = true;
          // Two picks within the run, which may hit the same gem. In a run of 4 starting at 2,
          // each pick falls on 2 to 5.
          for (int k = 0; k < 2; ++k) {
            int pick = i + int(KZFRandom(uint32_t(length)));
            int pc = pass == 0 ? pick : line, pr = pass == 0 ? line : pick;
            if (CGem* g = gemAt(pc, pr)) g->set(int8_t(pc), int8_t(pr), randomColour());
          }
        }
        // Goes on behind the whole run, so its tail isn't examined as a run of its own: after 2 2
        // 2 2 5 from index 0, the next start is 4.
        i = end + 1;
      }
    }
  }
  return found;
}

void CBoard::addSpecials(uint32_t prisms, uint32_t blastGems) {
  // Random cells may already hold a special, so tries are repeated, but at most 200 times: a
  // request larger than the board can take still ends. A cell receives one special at most, since
  // both loops skip prisms and blast gems.
  for (int attempts = 0; attempts < 200 && prisms > 0; ++attempts) {
    int c = int(KZFRandom(8));
    int r = int(KZFRandom(8));
    CGem* g = gemAt(c, r);
    if (g && g->m_type != gemTypeValue(GemType::Prism) && !g->m_blast) {
      // Carried over from the last level: no tip and no statistics.
      g->m_type = gemTypeValue(GemType::Prism);
      g->updateImage();
      --prisms;
    }
  }
  for (int attempts = 0; attempts < 200 && blastGems > 0; ++attempts) {
    int c = int(KZFRandom(8));
    int r = int(KZFRandom(8));
    CGem* g = gemAt(c, r);
    if (g && g->m_type != gemTypeValue(GemType::Prism) && !g->m_blast) {
      g->m_blast = 1;
      g->updateImage();
      --blastGems;
    }
  }
}

void CBoard::generate(uint32_t prisms, uint32_t blastGems) {
  // A slide show keeps the board exactly as it stands; not even reset runs.
  if (mode() == GameMode::Demo && m_links.screen && m_links.screen->isSlideShow()) return;
  const uint16_t levelNumber = m_pLevel ? m_pLevel->m_level : 0;
  // Up to six boards are tried for one with at least two moves. If none has them, the sixth stays,
  // with a single move if it has one; with no move at all, the arrangement below is forced in.
  for (int attempt = 0; attempt < 6; ++attempt) {
    reset();
    m_bombCount = 0;
    // Has to follow reset, which sets gravity back to normal.
    m_gravityInverted = mode() == GameMode::Flip ? 1 : 0;
    fillRandom();
    if (levelNumber != 0) addSpecials(prisms, blastGems);
    for (int pass = 0; pass < 10; ++pass)
      if (!breakRuns()) break;
    // findMoves searches the snapshot, so it must be refreshed after the last recolouring or the
    // hints would describe the former colours.
    refreshSnapshot();
    findMoves();
    if (m_hints.getCount() >= 2) break;
  }
  if (m_hints.getCount() == 0) {
    // Three of colour 4 that moving (2, 1) up lines up in row 0.
    const int cells[3][2] = {{0, 0}, {1, 0}, {2, 1}};
    for (const auto& cell : cells)
      if (CGem* g = gemAt(cell[0], cell[1])) g->set(int8_t(cell[0]), int8_t(cell[1]), 4);
    refreshSnapshot();
    findMoves();
  }
}

void CBoard::buildPuzzle() {
  reset();
  for (uint32_t i = 0; i < m_puzzle.m_layoutCount; ++i) {
    const PuzzleLayoutRecord& rec = m_puzzle.m_layout[i];
    // The reader refuses a cell named twice; placeGem would refuse it too.
    placeGem(rec.column, rec.row, rec.type, rec.blast, int8_t(rec.countdown));
  }
  if (mode() != GameMode::PuzzleMix) return;
  // Mirrors the board left to right: column 0 changes with 7, and 3 with 4. The loop stops at half
  // the width, as going on would swap each pair back. swapCells leaves the pixel positions alone,
  // hence placeAtCell.
  for (int r = 0; r < kSize; ++r)
    for (int c = 0; c < kSize / 2; ++c) {
      swapCells(c, r, kSize - 1 - c, r);
      if (CGem* a = gemAt(c, r)) a->placeAtCell();
      if (CGem* b = gemAt(kSize - 1 - c, r)) b->placeAtCell();
    }
  for (const std::unique_ptr<CGem>& g : m_cells)
    if (g && isColourType(g->m_type) && m_pLevel) {
      g->m_type = m_pLevel->mapColour(g->m_type);
      g->updateImage();
    }
}

// Lifts gems that already stand in their cells out to the edge they fall from, and sets them
// falling back. Cells, counts and snapshot don't change, only positions, targets and states.
void CBoard::dropIn() {
  const int32_t gemHeight = gameLayout(APP_LAYOUT_GEM_HEIGHT);
  for (int c = 0; c < kSize; ++c) {
    int32_t y = 0;
    for (int k = 0; k < kSize; ++k) {
      // k counts from the gem that leads the fall: row 7 first with normal gravity, row 0 when
      // inverted. The others are placed behind it one by one.
      const int r = m_gravityInverted ? k : kSize - 1 - k;
      CGem* g = gemAt(c, r);
      if (!g) continue;
      // Must be taken before setPosition below overwrites the resting place.
      g->m_targetY = g->m_y;
      g->m_state = GemState::Falling;
      if (k == 0) {
        int32_t pixelY;
        if (m_gravityInverted)
          pixelY = gameLayout(APP_LAYOUT_SCREEN_HEIGHT) - gameLayout(APP_LAYOUT_BOARD_Y) +
                   int32_t(KZFRandom(uint32_t(2 * gemHeight))) + gameLayout(APP_LAYOUT_CELL_HEIGHT) +
                   gameLayout(APP_LAYOUT_DROP_OFFSET);
        else
          pixelY = gameLayout(APP_LAYOUT_DROP_OFFSET) - gameLayout(APP_LAYOUT_CELL_HEIGHT) -
                   int32_t(KZFRandom(uint32_t(2 * gemHeight))) + gameLayout(APP_LAYOUT_BOARD_Y);
        y = m_links.yToUnits(pixelY);
      } else {
        // One to two gem heights apart, so the column arrives staggered.
        int32_t spacing = m_links.yToUnits(gemHeight + int32_t(KZFRandom(uint32_t(gemHeight))));
        y = m_gravityInverted ? y + spacing : y - spacing;
      }
      g->setPosition(g->m_x, y);
    }
  }
}

void CBoard::applyGravity() {
  const int32_t h = m_links.yToUnits(gameLayout(APP_LAYOUT_CELL_HEIGHT));
  // Each target starts at the gem's present row, and one cell height is added below for each row
  // it moves. An old target would make it land in the wrong place.
  for (const std::unique_ptr<CGem>& g : m_cells)
    if (g) g->m_targetY = m_links.yToUnits(cellY(g->m_row));
  for (int c = 0; c < kSize; ++c) {
    if (!m_gravityInverted) {
      for (int r = kSize - 1; r >= 0; --r) {
        bool moved = true;
        // Each pass moves everything above the gap down by one row, until the gap is filled or
        // nothing is left above. With gems in rows 0 and 1 only, six passes for row 7 bring them
        // to rows 6 and 7, their targets six cells lower.
        while (!m_cells[cellIndex(c, r)] && moved) {
          moved = false;
          // Goes from the nearest gem upwards, so the cell below each one is already empty when it
          // moves. The other direction could move a gem onto another and destroy it.
          for (int above = r - 1; above >= 0; --above) {
            CGem* g = m_cells[cellIndex(c, above)].get();
            if (!g) continue;
            g->m_targetY += h;
            g->m_state = GemState::Falling;
            m_cells[cellIndex(c, above + 1)] = std::move(m_cells[cellIndex(c, above)]);
            g->m_row = int8_t(above + 1);
            moved = true;
          }
        }
      }
    } else {
      // The mirror image: gaps are filled from row 0 on, gems move up, and the targets shrink by a
      // cell height.
      for (int r = 0; r < kSize; ++r) {
        bool moved = true;
        while (!m_cells[cellIndex(c, r)] && moved) {
          moved = false;
          for (int below = r + 1; below < kSize; ++below) {
            CGem* g = m_cells[cellIndex(c, below)].get();
            if (!g) continue;
            g->m_targetY -= h;
            g->m_state = GemState::Falling;
            m_cells[cellIndex(c, below - 1)] = std::move(m_cells[cellIndex(c, below)]);
            g->m_row = int8_t(below - 1);
            moved = true;
          }
        }
      }
    }
  }
}

// Plans types for the empty cells in the snapshot only and creates no gem, so refill can test a
// filling with findMoves and discard it. A type other than 0 is used for all of them; 0 means
// random.
void CBoard::fillEmpty(uint32_t type) {
  const bool hazard = mode() == GameMode::Hazard;
  for (int i = 0; i < kCells; ++i) {
    if (m_snapshot[i] != 0) continue;
    if (type != 0) {
      m_snapshot[i] = type;
      continue;
    }
    // The colour is drawn even when a bomb or rock then replaces it, which keeps its place in the
    // sequence of random calls. The rock test runs only after the bomb test fails, so rocks come
    // up in about 1.9 of 100 cells.
    uint32_t t = randomColour();
    if (hazard) {
      if (KZFRandom(100) < 3)
        t = gemTypeValue(GemType::Bomb);
      else if (KZFRandom(100) < 2)
        t = gemTypeValue(GemType::Rock);
    }
    m_snapshot[i] = t;
  }
}

// The k-th new gem of a column enters k cells beyond the screen edge its gravity comes from.
void CBoard::placeNewGemY(CGem* g, int k, int row) {
  // A negative layout value is raised to 0 first; converted to unsigned, it would give an enormous
  // range.
  int32_t spread = int32_t(KZFRandom(uint32_t(std::max<int16_t>(gameLayout(APP_LAYOUT_DROP_SPREAD), 0))));
  int32_t pixelY;
  if (m_gravityInverted)
    pixelY = spread + k * gameLayout(APP_LAYOUT_CELL_HEIGHT) - gameLayout(APP_LAYOUT_DROP_LEAD) +
             gameLayout(APP_LAYOUT_SCREEN_HEIGHT) + gameLayout(APP_LAYOUT_DROP_OFFSET);
  else
    pixelY = gameLayout(APP_LAYOUT_DROP_LEAD) - k * gameLayout(APP_LAYOUT_CELL_HEIGHT) - spread +
             gameLayout(APP_LAYOUT_DROP_OFFSET);
  g->setPosition(g->m_x, m_links.yToUnits(pixelY));
  g->m_targetY = m_links.yToUnits(cellY(row));
}

// Turns the planned snapshot types into gems, so fillEmpty must have run before. Cells that hold a
// gem are left alone.
void CBoard::dropNewGems() {
  const bool hazard = mode() == GameMode::Hazard;
  for (int c = 0; c < kSize; ++c) {
    int k = 0;
    // Counted from the edge the gems enter by, so that the first new gem is the nearest to it.
    for (int i = 0; i < kSize; ++i) {
      const int r = m_gravityInverted ? i : kSize - 1 - i;
      if (m_cells[cellIndex(c, r)]) continue;
      CGem* g = placeGem(c, r, m_snapshot[cellIndex(c, r)], 0, 0);
      if (!g) continue;
      g->m_state = GemState::Falling;
      // k is raised before use, so the first new gem of a column is one cell out and the next is
      // two.
      placeNewGemY(g, ++k, r);
      if (hazard) {
        if (g->m_type == gemTypeValue(GemType::Bomb))
          g->m_countdown = 5;
        else if (isColourType(g->m_type) && KZFRandom(100) < 5)
          g->m_blast = 1;
      }
    }
  }
  // No two gems of a column overlap while they fall: each is kept at least a cell behind the one
  // ahead of it in the direction of the fall.
  const int32_t h = m_links.yToUnits(gameLayout(APP_LAYOUT_CELL_HEIGHT));
  // This pass includes the old gems still on the board, not only the new ones. With a cell height
  // of 40 and the gem ahead at 100, a gem at 70 overlaps, as 110 is more than 100, and goes to 60
  // or higher up. Each gem is compared with the corrected position of the one ahead, so a shift
  // carries on through the column.
  for (int c = 0; c < kSize; ++c) {
    const CGem* previous = nullptr;
    for (int i = 0; i < kSize; ++i) {
      const int r = m_gravityInverted ? i : kSize - 1 - i;
      CGem* g = m_cells[cellIndex(c, r)].get();
      if (!g) continue;
      const bool overlaps =
          previous && (m_gravityInverted ? g->m_y - h < previous->m_y : g->m_y + h > previous->m_y);
      if (overlaps) {
        int32_t spread =
            m_links.yToUnits(int32_t(KZFRandom(uint32_t(std::max<int16_t>(gameLayout(APP_LAYOUT_DROP_SPREAD), 0)))));
        g->setPosition(g->m_x, m_gravityInverted ? previous->m_y + h + spread : previous->m_y - h - spread);
      }
      previous = g;
    }
  }
}

// Lets the gems fall, then plans the new ones in the snapshot and drops them once a plan is
// accepted. Where a move must stay open, up to 20 random plans are tried, then one colour for all
// the gaps, and finally a prism among random types. Puzzles get gravity only.
void CBoard::refill() {
  const bool keep = isKeepMoveMode();
  applyGravity();
  if (isPuzzleMode()) return;
  for (int attempt = 0; attempt < 20; ++attempt) {
    // Wipes the plan of the attempt before; otherwise fillEmpty would find no gaps and the same
    // plan would be tested again.
    refreshSnapshot();
    fillEmpty(0);
    findMoves();
    // In the modes that may run dry, the first plan is taken even without a move.
    if (m_hints.getCount() > 0 || !keep) {
      dropNewGems();
      return;
    }
  }
  refreshSnapshot();
  fillEmpty(randomColour());
  findMoves();
  if (m_hints.getCount() > 0) {
    dropNewGems();
    return;
  }
  refreshSnapshot();
  // The search runs down column 0 first, then column 1 and so on, so the prism takes the first gap
  // in that order, and fillEmpty leaves it in place because it is no longer 0.
  for (int i = 0; i < kCells; ++i)
    if (m_snapshot[i] == 0) {
      m_snapshot[i] = gemTypeValue(GemType::Prism);
      break;
    }
  fillEmpty(0);
  // This plan is accepted without a test; the search only brings the hint list in line with the
  // gems about to drop.
  findMoves();
  dropNewGems();
}
