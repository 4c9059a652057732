// The software mixer: outputs for tiny inputs worked out by hand, long renders of many voices
// against stepping them a sample at a time, clamping, one-shots and loops to the exact sample,
// periods to steps, rendering split at tick boundaries, the gain by channels in use, no read at or
// past a sample's end, and Ogg Vorbis streams that loop without a gap, step past whole blocks and
// never leave their data when damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "au_mixer.h"
#include "byte_order.h"

namespace {

// A mixer at `rate` with `channels` in use, voice 0 loaded with `data` and started at step 1.0.
struct OneVoice {
  AuMixer mixer;
  std::vector<uint8_t> data;
  OneVoice(std::vector<uint8_t> bytes, int8_t format, int16_t volume, int channels, uint8_t stereo = 0,
           int pan = 8, uint16_t rate = 22050)
      : data(std::move(bytes)) {
    mixer.setMixRate(rate);
    mixer.setChannelCount(channels);
    mixer.setStereo(stereo);
    AuMixerChannel& c = mixer.channel(0);
    c.setSample(data.data(), data.data() + data.size(), nullptr, 4096, format);
    c.setVolume(volume);
    c.setPan(pan);
    c.restart(rate);
  }
  std::vector<int16_t> render(int frames) {
    std::vector<int16_t> out(size_t(frames) * (mixer.stereo() ? 2 : 1), 12345);
    mixer.render(out.data(), frames);
    return out;
  }
};

std::vector<uint8_t> s16(std::initializer_list<int> values) {
  std::vector<uint8_t> b;
  for (int v : values) wce::appendLE16(b, uint16_t(v));
  return b;
}

}  // namespace

// Golden outputs for tiny inputs, worked out by hand from the mixing rule: contribution by
// format, pan split truncating toward zero, gain 768/n, the final arithmetic shift and clamp.
TEST(AuMixer, GoldenOutputsForTinyInputs) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int8_t format;
    int16_t volume;
    int channels;
    uint8_t stereo;
    int pan;
    std::vector<int16_t> expected;
  };
  const std::vector<Case> cases = {
      {"u8 mono", {200, 56, 128}, AU_FORMAT_U8, 64, 4, 0, 8, {13824, -13824, 0}},
      {"s8 mono", {100, 0x9C}, AU_FORMAT_S8, 64, 4, 0, 8, {19200, -19200}},
      // -3 * 128 / 256 truncates to -1, not -2.
      {"s16 mono", s16({1000, -1000, -3}), AU_FORMAT_S16, 128, 4, 0, 8, {1500, -1500, -3}},
      {"s16 clamps high", s16({32767}), AU_FORMAT_S16, 128, 4, 0, 8, {32767}},
      // gain 153: 153 * -1 >> 6 is -3 (arithmetic shift), not -2.
      {"mono shift rounds down", {0xFF}, AU_FORMAT_S8, 1, 5, 0, 8, {-3}},
      {"stereo pan 0", {200}, AU_FORMAT_U8, 64, 4, 1, 0, {25920, 0}},
      {"stereo pan 8", {200}, AU_FORMAT_U8, 64, 4, 1, 8, {12096, 13824}},
      {"stereo pan 15", {200}, AU_FORMAT_U8, 64, 4, 1, 15, {0, 25920}},
      // 7 * -72 / 16 = -31.5 truncates to -31; 192 * -31 >> 5 = -186.
      {"stereo negative pan split", {56}, AU_FORMAT_U8, 1, 4, 1, 8, {-186, -216}},
      {"pan below 0 is 0", {200}, AU_FORMAT_U8, 64, 4, 1, -3, {25920, 0}},
      {"pan above 15 is 15", {200}, AU_FORMAT_U8, 64, 4, 1, 40, {0, 25920}},
  };
  for (const Case& c : cases) {
    OneVoice v(c.bytes, c.format, c.volume, c.channels, c.stereo, c.pan);
    const int frames = int(c.expected.size()) / (c.stereo ? 2 : 1);
    EXPECT_EQ(v.render(frames), c.expected) << c.name;
  }
}

