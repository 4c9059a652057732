// 'aPLN' plane images (see kz_plane_image.h). Images come from resource databases that lie beside
// the program, so every size in them is checked against the data and against the plane before
// anything is unpacked, and a failed image never leaves a half-made plane in use.
#include "kz_plane_image.h"

#include <zlib.h>

#include <cstring>
#include <memory>
#include <new>

#include "byte_order.h"
#include "kz_image_decoder.h"
#include "kz_lz.h"
#include "kz_plane_surface.h"
#include "kz_resource_manager.h"

namespace {

constexpr int kMaxSide = 4096;

namespace F = KZPlnFormat;

// The image's pixels as one run of w x h values: the surface itself when its rows follow each
// other without a gap, else a scratch buffer that finish() copies in row by row.
template <class Pixel>
struct Contiguous {
  KZSurface<Pixel> s;
  std::unique_ptr<Pixel[]> scratch;
  Pixel* p = nullptr;
  size_t count = 0;
  bool init(const KZSurface<Pixel>& surface, int w, int h) {
    s = surface;
    count = size_t(w) * h;
    if (s.width < w || s.height < h) return false;
    if (s.stride == w) {
      p = s.px;
    } else {
      scratch.reset(new (std::nothrow) Pixel[count]());
      p = scratch.get();
    }
    return p != nullptr;
  }
  void finish(int w, int h) {
    if (!scratch) return;
    for (int y = 0; y < h; ++y) std::memcpy(s.row(y), p + size_t(y) * w, size_t(w) * sizeof(Pixel));
  }
};

uint32_t widen565(uint16_t c) {
  return 0xFF000000u | (uint32_t((c >> 8) & 0xF8) << 16) | (uint32_t((c >> 3) & 0xFC) << 8) | uint32_t((c << 3) & 0xF8);
}

// Palette and LZ data: the palette, then the indices unpacked into the first w x h bytes of the
// pixel memory. Returns the palette entry count, or -1.
int unpackIndices(const KZPlnHeader& h, const uint8_t* data, uint16_t palette[256], uint8_t* bytes, size_t pixels) {
  const int count = h.paletteCount ? h.paletteCount : 256;
  const uint32_t paletteBytes = uint32_t(F::kPaletteEntrySize * count);
  if (h.packedSize < paletteBytes) return -1;
  for (int i = 0; i < count; ++i) palette[i] = wce::getLE16(data + F::kPaletteEntrySize * i);
  const int32_t n = decompress(data + paletteBytes, bytes, h.packedSize - paletteBytes, pixels);
  // One index a pixel, no more and no fewer.
  if (n < 0 || size_t(n) != pixels) return -1;
  return count;
}

}  // namespace

bool _ReadPlnHeader(const uint8_t* data, size_t length, KZPlnHeader* header) {
  if (!data || length < F::kHeaderSize) return false;
  KZPlnHeader h;
  h.headerLength = wce::getBE16(data + F::kHeaderLength);
  h.unpackedSize = wce::getBE32(data + F::kUnpackedSize);
  h.packedSize = wce::getBE32(data + F::kPackedSize);
  h.width = wce::getBE16(data + F::kWidth);
  h.height = wce::getBE16(data + F::kHeight);
  h.flags = data[F::kFlags];
  h.transparentIndex = data[F::kTransparentIndex];
  h.paletteCount = data[F::kPaletteCount];
  if (h.headerLength < F::kHeaderSize || h.headerLength > length || h.packedSize > length - h.headerLength)
    return false;
  if (h.width < 1 || h.height < 1 || h.width > kMaxSide || h.height > kMaxSide) return false;
  if (header) *header = h;
  return true;
}

KZErrorCode _Load16BPPPlaneFromPLNMemPtr(KZPlaneRecord* record, const KZPlnHeader& h, const uint8_t* data) {
  KZSurface16 s;
  if (!_PlaneSurface(record, &s)) return KZ_ERR_FAILED;
  const int w = h.width, ht = h.height;
  Contiguous<uint16_t> px;
  if (!px.init(s, w, ht)) return KZ_ERR_NO_MEMORY;
  const size_t capacity = px.count * 2;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(px.p);
  switch (h.encoding()) {
    case KZ_PLN_PALETTE_LZ: {
      uint16_t palette[256];
      const int count = unpackIndices(h, data, palette, bytes, px.count);
      if (count < 0) return KZ_ERR_FAILED;
      const bool masked = s.mask && (h.flags & F::kFlagTransparent);
      // Backwards, so that each index is read before its pixel's two bytes cover it.
      for (size_t k = 0; k < px.count; ++k) {
        const size_t j = px.count - 1 - k;
        const uint8_t index = bytes[j];
        if (index >= count) return KZ_ERR_FAILED;
        const bool clear = masked && index == h.transparentIndex;
        px.p[j] = clear ? 0 : palette[index];
        if (masked) s.maskRow(int(j / w))[j % w] = clear ? 0xFFFF : 0;
      }
      break;
    }
    case KZ_PLN_CODEC: {
      if (h.packedSize < kKZImageHeaderBytes) return KZ_ERR_FAILED;
      KZImageDecoder d;
      uint16_t cw = 0, ch = 0;
      uint32_t headerSize = 0;
      if (!d.readHeader(data, h.packedSize, &cw, &ch, &headerSize)) return KZ_OK;  // an empty picture: nothing to draw
      if (cw != w || ch != ht) return KZ_ERR_FAILED;
      if (!d.decode(data + headerSize, h.packedSize - headerSize, px.p, px.count)) return KZ_ERR_FAILED;
      break;
    }
    case KZ_PLN_ZLIB: {
      uLongf got = uLongf(capacity);
      if (uncompress(bytes, &got, data, uLong(h.packedSize)) != Z_OK) return KZ_ERR_FAILED;
      // The stream holds little-endian pixels, as this host does.
      break;
    }
    default: {
      const size_t n = std::min<size_t>(h.packedSize, capacity);
      for (size_t i = 0; i + 1 < n; i += 2) px.p[i / 2] = wce::getLE16(data + i);
      if (n & 1) px.p[n / 2] = uint16_t((px.p[n / 2] & 0xFF00) | data[n - 1]);
      break;
    }
  }
  px.finish(w, ht);
  return KZ_OK;
}

