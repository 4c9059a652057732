// GDI fonts and text: the default slots and the wide-screen step, the selection stack, and text
// aligned and coloured from the palette in the draw target's pixels.
#include <gtest/gtest.h>

#include "graphics_test_support.h"
#include "kz_font.h"
#include "kz_plane_surface.h"

namespace {

// Gives its tests a fresh device with plane 3 as the draw target. A pixel that is not zero counts
// as ink there, so measurements rely on a target cleared to colour 0.
class Font : public ::testing::Test {
 protected:
  void SetUp() override {
    gfxtest::freshDevice();
    ASSERT_EQ(KZStartGraphics(), 0);
    ASSERT_EQ(KZStartFont(), 0);
    // The width goes into the back buffer record, where a font push finds it. 240 leaves slot
    // numbers as given, while 480 in the first test moves them up by four.
    setLogicalWidth(240);
    ASSERT_EQ(KZCreatePlane(3, 240, 40, 0), 0);
    KZDrawToPlane(3);
  }
  void TearDown() override {
    KZStopFont();
    KZStopGraphics();
  }
  static void setLogicalWidth(int w) { _GetBackBufferRecord()->width = int16_t(w); }
  // Columns of plane 3 that text changed, as [first, last], or {-1, -1}.
  static std::pair<int, int> inkedColumns(uint16_t* brightest = nullptr) {
    // Rows are scanned from the top, so a lower row can still widen the range on either side. The
    // brightest pixel has the largest sum of its 5-6-5 channels: 0xF81F gives 31 + 0 + 31 = 62,
    // more than a dimmer edge pixel of the same colour.
    KZSurface16 s;
    EXPECT_TRUE(_PlaneSurface(KZGetPlane(3, 0), &s));
    int first = -1, last = -1;
    uint16_t best = 0;
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) {
        const uint16_t p = s.row(y)[x];
        if (!p) continue;
        if (first < 0 || x < first) first = x;
        last = std::max(last, x);
        const int sum = (p >> 11) + ((p >> 5) & 63) + (p & 31);
        if (sum > (best >> 11) + ((best >> 5) & 63) + (best & 31)) best = p;
      }
    if (brightest) *brightest = best;
    return {first, last};
  }
};

TEST_F(Font, DefaultSlotsAndTheWideScreenStep) {
  EXPECT_EQ(KZPushFont(0), 0);
  EXPECT_EQ(KZGetFontHeight(), 14);
  EXPECT_EQ(KZPushFont(3), 0);
  EXPECT_EQ(KZGetFontHeight(), 18);
  setLogicalWidth(480);
  EXPECT_EQ(KZPushFont(0), 0);
  EXPECT_EQ(KZGetFontHeight(), 28) << "slot 4 on a screen wider than 320";
  EXPECT_EQ(KZPushFont(3), 0);
  EXPECT_EQ(KZGetFontHeight(), 36);
  // 12 + 4 = 16, one past the last slot. The refused push leaves the selected font alone, hence 36
  // again.
  EXPECT_EQ(KZPushFont(12), -1) << "slot 16 does not exist";
  EXPECT_EQ(KZGetFontHeight(), 36);
  EXPECT_EQ(KZSwitchFont(0), 0) << "switching takes the slot as it is";
  EXPECT_EQ(KZGetFontHeight(), 14);
  EXPECT_EQ(KZCreateFont(16, u"Tahoma", 10, 0, 0), -1);
  EXPECT_EQ(KZCreateFont(-1, u"Tahoma", 10, 0, 0), -1);
  EXPECT_EQ(KZCreateFont(9, u"Tahoma", 22, 1, 1), 0);
  EXPECT_EQ(KZSwitchFont(9), 0);
  EXPECT_EQ(KZGetFontHeight(), 22);
}

TEST_F(Font, TheStackHoldsSixteenAndPopsBackToTheFirstFont) {
  const int before = KZGetFontHeight();
  ASSERT_GT(before, 0);
  EXPECT_EQ(KZPopFont(), 0) << "nothing pushed: nothing happens";
  EXPECT_EQ(KZGetFontHeight(), before);
  for (int i = 0; i < 16; ++i) ASSERT_EQ(KZPushFont(i % 2 ? 2 : 0), 0) << i;
  EXPECT_EQ(KZPushFont(1), -1) << "the 17th push";
  EXPECT_EQ(KZGetFontHeight(), 14) << "still selected";
  // Sixteen pops undo the sixteen accepted pushes; the refused one took no entry.
  for (int i = 0; i < 16; ++i) KZPopFont();
  EXPECT_EQ(KZGetFontHeight(), before);
  // An empty slot leaves the font in place but still pairs with its pop.
  KZPushFont(2);
  KZDeleteFont(5);
  KZPushFont(5);
  EXPECT_EQ(KZGetFontHeight(), 18);
  KZPopFont();
  EXPECT_EQ(KZGetFontHeight(), 18);
  KZPopFont();
  EXPECT_EQ(KZGetFontHeight(), before);
}

TEST_F(Font, TextIsAlignedAroundXAndColouredFromThePalette) {
  KZPushFont(0);
  SIZE size{};
  ASSERT_TRUE(GetTextExtentPoint32W(KZGetDrawingDC(), u"Glintfall", -1, &size));
  // With 21 columns or more the three boxes start at least 10 columns apart, which is more than
  // the tolerances below, so a wrong alignment cannot pass.
  ASSERT_GT(size.cx, 20);
  struct Case {
    int alignment;
    int left;  // where the measured box starts
  };
  // The box starts at, is centred on or ends at x = 120. A width of 60 gives the left edges 120,
  // 90 and 60.
  const Case cases[] = {{0, 120}, {1, 120 - size.cx / 2}, {2, 120 - size.cx}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alignment);
    // Ink of the previous case would otherwise widen the measured range.
    KZClearDrawTarget(0);
    EXPECT_EQ(KZDrawText(u"Glintfall", 120, 10, c.alignment, 5), 0);
    uint16_t brightest = 0;
    auto [first, last] = inkedColumns(&brightest);
    ASSERT_GE(first, 0);
    EXPECT_GE(first, c.left - 1);
    EXPECT_LE(last, c.left + size.cx);
    EXPECT_LE(first, c.left + 3);
    EXPECT_EQ(brightest, 0xF81F) << "palette entry 5 is (255, 0, 255)";
  }
  KZClearDrawTarget(0);
  EXPECT_EQ(KZDrawText(nullptr, 0, 0, 0, 5), 0);
  EXPECT_EQ(inkedColumns().first, -1);
}

}  // namespace
