// The library's sound module: the sample table loaded by type order, the play and query calls by
// id, the volume chain with the first-start rule and the sound profiles, samples released safely
// (streams closed) before their bytes go, a rebuild of the resource sources reloading them, and
// the game kept running silent when the output cannot be opened.
#include <gtest/gtest.h>

#include "audio/sound_test_support.h"
#include "kz_app_shell.h"

using namespace sound_test;

namespace {

struct Sound : SoundRig {};

TEST_F(Sound, StartLoadsEachIdFromTheFirstTypeThatHasIt) {
  source->put(KZ_RESOURCE_WAVE, 4000, wav16(100));
  source->put(KZ_RESOURCE_ADPCM, 4001, Bytes(200, 0x17));
  source->put(KZ_RESOURCE_OGG, 4002, fixture("tone-mono-11025.ogg"));
  source->put(KZ_RESOURCE_WAVE, 4005, wav16(100, 11025));  // both: the WAV is taken
  source->put(KZ_RESOURCE_ADPCM, 4005, Bytes(64, 0x33));
  source->put(KZ_RESOURCE_WAVE, 4010, Bytes{'R', 'I', 'F', 'F', 1, 2, 3});  // malformed: left empty
  source->put(KZ_RESOURCE_WAVE, 4063, wav16(10));
  // This id would need slot 64, while the table ends at slot 63.
  source->put(KZ_RESOURCE_WAVE, 4064, wav16(10));  // past the table
  ASSERT_EQ(KZStartSound(), KZ_OK);
  ASSERT_NE(device(), nullptr);
  EXPECT_EQ(device()->getMixer()->stereo(), 1) << "a Pocket PC plays in stereo";
  const std::unique_ptr<KZSample>* table = KZGetSampleTable();
  ASSERT_NE(table, nullptr);
  const struct {
    int slot;
    uint32_t format;  // 0: empty
  } cases[] = {{0, AU_SAMPLE_PCM}, {1, AU_SAMPLE_ADPCM}, {2, AU_SAMPLE_OGG}, {5, AU_SAMPLE_PCM},
               {10, 0},            {63, AU_SAMPLE_PCM},  {3, 0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.slot);
    // Two different causes give an empty slot: 4010 was there but malformed, and 4003 was not
    // there at all.
    if (k.format == 0) {
      EXPECT_EQ(table[k.slot], nullptr);
    } else {
      ASSERT_NE(table[k.slot], nullptr);
      EXPECT_EQ(table[k.slot]->m_descriptor->format, k.format);
    }
  }
  EXPECT_EQ(table[5]->m_descriptor->rate, 11025);
  // The five held are 4000, 4001, 4002, 4005 and 4063. The ADPCM twin of 4005 is not among them,
  // since the WAV was found first.
  EXPECT_EQ(source->handedOut, 5) << "the malformed one was given back";
}

TEST_F(Sound, PlaysOnlyLoadedIdsOfTheTable) {
  source->put(KZ_RESOURCE_WAVE, 4000, wav16(2000));
  source->put(KZ_RESOURCE_WAVE, 4063, wav16(2000));
  ASSERT_EQ(KZStartSound(), KZ_OK);
  // 3999 and 4064 lie just outside the table on either side, while 4001 is inside it but has no
  // sample.
  const struct {
    uint16_t id;
    int32_t result;
  } cases[] = {{3999, -1}, {4000, 0}, {4063, 0}, {4064, -1}, {4001, -1}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.id);
    // Starts at a value no channel can have, so a successful call has to overwrite it to pass.
    int32_t channel = -9;
    EXPECT_EQ(KZPlaySample(k.id, 30, &channel, 0), k.result);
    if (k.result == 0) {
      EXPECT_GE(channel, 0);
    }
  }
  // Frees the channels taken in the loop, so the record's sample lands on channel 0, where the
  // next check looks.
  KZStopAllSounds();
  // A record's 0x2000 bit is not part of the id.
  const KZSampleRecord record = {0x2000u | 4063u, 30};
  EXPECT_EQ(KZPlaySampleRecord(&record), 0);
  EXPECT_TRUE(KZGetMixerChannel(0)->isPlaying());
  EXPECT_EQ(KZGetMixerChannel(32), KZGetMixerChannel(0));  // the index is taken modulo 32
  EXPECT_EQ(KZGetSoundDeviceType(), 3);
  EXPECT_EQ(KZIsSoundAvailable(), 1);
}

