// Planes: the id rules, the copy clipping and its masks at both depths, and what deleting a
// plane does to queued drawing and the draw target.
#include <gtest/gtest.h>

#include "graphics_test_support.h"
#include "kz_pipe.h"
#include "kz_plane.h"

namespace {

using gfxtest::Plane16;

// Takes its plane table and the place helper from the shared fixture.
class Planes : public gfxtest::PlaneTable {};

TEST_F(Planes, IdsNameTableIndices) {
  EXPECT_EQ(_GetPlaneTableLength(), 35);
  Plane16 p(2, 2);
  KZPlaneRecord* five = place(5, p);
  // A lookup accepts the index itself or 2000 plus the index, and ignores bit 0x4000 in both
  // forms, so all four ids reach slot 5. The table has 35 slots, so 34 is the last valid index and
  // both 35 and 2035 are refused.
  for (uint16_t id : {5, 2005, 0x4000 | 5, 0x4000 | 2005}) EXPECT_EQ(KZGetPlane(id, 0), five) << id;
  EXPECT_EQ(KZGetPlane(6, 0), nullptr) << "not in use";
  EXPECT_NE(KZGetPlane(6, 1), nullptr) << "any slot";
  EXPECT_EQ(KZGetPlane(35, 1), nullptr);
  EXPECT_EQ(KZGetPlane(2035, 1), nullptr);
  EXPECT_EQ(KZCreatePlane(35, 4, 4, 0), -3);
  EXPECT_EQ(KZCreatePlane(0x4000 | 5, 4, 4, 0), -3) << "creating keeps bit 0x4000";
  EXPECT_EQ(KZDeletePlane(6), -3);
  EXPECT_EQ(KZDrawToPlane(6), -3);
}

// The result is 0 when nothing is left to copy, 1 when an edge was met and 2 when the copy lies
// inside. A copy cut on the left moves both origins: target -5 with width 10 becomes source 5,
// target 0, width 5.
TEST_F(Planes, ClipCopyResults) {
  KZPlaneRecord src{}, dst{};
  KZSetPlaneSize(&src, 50, 20);
  KZSetPlaneSize(&dst, 100, 40);
  struct Case {
    int sx, sy, dx, dy, w, h;
    int result;
    int csx, cdx, cw, ch;
  };
  const Case cases[] = {
      {0, 0, 100, 0, 10, 10, 0, 0, 100, 10, 10},    // wholly right of the target
      {0, 0, 90, 0, 10, 10, 1, 0, 90, 10, 10},      // ends exactly at the right edge: clipped, width kept
      {0, 0, 10, 5, 10, 10, 2, 0, 10, 10, 10},
      {0, 0, -5, 0, 10, 10, 1, 5, 0, 5, 10},
      {45, 0, 0, 0, 10, 10, 1, 45, 0, 5, 10},       // past the source's right edge
      {-3, 0, 0, 0, 10, 10, 1, 0, 3, 7, 10},
      {0, 0, 0, 35, 10, 10, 1, 0, 0, 10, 5},
      {60, 0, 0, 0, 10, 10, 0, 60, 0, 10, 10},
  };
  for (const Case& c : cases) {
    // KZClipCopy changes its arguments in place, so each case works on fresh variables.
    int16_t sx = int16_t(c.sx), sy = int16_t(c.sy), dx = int16_t(c.dx), dy = int16_t(c.dy), w = int16_t(c.w),
            h = int16_t(c.h);
    EXPECT_EQ(KZClipCopy(&src, &dst, &sx, &sy, &dx, &dy, &w, &h), c.result) << c.sx << "," << c.dx;
    // With result 0 there is nothing to copy, so the coordinates are not compared.
    if (c.result) {
      EXPECT_EQ(sx, c.csx);
      EXPECT_EQ(dx, c.cdx);
      EXPECT_EQ(w, c.cw);
      EXPECT_EQ(h, c.ch);
    }
  }
}

TEST_F(Planes, SpriteDrawHonoursTheClipRectangleAndTheMask) {
  Plane16 src(50, 1), dst(120, 20);
  // Each source pixel holds its column plus 1. A target value therefore tells which column it came
  // from and is never the background 0.
  for (int x = 0; x < 50; ++x) src.at(x, 0) = uint16_t(x + 1);
  _DrawToPlaneRecord(&dst.rec);
  KZSetClipRect(10, 10, 100, 100);
  EXPECT_EQ(KZSpriteDraw(&src.rec, 0, 0, 0, 10, 50, 1), 0);
  EXPECT_EQ(dst.at(9, 10), 0);
  EXPECT_EQ(dst.at(10, 10), 11) << "source column 10 at target column 10";
  EXPECT_EQ(dst.at(49, 10), 50);
  EXPECT_EQ(dst.at(50, 10), 0);
  // The second half draws at row 0, which the clip rectangle starting at row 10 would hide.
  KZClearClipRect();

  Plane16 masked(3, 1, true), under(3, 1, false, 6, 0x0F0F);
  masked.at(0, 0) = 0xFFFF;
  masked.at(1, 0) = 0xFFFF;
  masked.at(2, 0) = 0x1234;
  masked.maskAt(0, 0) = 0;
  masked.maskAt(1, 0) = 0xFFFF;
  masked.maskAt(2, 0) = 0x00FF;  // combines bitwise
  _DrawToPlaneRecord(&under.rec);
  EXPECT_EQ(KZDrawPlaneAtOrigin(&masked.rec), 0);
  EXPECT_EQ(under.at(0, 0), 0xFFFF);
  EXPECT_EQ(under.at(1, 0), 0x0F0F);
  // Mask bits that are set keep the target and clear bits take the source: 0x1200 from 0x1234 and
  // 0x000F from 0x0F0F make 0x120F.
  EXPECT_EQ(under.at(2, 0), 0x120F);
  EXPECT_EQ(KZSpriteDraw(nullptr, 0, 0, 0, 0, 1, 1), -3);
}

TEST_F(Planes, CopiesNeverReachPastTheBitmaps) {
  Plane16 src(4, 4), dst(6, 6);
  for (int i = 0; i < 16; ++i) src.at(i % 4, i / 4) = 0x7777;
  // Records that claim more than their bitmaps hold.
  KZSetPlaneSize(&src.rec, 40, 40);
  KZSetPlaneSize(&dst.rec, 60, 60);
  _DrawToPlaneRecord(&dst.rec);
  // Forty pixels are asked for, but the bitmap has four, and from target column 3 there is room
  // for three. Target (5, 5) therefore gets source (2, 2).
  KZSpriteDraw(&src.rec, 0, 0, 3, 3, 40, 40);
  KZSetClipRect(-1000, -1000, 3000, 3000);
  // Source column 0 falls on target column 18 here. That is inside the claimed width of 60 but
  // outside the real 6, so the limit has to come from the bitmap.
  KZSpriteDraw(&src.rec, -20, -20, -2, -2, 30000, 30000);
  EXPECT_EQ(dst.at(5, 5), 0x7777);
  EXPECT_TRUE(dst.guardIntact());
  EXPECT_TRUE(src.guardIntact());
  KZClearDrawTarget(0x0101);
  EXPECT_EQ(dst.at(5, 5), 0x0101);
  EXPECT_TRUE(dst.guardIntact());
}

TEST_F(Planes, ThirtyTwoBitCopiesBlendByEachPixelsAlphaWhenMasked) {
  // The depth is set before the plane sizes, because the row length is worked out from it.
  _SetPixelDepth(32);
  std::vector<uint32_t> s = {0xFF102030, 0x00FFFFFF, 0x80FF0000}, m(3, 0), d(3, 0xFF0000FFu);
  KZPlaneRecord src{}, dst{};
  src.inUse = dst.inUse = 1;
  KZSetPlaneSize(&src, 3, 1);
  KZSetPlaneSize(&dst, 3, 1);
  EXPECT_EQ(src.rowLength, 6) << "two 16-bit units a pixel";
  _SetPlaneBits(&src, 0, s.data(), 12, 3, 1, 32);
  _SetPlaneBits(&dst, 0, d.data(), 12, 3, 1, 32);
  _DrawToPlaneRecord(&dst);
  KZDrawPlaneAtOrigin(&src);
  EXPECT_EQ(d, s) << "without a mask the pixels are copied";
  d.assign(3, 0xFF0000FFu);
  // The mask is all zero and hides nothing. Its presence alone turns the copy into a blend by
  // alpha.
  _SetPlaneBits(&src, 1, m.data(), 12, 3, 1, 32);
  KZDrawPlaneAtOrigin(&src);
  EXPECT_EQ(d[0], 0xFF102030u);
  // Alpha 0 leaves the target as it was, although the source colour is white.
  EXPECT_EQ(d[1], 0xFF0000FFu);
  // At alpha 128 red rises from 0 to 127 and blue falls from 255 to 127, rounded down, while the
  // target's alpha stays 0xFF.
  EXPECT_EQ(d[2], 0xFF7F007Fu);  // t + (s - t) x 128 / 256 per byte
}

TEST_F(Planes, DeletingAPlaneRunsQueuedCopiesAndLeavesItAsTarget) {
  Plane16 src(2, 1), screen(4, 1);
  src.at(0, 0) = 0x1111;
  src.at(1, 0) = 0x2222;
  KZPlaneRecord* planeFive = place(5, src);
  // The draw target is plane 5 itself at first, then the screen.
  *_GetBackBufferRecord() = screen.rec;
  KZGraphicsPipe pipe(8192);
  // The record names plane 5 and the copy has not run yet, so deleting the plane first would leave
  // it without pixels to read.
  ASSERT_EQ(pipe.addPlane(5, 0, 0, 2, 0, 2, 1, 0), 0);
  ASSERT_EQ(pipe.addPlane(6, 0, 0, 0, 0, 2, 1, 0), 0) << "a missing plane queues nothing";
  // The back buffer record now describes the screen plane's bitmap, so drawing to the screen lands
  // where the test can read it.
  KZDrawToScreen();
  // The pipe is not passed in, yet the delete must run it: the pixels arrive and its buffer is
  // empty afterwards.
  ASSERT_EQ(KZDeletePlane(5), 0);
  EXPECT_EQ(screen.at(2, 0), 0x1111) << "the queued copy ran before the plane went";
  EXPECT_EQ(screen.at(3, 0), 0x2222);
  EXPECT_EQ(pipe.bytesLeft(), pipe.capacity());
  EXPECT_EQ(planeFive->inUse, 0);

  // A second plane in slot 5 is deleted while it is itself the draw target, which must not stay on
  // a deleted plane.
  Plane16 again(2, 1);
  place(5, again);
  ASSERT_EQ(KZDrawToPlane(5), 0);
  ASSERT_EQ(KZDeletePlane(5), 0);
  EXPECT_EQ(KZGetDrawTarget(), _GetBackBufferRecord()) << "deleting the draw target moves drawing to the screen";
  *_GetBackBufferRecord() = KZPlaneRecord{};
}

}  // namespace
