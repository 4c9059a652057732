// Encoders of the runtime's picture resources, for the content build and for test fixtures:
// the three-stream LZ, the block-transform image codec (and its conversion from and to the
// standard interchange file of the same coding), 'aPLN' plane images and 'aBST' blob sets.
// Everything here is a build-time tool; the runtime only decodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kz_blob_format.h"
#include "kz_plane_image_format.h"
#include "rgb565.h"

namespace gfxenc {

// Three-stream LZ data (header included) that decompress() unpacks to the n bytes given.
std::vector<uint8_t> lzEncode(const uint8_t* data, size_t n);

// Image codec stream (6-byte header and coded data) of an RGB picture, 3 bytes a pixel, rows
// top-down. Quality as the decoder takes it (1..100).
std::vector<uint8_t> imageEncode(const uint8_t* rgb, int width, int height, int quality);

// The codec's stream from a baseline interchange file whose coding it shares: three components
// in 4:2:0, the typical Huffman tables, quantisation tables of one quality, no restarts.
bool jpegToCodec(const uint8_t* jpeg, size_t n, std::vector<uint8_t>& out, std::string* error);
// The interchange file of a codec stream, so that any standard decoder can read it.
bool codecToJpeg(const uint8_t* codec, size_t n, std::vector<uint8_t>& out, std::string* error);

// 'aPLN' encodings (the flags field's bits 1-3).
enum class PlnEncoding : uint8_t {
  Raw = KZ_PLN_RAW,
  PaletteLz = KZ_PLN_PALETTE_LZ,
  Codec = KZ_PLN_CODEC,
  Zlib = KZ_PLN_ZLIB,
};

struct PlnSource {
  int width = 0;
  int height = 0;
  std::vector<uint16_t> pixels;    // RGB565, rows top-down: raw and zlib at 16 bits
  std::vector<uint32_t> pixels32;  // 0xAARRGGBB: raw and zlib for 32-bit planes, when not empty
  std::vector<uint8_t> indices;    // palette and LZ: one index a pixel
  std::vector<uint16_t> palette;   // palette and LZ: RGB565 colours, at most 256
  std::vector<uint8_t> rgb;        // codec: 3 bytes a pixel
  std::vector<uint8_t> codec;      // codec: a ready stream (header included), used when not empty
  int quality = 75;                // codec
  int transparentIndex = -1;       // palette index that the mask leaves out, or -1
};

bool writePln(const PlnSource& source, PlnEncoding encoding, std::vector<uint8_t>& out,
              std::string* error);

// Exact palette of RGB565 pixels: false when they hold more than 256 colours.
bool buildPalette(const std::vector<uint16_t>& pixels, std::vector<uint8_t>& indices,
                  std::vector<uint16_t>& palette);

struct BstBlob {
  uint16_t id = 0;
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // width x height values in the set's format, rows top-down
  std::vector<uint8_t> drawn;    // 1 where a pixel is drawn; empty means every pixel (no mask)
};

struct BstOptions {
  uint8_t format = KZ_PIXEL_RGB565;  // or RGBA4444, ARGB32
  // Stored, LZ or zlib; the first two carry palette indices.
  uint8_t compression = KZBlobSetFormat::kCompressionZlib;
  bool depth32 = false;  // entries for a 32-bit runtime (pixel byte count, no masks)
};

bool writeBst(const std::vector<BstBlob>& blobs, const BstOptions& options, std::vector<uint8_t>& out,
              std::string* error);

// Run-length mask of a blob: byte runs alternating skip and draw, starting with skip and carrying
// across rows, split at row ends and at 255. Exposed for tests.
std::vector<uint8_t> encodeMask(const std::vector<uint8_t>& drawn, int width, int height);

// Colour conversion the tool applies to 8-bit sources with alpha (those without take
// wce::packRgb565).
inline uint16_t rgba4444(int r, int g, int b, int a) {
  return uint16_t(((r >> 4) << 12) | ((g >> 4) << 8) | ((b >> 4) << 4) | (a >> 4));
}

// A PNG file as 8-bit RGBA, rows top-down.
bool readPng(const std::string& path, std::vector<uint8_t>& rgba, int& width, int& height,
             std::string* error);

}  // namespace gfxenc
