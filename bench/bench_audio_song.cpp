// Song rendering speed: our IT player and mixer against openmpt123 rendering the same song to raw
// PCM at the same rate (22050 Hz stereo, no interpolation), both measured in the same run: the
// game's own song as the build makes it, and a busy song written here. The counters are seconds of
// audio per second of wall time for each, and ours_over_openmpt (above 1: ours is faster).
// openmpt123's figure includes starting the program and loading the song, a few milliseconds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "au_song.h"
#include "au_song_player.h"
#include "song_writer.h"

namespace {

// Eight channels busy on every row: chords, a bass line with slides, drums and an envelope.
songw::Song busySong() {
  songw::Song s;
  s.channels = 8;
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
  for (int p = 0; p < 4; ++p) {
    songw::Pattern pat(64, 8);
    for (int r = 0; r < 64; ++r) {
      for (int c = 0; c < 6; ++c) {
        if ((r + c) % 2 == 0) pat.at(r, c) = songw::Cell{36 + (r * 7 + c * 4 + p * 5) % 36, 1, 40, c == 0 ? 8 : 4, c == 0 ? 0x42 : 0x01};
      }
      pat.at(r, 6) = songw::Cell{r % 4 == 0 ? 48 : 60, 2, 50, 0, 0};
      if (r % 8 == 4) pat.at(r, 7) = songw::Cell{24 + p, 1, -1, 7, 0x10};
    }
    s.patterns.push_back(pat);
  }
  for (int i = 0; i < 12; ++i) s.orders.push_back(uint8_t(i % 4));
  return s;
}

// Renders `seconds` of `file` from order `order` (openmpt123's sub-song `subsong`) with ours and
// with openmpt123, 22050 Hz stereo without interpolation, each iteration timing both.
void compareWithOpenmpt(benchmark::State& state, const std::vector<uint8_t>& file, const std::string& path,
                        int order, int subsong, double seconds) {
  AuImpulseTrackerSong song;
  if (file.empty() || song.loadMemory(file.data(), file.size()) != 0) {
    state.SkipWithError("the song does not load");
    return;
  }
  const bool haveOpenmpt = std::system("command -v openmpt123 >/dev/null 2>&1") == 0;
  const int buffers = int(seconds * 22050 / 2560);
  std::vector<int16_t> out(2 * 2560);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    AuMixer mixer;
    mixer.setMixRate(22050);
    mixer.setStereo(1);
    std::unique_ptr<AuSongPlayer> player(song.createPlayer());
    player->setSong(&song);
    player->attachMixer(&mixer);
    player->setOrder(order);
    auto t0 = std::chrono::steady_clock::now();
    for (int b = 0; b < buffers; ++b) mixer.render(out.data(), 2560);
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(out.data());
    ours += std::chrono::duration<double>(t1 - t0).count();
    if (haveOpenmpt) {
      const std::string cmd = "openmpt123 --quiet --batch --stdout --samplerate 22050 --channels 2 --no-float --filter 1 "
                              "--subsong " + std::to_string(subsong) + " --end-time " + std::to_string(seconds) + " '" +
                              path + "' > /dev/null 2>&1";
      auto t2 = std::chrono::steady_clock::now();
      if (std::system(cmd.c_str()) != 0) {
        state.SkipWithError("openmpt123 failed");
        return;
      }
      theirs += std::chrono::duration<double>(std::chrono::steady_clock::now() - t2).count();
    }
  }
  const double n = double(state.iterations());
  state.counters["song_s"] = seconds;
  state.counters["ours_audio_s_per_s"] = seconds * n / ours;
  if (haveOpenmpt) {
    state.counters["openmpt_audio_s_per_s"] = seconds * n / theirs;
    state.counters["ours_over_openmpt"] = theirs / ours;
  }
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// The game's own song: the first two minutes of its in-game section (order 0), as the game plays it.
static void BM_GameSongOursAgainstOpenmpt(benchmark::State& state) {
  const std::string path = GLINTFALL_MUSIC_PATH;
  compareWithOpenmpt(state, readFile(path), path, 0, 0, 120);
}
BENCHMARK(BM_GameSongOursAgainstOpenmpt)->Unit(benchmark::kMillisecond)->Iterations(5);

// The busy song above: 12 orders of 64 rows at speed 6, tempo 125.
static void BM_BusySongOursAgainstOpenmpt(benchmark::State& state) {
  const std::vector<uint8_t> file = songw::writeIt(busySong());
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "glintfall-bench-song.it";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  compareWithOpenmpt(state, file, path.string(), 0, 0, 12.0 * 64 * 6 * 441 / 22050);
  std::filesystem::remove(path);
}
BENCHMARK(BM_BusySongOursAgainstOpenmpt)->Unit(benchmark::kMillisecond)->Iterations(5);
