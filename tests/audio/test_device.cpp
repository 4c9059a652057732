// The waveform-audio device on the headless output: effect channels chosen by priority, volumes
// that follow the channels in use, each sample format reaching the mixer (ADPCM converted on its
// first play), open and close, stereo, late completions after a close, running silent without any
// output, and mixing on the driver thread while the main thread starts sounds and closes.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "au_song.h"
#include "au_song_player.h"
#include "au_waveout_device.h"
#include "byte_order.h"
#include "headless/headless.h"
#include "song_writer.h"

namespace {

// An 8-bit sample long enough to keep playing through a test, as the core would set it up.
struct Effect {
  std::vector<uint8_t> bytes;
  AuSampleDescriptor d;
  explicit Effect(size_t n = 60000, uint16_t rate = 8000, uint8_t value = 200) : bytes(n, value) {
    AuInitSampleDescriptor(&d);
    d.format = AU_SAMPLE_PCM;
    d.state = AU_SAMPLE_READY;
    d.sourceData = d.playData = bytes.data();
    d.sourceLength = d.playLength = uint32_t(n);
    d.rate = rate;
    d.bits = 8;
  }
};

struct DeviceFixture : ::testing::Test {
  std::unique_ptr<AuWin32AudioDevice> device;
  void SetUp() override {
    wce::headless::reset();
    device = AuWin32AudioDevice::create();
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->configure(), 0);
  }
  void TearDown() override { device.reset(); }
  int play(Effect& e, int16_t priority) {
    int32_t channel = 99;
    EXPECT_EQ(device->playSample(&e.d, 1712, priority, &channel, 0), 0);
    return channel;
  }
};

}  // namespace

TEST_F(DeviceFixture, EffectChannelsByPriority) {
  Effect e;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(play(e, 30), i);
  // Equal priority replaces the lowest-numbered channel, again and again while all four play.
  EXPECT_EQ(play(e, 30), 0);
  EXPECT_EQ(play(e, 30), 0);
  EXPECT_EQ(device->triggerSlot(0).priority, 29);
  // Lower priority is dropped.
  EXPECT_EQ(play(e, 29), -1);
  // Higher priority replaces.
  EXPECT_EQ(play(e, 31), 0);
  EXPECT_EQ(play(e, 30), 1);
  int32_t channel = 5;
  EXPECT_EQ(device->playSample(nullptr, 1712, 30, &channel, 0), -5);
  EXPECT_EQ(channel, -1);
}

TEST_F(DeviceFixture, APlayingSoundKeepsItsChannelWhileAnotherIsIdle) {
  Effect e;
  EXPECT_EQ(play(e, 10), 0);
  EXPECT_EQ(play(e, 99), 1);  // channel 1 is idle: channel 0 is not taken
  EXPECT_EQ(play(e, 99), 2);
  // Priority 0 is stored as 65535 and nothing replaces it.
  EXPECT_EQ(play(e, 0), 3);
  EXPECT_EQ(device->triggerSlot(3).priority, 65535);
  EXPECT_EQ(play(e, 32767), 0);
  EXPECT_EQ(play(e, 32767), 0);
  EXPECT_EQ(play(e, 98), -1);  // channels 1 and 2 hold 99 (stored 98)
  EXPECT_EQ(play(e, 99), 1);
}

TEST_F(DeviceFixture, VolumesFollowTheChannelsInUse) {
  device->setVolume(256);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(device->getMixer()->channel(i).volume(), 256);
  device->getMixer()->setChannelCount(6);  // music attached: six channels, four effects
  device->setVolume(256);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(device->getMixer()->channel(i).volume(), 192);
  EXPECT_EQ(device->getMixer()->channel(4).volume(), 0);
  EXPECT_EQ(device->getVolume(), 256);
}

