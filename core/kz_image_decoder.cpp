// Decoder of the block-transform image codec (see kz_image_decoder.h). The arithmetic follows
// the widely used fast integer inverse transform and fixed-point colour conversion exactly, so
// that pictures decode to the same pixels as a standard decoder in its fast mode gives. Hostile
// data cannot reach outside the output: the block index is checked, unknown codes fail, and
// coefficients are bounded before the transform so no intermediate overflows.
#include "kz_image_decoder.h"

#include <algorithm>
#include <cstring>

#include "byte_order.h"
#include "rgb565.h"

// Row-major, as is kAanScales, so that readHeader can multiply the two index by index; only the
// coded coefficients come in zigzag order.
const uint8_t KZImageCodecTables::kLumaQuant[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

const uint8_t KZImageCodecTables::kChromaQuant[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Maps the coded position k to a row-major index: k = 2 gives 8, the first column of the second
// row. decode uses it for each AC coefficient it stores.
const uint8_t KZImageCodecTables::kZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Entry i counts the codes of i + 1 bits. The counts must add up to the number of symbols in the
// values table beside it (12 here, 162 for the AC tables), because buildHuffman walks both
// together.
const uint8_t KZImageCodecTables::kDcLumaBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const uint8_t KZImageCodecTables::kDcLumaValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const uint8_t KZImageCodecTables::kDcChromaBits[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const uint8_t KZImageCodecTables::kDcChromaValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

const uint8_t KZImageCodecTables::kAcLumaBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
// Each symbol packs a run of zero coefficients in its high four bits and the bit size of the next
// coefficient in its low four. The order decides which code a symbol gets, so reordering entries
// makes existing images unreadable.
const uint8_t KZImageCodecTables::kAcLumaValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

const uint8_t KZImageCodecTables::kAcChromaBits[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
const uint8_t KZImageCodecTables::kAcChromaValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
    0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
    0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
    0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
    0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
    0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// Quality 50 leaves the base table as it is (scale 100); lower values coarsen it and higher ones
// refine it. A base of 16 becomes (16 * 500 + 50) / 100 = 80 at quality 10 and 8 at quality 75.
void KZImageCodecTables::scaledQuant(const uint8_t base[64], int quality, uint8_t out[64]) {
  // Zero has to be raised before the division below.
  if (quality <= 0) quality = 1;
  if (quality > 100) quality = 100;
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  for (int i = 0; i < 64; ++i) {
    int v = (base[i] * scale + 50) / 100;
    // At quality 100 the scale is 0 and every entry comes out as 0; the lower bound of 1 keeps the
    // coefficients from being wiped out. At quality 1 a base of 16 gives 800, which has to be cut
    // to fit a byte.
    out[i] = uint8_t(std::clamp(v, 1, 255));
  }
}

namespace {

// Scale factors of the fast transform (cos(k pi / 16) x sqrt 2 products, 14 fractional bits).
const uint16_t kAanScales[64] = {
    16384, 22725, 21407, 19266, 16384, 12873, 8867,  4520,  22725, 31521, 29692, 26722, 22725,
    17855, 12299, 6270,  21407, 29692, 27969, 25172, 21407, 16819, 11585, 5906,  19266, 26722,
    25172, 22654, 19266, 15137, 10426, 5315,  16384, 22725, 21407, 19266, 16384, 12873, 8867,
    4520,  12873, 17855, 16819, 15137, 12873, 10114, 6967,  3552,  8867,  12299, 11585, 10426,
    8867,  6967,  4799,  2446,  4520,  6270,  5906,  5315,  4520,  3552,  2446,  1247};

// Constants of the fast transform, 8 fractional bits.
constexpr int32_t kFix1_082392200 = 277;
constexpr int32_t kFix1_414213562 = 362;
constexpr int32_t kFix1_847759065 = 473;
constexpr int32_t kFix2_613125930 = 669;

// The product is taken in 64 bits, then shifted without rounding, so negative results go down:
// with the factor 362, 100 gives 141 but -100 gives -142. Adding a rounding term would change
// decoded pixels.
inline int32_t mul8(int32_t v, int32_t c) { return int32_t((int64_t(v) * c) >> 8); }

// The transform's output as a sample: the descaled value read as a 10-bit signed number, moved to
// the 0..255 range and clamped (the usual range-limit table, written out).
inline uint8_t rangeLimit(int32_t x) {
  // The shift by 5 drops the 2 fractional bits left in the multipliers and divides by the
  // transform's gain of 8. An x of 640 gives 20 and so sample 148. A descaled 200 clamps to 255,
  // while 600 wraps to -424 and gives 0.
  int32_t s = (x >> 5) & 1023;
  if (s >= 512) s -= 1024;
  s += 128;
  return uint8_t(s < 0 ? 0 : (s > 255 ? 255 : s));
}

// Dequantised coefficients of valid data stay well inside 16 bits; bounding them keeps every
// later sum inside 32 bits for any input.
inline int32_t dequant(int32_t coef, int32_t mult) {
  int32_t v = coef * mult;
  return std::clamp(v, -32768, 32767);
}

// Runs a one-dimensional transform down the 8 columns into ws, then along its 8 rows into samples.
// coef and mult are both row-major, and outStride is the distance between output rows: 16 inside
// the luma square, 8 for a chroma block. The scale factors are already part of mult, which is why
// each pass needs so few multiplications.
void inverseTransform(const int16_t* coef, const uint16_t* mult, uint8_t* out, int outStride) {
  int32_t ws[64];
  for (int col = 0; col < 8; ++col) {
    const int16_t* in = coef + col;
    const uint16_t* q = mult + col;
    int32_t* w = ws + col;
    // With only the top coefficient set, the full calculation would give that same value in all 8
    // rows, so this shortcut is exact and saves time on smooth blocks.
    if (in[8] == 0 && in[16] == 0 && in[24] == 0 && in[32] == 0 && in[40] == 0 && in[48] == 0 &&
        in[56] == 0) {
      int32_t dc = dequant(in[0], q[0]);
      for (int r = 0; r < 8; ++r) w[r * 8] = dc;
      continue;
    }
    // Even half: coefficient rows 0, 2, 4 and 6 are combined into tmp0 to tmp3. These names are
    // reused for the results, so the sums in tmp10 to tmp13 must be formed first.
    int32_t tmp0 = dequant(in[0], q[0]);
    int32_t tmp1 = dequant(in[16], q[16]);
    int32_t tmp2 = dequant(in[32], q[32]);
    int32_t tmp3 = dequant(in[48], q[48]);
    int32_t tmp10 = tmp0 + tmp2;
    int32_t tmp11 = tmp0 - tmp2;
    int32_t tmp13 = tmp1 + tmp3;
    int32_t tmp12 = mul8(tmp1 - tmp3, kFix1_414213562) - tmp13;
    tmp0 = tmp10 + tmp13;
    tmp3 = tmp10 - tmp13;
    tmp1 = tmp11 + tmp12;
    tmp2 = tmp11 - tmp12;

    // Odd half: rows 1, 3, 5 and 7 become tmp4 to tmp7. It may overwrite tmp10 to tmp12, since the
    // even half has already folded them into tmp0 to tmp3.
    int32_t tmp4 = dequant(in[8], q[8]);
    int32_t tmp5 = dequant(in[24], q[24]);
    int32_t tmp6 = dequant(in[40], q[40]);
    int32_t tmp7 = dequant(in[56], q[56]);
    int32_t z13 = tmp6 + tmp5;
    int32_t z10 = tmp6 - tmp5;
    int32_t z11 = tmp4 + tmp7;
    int32_t z12 = tmp4 - tmp7;
    tmp7 = z11 + z13;
    tmp11 = mul8(z11 - z13, kFix1_414213562);
    int32_t z5 = mul8(z10 + z12, kFix1_847759065);
    tmp10 = mul8(z12, kFix1_082392200) - z5;
    tmp12 = mul8(z10, -kFix2_613125930) + z5;
    // Each of these three lines uses the result of the one before it, so their order is fixed.
    tmp6 = tmp12 - tmp7;
    tmp5 = tmp11 - tmp6;
    tmp4 = tmp10 + tmp5;

    // Rows r and 7 - r share one even and one odd term, once added and once subtracted.
    w[0] = tmp0 + tmp7;
    w[56] = tmp0 - tmp7;
    w[8] = tmp1 + tmp6;
    w[48] = tmp1 - tmp6;
    w[16] = tmp2 + tmp5;
    w[40] = tmp2 - tmp5;
    // In this pair the lower row, 4, takes the sum and row 3 the difference, the reverse of the
    // other three pairs.
    w[32] = tmp3 + tmp4;
    w[24] = tmp3 - tmp4;
  }
  for (int row = 0; row < 8; ++row) {
    const int32_t* w = ws + row * 8;
    uint8_t* o = out + row * outStride;
    // The same shortcut for a row whose last seven values are zero; a block with only a DC
    // coefficient takes it in every row and comes out as one flat colour.
    if (w[1] == 0 && w[2] == 0 && w[3] == 0 && w[4] == 0 && w[5] == 0 && w[6] == 0 && w[7] == 0) {
      uint8_t v = rangeLimit(w[0]);
      for (int c = 0; c < 8; ++c) o[c] = v;
      continue;
    }
    int32_t tmp10 = w[0] + w[4];
    int32_t tmp11 = w[0] - w[4];
    int32_t tmp13 = w[2] + w[6];
    int32_t tmp12 = mul8(w[2] - w[6], kFix1_414213562) - tmp13;
    int32_t tmp0 = tmp10 + tmp13;
    int32_t tmp3 = tmp10 - tmp13;
    int32_t tmp1 = tmp11 + tmp12;
    int32_t tmp2 = tmp11 - tmp12;

    // The same odd half as in the column pass, now on columns 1, 3, 5 and 7 of the row. No scaling
    // happens between the passes; rangeLimit does it all at the end.
    int32_t z13 = w[5] + w[3];
    int32_t z10 = w[5] - w[3];
    int32_t z11 = w[1] + w[7];
    int32_t z12 = w[1] - w[7];
    int32_t tmp7 = z11 + z13;
    tmp11 = mul8(z11 - z13, kFix1_414213562);
    int32_t z5 = mul8(z10 + z12, kFix1_847759065);
    tmp10 = mul8(z12, kFix1_082392200) - z5;
    tmp12 = mul8(z10, -kFix2_613125930) + z5;
    int32_t tmp6 = tmp12 - tmp7;
    int32_t tmp5 = tmp11 - tmp6;
    int32_t tmp4 = tmp10 + tmp5;

    o[0] = rangeLimit(tmp0 + tmp7);
    o[7] = rangeLimit(tmp0 - tmp7);
    o[1] = rangeLimit(tmp1 + tmp6);
    o[6] = rangeLimit(tmp1 - tmp6);
    o[2] = rangeLimit(tmp2 + tmp5);
    o[5] = rangeLimit(tmp2 - tmp5);
    o[4] = rangeLimit(tmp3 + tmp4);
    o[3] = rangeLimit(tmp3 - tmp4);
  }
}

// Colour conversion tables, 16 fractional bits, as the interchange format defines the rule.
struct ColourTables {
  // Red and blue each depend on one chroma sample, so their entries are finished pixel offsets.
  // Green depends on both, so crG and cbG keep their 16 fractional bits until decode has added
  // them.
  int32_t crR[256], cbB[256], crG[256], cbG[256];
  ColourTables() {
    constexpr int32_t kHalf = 1 << 15;
    constexpr int32_t kFixCrR = 91881;   // 1.40200
    constexpr int32_t kFixCbB = 116130;  // 1.77200
    constexpr int32_t kFixCrG = 46802;   // 0.71414
    constexpr int32_t kFixCbG = 22554;   // 0.34414
    for (int i = 0; i < 256; ++i) {
      int32_t x = i - 128;
      crR[i] = (kFixCrR * x + kHalf) >> 16;
      cbB[i] = (kFixCbB * x + kHalf) >> 16;
      crG[i] = -kFixCrG * x;
      // The rounding half sits in this table alone, so the green sum is rounded once. With Cb 128
      // and Cr 228 it is (32768 - 4680200) >> 16 = -71.
      cbG[i] = -kFixCbG * x + kHalf;
    }
  }
};
const ColourTables kColour;

inline uint8_t clamp255(int32_t v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Bits most significant first; the buffer is refilled a byte at a time while it holds fewer than
// 25 bits, and reads past the end of the data give 0 bits.
struct BitReader {
  const uint8_t* p;
  const uint8_t* end;
  // Unread bits are kept at the top of buf, and count says how many of them are valid.
  uint32_t buf = 0;
  int count = 0;

  void refill() {
    // Stopping at 25 keeps the shift below from going negative and leaves 25 to 32 valid bits,
    // enough for the longest request, 16.
    while (count < 25) {
      uint32_t byte = p < end ? *p++ : 0;
      buf |= byte << (24 - count);
      count += 8;
    }
  }
  // n must be 1 to 25: a shift by 32 is undefined, and no more than 25 bits are sure to be loaded.
  uint32_t peek(int n) {
    refill();
    return buf >> (32 - n);
  }
  // Does not refill, so it may only drop bits that a preceding peek has loaded.
  void skip(int n) {
    buf <<= n;
    count -= n;
  }
  uint32_t get(int n) {
    // Size 0 is common, a DC difference of zero for instance, and must not reach peek.
    if (n == 0) return 0;
    uint32_t v = peek(n);
    skip(n);
    return v;
  }
};

// Turns s raw bits into a signed value; a leading 0 bit marks a negative one. For s = 3, the bits
// 101 give 5 and 010 give 2 - 7 = -5, so the range is -7 to -4 and 4 to 7.
inline int32_t extend(uint32_t v, int s) {
  return s == 0 ? 0 : (v < (1u << (s - 1)) ? int32_t(v) - int32_t((1u << s) - 1) : int32_t(v));
}

}  // namespace

// Assigns codes in counting order, shortest first. For the luma DC table the one 2-bit code is 0,
// the five 3-bit codes are 2 to 6 and the 4-bit code is 14. h keeps the values pointer without
// copying, so that table must outlive it.
void KZImageDecoder::buildHuffman(Huffman& h, const uint8_t bits[16], const uint8_t* values) {
  std::memset(h.fast, 0, sizeof h.fast);
  h.values = values;
  int32_t code = 0;
  int k = 0;
  for (int len = 1; len <= 16; ++len) {
    int n = bits[len - 1];
    if (n == 0) {
      h.maxCode[len] = -1;
      h.valOffset[len] = 0;
    } else {
      // Added to a code of this length, it gives the symbol's index: the 3-bit codes start at 2
      // and their symbols at index 1, so the offset is -1.
      h.valOffset[len] = k - code;
      for (int i = 0; i < n; ++i, ++k, ++code) {
        // A short code fills each entry that begins with it: the 2-bit code 00 fills entries 0 to
        // 127. The length in the high byte keeps an entry nonzero even for symbol 0, so 0 can mean
        // that no short code matches.
        if (len <= 9) {
          int shift = 9 - len;
          for (int j = 0; j < (1 << shift); ++j)
            h.fast[(code << shift) | j] = uint16_t(values[k] | (len << 8));
        }
      }
      h.maxCode[len] = code - 1;
    }
    // Done for lengths without codes too, since each step appends one bit to the running code.
    code <<= 1;
  }
  h.maxCode[17] = 0x7FFFFFFF;
  h.valOffset[17] = 0;
}

namespace {

// Returns the symbol, or -1 for a code that the table does not hold.
template <class H>
inline int decodeSymbol(const H& h, BitReader& br) {
  uint32_t look = br.peek(9);
  uint16_t e = h.fast[look];
  if (e) {
    br.skip(e >> 8);
    return e & 0xFF;
  }
  uint32_t bits16 = br.peek(16);
  // Codes of up to 9 bits are already ruled out. Longer codes are tried by growing length, and the
  // first one not above that length's largest code is the match; the -1 of an empty length never
  // matches. Nine 1 bits in the luma DC table match nothing and give -1.
  for (int len = 10; len <= 16; ++len) {
    int32_t code = int32_t(bits16 >> (16 - len));
    if (code <= h.maxCode[len]) {
      br.skip(len);
      return h.values[code + h.valOffset[len]];
    }
  }
  return -1;
}

}  // namespace

int KZImageDecoder::readHeader(const uint8_t* data, size_t length, uint16_t* width, uint16_t* height,
                               uint32_t* headerSize) {
  // Cleared first, so that after a failed header decode refuses to run instead of using the
  // previous image's settings.
  m_ready = false;
  if (!data || length < kKZImageHeaderBytes) return 0;
  m_width = wce::getLE16(data);
  m_height = wce::getLE16(data + 2);
  m_quality = wce::getLE16(data + 4);
  // The caller's values are filled in before the zero check, so they are set even when a zero
  // width or height makes this return 0.
  if (width) *width = m_width;
  if (height) *height = m_height;
  if (headerSize) *headerSize = kKZImageHeaderBytes;
  if (m_width == 0 || m_height == 0) return 0;

  uint8_t q[64];
  KZImageCodecTables::scaledQuant(KZImageCodecTables::kLumaQuant, m_quality, q);
  // Takes 14 fractional bits down to 2, with rounding: a quantiser of 16 with scale 16384 gives
  // 64, which is 16 * 4. The largest possible result is 1962, so 16 bits are enough.
  for (int i = 0; i < 64; ++i) m_mult[0][i] = uint16_t((q[i] * kAanScales[i] + (1 << 11)) >> 12);
  KZImageCodecTables::scaledQuant(KZImageCodecTables::kChromaQuant, m_quality, q);
  for (int i = 0; i < 64; ++i) m_mult[1][i] = uint16_t((q[i] * kAanScales[i] + (1 << 11)) >> 12);
  buildHuffman(m_dc[0], KZImageCodecTables::kDcLumaBits, KZImageCodecTables::kDcLumaValues);
  buildHuffman(m_dc[1], KZImageCodecTables::kDcChromaBits, KZImageCodecTables::kDcChromaValues);
  buildHuffman(m_ac[0], KZImageCodecTables::kAcLumaBits, KZImageCodecTables::kAcLumaValues);
  buildHuffman(m_ac[1], KZImageCodecTables::kAcChromaBits, KZImageCodecTables::kAcChromaValues);
  m_ready = true;
  return 1;
}

// Decodes units left to right and top to bottom, each as entropy decoding, inverse transform and
// colour conversion. Output rows are packed w pixels apart. When it returns 0 for malformed data,
// the units finished before that point are already in the output.
int KZImageDecoder::decode(const uint8_t* data, size_t length, uint16_t* output, size_t outputPixels) {
  if (!m_ready || !output || (!data && length > 0)) return 0;
  const size_t w = m_width, h = m_height;
  if (outputPixels < w * h) return 0;

  BitReader br{data, data + length};
  // DC values are coded as differences from the previous block of the same component. The
  // predictions run on across units and start at 0 with each call.
  int32_t pred[3] = {0, 0, 0};
  int16_t coef[64];
  // One unit's samples: four luma blocks as a 16x16 square, then the two chroma blocks.
  uint8_t luma[16 * 16];
  uint8_t cb[64], cr[64];

  // Partly covered units count as whole ones: a width of 17 needs 2.
  const size_t unitsX = (w + 15) / 16, unitsY = (h + 15) / 16;
  for (size_t uy = 0; uy < unitsY; ++uy) {
    for (size_t ux = 0; ux < unitsX; ++ux) {
      for (int blk = 0; blk < 6; ++blk) {
        // Blocks 0 to 3 are luma, 4 is Cb and 5 is Cr; the two chroma components share tables but
        // keep separate predictions.
        const int comp = blk < 4 ? 0 : blk - 3;
        const int table = comp == 0 ? 0 : 1;
        std::memset(coef, 0, sizeof coef);
        int s = decodeSymbol(m_dc[table], br);
        if (s < 0) return 0;
        int32_t diff = extend(br.get(s), s);
        // Added as unsigned, so a long run of large differences wraps instead of overflowing a
        // signed integer.
        pred[comp] = int32_t(uint32_t(pred[comp]) + uint32_t(diff));
        coef[0] = int16_t(pred[comp]);
        for (int k = 1; k < 64; ++k) {
          int rs = decodeSymbol(m_ac[table], br);
          if (rs < 0) return 0;
          int r = rs >> 4, sz = rs & 15;
          if (sz) {
            // Skips r zero coefficients, which the memset has already put there. At k = 1 the
            // symbol 0x23 moves to k = 3 and stores a 3-bit value at index 16. The check that
            // follows must come before the table lookup.
            k += r;
            if (k > 63) return 0;
            coef[KZImageCodecTables::kZigzag[k]] = int16_t(extend(br.get(sz), sz));
          } else {
            // Symbol 0x00 ends the block. 0xF0 stands for 16 zeros: 15 are added here and one by
            // the loop. A block whose position 63 is coded ends without an end symbol.
            if (r != 15) break;
            k += 15;
          }
        }
        if (blk < 4) {
          // Places the blocks top left, top right, bottom left, bottom right: block 3 starts at
          // 128 + 8 = 136, row 8 and column 8 of the square.
          uint8_t* dst = luma + (blk >> 1) * 8 * 16 + (blk & 1) * 8;
          inverseTransform(coef, m_mult[0], dst, 16);
        } else {
          inverseTransform(coef, m_mult[1], blk == 4 ? cb : cr, 8);
        }
      }
      // Colour-convert the visible part of the unit; chroma covers 2x2 pixels.
      const size_t x0 = ux * 16, y0 = uy * 16;
      // Units at the right and bottom edges are decoded in full but only partly written: at width
      // 20 the second unit gives 4 columns. Without this, pixels would spill into the next row or
      // past the output.
      const size_t cw = std::min<size_t>(16, w - x0), ch = std::min<size_t>(16, h - y0);
      for (size_t y = 0; y < ch; ++y) {
        uint16_t* o = output + (y0 + y) * w + x0;
        const uint8_t* ly = luma + y * 16;
        const uint8_t* cby = cb + (y >> 1) * 8;
        const uint8_t* cry = cr + (y >> 1) * 8;
        for (size_t x = 0; x < cw; ++x) {
          const int Y = ly[x];
          // Each chroma sample is repeated over two columns, and by y >> 1 over two rows, without
          // smoothing.
          const int b = cby[x >> 1], r = cry[x >> 1];
          const int R = clamp255(Y + kColour.crR[r]);
          const int G = clamp255(Y + ((kColour.cbG[b] + kColour.crG[r]) >> 16));
          const int B = clamp255(Y + kColour.cbB[b]);
          o[x] = wce::packRgb565(R, G, B);
        }
      }
    }
  }
  // Bytes left over after the last unit are not looked at.
  return 1;
}
