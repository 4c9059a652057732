// Blob sets: every compression and pixel format round-trips through the tool's encoder; the
// loader refuses malformed sets without registering anything; cloning, colour shifting and the
// blob map's slots.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <random>

#include "byte_order.h"
#include "graphics_test_support.h"
#include "kz_blob.h"

namespace {

using gfxtest::Plane16;

typedef std::vector<uint8_t> Bytes;

class BlobSet : public gfxtest::BlobTables {};

// Builds ten blobs with ids 40 to 49: five sizes, each without and then with a mask. The fixed
// seed makes a failure repeat. The masked 0x0 blob ends up with an empty drawn list, which
// expectSame takes as having no mask.
std::vector<gfxenc::BstBlob> sampleBlobs(int format, bool smallPalette, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<gfxenc::BstBlob> blobs;
  const int sizes[][2] = {{1, 1}, {7, 3}, {300, 2}, {16, 16}, {0, 0}};
  uint16_t id = 40;
  for (auto& sz : sizes) {
    for (int masked = 0; masked < 2; ++masked) {
      gfxenc::BstBlob b;
      b.id = id++;
      b.width = sz[0];
      b.height = sz[1];
      for (int i = 0; i < b.width * b.height; ++i) {
        // A small palette has 200 values at most, few enough for one-byte palette indices. The
        // largest, 199 * 311 = 61889, still fits 16 bits, so the cut to 0xFFFF changes none of
        // them.
        uint32_t v = smallPalette ? (rng() % 200) * 311 : rng();
        b.pixels.push_back(format == 32 ? v : (v & 0xFFFF));
      }
      if (masked) {
        b.drawn.resize(b.pixels.size());
        // Runs of three alternate between skipped and drawn, and i / 300 shifts the phase, so the
        // 300-wide blob's second row starts drawn where its first starts skipped. About one in
        // five skipped pixels is then drawn at random.
        for (size_t i = 0; i < b.drawn.size(); ++i) b.drawn[i] = uint8_t((i / 3 + i / 300) % 2 || rng() % 5 == 0);
      }
      blobs.push_back(b);
    }
  }
  return blobs;
}

// The record holds exactly the encoder's input: the drawn pixels in order and the same mask.
void expectSame(const gfxenc::BstBlob& b, const KZBlobRecord* r, int bytesPerPixel) {
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->width, b.width);
  EXPECT_EQ(r->height, b.height);
  std::vector<uint32_t> stored;
  for (size_t i = 0; i < b.pixels.size(); ++i)
    if (b.drawn.empty() || b.drawn[i]) stored.push_back(b.pixels[i]);
  ASSERT_EQ(r->pixelBytes, stored.size() * bytesPerPixel);
  for (size_t i = 0; i < stored.size(); ++i) {
    // Starts at zero because a 16-bit pixel fills only two of the four bytes. The copy relies on a
    // little-endian host.
    uint32_t v = 0;
    std::memcpy(&v, r->pixels + i * bytesPerPixel, size_t(bytesPerPixel));
    ASSERT_EQ(v, stored[i]) << "pixel " << i;
  }
  EXPECT_EQ(r->hasMask, b.drawn.empty() ? 0 : 1);
  if (!b.drawn.empty()) {
    // The mask is compared as encoded bytes, so the loader must keep the encoder's runs and not
    // rewrite them into an equivalent form.
    Bytes mask = gfxenc::encodeMask(b.drawn, b.width, b.height);
    ASSERT_EQ(r->maskBytes, mask.size());
    EXPECT_EQ(Bytes(r->mask, r->mask + r->maskBytes), mask);
  }
}

