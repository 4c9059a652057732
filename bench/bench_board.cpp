// Board engine speed against the 10 ms frame budget:
// - moves resolved by the headless harness: the demonstration's move from swap to rest, with its
//   explosions, blasts, refills and cascades, at the game's 20 ms frame time while the board
//   moves. Counters: moves per second, frames per move, and frame_budget_ratio = the mean time
//   of one frame's update over 10 ms (1.0 would use the whole frame).
// - the move search on a full board (snapshot and hint list), as every settle runs it; counter
//   frame_budget_ratio = one search over 10 ms.
#include <benchmark/benchmark.h>

#include <chrono>

#include "game_harness.h"
#include "wce_system.h"

namespace {

constexpr double kFrameBudgetSeconds = 0.010;

void BM_ResolveMoves(benchmark::State& state) {
  CGameHarness h;
  h.setFrameTicks(2);
  h.app().m_recordSounds = false;
  uint32_t seed = 1;
  h.startGame(GameMode::Endless, seed);
  uint64_t moves = 0, frames = 0;
  double seconds = 0;
  for (auto _ : state) {
    if (h.board().m_state != BoardState::Idle || !h.board().autoMove()) {
      state.PauseTiming();
      h.startGame(GameMode::Endless, ++seed);
      state.ResumeTiming();
      continue;
    }
    const auto start = std::chrono::steady_clock::now();
    while (h.board().m_state != BoardState::Idle && h.board().m_state != BoardState::GameOver) {
      h.frame();
      ++frames;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++moves;
  }
  state.counters["moves_per_s"] = seconds > 0 ? double(moves) / seconds : 0.0;
  state.counters["frames_per_move"] = moves ? double(frames) / double(moves) : 0.0;
  state.counters["frame_budget_ratio"] = frames ? seconds / double(frames) / kFrameBudgetSeconds : 0.0;
}
BENCHMARK(BM_ResolveMoves)->Unit(benchmark::kMicrosecond);

void BM_HintSearchFullBoard(benchmark::State& state) {
  CGameHarness h;
  wce::srand(7);
  h.level().m_mode = GameMode::Standard;
  h.board().reset();
  h.board().fillRandom();
  uint64_t searches = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    h.board().refreshSnapshot();
    h.board().findMoves();
    benchmark::DoNotOptimize(h.board().m_hints.m_count);
    ++searches;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["hint_cells"] = h.board().m_hints.getCount();
  state.counters["frame_budget_ratio"] = searches ? seconds / double(searches) / kFrameBudgetSeconds : 0.0;
}
BENCHMARK(BM_HintSearchFullBoard)->Unit(benchmark::kNanosecond);

}  // namespace
