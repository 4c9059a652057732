// Planes, blob sets and strings loaded by id through the resource manager, here from program-file
// resources: the plane-image fallback with and without the mask, sets listed once, and missing
// or malformed resources that leave nothing behind.
#include <gtest/gtest.h>

#include "graphics_test_support.h"
#include "kz_font.h"
#include "kz_plane_image.h"
#include "kz_plane_surface.h"
#include "kz_resource_manager.h"
#include "kz_resource_sources.h"
#include "wce_device.h"

namespace {

// Loads planes, blob sets and a string by id through the global resource manager, whose one source
// here is the program-file table. The fixture encodes small images and sets into byte vectors and
// lists pointers to them in that table, so the vectors must stay unchanged while it is in use.
// Each test then loads by id and checks both the return code and what can be looked up afterwards.
typedef std::vector<uint8_t> Bytes;

// A 3 by 2 image whose third pixel uses palette entry 2, colour 0x3333. Passing 2 makes that pixel
// transparent; passing -1 gives an image without a transparent index.
Bytes planeImage(int transparentIndex) {
  gfxenc::PlnSource src;
  src.width = 3;
  src.height = 2;
  src.palette = {0x1111, 0x2222, 0x3333};
  src.indices = {0, 1, 2, 2, 1, 0};
  src.transparentIndex = transparentIndex;
  Bytes out;
  std::string err;
  EXPECT_TRUE(gfxenc::writePln(src, gfxenc::PlnEncoding::PaletteLz, out, &err)) << err;
  return out;
}

// Two 2 by 2 blobs with consecutive ids; only their last pixel differs, 4 against 5.
Bytes blobSet(uint16_t firstId) {
  std::vector<gfxenc::BstBlob> blobs(2);
  for (int i = 0; i < 2; ++i) {
    blobs[i].id = uint16_t(firstId + i);
    blobs[i].width = blobs[i].height = 2;
    blobs[i].pixels = {1, 2, 3, uint32_t(4 + i)};
  }
  return gfxtest::encodeSet(blobs, 17, 1);
}

class Resources : public ::testing::Test {
 protected:
  void SetUp() override {
    gfxtest::freshDevice();
    image7 = planeImage(2);
    image9 = planeImage(-1);
    set20 = blobSet(300);
    // Keeps the ids 300 and 301 of set 20, so set 20 must be unloaded before a test can tell
    // whether a failed load of set 22 left a blob behind.
    broken = set20;
    // The LZ header's control-stream length, past the data: the part no longer unpacks.
    broken[15 + 2 * 5 + 12 * 2 + 13] ^= 0x40;
    table = {
        {u"aPLN", 0, nullptr, 7, image7.data(), DWORD(image7.size())},
        {u"aPLN", 0, nullptr, 8, image7.data(), DWORD(image7.size())},
        {u"aPLN", 0, nullptr, 9, image9.data(), DWORD(image9.size())},
        {u"aBST", 0, nullptr, 20, set20.data(), DWORD(set20.size())},
        {u"aBST", 0, nullptr, 22, broken.data(), DWORD(broken.size())},
    };
    wce::setProgramResources(table.data(), table.size());
    // Static, so the table outlives SetUp and lasts until TearDown unsets it.
    static const wce::ProgramString strings[] = {{600, u"Score"}};
    wce::setProgramStrings(strings, 1);
    ASSERT_NE(KZCreateResourceManager(), nullptr);
    KZGetResourceManager()->addSource(std::make_unique<CKZResourceSourceEXE>());
    ASSERT_EQ(KZStartGraphics(), 0);
  }
  // Users go before what they use: graphics, then the manager with its source, then the tables
  // that point into this fixture's vectors.
  void TearDown() override {
    KZStopGraphics();
    KZDestroyResourceManager();
    wce::setProgramResources(nullptr, 0);
    wce::setProgramStrings(nullptr, 0);
  }
  Bytes image7, image9, set20, broken;
  std::vector<wce::ProgramResource> table;
};

TEST_F(Resources, PlanesFallBackToTheirPlaneImage) {
  ASSERT_EQ(KZLoadPlane(7), 0);
  const KZPlaneRecord* seven = KZGetPlane(7, 0);
  ASSERT_NE(seven, nullptr);
  EXPECT_NE(KZGetPlanePixels(seven, 1), nullptr) << "a transparent index gives the plane a mask";
  // The numbers 2008 and 2009 end up in planes 8 and 9, just as 7 does in plane 7. Entry 8 holds
  // the same bytes as entry 7, so the missing mask comes from bit 0x4000 and not from the image.
  ASSERT_EQ(KZLoadPlane(0x4000 | 2008), 0);
  const KZPlaneRecord* eight = KZGetPlane(8, 0);
  ASSERT_NE(eight, nullptr);
  EXPECT_EQ(KZGetPlanePixels(eight, 1), nullptr) << "bit 0x4000 loads without the mask";
  // This is the pixel with the transparent index; without a mask it simply keeps its palette
  // colour.
  EXPECT_EQ(static_cast<const uint16_t*>(KZGetPlanePixels(eight, 0))[2], 0x3333);
  ASSERT_EQ(KZLoadPlane(2009), 0);
  EXPECT_EQ(KZGetPlanePixels(KZGetPlane(9, 0), 1), nullptr) << "no transparent index: no mask";
  // No resource has this id: the load returns -5 and no plane 10 is left registered.
  EXPECT_EQ(KZLoadPlane(10), -5);
  EXPECT_EQ(KZGetPlane(10, 0), nullptr);
}

TEST_F(Resources, BlobSetsAreLoadedOnceAndMissingOrBrokenOnesLeaveNothing) {
  ASSERT_EQ(KZLoadBlobSet(20, 0, 0), 0);
  KZBlobSet* set = KZFindBlobSet(20);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(KZGetBlob(301), set->blob(1));
  EXPECT_EQ(KZLoadBlobSet(20, 0, 0), 0);
  EXPECT_EQ(KZFindBlobSet(20), set) << "a listed set is not loaded again";
  EXPECT_EQ(KZLoadBlobSet(21, 0, 0), -5);
  EXPECT_EQ(KZFindBlobSet(21), nullptr);
  // Removes the good blobs 300 and 301, so the last check below speaks only about the broken set.
  EXPECT_EQ(KZUnloadBlobSet(20), 0);
  // A set that is found but does not unpack gives -1, while an absent one gives -5.
  EXPECT_EQ(KZLoadBlobSet(22, 0, 0), -1);
  EXPECT_EQ(KZFindBlobSet(22), nullptr);
  EXPECT_EQ(KZGetBlob(300), nullptr);
}

TEST_F(Resources, StringResourcesDrawAsText) {
  ASSERT_EQ(KZStartFont(), 0);
  ASSERT_EQ(KZCreatePlane(3, 80, 20, 0), 0);
  KZDrawToPlane(3);
  EXPECT_EQ(KZDrawStringResource(600, 2, 2, 0, 0), 0);
  KZSurface16 s;
  ASSERT_TRUE(_PlaneSurface(KZGetPlane(3, 0), &s));
  // Counts pixels that are not 0 instead of comparing glyphs, so the exact letter shapes do not
  // matter.
  int inked = 0;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) inked += s.row(y)[x] != 0;
  EXPECT_GT(inked, 10);
  EXPECT_EQ(KZDrawStringResource(601, 2, 2, 0, 0), -5);
  KZStopFont();
}

}  // namespace
