// The sound-effect tool: its encoders against our decoders, its recipe refusals, and every effect
// the build made, played through our device as the game plays it. The renders are left in the
// build folder (sounds-rendered/) for listening.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "au_sample.h"
#include "au_waveout_device.h"
#include "byte_order.h"
#include "effects.h"
#include "encoders.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty vector, not an error, because the iterators of a
// failed stream are at their end from the start. A caller that needs the bytes has to test for
// that itself.
std::vector<uint8_t> readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Starts at phase zero, so the first sample is 0. The amplitude must stay within 32767, since the
// rounded value is cast to 16 bits without clamping.
std::vector<int16_t> sine(size_t n, double hz, double rate, double amplitude) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = int16_t(std::lround(amplitude * std::sin(2 * 3.14159265358979 * hz * double(i) / rate)));
  return v;
}

TEST(SoundEncoders, AdpcmDecodesToWhatTheEncoderAimedAt) {
  // A tone that swells from silence to near full scale and back, as effects do.
  std::vector<int16_t> in = sine(8000, 440, 8000, 30000);
  // Half a sine over the whole length is the envelope: factor 0 at the first sample, 1 at sample
  // 4000, almost 0 at the last. It must run before the extra sample is appended, which would
  // otherwise be shaped too.
  for (size_t i = 0; i < in.size(); ++i) in[i] = int16_t(double(in[i]) * std::sin(3.14159265 * double(i) / double(in.size())));
  in.push_back(1234);  // an odd count: the last byte holds one sample
  const std::vector<uint8_t> coded = soundgen::encodeAdpcm(in);
  // Two samples share a byte, so 8001 samples need 4001 bytes. Decoding yields two output bytes
  // for each, 8002 in all, one more than went in.
  ASSERT_EQ(coded.size(), (in.size() + 1) / 2);
  std::vector<uint8_t> out(2 * coded.size());
  _DecodeAdpcm(nullptr, coded.data(), uint32_t(coded.size()), out.data());
  double signal = 0, noise = 0, worstLate = 0;
  // Stops before the appended sample, which is not part of the tone and would count as noise.
  for (size_t i = 0; i < in.size() - 1; ++i) {
    // The decoder writes unsigned 8-bit samples around 128, so both sides are brought to a signed
    // 8-bit scale: an input of 30000 becomes about 117.
    const double want = in[i] / 256.0, got = double(out[i]) - 128;
    signal += want * want;
    noise += (want - got) * (want - got);
    // Watches the last quarter only, from sample 6001 on. ADPCM codes differences, so a mismatch
    // between the two sides' running state adds up and shows most clearly near the end.
    if (i > in.size() * 3 / 4) worstLate = std::max(worstLate, std::fabs(want - got));
  }
  // 25 dB means the noise holds less than about 1/316 of the signal's energy.
  EXPECT_GT(10 * std::log10(signal / noise), 25.0) << "the decoded tone is not the tone";
  EXPECT_LT(worstLate, 12.0) << "encoder and decoder drifted apart";
}

TEST(SoundEncoders, WavFilesParseAsThePcmTheyHold) {
  for (int bits : {8, 16}) {
    SCOPED_TRACE(bits);
    const std::vector<int16_t> pcm = sine(1001, 300, 11025, 20000);  // odd: the 8-bit chunk is padded
    const std::vector<uint8_t> wav = soundgen::encodeWav(pcm, 11025, bits);
    EXPECT_EQ(wav.size() % 2, 0u);
    AuSampleDescriptor d;
    AuInitSampleDescriptor(&d);
    ASSERT_EQ(AuSetSampleData(&d, wav.data(), uint32_t(wav.size()), 1), 0);
    EXPECT_EQ(d.rate, 11025);
    EXPECT_EQ(d.bits, bits);
    // The play length counts bytes, 1001 at 8 bits and 2002 at 16, so the pad byte of the 8-bit
    // file must not be included.
    ASSERT_EQ(d.playLength, pcm.size() * size_t(bits / 8));
    for (size_t i = 0; i < pcm.size(); ++i) {
      // 8-bit WAV samples are unsigned with silence at 128, while 16-bit ones are signed
      // little-endian. At 8 bits the expected value loses its low byte by rounding down: 300 is
      // stored as 129 and comes back as 256.
      const int got = bits == 8 ? (int(d.playData[i]) - 128) << 8 : int16_t(wce::getLE16(d.playData + 2 * i));
      ASSERT_EQ(got, bits == 8 ? (pcm[i] >> 8) << 8 : pcm[i]) << i;
    }
  }
}

