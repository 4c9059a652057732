// The library's three-stream LZ format: control bytes, offsets and literals in separate streams.
// It packs palette-index images and blob-set data. This module only decodes; the encoder is a
// build tool (tools/gfxenc).
#pragma once

#include <cstddef>
#include <cstdint>

// Header of an LZ stream, all fields big-endian; streams A, B and C follow at headerLength.
struct KZLzHeader {
  uint8_t headerLength;
  uint32_t unpackedSize;
  uint32_t lengthA;  // control bytes
  uint32_t lengthB;  // offsets and distances
  uint32_t lengthC;  // literal bytes
};

constexpr uint32_t kKZLzHeaderBytes = 28;

// Header fields: byte offsets from the start of the LZ data. The other bytes are not read.
namespace KZLzFormat {
constexpr size_t kHeaderLength = 1;  // u8: offset of stream A
constexpr size_t kUnpackedSize = 8;
constexpr size_t kLengthA = 12;
constexpr size_t kLengthB = 16;
constexpr size_t kLengthC = 20;
}  // namespace KZLzFormat

// Reads the header of `length` bytes of LZ data. False when the header or its three streams do
// not fit in the data.
bool KZReadLzHeader(const uint8_t* source, size_t length, KZLzHeader* header);

// Unpacks `sourceLength` bytes of LZ data into `destination`, which holds `capacity` bytes.
// Returns the unpacked size from the header, or -1 when the data are malformed: a stream read
// past its end, a copy from before the start of the output or from bytes not yet written, an
// unpacked size above the capacity, or streams that do not produce exactly the unpacked size.
// Nothing outside [destination, destination + capacity) is written.
int32_t decompress(const uint8_t* source, uint8_t* destination, size_t sourceLength, size_t capacity);
