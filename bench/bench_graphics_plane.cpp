// A full 800x480 RGB565 plane copied into the draw target, against memcpy of the same 768000
// bytes, both in the same iteration; ratio is our time over memcpy's (the goal: within 2x).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "kz_plane.h"

namespace {

constexpr int kW = 800, kH = 480;

void BM_PlaneCopy800x480(benchmark::State& state) {
  _SetPixelDepth(16);
  std::vector<uint16_t> source(kW * kH), target(kW * kH), plain(kW * kH);
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint16_t(i * 2654435761u >> 16);
  KZPlaneRecord src{}, dst{};
  src.inUse = dst.inUse = 1;
  KZSetPlaneSize(&src, kW, kH);
  KZSetPlaneSize(&dst, kW, kH);
  _SetPlaneBits(&src, 0, source.data(), kW * 2, kW, kH, 16);
  _SetPlaneBits(&dst, 0, target.data(), kW * 2, kW, kH, 16);
  _DrawToPlaneRecord(&dst);
  KZClearClipRect();
  using clock = std::chrono::steady_clock;
  double oursNs = 0, memcpyNs = 0;
  for (auto _ : state) {
    auto t0 = clock::now();
    KZDrawPlaneAtOrigin(&src);
    benchmark::ClobberMemory();
    auto t1 = clock::now();
    std::memcpy(plain.data(), source.data(), source.size() * 2);
    benchmark::ClobberMemory();
    auto t2 = clock::now();
    oursNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    memcpyNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  state.counters["ours_us"] = oursNs / 1000.0 / double(state.iterations());
  state.counters["memcpy_us"] = memcpyNs / 1000.0 / double(state.iterations());
  state.counters["ratio"] = oursNs / memcpyNs;
  _DrawToPlaneRecord(_GetBackBufferRecord());
}

}  // namespace

BENCHMARK(BM_PlaneCopy800x480);