// No start is made here, so there is neither a device nor a table behind these calls.
TEST_F(Sound, WithoutADeviceEveryCallAnswersItsDefault) {
  EXPECT_EQ(KZEnableSound(1), -1);
  EXPECT_EQ(KZUpdateSound(), 0);
  EXPECT_EQ(KZStopAllSounds(), 0);
  int32_t channel = 5;
  EXPECT_EQ(KZPlaySample(4000, 30, &channel, 0), -1);
  // A failed play leaves the caller's channel variable untouched.
  EXPECT_EQ(channel, 5);
  EXPECT_EQ(KZIsSamplePlaying(4000), 0);
  EXPECT_EQ(KZGetMixerChannel(0), nullptr);
  EXPECT_EQ(KZGetSoundDeviceType(), 0);
  EXPECT_EQ(KZIsSoundAvailable(), 0);
  EXPECT_EQ(_LoadSampleResources(), 0);
}

TEST_F(Sound, FirstStartSetsBothVolumesAndALaterStartKeepsThem) {
  source->put(KZ_RESOURCE_WAVE, 4000, wav16(10));
  ASSERT_EQ(KZStartSound(), KZ_OK);
  EXPECT_EQ(KZGetSPrefs()->trackerVolume0, 256);
  EXPECT_EQ(KZGetSPrefs()->trackerVolume1, 256);
  EXPECT_EQ(KZGetSPrefs()->trackerVolumeSet, 1);
  // The full volume of 256 leaves the master volume unscaled: (64 * 256) >> 8 = 64.
  EXPECT_EQ(device()->getEffectsVolume(), 64);
  _UnloadSampleResources();

  // Zero is a valid choice by the user. The trackerVolumeSet flag from the first start, and not
  // the volume itself, tells the second start to leave it alone.
  KZGetSPrefs()->trackerVolume0 = 0;
  KZGetSPrefs()->trackerVolume1 = 0;
  ASSERT_EQ(KZStartSound(), KZ_OK);
  EXPECT_EQ(KZGetSPrefs()->trackerVolume0, 0);
  EXPECT_EQ(KZGetSPrefs()->trackerVolume1, 0);
  EXPECT_EQ(device()->getEffectsVolume(), 0);
}

TEST_F(Sound, TheProfileAndTheDeviceSetTheMasterVolume) {
  source->put(KZ_RESOURCE_WAVE, 4000, wav16(10));
  // Without this flag the start would count as the first one and replace the 128 below with 256.
  KZGetSPrefs()->trackerVolumeSet = 1;
  KZGetSPrefs()->trackerVolume1 = 128;
  ASSERT_EQ(KZStartSound(), KZ_OK);
  EXPECT_EQ(device()->getEffectsVolume(), 32) << "(64 * 128) >> 8";
  const struct {
    const char16_t* profile;
    uint16_t master;
  } cases[] = {{u"Silent", 0}, {u"Normal", 64}, {u"Meeting", 0}, {u"Outdoor", 64}, {u"Vibrate", 0}, {u"Automatic", 64}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.profile, k.profile + std::char_traits<char16_t>::length(k.profile)));
    wce::DeviceIdentity id = wce::deviceIdentity();
    id.soundProfile = k.profile;
    wce::setDeviceIdentity(id);
    // The profile is read when this is called, so the new identity has to be in place before it.
    KZApplySoundProfile();
    EXPECT_EQ(KZMasterVolume, k.master);
    // With the stored volume at 128, a master of 64 gives 32 and a master of 0 gives 0.
    EXPECT_EQ(device()->getEffectsVolume(), (k.master * 128) >> 8);
  }
  setIdentity([](wce::DeviceIdentity& id) {
    id.oemInfo = u"MotoQ";
    id.soundProfile = u"Normal";
  });
  KZApplySoundProfile();
  // On this device the Normal profile gives half the master volume of 64 seen above.
  EXPECT_EQ(KZMasterVolume, 32);
  // Effects silenced by the loudness setting read as volume 0 while the stored volume stays.
  KZSetLoudness(1);
  EXPECT_EQ(KZGetEffectiveSoundEffectVolume(), 0);
  EXPECT_EQ(KZGetSoundEffectVolume(), 128);
}

