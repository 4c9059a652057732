// Fills, gradients, pixels, the palette, and the plane transforms (zoom, rotation, roto-zoom).
#include <gtest/gtest.h>

#include <array>

#include "graphics_test_support.h"
#include "kz_fill.h"
#include "kz_plane_transform.h"

namespace {

using gfxtest::Plane16;

class Fill : public gfxtest::PlaneTable {};

TEST_F(Fill, PaletteAndNearestIndex) {
  const KZPaletteEntry* p = KZGetPalette();
  // Three components that add up to 3 x 255 can only all be 255, so entry 0 is white.
  EXPECT_EQ(p[0].red + p[0].green + p[0].blue, 3 * 255);
  EXPECT_EQ((std::array<int, 3>{p[5].red, p[5].green, p[5].blue}), (std::array<int, 3>{255, 0, 255}));
  EXPECT_EQ((std::array<int, 3>{p[108].red, p[108].green, p[108].blue}), (std::array<int, 3>{255, 255, 102}));
  EXPECT_EQ((std::array<int, 3>{p[226].red, p[226].green, p[226].blue}), (std::array<int, 3>{0x80, 0, 0}));
  EXPECT_EQ(KZGetPaletteColour(5), RGB(255, 0, 255));
  EXPECT_EQ(KZGetNearestPaletteIndex(255, 255, 255), 0);
  EXPECT_EQ(KZGetNearestPaletteIndex(0, 0, 0), 255);
  EXPECT_EQ(KZGetNearestPaletteIndex(0, 0, 1), 230) << "the lowest of equal entries";
  EXPECT_EQ(KZGetNearestPaletteIndex(0x80, 0x80, 0x80), 220);
}

// A full turn has 256 steps, so 64 is a quarter turn, and values are scaled by 256. The cosine is
// stored negated, which is why angle 0 gives -256.
TEST_F(Fill, AngleTableTruncatesTowardZero) {
  const KZAngleEntry* a = KZGetAngleTable();
  EXPECT_EQ(a[0].sin, 0);
  EXPECT_EQ(a[0].minusCos, -256);
  EXPECT_EQ(a[64].sin, 256);
  EXPECT_EQ(a[64].minusCos, 0);
  EXPECT_EQ(a[32].sin, 181);  // 256 sin 45 degrees = 181.02
  // 160 steps are 225 degrees, where 256 times the sine is -181.02. Truncating gives -181;
  // rounding down would give -182.
  EXPECT_EQ(a[160].sin, -181);
  EXPECT_EQ(a[160].minusCos, 181);
}

TEST_F(Fill, SolidBlendedAndAddedFills) {
  struct Case {
    uint16_t colour, flags;
    int alpha;
    uint16_t target, expect;
  };
  const Case cases[] = {
      {0xFFFF, 0, 256, 0x0000, 0xFFFF},
      {0xFFFF, 0, 128, 0x0000, 0x7BEF},
      {0x0000, 0, 128, 0xFFFF, 0x7BEF},
      {0x8410, 0x4000, 256, 0x8410, 0xFFFF},  // additive at 256 too
      {0x8410, 0x4000, 128, 0x0000, 0x4208},
      {0xFFFF, 0, 0, 0x1234, 0x1234},
  };
  // Worked by 5-6-5 fields: white at alpha 128 over black halves 31, 63, 31 to 15, 31, 15, which
  // is 0x7BEF. Adding 0x8410 (16, 32, 16) to itself gives 32, 64, 32, which is held at 31, 63, 31,
  // or 0xFFFF. At alpha 128 the same colour adds 8, 16, 8 to black, which is 0x4208.
  for (const Case& c : cases) {
    Plane16 t(5, 3, false, 4, c.target);
    _DrawToPlaneRecord(&t.rec);
    // Right and bottom are exclusive: the rectangle covers columns 1 to 3 of row 1 only, and the
    // checks below probe just beyond its edges.
    KZLLFill16BPP(1, 1, 4, 2, c.colour, c.flags, c.alpha);
    EXPECT_EQ(t.at(1, 1), c.expect);
    EXPECT_EQ(t.at(3, 1), c.expect);
    EXPECT_EQ(t.at(0, 1), c.target);
    EXPECT_EQ(t.at(4, 1), c.target) << "right edge exclusive";
    EXPECT_EQ(t.at(1, 2), c.target);
  }
}

TEST_F(Fill, FillsNeverLeaveTheTarget) {
  Plane16 t(6, 4);
  _DrawToPlaneRecord(&t.rec);
  // The rectangles overhang the 6x4 target, this one on all four sides, so each fill has to be cut
  // to the target before it writes.
  KZLLFill16BPP(-100, -100, 100, 100, 0x1111, 0, 256);
  KZLLFill16BPP(-3, 2, 3, 50, 0x2222, 0x4000, 256);
  KZLLGradientFill16BPP(-5, -5, 50, 50, 0xF800, 0x001F, 0, 256);
  EXPECT_TRUE(t.guardIntact());
}

TEST_F(Fill, GradientRowsFromTopToBottom) {
  Plane16 t(2, 2);
  _DrawToPlaneRecord(&t.rec);
  // Each step is the row number over the height, so the last row stops short of the end colour:
  // with two rows, row 1 is only half way.
  KZLLGradientFill16BPP(0, 0, 2, 2, 0xF800, 0x001F, 0, 256);
  EXPECT_EQ(t.at(0, 0), 0xF800);
  EXPECT_EQ(t.at(1, 1), 0x780F);  // 248 + (0 - 248) / 2 = 124 red, 0 + 248 / 2 = 124 blue
  // Rows keep their place in the gradient when the top is cut away.
  Plane16 u(1, 2);
  _DrawToPlaneRecord(&u.rec);
  // The fill covers rows -2 to 1, so the first visible row is number 2 of 4. Were the gradient to
  // start at the cut edge, this pixel would be black.
  KZLLGradientFill16BPP(0, -2, 1, 2, 0x0000, 0xFFFF, 0, 256);
  EXPECT_EQ(u.at(0, 0), 0x7BEF);  // row 2 of 4: half way
  // A single row divides by 1.
  KZLLGradientFill16BPP(0, 0, 1, 0, 0xFFFF, 0, 0, 256);
}

TEST_F(Fill, ThirtyTwoBitFills) {
  _SetPixelDepth(32);
  std::vector<uint32_t> px(4, 0xFF000000u);
  KZPlaneRecord r{};
  r.inUse = 1;
  KZSetPlaneSize(&r, 4, 1);
  // A row takes 16 bytes, four pixels of four bytes each. The plane draws straight into px, so the
  // vector must neither be resized nor go away while the plane is the target.
  _SetPlaneBits(&r, 0, px.data(), 16, 4, 1, 32);
  _DrawToPlaneRecord(&r);
  KZLLFill32BPP(0, 0, 1, 1, 0x00123456, 0, 256);  // stored as given
  KZLLFill32BPP(1, 0, 2, 1, 0x80FF0000, 0, 128);  // k = 128 x 128 >> 8 = 64
  KZLLFill32BPP(2, 0, 3, 1, 0xFF00FF00, 0x4000, 255);
  KZLLFill32BPP(3, 0, 4, 1, 0x00FFFFFF, 0x4000, 200);  // clear colour leaves it
  EXPECT_EQ(px[0], 0x00123456u);
  // Red becomes 255 x 64 / 256, which is 63 or 0x3F, while the target's top byte stays 0xFF.
  EXPECT_EQ(px[1], 0xFF3F0000u);
  EXPECT_EQ(px[2], 0xFF00FF00u);
  EXPECT_EQ(px[3], 0xFF000000u);
}

TEST_F(Fill, PlotsStayInside) {
  Plane16 t(3, 2);
  _DrawToPlaneRecord(&t.rec);
  // (2, 1) is the last pixel of the 3x2 plane. The next two plots lie one step beyond the right
  // and left edges and must be dropped.
  KZPlot(2, 1, 0x1234);
  KZPlot(3, 1, 0x5555);
  KZPlot(-1, 0, 0x5555);
  // Points are triples of x, y and colour, and the count passed below is in triples, not values.
  // The middle one, (7, 5), lies outside and is skipped without ending the list. Colours above
  // 0x7FFF need the cast because the array is signed.
  const int16_t points[] = {0, 0, 7, 5, 0, 7, 1, 1, int16_t(0x8001)};
  KZPlotPoints(points, 3);
  EXPECT_EQ(t.at(2, 1), 0x1234);
  EXPECT_EQ(t.at(0, 0), 7);
  EXPECT_EQ(t.at(1, 1), 0x8001);
  EXPECT_TRUE(t.guardIntact());
}

// A 4x2 plane with distinct pixels; its mask hides pixel (3, 1).
struct Source {
  Plane16 p{4, 2, true};
  Source() {
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) {
        // The colour tells its own position: the high byte is the row plus one and the low byte
        // the column plus one, so 0x203 is column 2 of row 1. No source pixel is 0, which keeps
        // them apart from a black target.
        p.at(x, y) = uint16_t(0x100 * (y + 1) + x + 1);
        p.maskAt(x, y) = (x == 3 && y == 1) ? 0xFFFF : 0;
      }
  }
};

