// The board's data model: the grid and its invariants, cell geometry, selection and swap
// requests, the view's entry points and the board's saved form; see board.h.
#include "board.h"

#include <algorithm>
#include <new>

#include "game_stream.h"
#include "level.h"

CBoard::CBoard() : m_hints(this), m_puzzle(this), m_moveLog(this) { setKind(GAME_KIND_BOARD, this); }

CBoard::CBoard(CKZFObject* parent) : CKZFObject(parent), m_hints(this), m_puzzle(this), m_moveLog(this) {
  setKind(GAME_KIND_BOARD, this);
  setTag("objbrd");
}

CBoard::~CBoard() { deleteAllGems(); }

// Looks up the level among the board's ancestors, so the board must already have its place in the
// object tree. That is why reset, startLevel and a load call it, and not the constructors. The
// mode tests accept a null level.
void CBoard::bind() {
  m_links.bind(*this);
  m_pLevel = getAncestorAs<CLevel>(GAME_KIND_LEVEL);
}

GameMode CBoard::mode() const { return m_pLevel ? m_pLevel->m_mode : GameMode::Standard; }
bool CBoard::isPuzzleMode() const { return CLevel::isPuzzleMode(mode()); }
bool CBoard::isTimedMode() const { return CLevel::isTimedMode(mode()); }
bool CBoard::isTutorial() const { return m_pLevel && m_pLevel->m_tutorial; }

// Frees the gems without invalidating their screen areas, unlike removeGem. The snapshot is
// cleared along with them so that no search finds gems that are gone.
void CBoard::deleteAllGems() {
  for (int i = 0; i < kCells; ++i) {
    m_cells[i].reset();
    m_snapshot[i] = 0;
  }
  m_gemCount = 0;
  m_bombCount = 0;
}

// Binds first, then empties the board and the turn's state. The puzzle data and the move log only
// get their parent set again: buildPuzzle calls this after the puzzle is loaded and still needs
// its layout. Gravity returns to normal, so a mode that inverts it must set it afterwards.
void CBoard::reset() {
  bind();
  m_puzzle.setParent(this);
  m_moveLog.setParent(this);
  m_hints.setParent(this);
  deleteAllGems();
  m_hints.clear();
  m_boardMessage = 0;
  m_buttonFocus = 0;
  m_gameOverPhase = 0;
  m_gameOverTimer = 0;
  m_stepFlag = 0;
  m_stepTimer = 0;
  m_state = BoardState::Idle;
  m_prismTimer = 0;
  m_prismColour = 0;
  m_selected = 0;
  m_cursorColumn = m_cursorRow = 0;
  m_secondColumn = m_secondRow = 0;
  m_swapProgress = 0;
  m_gravityInverted = 0;
  m_bombsTicked = 0;
  m_puzzleResultShown = 0;
  m_firstSettleDone = 0;
  for (uint32_t& w : m_words) w = 0;
  m_landingCooldown = 0;
  m_glintDiagonal = -1;
  m_glintTimer = 0;
}

int16_t CBoard::cellX(int column) {
  return int16_t(gameLayout(APP_LAYOUT_BOARD_X) + gameLayout(APP_LAYOUT_CELL_WIDTH) * column);
}
int16_t CBoard::cellY(int row) {
  return int16_t(gameLayout(APP_LAYOUT_BOARD_Y) + gameLayout(APP_LAYOUT_CELL_HEIGHT) * row);
}

// Floors rather than truncates, so a point just left of or above the board is -1; the pixel on
// the far edge belongs to the last cell.
void CBoard::cellFromPoint(int16_t x, int16_t y, int8_t& column, int8_t& row) {
  // Tests the sign before dividing, since -1 / 20 would truncate to cell 0. With an origin of 10
  // and a size of 20, 9 gives -1, 10 gives 0, 169 gives 7, 170 (the far edge) also 7, and 171
  // gives -1.
  auto axis = [](int32_t p, int32_t origin, int32_t size) -> int8_t {
    if (size <= 0) return -1;
    int32_t d = p - origin;
    if (d < 0) return -1;
    if (d == kSize * size) return kSize - 1;
    int32_t c = d / size;
    return c < kSize ? int8_t(c) : int8_t(-1);
  };
  column = axis(x, gameLayout(APP_LAYOUT_BOARD_X), gameLayout(APP_LAYOUT_CELL_WIDTH));
  row = axis(y, gameLayout(APP_LAYOUT_BOARD_Y), gameLayout(APP_LAYOUT_CELL_HEIGHT));
}