TEST_F(Sound, DeletingSamplesClosesTheirStreamsFirst) {
  source->put(KZ_RESOURCE_OGG, 4002, fixture("tone-mono-11025.ogg"));
  source->put(KZ_RESOURCE_WAVE, 4003, wav16(22050));
  ASSERT_EQ(KZStartSound(), KZ_OK);
  ASSERT_TRUE(wce::headless::audioIsOpen());
  int32_t ogg = -1, wav = -1;
  ASSERT_EQ(device()->playSample(KZGetSampleTable()[2]->m_descriptor.get(), 65535, 30, &ogg, 0), 0);
  ASSERT_EQ(KZPlaySample(4003, 30, &wav, 0), 0);
  // The mixer does its work as output is pulled, so this gives it the chance to get into both
  // samples before they are deleted.
  wce::headless::pullAudio(4 * 2560);
  ASSERT_TRUE(KZGetMixerChannel(ogg)->isStreamOpen());
  _DeleteAllSamples();
  EXPECT_FALSE(KZGetMixerChannel(ogg)->isStreamOpen());
  EXPECT_FALSE(KZGetMixerChannel(ogg)->isPlaying());
  EXPECT_FALSE(KZGetMixerChannel(wav)->isPlaying());
  EXPECT_EQ(source->handedOut, 0);
  // The output keeps running over what is left; the sanitizer would see a freed byte read.
  EXPECT_EQ(wce::headless::pullAudio(8 * 2560).size(), 8u * 2560);
}

TEST_F(Sound, AModeChangeReloadsTheSamples) {
  source->put(KZ_RESOURCE_WAVE, 4000, wav16(10));
  ASSERT_EQ(KZStartSound(), KZ_OK);
  // Added after the start, so slot 7 stays empty until something loads the samples again.
  source->put(KZ_RESOURCE_WAVE, 4007, wav16(10));
  ASSERT_EQ(KZGetSampleTable()[7], nullptr);
  // No sound call is made here; the reload has to follow from the resource manager's own change.
  KZGetResourceManager()->setGraphicsModeAndLanguage(0, 1033);
  ASSERT_NE(KZGetSampleTable()[0], nullptr);
  ASSERT_NE(KZGetSampleTable()[7], nullptr);
  // Two and not three: the first copy of 4000 was given back when the samples were reloaded.
  EXPECT_EQ(source->handedOut, 2);
}

TEST_F(Sound, TheStopReleasesEverythingAndASecondStopFindsNothing) {
  source->put(KZ_RESOURCE_WAVE, 4000, wav16(10));
  ASSERT_EQ(KZStartSound(), KZ_OK);
  EXPECT_EQ(_UnloadSampleResources(), KZ_OK);
  EXPECT_EQ(KZGetSoundDevice(), nullptr);
  EXPECT_EQ(KZGetSampleTable(), nullptr);
  EXPECT_EQ(source->handedOut, 0);
  EXPECT_FALSE(wce::headless::audioIsOpen());
  EXPECT_EQ(_UnloadSampleResources(), KZ_OK);
  // Nothing reloads behind a stopped module.
  KZGetResourceManager()->setGraphicsModeAndLanguage(0, 1033);
  // A count above zero would mean that the stopped module still reacts to mode changes.
  EXPECT_EQ(source->handedOut, 0);
}