TEST(SoundRecipes, RefusesWhatItCannotMakeWithTheLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"sound 4001 Tick apcm 22050\n", "line 1: apcm sounds are always 8000 Hz"},
      {"sound 4001 Tick wave16\n", "line 1: wave16 needs a rate"},
      {"sound 4001 Tick mp3 22050\n", "line 1: unknown format mp3"},
      {"sound 4001 ../x wave8 8000\n", "line 1: a sound's name is letters and digits"},
      {"sound 4001 A apcm\n  voice sine 1000\nsound 4001 B apcm\n", "line 3: sound 4001 is defined twice"},
      {"sound 4001 A apcm\n  voice hum 1000\n", "line 2: a voice is"},
      {"sound 4001 A apcm\n  voice sine 1000 wobble 3\n", "line 2: unknown voice option wobble"},
      {"sound 4001 A apcm\n  notes sine step 0.1 : C5 H5\n", "line 2: bad note H5"},
      {"sound 4001 A apcm\n  length 0\n", "line 2: length is"},
      {"sound 4001 A apcm # comment\n  length 0.1\n", "line 1: sound A has no voice"},
      {"  voice sine 100\n", "line 1: an indented line belongs to no sound"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    std::vector<soundgen::SoundRecipe> out;
    std::string error;
    EXPECT_FALSE(soundgen::parseSounds(k.text, out, error));
    // A search from position 0 can match only at the very start, so this is a prefix test. The
    // table may therefore give just the beginning of a long message, but the line number is always
    // compared.
    EXPECT_EQ(error.rfind(k.error, 0), 0u) << error;
  }
}

TEST(SoundRecipes, NotesFollowTheirStepAndThePeakIsTheGain) {
  std::vector<soundgen::SoundRecipe> out;
  std::string error;
  ASSERT_TRUE(soundgen::parseSounds("sound 7 Up wave16 8000\n  length 0.5\n  gain 0.5\n"
                                    "  notes sine step 0.2 decay 0.05 : A4 . A5\n",
                                    out, error))
      << error;
  // Three steps but two voices: the dot takes up its 0.2 seconds without making a voice, which
  // puts A5 at 2 * 0.2 = 0.4.
  ASSERT_EQ(out[0].voices.size(), 2u);
  EXPECT_DOUBLE_EQ(out[0].voices[1].at, 0.4);
  EXPECT_NEAR(out[0].voices[1].freq, 440, 0.01);  // C5 is middle C, so A5 is 440 Hz
  const std::vector<int16_t> pcm = soundgen::renderSound(out[0]);
  ASSERT_EQ(pcm.size(), 4000u);
  int peak = 0;
  for (int16_t v : pcm) peak = std::max(peak, std::abs(int(v)));
  // The gain sets the peak of the finished mix, here about 16383, whatever the voices add up to.
  EXPECT_NEAR(peak, 0.5 * 32767, 2);
  // Near silence before the third step's note: the skipped step started nothing.
  for (size_t i = 2800; i < 3200; ++i) ASSERT_LT(std::abs(int(pcm[i])), 40) << i;
  // Sample 3200 is 0.4 seconds at 8000 Hz. Four samples later a 440 Hz sine has covered 0.22 of a
  // cycle and is close to its first crest.
  EXPECT_GT(std::abs(int(pcm[3200 + 4])), 40);
}

// One line of the manifest, with the file name already joined to the manifest's folder.
struct Effect {
  std::string type;
  int id;
  fs::path file;
};

// Loads what the build produced and the recipes it should match; the tests pair the two by id. A
// fatal failure in SetUp keeps gtest from running the test body, so the tests can rely on both
// lists having been read.
class BuiltSounds : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path dir = fs::path(GLINTFALL_BINARY_DIR) / "sounds";
    std::ifstream in(dir / "sounds.manifest");
    ASSERT_TRUE(in) << "the build makes " << dir / "sounds.manifest";
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream w(line);
      Effect e;
      std::string file;
      // Fields are split at white space, so a file name cannot contain a space; anything after the
      // third field is ignored.
      ASSERT_TRUE(w >> e.type >> e.id >> file) << line;
      e.file = dir / file;
      effects.push_back(e);
    }
    const std::vector<uint8_t> text = readFile(fs::path(GLINTFALL_SOURCE_DIR) / "assets/sounds/sounds.txt");
    std::string error;
    ASSERT_TRUE(soundgen::parseSounds(std::string(text.begin(), text.end()), recipes, error)) << error;
  }
  std::vector<Effect> effects;
  std::vector<soundgen::SoundRecipe> recipes;
};