// An empty cell becomes 0, the mark by which fillEmpty knows where a new type is needed. Calling
// this again throws away types that were planned but not yet placed as gems.
void CBoard::refreshSnapshot() {
  for (int i = 0; i < kCells; ++i) m_snapshot[i] = m_cells[i] ? m_cells[i]->m_type : 0;
}

// Creates the gem and keeps the gem and bomb counts in step. A taken cell is refused, so an
// existing gem is never replaced; remove it first.
CGem* CBoard::placeGem(int column, int row, uint32_t type, uint8_t blast, int8_t countdown) {
  if (!onBoard(column, row) || m_cells[cellIndex(column, row)]) return nullptr;
  std::unique_ptr<CGem> made(new (std::nothrow) CGem());
  CGem* gem = made.get();
  if (!gem) return nullptr;
  gem->setParent(this);
  gem->set(int8_t(column), int8_t(row), type);
  gem->m_blast = blast;
  gem->m_countdown = countdown;
  m_cells[cellIndex(column, row)] = std::move(made);
  if (type == gemTypeValue(GemType::Bomb)) ++m_bombCount;
  ++m_gemCount;
  return gem;
}

void CBoard::removeGem(int column, int row) {
  if (!onBoard(column, row)) return;
  std::unique_ptr<CGem>& cell = m_cells[cellIndex(column, row)];
  if (!cell) return;
  if (cell->m_type == gemTypeValue(GemType::Bomb) && m_bombCount > 0) --m_bombCount;
  // The gem must still exist here, since its own position tells which area to redraw.
  cell->invalidate();
  cell.reset();
  if (m_gemCount > 0) --m_gemCount;
}

// Exchanges ownership and corrects each gem's cell, and works when one or both cells are empty.
// The pixel positions and the snapshot stay as they were, so the caller has to animate or place
// the gems and refresh the snapshot before a search.
void CBoard::swapCells(int column1, int row1, int column2, int row2) {
  if (!onBoard(column1, row1) || !onBoard(column2, row2)) return;
  std::unique_ptr<CGem>& a = m_cells[cellIndex(column1, row1)];
  std::unique_ptr<CGem>& b = m_cells[cellIndex(column2, row2)];
  std::swap(a, b);
  if (a) {
    a->m_column = int8_t(column1);
    a->m_row = int8_t(row1);
  }
  if (b) {
    b->m_column = int8_t(column2);
    b->m_row = int8_t(row2);
  }
}

void CBoard::setCellType(int column, int row, uint32_t type) {
  if (CGem* g = gemAt(column, row)) g->setType(type);
}

void CBoard::countSpecials(uint32_t& prisms, uint32_t& blastGems) const {
  prisms = blastGems = 0;
  for (const std::unique_ptr<CGem>& g : m_cells) {
    if (!g) continue;
    // Tested before the blast flag, so a prism that also carries the flag is counted once, as a
    // prism.
    if (g->m_type == gemTypeValue(GemType::Prism))
      ++prisms;
    else if (g->m_blast)
      ++blastGems;
  }
}

void CBoard::relayout() {
  for (const std::unique_ptr<CGem>& g : m_cells)
    if (g) g->placeAtCell();
}

// While replaying, each frame counts as a step frame, whatever the flag says.
bool CBoard::isStepFrame() const { return m_links.replaying() || m_stepFlag != 0; }

// --- selection and swap requests -----------------------------------------------------------------

// A tutorial takes only the cell its solution names next: that cell goes into the move log, any
// other shows the tutorial's message and is refused.
bool CBoard::takeTutorialCell(int column, int row) {
  // The log's length is the number of the next solution step. Each accepted cell adds one entry,
  // so a swap uses two steps: its first cell, then its second.
  int8_t c = 0, r = 0;
  uint8_t d = 0;
  if (!m_puzzle.getSolutionMove(m_moveLog.getCount(), c, r, d) || c != column || r != row) {
    if (m_links.services) m_links.services->showMessage(3445, 3446, 1012);
    return false;
  }
  // The marker's place follows from the log's length, so it is invalidated before the append for
  // the old place and after it for the new one.
  invalidateTutorialMarker();
  m_moveLog.append(column, row, 0, 0);
  invalidateTutorialMarker();
  return true;
}

