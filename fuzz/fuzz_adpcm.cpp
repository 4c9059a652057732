// 4-bit ADPCM sample resources from outside bytes: converted to PCM and played through the mixer.
#include <cstdint>
#include <cstring>
#include <memory>

#include "au_mixer.h"
#include "au_sample.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size + 1]);
  if (size) std::memcpy(bytes.get(), data, size);
  AuSampleDescriptor d;
  AuInitSampleDescriptor(&d);
  if (AuSetSampleData(&d, bytes.get(), uint32_t(size), 2) != 0) return 0;
  if (AuConvertSample(&d, AU_SAMPLE_PCM) == 0) {
    // Each input byte holds two 4-bit codes and each code becomes one 8-bit sample, so 100 bytes
    // must give a playLength of 200; any other result traps.
    if (d.playLength != 2 * size || d.rate != 8000 || d.bits != 8) __builtin_trap();
    AuMixer m;
    m.setMixRate(22050);
    m.setChannelCount(4);
    m.channel(0).setSample(d.playData, d.playData + d.playLength, nullptr, 4281, AU_FORMAT_U8);
    m.channel(0).setVolume(256);
    m.channel(0).playAtPeriod(1712);
    int16_t out[2560];
    m.render(out, 2560);
  }
  // The channel was given pointers into playData, so the release comes after the block above has
  // destroyed the mixer.
  AuReleaseSampleDescriptor(&d);
  return 0;
}
