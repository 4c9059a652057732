// The image codec's decoder: quality scaling, the header, malformed coded data, and the
// encoder's pictures coming back close to their source. Exactness against a reference decoder
// is the peer test's job.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "gfxenc.h"
#include "kz_image_decoder.h"

namespace {

TEST(ImageCodec, QualityScalesTheExampleTables) {
  uint8_t q[64];
  // Quality 50 stands for a scale of 100 percent, so the table comes back unchanged.
  KZImageCodecTables::scaledQuant(KZImageCodecTables::kLumaQuant, 50, q);
  EXPECT_EQ(std::vector<uint8_t>(q, q + 64), std::vector<uint8_t>(KZImageCodecTables::kLumaQuant, KZImageCodecTables::kLumaQuant + 64));
  KZImageCodecTables::scaledQuant(KZImageCodecTables::kChromaQuant, 100, q);
  // At quality 100 the scale is 0 and each entry computes to 0, but is held at 1, because a step
  // of 0 would wipe out its coefficient.
  EXPECT_EQ(std::vector<uint8_t>(q, q + 64), std::vector<uint8_t>(64, 1));
  KZImageCodecTables::scaledQuant(KZImageCodecTables::kLumaQuant, 0, q);  // read as 1: scale 5000
  // (16 x 5000 + 50) / 100 is 800, which is limited to 255 to fit the byte.
  EXPECT_EQ(q[0], 255);
  KZImageCodecTables::scaledQuant(KZImageCodecTables::kLumaQuant, 75, q);
  EXPECT_EQ(q[0], 8);  // (16 x 50 + 50) / 100
  EXPECT_EQ(q[1], 6);  // (11 x 50 + 50) / 100
  KZImageCodecTables::scaledQuant(KZImageCodecTables::kLumaQuant, 250, q);  // read as 100
  EXPECT_EQ(q[63], 1);
}

std::vector<uint8_t> flat(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgb;
  for (int i = 0; i < w * h; ++i) rgb.insert(rgb.end(), {r, g, b});
  return rgb;
}

TEST(ImageCodec, HeaderAndOutputChecks) {
  KZImageDecoder d;
  // Starting at 9 shows that the width is written even when the header is refused.
  uint16_t w = 9, h = 9;
  uint32_t hs = 0;
  const uint8_t zeroWidth[6] = {0, 0, 4, 0, 75, 0};
  EXPECT_EQ(d.readHeader(zeroWidth, 6, &w, &h, &hs), 0);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(d.readHeader(zeroWidth, 5, &w, &h, &hs), 0);
  std::vector<uint16_t> out(16);
  EXPECT_EQ(d.decode(nullptr, 0, out.data(), out.size()), 0) << "no header read";

  std::vector<uint8_t> codec = gfxenc::imageEncode(flat(4, 4, 200, 100, 50).data(), 4, 4, 75);
  ASSERT_EQ(d.readHeader(codec.data(), codec.size(), &w, &h, &hs), 1);
  // The coded data begins after these six bytes, hence the + 6 and - 6 in the decode calls.
  EXPECT_EQ(hs, 6u);
  EXPECT_EQ(d.decode(codec.data() + 6, codec.size() - 6, out.data(), 15), 0) << "output too small";
  ASSERT_EQ(d.decode(codec.data() + 6, codec.size() - 6, out.data(), 16), 1);
  // Pixels are RGB565, so 200, 100, 50 should come back near 25, 25, 6. One step of tolerance
  // covers the lossy coding.
  for (uint16_t p : out) {
    EXPECT_NEAR(p >> 11, 200 >> 3, 1);
    EXPECT_NEAR((p >> 5) & 63, 100 >> 2, 1);
    EXPECT_NEAR(p & 31, 50 >> 3, 1);
  }
  // A stream cut short reads zero bits and still fills every pixel.
  std::vector<uint16_t> cut(16, 0xDEAD);
  EXPECT_EQ(d.decode(codec.data() + 6, 1, cut.data(), cut.size()), 1);
  for (uint16_t p : cut) EXPECT_NE(p, 0xDEAD);
}

TEST(ImageCodec, MalformedCodedDataFails) {
  KZImageDecoder d;
  const uint8_t header[6] = {16, 0, 16, 0, 50, 0};
  ASSERT_EQ(d.readHeader(header, 6, nullptr, nullptr, nullptr), 1);
  std::vector<uint16_t> out(256);
  const uint8_t noSuchCode[] = {0xFF, 0xFF, 0xFF, 0xFF};  // sixteen 1 bits: no DC luma code
  EXPECT_EQ(d.decode(noSuchCode, sizeof noSuchCode, out.data(), out.size()), 0);
  // DC category 0, then four AC symbols of run 15, size 1: the fourth reaches past the block.
  std::vector<bool> bits = {false, false};
  auto put = [&](uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bits.push_back((v >> i) & 1);
  };
  // Rebuilds the canonical Huffman code of symbol 0xF1: codes of one length are consecutive, and
  // `c` doubles when the length grows by one.
  uint32_t code = 0, len = 0, c = 0;
  for (int l = 1, k = 0; l <= 16 && !len; ++l, c <<= 1)
    for (int i = 0; i < KZImageCodecTables::kAcLumaBits[l - 1]; ++i, ++k, ++c)
      if (KZImageCodecTables::kAcLumaValues[k] == 0xF1) {
        code = c;
        len = uint32_t(l);
      }
  ASSERT_GT(len, 0u);
  // Each symbol skips 15 coefficients and sets one. Starting after the DC value they land on 16,
  // 32, 48 and 64, and the last valid index is 63.
  for (int i = 0; i < 4; ++i) {
    put(code, int(len));
    put(1, 1);
  }
  std::vector<uint8_t> bytes((bits.size() + 7) / 8, 0);
  // Packs the first bit into the top of each byte; the unused bits of the last byte stay 0.
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) bytes[i / 8] |= uint8_t(0x80 >> (i % 8));
  EXPECT_EQ(d.decode(bytes.data(), bytes.size(), out.data(), out.size()), 0);
}

TEST(ImageCodec, EncoderPicturesComeBackClose) {
  // Neither side is a multiple of 8, so the right and bottom edges need partly filled blocks.
  const int w = 37, h = 23;
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
      p[0] = uint8_t(x * 6);
      p[1] = uint8_t(y * 10);
      p[2] = uint8_t(128 + (x - y));
    }
  for (int q : {30, 75, 95}) {
    std::vector<uint8_t> codec = gfxenc::imageEncode(rgb.data(), w, h, q);
    KZImageDecoder d;
    ASSERT_EQ(d.readHeader(codec.data(), codec.size(), nullptr, nullptr, nullptr), 1);
    std::vector<uint16_t> out(size_t(w) * h);
    ASSERT_EQ(d.decode(codec.data() + 6, codec.size() - 6, out.data(), out.size()), 1);
    long err = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      err += std::abs(int(out[i] >> 11) - (rgb[3 * i] >> 3));
      // Green has six bits against five for red and blue, so its error is halved to count in the
      // same steps.
      err += std::abs(int((out[i] >> 5) & 63) - (rgb[3 * i + 1] >> 2)) / 2;
      err += std::abs(int(out[i] & 31) - (rgb[3 * i + 2] >> 3));
    }
    // The sum of three channels is averaged per pixel, so 1.5 allows about half a step per
    // channel.
    EXPECT_LT(double(err) / out.size(), q >= 75 ? 1.5 : 3.0) << "quality " << q;
  }
}

}  // namespace