TEST_F(DeviceFixture, SampleFormatsReachTheMixer) {
  Effect wav8;  // 8 kHz: the fixed rate factor 4281
  EXPECT_EQ(play(wav8, 30), 0);
  const AuMixerChannel& c0 = device->getMixer()->channel(0);
  EXPECT_EQ(c0.format(), AU_FORMAT_U8);
  EXPECT_EQ(c0.rateFactor(), 4281u);
  EXPECT_EQ(c0.pan(), 8);
  EXPECT_EQ(c0.step(), 23511u);

  // ADPCM is converted to 8-bit PCM on its first play.
  std::vector<uint8_t> nibbles(500, 0x17);
  AuSampleDescriptor adpcm;
  AuInitSampleDescriptor(&adpcm);
  ASSERT_EQ(AuSetSampleData(&adpcm, nibbles.data(), 500, 2), 0);
  int32_t channel = -1;
  EXPECT_EQ(device->playSample(&adpcm, 65535, 30, &channel, 0), 0);
  EXPECT_EQ(channel, 1);
  EXPECT_EQ(adpcm.format, AU_SAMPLE_PCM);
  EXPECT_EQ(adpcm.playLength, 1000u);
  const AuMixerChannel& c1 = device->getMixer()->channel(1);
  EXPECT_EQ(c1.step(), uint32_t((8000u << 16) / 22050));  // its own rate
  EXPECT_EQ(c1.end() - c1.start(), 1000);

  // A descriptor with nothing playable stops the channel rather than replaying old bytes.
  AuSampleDescriptor empty;
  AuInitSampleDescriptor(&empty);
  EXPECT_EQ(device->playSample(&empty, 1712, 30, &channel, 0), 0);
  EXPECT_FALSE(device->getMixer()->channel(channel).isPlaying());
  AuReleaseSampleDescriptor(&adpcm);
}

TEST_F(DeviceFixture, OpenAndCloseAreIdempotentAndOutputFlows) {
  EXPECT_EQ(device->open(true), 0);
  EXPECT_TRUE(wce::headless::audioIsOpen());
  EXPECT_EQ(wce::headless::audioRate(), 22050);
  EXPECT_EQ(wce::headless::audioChannels(), 1);
  EXPECT_EQ(device->callbackContext()->bufferCount, 2u);
  EXPECT_EQ(device->open(true), 0);  // already open
  EXPECT_EQ(device->callbackContext()->bufferCount, 2u);

  Effect e;
  play(e, 30);
  // The two buffers queued at open hold silence; the refill after the first completes has the sound.
  std::vector<uint8_t> first = wce::headless::pullAudio(2 * 2560);
  EXPECT_EQ(device->callbackContext()->bufferCount, 4u);  // both headers visited, one refilled
  std::vector<uint8_t> second = wce::headless::pullAudio(2 * 2560);
  std::vector<uint8_t> third = wce::headless::pullAudio(2 * 2560);
  auto loud = [](const std::vector<uint8_t>& b) {
    int n = 0;
    for (size_t i = 0; i + 1 < b.size(); i += 2) n += wce::getLE16(b.data() + i) != 0;
    return n;
  };
  EXPECT_EQ(loud(first), 0);
  EXPECT_EQ(loud(second), 0);
  EXPECT_GT(loud(third), 2000);

  EXPECT_EQ(device->open(false), 0);
  EXPECT_FALSE(wce::headless::audioIsOpen());
  EXPECT_FALSE(AuWin32AudioDevice::isRunning());
  EXPECT_EQ(device->open(false), 0);
  EXPECT_EQ(device->close(), 0);
  // Open again after a close.
  EXPECT_EQ(device->open(true), 0);
  EXPECT_TRUE(wce::headless::audioIsOpen());
}

TEST_F(DeviceFixture, StereoOpensTwoChannels) {
  device->setStereo(1);
  ASSERT_EQ(device->open(true), 0);
  EXPECT_EQ(wce::headless::audioChannels(), 2);
  EXPECT_EQ(wce::headless::pullAudio(4 * 2560).size(), 4u * 2560);
}

namespace {
// A backend like the headless one, but with the pull and the number of devices under the test's
// control, to play a driver that calls back late or has no output at all.
wce::AudioPull g_pull = nullptr;
void* g_pullContext = nullptr;
int g_devices = 1;
wce::Backend g_test;
bool testOpen(int, int, int, wce::AudioPull pull, void* context) {
  g_pull = pull;
  g_pullContext = context;
  return true;
}
void testClose() {}
int testDevices() { return g_devices; }
void useTestBackend(int devices) {
  g_test = wce::backend();
  g_test.audioOpen = testOpen;
  g_test.audioClose = testClose;
  g_test.audioDevices = testDevices;
  g_devices = devices;
  g_pull = nullptr;
  wce::setBackend(&g_test);
}
}  // namespace