// Outputs that cannot be opened: none at all, or one that refuses the format.
int g_devices = 0;
// Global, so the pointer given to setBackend stays valid beyond the loop body that fills it.
wce::Backend g_refusing;
bool refuseOpen(int, int, int, wce::AudioPull, void*) { return false; }
// The backend takes a plain function, which cannot capture the loop's value, so the count passes
// through a global.
int countDevices() { return g_devices; }

TEST_F(Sound, AnOutputThatCannotOpenLeavesTheGameRunningSilent) {
  source->put(KZ_RESOURCE_WAVE, 4000, wav16(1000));
  for (int devices : {0, 1}) {
    SCOPED_TRACE(devices);
    // Starts from the current backend, so apart from the two audio entries replaced below it
    // behaves as before.
    g_refusing = wce::backend();
    g_refusing.audioOpen = refuseOpen;
    g_refusing.audioDevices = countDevices;
    g_devices = devices;
    wce::setBackend(&g_refusing);
    EXPECT_EQ(KZStartSound(), KZ_OK);
    ASSERT_NE(device(), nullptr);
    int32_t channel = -1;
    // Playing still answers success, so the game needs no separate path for a silent output.
    EXPECT_EQ(KZPlaySample(4000, 30, &channel, 0), 0);
    EXPECT_EQ(KZUpdateSound(), 0);
    _UnloadSampleResources();
    wce::headless::reset();
  }
}

TEST_F(Sound, SongsComeFromTheMusicFolderThenTheProgramFolder) {
  const std::filesystem::path dir = std::filesystem::path(wce::dataFolder()) / "music-test";
  std::filesystem::create_directories(dir / "program");
  std::filesystem::create_directories(dir / "music");
  const std::filesystem::path built = std::filesystem::path(GLINTFALL_BINARY_DIR) / "glintfall2-music.it";
  // a.it lies in the program folder alone and b.it in the music folder alone, so each successful
  // load shows which folder was searched. Overwriting lets the test run again over files from an
  // earlier run.
  std::filesystem::copy_file(built, dir / "program" / "a.it", std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(built, dir / "music" / "b.it", std::filesystem::copy_options::overwrite_existing);
  // The last part names the program itself; the folder before it is the one searched.
  wce::setModulePath((dir / "program" / "glintfall2").string());
  KZAppConfiguration* config = KZGetConfiguration();
  const std::string host = (dir / "music").string();
  // Widens byte by byte, which is right for a path in ASCII. The slashes then become backslashes,
  // the form the configuration holds.
  std::u16string folder(host.begin(), host.end());
  for (char16_t& c : folder)
    if (c == u'/') c = u'\\';
  std::copy(folder.begin(), folder.end(), config->musicFolder);
  config->musicFolder[folder.size()] = 0;
  const struct {
    const char16_t* name;
    int32_t result;
  } cases[] = {{u"b.it", 0}, {u"a.it", 0}, {u"c.it", -1}};
  for (const auto& k : cases) {
    AuImpulseTrackerSong song;
    EXPECT_EQ(_LoadSongFromMusicFolders(&song, k.name), k.result);
  }
  // An empty string stands for no music folder, so b.it can no longer be found although the file
  // is still there.
  config->musicFolder[0] = 0;
  AuImpulseTrackerSong song;
  EXPECT_EQ(_LoadSongFromMusicFolders(&song, u"b.it"), -1) << "without a music folder only the program's";
  EXPECT_EQ(_LoadSongFromMusicFolders(&song, u"a.it"), 0);
  // The module path is global and is put back to empty for later tests.
  wce::setModulePath("");
}

}  // namespace
