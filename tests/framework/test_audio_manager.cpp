// The audio manager: effects with pan, pitch and volume on the device's channels, its gates, the
// volumes and mutes in the settings record, and the game's song started at the order positions
// the game uses, stopped, restarted and dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "audio/sound_test_support.h"
#include "byte_order.h"
#include "kzf_application.h"
#include "kz_system.h"
#include "kzf_audio_manager.h"

using namespace sound_test;

namespace {

struct AudioManager : SoundRig {
  CKZFApplication app;
  // Made and deleted by hand so that it lives strictly between the rig's SetUp and TearDown; held
  // as a plain member, it would outlast the rig's TearDown.
  CKZFAudioManager* audio = nullptr;

  void SetUp() override {
    SoundRig::SetUp();
    // The samples go in before init takes the sample table. Samples added later need a rebuild by
    // the resource manager, as in the test of the game's own effects.
    source->put(KZ_RESOURCE_WAVE, 4001, wav16(22050));
    source->put(KZ_RESOURCE_WAVE, 4011, wav16(22050, 22050, 660));
    source->put(KZ_RESOURCE_OGG, 4002, fixture("tone-mono-11025.ogg"));
    source->put(KZ_RESOURCE_ADPCM, 4010, Bytes(4000, 0x71));
    // The program folder is the build folder, where the build puts the game's song.
    wce::setModulePath((std::filesystem::path(GLINTFALL_BINARY_DIR) / "glintfall2").string());
    audio = new CKZFAudioManager(&app);
    ASSERT_EQ(audio->init(), KZF_OK);
  }
  void TearDown() override {
    // This also runs after a test that has already shut the manager down, or when init failed in
    // SetUp, so shutdown has to bear repeated calls.
    audio->shutdown();
    delete audio;
    wce::setModulePath("");
    SoundRig::TearDown();
  }
  AuMixerChannel& channel(int32_t c) { return *audio->getChannel(c); }
};

TEST_F(AudioManager, InitStartsTheSoundAndTakesTheDeviceAndTable) {
  EXPECT_EQ(audio->getKind(), KZF_KIND_AUDIO);
  EXPECT_EQ(audio->getDevice(), KZGetSoundDevice());
  EXPECT_TRUE(wce::headless::audioIsOpen());
  EXPECT_EQ(audio->isSoundAvailable(), 1);
  EXPECT_EQ(audio->getEffectsVolume(), 256);
  EXPECT_EQ(static_cast<AuMultichannelAudioDevice*>(audio->getDevice())->getEffectsVolume(), 64);
}

TEST_F(AudioManager, EffectsPlayWithPitchPanAndVolume) {
  const struct {
    int32_t note, pan, volume;
    int32_t halfPeriod;  // 0: the sample's own rate
    // A pan outside 0 to 15 is expected as 8, as with 16 and -1. The channel's volume is a quarter
    // of the request: 512 gives 128 and 128 gives 32. Half-periods halve with each octave, so from
    // note -12 to note 12 they fall from 1712 to 428.
    int16_t wantPan, wantVolume;
  } cases[] = {
      {0, 8, 256, 0, 8, 64},       {2, 3, 256, 762, 3, 64},    {-12, 16, 256, 1712, 8, 64},
      {4, -1, 512, 678, 8, 128},   {7, 15, 256, 570, 15, 64},  {12, 0, 256, 428, 0, 64},
      {11, 8, 128, 453, 8, 32},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.note);
    audio->stopAllSounds();
    int32_t c = -5;
    audio->playSound(4011, k.pan, k.note, k.volume, 30, 0, &c);
    ASSERT_GE(c, 0);
    AuMixerChannel& ch = channel(c);
    EXPECT_TRUE(ch.isPlaying());
    EXPECT_EQ(ch.pan(), k.wantPan);
    EXPECT_EQ(ch.volume(), k.wantVolume);
    if (k.halfPeriod == 0) {
      // The step is 16.16 fixed point, so this is 65536: one source sample for each output sample.
      EXPECT_EQ(ch.step(), (22050u << 16) / 22050u) << "native rate";
    } else {
      EXPECT_EQ(ch.halfPeriod(), k.halfPeriod);
    }
    EXPECT_EQ(ch.loop(), nullptr);
  }
  // An octave up sounds twice as fast as an octave down sounds slow.
  int32_t up = -1, down = -1;
  audio->stopAllSounds();
  audio->playSound(4011, 8, 12, 256, 30, 0, &up);
  audio->playSound(4011, 8, -12, 256, 30, 0, &down);
  // The half-periods in the table above agree: 1712 / 428 = 4 for two octaves. The tolerance
  // leaves room for the rounding of periods and steps.
  EXPECT_NEAR(double(channel(up).step()) / double(channel(down).step()), 4.0, 0.02);
}

