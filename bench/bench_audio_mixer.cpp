// Mixing speed: 32 looping voices of every format but streams, at assorted pitches, rendered in
// the device's 2560-frame buffers for 60 s of 22050 Hz stereo audio. The counter audio_s_per_s
// is seconds of audio mixed per second of wall time (1.0 would be just real time).
#include <benchmark/benchmark.h>

#include <vector>

#include "au_mixer.h"

static void BM_Mix32VoicesSixtySeconds(benchmark::State& state) {
  std::vector<uint8_t> data8(8000), data16(16000);
  for (size_t i = 0; i < data8.size(); ++i) data8[i] = uint8_t((i * 7) & 0xFF);
  for (size_t i = 0; i < data16.size(); i += 2) {
    data16[i] = uint8_t(i);
    data16[i + 1] = uint8_t(i >> 5);
  }
  AuMixer mixer;
  mixer.setMixRate(22050);
  mixer.setStereo(state.range(0) != 0);
  mixer.setChannelCount(32);
  for (int c = 0; c < 32; ++c) {
    AuMixerChannel& ch = mixer.channel(c);
    if (c % 3 == 2) ch.setSample(data16.data(), data16.data() + data16.size(), data16.data() + 200, 4055, AU_FORMAT_S16);
    else ch.setSample(data8.data(), data8.data() + data8.size(), data8.data() + 100, 4055, c % 3 ? AU_FORMAT_S8 : AU_FORMAT_U8);
    ch.setVolume(48);
    ch.setPan(c % 16);
    ch.playNote(3 + c % 4, c % 12);
  }
  std::vector<int16_t> out(2 * 2560);
  const int buffers = 60 * 22050 / 2560;
  for (auto _ : state) {
    for (int b = 0; b < buffers; ++b) mixer.render(out.data(), 2560);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["audio_s_per_s"] =
      benchmark::Counter(double(buffers) * 2560 / 22050, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Mix32VoicesSixtySeconds)->Arg(0)->Arg(1)->ArgName("stereo")->Unit(benchmark::kMillisecond);
