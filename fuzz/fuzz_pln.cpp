// 'aPLN' plane images from hostile bytes, decoded at both depths into planes of the size the
// header gives, with a mask of one row more.
#include <cstdint>
#include <vector>

#include "kz_plane_image.h"

namespace {

template <class Pixel>
void decodeInto(const KZPlnHeader& h, const uint8_t* body) {
  const int bpp = int(sizeof(Pixel) * 8);
  std::vector<Pixel> px(size_t(h.width) * h.height), mask(size_t(h.width) * (h.height + 1));
  KZPlaneRecord r{};
  r.inUse = 1;
  r.width = int16_t(h.width);
  r.height = int16_t(h.height);
  _SetPlaneBits(&r, 0, px.data(), int(h.width * sizeof(Pixel)), h.width, h.height, bpp);
  _SetPlaneBits(&r, 1, mask.data(), int(h.width * sizeof(Pixel)), h.width, h.height + 1, bpp);
  if (bpp == 16) _Load16BPPPlaneFromPLNMemPtr(&r, h, body);
  else _Load32BPPPlaneFromPLNMemPtr(&r, h, body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KZPlnHeader h;
  if (!_ReadPlnHeader(data, size, &h)) return 0;
  if (size_t(h.width) * h.height > (1u << 16)) return 0;  // small planes keep runs fast
  decodeInto<uint16_t>(h, data + h.headerLength);
  decodeInto<uint32_t>(h, data + h.headerLength);
  return 0;
}
