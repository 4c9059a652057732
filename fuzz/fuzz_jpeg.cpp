// The content tool's reader of interchange files (how a picture coded by another program becomes
// a codec stream): hostile bytes are refused or converted, and a converted stream must write out
// and read back to the same stream, and decode.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gfxenc.h"
#include "kz_image_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> codec;
  std::string error;
  if (!gfxenc::jpegToCodec(data, size, codec, &error)) return 0;
  std::vector<uint8_t> file, again;
  if (!gfxenc::codecToJpeg(codec.data(), codec.size(), file, &error)) std::abort();
  if (!gfxenc::jpegToCodec(file.data(), file.size(), again, &error) || again != codec) std::abort();

  KZImageDecoder d;
  uint16_t w = 0, h = 0;
  uint32_t header = 0;
  if (!d.readHeader(codec.data(), codec.size(), &w, &h, &header)) return 0;
  if (size_t(w) * h > (1u << 14)) return 0;
  std::vector<uint16_t> out(size_t(w) * h);
  d.decode(codec.data() + header, codec.size() - header, out.data(), out.size());
  return 0;
}
