// 'aPLN' plane images: every encoding round-trips through the tool's encoder at both depths,
// the transparent index makes the mask, and malformed images are refused.
#include <gtest/gtest.h>

#include <random>

#include "graphics_test_support.h"
#include "kz_image_decoder.h"
#include "kz_plane_image.h"

namespace {

// Holds an encoded image, header included.
typedef std::vector<uint8_t> Bytes;

// A plane over plain memory of w x h pixels, with a mask of one row more.
template <class Pixel>
struct Target {
  int w, h;
  // The record keeps pointers into these two vectors, so neither may be resized after
  // construction. Both are sized from w and h, which are declared first and therefore initialised
  // first.
  std::vector<Pixel> px, mask;
  KZPlaneRecord rec{};
  Target(int width, int height, bool withMask) : w(width), h(height), px(size_t(w) * h, 0) {
    rec.inUse = 1;
    rec.width = int16_t(w);
    rec.height = int16_t(h);
    const int bpp = int(sizeof(Pixel) * 8);
    // The row length is passed in bytes: a 16-bit plane 6 pixels wide has rows of 12.
    _SetPlaneBits(&rec, 0, px.data(), int(w * sizeof(Pixel)), w, h, bpp);
    if (withMask) {
      // The mask gets its storage before its address goes into the record.
      mask.assign(size_t(w) * (h + 1), 0);
      _SetPlaneBits(&rec, 1, mask.data(), int(w * sizeof(Pixel)), w, h + 1, bpp);
    }
  }
};

// Fills in every form of the picture that the encodings may draw on: 16-bit and 32-bit pixels,
// palette indices and RGB bytes. These are unrelated pictures, so a test must compare the result
// with the form its encoding was made from.
gfxenc::PlnSource picture(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  gfxenc::PlnSource src;
  src.width = w;
  src.height = h;
  for (int i = 0; i < w * h; ++i) {
    src.pixels.push_back(uint16_t(rng()));
    src.pixels32.push_back(rng());
    // The remainder keeps each index within the seven palette entries set below. With w = 8, pixel
    // 10 gets (3 + 1) % 7 = 4.
    src.indices.push_back(uint8_t((i / 3 + i / w) % 7));
    for (int c = 0; c < 3; ++c) src.rgb.push_back(uint8_t(i * (c + 1)));
  }
  src.palette = {0x0000, 0xF800, 0x07E0, 0x001F, 0xFFFF, 0x1234, 0x8410};
  return src;
}

// Takes the source by value because it may drop the 32-bit pixels, and the caller still needs
// them. The check is an EXPECT since a gtest ASSERT cannot be used in a function that returns a
// value. After a failure the caller gets whatever was written.
Bytes encode(gfxenc::PlnSource src, gfxenc::PlnEncoding e, bool wide = false) {
  if (!wide) src.pixels32.clear();
  Bytes out;
  std::string err;
  EXPECT_TRUE(gfxenc::writePln(src, e, out, &err)) << err;
  return out;
}

// Reads the header first, because the loader needs it and the data begins at the length it names.
// A refused header gives -1, the same value the malformed-image test expects from the loader
// itself.
KZErrorCode load16(Target<uint16_t>& t, const Bytes& b) {
  KZPlnHeader h;
  if (!_ReadPlnHeader(b.data(), b.size(), &h)) return -1;
  return _Load16BPPPlaneFromPLNMemPtr(&t.rec, h, b.data() + h.headerLength);
}

KZErrorCode load32(Target<uint32_t>& t, const Bytes& b) {
  KZPlnHeader h;
  if (!_ReadPlnHeader(b.data(), b.size(), &h)) return -1;
  return _Load32BPPPlaneFromPLNMemPtr(&t.rec, h, b.data() + h.headerLength);
}

// Widens a 5-6-5 colour as the 32-bit loader is expected to: opaque alpha, and low bits left zero
// rather than filled from the high ones. 0x1234 becomes 0xFF1044A0, and white becomes 0xFFF8FCF8.
uint32_t widen(uint16_t c) {
  return 0xFF000000u | (uint32_t((c >> 8) & 0xF8) << 16) | (uint32_t((c >> 3) & 0xFC) << 8) | uint32_t((c << 3) & 0xF8);
}

TEST(PlaneImage, EveryEncodingRoundTripsAt16Bits) {
  // One pixel is the smallest image. 37 x 23 has odd sides, and 300 x 250 gives 75000 indices,
  // more than a 16-bit offset can reach.
  for (auto [w, h] : {std::pair{1, 1}, std::pair{37, 23}, std::pair{300, 250}}) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    gfxenc::PlnSource src = picture(w, h, uint32_t(w));
    for (auto e : {gfxenc::PlnEncoding::Raw, gfxenc::PlnEncoding::Zlib}) {
      Target<uint16_t> t(w, h, false);
      ASSERT_EQ(load16(t, encode(src, e)), 0);
      EXPECT_EQ(t.px, src.pixels);
    }
    Target<uint16_t> lz(w, h, false);
    ASSERT_EQ(load16(lz, encode(src, gfxenc::PlnEncoding::PaletteLz)), 0);
    for (size_t i = 0; i < lz.px.size(); ++i) ASSERT_EQ(lz.px[i], src.palette[src.indices[i]]) << i;
    // The codec: what the decoder makes of the encoder's stream.
    Bytes codec = encode(src, gfxenc::PlnEncoding::Codec);
    // The codec does not give back the exact RGB input, so the expected pixels come from encoding
    // the same bytes at the same quality and decoding them directly.
    Bytes stream = gfxenc::imageEncode(src.rgb.data(), w, h, src.quality);
    KZImageDecoder d;
    ASSERT_EQ(d.readHeader(stream.data(), stream.size(), nullptr, nullptr, nullptr), 1);
    std::vector<uint16_t> expect(size_t(w) * h);
    // Decoding starts after the stream's own 6-byte header, which readHeader has already taken in.
    ASSERT_EQ(d.decode(stream.data() + 6, stream.size() - 6, expect.data(), expect.size()), 1);
    Target<uint16_t> c(w, h, false);
    ASSERT_EQ(load16(c, codec), 0);
    EXPECT_EQ(c.px, expect);
  }
}

