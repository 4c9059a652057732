// Song rendering speed: our IT player and mixer against libopenmpt in the same process, rendering
// the same song at the same rate (22050 Hz stereo, 16-bit), without interpolation, volume ramping
// or dither on either side, in the device's 2560-frame buffers. Only the render loops are timed
// (loading and setting up are not), on the thread's CPU clock so that a busy machine's other work
// is not counted; each repetition times ours and theirs, the one first in turn. Songs: the game's
// own as the build makes it, and a busy song written here at 4, 8, 16 and 32 channels. The
// counters are seconds of audio per second of CPU for each and ours_over_openmpt (above 1: ours is
// faster).
#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.hpp>

#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "au_song.h"
#include "au_song_player.h"
#include "song_writer.h"

namespace {

constexpr int kRate = 22050, kBuffer = 2560;

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Every channel busy on every row: chords on all but the last two, whose notes slide, then drums
// on one and a slow slide with an envelope on the other.
songw::Song busySong(int channels) {
  songw::Song s;
  s.channels = channels;
  s.instrumentMode = true;
  songw::Sample tone, noise;
  for (int i = 0; i < 2048; ++i) tone.pcm.push_back(int16_t(((i * 5) % 64 - 32) * 700));
  tone.loop = true;
  tone.loopBegin = 1024;
  uint32_t x = 1;
  for (int i = 0; i < 3000; ++i) {
    x = x * 1103515245u + 12345u;
    noise.pcm.push_back(int16_t(int((x >> 16) & 0xFFFF) - 32768) * int16_t(3000 - i) / 3000);
  }
  s.samples = {tone, noise};
  songw::Instrument lead, drum;
  lead.sample = 1;
  lead.envelope.flags = 1 | 4;
  lead.envelope.nodes = {{64, 0}, {48, 8}, {48, 16}, {0, 40}};
  lead.envelope.sustainBegin = 1;
  lead.envelope.sustainEnd = 2;
  drum.sample = 2;
  s.instruments = {lead, drum};
  const int melodic = channels - 2, drums = channels - 2, slide = channels - 1;
  for (int p = 0; p < 4; ++p) {
    songw::Pattern pat(64, channels);
    for (int r = 0; r < 64; ++r) {
      for (int c = 0; c < melodic; ++c) {
        if ((r + c) % 2 == 0) pat.at(r, c) = songw::Cell{36 + (r * 7 + c * 4 + p * 5) % 36, 1, 40, c == 0 ? 8 : 4, c == 0 ? 0x42 : 0x01};
      }
      pat.at(r, drums) = songw::Cell{r % 4 == 0 ? 48 : 60, 2, 50, 0, 0};
      if (r % 8 == 4) pat.at(r, slide) = songw::Cell{24 + p, 1, -1, 7, 0x10};
    }
    s.patterns.push_back(pat);
  }
  for (int i = 0; i < 12; ++i) s.orders.push_back(uint8_t(i % 4));
  return s;
}

// Renders `seconds` of `file` from order `order` with ours and with libopenmpt.
void compareWithOpenmpt(benchmark::State& state, const std::vector<uint8_t>& file, int order, double seconds) {
  AuImpulseTrackerSong song;
  if (file.empty() || song.loadMemory(file.data(), file.size()) != 0) {
    state.SkipWithError("the song does not load");
    return;
  }
  const int buffers = int(seconds * kRate / kBuffer);
  std::vector<int16_t> out(2 * kBuffer);
  double ours = 0, theirs = 0;
  bool oursFirst = true;
  for (auto _ : state) {
    AuMixer mixer;
    mixer.setMixRate(kRate);
    mixer.setStereo(1);
    std::unique_ptr<AuSongPlayer> player(song.createPlayer());
    player->setFirstMusicChannel(0);  // every one of the song's channels on the mixer, as in the peer
    player->setSong(&song);
    if (player->attachMixer(&mixer) != 0) {
      state.SkipWithError("the player takes no mixer");
      return;
    }
    player->setOrder(order);
    std::unique_ptr<openmpt::module> peer;
    try {
      peer = std::make_unique<openmpt::module>(file);
      peer->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 1);
      peer->set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, 0);
      peer->ctl_set_text("dither", "0");
      peer->set_repeat_count(-1);
      peer->set_position_order_row(order, 0);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    auto renderOurs = [&] {
      const double t0 = threadSeconds();
      for (int b = 0; b < buffers; ++b) mixer.render(out.data(), kBuffer);
      ours += threadSeconds() - t0;
      benchmark::DoNotOptimize(out.data());
    };
    auto renderTheirs = [&] {
      const double t0 = threadSeconds();
      for (int b = 0; b < buffers; ++b) peer->read_interleaved_stereo(kRate, kBuffer, out.data());
      theirs += threadSeconds() - t0;
      benchmark::DoNotOptimize(out.data());
    };
    if (oursFirst) {
      renderOurs();
      renderTheirs();
    } else {
      renderTheirs();
      renderOurs();
    }
    oursFirst = !oursFirst;
  }
  const double n = double(state.iterations());
  state.counters["song_s"] = seconds;
  state.counters["ours_audio_s_per_s"] = seconds * n / ours;
  state.counters["openmpt_audio_s_per_s"] = seconds * n / theirs;
  state.counters["ours_over_openmpt"] = theirs / ours;
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// The game's own song: the first two minutes of its in-game section (order 0), as the game plays it.
static void BM_GameSongOursAgainstOpenmpt(benchmark::State& state) {
  compareWithOpenmpt(state, readFile(GLINTFALL_MUSIC_PATH), 0, 120);
}
BENCHMARK(BM_GameSongOursAgainstOpenmpt)->Unit(benchmark::kMillisecond)->Iterations(6);

// The busy song: 12 orders of 64 rows at speed 6, tempo 125, at each channel count.
static void BM_BusySongOursAgainstOpenmpt(benchmark::State& state) {
  const std::vector<uint8_t> file = songw::writeIt(busySong(int(state.range(0))));
  compareWithOpenmpt(state, file, 0, 12.0 * 64 * 6 * 441 / kRate);
}
BENCHMARK(BM_BusySongOursAgainstOpenmpt)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->ArgName("channels")
    ->Unit(benchmark::kMillisecond)->Iterations(10);
