// The device runtime's random generator: a linear congruential generator (state times 214013
// plus 2531011, modulo 2^32; the result is bits 16-30), so that a seed gives the same sequence on
// every machine. One state for the whole program, as the device's runtime keeps it per process.
#include <atomic>

#include "wce_system.h"

namespace wce {
namespace {
std::atomic<uint32_t> g_state{1};
}

void srand(unsigned int seed) { g_state.store(seed, std::memory_order_relaxed); }

int rand() {
  uint32_t s = g_state.load(std::memory_order_relaxed), next;
  do next = s * 214013u + 2531011u;
  while (!g_state.compare_exchange_weak(s, next, std::memory_order_relaxed));
  return int((next >> 16) & 0x7FFF);
}

}  // namespace wce
