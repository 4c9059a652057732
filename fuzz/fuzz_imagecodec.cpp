// The image codec's decoder on hostile bytes: a header, then coded data of any shape.
#include <cstdint>
#include <vector>

#include "kz_image_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KZImageDecoder d;
  uint16_t w = 0, h = 0;
  uint32_t header = 0;
  if (!d.readHeader(data, size, &w, &h, &header)) return 0;
  // Keep each run small; the size alone does not change what the decoder may touch.
  if (size_t(w) * h > (1u << 16)) return 0;
  std::vector<uint16_t> out(size_t(w) * h);
  d.decode(data + header, size - header, out.data(), out.size());
  return 0;
}
