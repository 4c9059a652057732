// The sample descriptor, the WAV chunk walk and the 4-bit ADPCM decoder (see au_sample.h).
// WAV bytes are untrusted: every field is read only after the bytes are known to be there, chunk
// sizes are checked against the file (and padded to even, as RIFF requires), and a data chunk that
// claims more than the file holds is cut to what is there.
#include "au_sample.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "byte_order.h"

namespace {

// Prepares sound bytes for playback by filling a descriptor with a play range, rate and width.
// AuSetSampleData takes WAV and Ogg data as playable in place, while ADPCM gets no play range
// until AuConvertSample decodes it. Conversion then points both the source and play fields at a
// buffer the descriptor owns. Before that they borrow the caller's memory, which must stay alive
// until the descriptor is converted, refilled or released.
void clearSource(AuSampleDescriptor* d) {
  d->sourceData = nullptr;
  d->sourceLength = 0;
  d->playData = nullptr;
  d->playLength = 0;
  d->format = AU_SAMPLE_NONE;
  d->state = AU_SAMPLE_EMPTY;
}

// After a conversion the source and play pointers refer to this buffer, so a caller must overwrite
// or clear them right after.
void freeDecoded(AuSampleDescriptor* d) { d->decodedBuffer.reset(); }

}  // namespace

void AuInitSampleDescriptor(AuSampleDescriptor* d) { *d = AuSampleDescriptor{}; }

// Fills the play range, rate and bits only on success, and leaves format and state to
// AuSetSampleData.
int _ParseWaveHeader(AuSampleDescriptor* d) {
  const uint8_t* p = d->sourceData;
  const uint64_t length = d->sourceLength;
  // The fixed fields end at byte 36.
  if (p == nullptr || length < 36) return -1;
  if (std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0 || std::memcmp(p + 12, "fmt ", 4) != 0)
    return -1;
  const uint32_t fmtLength = wce::getLE32(p + 16);
  if (fmtLength < 16) return -1;
  // Plain PCM, or the extensible form whose sub-format is PCM.
  const uint16_t tag = wce::getLE16(p + 20);
  if (tag != 1) {
    if (tag != 0xFFFE || fmtLength < 40 || length < 46 || wce::getLE16(p + 44) != 1) return -1;
  }
  const uint16_t bits = wce::getLE16(p + 34);
  if (bits != 8 && bits != 16) return -1;
  // Chunks start after the padded format block: a length of 16 gives 36, and 17 gives 38. The sum
  // is 64-bit, so a huge length cannot wrap back into the file.
  uint64_t pos = 20 + uint64_t(fmtLength) + (fmtLength & 1);
  while (pos + 8 <= length) {
    const uint32_t chunk = wce::getLE32(p + pos + 4);
    if (std::memcmp(p + pos, "data", 4) == 0) {
      uint64_t n = std::min<uint64_t>(chunk, length - (pos + 8));
      // Keeps whole 16-bit samples: 7 bytes become 6.
      if (bits == 16) n &= ~uint64_t(1);
      d->playData = p + pos + 8;
      d->playLength = uint32_t(n);
      d->rate = wce::getLE16(p + 24);
      d->bits = bits;
      return 0;
    }
    // Moves on by at least 8 bytes, so the walk ends even on zero-sized chunks.
    pos += 8 + uint64_t(chunk) + (chunk & 1);
  }
  return -1;
}

// The old decoded buffer is freed first, so `data` must not point into it.
int AuSetSampleData(AuSampleDescriptor* d, const void* data, uint32_t length, int kind) {
  freeDecoded(d);
  d->busy = 0;
  d->sourceData = static_cast<const uint8_t*>(data);
  d->sourceLength = length;
  d->playData = nullptr;
  d->playLength = 0;
  if (data == nullptr) {
    clearSource(d);
    return -1;
  }
  if (kind == 3) {
    d->playData = d->sourceData;
    d->playLength = length;
    d->rate = 0;
    d->bits = 16;
    d->format = AU_SAMPLE_OGG;
  } else if (kind == 2) {
    d->format = AU_SAMPLE_ADPCM;
  } else {
    if (_ParseWaveHeader(d) != 0) {
      clearSource(d);
      return -1;
    }
    d->format = AU_SAMPLE_PCM;
  }
  d->state = AU_SAMPLE_READY;
  return 0;
}

int AuConvertSample(AuSampleDescriptor* d, uint32_t targetFormat) {
  if (d->format == targetFormat) return 0;
  if (d->format == AU_SAMPLE_ADPCM && targetFormat == AU_SAMPLE_PCM) return _ConvertAdpcmToPcm(d);
  return -18;
}

int _ConvertAdpcmToPcm(AuSampleDescriptor* d) {
  const uint64_t outLength = 2 * uint64_t(d->sourceLength);
  std::unique_ptr<uint8_t[]> out;
  // A length whose double exceeds 32 bits, or a null source with a length, leaves `out` null and
  // shares the failure path of a failed allocation.
  if (outLength <= 0xFFFFFFFFu && (d->sourceData != nullptr || d->sourceLength == 0))
    out.reset(new (std::nothrow) uint8_t[size_t(outLength) + 1]);
  if (out == nullptr) {
    clearSource(d);
    d->busy = 0;
    return -1;
  }
  // Must run before the fields below change, as it still reads the original source.
  _DecodeAdpcm(d, d->sourceData, d->sourceLength, out.get());
  d->decodedBuffer = std::move(out);
  d->sourceData = d->decodedBuffer.get();
  d->playData = d->decodedBuffer.get();
  d->sourceLength = uint32_t(outLength);
  d->playLength = uint32_t(outLength);
  d->rate = 8000;
  d->bits = 8;
  d->format = AU_SAMPLE_PCM;
  d->state = AU_SAMPLE_READY;
  return 0;
}

// Each nibble moves a running sample by a step that adapts to its size. From step 127, the byte
// 0x77 first adds (63 + 889) >> 2 = 238 and raises the step to 304, then adds 570 to reach 808.
// The outputs are 128 and 131.
void _DecodeAdpcm(AuSampleDescriptor*, const uint8_t* input, uint32_t length, uint8_t* output) {
  static const int32_t kMultiplier[8] = {230, 230, 230, 230, 307, 409, 512, 614};
  int32_t step = 127;
  int32_t sample = 0;
  for (uint32_t i = 0; i < length; ++i) {
    for (int half = 0; half < 2; ++half) {
      const int n = half == 0 ? (input[i] & 15) : (input[i] >> 4);
      const int32_t diff = ((step >> 1) + step * (n & 7)) >> 2;
      sample = (n & 8) ? std::max(sample - diff, -32768) : std::min(sample + diff, 32767);
      step = std::clamp((step * kMultiplier[n & 7]) >> 8, 127, 24576);
      *output++ = uint8_t((std::clamp(sample, -32767, 32767) >> 8) + 128);
    }
  }
}

void AuReleaseSampleDescriptor(AuSampleDescriptor* d) {
  freeDecoded(d);
  clearSource(d);
  d->busy = 0;
}
