// The puzzle resources and the current puzzle; see puzzle_data.h.
#include "puzzle_data.h"

#include "byte_order.h"
#include "game_stream.h"
#include "level.h"
#include "rgb565.h"

namespace PuzzleFormat {

// The record holds the tutorial id in bytes 0 and 1, five pairs of layout and solution ids in
// bytes 2 to 21, and the name from byte 22, so 23 bytes is the least that fits an empty name and
// its terminator. Everything is gathered in a local and copied out at the end, so a refused record
// leaves `out` cleared.
bool readPlanetIndex(const uint8_t* bytes, uint32_t size, PuzzlePlanetIndex& out) {
  out = PuzzlePlanetIndex{};
  if (!bytes || size < 23) return false;
  PuzzlePlanetIndex r;
  r.tutorialId = wce::getLE16(bytes);
  for (int i = 0; i < 5; ++i) {
    // The ids are interleaved: for i = 1 the layout id is at byte 6 and the solution id at byte 8.
    r.layoutIds[i] = wce::getLE16(bytes + 2 + 4 * i);
    r.solutionIds[i] = wce::getLE16(bytes + 4 + 4 * i);
  }
  // The name must end inside the record; a longer one than the field holds is cut.
  uint32_t end = 22;
  while (end < size && bytes[end] != 0) ++end;
  if (end >= size) return false;
  uint32_t length = end - 22;
  // The cut to 24 characters leaves the last of the field's 25 places for the terminator.
  if (length > kMaxName) length = kMaxName;
  for (uint32_t i = 0; i < length; ++i) r.name[i] = char(bytes[22 + i]);
  r.name[length] = 0;
  out = r;
  return true;
}

// `records` must have room for kMaxLayout entries. A record refused halfway has already
// overwritten some of them, so callers must go by `count`, which is then 0.
bool readLayout(const uint8_t* bytes, uint32_t size, PuzzleLayoutRecord* records, uint32_t& count) {
  count = 0;
  if (!bytes || size < 1) return false;
  uint32_t n = bytes[0];
  if (n > kMaxLayout || size < 1 + 2 * n) return false;
  bool taken[64] = {};
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t b0 = bytes[1 + 2 * i], b1 = bytes[2 + 2 * i];
    PuzzleLayoutRecord rec;
    // Two bytes make one gem. For example 0x35 0x4D gives type 3 + 1 = 4 and countdown 5, then row
    // 2, column 3 and blast 1.
    rec.type = uint32_t(b0 >> 4) + 1;
    rec.countdown = uint8_t(b0 & 0x0F);
    rec.row = uint8_t(b1 >> 5);
    rec.column = uint8_t((b1 >> 2) & 7);
    rec.blast = uint8_t(b1 & 3);
    int cell = rec.column * 8 + rec.row;
    // Row and column come from three bits each, so `cell` stays within 0 to 63. The type can reach
    // 16 and the blast 3, so both need the check.
    if (rec.type > kGemTypeMax || rec.blast > 1 || taken[cell]) {
      count = 0;
      return false;
    }
    taken[cell] = true;
    records[i] = rec;
  }
  count = n;
  return true;
}

bool readSolution(const uint8_t* bytes, uint32_t size, PuzzleMove* moves, uint8_t& length) {
  length = 0;
  if (!bytes || size < 1) return false;
  uint32_t n = bytes[0];
  // The count is cut before the size is checked, so a record that announces 40 moves needs just 31
  // bytes to be accepted.
  if (n > kMaxMoves) n = kMaxMoves;
  if (size < 1 + n) return false;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t b = bytes[1 + i];
    // Column is in the low three bits, row in the next three, direction in the top two: 0x9A is
    // column 2, row 3, direction 2. The masks keep each move on the board, so no range check
    // follows.
    moves[i].column = int8_t(b & 7);
    moves[i].row = int8_t((b >> 3) & 7);
    moves[i].direction = uint8_t(b >> 6);
  }
  length = uint8_t(n);
  return true;
}

// Picks are packed differently from solution moves, with the column in the high four bits and the
// row in the low four: 0x35 is column 3, row 5. Four bits can hold up to 15, hence the check
// against 7. The layout id and count are set once all picks have passed.
bool readTutorial(const uint8_t* bytes, uint32_t size, uint16_t& layoutId, PuzzleMove* picks, uint8_t& count) {
  layoutId = 0;
  count = 0;
  if (!bytes || size < 3) return false;
  uint32_t n = bytes[2];
  if (n > kMaxMoves || size < 3 + n) return false;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t b = bytes[3 + i];
    if ((b >> 4) > 7 || (b & 0x0F) > 7) return false;
    picks[i].column = int8_t(b >> 4);
    picks[i].row = int8_t(b & 0x0F);
    picks[i].direction = 0;
  }
  layoutId = wce::getLE16(bytes);
  count = uint8_t(n);
  return true;
}

}  // namespace PuzzleFormat

