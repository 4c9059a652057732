// The byte layout of an 'aPLN' plane image, as the plane-image loader reads it and the picture
// encoder writes it: a big-endian header, then the data of one of four encodings. A palette
// (encoding 2) holds little-endian RGB565 values. Only constants, so that a build tool can use
// the names.
#pragma once

#include <cstddef>
#include <cstdint>

// The encodings: the flags byte AND KZPlnFormat::kEncodingMask.
enum KZPlnEncoding : uint8_t {
  KZ_PLN_RAW = 0,
  KZ_PLN_PALETTE_LZ = 2,
  KZ_PLN_CODEC = 4,
  KZ_PLN_ZLIB = 8,
};

namespace KZPlnFormat {

// Header fields: byte offsets from the start of the resource.
constexpr size_t kHeaderLength = 0;      // u16: offset of the data
constexpr size_t kUnpackedSize = 2;      // u32: bytes after zlib (read only at 32 bits per pixel)
constexpr size_t kPackedSize = 6;        // u32: bytes of data
constexpr size_t kWidth = 10;            // u16
constexpr size_t kHeight = 12;           // u16
constexpr size_t kFlags = 14;
constexpr size_t kTransparentIndex = 15;
constexpr size_t kPaletteCount = 16;     // 0 means 256
constexpr size_t kHeaderSize = 17;
constexpr size_t kPaletteEntrySize = 2;

// Bits of the flags byte.
constexpr uint8_t kFlagTransparent = 0x01;  // a transparent palette index is given
constexpr uint8_t kEncodingMask = 0x0E;

}  // namespace KZPlnFormat