TEST_F(DeviceFixture, LateCompletionsAfterCloseTouchNothing) {
  useTestBackend(1);
  ASSERT_EQ(device->open(true), 0);
  ASSERT_NE(g_pull, nullptr);
  AuCallbackContext* context = device->callbackContext();
  std::vector<uint8_t> buffer(5120);
  g_pull(g_pullContext, buffer.data(), int(buffer.size()));
  const uint32_t before = context->bufferCount;
  EXPECT_GT(before, 2u);
  ASSERT_EQ(device->open(false), 0);
  // The driver's thread calls once more after the close, and a completion arrives straight at the
  // callback with the old context: the lock and buffers are gone, so nothing may be touched.
  g_pull(g_pullContext, buffer.data(), int(buffer.size()));
  _WaveOutCallback(nullptr, WOM_DONE, reinterpret_cast<DWORD_PTR>(context), 0, 0);
  EXPECT_EQ(context->bufferCount, before);
  wce::headless::reset();
}

TEST_F(DeviceFixture, WithoutAnyOutputItRunsSilently) {
  useTestBackend(0);
  EXPECT_EQ(waveOutGetNumDevs(), 0u);
  EXPECT_EQ(device->open(true), 0);
  EXPECT_EQ(device->handle(), nullptr);
  EXPECT_TRUE(AuWin32AudioDevice::isRunning());
  Effect e;
  EXPECT_EQ(play(e, 30), 0);
  EXPECT_EQ(device->open(false), 0);
  EXPECT_FALSE(AuWin32AudioDevice::isRunning());
  wce::headless::reset();
}

// The driver's thread mixing, with a song playing, while the main thread starts sounds, changes
// the music and finally closes: every buffer comes back and the close neither hangs nor races.
TEST_F(DeviceFixture, MixingOnTheDriverThreadWhileTheMainThreadWorks) {
  songw::Song s;
  s.channels = 2;
  songw::Sample tone;
  for (int i = 0; i < 400; ++i) tone.pcm.push_back(int16_t((i % 40) * 600 - 12000));
  tone.loop = true;
  s.samples = {tone};
  songw::Pattern p(16, 2);
  for (int r = 0; r < 16; r += 2) p.at(r, r % 2) = songw::Cell{48 + r, 1, 40, 0, 0};
  s.patterns = {p};
  s.orders = {0};
  s.speed = 1;
  const std::vector<uint8_t> file = songw::writeIt(s);
  AuImpulseTrackerSong song;
  ASSERT_EQ(song.loadMemory(file.data(), file.size()), 0);

  device->setStereo(1);
  ASSERT_EQ(device->open(true), 0);
  std::unique_ptr<AuSongPlayer> player(song.createPlayer());
  player->setSong(&song);
  ASSERT_EQ(player->attachDevice(device.get()), 0);
  EXPECT_EQ(player->firstMusicChannel(), 4);
  EXPECT_EQ(device->getMixer()->channelCount(), 6);

  std::atomic<bool> stop{false};
  std::thread driver([&] {
    while (!stop.load()) wce::headless::pullAudio(4 * 512);
  });
  Effect e;
  for (int i = 0; i < 200; ++i) {
    play(e, int16_t(30 + i % 3));
    if (i % 50 == 25) player->setSong(i % 100 == 25 ? nullptr : &song);
    player->setVolume(uint16_t(i));
    device->update();
  }
  while (player->order() == 0 && player->row() == 0 && device->callbackContext()->bufferCount < 50) std::this_thread::yield();
  // Remove the music first, as its owner does, then close under the running driver thread.
  player.reset();
  EXPECT_EQ(device->getMixer()->tickCallback(), nullptr);
  EXPECT_EQ(device->open(false), 0);
  stop.store(true);
  driver.join();
  EXPECT_FALSE(wce::headless::audioIsOpen());
}