TEST_F(AudioManager, EveryKindOfSamplePlaysAndLoopsWhenAsked) {
  for (uint16_t id : {4001, 4002, 4010}) {
    SCOPED_TRACE(id);
    audio->stopAllSounds();
    int32_t c = -1;
    audio->playSound(id, 8, 5, 256, 30, 1, &c);
    ASSERT_GE(c, 0);
    EXPECT_TRUE(channel(c).isPlaying());
    EXPECT_NE(channel(c).loop(), nullptr);
  }
  // The mix that reaches the output, past the two buffers queued before, is not silent.
  wce::headless::pullAudio(2 * 4 * 2560);
  // A frame is 4 bytes, so this pull is 2560 frames or 10240 bytes, after 20480 bytes thrown away.
  // What it holds comes from 4010, the last id, because each pass of the loop stops the sound
  // before it.
  const std::vector<uint8_t> out = wce::headless::pullAudio(4 * 2560);
  int peak = 0;
  for (size_t i = 0; i + 1 < out.size(); i += 2)
    peak = std::max(peak, std::abs(int(int16_t(wce::getLE16(out.data() + i)))));
  EXPECT_GT(peak, 1000);
}

TEST_F(AudioManager, GatesLeaveTheChannelUntouched) {
  const struct {
    const char* why;
    uint16_t id;
    uint32_t loudness;
    uint8_t restart, exit;
  } cases[] = {{"loudness 1", 4011, 1, 0, 0}, {"restart", 4011, 3, 1, 0}, {"exit", 4011, 3, 0, 1},
               {"below the table", 3999, 3, 0, 0}, {"past it", 4064, 3, 0, 0}, {"empty entry", 4020, 3, 0, 0}};
  // Each case closes one gate and leaves the others open, so a sound that gets through points at
  // that gate. Id 4020 lies inside the table, but the fixture puts nothing under it.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    audio->stopAllSounds();
    audio->setLoudness(k.loudness);
    app.m_restartRequested = k.restart;
    app.m_exitRequested = k.exit;
    int32_t c = 77;
    audio->playSound(k.id, 8, 0, 256, 30, 0, &c);
    // The 77 put in beforehand must survive: a gated call writes no channel number at all, not
    // even a negative one.
    EXPECT_EQ(c, 77);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(channel(i).isPlaying());
  }
  app.m_restartRequested = app.m_exitRequested = 0;
}

TEST_F(AudioManager, VolumesAndMutesLiveInTheSettings) {
  ASSERT_EQ(audio->loadImpulseTrackerSong(u"glintfall2-music.it"), 0);
  AuMultichannelAudioDevice* device = static_cast<AuMultichannelAudioDevice*>(audio->getDevice());
  audio->setEffectsVolume(128);
  EXPECT_EQ(KZGetSPrefs()->trackerVolume1, 128);
  EXPECT_EQ(device->getEffectsVolume(), 32);
  audio->setEffectsMuted(1);
  // Muting reaches the device but not the setting: the stored 128 stays, and unmuting brings the
  // device back to 32 from it.
  EXPECT_EQ(device->getEffectsVolume(), 0);
  EXPECT_EQ(audio->getEffectsVolume(), 128);
  audio->setEffectsMuted(0);
  EXPECT_EQ(device->getEffectsVolume(), 32);

  audio->setMusicVolume(200);
  // 64 * 200 is 12800, which shifted right by 8 gives 50, the value that unmuting must bring back
  // below.
  EXPECT_EQ(audio->getPlayer()->volume(), (64 * 200) >> 8);
  audio->setMusicMuted(1);
  EXPECT_EQ(audio->getPlayer()->volume(), 0);
  EXPECT_EQ(KZGetSPrefs()->trackerVolume0, 200);
  EXPECT_EQ(audio->isMusicMuted(), 1);
  audio->setMusicMuted(0);
  EXPECT_EQ(audio->getPlayer()->volume(), 50);
}

