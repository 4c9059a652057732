// The gem: drawing variants and their blob arithmetic through a recording canvas, animation and
// explosion steps, tips, and the saved form.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "game_fakes.h"
#include "kzf_data_stream.h"

namespace {

using fakes::BlobCall;

// Tests reach the gem through the board's own placement, so its cell, pixels and links are set up
// as in the game.
struct GemFixture : ::testing::Test {
  fakes::Game game;
  // A gem of the board standing in cell (2, 3): pixels (27 + 52, 50 + 78) = (79, 128).
  CGem* gem(uint32_t type, uint8_t blast = 0, int8_t countdown = 0) {
    // Each call lays the board out afresh, so a test can call this more than once. Clearing the
    // records after the placement means that what a test then counts comes from its own calls.
    game.layout(GameMode::Standard, {});
    CGem* g = game.board().placeGem(2, 3, type, blast, countdown);
    game.clearRecords();
    return g;
  }
};

// One drawing variant. The state and frame are poked into the gem after placement, then the
// callback makes the single call under test. Each expected blob is image, x, y, opacity and flags;
// an empty list means that nothing may be drawn.
struct DrawCase {
  const char* name;
  uint32_t type;
  uint8_t blast;
  int8_t countdown;
  GemState state;
  uint16_t frame;
  std::function<void(CGem&)> draw;
  std::vector<BlobCall> expected;
};

// The expected images follow from type and frame. Colours lie 25 images apart from 1150, so type 3
// starts at 1150 + 2 * 25 = 1200 and its frame 4 is 1204. A blast overlay is the gem's image plus
// 15, moved 3 pixels up and left. Countdown digits are 1670 plus the digit: a lone one sits at x +
// 9, a pair at x + 5 and x + 13, so 12 gives 1671 and 1672.
TEST_F(GemFixture, DrawVariantsPickTheirImagesOffsetsAndFlags) {
  const int16_t x = 79, y = 128;
  const DrawCase cases[] = {
      {"animated colour", 3, 0, 0, GemState::Idle, 4, [](CGem& g) { g.draw(true); }, {{1204, x, y, 255, 0}}},
      {"still colour", 3, 0, 0, GemState::Idle, 4, [](CGem& g) { g.draw(false); }, {{1200, x, y, 255, 0}}},
      {"blast overlay follows the frame", 1, 1, 0, GemState::Idle, 4, [](CGem& g) { g.draw(true); },
       {{1154, x, y, 255, 0}, {1150 + 4 + 15, x - 3, y - 3, 255, 0}}},
      {"exploding blast gem has no overlay", 1, 1, 0, GemState::Exploding, 1, [](CGem& g) { g.draw(true); },
       {{1151, x, y, 255, 0}}},
      {"detonating gem is not drawn", 2, 1, 0, GemState::Detonating, 0, [](CGem& g) { g.draw(true); }, {}},
      // A bomb is never animated; at countdown 1, frame 3 shakes it by (+2, 0), digits too.
      {"bomb about to go off shakes", 9, 0, 1, GemState::Idle, 3, [](CGem& g) { g.draw(true); },
       {{1419, x + 2, y, 255, 0}, {1671, x + 2 + 9, y + 8, 255, 0x2000}}},
      {"bomb shows two digits", 9, 0, 12, GemState::Idle, 0, [](CGem& g) { g.draw(true); },
       {{1419, x, y, 255, 0}, {1671, x + 5, y + 8, 255, 0x2000}, {1672, x + 13, y + 8, 255, 0x2000}}},
      {"bomb count is capped at 99", 9, 0, 127, GemState::Idle, 0, [](CGem& g) { g.draw(true); },
       {{1419, x, y, 255, 0}, {1679, x + 5, y + 8, 255, 0x2000}, {1679, x + 13, y + 8, 255, 0x2000}}},
      {"a bomb past zero shows 0", 9, 0, -1, GemState::Detonating, 0, [](CGem& g) { g.drawCountdown(0, 0); },
       {{1670, x + 9, y + 8, 255, 0x2000}}},
      {"glint brightness picks frames 0..2", 5, 0, 0, GemState::Idle, 7, [](CGem& g) { g.drawGlint(2); },
       {{1252, x, y, 255, 0}}},
      {"rocks keep their image in the glint", 8, 0, 0, GemState::Idle, 0, [](CGem& g) { g.drawGlint(2); },
       {{1420, x, y, 255, 0}}},
      {"faded with overlay", 7, 1, 0, GemState::Idle, 2, [](CGem& g) { g.drawFaded(100); },
       {{1302, x, y, 100, 0}, {1317, x - 3, y - 3, 100, 0}}},
      {"clipped below the board top draws unclipped", 10, 0, 0, GemState::Falling, 6,
       [](CGem& g) { g.drawClipped(); }, {{1331, x, y, 255, 0x2000}}},
      {"clipped above the board top keeps clipping", 4, 0, 0, GemState::Falling, 6,
       [](CGem& g) {
         // Positions are held in units, so the pixel row is converted first. Row 30 lies above the
         // board's top at 50, so the blob must come without the 0x2000 flag that the case before
         // this one expects.
         g.setPosition(g.m_x, g.m_links.yToUnits(30));
         g.drawClipped();
       },
       {{1225, x, 30, 255, 0}}},
      {"clipped off the screen draws nothing", 4, 0, 0, GemState::Falling, 0,
       [](CGem& g) {
         // A gem 26 pixels high at row -27 covers rows -27 to -2, just clear of the screen.
         g.setPosition(g.m_x, g.m_links.yToUnits(-27));
         g.drawClipped();
       },
       {}},
  };
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new gem for each case keeps the position changes of the clipped cases out of the next one.
    CGem* g = gem(c.type, c.blast, c.countdown);
    g->m_state = c.state;
    g->m_frame = c.frame;
    c.draw(*g);
    EXPECT_EQ(game.canvas.blobs, c.expected);
  }
}