TEST_F(Fill, ZoomedPlanes) {
  Source s;
  place(3, s.p);
  Plane16 t(8, 6, false, 6, 0xEEEE);
  _DrawToPlaneRecord(&t.rec);
  // 1:1 centred on (4, 3): the plane's top-left lands at (2, 2).
  EXPECT_EQ(KZDrawPlaneZoomed(3, 4, 3, 2048), 0);
  EXPECT_EQ(t.at(2, 2), 0x101);
  EXPECT_EQ(t.at(5, 2), 0x104);
  EXPECT_EQ(t.at(4, 3), 0x203);
  EXPECT_EQ(t.at(5, 3), 0xEEEE) << "masked out";
  EXPECT_EQ(t.at(1, 2), 0xEEEE);
  // The same id with 0x4000 ignores the mask.
  EXPECT_EQ(KZDrawPlaneZoomed(0x4000 | 3, 4, 3, 2048), 0);
  EXPECT_EQ(t.at(5, 3), 0x204);
  // Double size: 8x4 from (0, 1); each source pixel covers 2x2.
  Plane16 big(8, 6, false, 6, 0xEEEE);
  _DrawToPlaneRecord(&big.rec);
  EXPECT_EQ(KZDrawPlaneZoomed(0x4000 | 3, 4, 3, 4096), 0);
  EXPECT_EQ(big.at(0, 1), 0x101);
  // Relative to the centre (4, 3) this pixel is at (-3, -1), or (-1.5, -0.5) in the source.
  // Truncated to (-1, 0) and added to the source centre (2, 1), that is pixel (1, 1), 0x202.
  // Rounding down would reach (0, 0), 0x101.
  EXPECT_EQ(big.at(1, 2), 0x202) << "source positions truncate toward zero, not down";
  EXPECT_EQ(big.at(7, 4), 0x204);
  EXPECT_EQ(big.at(0, 0), 0xEEEE);
  // Half size: 2x1 from (3, 3), taking every other pixel of row 1.
  Plane16 half(8, 6, false, 6, 0xEEEE);
  _DrawToPlaneRecord(&half.rec);
  EXPECT_EQ(KZDrawPlaneZoomed(0x4000 | 3, 4, 3, 1024), 0);
  EXPECT_EQ(half.at(3, 3), 0x201);
  EXPECT_EQ(half.at(4, 3), 0x203);
  EXPECT_EQ(half.at(5, 3), 0xEEEE);
  EXPECT_EQ(half.at(3, 2), 0xEEEE);
  // A zoom of 0 is accepted and returns 0, whereas id 9, under which this test places no plane,
  // returns -3.
  EXPECT_EQ(KZDrawPlaneZoomed(3, 4, 3, 0), 0);
  EXPECT_EQ(KZDrawPlaneZoomed(9, 4, 3, 2048), -3);
  // Far off and huge: cut to the target.
  EXPECT_EQ(KZDrawPlaneZoomed(3, -30000, 30000, 2048 * 300), 0);
  EXPECT_TRUE(half.guardIntact());
}

