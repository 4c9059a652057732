// The three-stream LZ decoder on hostile bytes, with the destination as small as the header asks
// and with a fixed one.
#include <cstdint>
#include <vector>

#include "kz_lz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KZLzHeader h;
  if (KZReadLzHeader(data, size, &h) && h.unpackedSize <= (1u << 20)) {
    std::vector<uint8_t> exact(h.unpackedSize);
    decompress(data, exact.data(), size, exact.size());
  }
  std::vector<uint8_t> fixed(4096);
  decompress(data, fixed.data(), size, fixed.size());
  return 0;
}