bool CBoard::selectCell(int column, int row, bool select) {
  // Comes before any change, so a refused tutorial cell leaves the cursor and selection alone.
  // Moving the cursor without selecting isn't checked.
  if (select && isTutorial() && !takeTutorialCell(column, row)) return false;
  // The cursor is invalidated at its old cell here and at its new one below; without both, one of
  // the two would keep a stale picture. Coordinates are clamped, so column 8 becomes 7.
  invalidateCursor();
  m_cursorColumn = int8_t(std::clamp(column, 0, kSize - 1));
  m_cursorRow = int8_t(std::clamp(row, 0, kSize - 1));
  if (select) {
    m_selected = 1;
    m_links.playSound(SoundId::GemSelected);
  }
  invalidateCursor();
  return true;
}

bool CBoard::setSecondCell(int column, int row) {
  if (!onBoard(column, row)) return false;
  if (isTutorial() && !takeTutorialCell(column, row)) return false;
  invalidateCursor(m_secondColumn, m_secondRow);
  m_secondColumn = int8_t(column);
  m_secondRow = int8_t(row);
  return true;
}

bool CBoard::swapInDirection(int column, int row, uint8_t direction) {
  int c2 = column, r2 = row;
  switch (direction) {
    case DIR_LEFT: --c2; break;
    case DIR_UP: --r2; break;
    case DIR_RIGHT: ++c2; break;
    case DIR_DOWN: ++r2; break;
    default: return false;
  }
  // Both cells are checked before selectCell, which would already change the selection and, in a
  // tutorial, the move log.
  if (!onBoard(column, row) || !onBoard(c2, r2)) return false;
  if (!selectCell(column, row, true) || !setSecondCell(c2, r2)) return false;
  startSwap();
  return true;
}

void CBoard::invalidateCursor(int column, int row) {
  // A negative coordinate, the default argument, stands for the cursor's own cell.
  if (column < 0 || row < 0) {
    column = m_cursorColumn;
    row = m_cursorRow;
  }
  m_links.invalidate(cellX(column), cellY(row), gameLayout(APP_LAYOUT_GEM_WIDTH), gameLayout(APP_LAYOUT_GEM_HEIGHT));
}

void CBoard::invalidateTutorialMarker() {
  CGameCanvasPort* c = m_links.canvas();
  if (!c || !isTutorial()) return;
  int8_t col = 0, row = 0;
  uint8_t d = 0;
  if (!m_puzzle.getSolutionMove(m_moveLog.getCount(), col, row, d)) return;
  const uint16_t marker = 1435;
  int16_t w = c->blobWidth(marker), h = c->blobHeight(marker);
  // Centres the marker on the cell with its lower edge a third of the way down. For a 30 by 30
  // cell and a marker 20 wide and 24 high, the area starts 5 right of the cell's left edge and 14
  // above its top.
  m_links.invalidate(cellX(col) - (w - gameLayout(APP_LAYOUT_CELL_WIDTH)) / 2,
                     cellY(row) + gameLayout(APP_LAYOUT_CELL_HEIGHT) / 3 - h, w, h);
}

// --- the view --------------------------------------------------------------------------------------

void CBoard::draw() {
  if (m_pView) m_pView->draw(*this);
}

KZFResult CBoard::onPen(uint32_t type, int16_t x, int16_t y) {
  // Input is taken in the idle state only, so a swap or fall under way can't be disturbed by a new
  // request. onControl keeps the same rule.
  if (!m_pView || m_state != BoardState::Idle) return KZF_NOT_HANDLED;
  return m_pView->onPen(*this, type, x, y);
}

KZFResult CBoard::onControl(ControlCode code) {
  if (!m_pView || m_state != BoardState::Idle) return KZF_NOT_HANDLED;
  return m_pView->onControl(*this, code);
}

// --- saved form ----------------------------------------------------------------------------------

