// The game's song as the build makes it: it loads into our IT player, has the orders the game
// starts the music at, each section loops within itself, and it plays at a sensible level.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/song_walk.h"

namespace {

struct Section {
  int start, end;  // orders [start, end)
  int tempo;
};

class GameSong : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes = song_walk::readBuiltSong();
    ASSERT_FALSE(bytes.empty()) << "the build makes " << song_walk::builtSong();
    ASSERT_EQ(song.loadMemory(bytes.data(), bytes.size()), 0);
  }
  std::vector<uint8_t> bytes;
  AuImpulseTrackerSong song;
};

// The positions the game asks for: in game 0 and 120, menus 140, title 201.
const Section kSections[] = {{0, 120, 120}, {120, 140, 130}, {140, 201, 95}, {201, 256, 100}};

TEST_F(GameSong, HasTheOrdersAndSectionsTheGameStartsAt) {
  ASSERT_GE(song.m_orderCount, 202);
  EXPECT_EQ(song.m_instrumentMode, 1u);
  EXPECT_LE(song.countChannels(), 28);
  for (const Section& s : kSections) {
    SCOPED_TRACE(s.start);
    const song_walk::Walk w = song_walk::walkSection(song, s.start);
    ASSERT_GT(w.frames, 0) << "the section never comes back to its start";
    EXPECT_GE(w.frames, 90L * 22050) << "a section plays at least a minute and a half before it repeats";
    EXPECT_EQ(*w.orders.begin(), s.start);
    EXPECT_LT(*w.orders.rbegin(), std::min<int>(s.end, song.m_orderCount)) << "it strays into the next section";
    EXPECT_EQ(w.tempo, s.tempo);
    for (int o : w.orders) EXPECT_LT(song.orderAt(o), song.m_patternCount) << "order " << o;
  }
}

// Levels of our rendering at the music volume the game uses on a device at full volume (the
// master volume 64 of a 256 music volume), stereo as on the device.
TEST_F(GameSong, PlaysWithoutClippingOrSilenceInEverySection) {
  for (const Section& s : kSections) {
    SCOPED_TRACE(s.start);
    AuMixer mixer;
    mixer.setMixRate(22050);
    mixer.setStereo(1);
    std::unique_ptr<AuSongPlayer> player(song.createPlayer());
    player->setSong(&song);
    player->attachMixer(&mixer);
    player->setVolume(64);
    player->setOrder(s.start);
    const int seconds = 24, window = 22050 * 3;
    std::vector<int16_t> pcm(size_t(2 * 22050 * seconds));
    mixer.render(pcm.data(), 22050 * seconds);
    int peak = 0;
    double total = 0;
    for (int16_t v : pcm) {
      peak = std::max(peak, std::abs(int(v)));
      total += double(v) * v;
    }
    EXPECT_LT(peak, 32000);
    const double rmsDb = 10 * std::log10(total / double(pcm.size()) / (32768.0 * 32768.0));
    EXPECT_GT(rmsDb, -36);
    EXPECT_LT(rmsDb, -20);
    // No three-second stretch falls silent.
    for (size_t at = 0; at + size_t(2 * window) <= pcm.size(); at += size_t(2 * window)) {
      double sum = 0;
      for (size_t i = at; i < at + size_t(2 * window); ++i) sum += double(pcm[i]) * pcm[i];
      EXPECT_GT(10 * std::log10(sum / (2.0 * window) / (32768.0 * 32768.0) + 1e-12), -50) << "at " << at / 44100 << " s";
    }
  }
}

}  // namespace