CPuzzleData::CPuzzleData() { setKind(GAME_KIND_PUZZLE_DATA, this); }

CPuzzleData::CPuzzleData(CKZFObject* parent) : CKZFObject(parent) {
  setKind(GAME_KIND_PUZZLE_DATA, this);
  setTag("objpuzz");
}

void CPuzzleData::reset() {
  m_links.bind(*this);
  m_hasTutorial = 0;
  m_planet = 0;
  m_puzzle = 0;
  m_planetName[0] = 0;
  m_tutorialId = 0;
  for (int i = 0; i < 5; ++i) m_layoutIds[i] = m_solutionIds[i] = 0;
  m_solutionLength = 0;
  for (PuzzleMove& m : m_solution) m = PuzzleMove{};
  m_layoutCount = 0;
  for (PuzzleLayoutRecord& r : m_layout) r = PuzzleLayoutRecord{};
  m_tutorialText[0] = 0;
  for (auto& p : m_preview)
    for (auto& c : p)
      for (uint32_t& t : c) t = 0;
}

// `buffer` must hold kMaxRecordBytes, the limit handed to loadResource. A negative result from it
// counts as failure.
bool CPuzzleData::fetch(uint16_t id, uint8_t* buffer, uint32_t& size) {
  size = 0;
  m_links.bind(*this);
  if (!m_links.services) return false;
  return m_links.services->loadResource(kPuzzleResourceType, id, buffer, PuzzleFormat::kMaxRecordBytes, &size) >= 0;
}

// Set m_planet and m_puzzle first. The index is read into a local, so on failure the previous
// planet's ids, name and previews stay. On success loadPreviews also leaves the puzzle chosen by
// m_puzzle loaded.
bool CPuzzleData::loadPlanet() {
  if (m_planet > 15) return false;
  uint8_t buffer[PuzzleFormat::kMaxRecordBytes];
  uint32_t size = 0;
  PuzzlePlanetIndex index;
  if (!fetch(uint16_t(PuzzleFormat::kPlanetIndexBase + m_planet), buffer, size) ||
      !PuzzleFormat::readPlanetIndex(buffer, size, index))
    return false;
  m_tutorialId = index.tutorialId;
  m_hasTutorial = index.tutorialId != 0;
  for (int i = 0; i < 5; ++i) {
    m_layoutIds[i] = index.layoutIds[i];
    m_solutionIds[i] = index.solutionIds[i];
  }
  int i = 0;
  // The cast through uint8_t stops a byte above 127 from being sign-extended: 0xE9 becomes 0x00E9.
  for (; index.name[i]; ++i) m_planetName[i] = WCHAR(uint8_t(index.name[i]));
  m_planetName[i] = 0;
  loadPreviews();
  return true;
}

bool CPuzzleData::loadLayout(uint16_t id) {
  uint8_t buffer[PuzzleFormat::kMaxRecordBytes];
  uint32_t size = 0;
  // Cleared first, so that a failed load counts as an empty layout whatever m_layout still
  // contains.
  m_layoutCount = 0;
  if (!fetch(id, buffer, size)) return false;
  uint32_t count = 0;
  if (!PuzzleFormat::readLayout(buffer, size, m_layout, count)) return false;
  m_layoutCount = count;
  return true;
}

// Needs the ids from loadPlanet. The layout alone decides the result.
bool CPuzzleData::loadPuzzle() {
  m_solutionLength = 0;
  if (m_puzzle > 4 || !loadLayout(m_layoutIds[m_puzzle])) return false;
  // A missing (or unreadable) solution leaves the puzzle without a stored solution.
  uint8_t buffer[PuzzleFormat::kMaxRecordBytes];
  uint32_t size = 0;
  uint8_t length = 0;
  if (fetch(m_solutionIds[m_puzzle], buffer, size) && PuzzleFormat::readSolution(buffer, size, m_solution, length))
    m_solutionLength = length;
  return true;
}

uint16_t CPuzzleData::tutorialStringId(uint8_t planet) {
  switch (planet) {
    case 0: return 3590;
    case 1: return 3591;
    case 2: return 3592;
    case 3: return 3593;
    case 4: return 3594;
    case 6: return 3595;
    case 10: return 3596;
    // Planets without a text of their own, such as 5 or 7, share this one.
    default: return 3549;
  }
}

