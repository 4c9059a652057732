// The puzzle move log with undo, replay, restart and solution checks; see move_log.h.
#include "move_log.h"

#include "board.h"
#include "game_stream.h"
#include "level.h"

namespace {

// Describes the same swap from its other cell: column 3, row 4, right becomes column 4, row 4,
// left. The result may lie off the board if the move points over an edge.
void partnerOf(const PuzzleMove& m, PuzzleMove& partner) {
  partner = m;
  switch (m.direction) {
    case DIR_LEFT: partner.column = int8_t(m.column - 1); partner.direction = DIR_RIGHT; break;
    case DIR_UP: partner.row = int8_t(m.row - 1); partner.direction = DIR_DOWN; break;
    case DIR_RIGHT: partner.column = int8_t(m.column + 1); partner.direction = DIR_LEFT; break;
    default: partner.row = int8_t(m.row + 1); partner.direction = DIR_UP; break;
  }
}

bool sameMove(const PuzzleMove& a, const PuzzleMove& b) {
  return a.column == b.column && a.row == b.row && a.direction == b.direction;
}

}  // namespace

CMoveLog::CMoveLog() { setKind(GAME_KIND_MOVE_LOG, this); }

CMoveLog::CMoveLog(CKZFObject* parent) : CKZFObject(parent) {
  setKind(GAME_KIND_MOVE_LOG, this);
  setTag("objmlog");
}

void CMoveLog::clear() {
  m_links.bind(*this);
  m_count = 0;
  m_overflow = 0;
}

// Expects two neighbouring cells and stores the first with the direction to the second: (2, 5) to
// (2, 4) is up. When the log is full the move is dropped and m_overflow stays set, since the log
// no longer tells the whole game.
void CMoveLog::append(int column1, int row1, int column2, int row2) {
  if (m_count >= kCapacity) {
    m_overflow = 1;
    return;
  }
  PuzzleMove& m = m_moves[m_count++];
  m.column = int8_t(column1);
  m.row = int8_t(row1);
  if (column1 == column2)
    m.direction = row1 < row2 ? DIR_DOWN : DIR_UP;
  else
    m.direction = column1 < column2 ? DIR_RIGHT : DIR_LEFT;
}

bool CMoveLog::matchesSolution(int32_t index) const {
  const CBoard* board = getAncestorAs<CBoard>(GAME_KIND_BOARD);
  if (!board || index < 0 || index >= m_count) return false;
  PuzzleMove wanted;
  if (!board->m_puzzle.getSolutionMove(index, wanted.column, wanted.row, wanted.direction)) return false;
  PuzzleMove partner;
  partnerOf(wanted, partner);
  // A swap can be made from either of its cells, so both descriptions count as the solution's
  // move.
  return sameMove(m_moves[index], wanted) || sameMove(m_moves[index], partner);
}

// Rebuilds the position after the first count moves by resetting the puzzle and score and playing
// those moves again through the normal level update.
void CMoveLog::replay(int32_t count) {
  CBoard* board = getAncestorAs<CBoard>(GAME_KIND_BOARD);
  CLevel* level = board ? board->level() : nullptr;
  if (!board || !level) return;
  m_links.bind(*this);
  // A count from a saved game or a caller never reaches past the moves held.
  if (count < 0) count = 0;
  if (count > m_count) count = m_count;
  level->setScore(level->m_startScore);
  CGameScreenPort* screen = m_links.screen;
  uint32_t tick = 1;
  if (screen) {
    screen->setReplaying(1);
    screen->setReplayTick(tick);
  }
  board->buildPuzzle();
  board->resetTurn();
  for (int32_t i = 0; i < count; ++i) {
    // The replay supplies its own tick, raised before each update, so the moves run through
    // without waiting for real frames.
    if (screen) screen->setReplayTick(++tick);
    level->resetRuns();
    const PuzzleMove& m = m_moves[i];
    if (!board->swapInDirection(m.column, m.row, m.direction)) continue;
    level->update();
    // Runs until the board settles, with a limit so that a board that does not settle cannot hang
    // the replay.
    for (uint32_t n = 0; board->m_state != BoardState::Idle && board->m_state != BoardState::GameOver &&
                         n < kMaxUpdatesPerMove;
         ++n) {
      if (screen) screen->setReplayTick(++tick);
      level->update();
    }
  }
  // Cuts the log to the replayed moves; this is what makes undo() forget the last one.
  m_count = int16_t(count);
  if (screen) screen->setReplaying(0);
  level->m_shownScore = level->m_score;
  level->refreshLabels();
  m_links.setFullRedraw();
}

// Moves are not reversed: all but the last are replayed. After an overflow that is impossible, so
// the player is asked a question instead.
void CMoveLog::undo() {
  m_links.bind(*this);
  if (m_overflow) {
    if (m_links.services) m_links.services->askQuestion(3, 3437, 3438, 0, 0);
    return;
  }
  if (m_count >= 1) replay(m_count - 1);
}

void CMoveLog::restart() {
  CBoard* board = getAncestorAs<CBoard>(GAME_KIND_BOARD);
  CLevel* level = board ? board->level() : nullptr;
  m_links.bind(*this);
  if (level) {
    level->setScore(level->m_startScore);
    level->resetRuns();
  }
  if (board) board->buildPuzzle();
  m_count = 0;
  m_overflow = 0;
  m_links.setFullRedraw();
}

// Returns whether the play so far follows the solution; an empty log does. With rewind it goes
// back to the last matching position and returns true: if moves 0 and 1 match but 2 does not,
// replay(2) keeps the first two. An overflowed log cannot be compared, so rewinding it restarts
// the puzzle.
bool CMoveLog::checkSolution(bool rewind) {
  if (m_count == 0 && !m_overflow) return true;
  if (m_overflow) {
    if (!rewind) return false;
    restart();
    return true;
  }
  for (int16_t i = 0; i < m_count; ++i) {
    if (matchesSolution(i)) continue;
    if (!rewind) return false;
    replay(i);
    return true;
  }
  return true;
}

KZFResult CMoveLog::serializeState(KZFDataStream& stream) {
  GameStreamIO io(stream);
  if (io.reading()) clear();
  // All slots are stored whatever m_count is, which keeps the record's size fixed.
  for (PuzzleMove& m : m_moves) {
    io.i8(m.column);
    io.i8(m.row);
    io.u8(m.direction);
  }
  io.i16(m_count);
  io.u8(m_overflow);
  if (!io.ok()) return io.r;
  if (io.reading()) {
    // Replay and undo walk the held moves into the board: each must name a cell and a direction.
    bool valid = m_count >= 0 && m_count <= kCapacity && m_overflow <= 1;
    for (int16_t i = 0; valid && i < m_count; ++i) {
      const PuzzleMove& m = m_moves[i];
      valid = m.column >= 0 && m.column < 8 && m.row >= 0 && m.row < 8 && m.direction <= DIR_DOWN;
    }
    if (!valid) {
      m_count = 0;
      m_overflow = 0;
      return KZF_ERR_FAILED;
    }
  }
  return KZF_OK;
}
