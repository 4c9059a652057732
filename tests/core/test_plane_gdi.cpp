// Planes over the platform's DIB sections: start and stop, creating and loading planes, and GDI
// fills and lines landing in the same pixels the library's own drawing uses.
#include <gtest/gtest.h>

#include "graphics_test_support.h"
#include "kz_fill.h"
#include "kz_plane_image.h"
#include "kz_plane_surface.h"
#include "kz_plane_transform.h"

namespace {

// Holds an encoded plane image.
typedef std::vector<uint8_t> Bytes;

// Starts and stops the graphics for each test, so the planes rest on real DIB sections and not on
// test memory.
class PlaneGdi : public ::testing::Test {
 protected:
  void SetUp() override {
    gfxtest::freshDevice();
    ASSERT_EQ(KZStartGraphics(), 0);
    ASSERT_NE(KZGetDrawingDC(), nullptr);
  }
  void TearDown() override {
    EXPECT_EQ(KZStopGraphics(), 0);
    // The pixel depth is global and some tests set 8 or 32, so it returns to 16 for the next one.
    _SetPixelDepth(16);
  }
  // Reads a pixel of a 16-bit plane. The plane must be in use and have pixels, as neither pointer
  // is checked. Rows are stepped by rowLength, which counts 16-bit units.
  static uint16_t px(uint16_t id, int x, int y) {
    const KZPlaneRecord* r = KZGetPlane(id, 0);
    return static_cast<const uint16_t*>(KZGetPlanePixels(r, 0))[y * r->rowLength + x];
  }
  // Steps by the same row length as the image, so mask and image rows must be equally long.
  static uint16_t mask(uint16_t id, int x, int y) {
    const KZPlaneRecord* r = KZGetPlane(id, 0);
    return static_cast<const uint16_t*>(KZGetPlanePixels(r, 1))[y * r->rowLength + x];
  }
};

TEST_F(PlaneGdi, CreatedPlanesAreZeroedDibsThatGdiAndTheLibraryShare) {
  ASSERT_EQ(KZCreatePlane(4, 5, 3, 1), 0);
  const KZPlaneRecord* r = KZGetPlane(4, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->width, 5);
  EXPECT_EQ(r->rowLength, 5);
  ASSERT_NE(KZGetPlanePixels(r, 0), nullptr);
  ASSERT_NE(KZGetPlanePixels(r, 1), nullptr);
  EXPECT_EQ(px(4, 4, 2), 0);
  ASSERT_EQ(KZDrawToPlane(4), 0);
  // RGB puts red in the lowest byte of the colour, and the fill must bring it to the top five bits
  // of the 16-bit pixel.
  KZFillDrawTarget(RGB(255, 0, 0));
  EXPECT_EQ(px(4, 4, 2), 0xF800) << "a GDI fill of the draw target";
  // The rectangle is x, y, width, height, so it covers columns 1 and 2 of row 1.
  const KZRect rect{1, 1, 2, 1};
  KZFillDrawTargetRect(0xFFFFFF, &rect);
  EXPECT_EQ(px(4, 1, 1), 0xFFFF);
  EXPECT_EQ(px(4, 3, 1), 0xF800) << "right edge exclusive";
  KZFillDrawTargetRectIndex(228, &rect);  // palette (0, 0x80, 0)
  // Green 0x80 keeps its top six bits, 32, and shifted left by 5 that is 0x0400.
  EXPECT_EQ(px(4, 2, 1), 0x0400);
  KZDrawLine(0, 2, 4, 2, 0x001F);
  EXPECT_EQ(px(4, 0, 2), 0x001F);
  EXPECT_EQ(px(4, 3, 2), 0x001F);
  EXPECT_EQ(px(4, 4, 2), 0xF800) << "the line leaves out its end point";
  // This fill writes through the library's own pixel access, on the same bitmap GDI has just drawn
  // to.
  KZLLFill16BPP(0, 0, 1, 1, 0x1234, 0, 256);
  EXPECT_EQ(px(4, 0, 0), 0x1234);
  EXPECT_EQ(KZDeletePlane(4), 0);
  EXPECT_EQ(KZGetDrawTarget(), _GetBackBufferRecord());
}

TEST_F(PlaneGdi, ThirtyTwoBitPlanes) {
  // The depth must be set before the plane is created, since it decides the bitmap's format and
  // row length.
  _SetPixelDepth(32);
  ASSERT_EQ(KZCreatePlane(2, 3, 2, 0), 0);
  const KZPlaneRecord* r = KZGetPlane(2, 0);
  EXPECT_EQ(r->rowLength, 6);
  EXPECT_EQ(r->imageBits.bitsPerPixel, 32);
  KZDrawToPlane(2);
  KZLLFill32BPP(0, 0, 3, 2, 0xFF123456, 0, 256);
  // Seen as 32-bit pixels a row holds 3, so index 5 is column 2 of row 1, the last pixel of the
  // plane.
  EXPECT_EQ(static_cast<const uint32_t*>(KZGetPlanePixels(r, 0))[5], 0xFF123456u);
  KZDeletePlane(2);
}

// At depth 8 a plane can be created and has a record, but asking for its pixels gives null.
// Drawing one such plane to another must cope with null on both sides.
TEST_F(PlaneGdi, PlanesOfAnotherDepthHaveNoPixelsAndDrawNothing) {
  _SetPixelDepth(8);
  ASSERT_EQ(KZCreatePlane(3, 4, 4, 0), 0);
  const KZPlaneRecord* r = KZGetPlane(3, 0);
  EXPECT_EQ(KZGetPlanePixels(r, 0), nullptr);
  ASSERT_EQ(KZCreatePlane(5, 4, 4, 0), 0);
  KZDrawToPlane(5);
  EXPECT_EQ(KZDrawPlane(3), 0) << "a copy with no pixels reports success";
  KZDeletePlane(3);
  KZDeletePlane(5);
}

TEST_F(PlaneGdi, PlaneImagesMakeTheirBitmapsAndMask) {
  gfxenc::PlnSource src;
  src.width = 4;
  src.height = 2;
  src.palette = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666};
  // Index 5 stands at pixel 1, so pixels 0 and 1 give an opaque and a transparent neighbour to
  // compare.
  src.indices = {0, 5, 1, 5, 2, 3, 5, 4};
  src.transparentIndex = 5;
  Bytes b;
  std::string err;
  ASSERT_TRUE(gfxenc::writePln(src, gfxenc::PlnEncoding::PaletteLz, b, &err)) << err;
  // The second argument 1 returns the slot although no plane is in use there yet. The load then
  // fills it in.
  KZPlaneRecord* seven = KZGetPlane(7, 1);
  ASSERT_EQ(KZLoadPlaneFromPLNMemPtr(seven, b.data(), b.size(), 0, 0), 0);
  EXPECT_EQ(seven->transparentIndex, 5);
  EXPECT_EQ(seven->maskBits.height, 3) << "the mask has one row more than the image";
  EXPECT_EQ(mask(7, 1, 0), 0xFFFF);
  EXPECT_EQ(px(7, 1, 0), 0);
  EXPECT_EQ(mask(7, 0, 0), 0);
  EXPECT_EQ(px(7, 0, 0), 0x1111);
  // Without the mask, the transparent index shows its colour.
  KZPlaneRecord* eight = KZGetPlane(8, 1);
  // The last argument 1 asks for no mask, so the same bytes give a plane whose mask pixels are
  // null.
  ASSERT_EQ(KZLoadPlaneFromPLNMemPtr(eight, b.data(), b.size(), 0, 1), 0);
  EXPECT_EQ(KZGetPlanePixels(eight, 1), nullptr);
  EXPECT_EQ(px(8, 1, 0), 0x6666);
  // A damaged image leaves the record cleared, not half made.
  b[b.size() - 1] ^= 0x55;
  // The header takes 17 bytes and the six colours 12, so byte 40 is byte 11 of the LZ stream, the
  // low byte of its unpacked size. It turns from 8 into 93, more than the 4 x 2 image has room
  // for.
  b[40] ^= 0x55;
  KZPlaneRecord* nine = KZGetPlane(9, 1);
  EXPECT_EQ(KZLoadPlaneFromPLNMemPtr(nine, b.data(), b.size(), 0, 0), -1);
  EXPECT_EQ(nine->inUse, 0);
  EXPECT_EQ(nine->image, nullptr);
}