// Runs the output for about `seconds` and returns the order the player has reached.
int32_t playFor(CKZFAudioManager* audio, double seconds) {
  // Time moves by pulling output, not by a clock. One pull is 2560 frames, about 0.116 s, and the
  // loop rounds up: 1.0 s takes 9 pulls and 0.5 s takes 5. A song must be loaded first, since the
  // player is used without a check.
  const int bytes = 4 * 2560;
  for (double t = 0; t < seconds; t += 2560.0 / 22050) wce::headless::pullAudio(bytes);
  return audio->getPlayer()->order();
}

TEST_F(AudioManager, TheSongStartsAtTheGamesOrderPositions) {
  ASSERT_EQ(audio->loadImpulseTrackerSong(u"glintfall2-music.it"), 0);
  ASSERT_NE(audio->getSong(), nullptr);
  ASSERT_GE(audio->getSong()->m_orderCount, 202);
  // The highest position, 201, is why at least 202 orders are required. 140 comes twice to check
  // that a position already playing can be started again.
  for (int16_t position : {201, 140, 140, 0, 120}) {
    SCOPED_TRACE(position);
    audio->playSongFrom(position);
    EXPECT_EQ(audio->getSongPosition(), position);
    EXPECT_EQ(audio->getPlayer()->mixer(), static_cast<AuMultichannelAudioDevice*>(audio->getDevice())->getMixer());
    EXPECT_EQ(audio->getPlayer()->firstMusicChannel(), 4);
    const int32_t order = playFor(audio, 1.0);
    EXPECT_EQ(order, position) << "a second in, still in the section's first order";
    bool sounding = false;
    for (int c = 4; c < audio->getPlayer()->mixer()->channelCount(); ++c) sounding |= channel(c).isPlaying();
    EXPECT_TRUE(sounding);
  }
  // Effects still take channels 0 to 3 while the music plays.
  int32_t c = -1;
  audio->playSound(4011, 8, 0, 256, 30, 0, &c);
  EXPECT_GE(c, 0);
  EXPECT_LT(c, 4);
}

TEST_F(AudioManager, StoppingAndStartingTheMusic) {
  ASSERT_EQ(audio->loadImpulseTrackerSong(u"glintfall2-music.it"), 0);
  audio->playSongFrom(0);
  playFor(audio, 0.5);
  // Position -1 stops the music by taking the song from the player. The player and the loaded song
  // both stay, so the later start at 0 needs no new load.
  audio->playSongFrom(-1);
  EXPECT_EQ(audio->getPlayer()->song(), nullptr);
  // These two pulls let what was queued before the stop run out; silence is checked on the pull
  // after them.
  playFor(audio, 0.2);
  const std::vector<uint8_t> quiet = wce::headless::pullAudio(4 * 2560);
  EXPECT_TRUE(std::all_of(quiet.begin(), quiet.end(), [](uint8_t b) { return b == 0; })) << "the music fell silent";
  audio->playSongFrom(0);
  EXPECT_EQ(audio->getPlayer()->song(), audio->getSong());
  EXPECT_EQ(playFor(audio, 0.5), 0);
}

TEST_F(AudioManager, AMissingSongOrAnOldPlatformLeavesNoMusic) {
  EXPECT_LT(audio->loadImpulseTrackerSong(u"no-such-song.it"), 0);
  EXPECT_EQ(audio->getSong(), nullptr);
  EXPECT_EQ(audio->getPlayer(), nullptr);
  audio->playSongFrom(0);  // nothing to play
  EXPECT_EQ(audio->getSongPosition(), 0);

  setIdentity([](wce::DeviceIdentity& id) {
    id.osMajor = 3;
    id.osMinor = 0;
    id.osBuild = 9348;
  });
  // Major 3 and minor 0 make 3 * 256 + 0 = 768. This is checked first, so that the refusal below
  // is known to come from the changed platform.
  ASSERT_EQ(KZGetPlatformVersionCode(), 768);
  EXPECT_EQ(audio->loadImpulseTrackerSong(u"glintfall2-music.it"), KZF_ERR_NOT_HERE);
  EXPECT_NE(audio->getSong(), nullptr) << "the song object stays";
  EXPECT_EQ(audio->getPlayer(), nullptr);
}

