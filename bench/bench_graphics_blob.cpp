// Blob drawing against SDL2's own blitter: a 52x52 RGB565 blob with a round mask, blended at
// alpha 128 (and copied opaque), drawn at 64 places on an 800x480 RGB565 surface by our drawer and
// by SDL_BlitSurface with a colour key, RLE acceleration on (SDL's fastest path for a keyed
// surface), the same alpha and blend mode. Both draw onto the same target; each repetition times
// a loop of ours and a loop of SDL's, the one first in turn, so that neither pays for the other's
// data in the cache. Times are the thread's CPU time, so that a busy machine's other work is not
// counted. The counter ratio is our time over SDL's (below 1 is faster).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>
#include <vector>

#include "gfxenc.h"
#include "kz_app_shell.h"
#include "kz_blob.h"
#include "kz_plane.h"

namespace {

constexpr int kW = 800, kH = 480, kSide = 52, kPlaces = 64;
constexpr uint16_t kKey = 0xF81F;  // SDL's colour key; never a blob colour below

void BM_Blob52Masked(benchmark::State& state) {
  const int alpha = int(state.range(0));
  _SetPixelDepth(16);
  KZGetConfiguration()->blobTableLength = 2000;
  KZGetConfiguration()->blobSetTableLength = 50;
  _AllocBlobTables();

  gfxenc::BstBlob b;
  b.id = 1;
  b.width = b.height = kSide;
  std::vector<uint16_t> keyed(kSide * kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const int dx = x - kSide / 2, dy = y - kSide / 2;
      const bool in = dx * dx + dy * dy < (kSide / 2) * (kSide / 2);
      const uint16_t c = uint16_t(((x * 31 / kSide) << 11) | ((y * 63 / kSide) << 5) | ((x + y) & 15));
      b.pixels.push_back(c);
      b.drawn.push_back(in);
      keyed[y * kSide + x] = in ? c : kKey;
    }
  gfxenc::BstOptions opt;
  std::vector<uint8_t> bytes;
  std::string err;
  gfxenc::writeBst({b}, opt, bytes, &err);
  auto set = std::make_unique<KZBlobSet>();
  set->loadFromMemory(bytes.data(), bytes.size());
  _AddBlobSet(std::move(set));

  std::vector<uint16_t> target16(kW * kH, 0x4208);
  KZPlaneRecord target{};
  target.inUse = 1;
  KZSetPlaneSize(&target, kW, kH);
  _SetPlaneBits(&target, 0, target16.data(), kW * 2, kW, kH, 16);
  _DrawToPlaneRecord(&target);

  SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(keyed.data(), kSide, kSide, 16, kSide * 2, SDL_PIXELFORMAT_RGB565);
  SDL_Surface* dst = SDL_CreateRGBSurfaceWithFormatFrom(target16.data(), kW, kH, 16, kW * 2, SDL_PIXELFORMAT_RGB565);
  SDL_SetColorKey(src, SDL_TRUE, kKey);
  SDL_SetSurfaceRLE(src, 1);
  if (alpha < 256) {
    SDL_SetSurfaceAlphaMod(src, Uint8(alpha));
    SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_BLEND);
  } else {
    SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
  }
  int px[kPlaces], py[kPlaces];
  for (int i = 0; i < kPlaces; ++i) {
    px[i] = (i * 97) % (kW - kSide);
    py[i] = (i * 61) % (kH - kSide);
  }

  auto now = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
  };
  constexpr int kRounds = 16;  // each timed loop draws the 64 places this many times
  double oursNs = 0, theirsNs = 0;
  bool oursFirst = true;
  auto drawOurs = [&] {
    const double t0 = now();
    for (int k = 0; k < kRounds; ++k)
      for (int i = 0; i < kPlaces; ++i) KZDrawBlob(1, int16_t(px[i]), int16_t(py[i]), 0, alpha);
    oursNs += now() - t0;
    benchmark::DoNotOptimize(target16.data());
  };
  auto drawTheirs = [&] {
    const double t0 = now();
    for (int k = 0; k < kRounds; ++k)
      for (int i = 0; i < kPlaces; ++i) {
        SDL_Rect r{px[i], py[i], kSide, kSide};
        SDL_BlitSurface(src, nullptr, dst, &r);
      }
    theirsNs += now() - t0;
    benchmark::DoNotOptimize(target16.data());
  };
  // SDL encodes its RLE form at the first blit; that is set-up, not drawing.
  {
    SDL_Rect r{0, 0, kSide, kSide};
    SDL_BlitSurface(src, nullptr, dst, &r);
  }
  for (auto _ : state) {
    if (oursFirst) {
      drawOurs();
      drawTheirs();
    } else {
      drawTheirs();
      drawOurs();
    }
    oursFirst = !oursFirst;
  }
  const double n = double(state.iterations()) * kPlaces * kRounds;
  state.counters["ours_ns_per_blob"] = oursNs / n;
  state.counters["sdl_ns_per_blob"] = theirsNs / n;
  state.counters["ratio"] = oursNs / theirsNs;
  SDL_FreeSurface(src);
  SDL_FreeSurface(dst);
  _DrawToPlaneRecord(_GetBackBufferRecord());
  KZStopGraphicsBlob();
}

}  // namespace

BENCHMARK(BM_Blob52Masked)->Arg(128)->Arg(256)->ArgName("alpha");
