// The sample descriptor: one sound effect as the audio device plays it, set up from a RIFF WAV
// file, headerless 4-bit ADPCM or an Ogg Vorbis file held in memory, and the ADPCM decoder that
// turns ADPCM into 8-bit PCM the first time it is played.
// It never owns the bytes it is given (only the buffer it decodes), and plays every sample as mono.
#pragma once

#include <cstdint>
#include <memory>

enum : uint32_t {
  AU_SAMPLE_NONE = 0,
  AU_SAMPLE_PCM = 1,
  AU_SAMPLE_ADPCM = 2,
  AU_SAMPLE_OGG = 3,
};

enum : uint32_t {
  AU_SAMPLE_EMPTY = 0,
  AU_SAMPLE_READY = 2,
};

struct AuSampleDescriptor {
  uint8_t busy = 0;
  uint32_t format = AU_SAMPLE_NONE;
  uint32_t state = AU_SAMPLE_EMPTY;
  std::unique_ptr<uint8_t[]> decodedBuffer;  // made from ADPCM data
  const uint8_t* sourceData = nullptr;       // the bytes handed in, or the decoded buffer after conversion
  uint32_t sourceLength = 0;
  const uint8_t* playData = nullptr;
  uint32_t playLength = 0;
  uint16_t rate = 0;
  uint16_t bits = 0;
};

// Empties the descriptor, freeing a decoded buffer it holds.
void AuInitSampleDescriptor(AuSampleDescriptor* d);
// kind: 3 Ogg Vorbis, 2 ADPCM, anything else WAV. 0, or -1 with the descriptor empty.
int AuSetSampleData(AuSampleDescriptor* d, const void* data, uint32_t length, int kind);
// 0 when already in `targetFormat`; ADPCM to PCM converts (0 or -1); any other pair -18.
int AuConvertSample(AuSampleDescriptor* d, uint32_t targetFormat);
void AuReleaseSampleDescriptor(AuSampleDescriptor* d);

int _ParseWaveHeader(AuSampleDescriptor* d);
int _ConvertAdpcmToPcm(AuSampleDescriptor* d);
// Two unsigned 8-bit samples per input byte, low nibble first.
void _DecodeAdpcm(AuSampleDescriptor* d, const uint8_t* input, uint32_t length, uint8_t* output);
