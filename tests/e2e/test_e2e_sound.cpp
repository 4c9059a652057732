// What the player hears, recorded from the headless sound output along the virtual clock: the
// game's song from the moment the game opens, under the load screen and on through the game,
// never clipping; and a tap's effect on top of it, heard only from the tap on.
#include "e2e_support.h"

namespace {

class Sound : public e2e::Program {};

constexpr double kFloorDb = -50;  // the song plays around -30 dB of full scale

TEST_F(Sound, TheSongPlaysFromTheStartWithoutClipping) {
  ASSERT_EQ(run("song", {"record " + file("song.wav"), "wait 12000", "quit"}), 0);
  e2e::Sound s = readWav(file("song.wav"));
  ASSERT_EQ(s.rate, 22050);
  ASSERT_EQ(s.channels, 2);
  ASSERT_GE(s.samples.size(), size_t(12 * 22050 * 2));
  for (int second = 0; second < 12; ++second)
    EXPECT_GT(s.rmsDb(second, second + 1), kFloorDb) << "silent in second " << second;
  size_t railed = 0;
  for (int16_t v : s.samples) railed += (v >= 32767 || v <= -32767) ? 1 : 0;
  EXPECT_LT(railed, s.samples.size() / 1000) << "the mix clips";
}

TEST_F(Sound, ASelectedGemSoundsOverTheSong) {
  // Two runs alike but for one tap on a gem at 6 s: they sound the same up to the tap, and the
  // difference after it is the selection's sound.
  ASSERT_EQ(run("quiet", {"record " + file("quiet.wav"), "wait 6000", "wait 20", "wait 1000", "quit"}), 0);
  const e2e::Mode m = e2e::modes().at(1);  // 240 x 320, the default screen
  const std::string tap = "tap " + std::to_string(m.boardX + m.cell / 2) + " " + std::to_string(m.boardY + m.cell / 2);
  ASSERT_EQ(run("tap", {"record " + file("tap.wav"), "wait 6000", tap, "wait 1000", "quit"}), 0);
  e2e::Sound a = readWav(file("quiet.wav")), b = readWav(file("tap.wav"));
  ASSERT_EQ(a.samples.size(), b.samples.size());
  ASSERT_GT(a.rate, 0);
  e2e::Sound d = a;
  for (size_t i = 0; i < d.samples.size(); ++i) d.samples[i] = int16_t((int32_t(b.samples[i]) - a.samples[i]) / 2);
  EXPECT_EQ(d.rmsDb(0, 5.99), -200) << "the runs differ before the tap";
  EXPECT_GT(d.rmsDb(6.0, 6.3), kFloorDb) << "the tap made no sound";
}

}  // namespace
