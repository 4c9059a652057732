// An Ogg Vorbis tone made by oggenc, played by our mixer, against oggdec's decode of the file.
#include "au_mixer.h"
#include "peer_audio.h"

using namespace peer_audio;

TEST(PeerAudioOgg, MixerStreamMatchesOggdec) {
  if (!haveProgram("sox") || !haveProgram("oggenc") || !haveProgram("oggdec"))
    GTEST_SKIP() << "sox or vorbis-tools is not installed";
  TempDir dir;
  ASSERT_TRUE(run("sox -n -r 22050 -b 16 -c 1 " + (dir / "tone.wav") + " synth 0.5 sine 300-900 vol 0.6"));
  ASSERT_TRUE(run("oggenc -Q -q 3 -o " + (dir / "tone.ogg") + " " + (dir / "tone.wav")));
  ASSERT_TRUE(run("oggdec -Q -R -b 16 -e 0 -s 1 -o " + (dir / "ref.raw") + " " + (dir / "tone.ogg")));
  const std::vector<uint8_t> ogg = readFile(dir / "tone.ogg");
  const std::vector<int16_t> ref = asS16(readFile(dir / "ref.raw"));
  ASSERT_GT(ref.size(), 10000u);

  // 12 channels in use and volume 256 make each mono output sample the decoded sample itself.
  AuMixer m;
  m.setMixRate(22050);
  m.setChannelCount(12);
  AuMixerChannel& c = m.channel(0);
  ASSERT_EQ(c.setSample(ogg.data(), ogg.data() + ogg.size(), nullptr, 0, AU_FORMAT_STREAM), 0);
  c.setVolume(256);
  c.restart(0);
  std::vector<int16_t> out(ref.size() + 100);
  m.render(out.data(), int(out.size()));
  int worst = 0;
  for (size_t i = 0; i < ref.size(); ++i) worst = std::max(worst, std::abs(out[i] - ref[i]));
  EXPECT_LE(worst, 4) << "the integer decoder drifts from the reference";
  for (size_t i = ref.size(); i < out.size(); ++i) EXPECT_EQ(out[i], 0);
  EXPECT_FALSE(c.isPlaying());
}