TEST_F(Fill, RotatedPlanes) {
  Source s;
  place(3, s.p);
  struct Case {
    int angle, alpha, additive;
    uint16_t id;
    int x, y;
    uint16_t expect;
  };
  // Centred on (5, 4) the plane spans (3, 3) to (6, 4) unrotated.
  const Case cases[] = {
      {0, 256, 0, 3, 3, 3, 0x101},
      {0, 256, 0, 3, 6, 4, 0x0000},       // masked: the target stays
      {0, 256, 0, 3 | 0x4000, 6, 4, 0x204},
      {0, 128, 0, 3, 3, 3, 0x0080},       // blended at 16/32 over black
      {0, 256, 1, 3, 3, 3, 0x101},        // added to black
      {128, 256, 0, 3, 7, 5, 0x101},      // half a turn: the top-left pixel goes to the bottom right
      {64, 256, 0, 3 | 0x4000, 6, 2, 0x101},
  };
  // The top-left pixel lies at (-2, -1) from the centre. Half a turn, 128, takes it to (2, 1),
  // which is (7, 5) on the target. A quarter turn, 64, goes clockwise on the screen and takes it
  // to (1, -2), which is (6, 2).
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "angle " << c.angle << " alpha " << c.alpha << " id " << c.id);
    Plane16 t(10, 8);
    _DrawToPlaneRecord(&t.rec);
    EXPECT_EQ(KZDrawPlaneRotatedById(c.id, 5, 4, c.angle, c.alpha, c.additive), 0);
    // In the blended case 0x101 holds green 8 and blue 1; half of each is 4 and 0, which gives
    // 0x0080.
    EXPECT_EQ(t.at(c.x, c.y), c.expect);
    EXPECT_TRUE(t.guardIntact());
  }
  Plane16 t(10, 8);
  _DrawToPlaneRecord(&t.rec);
  EXPECT_EQ(KZDrawPlaneRotatedById(3, 5, 4, 256, 256, 0), 0) << "angles outside 0..255 draw nothing";
  EXPECT_EQ(KZDrawPlaneRotated(nullptr, 5, 4, 0, 0, 256, 256, 0), -3);
  // Extreme factors and centres stay inside the target.
  EXPECT_EQ(KZDrawPlaneRotated(KZGetPlane(3, 0), -32000, 32000, 0, 32767, -32768, 256, 0), 0);
  EXPECT_EQ(KZDrawPlaneRotated(KZGetPlane(3, 0), 5, 4, 0, 32767, -32768, 200, 0x8000), 0);
  EXPECT_TRUE(t.guardIntact());
}

