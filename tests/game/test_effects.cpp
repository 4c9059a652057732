// Effects: rising score sizes and digits, explosion length at any frame rate, shard counts and
// the blast centre's short life, bolt colours and life, clearing, and the additive line's
// saturation and bounds.
#include <gtest/gtest.h>

#include <vector>

#include "effects_manager.h"
#include "game_fakes.h"
#include "level.h"

namespace {

// Drives a CEffectsManager built on the fake game's screen: each test adds effects, advances them
// through update and reads the manager's lists, the canvas's recorded blobs or the app's sound
// list. SetUp has to attach the level before scores are added, since its multiplier, fixed at 2,
// decides their size class. A frame lasts 10 hundredths unless a test changes it, so lifetimes are
// checked as frame counts on either side of expiry. The last tests need no fixture: they call the
// RGB565 blending functions directly on plain values and a local pixel buffer.
struct EffectsTest : ::testing::Test {
  fakes::Game game;
  CEffectsManager manager{&game.h.screen()};
  void SetUp() override {
    manager.m_pLevel = &game.level();
    game.level().m_multiplier = 2;
    game.h.setFrameTicks(10);
  }
  void frames(int n, bool step = false) {
    for (int i = 0; i < n; ++i) manager.update(step);
  }
};

TEST_F(EffectsTest, RisingScoreSizeFollowsTheMultiplier) {
  manager.addScore(0, 0, 0);
  EXPECT_TRUE(manager.m_scores.empty());
  struct Case {
    int32_t points;
    uint8_t sizeClass;
  } cases[] = {{99, 0}, {100, 1}, {499, 1}, {500, 2}, {123456789, 2}};
  for (const Case& c : cases) {
    manager.addScore(100, 200, c.points);
    EXPECT_EQ(manager.m_scores.back()->m_sizeClass, c.sizeClass) << c.points;
  }
  // At most eight digits are kept.
  EXPECT_EQ(manager.m_scores.back()->m_digitCount, 8);
  // Leaves the 512 added next as the sole score, so the blob list holds just its digits and index
  // 0 refers to it.
  manager.clear();

  manager.addScore(0, 0, 512);
  game.canvas.blobs.clear();
  manager.draw();
  // Size class 2 (512 >= 2 x 500 / 2), pulse image 0: 1460 + 60 + digit, fully opaque.
  std::vector<uint16_t> ids;
  for (const fakes::BlobCall& b : game.canvas.blobs) ids.push_back(b.id);
  EXPECT_EQ(ids, (std::vector<uint16_t>{1525, 1521, 1522}));
  EXPECT_EQ(game.canvas.blobs[0].alpha, 255);
  // It rises, fades and goes after 128 hundredths.
  int32_t y = manager.m_scores[0]->m_y;
  frames(1);
  EXPECT_LT(manager.m_scores[0]->m_y, y);
  // Thirteen frames in total make 130 hundredths, just past the 128.
  frames(12);
  EXPECT_TRUE(manager.m_scores.empty());
}

// The life is counted in updates, not time: eight are needed whether a frame lasts 1 tick or 20.
TEST_F(EffectsTest, ExplosionLastsEightFramesAtAnyFrameRate) {
  for (uint32_t ticks : {1u, 20u}) {
    game.h.setFrameTicks(ticks);
    manager.addExplosion(50, 60, 0);
    frames(7);
    EXPECT_EQ(manager.m_explosions.size(), 1u) << ticks;
    frames(1);
    EXPECT_TRUE(manager.m_explosions.empty()) << ticks;
  }
  ASSERT_FALSE(game.h.app().m_sounds.empty());
  EXPECT_EQ(game.h.app().m_sounds.back().id, SoundId::Explosion);
  // Kind 1 stands where it was put; the others are offset by a third of the strip.
  manager.addExplosion(50, 60, 1);
  manager.addExplosion(50, 60, 2);
  EXPECT_EQ(manager.m_explosions[0]->m_x, 50);
  // Integer division makes the offset 6, so x is 44.
  EXPECT_EQ(manager.m_explosions[1]->m_x, 50 - 20 / 3);
}

TEST_F(EffectsTest, ShardsAndTheBlastCentre) {
  for (uint32_t seed = 1; seed < 200; ++seed) {
    srand(seed);
    manager.addShards(3, 0, 1000, 1000, 0, 0);
    EXPECT_GE(manager.m_shards.size(), 4u);
    // Without this the shards of successive seeds would add up and break the upper bound of 7.
    EXPECT_LE(manager.m_shards.size(), 7u);
    manager.clear();
  }
  manager.addShards(3, 1, 1000, 1000, 0, 0);
  for (const std::unique_ptr<CSparkle>& s : manager.m_shards) EXPECT_EQ(s->m_image, 1410);
  frames(4);  // 40 of 50 hundredths
  EXPECT_FALSE(manager.m_shards.empty());
  // The fifth frame reaches exactly 50, and reaching the limit already removes the shard.
  frames(1);
  EXPECT_TRUE(manager.m_shards.empty());
}

TEST_F(EffectsTest, BoltColourAndLife) {
  // Packed as 5-6-5 bits: 41 gives red 5, 156 gives green 39 and 255 gives blue 31, together
  // 0x2CFF.
  EXPECT_EQ(KZLightningColour(3), uint16_t(((41 >> 3) << 11) | ((156 >> 2) << 5) | (255 >> 3)));
  // An index outside the colour table falls back to white.
  EXPECT_EQ(KZLightningColour(42), 0xFFFF);
  manager.addLightning(0, 0, 7, 7, 3);
  ASSERT_EQ(manager.m_bolts.size(), 1u);
  EXPECT_EQ(manager.m_bolts[0]->m_colour, KZLightningColour(3));
  frames(9);  // 90 hundredths
  EXPECT_EQ(manager.m_bolts.size(), 1u);
  frames(1);
  EXPECT_TRUE(manager.m_bolts.empty());
}

TEST_F(EffectsTest, ClearLeavesNothingActive) {
  manager.addScore(0, 0, 10);
  manager.addExplosion(0, 0, 0);
  manager.addLightning(1, 1, 2, 2, 1);
  manager.addShards(1, 0, 0, 0, 1, -1);
  manager.addTwinkle(5, 5, 1, 140);
  manager.showWordText(u"GO");
  EXPECT_TRUE(manager.isActive());
  EXPECT_TRUE(manager.hasTwinkles());
  manager.clearHintArrow();
  EXPECT_FALSE(manager.hasTwinkles());
  manager.clear();
  EXPECT_FALSE(manager.isActive());
}

TEST(AdditiveLine, SaturatesEachChannel) {
  EXPECT_EQ(KZAddRgb565(0xF800, 0x0800), 0xF800);  // red stays at 31
  // A plain integer sum would be 0x0800, carrying green into the lowest red bit.
  EXPECT_EQ(KZAddRgb565(0x07E0, 0x0020), 0x07E0);  // green at 63
  EXPECT_EQ(KZAddRgb565(0x0010, 0x0010), 0x001F);  // blue 16 + 16 -> 31
  // No channel reaches its limit here: red 2 + 2, green 4 + 4 and blue 2 + 2 give 4, 8 and 4.
  EXPECT_EQ(KZAddRgb565(0x1082, 0x1082), 0x2104);
}

TEST(AdditiveLine, StaysInsideTheSurfaceAtEveryThickness) {
  constexpr int W = 16, H = 8, P = 20;  // rows wider than the surface
  struct Case {
    const char* name;
    int x0, y0, x1, y1, t;
    int expectedPixels;  // -1: only check bounds
  } cases[] = {
      {"a horizontal line", 0, 3, 15, 3, 1, 16},
      {"an end off the surface draws nothing", -1, 3, 15, 3, 1, 0},
      {"an end below the surface draws nothing", 0, 8, 15, 3, 1, 0},
      {"thick at the right edge", 12, 4, 15, 4, 5, -1},
      {"thick at the top edge", 0, 0, 15, 7, 4, -1},
      {"thick diagonal to the corner", 0, 0, 15, 7, 9, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One spare row above and one below the surface, plus four spare columns per row, catch stray
    // writes. Passing data() + P makes the second buffer row the surface's row 0.
    std::vector<uint16_t> surface(P * (H + 2), 0);
    // The colour is non-zero in each channel, so a pixel drawn on the zeroed buffer can be told
    // from an untouched one.
    KZAdditiveLine(surface.data() + P, W, H, P, c.x0, c.y0, c.x1, c.y1, 0x0841, c.t);
    int lit = 0;
    for (int y = -1; y <= H; ++y)
      for (int x = 0; x < P; ++x) {
        bool in = y >= 0 && y < H && x < W;
        // The + 1 skips the upper spare row, so y = -1 reads buffer row 0.
        uint16_t v = surface[size_t((y + 1) * P + x)];
        if (!in) {
          EXPECT_EQ(v, 0) << x << "," << y;
        }
        lit += v != 0;
      }
    if (c.expectedPixels >= 0) {
      EXPECT_EQ(lit, c.expectedPixels);
    }
  }
}

}  // namespace