// The picks take the place of the stored solution in m_solution, so hasSolution and
// getSolutionMove then answer for the tutorial until loadPuzzle runs again.
bool CPuzzleData::loadTutorial() {
  if (!m_hasTutorial) return false;
  uint8_t buffer[PuzzleFormat::kMaxRecordBytes];
  uint32_t size = 0;
  uint16_t layoutId = 0;
  uint8_t count = 0;
  if (!fetch(m_tutorialId, buffer, size) || !PuzzleFormat::readTutorial(buffer, size, layoutId, m_solution, count))
    return false;
  m_solutionLength = count;
  m_tutorialText[0] = 0;
  if (m_links.services) m_links.services->loadString(tutorialStringId(m_planet), m_tutorialText, 156);
  return loadLayout(layoutId);
}

// Borrows loadPuzzle for each of the five puzzles by changing m_puzzle, which overwrites the
// layout and solution every time. A puzzle that fails to load keeps an all-zero preview.
void CPuzzleData::loadPreviews() {
  for (auto& p : m_preview)
    for (auto& c : p)
      for (uint32_t& t : c) t = 0;
  const uint8_t current = m_puzzle;
  for (uint8_t p = 0; p < 5; ++p) {
    m_puzzle = p;
    if (!loadPuzzle()) continue;
    for (uint32_t i = 0; i < m_layoutCount; ++i)
      m_preview[p][m_layout[i].column][m_layout[i].row] = m_layout[i].type;
  }
  // The selection must be restored before the reload, or the last previewed puzzle would remain as
  // the current one.
  m_puzzle = current;
  loadPuzzle();
}

bool CPuzzleData::isMirrored() const {
  const CLevel* level = getAncestorAs<CLevel>(GAME_KIND_LEVEL);
  return level && level->m_mode == GameMode::PuzzleMix;
}

// The stored moves stay unmirrored and are flipped as they are read: column 2 becomes 5, and left
// and right change places. Other directions pass unchanged.
bool CPuzzleData::getSolutionMove(int32_t index, int8_t& column, int8_t& row, uint8_t& direction) const {
  column = row = 0;
  direction = 0;
  if (index < 0 || index >= m_solutionLength || index >= int32_t(PuzzleFormat::kMaxMoves)) return false;
  const PuzzleMove& m = m_solution[index];
  column = m.column;
  row = m.row;
  direction = m.direction;
  if (isMirrored()) {
    column = int8_t(7 - column);
    if (direction == DIR_LEFT)
      direction = DIR_RIGHT;
    else if (direction == DIR_RIGHT)
      direction = DIR_LEFT;
  }
  return true;
}

// The pointer leads into m_layout, so the next load changes what it shows.
const PuzzleLayoutRecord* CPuzzleData::getLayoutRecord(uint32_t index) const {
  return index < m_layoutCount ? &m_layout[index] : nullptr;
}

// Gem types start at 1, so 0 can stand for an empty cell as well as for a position out of range.
uint32_t CPuzzleData::getPreviewType(int puzzle, int column, int row) const {
  if (puzzle < 0 || puzzle > 4 || column < 0 || column > 7 || row < 0 || row > 7) return 0;
  return m_preview[puzzle][column][row];
}

uint16_t CPuzzleData::typeColour(uint32_t type) {
  static const uint8_t kColours[10][3] = {
      {244, 234, 36}, {252, 254, 252}, {60, 174, 244}, {212, 46, 44},  {212, 22, 44},
      {244, 210, 84}, {36, 218, 20},   {172, 174, 180}, {44, 46, 44}, {172, 234, 148},
  };
  if (type < 1 || type > 10) return 0;
  const uint8_t* c = kColours[type - 1];
  return wce::packRgb565(c[0], c[1], c[2]);
}

// Just three bytes are stored; ids, name, layout, solution and previews are fetched again from the
// resources on reading.
KZFResult CPuzzleData::serializeState(KZFDataStream& stream) {
  GameStreamIO io(stream);
  io.u8(m_hasTutorial);
  io.u8(m_planet);
  io.u8(m_puzzle);
  if (!io.ok()) return io.r;
  if (io.reading()) {
    // m_puzzle indexes the five-entry id arrays, so a bad value from the stream is refused before
    // anything is loaded.
    if (m_hasTutorial > 1 || m_planet > 15 || m_puzzle > 4) return KZF_ERR_FAILED;
    // Outside the puzzle modes nothing reads the data: it stays as stored, so that a saved game
    // reads and writes back the same bytes. Missing resources leave it empty.
    const CLevel* level = getAncestorAs<CLevel>(GAME_KIND_LEVEL);
    if (!level || !level->isPuzzleMode()) return KZF_OK;
    // This comes first because it supplies the ids and refreshes m_hasTutorial, which the next
    // test reads. It also loads the ordinary puzzle, so the tutorial has to be loaded after it.
    loadPlanet();
    if (level->m_tutorial && m_hasTutorial)
      loadTutorial();
    else
      loadPuzzle();
  }
  return KZF_OK;
}
