// Our 4-bit ADPCM decoder against ffmpeg's decoder of the same scheme, on random nibbles.
#include <random>

#include "au_sample.h"
#include "audio/sound_test_support.h"
#include "peer_audio.h"

using namespace peer_audio;

namespace {


// The raw nibbles in a WAV container whose format tag (0x0020) names the scheme.
std::vector<uint8_t> wrap(const std::vector<uint8_t>& nibbles) {
  std::vector<uint8_t> w = {'R', 'I', 'F', 'F'};
  wce::appendLE32(w, uint32_t(4 + 8 + 18 + 8 + nibbles.size()));
  for (char c : std::string("WAVEfmt ")) w.push_back(uint8_t(c));
  wce::appendLE32(w, 18);
  wce::appendLE16(w, 0x0020);
  wce::appendLE16(w, 1);
  wce::appendLE32(w, 8000);
  wce::appendLE32(w, 4000);
  wce::appendLE16(w, 1);
  wce::appendLE16(w, 4);
  wce::appendLE16(w, 0);
  for (char c : std::string("data")) w.push_back(uint8_t(c));
  wce::appendLE32(w, uint32_t(nibbles.size()));
  w.insert(w.end(), nibbles.begin(), nibbles.end());
  return w;
}

}  // namespace

TEST(PeerAudioAdpcm, RandomNibblesDecodeAsFfmpegDoes) {
  if (!haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir;
  std::mt19937 rng(20240611);
  // Random bytes, then long runs of the largest codes to drive the step and the predictor to
  // their limits, where the clamps matter.
  std::vector<uint8_t> in(6000);
  for (auto& b : in) b = uint8_t(rng());
  for (size_t i = 0; i < 200; ++i) in.push_back(0x77);
  for (size_t i = 0; i < 200; ++i) in.push_back(0xFF);
  for (size_t i = 0; i < 100; ++i) in.push_back(uint8_t(rng()) | 0x66);
  writeFile(dir / "in.wav", wrap(in));
  ASSERT_TRUE(run("ffmpeg -v error -y -i " + (dir / "in.wav") + " -f s16le -acodec pcm_s16le " + (dir / "out.raw")));
  const std::vector<int16_t> ref = asS16(readFile(dir / "out.raw"));
  ASSERT_EQ(ref.size(), in.size() * 2);

  AuSampleDescriptor d;
  AuInitSampleDescriptor(&d);
  ASSERT_EQ(AuSetSampleData(&d, in.data(), uint32_t(in.size()), 2), 0);
  ASSERT_EQ(AuConvertSample(&d, AU_SAMPLE_PCM), 0);
  ASSERT_EQ(d.playLength, ref.size());
  for (size_t i = 0; i < ref.size(); ++i) {
    const int want = (std::max<int>(ref[i], -32767) >> 8) + 128;
    ASSERT_EQ(d.playData[i], want) << "sample " << i;
  }
  AuReleaseSampleDescriptor(&d);
}