KZFResult CBoard::serializeState(KZFDataStream& stream) {
  // One routine both writes and reads, so the order of the calls is the stored format. Reading
  // starts by emptying the board, and each failure from the gem records on empties it again: a
  // failed load leaves no gems, not the former ones.
  GameStreamIO io(stream);
  const bool reading = io.reading();
  if (reading) {
    bind();
    deleteAllGems();
  }
  if ((io.r = m_moveLog.serializeState(stream)) != KZF_OK) return io.r;
  if ((io.r = m_puzzle.serializeState(stream)) != KZF_OK) return io.r;

  // One byte for each cell goes ahead of the gem records and tells the reader which cells have
  // one. When writing, the values are 0 or 1, so the test for more than 1 can fail only on
  // reading.
  uint8_t occupied[kCells];
  for (int i = 0; i < kCells; ++i) occupied[i] = m_cells[i] ? 1 : 0;
  io.bytes(occupied, kCells);
  if (!io.ok()) return io.r;
  for (int i = 0; i < kCells; ++i) {
    if (occupied[i] > 1) {
      deleteAllGems();
      return KZF_ERR_FAILED;
    }
    if (!occupied[i]) continue;
    if (reading) {
      std::unique_ptr<CGem> gem(new (std::nothrow) CGem());
      if (!gem) {
        deleteAllGems();
        return KZF_ERR_NO_MEMORY;
      }
      gem->setParent(this);
      KZFResult r = gem->serializeState(stream);
      // A gem must stand in the cell it was stored for.
      if (r == KZF_OK && cellIndex(gem->m_column, gem->m_row) != i) r = KZF_ERR_FAILED;
      if (r != KZF_OK) {
        gem.reset();
        deleteAllGems();
        return r;
      }
      // Moved in directly, not through placeGem, so the counts are not raised here; they are set
      // from the recount at the end.
      m_cells[i] = std::move(gem);
    } else {
      KZFResult r = m_cells[i]->serializeState(stream);
      if (r != KZF_OK) return r;
    }
  }

  // The counts and the state pass through locals. On reading they are claims to be checked, and
  // the members are set only once they hold.
  uint16_t gemCount = m_gemCount;
  uint8_t bombCount = m_bombCount;
  io.u16(gemCount);
  io.u8(m_stepFlag);
  io.bounded32(m_stepTimer);
  uint32_t state = uint32_t(m_state);
  io.u32(state);
  io.bounded32(m_prismTimer);
  io.u32(m_prismColour);
  io.u8(m_selected);
  io.i8(m_cursorColumn);
  io.i8(m_cursorRow);
  io.i8(m_secondColumn);
  io.i8(m_secondRow);
  io.u32(m_swapProgress);
  io.u8(bombCount);
  io.u8(m_gravityInverted);
  io.u8(m_bombsTicked);
  io.u8(m_puzzleResultShown);
  io.u8(m_firstSettleDone);
  io.u8(m_gameOverPhase);
  io.bounded32(m_gameOverTimer);
  io.i8(m_glintDiagonal);
  io.bounded32(m_glintTimer);
  for (uint32_t& w : m_words) io.u32(w);
  if (!io.ok()) {
    if (reading) deleteAllGems();
    return io.r;
  }
  if (reading) {
    uint16_t gems = 0;
    uint8_t bombs = 0;
    for (const std::unique_ptr<CGem>& g : m_cells) {
      if (!g) continue;
      ++gems;
      if (g->m_type == gemTypeValue(GemType::Bomb)) ++bombs;
    }
    auto cell = [](int8_t v) { return v >= 0 && v < kSize; };
    // The counts must match the gems actually read, and flags, cells and enum values must be in
    // range before they are used as indexes or cast. An 8 by 8 board has 15 diagonals, 0 to 14,
    // and -1 means that no glint is running.
    bool valid = gems == gemCount && bombs == bombCount && state <= kBoardStateMax && m_stepFlag <= 1 &&
                 m_prismColour <= kGemTypeMax && m_selected <= 1 && cell(m_cursorColumn) && cell(m_cursorRow) &&
                 cell(m_secondColumn) && cell(m_secondRow) && m_gravityInverted <= 1 && m_bombsTicked <= 1 &&
                 m_puzzleResultShown <= 1 && m_firstSettleDone <= 1 && m_gameOverPhase <= 1 &&
                 m_glintDiagonal >= -1 && m_glintDiagonal <= 14;
    if (!valid) {
      deleteAllGems();
      return KZF_ERR_FAILED;
    }
    m_gemCount = gems;
    m_bombCount = bombs;
    m_state = BoardState(state);
    // The snapshot is not part of the saved form, so it is rebuilt from the gems before findMoves
    // searches it. The test asks the level for its mode, which must therefore be set before the
    // board is read.
    if (!isPuzzleMode()) {
      refreshSnapshot();
      findMoves();
    }
  }
  return KZF_OK;
}
