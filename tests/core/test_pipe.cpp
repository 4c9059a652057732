// The graphics pipe: record sizes and what fits, running in order against the target current at
// execution, the rotated-plane shortcut, and how fills and gradients are clipped.
#include <gtest/gtest.h>

#include "graphics_test_support.h"
#include "kz_pipe.h"
#include "kz_plane_transform.h"

namespace {

using gfxtest::Plane16;

// Gives each test a plane table and one blob, id 1, a single pixel of 0x00FF. That pixel has blue
// 31 and green 7, which the expected colours below depend on.
class Pipe : public gfxtest::BlobTables {
 protected:
  void SetUp() override {
    gfxtest::BlobTables::SetUp();
    // The table sizes are set before the plane table is allocated from them.
    gfxtest::configureTables(35, 2000, 50);
    ASSERT_EQ(_AllocPlaneTable(), 0);
    std::vector<gfxenc::BstBlob> blobs(1);
    blobs[0].id = 1;
    blobs[0].width = blobs[0].height = 1;
    blobs[0].pixels = {0x00FF};
    ASSERT_NE(gfxtest::loadSet(gfxtest::encodeSet(blobs, 17, 8), 1), nullptr);
  }
  void TearDown() override {
    // The tests draw to planes that are local variables and are gone by now, so the target goes
    // back to the screen record before the tables are freed.
    _DrawToPlaneRecord(_GetBackBufferRecord());
    _FreePlaneTable();
    gfxtest::BlobTables::TearDown();
  }
};

// A blob record takes 20 bytes, so 409 of them fill 8180 of the 8192 and the 12 left cannot hold
// another. The next add runs the queue and then stores its own record in the emptied buffer.
TEST_F(Pipe, FourHundredNineBlobRecordsFitAndTheNextRunsThemFirst) {
  Plane16 t(1, 1);
  _DrawToPlaneRecord(&t.rec);
  KZGraphicsPipe pipe(8192);
  // At alpha 16 each addition gives blue 31 * 16 / 256 = 1 and green 7 * 16 / 256 = 0, both
  // rounded down. Blue therefore reaches its limit of 31 while green stays 0.
  for (int i = 0; i < 409; ++i) ASSERT_EQ(pipe.addBlob(1, 0, 0, KZ_BLOB_ADDITIVE, 16), 0);
  EXPECT_EQ(pipe.bytesLeft(), 8192u - 409 * 20);
  EXPECT_EQ(t.at(0, 0), 0) << "nothing runs until the buffer is full";
  ASSERT_EQ(pipe.addBlob(1, 0, 0, 0, 256), 0);
  // The 409 additions of 1/16 of blue 31 saturated; the 410th now waits at the buffer's start.
  EXPECT_EQ(t.at(0, 0), 0x001F);
  EXPECT_EQ(pipe.bytesLeft(), 8192u - 20);
  // Byte 0 of a record holds its kind and byte 4 its length.
  EXPECT_EQ(pipe.buffer()[0], KZ_PIPE_BLOB);
  EXPECT_EQ(pipe.buffer()[4], 20);

  // Forty bytes hold exactly two blob records. With running turned off, a third record is refused
  // and the queue stays as it is.
  KZGraphicsPipe strict(40);
  strict.setExecuteWhenFull(false);
  EXPECT_EQ(strict.addBlob(1, 0, 0, 0, 256), 0);
  EXPECT_EQ(strict.addBlob(1, 0, 0, 0, 256), 0);
  EXPECT_EQ(strict.addBlob(1, 0, 0, 0, 256), -2) << "full, and not allowed to run";
  EXPECT_EQ(strict.addFillRectangle(0, 0, 0, 1, 1, 0, 256), -2);
}

TEST_F(Pipe, RecordsRunInOrderOnTheTargetOfTheMoment) {
  Plane16 first(3, 1), second(3, 1);
  KZGraphicsPipe pipe(8192);
  _DrawToPlaneRecord(&first.rec);
  pipe.addFillRectangle(0x1234, 0, 0, 3, 1, 0, 256);
  pipe.addBlob(1, 1, 0, 0, 256);
  // Half way from 0x1234 (red 2, green 17, blue 20) to 0x00FF (0, 7, 31) is 1, 12 and 25, which
  // makes 0x0999.
  pipe.addBlobPtr(KZGetBlob(1), 2, 0, 0, 128);
  EXPECT_EQ(pipe.addBlob(1, 0, 0, 0, 0), 0) << "alpha 0 queues nothing";
  EXPECT_EQ(pipe.addFillRectangle(0, 0, 0, 3, 1, 0, 0), 0);
  // The fill takes 24 bytes and each blob 20. The two calls with alpha 0 take none.
  EXPECT_EQ(pipe.bytesLeft(), 8192u - 24 - 20 - 20);
  // Records do not store a target. Changing it after queuing and before execute sends all of them
  // to the second plane.
  _DrawToPlaneRecord(&second.rec);
  EXPECT_EQ(pipe.execute(), 0);
  EXPECT_EQ(first.at(0, 0), 0);
  EXPECT_EQ(second.at(0, 0), 0x1234);
  EXPECT_EQ(second.at(1, 0), 0x00FF);
  EXPECT_EQ(second.at(2, 0), 0x0999);  // blended half way from 0x1234
  EXPECT_EQ(pipe.bytesLeft(), pipe.capacity());
  EXPECT_EQ(pipe.execute(), 0) << "an empty pipe only resets";
}

TEST_F(Pipe, FillsFollowTheBlobClipAndNeverLeaveTheTarget) {
  struct Case {
    int mode;
    int x, w;
    int first, last;  // filled columns, or -1
  };
  // The fill from -10 with width 20 ends before column 10, so columns 0 to 9 remain. The rectangle
  // at 3 with width 4 leaves columns 3 to 6.
  const Case cases[] = {
      {1, -10, 20, 0, 9},
      {2, 0, 16, 3, 6},    // blob clip rectangle (3, 0, 4, 1)
      {2, 8, 4, -1, -1},   // begins right of it
      {0, -5, 100, 0, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " x " << c.x);
    if (c.mode == 0) KZClipBlobsOff();
    if (c.mode == 1) KZClipBlobsToPlane();
    if (c.mode == 2) KZClipBlobsToRectangle(3, 0, 4, 1);
    Plane16 t(16, 1);
    _DrawToPlaneRecord(&t.rec);
    KZGraphicsPipe pipe(256);
    pipe.addFillRectangle(0x5555, int16_t(c.x), 0, int16_t(c.w), 1, 0, 256);
    pipe.execute();
    // For the pair -1, -1 no column satisfies both comparisons, so the whole row must stay 0.
    for (int x = 0; x < 16; ++x) EXPECT_EQ(t.at(x, 0), (x >= c.first && x <= c.last) ? 0x5555 : 0) << x;
    EXPECT_TRUE(t.guardIntact());
  }
}

TEST_F(Pipe, GradientsCutToTheTargetOnly) {
  KZClipBlobsToRectangle(0, 0, 1, 1);
  Plane16 t(2, 4);
  _DrawToPlaneRecord(&t.rec);
  KZGraphicsPipe pipe(256);
  // The rectangle is x, y, width, height: it covers rows -4 to 3, of which the target has 0 to 3.
  // Row y then gets y / 4 of white, so row 2 has 31 * 2 / 4 = 15 in red. Spread over all eight
  // rows, row 2 would already be at 6 / 8.
  KZRect r{-3, -4, 10, 8};
  pipe.addGradientRect(0x0000, 0xFFFF, &r, 0, 256);
  pipe.execute();
  // Cut to (0, 0) - (2, 4) first, so the gradient runs over the four visible rows.
  EXPECT_EQ(t.at(1, 2), 0x7BEF) << "outside the blob clip rectangle, which gradients ignore";
  EXPECT_EQ(t.at(1, 3), 0xBDF7);
  EXPECT_TRUE(t.guardIntact());
}

TEST_F(Pipe, RotatedPlanesTakeTheCopyShortcutOnlyWhenNothingChanges) {
  Plane16 src(2, 2, true);
  src.at(0, 0) = 0xFFFF;
  src.at(1, 0) = 0xFFFF;
  src.at(0, 1) = 0xFFFF;
  src.at(1, 1) = 0xFFFF;
  // Mask 0xFFFF makes the lower right pixel transparent. It shows whether a path respects the
  // mask.
  for (int i = 0; i < 4; ++i) src.maskAt(i % 2, i / 2) = i == 3 ? 0xFFFF : 0;
  *KZGetPlane(4, 1) = src.rec;
  KZGraphicsPipe pipe(256);
  // The last argument is the angle, where 256 is out of range, and the one before it is the alpha.
  EXPECT_EQ(pipe.addRotatedPlane(4, 5, 5, 0, 255, 256), 0);
  EXPECT_EQ(pipe.addRotatedPlane(4, 5, 5, 0, 0, 0), 0);
  EXPECT_EQ(pipe.addRotatedPlane(9, 5, 5, 0, 255, 0), 0);
  EXPECT_EQ(pipe.bytesLeft(), 256u) << "bad angle, alpha 0 and a missing plane queue nothing";

  Plane16 copy(8, 8);
  _DrawToPlaneRecord(&copy.rec);
  // Alpha 255 at angle 0 counts as unchanged, so white arrives in full. Centre 5 less half the
  // width of 2 puts the left column at 4.
  pipe.addRotatedPlane(4, 5, 5, 0, 255, 0);
  pipe.execute();
  EXPECT_EQ(copy.at(4, 4), 0xFFFF) << "top-left at (cx - w / 2, cy - h / 2)";
  EXPECT_EQ(copy.at(5, 5), 0) << "copied with its mask";

  Plane16 blended(8, 8);
  _DrawToPlaneRecord(&blended.rec);
  pipe.addRotatedPlane(4, 5, 5, 0, 254, 0);
  pipe.execute();
  // White at 31 / 32 over black gives red 31 * 31 / 32 = 30 and green 63 * 31 / 32 = 61, which is
  // 0xF7BE. A plain copy would have left 0xFFFF.
  EXPECT_EQ(blended.at(4, 4), 0xF7BE) << "through the rotation: blended at 254 >> 3 = 31";
  EXPECT_EQ(blended.at(5, 5), 0);

  Plane16 noMask(8, 8);
  _DrawToPlaneRecord(&noMask.rec);
  pipe.addRotatedPlane(4, 5, 5, KZ_ROTATE_IGNORE_MASK, 256, 0);
  pipe.execute();
  EXPECT_EQ(noMask.at(5, 5), 0xFFFF) << "a flag sends it through the rotation, which may ignore the mask";
}

}  // namespace