namespace {

// One voice stepped a sample at a time by the mixing rule itself: the reference for the mixer's
// runs. Offsets are bytes into the data; a negative offset is an idle voice.
struct ReferenceVoice {
  const std::vector<uint8_t>* data;
  int8_t format;
  int32_t volume, pan;
  uint32_t step, fraction = 0;
  long offset = 0, loop;  // loop -1: one-shot

  int32_t value() const {
    const uint8_t* p = data->data() + offset;
    if (format == AU_FORMAT_U8) return (int32_t(p[0]) - 128) * volume;
    if (format == AU_FORMAT_S8) return int32_t(int8_t(p[0])) * volume;
    return int32_t(int16_t(wce::getLE16(p))) * volume / 256;
  }
  void mix(int64_t* acc, bool stereo) {
    if (offset < 0) return;
    const int32_t v = value();
    if (stereo) {
      acc[0] += (15 - pan) * v / 16;
      acc[1] += pan * v / 16;
    } else {
      acc[0] += v;
    }
    fraction += step;
    const long advance = long(fraction >> 16) * (format == AU_FORMAT_S16 ? 2 : 1);
    fraction &= 0xFFFF;
    offset = advance < long(data->size()) - offset ? offset + advance : loop;
  }
};

}  // namespace

// Voices of every format, at steps from a crawl to eight samples an output, one-shot or looping,
// at volumes inside and outside 0..255 and every pan, rendered in uneven pieces: every output
// word equals the one that stepping each voice a sample at a time gives.
TEST(AuMixer, RunsGiveWhatSteppingOneSampleAtATimeGives) {
  struct Voice {
    int8_t format;
    uint32_t rate;  // the step is (rate << 16) / 22050
    int16_t volume;
    int pan;
    long loopSample;  // -1: one-shot
  };
  const std::vector<Voice> voices = {
      {AU_FORMAT_U8, 22050, 64, 0, 100},          {AU_FORMAT_S8, 16537, 255, 15, 0},
      {AU_FORMAT_S16, 33075, 128, 8, 37},         {AU_FORMAT_U8, 176400, 200, 3, 500},
      {AU_FORMAT_S8, 7, 48, 11, -1},              {AU_FORMAT_S16, 44100, 256, 5, -1},
      {AU_FORMAT_U8, 12345, 300, 9, 1},           {AU_FORMAT_S16, 99999, -40, 14, 600},
      {AU_FORMAT_S8, 22049, 1000, 1, 999},        {AU_FORMAT_S16, 3, 255, 7, 0},
      {AU_FORMAT_U8, 2000000, 100, 6, 10},        {AU_FORMAT_S8, 30000, 0, 4, 200},
  };
  std::vector<std::vector<uint8_t>> data;
  uint32_t x = 12345;
  for (size_t i = 0; i < voices.size(); ++i) {
    std::vector<uint8_t> bytes(voices[i].format == AU_FORMAT_S16 ? 2000 : 1000);
    for (uint8_t& b : bytes) b = uint8_t((x = x * 1103515245u + 12345u) >> 23);
    data.push_back(std::move(bytes));
  }
  const int pieces[] = {1, 127, 128, 129, 255, 256, 257, 1000, 2560, 7};
  for (uint8_t stereo : {0, 1}) {
    AuMixer m;
    m.setMixRate(22050);
    m.setChannelCount(int(voices.size()));
    m.setStereo(stereo);
    std::vector<ReferenceVoice> reference;
    for (size_t i = 0; i < voices.size(); ++i) {
      const Voice& v = voices[i];
      const int bps = v.format == AU_FORMAT_S16 ? 2 : 1;
      const uint8_t* begin = data[i].data();
      AuMixerChannel& c = m.channel(int(i));
      c.setSample(begin, begin + data[i].size(), v.loopSample < 0 ? nullptr : begin + v.loopSample * bps, 4096,
                  v.format);
      c.setVolume(v.volume);
      c.setPan(v.pan);
      c.restart(v.rate);
      reference.push_back(ReferenceVoice{&data[i], v.format, v.volume, v.pan, c.step(), 0, 0,
                                         v.loopSample < 0 ? -1 : v.loopSample * bps});
    }
    const int64_t gain = 768 / int64_t(voices.size());
    const int width = stereo ? 2 : 1;
    int frame = 0;
    for (int piece : pieces) {
      std::vector<int16_t> out(size_t(piece * width));
      m.render(out.data(), piece);
      for (int f = 0; f < piece; ++f, ++frame) {
        int64_t acc[2] = {0, 0};
        for (ReferenceVoice& r : reference) r.mix(acc, stereo != 0);
        for (int w = 0; w < width; ++w) {
          const int64_t want = std::clamp<int64_t>((gain * acc[w]) >> (stereo ? 5 : 6), -32767, 32767);
          ASSERT_EQ(out[size_t(f * width + w)], want) << (stereo ? "stereo" : "mono") << " frame " << frame << " word " << w;
        }
      }
    }
    EXPECT_TRUE(m.channel(4).isPlaying());  // a crawl through its data
    EXPECT_FALSE(m.channel(5).isPlaying());  // two samples an output: done after 500
  }
}

