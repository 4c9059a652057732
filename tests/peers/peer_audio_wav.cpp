// WAV files written by sox and ffmpeg: the play data we find is the PCM that sox reads from them.
#include "au_sample.h"
#include "peer_audio.h"

using namespace peer_audio;

TEST(PeerAudioWav, FilesFromSoxAndFfmpeg) {
  if (!haveProgram("sox") || !haveProgram("ffmpeg")) GTEST_SKIP() << "sox or ffmpeg is not installed";
  struct Case {
    const char* name;
    std::string make;  // writes OUT
    // Sixteen bits hold rates up to 65535, so 64000 fits but 96000 would not.
    uint16_t rate;
    uint16_t bits;
  };
  // The last case depends on its rate: above 48000 Hz ffmpeg writes the extensible header even for
  // one 16-bit channel.
  const std::vector<Case> cases = {
      {"sox 8-bit, fmt 16", "sox -n -r 8000 -b 8 -c 1 OUT synth 0.05 sine 440", 8000, 8},
      {"sox 16-bit, fmt 16", "sox -n -r 22050 -b 16 -c 1 OUT synth 0.05 sine 440", 22050, 16},
      {"ffmpeg 16-bit with a LIST chunk", "ffmpeg -v error -y -f lavfi -i sine=f=440:r=22050:d=0.05 -ac 1 -c:a pcm_s16le -metadata title=Glint OUT", 22050, 16},
      {"ffmpeg 8-bit, odd data length", "ffmpeg -v error -y -f lavfi -i sine=f=440:r=22050:d=0.05 -ac 1 -c:a pcm_u8 -metadata artist=Us OUT", 22050, 8},
      {"ffmpeg extensible, fmt 40", "ffmpeg -v error -y -f lavfi -i sine=f=440:r=64000:d=0.05 -ac 1 -c:a pcm_s16le OUT", 64000, 16},
  };
  // The cases share this folder and overwrite the same two files, so the ffmpeg commands need -y.
  TempDir dir;
  for (const Case& c : cases) {
    std::string cmd = c.make;
    // Only the first OUT is replaced, and a command without one would make replace throw.
    cmd.replace(cmd.find("OUT"), 3, dir / "in.wav");
    ASSERT_TRUE(run(cmd + " 2>/dev/null")) << c.name;
    // Raw output drops the header but keeps the sample width and encoding, so the bytes can be
    // compared directly.
    ASSERT_TRUE(run("sox " + (dir / "in.wav") + " -t raw " + (dir / "out.raw"))) << c.name;
    const std::vector<uint8_t> wav = readFile(dir / "in.wav");
    const std::vector<uint8_t> pcm = readFile(dir / "out.raw");
    AuSampleDescriptor d;
    AuInitSampleDescriptor(&d);
    // The last argument is 1 for a whole WAV file; the ADPCM test passes 2 with bare nibbles.
    ASSERT_EQ(AuSetSampleData(&d, wav.data(), uint32_t(wav.size()), 1), 0) << c.name;
    EXPECT_EQ(d.rate, c.rate) << c.name;
    EXPECT_EQ(d.bits, c.bits) << c.name;
    // Both lengths are in bytes: 400 samples at 8 bits make 400. This must hold before the
    // comparison below, which reads pcm.size() bytes from playData.
    ASSERT_EQ(d.playLength, pcm.size()) << c.name;
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), d.playData)) << c.name;
  }
}

TEST(PeerAudioWav, CompressedFilesAreRefused) {
  if (!haveProgram("sox")) GTEST_SKIP() << "sox is not installed";
  TempDir dir;
  // u-law, with an 18-byte format chunk: not PCM, so not a sample we can play.
  ASSERT_TRUE(run("sox -n -r 8000 -e u-law -c 1 " + (dir / "u.wav") + " synth 0.05 sine 440"));
  const std::vector<uint8_t> wav = readFile(dir / "u.wav");
  AuSampleDescriptor d;
  AuInitSampleDescriptor(&d);
  EXPECT_EQ(AuSetSampleData(&d, wav.data(), uint32_t(wav.size()), 1), -1);
  // A refused file must also leave the descriptor empty, not just return an error.
  EXPECT_EQ(d.state, AU_SAMPLE_EMPTY);
}