TEST(PlaneImage, EveryEncodingRoundTripsAt32Bits) {
  const int w = 19, h = 7;
  gfxenc::PlnSource src = picture(w, h, 3);
  for (auto e : {gfxenc::PlnEncoding::Raw, gfxenc::PlnEncoding::Zlib}) {
    Target<uint32_t> t(w, h, false);
    ASSERT_EQ(load32(t, encode(src, e, true)), 0);
    EXPECT_EQ(t.px, src.pixels32);
  }
  // With a mask present, pixels of this index must come out as 0, alpha included, while the others
  // are widened palette colours.
  src.transparentIndex = 2;
  Target<uint32_t> lz(w, h, true);
  ASSERT_EQ(load32(lz, encode(src, gfxenc::PlnEncoding::PaletteLz)), 0);
  for (size_t i = 0; i < lz.px.size(); ++i)
    ASSERT_EQ(lz.px[i], src.indices[i] == 2 ? 0u : widen(src.palette[src.indices[i]])) << i;
  // The 16-bit result serves as the reference: the 32-bit load of the same codec image must equal
  // it after widening, with no extra colour precision.
  Target<uint16_t> ref(w, h, false);
  ASSERT_EQ(load16(ref, encode(src, gfxenc::PlnEncoding::Codec)), 0);
  Target<uint32_t> c(w, h, false);
  ASSERT_EQ(load32(c, encode(src, gfxenc::PlnEncoding::Codec)), 0);
  for (size_t i = 0; i < c.px.size(); ++i) ASSERT_EQ(c.px[i], widen(ref.px[i]));
}

TEST(PlaneImage, TransparentIndexMakesTheMask) {
  const int w = 6, h = 4;
  gfxenc::PlnSource src;
  src.width = w;
  src.height = h;
  src.palette.assign(256, 0x4321);  // written with count byte 0: 256 entries
  src.palette[5] = 0x7777;
  for (int i = 0; i < w * h; ++i) src.indices.push_back(i % 3 == 0 ? 5 : 9);
  src.transparentIndex = 5;
  Bytes b = encode(src, gfxenc::PlnEncoding::PaletteLz);
  EXPECT_EQ(b[16], 0) << "palette count 0 means 256";
  Target<uint16_t> masked(w, h, true);
  // The marker shows which mask entries the load writes. Assigning the same number of elements
  // keeps the vector's storage, so the record's pointer stays valid.
  masked.mask.assign(masked.mask.size(), 0x1111);
  ASSERT_EQ(load16(masked, b), 0);
  // Mask 0xFFFF marks a transparent pixel and 0 an opaque one. The transparent pixel's colour is
  // cleared to 0, so its palette colour 0x7777 must not appear.
  for (int i = 0; i < w * h; ++i) {
    EXPECT_EQ(masked.mask[i], i % 3 == 0 ? 0xFFFF : 0) << i;
    EXPECT_EQ(masked.px[i], i % 3 == 0 ? 0 : 0x4321) << i;
  }
  EXPECT_EQ(masked.mask[w * h], 0x1111) << "the extra mask row is not written";
  // Loaded without its mask, the transparent index shows its palette colour.
  Target<uint16_t> plain(w, h, false);
  ASSERT_EQ(load16(plain, b), 0);
  EXPECT_EQ(plain.px[0], 0x7777);
}