// With no dirty rectangle, three of the draw calls must leave the canvas untouched. A full redraw
// overrides that: the clipped draw then gives its one blob although dirty is still false.
TEST_F(GemFixture, NothingIsDrawnOutsideDirtyRectangles) {
  CGem* g = gem(3);
  game.canvas.dirty = false;
  g->draw(true);
  g->drawGlint(1);
  g->drawFaded(10);
  EXPECT_TRUE(game.canvas.blobs.empty());
  game.canvas.fullRedraw = true;
  g->drawClipped();
  EXPECT_EQ(game.canvas.blobs.size(), 1u);
}

// A plain gem marks its 26 by 26 cell. A bomb marks 3 pixels more on each side, 26 + 2 * 3 = 32,
// starting at (76, 125); a smaller area would leave traces of what is drawn outside the cell.
TEST_F(GemFixture, InvalidateMarksTheCellOrTheLargerOverlay) {
  gem(3)->invalidate();
  ASSERT_EQ(game.canvas.invalidated.size(), 1u);
  EXPECT_EQ(game.canvas.invalidated[0], (fakes::Rect{79, 128, 26, 26}));
  gem(9, 0, 3)->invalidate();
  ASSERT_EQ(game.canvas.invalidated.size(), 1u);
  EXPECT_EQ(game.canvas.invalidated[0], (fakes::Rect{76, 125, 32, 32}));
}

// The cycle has ten frames, 0 to 9. Nine steps from 0 reach frame 9 with the hint still on; the
// tenth wraps to 0 and turns Hinted back into Idle, so a hint lasts one full cycle.
TEST_F(GemFixture, AnimationWrapsAndEndsAHint) {
  CGem* g = gem(2);
  g->m_state = GemState::Hinted;
  for (int i = 0; i < 9; ++i) g->animate();
  EXPECT_EQ(g->m_frame, 9);
  EXPECT_EQ(g->m_state, GemState::Hinted);
  g->animate();
  EXPECT_EQ(g->m_frame, 0);
  EXPECT_EQ(g->m_state, GemState::Idle);

  // A rock has no animation: a step must neither advance its frame nor ask for a repaint.
  CGem* rock = gem(8);
  game.clearRecords();
  rock->animate();
  EXPECT_EQ(rock->m_frame, 0);
  EXPECT_TRUE(game.canvas.invalidated.empty());
}

// The result tells the caller that the explosion is over. The second step already reports it, and
// a further step reports it again while the frame stays at 2 instead of running past the last
// explosion image.
TEST_F(GemFixture, ExplosionEndsOnItsThirdFrame) {
  CGem* g = gem(6);
  EXPECT_FALSE(g->advanceExplosion());
  EXPECT_TRUE(g->advanceExplosion());
  EXPECT_TRUE(g->advanceExplosion());
  EXPECT_EQ(g->m_frame, 2);
  EXPECT_FALSE(gem(8)->advanceExplosion());
}