TEST_F(AudioManager, ShutdownDropsTheMusicAndASecondFindsNothing) {
  ASSERT_EQ(audio->loadImpulseTrackerSong(u"glintfall2-music.it"), 0);
  audio->playSongFrom(140);
  playFor(audio, 0.2);
  EXPECT_EQ(audio->shutdown(), KZF_OK);
  EXPECT_EQ(audio->getPlayer(), nullptr);
  EXPECT_EQ(audio->getSong(), nullptr);
  EXPECT_EQ(audio->getDevice(), nullptr);
  EXPECT_EQ(KZGetSoundDevice(), nullptr);
  EXPECT_EQ(KZGetSampleTable(), nullptr);
  EXPECT_FALSE(wce::headless::audioIsOpen());
  EXPECT_EQ(audio->shutdown(), KZF_OK);
  // With the device gone, the call must return without touching c, so the 3 survives.
  int32_t c = 3;
  audio->playSound(4011, 8, 0, 256, 30, 0, &c);
  EXPECT_EQ(c, 3);
}

// The game's own effects, as the build made them, reach the table through a rebuild of the
// resource sources and play through the manager as the game asks for them.
TEST_F(AudioManager, TheGamesEffectsPlayAsTheGameAsksForThem) {
  const std::filesystem::path dir = std::filesystem::path(GLINTFALL_BINARY_DIR) / "sounds";
  std::ifstream manifest(dir / "sounds.manifest");
  ASSERT_TRUE(manifest);
  std::vector<uint16_t> ids;
  std::string line;
  while (std::getline(manifest, line)) {
    std::istringstream w(line);
    std::string type, file;
    int id = 0;
    // Blank lines, comments and lines without all three fields are passed over silently; the count
    // of 22 below catches an entry lost that way.
    if (line.empty() || line[0] == '#' || !(w >> type >> id >> file)) continue;
    ASSERT_EQ(type.size(), 4u);
    // The four letters become one number with the first in the top byte: "WAVE" would give
    // 0x57415645. The length check above keeps this read inside the string.
    const KZTypeCode code = wce::getBE32(reinterpret_cast<const uint8_t*>(type.data()));
    std::ifstream in(dir / file, std::ios::binary);
    source->put(code, uint16_t(id), Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    ids.push_back(uint16_t(id));
  }
  ASSERT_EQ(ids.size(), 22u);
  KZGetResourceManager()->setGraphicsModeAndLanguage(0, 1033);
  for (uint16_t id : ids) {
    SCOPED_TRACE(id);
    audio->stopAllSounds();
    int32_t c = -1;
    audio->playSound(id, 4, 0, 256, 30, 0, &c);
    ASSERT_GE(c, 0);
    EXPECT_TRUE(channel(c).isPlaying());
    EXPECT_EQ(channel(c).pan(), 4);
  }
  // The low-time tick at double volume, and the cascade chime raised by 4 to 12 semitones.
  audio->stopAllSounds();
  int32_t c = -1;
  audio->playSound(4001, 8, 0, 512, 30, 0, &c);
  ASSERT_GE(c, 0);
  EXPECT_EQ(channel(c).volume(), 128);
  for (int32_t pitch : {4, 8, 10, 12}) {
    SCOPED_TRACE(pitch);
    audio->stopAllSounds();
    audio->playSound(4005, 8, pitch, 256, 30, 0, &c);
    ASSERT_GE(c, 0);
    // Notes 4, 8 and 10 read their period straight from the table. Note 12 is a full octave above
    // entry 0, so its period is half of that entry, and the shift below then gives the 428 seen in
    // the pitch test.
    const int32_t period = pitch < 12 ? AuPeriodTable[pitch] : AuPeriodTable[0] / 2;
    EXPECT_EQ(channel(c).halfPeriod(), period >> 1);
  }
  // Four at once, then a fifth of the same priority takes the place of the first.
  audio->stopAllSounds();
  std::vector<int32_t> got;
  for (uint16_t id : {4011, 4012, 4005, 4013, 4016}) {
    audio->playSound(id, 8, 0, 256, 30, 0, &c);
    got.push_back(c);
  }
  EXPECT_EQ(got, (std::vector<int32_t>{0, 1, 2, 3, 0}));
}

}  // namespace
