// Plane decoding against zlib's own inflate of the same picture: an 800x480 picture of at most
// 256 colours, stored as 'aPLN' palette and LZ and as 'aPLN' zlib, each decoded into an 800x480
// plane, and the picture's RGB565 bytes inflated by zlib's uncompress, all in the same iteration.
// The ratios are each decode's time over the inflate's.
#include <zlib.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "gfxenc.h"
#include "kz_plane_image.h"

namespace {

constexpr int kW = 800, kH = 480;

gfxenc::PlnSource picture() {
  gfxenc::PlnSource s;
  s.width = kW;
  s.height = kH;
  for (int i = 0; i < 200; ++i) s.palette.push_back(uint16_t(((i % 32) << 11) | ((i * 3 % 64) << 5) | (31 - i % 32)));
  uint32_t seed = 1;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      seed = seed * 1103515245u + 12345u;
      int v = (y / 3) % 120;  // bands
      const int dx = x - 400, dy = y - 240;
      if (dx * dx + dy * dy < 150 * 150) v = 120 + (x / 8 + y / 8) % 40;  // a disc of tiles
      if ((seed >> 28) == 0) v = 160 + int(seed >> 20) % 40;                // dither
      s.indices.push_back(uint8_t(v));
      s.pixels.push_back(s.palette[v]);
    }
  return s;
}

struct Plane {
  std::vector<uint16_t> px = std::vector<uint16_t>(kW * kH);
  KZPlaneRecord rec{};
  Plane() {
    rec.inUse = 1;
    rec.width = kW;
    rec.height = kH;
    _SetPlaneBits(&rec, 0, px.data(), kW * 2, kW, kH, 16);
  }
};

void BM_DecodePlane800x480(benchmark::State& state) {
  _SetPixelDepth(16);
  gfxenc::PlnSource s = picture();
  std::vector<uint8_t> lz, zl;
  std::string err;
  gfxenc::writePln(s, gfxenc::PlnEncoding::PaletteLz, lz, &err);
  gfxenc::writePln(s, gfxenc::PlnEncoding::Zlib, zl, &err);
  KZPlnHeader hl, hz;
  _ReadPlnHeader(lz.data(), lz.size(), &hl);
  _ReadPlnHeader(zl.data(), zl.size(), &hz);
  const uint8_t* zlibStream = zl.data() + hz.headerLength;  // the same RGB565 bytes, zlib-packed
  Plane a, b;
  std::vector<uint8_t> inflated(kW * kH * 2);
  using clock = std::chrono::steady_clock;
  double lzNs = 0, zlNs = 0, inflateNs = 0;
  for (auto _ : state) {
    auto t0 = clock::now();
    _Load16BPPPlaneFromPLNMemPtr(&a.rec, hl, lz.data() + hl.headerLength);
    auto t1 = clock::now();
    _Load16BPPPlaneFromPLNMemPtr(&b.rec, hz, zlibStream);
    auto t2 = clock::now();
    uLongf n = uLongf(inflated.size());
    uncompress(inflated.data(), &n, zlibStream, uLong(hz.packedSize));
    auto t3 = clock::now();
    benchmark::DoNotOptimize(a.px.data());
    benchmark::DoNotOptimize(b.px.data());
    benchmark::DoNotOptimize(inflated.data());
    lzNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    zlNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    inflateNs += std::chrono::duration<double, std::nano>(t3 - t2).count();
  }
  const double it = double(state.iterations());
  state.counters["lz_ms"] = lzNs / 1e6 / it;
  state.counters["zlib_plane_ms"] = zlNs / 1e6 / it;
  state.counters["inflate_ms"] = inflateNs / 1e6 / it;
  state.counters["lz_ratio"] = lzNs / inflateNs;
  state.counters["zlib_plane_ratio"] = zlNs / inflateNs;
  state.counters["lz_bytes"] = double(lz.size());
  state.counters["zlib_bytes"] = double(zl.size());
}

}  // namespace

BENCHMARK(BM_DecodePlane800x480)->Unit(benchmark::kMillisecond);
