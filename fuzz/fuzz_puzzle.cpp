// Fuzz target for the puzzle resources: hostile 'aBIN' bytes through the four record readers, and
// a planet's records (index, layout, solution, tutorial) served to the puzzle data and built into
// a board in the puzzle modes, plainly, mirrored and as a tutorial, then played a few frames.
// Input: one mode byte, then records as (u16 little-endian length, bytes).
#include <cstdint>
#include <cstring>
#include <vector>

#include "byte_order.h"
#include "game_harness.h"
#include "puzzle_data.h"

namespace {

CGameHarness& harness() {
  static CGameHarness* h = [] {
    auto* p = new CGameHarness();
    p->setFrameTicks(20);
    p->app().m_recordSounds = false;
    return p;
  }();
  return *h;
}

void readAll(const uint8_t* data, uint32_t size) {
  PuzzlePlanetIndex index;
  PuzzleFormat::readPlanetIndex(data, size, index);
  PuzzleLayoutRecord records[PuzzleFormat::kMaxLayout];
  uint32_t count = 0;
  if (PuzzleFormat::readLayout(data, size, records, count) && count > PuzzleFormat::kMaxLayout) __builtin_trap();
  PuzzleMove moves[PuzzleFormat::kMaxMoves];
  uint8_t length = 0;
  if (PuzzleFormat::readSolution(data, size, moves, length) && length > PuzzleFormat::kMaxMoves) __builtin_trap();
  uint16_t layoutId = 0;
  if (PuzzleFormat::readTutorial(data, size, layoutId, moves, length) && length > PuzzleFormat::kMaxMoves)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  readAll(data, uint32_t(size));
  if (size < 1) return 0;
  CGameHarness& h = harness();
  h.app().m_resources.clear();
  // Records in order: planet 0's index (2174), tutorial record 2001, its layout 2000, a layout
  // 2002 and a solution 2003; the index names what it likes.
  const uint16_t ids[] = {2174, 2001, 2000, 2002, 2003};
  size_t at = 1;
  for (uint16_t id : ids) {
    if (at + 2 > size) break;
    size_t n = wce::getLE16(data + at);
    at += 2;
    if (n > size - at) n = size - at;
    h.addResource(id, data + at, n);
    at += n;
  }
  const uint8_t mode = data[0];
  const GameMode gameMode = (mode & 1) ? GameMode::PuzzleMix : GameMode::Puzzle;
  h.startPuzzle(gameMode, 0, uint8_t((mode >> 1) % 5), (mode & 8) != 0);
  int failed = 0;
  h.playSolution(&failed);
  for (int i = 0; i < 20; ++i) h.frame();
  return 0;
}
