// CPuzzleData: the current puzzle of the puzzle modes as the 'aBIN' resources give it: the
// planet's index (tutorial id, five layout and solution ids, name), the puzzle's starting layout
// and stored solution, a planet's tutorial picks and text, and the miniature previews of the
// planet's five puzzles. The resource bytes are little-endian and come from outside the program
// (resource databases beside it are searched first), so the readers below check every count and
// value and refuse a bad record whole. It builds no board: the board places the layout.
#pragma once

#include <cstdint>

#include "game_links.h"
#include "game_types.h"
#include "kzf_object.h"

struct PuzzleMove {
  int8_t column = 0;
  int8_t row = 0;
  uint8_t direction = 0;  // DIR_*
};

struct PuzzleLayoutRecord {
  uint32_t type = 0;
  uint8_t blast = 0;
  uint8_t countdown = 0;
  uint8_t column = 0;
  uint8_t row = 0;
};

struct PuzzlePlanetIndex {
  uint16_t tutorialId = 0;
  uint16_t layoutIds[5] = {};
  uint16_t solutionIds[5] = {};
  char name[25] = {};
};

// The readers of the four record kinds. Each returns false, and leaves its outputs cleared, for a
// record that is too short for its counts or holds a value out of range.
namespace PuzzleFormat {
constexpr uint16_t kPlanetIndexBase = 2174;
constexpr uint16_t kFirstId = 2000;
constexpr uint16_t kLastId = 2189;
constexpr uint32_t kMaxLayout = 64;
constexpr uint32_t kMaxMoves = 30;
constexpr uint32_t kMaxName = 24;
constexpr uint32_t kMaxRecordBytes = 512;

bool readPlanetIndex(const uint8_t* bytes, uint32_t size, PuzzlePlanetIndex& out);
// Refuses more than 64 records, a type outside 1..10, a blast flag above 1 and a cell named twice.
bool readLayout(const uint8_t* bytes, uint32_t size, PuzzleLayoutRecord* records, uint32_t& count);
// Reads at most 30 moves of a longer solution.
bool readSolution(const uint8_t* bytes, uint32_t size, PuzzleMove* moves, uint8_t& length);
// Refuses more than 30 picks and a pick outside the board.
bool readTutorial(const uint8_t* bytes, uint32_t size, uint16_t& layoutId, PuzzleMove* picks, uint8_t& count);
}  // namespace PuzzleFormat

class CPuzzleData : public CKZFObject {
 public:
  CPuzzleData();
  explicit CPuzzleData(CKZFObject* parent);

  KZFResult serializeState(KZFDataStream& stream) override;

  void reset();
  bool loadPlanet();
  bool loadPuzzle();
  bool loadTutorial();
  void loadPreviews();
  // The move at `index` of the solution (or tutorial picks); mirrored in PuzzleMix.
  bool getSolutionMove(int32_t index, int8_t& column, int8_t& row, uint8_t& direction) const;
  const PuzzleLayoutRecord* getLayoutRecord(uint32_t index) const;
  bool hasSolution() const { return m_solutionLength != 0; }
  uint32_t getPreviewType(int puzzle, int column, int row) const;
  static uint16_t typeColour(uint32_t type);
  static uint16_t tutorialStringId(uint8_t planet);

  CGameLinks m_links;
  uint8_t m_hasTutorial = 0;
  uint8_t m_planet = 0;
  uint8_t m_puzzle = 0;
  WCHAR m_planetName[25] = {};
  uint16_t m_tutorialId = 0;
  uint16_t m_layoutIds[5] = {};
  uint16_t m_solutionIds[5] = {};
  uint8_t m_solutionLength = 0;
  PuzzleMove m_solution[PuzzleFormat::kMaxMoves];
  uint32_t m_layoutCount = 0;
  PuzzleLayoutRecord m_layout[PuzzleFormat::kMaxLayout];
  WCHAR m_tutorialText[156] = {};
  uint32_t m_preview[5][8][8] = {};

 private:
  bool fetch(uint16_t id, uint8_t* buffer, uint32_t& size);
  bool loadLayout(uint16_t id);
  bool isMirrored() const;
};