TEST_F(BlobSet, EveryCompressionAndFormatRoundTrips) {
  for (int format : {17, 19}) {
    for (int compression : {0, 1, 8}) {
      SCOPED_TRACE(::testing::Message() << "format " << format << " compression " << compression);
      // Compressions 0 and 1 store palette indices and so get the limited colours; 8 stores pixels
      // directly and gets arbitrary values.
      auto blobs = sampleBlobs(format, compression != 8, uint32_t(format * 10 + compression));
      KZBlobSet* set = gfxtest::loadSet(gfxtest::encodeSet(blobs, uint8_t(format), uint8_t(compression)), 1);
      ASSERT_NE(set, nullptr);
      ASSERT_EQ(set->blobCount(), blobs.size());
      for (auto& b : blobs) expectSame(b, KZGetBlob(b.id), 2);
      EXPECT_EQ(KZUnloadBlobSet(1), 0);
      EXPECT_EQ(KZGetBlob(blobs[0].id), nullptr);
    }
  }
}

TEST_F(BlobSet, ThirtyTwoBitSetsCarryAlphaPerPixel) {
  _SetPixelDepth(32);
  std::vector<gfxenc::BstBlob> blobs(1);
  blobs[0].id = 2;
  blobs[0].width = 3;
  blobs[0].height = 1;
  blobs[0].pixels = {0xFF102030, 0x00FFFFFF, 0x80FF0000};
  gfxenc::BstOptions opt;
  opt.format = 32;
  opt.compression = 8;
  opt.depth32 = true;
  Bytes bytes;
  std::string err;
  ASSERT_TRUE(gfxenc::writeBst(blobs, opt, bytes, &err)) << err;
  ASSERT_NE(gfxtest::loadSet(bytes, 1), nullptr);
  expectSame(blobs[0], KZGetBlob(2), 4);

  // Opaque black makes the blend easy to follow: red 255 at alpha 0x80 comes to 127.5 and is
  // expected as 0x7F, while the target's own alpha stays 0xFF.
  std::vector<uint32_t> px(3, 0xFF000000u);
  KZPlaneRecord target{};
  target.inUse = 1;
  KZSetPlaneSize(&target, 3, 1);
  _SetPlaneBits(&target, 0, px.data(), 12, 3, 1, 32);
  _DrawToPlaneRecord(&target);
  EXPECT_EQ(KZDrawBlob(2, 0, 0, KZ_BLOB_FLIP_H, 256), 0);
  // Mirrored: the half-opaque red lands first, the clear pixel keeps the target.
  EXPECT_EQ(px[0], 0xFF7F0000u);
  EXPECT_EQ(px[1], 0xFF000000u);
  EXPECT_EQ(px[2], 0xFF102030u);
  // From here the target is 16 bits deep while the loaded blob keeps its 32-bit pixels, so the
  // draw has to fail and leave the plane's zero pixel alone.
  _SetPixelDepth(16);
  Plane16 t16(3, 1);
  _DrawToPlaneRecord(&t16.rec);
  EXPECT_EQ(KZDrawBlob(2, 0, 0, 0, 256), -1) << "32-bit pixels are not drawn on a 16-bit target";
  EXPECT_EQ(t16.at(0, 0), 0);
}