KZErrorCode _Load32BPPPlaneFromPLNMemPtr(KZPlaneRecord* record, const KZPlnHeader& h, const uint8_t* data) {
  KZSurface32 s;
  if (!_PlaneSurface(record, &s)) return KZ_ERR_FAILED;
  const int w = h.width, ht = h.height;
  Contiguous<uint32_t> px;
  if (!px.init(s, w, ht)) return KZ_ERR_NO_MEMORY;
  const size_t capacity = px.count * 4;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(px.p);
  switch (h.encoding()) {
    case KZ_PLN_PALETTE_LZ: {
      // Expanded to opaque colours; the transparent index gets alpha 0, which is what a masked
      // 32-bit plane's copy looks at.
      uint16_t palette[256];
      const int count = unpackIndices(h, data, palette, bytes, px.count);
      if (count < 0) return KZ_ERR_FAILED;
      for (size_t k = 0; k < px.count; ++k) {
        const size_t j = px.count - 1 - k;
        const uint8_t index = bytes[j];
        if (index >= count) return KZ_ERR_FAILED;
        px.p[j] = ((h.flags & F::kFlagTransparent) && index == h.transparentIndex) ? 0 : widen565(palette[index]);
      }
      break;
    }
    case KZ_PLN_CODEC: {
      if (h.packedSize < kKZImageHeaderBytes) return KZ_ERR_FAILED;
      KZImageDecoder d;
      uint16_t cw = 0, ch = 0;
      uint32_t headerSize = 0;
      if (!d.readHeader(data, h.packedSize, &cw, &ch, &headerSize)) return KZ_OK;
      if (cw != w || ch != ht) return KZ_ERR_FAILED;
      std::unique_ptr<uint16_t[]> rgb(new (std::nothrow) uint16_t[px.count]);
      if (!rgb) return KZ_ERR_NO_MEMORY;
      if (!d.decode(data + headerSize, h.packedSize - headerSize, rgb.get(), px.count)) return KZ_ERR_FAILED;
      for (size_t i = 0; i < px.count; ++i) px.p[i] = widen565(rgb[i]);
      break;
    }
    case KZ_PLN_ZLIB: {
      uLongf got = uLongf(std::min<size_t>(h.unpackedSize, capacity));
      if (uncompress(bytes, &got, data, uLong(h.packedSize)) != Z_OK) return KZ_ERR_FAILED;
      break;
    }
    default: {
      const size_t n = std::min<size_t>(h.packedSize, capacity);
      for (size_t i = 0; i + 3 < n; i += 4) px.p[i / 4] = wce::getLE32(data + i);
      break;
    }
  }
  px.finish(w, ht);
  return KZ_OK;
}

KZErrorCode KZLoadPlaneFromPln(KZPlaneRecord* record, uint16_t resourceId, uint16_t mode, int noMask) {
  if (!record) return KZ_ERR_NO_PLANE;
  CKZResourceManager* manager = KZGetResourceManager();
  std::unique_ptr<KZResource> r = manager ? manager->getResource(kKZPlaneImageType, resourceId, 0) : nullptr;
  if (!r) return KZ_ERR_NOT_FOUND;
  // The pixels are unpacked into the plane's own bitmaps, so the resource goes back at once.
  return KZLoadPlaneFromPLNMemPtr(record, r->data, r->size, mode, noMask);
}

KZErrorCode KZLoadPlaneFromPLNMemPtr(KZPlaneRecord* record, const uint8_t* data, size_t length, uint16_t,
                                     int noMask) {
  if (!record) return KZ_ERR_NO_PLANE;
  KZPlnHeader h;
  if (!_ReadPlnHeader(data, length, &h)) return KZ_ERR_FAILED;
  const int depth = _GetPixelDepth();
  if (depth != 16 && depth != 32) return KZ_ERR_UNSUPPORTED_FORMAT;
  HBITMAP image = nullptr, mask = nullptr;
  KZErrorCode r = _CreateOffscreenBitmap(int16_t(h.width), int16_t(h.height), &image);
  if (r < 0) return r;
  if ((h.flags & F::kFlagTransparent) && !noMask) {
    // One row more than the image, as the library has always made it.
    r = _CreateOffscreenBitmap(int16_t(h.width), int16_t(h.height + 1), &mask);
    if (r < 0) {
      KZPlaneRecord tmp{};
      tmp.inUse = 1;
      tmp.image = image;
      _DeletePlaneBitmaps(&tmp);
      return r;
    }
  }
  KZInitPlaneRecord(record);
  KZSetPlaneImage(record, &image);
  if (mask) KZSetPlaneMask(record, &mask);
  record->inUse = 1;
  KZSetPlaneSize(record, int16_t(h.width), int16_t(h.height));
  record->transparentIndex = (h.flags & F::kFlagTransparent) ? h.transparentIndex : 0;
  const uint8_t* body = data + h.headerLength;
  r = depth == 16 ? _Load16BPPPlaneFromPLNMemPtr(record, h, body) : _Load32BPPPlaneFromPLNMemPtr(record, h, body);
  if (r < 0) _DeletePlaneBitmaps(record);
  return r;
}
