// Fuzz target for the saved board: hostile bytes read as the level's saved state (the level, the
// move log, the puzzle data, the board and its gems); a state that reads is then played for a few
// frames, undone through the move log, and written back, which must succeed.
#include <cstdint>
#include <memory>

#include "game_harness.h"
#include "kzf_data_stream.h"

namespace {

CGameHarness& harness() {
  static CGameHarness* h = [] {
    auto* p = new CGameHarness();
    p->setFrameTicks(7);
    p->app().m_recordSounds = false;
    return p;
  }();
  return *h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  CGameHarness& h = harness();
  CLevel& level = h.level();
  if (KZFLoadState(level, data, uint32_t(size)) != KZF_OK) return 0;
  for (int i = 0; i < 30; ++i) h.frame();
  if (level.isPuzzleMode()) level.m_board.m_moveLog.undo();
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t stored = 0;
  if (KZFStoreState(level, bytes, stored) != KZF_OK) __builtin_trap();
  return 0;
}