// An 'aBST' put together field by field: one 1x1 blob, id 1, whose data part is `part`.
struct RawSet {
  // 15 is the fixed header with this field included: 2 + 4 + 4 + 2 + 1 + 1 + 1 bytes. A larger
  // value is filled up with zeros before the palette, unless padHeader is off.
  uint16_t headerLength = 15;
  uint32_t unpacked = 0xFFFFFFFF;  // the part's length unless set
  uint32_t stored = 0xFFFFFFFF;
  uint16_t count = 1;
  uint8_t format = 17, compression = 0, paletteByte = 2;
  // Two entries, matching paletteByte, with the low byte first: 0x1234 and 0x5678. The header and
  // entry fields are big-endian, unlike these.
  Bytes palette = {0x34, 0x12, 0x78, 0x56};
  uint16_t width = 1, height = 1;
  uint8_t hasMask = 0;
  uint16_t maskBytes = 0, pixelCount = 1;
  Bytes part = {1};
  bool padHeader = true;
  Bytes bytes() const {
    Bytes s;
    wce::appendBE16(s, headerLength);
    const uint32_t u = unpacked == 0xFFFFFFFF ? uint32_t(part.size()) : unpacked;
    const uint32_t st = stored == 0xFFFFFFFF ? uint32_t(part.size()) : stored;
    wce::appendBE32(s, u);
    wce::appendBE32(s, st);
    wce::appendBE16(s, count);
    s.push_back(format);
    s.push_back(compression);
    s.push_back(paletteByte);
    while (padHeader && s.size() < headerLength) s.push_back(0);
    s.insert(s.end(), palette.begin(), palette.end());
    // Every entry gets id 1 and the same twelve bytes, but part is written once. A count of 3
    // therefore asks for three stored pixels where part holds one byte.
    for (int i = 0; i < count; ++i) {
      wce::appendBE16(s, 1);
      wce::appendBE16(s, width);
      wce::appendBE16(s, height);
      s.push_back(hasMask);
      s.push_back(0);
      wce::appendBE16(s, maskBytes);
      wce::appendBE16(s, pixelCount);
    }
    s.insert(s.end(), part.begin(), part.end());
    return s;
  }
};

TEST_F(BlobSet, StoredSetsAreIndexedAndZlibSetsDirect) {
  RawSet indexed;  // index 1 -> palette entry 0x5678
  KZBlobSet a;
  ASSERT_EQ(a.loadFromMemory(indexed.bytes().data(), indexed.bytes().size()), 0);
  uint16_t v;
  std::memcpy(&v, KZGetBlob(1)->pixels, 2);
  EXPECT_EQ(v, 0x5678);
  a.unload();

  RawSet direct;
  direct.compression = 8;
  direct.paletteByte = 0;  // no palette with zlib
  direct.palette.clear();
  direct.pixelCount = 2;  // a byte count for direct pixels
  Bytes pixel = {0xCD, 0xAB};
  // compressBound gives the room compress may need; compress then puts the real length in len, and
  // the second resize trims part to it, so the stored size in the header is exact.
  uLongf len = compressBound(2);
  direct.part.resize(len);
  ASSERT_EQ(compress(direct.part.data(), &len, pixel.data(), 2), Z_OK);
  direct.part.resize(len);
  direct.unpacked = 2;
  KZBlobSet b;
  ASSERT_EQ(b.loadFromMemory(direct.bytes().data(), direct.bytes().size()), 0);
  std::memcpy(&v, KZGetBlob(1)->pixels, 2);
  EXPECT_EQ(v, 0xABCD);
}

