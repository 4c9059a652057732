// The block-transform image codec of plane images: baseline sequential Huffman coding of 8x8
// blocks in 4:2:0 (six blocks per 16x16 unit), without a file structure. The tables are fixed
// (quality-scaled example quantisation tables, typical Huffman tables); the inverse transform is
// the fast 8-bit fixed-point one, and output is RGB565. Decoding only; the encoder is in
// tools/gfxenc, which shares the tables below.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kKZImageHeaderBytes = 6;

// Fixed tables of the codec, shared with the encoder.
struct KZImageCodecTables {
  static const uint8_t kLumaQuant[64];    // natural (row-major) order
  static const uint8_t kChromaQuant[64];  // natural order
  static const uint8_t kZigzag[64];       // natural index of zigzag position k
  // Huffman tables as code-length counts (1..16 bits) and symbols in code order.
  static const uint8_t kDcLumaBits[16];
  static const uint8_t kDcLumaValues[12];
  static const uint8_t kDcChromaBits[16];
  static const uint8_t kDcChromaValues[12];
  static const uint8_t kAcLumaBits[16];
  static const uint8_t kAcLumaValues[162];
  static const uint8_t kAcChromaBits[16];
  static const uint8_t kAcChromaValues[162];

  // The quantisation table of a quality (0 counts as 1, above 100 as 100), natural order.
  static void scaledQuant(const uint8_t base[64], int quality, uint8_t out[64]);
};

class KZImageDecoder {
 public:
  // Reads the 6-byte header (width, height, quality; little-endian) and prepares the tables.
  // Returns 1, or 0 when the data are shorter than the header or the width or height is 0.
  int readHeader(const uint8_t* data, size_t length, uint16_t* width, uint16_t* height,
                 uint32_t* headerSize);

  // Decodes `length` bytes that follow the header into RGB565 rows of width pixels. Returns 1,
  // or 0 without a header read, for null arguments, when the output holds fewer than
  // width x height pixels, or when the coded data are malformed (a code that no table holds, or
  // coefficients past the end of a block). Bits past the end of the data read as 0.
  int decode(const uint8_t* data, size_t length, uint16_t* output, size_t outputPixels);

 private:
  struct Huffman {
    // Fast table over the next 9 bits: symbol | length << 8, 0 when the code is longer.
    uint16_t fast[512];
    int32_t maxCode[18];  // largest code of each length, -1 when none
    int32_t valOffset[18];
    const uint8_t* values;
  };
  static void buildHuffman(Huffman& h, const uint8_t bits[16], const uint8_t* values);

  uint16_t m_width = 0;
  uint16_t m_height = 0;
  uint16_t m_quality = 0;
  bool m_ready = false;
  uint16_t m_mult[2][64];  // dequantisation factors of the fast transform, natural order
  Huffman m_dc[2];
  Huffman m_ac[2];
};