TEST_F(BuiltSounds, EveryEffectTheGamePlaysInEachKind) {
  std::set<int> ids;
  std::map<std::string, int> kinds;
  for (const Effect& e : effects) {
    EXPECT_TRUE(ids.insert(e.id).second) << e.id << " twice";
    ++kinds[e.type];
  }
  // Comparing whole sets catches an effect too many as well as one that is absent.
  EXPECT_EQ(ids, (std::set<int>{4001, 4002, 4003, 4004, 4005, 4006, 4007, 4008, 4009, 4010, 4011, 4012, 4013, 4014,
                                4015, 4016, 4017, 4018, 4019, 4021, 4023, 4026}));
  EXPECT_GE(kinds["WAVE"], 1);
  EXPECT_GE(kinds["aPCM"], 1);
  EXPECT_GE(kinds["OGGV"], 1);
  // The lookups above insert a key that is absent with count 0, so they prove that each kind
  // occurs, while this size proves there is no fourth one.
  EXPECT_EQ(kinds.size(), 3u);
}

// Written beside and renamed in, because the sox peer check may read the renders while this runs.
void writeWav(const fs::path& p, const std::vector<int16_t>& pcm) {
  const std::vector<uint8_t> b = soundgen::encodeWav(pcm, 22050, 16);
  fs::path part = p;
  part += ".part";
  // The stream is a temporary, closed at the end of this statement, so the data has been handed
  // over before the rename below.
  std::ofstream(part, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  fs::rename(part, p);
}

// Each effect through the device's own start (ADPCM converted, Ogg streamed) at its native rate,
// the way the audio manager starts it, until the voice falls idle.
TEST_F(BuiltSounds, EachPlaysItsLengthAtItsLevelThroughOurDevice) {
  const fs::path renders = fs::path(GLINTFALL_BINARY_DIR) / "sounds-rendered";
  fs::create_directories(renders);
  for (const Effect& e : effects) {
    SCOPED_TRACE(e.file.filename().string());
    const soundgen::SoundRecipe* r = nullptr;
    for (const auto& k : recipes)
      if (k.id == e.id) r = &k;
    ASSERT_NE(r, nullptr);
    const std::vector<uint8_t> bytes = readFile(e.file);
    ASSERT_FALSE(bytes.empty());
    AuSampleDescriptor d;
    AuInitSampleDescriptor(&d);
    // The same kind numbers AuSetSampleData takes elsewhere: 1 is a WAV file, as in the parse test
    // above.
    const int kind = e.type == "OGGV" ? 3 : e.type == "aPCM" ? 2 : 1;
    ASSERT_EQ(AuSetSampleData(&d, bytes.data(), uint32_t(bytes.size()), kind), 0);

    // A new device for each effect means no earlier voice is left over, which is why the sample
    // must land on channel 0.
    std::unique_ptr<AuWin32AudioDevice> device(AuWin32AudioDevice::create());
    ASSERT_EQ(device->configure(), 0);
    device->setVolume(64);  // the device's effects volume at full volume on a normal device
    // Starts at a value that is no channel, so the check for 0 also proves that playSample wrote
    // its result.
    int32_t channel = -2;
    ASSERT_EQ(device->playSample(&d, 65535, 30, &channel, 1), 0);
    ASSERT_EQ(channel, 0);
    AuMixer* mixer = device->getMixer();
    std::vector<int16_t> pcm;
    int16_t block[256];
    // The limit of ten seconds ends the loop if a voice never falls idle; the length check below
    // then reports it.
    while (mixer->channel(0).isPlaying() && pcm.size() < 22050u * 10) {
      mixer->render(block, 256);
      pcm.insert(pcm.end(), block, block + 256);
    }
    writeWav(renders / (e.file.stem().string() + ".wav"), pcm);
    // Four effect channels and volume 64 give three quarters of the sample's own level.
    int peak = 0;
    size_t last = 0;
    for (size_t i = 0; i < pcm.size(); ++i) {
      peak = std::max(peak, std::abs(int(pcm[i])));
      if (std::abs(int(pcm[i])) > 30) last = i;
    }
    // A gain of 0.5 gives about 12288, so the peak has to lie between roughly 10444 and 13516.
    const double expected = 0.75 * r->gain * 32767;
    EXPECT_GT(peak, expected * 0.85);
    EXPECT_LT(peak, std::min(expected * 1.1, 32000.0));
    // Whole blocks of 256 samples are rendered, so the end can be up to 11.6 ms late. The fixed
    // 0.02 covers that and the rest grows with the length: a one-second sound may be off by 0.04.
    EXPECT_NEAR(double(pcm.size()) / 22050, r->length, 0.02 + 0.02 * r->length) << "the voice's length";
    EXPECT_GT(double(last) / 22050, r->length * 0.4) << "it falls silent too soon";
    AuReleaseSampleDescriptor(&d);
  }
}

}  // namespace
