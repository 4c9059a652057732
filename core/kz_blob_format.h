// The byte layout of an 'aBST' blob set, as the blob-set loader reads it and the picture encoder
// writes it: a header, the palette, one entry per blob, then the data part (each blob's mask
// runs, then its pixels). The header and the entries are big-endian; the palette's values and
// the direct pixels are little-endian. Only constants, so that a build tool can use the names.
#pragma once

#include <cstddef>
#include <cstdint>

// The pixel formats of blobs (the header's format byte).
enum KZPixelFormat : uint8_t {
  KZ_PIXEL_RGB565 = 17,
  KZ_PIXEL_RGBA4444 = 19,
  KZ_PIXEL_ARGB32 = 32,
};

namespace KZBlobSetFormat {

// Header fields: byte offsets from the start of the resource.
constexpr size_t kHeaderLength = 0;   // u16: offset of the palette
constexpr size_t kUnpackedSize = 2;   // u32: bytes of the data part after decompression
constexpr size_t kStoredSize = 6;     // u32: bytes of the data part as stored
constexpr size_t kBlobCount = 10;     // u16
constexpr size_t kPixelFormat = 12;   // KZPixelFormat
constexpr size_t kCompression = 13;
constexpr size_t kPaletteCount = 14;  // 0: 256 entries, or none with zlib
constexpr size_t kHeaderSize = 15;
constexpr size_t kPaletteEntrySize = 2;

// Compression of the data part; any other value is stored as it is.
constexpr uint8_t kCompressionNone = 0;
constexpr uint8_t kCompressionLz = 1;    // the three-stream LZ, palette indices
constexpr uint8_t kCompressionZlib = 8;  // zlib, direct pixels

// A blob entry: byte offsets from its start.
constexpr size_t kEntryId = 0;          // u16 blob id
constexpr size_t kEntryWidth = 2;       // u16
constexpr size_t kEntryHeight = 4;      // u16
constexpr size_t kEntryHasMask = 6;     // nonzero: the blob has mask runs
constexpr size_t kEntryMaskBytes = 8;   // u16
constexpr size_t kEntryPixelCount = 10; // u16: index bytes, or direct pixel bytes
// For a 32-bit library bytes 8-11 are instead one u32, the blob's pixel bytes.
constexpr size_t kEntryPixelBytes32 = 8;
constexpr size_t kEntrySize = 12;
static_assert(kEntryPixelCount + 2 == kEntrySize && kEntryPixelBytes32 + 4 == kEntrySize);

}  // namespace KZBlobSetFormat