TEST_F(Fill, RotationUnrotatedCoversAFourPixelLargerBox) {
  Plane16 src(4, 2);
  for (int i = 0; i < 8; ++i) src.at(i % 4, i / 4) = 0x1111;
  place(3, src);
  Plane16 t(12, 10);
  _DrawToPlaneRecord(&t.rec);
  KZSetClipRect(0, 0, 12, 10);
  EXPECT_EQ(KZDrawPlaneRotatedById(3, 6, 5, 0, 256, 0), 0);
  int drawn = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) drawn += t.at(x, y) == 0x1111;
  // Whatever box is scanned, only the plane's own eight pixels may be drawn. Centred on (6, 5)
  // they span (4, 4) to (7, 5), and the checks below probe both ends and the pixels just outside.
  EXPECT_EQ(drawn, 4 * 2);
  EXPECT_EQ(t.at(4, 4), 0x1111);
  EXPECT_EQ(t.at(7, 5), 0x1111);
  EXPECT_EQ(t.at(8, 5), 0);
  EXPECT_EQ(t.at(3, 4), 0);
  // A clip rectangle cuts the box.
  Plane16 u(12, 10);
  _DrawToPlaneRecord(&u.rec);
  // The clip rectangle starts at column 5, so the plane loses its column 4. Its far edges lie
  // beyond the 12x10 target and must not let a write past it.
  KZSetClipRect(5, 0, 100, 100);
  KZDrawPlaneRotatedById(3, 6, 5, 0, 256, 0);
  EXPECT_EQ(u.at(4, 4), 0);
  EXPECT_EQ(u.at(5, 4), 0x1111);
  EXPECT_TRUE(u.guardIntact());
}

TEST_F(Fill, RotoZoomAndBatchNeedA16BitBackBuffer) {
  Source s;
  place(3, s.p);
  Plane16 t(10, 8);
  _DrawToPlaneRecord(&t.rec);
  // A 16-bit drawing target is not enough: without a suitable back buffer both calls return -1.
  EXPECT_EQ(KZDrawPlaneRotoZoomed(3, 5, 4, 0, 2048), -1);
  const KZRotatedPlaneEntry list[] = {{3, 5, 4, 0}};
  EXPECT_EQ(KZDrawPlanesRotated(1, list), -1);
  Plane16 back(2, 2);
  *_GetBackBufferRecord() = back.rec;
  // The 2x2 back buffer only has to be present. Drawing still goes to the current target, as the
  // pixel at (3, 3) shows, which the back buffer would be too small to hold.
  EXPECT_EQ(KZDrawPlanesRotated(1, list), 0);
  EXPECT_EQ(t.at(3, 3), 0x101);
  Plane16 z(10, 8);
  _DrawToPlaneRecord(&z.rec);
  EXPECT_EQ(KZDrawPlaneRotoZoomed(3, 5, 4, 0, 2048), 0);
  EXPECT_EQ(z.at(3, 3), 0x101);
  EXPECT_EQ(z.at(6, 3), 0x104);
  EXPECT_EQ(z.at(6, 4), 0) << "the mask applies";
  Plane16 z2(10, 8);
  _DrawToPlaneRecord(&z2.rec);
  EXPECT_EQ(KZDrawPlaneRotoZoomed(3 | 0x4000, 5, 4, 128, 4096), 0);
  // Half a turn at double size: the bottom-right source pixel lands up and left of the centre.
  EXPECT_EQ(z2.at(2, 3), 0x204);
  EXPECT_EQ(z2.at(3, 4), 0x204);
  EXPECT_EQ(z2.at(1, 3), 0);
  // From the centre (5, 4) this is (3, 1), which half a turn and the double size bring to (-1.5,
  // -0.5) in the source. Here the position rounds down to (-2, -1) and reaches pixel (0, 0);
  // truncating, as the plain zoom does, would give 0x202.
  EXPECT_EQ(z2.at(8, 5), 0x101);
  EXPECT_TRUE(z2.guardIntact());
}

}  // namespace