TEST_F(BlobSet, MalformedSetsAreRefusedAndRegisterNothing) {
  struct Case {
    const char* name;
    void (*change)(RawSet&);
  };
  // Every change starts from a RawSet that loads as it stands. Mask bytes are pairs of skip and
  // draw counts: {0, 2} draws two pixels in a row one pixel wide, and {0, 1, 0, 1} draws two where
  // pixelCount gives one.
  const Case cases[] = {
      {"header length past the data", [](RawSet& r) { r.headerLength = 400; r.padHeader = false; }},
      {"header length inside the header", [](RawSet& r) { r.headerLength = 14; }},
      {"unknown pixel format", [](RawSet& r) { r.format = 18; }},
      {"32-bit pixels through a palette", [](RawSet& r) { r.format = 32; }},
      {"palette past the data", [](RawSet& r) { r.paletteByte = 0; }},
      {"entries past the data", [](RawSet& r) { r.count = 3; }},
      {"stored part past the data", [](RawSet& r) { r.stored = 2; }},
      {"palette index outside the palette", [](RawSet& r) { r.part = {2}; }},
      {"fewer pixels than the blob's area", [](RawSet& r) { r.width = 2; }},
      {"blob wider than any picture", [](RawSet& r) { r.width = 5000; r.pixelCount = 5000; r.part.assign(5000, 0); }},
      {"mask run past the row end", [](RawSet& r) { r.hasMask = 1; r.maskBytes = 2; r.part = {0, 2, 1}; }},
      {"mask ends before the last row", [](RawSet& r) { r.hasMask = 1; r.height = 2; r.maskBytes = 2; r.part = {0, 1, 1}; }},
      {"mask draws more pixels than stored", [](RawSet& r) { r.hasMask = 1; r.height = 2; r.maskBytes = 4; r.part = {0, 1, 0, 1, 1}; }},
      {"LZ part that does not unpack", [](RawSet& r) { r.compression = 1; r.part = Bytes(30, 7); }},
      {"zlib part that does not inflate", [](RawSet& r) { r.compression = 8; r.paletteByte = 0; r.palette.clear(); r.part = {0x78, 0x9C, 1, 2, 3}; r.unpacked = 1; }},
      {"unpacked size below what the entries need", [](RawSet& r) { r.compression = 8; r.paletteByte = 0; r.palette.clear(); r.pixelCount = 2; r.unpacked = 1; }},
      {"unpacked size beyond any set", [](RawSet& r) { r.compression = 1; r.unpacked = 0x7FFFFFFF; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawSet r;
    c.change(r);
    Bytes bytes = r.bytes();
    KZBlobSet set;
    EXPECT_LT(set.loadFromMemory(bytes.data(), bytes.size()), 0);
    EXPECT_EQ(set.blobCount(), 0);
    EXPECT_EQ(KZGetBlob(1), nullptr);
  }
  RawSet ok;
  Bytes bytes = ok.bytes();
  // Cuts the valid 32-byte set (15 header, 4 palette, 12 entry, 1 part) at each length from 0 to
  // 31. The last cut loses only the palette index.
  for (size_t n = 0; n < bytes.size(); ++n) {
    KZBlobSet set;
    EXPECT_LT(set.loadFromMemory(bytes.data(), n), 0) << "cut to " << n << " bytes";
  }
}

TEST_F(BlobSet, DuplicatesDrawLikeTheirSourceUnderNewIds) {
  auto blobs = sampleBlobs(19, false, 5);
  ASSERT_NE(gfxtest::loadSet(gfxtest::encodeSet(blobs, 19, 8), 1), nullptr);
  // The third argument is the first new id; the copies follow in set order, so blob i becomes 500
  // + i.
  EXPECT_EQ(KZDuplicateBlobSet(1, 2, 500), 0);
  EXPECT_EQ(KZDuplicateBlobSet(9, 3, 600), -5);
  const KZBlobSet* copy = KZFindBlobSet(2);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(KZDuplicateBlobSet(1, 2, 700), 0) << "a set of that id is already listed";
  EXPECT_EQ(KZGetBlob(700), nullptr);
  for (size_t i = 0; i < blobs.size(); ++i) {
    const KZBlobRecord* a = KZGetBlob(blobs[i].id);
    const KZBlobRecord* b = KZGetBlob(uint16_t(500 + i));
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a->pixels, b->pixels);
    if (a->width == 0) continue;
    // Two equal targets take the source and its copy with the same position, flip and strength.
    // The 300-wide blob overhangs the 24-wide plane, so clipping is compared too.
    Plane16 ta(24, 18, true, 6, 0x1234), tb(24, 18, true, 6, 0x1234);
    _DrawToPlaneRecord(&ta.rec);
    KZDrawBlob(blobs[i].id, 2, 1, KZ_BLOB_FLIP_V, 200);
    _DrawToPlaneRecord(&tb.rec);
    KZDrawBlob(uint16_t(500 + i), 2, 1, KZ_BLOB_FLIP_V, 200);
    EXPECT_EQ(ta.buf, tb.buf);
    EXPECT_EQ(ta.maskBuf, tb.maskBuf);
  }
  // The copy owns its pixels: unloading the source leaves it drawable.
  EXPECT_EQ(KZUnloadBlobSet(1), 0);
  EXPECT_NE(KZGetBlob(500), nullptr);
}

TEST_F(BlobSet, ColourShiftWithAndWithoutAKeySet) {
  std::vector<gfxenc::BstBlob> blobs(1), keys(1);
  blobs[0].id = 1;
  blobs[0].width = 3;
  blobs[0].height = 1;
  blobs[0].pixels = {0x8410, 0x8410, 0xFFFF};
  keys[0] = blobs[0];
  keys[0].id = 2;
  keys[0].pixels = {0x0001, 0x0002, 0x0001};
  ASSERT_NE(gfxtest::loadSet(gfxtest::encodeSet(blobs, 17, 8), 1), nullptr);
  ASSERT_NE(gfxtest::loadSet(gfxtest::encodeSet(keys, 17, 8), 2), nullptr);
  // Shifts set 1 only where the matching pixel of set 2 is 0x0001, which leaves out the middle
  // one. Channels are widened to eight bits, shifted, clamped and packed again: 138, 108 and 255
  // become 17, 27 and 31, which is 0x8B7F.
  EXPECT_EQ(KZColourShiftBlobSet(1, 10, -20, 127, 2, 0x0001), 0);
  uint16_t px[3];
  std::memcpy(px, KZGetBlob(1)->pixels, 6);
  // 128 + 10 = 138, 128 - 20 = 108, 128 + 127 = 255; only where the key is 0x0001.
  EXPECT_EQ(px[0], 0x8B7F);
  EXPECT_EQ(px[1], 0x8410);
  EXPECT_EQ(px[2], 0xFF5F);  // 248 + 10 clamps to 255, 252 - 20 = 232, 248 + 127 clamps
  EXPECT_EQ(KZColourShiftBlobSet(1, 0, 0, 0, 7, 0), -5) << "a missing key set";
  // 65535 as the key id means no key set, so the -5 here comes from the missing set 8.
  EXPECT_EQ(KZColourShiftBlobSet(8, 0, 0, 0, 65535, 0), -5);

  std::vector<gfxenc::BstBlob> quad(1);
  quad[0].id = 3;
  quad[0].width = 1;
  quad[0].height = 1;
  quad[0].pixels = {0x8421};
  ASSERT_NE(gfxtest::loadSet(gfxtest::encodeSet(quad, 19, 8), 3), nullptr);
  // Format 19 has four bits a channel with alpha lowest. From 0x8421, red 0x80 + 16 gives 0x90,
  // green 0x40 stays, blue 0x20 - 0x20 gives 0 and alpha 1 is untouched, so 0x9401.
  EXPECT_EQ(KZColourShiftBlobSet(3, 16, 0, -0x20, 65535, 0), 0);
  std::memcpy(px, KZGetBlob(3)->pixels, 2);
  EXPECT_EQ(px[0], 0x9401) << "alpha nibble kept";
}

TEST_F(BlobSet, UnloadingClearsOnlyTheSlotsItsOwnBlobsHold) {
  std::vector<gfxenc::BstBlob> blobs(1);
  blobs[0].id = 5;
  blobs[0].width = blobs[0].height = 1;
  blobs[0].pixels = {1};
  ASSERT_NE(gfxtest::loadSet(gfxtest::encodeSet(blobs, 17, 8), 1), nullptr);
  blobs[0].pixels = {2};
  KZBlobSet* later = gfxtest::loadSet(gfxtest::encodeSet(blobs, 17, 8), 2);
  ASSERT_NE(later, nullptr);
  // Both sets use id 5, and the set loaded last takes the slot.
  EXPECT_EQ(KZGetBlob(5), later->blob(0));
  EXPECT_EQ(KZUnloadBlobSet(1), 0);
  EXPECT_EQ(KZGetBlob(5), later->blob(0)) << "the earlier set's unload must not take the later set's slot";
  EXPECT_EQ(KZUnloadBlobSet(1), -1);
  EXPECT_EQ(KZUnloadBlobSet(2), 0);
  EXPECT_EQ(KZGetBlob(5), nullptr);
}

}  // namespace
