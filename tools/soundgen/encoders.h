// Encoders of the three sample resource kinds the sound module loads: RIFF WAV (8-bit unsigned or
// 16-bit signed PCM, mono), headerless 4-bit ADPCM at 8000 Hz in the coding our decoder reads
// (two samples a byte, low nibble first), and Ogg Vorbis through libvorbis.
// Input is always signed 16-bit mono at the given rate; nothing here resamples.
#pragma once

#include <cstdint>
#include <vector>

namespace soundgen {

std::vector<uint8_t> encodeWav(const std::vector<int16_t>& pcm, uint32_t rate, int bits);
// Each step picks the code whose decoded value lands nearest the input, tracking the decoder's
// own state, so the decoder reproduces the encoder's reconstruction exactly.
std::vector<uint8_t> encodeAdpcm(const std::vector<int16_t>& pcm);
// Empty on failure. `quality` is libvorbis's VBR quality, -0.1 to 1. In the soundgen_vorbis
// library only (see vorbis_encoder.cpp).
std::vector<uint8_t> encodeVorbis(const std::vector<int16_t>& pcm, uint32_t rate, float quality);

}  // namespace soundgen