// Tips are expected in call order, 8 for the blast and 9 for type 10, and setting the same type
// again adds none. While the screen is replaying, starting a detonation must not add a second
// explosion effect.
TEST_F(GemFixture, NewSpecialsAskForTheirTipsAndDetonationStartsAnExplosion) {
  CGem* g = gem(1);
  g->setBlast(1);
  g->setType(10);
  g->setType(10);
  EXPECT_EQ(game.profile.tips, (std::vector<uint8_t>{8, 9}));
  g->startDetonation();
  EXPECT_EQ(g->m_state, GemState::Detonating);
  EXPECT_EQ(game.effects.explosions, (std::vector<uint32_t>{0}));
  game.h.screen().m_replaying = 1;
  g->startDetonation();
  EXPECT_EQ(game.effects.explosions.size(), 1u);
}

// The pixel position and image base are derived values, so loading must rebuild them: pixels (100,
// 70) from the saved units, and image base 1150 + 3 * 25 = 1225 from type 4. The wrong values are
// written after setPosition so that it cannot overwrite them.
TEST_F(GemFixture, SavedGemIsPlacedFromItsUnitsAndItsImageFromItsType) {
  CGem* g = gem(4, 1);
  g->setPosition(g->m_links.xToUnits(100), g->m_links.yToUnits(70));
  g->m_pixelX = 5;  // stale pixels are not trusted
  g->m_imageBase = 1;
  g->m_frame = 7;
  g->m_moveStamp = 1234;
  g->m_zapCountdown = 40;
  g->m_velocityX = -33;
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t size = 0;
  ASSERT_EQ(KZFStoreState(*g, bytes, size), KZF_OK);
  EXPECT_EQ(size, 44u);

  // The copy is never placed in a cell, so its column and row can come only from the saved bytes.
  CGem copy(&game.board());
  ASSERT_EQ(KZFLoadState(copy, bytes.get(), size), KZF_OK);
  EXPECT_EQ(copy.m_pixelX, 100);
  EXPECT_EQ(copy.m_pixelY, 70);
  EXPECT_EQ(copy.m_imageBase, 1225);
  EXPECT_EQ(copy.m_blast, 1);
  EXPECT_EQ(copy.m_frame, 7);
  EXPECT_EQ(copy.m_moveStamp, 1234u);
  EXPECT_EQ(copy.m_zapCountdown, 40);
  EXPECT_EQ(copy.m_velocityX, -33);
  EXPECT_EQ(copy.m_column, 2);
  EXPECT_EQ(copy.m_row, 3);
}

// Loading must answer with a negative result when a field is out of range, since a bad type,
// column or row would otherwise be used to pick images and cells.
TEST_F(GemFixture, SavedGemOutOfRangeIsRefused) {
  CGem* g = gem(4);
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t size = 0;
  ASSERT_EQ(KZFStoreState(*g, bytes, size), KZF_OK);
  struct Corruption {
    const char* name;
    uint32_t offset;
    uint8_t value;
  };
  // Offsets in the 44-byte form: type 0-3, blast 4, countdown 5, state 6-9, x 10, y 14,
  // column 18, row 19, target 20, image 24, frame 26-27.
  const Corruption cases[] = {
      {"type 11", 3, 11}, {"type 0", 3, 0}, {"blast 2", 4, 2}, {"state 3", 9, 3},
      {"column 8", 18, 8}, {"row -1", 19, 0xFF}, {"frame 40", 27, 40},
  };
  for (const Corruption& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case spoils a fresh copy of the good bytes, so a refusal can be put down to that one
    // byte.
    std::vector<uint8_t> bad(bytes.get(), bytes.get() + size);
    bad[c.offset] = c.value;
    CGem copy(&game.board());
    EXPECT_LT(KZFLoadState(copy, bad.data(), size), 0);
  }
  CGem copy(&game.board());
  // The bytes are good here, but one is missing from the end: a short form must fail too.
  EXPECT_LT(KZFLoadState(copy, bytes.get(), size - 1), 0);
}

}  // namespace
