// The pixels of a plane as the drawing routines see them: a pointer, a row step and the size that
// is safe to touch (the record's size cut to what its bitmaps really hold). Every routine that
// writes pixels goes through these views, so none can reach outside a bitmap.
#pragma once

#include <algorithm>
#include <cstdint>

#include "kz_plane.h"

template <class Pixel>
struct KZSurface {
  Pixel* px = nullptr;
  Pixel* mask = nullptr;  // same size and step as px, or null
  int width = 0;
  int height = 0;
  int stride = 0;      // in pixels
  int maskStride = 0;  // in pixels
  Pixel* row(int y) const { return px + ptrdiff_t(y) * stride; }
  Pixel* maskRow(int y) const { return mask + ptrdiff_t(y) * maskStride; }
};
typedef KZSurface<uint16_t> KZSurface16;
typedef KZSurface<uint32_t> KZSurface32;

// False when the record has no pixel memory of that depth. A mask that does not cover the image
// is left out.
template <class Pixel>
inline bool _PlaneSurface(const KZPlaneRecord* r, KZSurface<Pixel>* s) {
  constexpr int bpp = int(sizeof(Pixel) * 8);
  *s = KZSurface<Pixel>();
  if (!r) return false;
  const KZPlaneBits& im = r->imageBits;
  if (!im.bits || im.bitsPerPixel != bpp || im.strideBytes < int32_t(sizeof(Pixel))) return false;
  s->px = static_cast<Pixel*>(im.bits);
  s->stride = im.strideBytes / int(sizeof(Pixel));
  s->width = std::max(0, std::min<int>({r->width, im.width, s->stride}));
  s->height = std::max(0, std::min<int>(r->height, im.height));
  const KZPlaneBits& mk = r->maskBits;
  if (mk.bits && mk.bitsPerPixel == bpp && mk.width >= s->width && mk.height >= s->height &&
      mk.strideBytes / int(sizeof(Pixel)) >= s->width) {
    s->mask = static_cast<Pixel*>(mk.bits);
    s->maskStride = mk.strideBytes / int(sizeof(Pixel));
  }
  return true;
}
