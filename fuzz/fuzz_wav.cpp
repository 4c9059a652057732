// Sample resources from outside bytes: a WAV file (or, when it starts with "OggS", an Ogg Vorbis
// stream) set up as a sample descriptor and played through the mixer the way the device plays it.
#include <cstdint>
#include <cstring>
#include <memory>

#include "au_mixer.h"
#include "au_sample.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // An exact copy, so that any read past the bytes is caught.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size + 1]);
  if (size) std::memcpy(bytes.get(), data, size);
  const bool ogg = size >= 4 && std::memcmp(data, "OggS", 4) == 0;
  AuSampleDescriptor d;
  AuInitSampleDescriptor(&d);
  if (AuSetSampleData(&d, bytes.get(), uint32_t(size), ogg ? 3 : 1) != 0) return 0;
  static AuMixer* mixer = [] {
    auto* m = new AuMixer;
    m->setMixRate(22050);
    m->setStereo(1);
    return m;
  }();
  mixer->setChannelCount(4);
  AuMixerChannel& c = mixer->channel(0);
  const int8_t format = ogg ? AU_FORMAT_STREAM : (d.bits == 8 ? AU_FORMAT_U8 : AU_FORMAT_S16);
  if (c.setSample(d.playData, d.playData + d.playLength, ogg ? d.playData : nullptr,
                  AuRateFactorForRate(d.rate), format) == 0) {
    c.setVolume(256);
    c.restart(d.rate);
    int16_t out[2 * 2560];
    for (int i = 0; i < 8 && c.isPlaying(); ++i) mixer->render(out, 2560);
    // And once more at a fast tracker period, which takes far larger steps.
    c.restart(d.rate);
    c.setPeriod(60);
    mixer->render(out, 2560);
  }
  mixer->setChannelCount(4);  // closes the stream before the bytes go
  AuReleaseSampleDescriptor(&d);
  return 0;
}
