// The sample encoders (see encoders.h).
#include "encoders.h"

#include <algorithm>
#include <cstdlib>

#include "byte_order.h"

namespace soundgen {

namespace {

// Builds whole sample resources in memory from 16-bit mono input. The WAV path writes a 44-byte
// header and then the samples. The ADPCM path writes no header and carries a predicted sample and
// a step size from each input sample to the next, so its codes only decode correctly in order from
// the start.
void putTag(std::vector<uint8_t>& b, const char* tag) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(tag[i]));
}

}  // namespace

std::vector<uint8_t> encodeWav(const std::vector<int16_t>& pcm, uint32_t rate, int bits) {
  const uint32_t width = bits == 8 ? 1 : 2;
  const uint32_t data = uint32_t(pcm.size()) * width;
  std::vector<uint8_t> b;
  putTag(b, "RIFF");
  // Counts the bytes after this field, padding included: three 8-bit samples give 36 + 3 + 1 = 40.
  wce::appendLE32(b, 36 + data + (data & 1));
  putTag(b, "WAVE");
  putTag(b, "fmt ");
  wce::appendLE32(b, 16);
  wce::appendLE16(b, 1);
  wce::appendLE16(b, 1);
  wce::appendLE32(b, rate);
  wce::appendLE32(b, rate * width);
  wce::appendLE16(b, width);
  wce::appendLE16(b, uint16_t(bits == 8 ? 8 : 16));
  putTag(b, "data");
  wce::appendLE32(b, data);
  for (int16_t v : pcm) {
    // 8-bit WAV is unsigned, so -32768 becomes 0 and 0 becomes 128.
    if (width == 1) b.push_back(uint8_t((v >> 8) + 128));
    else wce::appendLE16(b, uint16_t(v));
  }
  if (data & 1) b.push_back(0);  // RIFF pads chunks to even
  return b;
}

std::vector<uint8_t> encodeAdpcm(const std::vector<int16_t>& pcm) {
  static const int32_t kMultiplier[8] = {230, 230, 230, 230, 307, 409, 512, 614};
  int32_t step = 127, sample = 0;
  std::vector<uint8_t> out((pcm.size() + 1) / 2, 0);
  for (size_t i = 0; i < pcm.size(); ++i) {
    int best = 0, bestValue = 0;
    long bestError = -1;
    for (int n = 0; n < 16; ++n) {
      // Bit 3 is the sign, the low bits the size: at step 127, code 3 moves by 111.
      const int32_t diff = ((step >> 1) + step * (n & 7)) >> 2;
      const int32_t value = (n & 8) ? std::max(sample - diff, -32768) : std::min(sample + diff, 32767);
      const long error = std::labs(long(value) - pcm[i]);
      if (bestError < 0 || error < bestError) {
        bestError = error;
        best = n;
        bestValue = value;
      }
    }
    sample = bestValue;
    // Small codes shrink the step and large ones grow it, in 256ths: code 7 takes 127 to 304.
    step = std::clamp((step * kMultiplier[best & 7]) >> 8, 127, 24576);
    out[i / 2] |= uint8_t(i % 2 == 0 ? best : best << 4);
  }
  return out;
}

}  // namespace soundgen