TEST_F(PlaneGdi, LoadingWithoutResourcesFindsNothingAndKeepsPlanesInUse) {
  EXPECT_EQ(KZLoadPlaneFromTbmp(KZGetPlane(6, 1), 2006), -5) << "the program file holds no bitmaps";
  EXPECT_EQ(KZLoadPlane(6), -5);
  EXPECT_EQ(KZGetPlane(6, 0), nullptr);
  // Slot 35 is outside the table and gives -3, unlike the -5 for a bitmap that is not found.
  EXPECT_EQ(KZLoadPlane(35), -3);
  ASSERT_EQ(KZCreatePlane(6, 2, 2, 0), 0);
  KZDrawToPlane(6);
  KZLLFill16BPP(0, 0, 2, 2, 0x0F0F, 0, 256);
  // Id 2006 names slot 6. With the slot empty the load failed with -5, so 0 here means it stopped
  // at the plane in use, and the pixels filled above must survive.
  EXPECT_EQ(KZLoadPlane(2006), 0) << "a plane in use is kept";
  EXPECT_EQ(px(6, 1, 1), 0x0F0F);
}

TEST_F(PlaneGdi, GlowAroundTheOpaquePixels) {
  ASSERT_EQ(KZCreatePlane(1, 6, 6, 1), 0);
  KZPlaneRecord* src = KZGetPlane(1, 0);
  uint16_t* m = static_cast<uint16_t*>(KZGetPlanePixels(src, 1));
  // The new mask is all zero, which means opaque everywhere, so it is first made fully
  // transparent.
  for (int i = 0; i < 36; ++i) m[i] = 0xFFFF;
  // The index is row times 6 plus column, which sets rows 2 and 3 at columns 2 and 3.
  m[2 * 6 + 2] = m[2 * 6 + 3] = m[3 * 6 + 2] = m[3 * 6 + 3] = 0;  // an opaque 2x2 square
  // A glow of 2 adds two pixels on each side, so 6 becomes 10 and the square moves to rows and
  // columns 4 and 5. That is why (5, 5) is inside it and (0, 0) far away.
  std::unique_ptr<KZPlaneRecord> glow = KZCreateGlowPlane(src, 0, 0, 6, 6, 2, 0x0000FF00u, 0, 100);
  ASSERT_NE(glow, nullptr);
  EXPECT_EQ(glow->width, 10);
  EXPECT_EQ(glow->height, 10);
  KZSurface16 g;
  ASSERT_TRUE(_PlaneSurface(glow.get(), &g));
  ASSERT_NE(g.mask, nullptr);
  EXPECT_EQ(g.maskRow(0)[0], 0xFFFF) << "far from the square: nothing";
  EXPECT_EQ(g.maskRow(5)[5], 0) << "over the square: some glow";
  EXPECT_NE(g.row(5)[5], 0);
  // 0x07FF covers the green and blue bits, so this glow colour may show in red alone.
  EXPECT_EQ(g.row(5)[5] & 0x07FF, 0) << "only the colour's channel";
  // The unique_ptr frees the record, while its bitmaps are released here as long as the record
  // still names them.
  _DeletePlaneBitmaps(glow.get());
  KZDeletePlane(1);
}

}  // namespace