TEST(AuMixer, FourFullScaleVoicesClampToPlusMinus32767) {
  std::vector<uint8_t> data = {255, 0};
  AuMixer m;
  m.setMixRate(22050);
  m.setChannelCount(4);
  for (int i = 0; i < 4; ++i) {
    m.channel(i).setSample(data.data(), data.data() + 2, nullptr, 4096, AU_FORMAT_U8);
    m.channel(i).setVolume(64);
    m.channel(i).restart(22050);
  }
  int16_t out[2];
  m.render(out, 2);
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[1], -32767);
}

// With 12 channels in use the gain is 64, so mono output equals the summed contributions.
TEST(AuMixer, OneShotPlaysExactlyItsLength) {
  OneVoice v(std::vector<uint8_t>(100, 10), AU_FORMAT_S8, 1, 12);
  auto first = v.render(99);
  EXPECT_TRUE(v.mixer.channel(0).isPlaying());
  auto rest = v.render(51);
  EXPECT_FALSE(v.mixer.channel(0).isPlaying());
  first.insert(first.end(), rest.begin(), rest.end());
  for (int i = 0; i < 150; ++i) EXPECT_EQ(first[size_t(i)], i < 100 ? 10 : 0) << i;
}

TEST(AuMixer, LoopRestartsExactlyAtTheLoopStart) {
  // Nine samples with values 1..9, looping from the fifth, at step 2.0: the step from the last
  // sample overshoots the end by one, and the voice must land on the loop start, not after it.
  std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  AuMixer m;
  m.setMixRate(11025);
  m.setChannelCount(12);
  AuMixerChannel& c = m.channel(0);
  c.setSample(data.data(), data.data() + 9, data.data() + 4, 4096, AU_FORMAT_S8);
  c.setVolume(1);
  c.restart(22050);
  ASSERT_EQ(c.step(), 131072u);
  int16_t out[11];
  m.render(out, 11);
  const int16_t expected[11] = {1, 3, 5, 7, 9, 5, 7, 9, 5, 7, 9};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

TEST(AuMixer, PeriodToStep) {
  struct Case {
    uint32_t factor;
    uint16_t rate;
    int32_t period;
    uint32_t step;
    int32_t half;
  };
  const Case cases[] = {
      {4096, 22050, 1712, 24556, 856},
      {4281, 22050, 1712, 23511, 856},  // an 8000 Hz effect at the reference period: 7910 Hz
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data(4, 0);
    AuMixer m;
    m.setMixRate(c.rate);
    m.setChannelCount(1);
    m.channel(0).setSample(data.data(), data.data() + 4, nullptr, c.factor, AU_FORMAT_U8);
    m.channel(0).setPeriod(c.period);
    EXPECT_EQ(m.channel(0).step(), c.step) << c.factor;
    EXPECT_EQ(m.channel(0).halfPeriod(), c.half);
  }
  EXPECT_EQ(AuRateFactorForRate(8000), 4281u);
  EXPECT_EQ(AuRateFactorForRate(0), 0u);
}

TEST(AuMixer, PeriodWithoutARateKeepsOrRefusesPitch) {
  std::vector<uint8_t> data(4, 0);
  AuMixer m;
  m.setMixRate(22050);
  m.setChannelCount(1);
  AuMixerChannel& c = m.channel(0);
  c.setSample(data.data(), data.data() + 4, nullptr, 1, AU_FORMAT_U8);
  c.restart(22050);
  c.setPeriod(2);  // x = (1 * 1) >> 12 = 0: the step stays
  EXPECT_EQ(c.step(), 65536u);
  c.setSample(data.data(), data.data() + 4, nullptr, 0, AU_FORMAT_U8);
  c.playAtPeriod(1712);  // no rate factor: cannot start by period
  EXPECT_FALSE(c.isPlaying());
  // playNote doubles the octave-shifted period: octave 4, C gives period 3424, half 1712.
  c.setSample(data.data(), data.data() + 4, nullptr, 4096, AU_FORMAT_U8);
  c.playNote(4, 0);
  EXPECT_TRUE(c.isPlaying());
  EXPECT_EQ(c.halfPeriod(), 1712);
}

TEST(AuMixer, RenderSplitsAtTickBoundaries) {
  struct Log {
    std::vector<int32_t> mixed;
    int32_t answer;
  };
  auto cb = [](AuMixer*, void* arg, int32_t mixed) -> int32_t {
    auto* log = static_cast<Log*>(arg);
    log->mixed.push_back(mixed);
    return log->answer;
  };
  AuMixer m;
  m.setMixRate(22050);
  m.setChannelCount(4);
  Log log{{}, 1000};
  m.setTickCallback(cb, &log);
  std::vector<int16_t> out(2560);
  m.render(out.data(), 2560);
  EXPECT_EQ(log.mixed, (std::vector<int32_t>{0, 1000, 1000}));
  EXPECT_EQ(m.samplesToNextTick(), 440);
  EXPECT_EQ(m.samplesSinceTick(), 560);

  // A callback that asks for no frames is called once per frame rather than forever.
  Log zero{{}, 0};
  m.setTickCallback(cb, &zero);
  m.render(out.data(), 100);
  EXPECT_EQ(zero.mixed.size(), 100u);
}

TEST(AuMixer, SetChannelCountStopsEverythingAndChangesTheGain) {
  std::vector<uint8_t> data(64, 10);
  AuMixer m;
  m.setMixRate(22050);
  m.setChannelCount(4);
  for (int i = 0; i < 4; ++i) {
    m.channel(i).setSample(data.data(), data.data() + 64, nullptr, 4096, AU_FORMAT_S8);
    m.channel(i).setVolume(1);
    m.channel(i).restart(22050);
  }
  m.setChannelCount(6);
  for (int i = 0; i < 32; ++i) EXPECT_FALSE(m.channel(i).isPlaying());
  int16_t out[1];
  m.render(out, 1);
  EXPECT_EQ(out[0], 0);
  m.channel(0).setSample(data.data(), data.data() + 64, nullptr, 4096, AU_FORMAT_S8);
  m.channel(0).setVolume(1);
  m.channel(0).restart(22050);
  m.render(out, 1);
  EXPECT_EQ(out[0], 20);  // 128 * 10 >> 6
}

TEST(AuMixer, NoChannelsInUseRendersSilence) {
  AuMixer m;  // channel count 0 after construction
  m.setMixRate(22050);
  for (uint8_t stereo : {0, 1}) {
    m.setStereo(stereo);
    std::vector<int16_t> out(stereo ? 600 : 300, 99);
    m.render(out.data(), 300);
    for (int16_t s : out) EXPECT_EQ(s, 0);
  }
}

// Positions that would lie outside the data: the voice idles instead of reading there. The
// data sits at the end of its own heap block, so a read past it trips the address sanitizer.
TEST(AuMixer, NeverReadsAtOrPastTheEnd) {
  enum Kind { Empty, PositionPastEnd, LoopPastEnd, OddSixteenBit };
  for (Kind k : {Empty, PositionPastEnd, LoopPastEnd, OddSixteenBit}) {
    auto block = std::make_unique<uint8_t[]>(5);
    std::memset(block.get(), 7, 5);
    uint8_t* end = block.get() + 5;
    AuMixer m;
    m.setMixRate(22050);
    m.setChannelCount(12);
    AuMixerChannel& c = m.channel(0);
    switch (k) {
      case Empty: c.setSample(end, end, nullptr, 4096, AU_FORMAT_S8); break;
      case PositionPastEnd: c.setSample(block.get(), end, nullptr, 4096, AU_FORMAT_S8); break;
      case LoopPastEnd: c.setSample(block.get(), end, end, 4096, AU_FORMAT_S8); break;
      case OddSixteenBit: c.setSample(block.get(), end, block.get(), 4096, AU_FORMAT_S16); break;
    }
    c.setVolume(1);
    c.restart(22050);
    if (k == PositionPastEnd) c.setPosition(5 * 256);
    int16_t out[16];
    m.render(out, 16);
    if (k == Empty || k == PositionPastEnd) {
      EXPECT_EQ(out[0], 0) << k;
    }
    if (k == LoopPastEnd) {
      EXPECT_EQ(out[4], 7);  // plays once, as a one-shot
      EXPECT_EQ(out[5], 0);
      EXPECT_FALSE(c.isPlaying());
    }
    if (k == OddSixteenBit) {
      EXPECT_EQ(out[2], 7);  // 0x0707 / 256: loops over the two whole samples
    }
  }
}

namespace {

std::vector<uint8_t> readFixture(const char* name) {
  std::ifstream in(std::string(GLINTFALL_SOURCE_DIR) + "/tests/audio/fixtures/" + name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The whole stream decoded straight through the decoder, as the reference.
std::vector<int16_t> decodeAll(const std::vector<uint8_t>& ogg) {
  FILE* f = fmemopen(const_cast<uint8_t*>(ogg.data()), ogg.size(), "rb");
  OggVorbis_File vf;
  std::vector<int16_t> pcm;
  if (ov_open(f, &vf, nullptr, 0) != 0) return pcm;
  char buf[4096];
  int bs = 0;
  long n;
  while ((n = ov_read(&vf, buf, sizeof buf, &bs)) > 0)
    for (long i = 0; i + 1 < n; i += 2) pcm.push_back(int16_t(wce::getLE16(reinterpret_cast<const uint8_t*>(buf + i))));
  ov_clear(&vf);
  return pcm;
}

}  // namespace

// Mono output at 12 channels, volume 256: each output sample is the decoded sample itself.
TEST(AuMixer, StreamPlaysLoopsWithoutAGapAndEnds) {
  const std::vector<uint8_t> ogg = readFixture("tone-mono-11025.ogg");
  ASSERT_FALSE(ogg.empty());
  const std::vector<int16_t> ref = decodeAll(ogg);
  ASSERT_GT(ref.size(), 1000u);
  const int n = int(ref.size());
  for (bool looping : {false, true}) {
    AuMixer m;
    m.setMixRate(11025);
    m.setChannelCount(12);
    AuMixerChannel& c = m.channel(0);
    ASSERT_EQ(c.setSample(ogg.data(), ogg.data() + ogg.size(), looping ? ogg.data() : nullptr, 0, AU_FORMAT_STREAM), 0);
    EXPECT_EQ(c.rateFactor(), 0x20AB000u / 11025);
    c.setVolume(256);
    c.restart(0);
    EXPECT_EQ(c.step(), 65536u);
    std::vector<int16_t> out(size_t(2 * n + 50));
    m.render(out.data(), int(out.size()));
    for (int i = 0; i < 2 * n + 50; ++i) {
      int16_t want = (looping || i < n) ? ref[size_t(i % n)] : 0;
      if (out[size_t(i)] != want) {
        ADD_FAILURE() << (looping ? "looping" : "one-shot") << " differs at " << i;
        break;
      }
    }
    EXPECT_EQ(c.isPlaying(), looping);
  }
}

TEST(AuMixer, StreamStepsPastWholeDecodedBlocksInOneGo) {
  // A stream carries its overshoot into the next block, so output sample i is source sample
  // (i * step) >> 16, even when one step passes more than a whole block (period 4: ~642x).
  const std::vector<uint8_t> ogg = readFixture("tone-mono-11025.ogg");
  const std::vector<int16_t> ref = decodeAll(ogg);
  for (int32_t period : {106, 4}) {
    AuMixer m;
    m.setMixRate(11025);
    m.setChannelCount(12);
    AuMixerChannel& c = m.channel(0);
    ASSERT_EQ(c.setSample(ogg.data(), ogg.data() + ogg.size(), nullptr, 0, AU_FORMAT_STREAM), 0);
    c.setVolume(256);
    c.restart(0);
    c.setPeriod(period);
    const uint64_t step = c.step();
    ASSERT_GT(step, 65536u * 15);
    std::vector<int16_t> out(ref.size() * 65536 / step + 3);
    m.render(out.data(), int(out.size()));
    for (size_t i = 0; (i * step >> 16) < ref.size(); ++i) ASSERT_EQ(out[i], ref[i * step >> 16]) << period << " " << i;
    EXPECT_FALSE(c.isPlaying());
  }
}

TEST(AuMixer, DamagedStreamsNeverEscapeTheirData) {
  const std::vector<uint8_t> ogg = readFixture("tone-mono-11025.ogg");
  ASSERT_FALSE(ogg.empty());
  // Not a stream at all: refused, and the channel cannot start.
  {
    std::vector<uint8_t> junk(200, 0x55);
    AuMixer m;
    m.setMixRate(11025);
    m.setChannelCount(1);
    EXPECT_LT(m.channel(0).setSample(junk.data(), junk.data() + junk.size(), nullptr, 0, AU_FORMAT_STREAM), 0);
    m.channel(0).restart(0);
    EXPECT_FALSE(m.channel(0).isPlaying());
    EXPECT_FALSE(m.channel(0).isStreamOpen());
  }
  // Damage in the audio pages, and a stream cut short: it plays what it can, looping or not, and
  // each copy lives in a block of its own size so that reading beyond it is caught.
  for (size_t cut : {ogg.size(), ogg.size() - 700}) {
    for (bool looping : {false, true}) {
      auto copy = std::make_unique<uint8_t[]>(cut);
      std::memcpy(copy.get(), ogg.data(), cut);
      for (size_t i = ogg.size() / 2; i < ogg.size() / 2 + 64 && i < cut; ++i) copy[i] ^= 0xA5;
      AuMixer m;
      m.setMixRate(11025);
      m.setChannelCount(2);
      AuMixerChannel& c = m.channel(0);
      if (c.setSample(copy.get(), copy.get() + cut, looping ? copy.get() : nullptr, 0, AU_FORMAT_STREAM) != 0) continue;
      c.setVolume(256);
      c.restart(0);
      std::vector<int16_t> out(20000);
      m.render(out.data(), int(out.size()));
      if (!looping) {
        EXPECT_FALSE(c.isPlaying());
      }
    }
  }
}