TEST(PlaneImage, MalformedImagesAreRefused) {
  gfxenc::PlnSource src = picture(8, 8, 1);
  struct Case {
    const char* name;
    gfxenc::PlnEncoding encoding;
    // Lambdas without captures convert to this plain function pointer, so the table can hold one
    // edit per case.
    void (*change)(Bytes&);
  };
  // The edits rely on the layout: header length at bytes 0 and 1, packed size at 6 to 9, width at
  // 10 and 11, palette count at 16, data from 17. Seven colours take 14 bytes, so 17 + 14 + 13 is
  // byte 13 of the LZ stream, in its control size. Flipping 0x40 there adds about 4 MiB to that
  // size. Width 9 asks for 72 indices where 64 are stored.
  const Case cases[] = {
      {"header length past the end", gfxenc::PlnEncoding::Raw, [](Bytes& b) { b[0] = 0x7F; }},
      {"header length inside the header", gfxenc::PlnEncoding::Raw, [](Bytes& b) { b[1] = 16; }},
      {"packed size past the end", gfxenc::PlnEncoding::Raw, [](Bytes& b) { b[6] = 1; }},
      {"zero width", gfxenc::PlnEncoding::Raw, [](Bytes& b) { b[10] = b[11] = 0; }},
      {"width above 4096", gfxenc::PlnEncoding::Raw, [](Bytes& b) { b[10] = 0x10; b[11] = 1; }},
      {"palette past the data", gfxenc::PlnEncoding::PaletteLz, [](Bytes& b) { b[16] = 0; }},
      {"LZ stream damaged", gfxenc::PlnEncoding::PaletteLz, [](Bytes& b) { b[17 + 14 + 13] ^= 0x40; }},
      {"fewer indices than pixels", gfxenc::PlnEncoding::PaletteLz, [](Bytes& b) { b[10] = 0; b[11] = 9; }},
      {"index outside the palette", gfxenc::PlnEncoding::PaletteLz,
       [](Bytes& b) {
         // Drop the last of the 7 entries that index 6 names.
         b.erase(b.begin() + 17 + 12, b.begin() + 17 + 14);
         // The count and the packed size must follow the removed entry. The image then stays
         // consistent, and the index 6 is what gets it refused.
         b[16] = 6;
         b[9] = uint8_t(b[9] - 2);
       }},
      {"zlib stream damaged", gfxenc::PlnEncoding::Zlib, [](Bytes& b) { b[17 + 5] ^= 0xFF; }},
      {"codec picture of another size", gfxenc::PlnEncoding::Codec, [](Bytes& b) { b[17] = 7; }},
      {"codec data shorter than its header", gfxenc::PlnEncoding::Codec, [](Bytes& b) { b[6] = b[7] = b[8] = 0; b[9] = 5; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = encode(src, c.encoding);
    c.change(b);
    // The target is larger than the 8 x 8 image, so the case widened to 9 still fits and must be
    // refused for its data.
    Target<uint16_t> t(16, 16, true);
    EXPECT_EQ(load16(t, b), -1);
    Target<uint32_t> t32(16, 16, true);
    EXPECT_EQ(load32(t32, b), -1);
  }
  // A codec picture of no size leaves the pixels alone and is not an error.
  Bytes empty = encode(src, gfxenc::PlnEncoding::Codec);
  // Bytes 17 and 18 open the codec stream behind the 17-byte image header. The outer header still
  // says 8 x 8.
  empty[17] = empty[18] = 0;
  Target<uint16_t> t(8, 8, false);
  // A pattern no load would leave by chance shows that the pixels were not written.
  t.px.assign(t.px.size(), 0x5A5A);
  EXPECT_EQ(load16(t, empty), 0);
  EXPECT_EQ(t.px[0], 0x5A5A);
}

}  // namespace
