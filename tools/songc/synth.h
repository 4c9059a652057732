// The song compiler's instrument synthesiser: turns a recipe (a waveform with its filter and
// chorus, a plucked or FM tone, or a drum of swept tone and filtered noise) into signed 16-bit
// samples ready for the IT writer.
// Tonal instruments get one sample per octave band of the notes the song plays, each with as
// many points per cycle as keep the player's reading rate under the song's limit: our mixer
// computes pitch in integers, and the error grows with the reading rate. Looped waveforms are
// built from whole harmonics so the loop point is seamless. No sample is resampled afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "song_writer.h"

namespace songc {

enum class Kind { Loop, Pluck, Fm, Drum };
enum class Wave { Sine, Triangle, Saw, Square, Pulse, Organ, Soft };
enum class NoiseFilter { None, Low, High, Band };

struct Recipe {
  Kind kind = Kind::Loop;
  Wave wave = Wave::Saw;
  double width = 0.5;       // pulse
  int harmonics = 24;       // the highest harmonic, before band-limiting
  double lowpass = 0;       // Hz, 0: none
  double resonance = 0.7;   // Q of the lowpass
  double detune = 0;        // cents of a second voice, 0: none
  double attack = 0.004;    // s, one-shots
  double decay = 0.5;       // s, amplitude time constant of one-shots
  double damping = 0;       // pluck: harmonic k decays (1 + damping (k - 1)) times faster
  double length = 1.0;      // s, one-shots
  double ratio = 2;         // FM modulator to carrier
  double index = 2;         // FM index at the start
  double indexDecay = 0.3;  // s
  double pitch = 0;         // drum tone start, Hz (0: no tone)
  double pitchEnd = 0;      // drum tone end, Hz
  double sweep = 0.05;      // s, time constant of the drum's pitch fall
  double tone = 1;          // drum tone level
  double noise = 0;         // drum noise level
  double noiseDecay = 0.1;  // s
  NoiseFilter noiseFilter = NoiseFilter::None;
  double noiseFreq = 5000;  // Hz
  uint32_t rate = 22050;    // drums: the sample's own rate, played at C-5
  double gain = 0.8;        // peak level, 0..1 of full scale
};

// Frequency of IT note n (C-5 = 60 is middle C).
double noteFrequency(int note);

// One tonal sample for notes lowNote..highNote (a drum ignores them), named for the listing.
// `maxRate` is the highest reading rate the player should need for highNote.
songw::Sample synthesize(const Recipe& r, int lowNote, int highNote, double maxRate, const std::string& name);

// The named wave, or false.
bool waveFromName(const std::string& name, Wave& out);

}  // namespace songc
