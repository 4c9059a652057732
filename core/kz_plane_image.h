// 'aPLN' plane images: the header, loading into a plane at 16 or 32 bits, the mask made from a
// transparent palette index, and the four encodings (raw, palette with the three-stream LZ,
// zlib, the image codec). The decoders themselves are kz_lz and kz_image_decoder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kz_plane.h"
#include "kz_plane_image_format.h"
#include "kz_types.h"

constexpr KZTypeCode kKZPlaneImageType = 0x61504C4E;  // 'aPLN'

struct KZPlnHeader {
  uint16_t headerLength;
  uint32_t unpackedSize;
  uint32_t packedSize;
  uint16_t width;
  uint16_t height;
  uint8_t flags;  // bit 0: a transparent index is given; bits 1-3: the encoding
  uint8_t transparentIndex;
  uint8_t paletteCount;  // 0 means 256
  uint8_t encoding() const { return flags & KZPlnFormat::kEncodingMask; }
};

// Reads and checks the header of `length` bytes: the data must lie inside them and the size be
// 1..4096 on each side. False for anything else.
bool _ReadPlnHeader(const uint8_t* data, size_t length, KZPlnHeader* header);

KZErrorCode KZLoadPlaneFromPln(KZPlaneRecord* record, uint16_t resourceId, uint16_t mode, int noMask);
// Makes the record's bitmaps (the mask only for a transparent index, unless noMask) and decodes
// the image into them. A malformed image gives -1 and leaves the record cleared.
KZErrorCode KZLoadPlaneFromPLNMemPtr(KZPlaneRecord* record, const uint8_t* data, size_t length, uint16_t mode,
                                     int noMask);
// The pixel paths, into a record whose image (and mask, when it has one) already hold w x h
// pixels (the mask at least w x h).
KZErrorCode _Load16BPPPlaneFromPLNMemPtr(KZPlaneRecord* record, const KZPlnHeader& header, const uint8_t* data);
KZErrorCode _Load32BPPPlaneFromPLNMemPtr(KZPlaneRecord* record, const KZPlnHeader& header, const uint8_t* data);
