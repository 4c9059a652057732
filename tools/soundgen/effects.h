// The sound-effect synthesiser and its recipe text: each effect is a few voices (a waveform, a
// tone of FM bell, or noise) with a pitch glide, vibrato, attack and decay and a one-pole filter,
// mixed and scaled to the recipe's peak, then encoded as the resource kind the recipe names.
//
// The text form, `#` after a space starting a comment, indented lines belonging to the sound:
//   sound ID NAME wave16 RATE | wave8 RATE | apcm | ogg RATE
//     length SECONDS
//     gain PEAK                          0..1 of full scale
//     voice WAVE FREQ [options]          WAVE: sine triangle square saw bell noise
//     notes WAVE step SECONDS [options] : NOTE NOTE ...    one voice per note, `.` skips a step
//   options: to FREQ (glide), at SECONDS, for SECONDS, attack SECONDS, decay SECONDS (0 holds),
//            level L, vibrato HZ SEMITONES, lowpass HZ, highpass HZ, fm RATIO INDEX (bell)
//   FREQ is in Hz or a note name such as A4 or C#6 (C5 is middle C, as in the song).
// 'apcm' sounds are made at 8000 Hz, the rate the decoder plays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace soundgen {

enum class Format { Wave16, Wave8, Adpcm, Ogg };
enum class VoiceWave { Sine, Triangle, Square, Saw, Bell, Noise };

struct Voice {
  VoiceWave wave = VoiceWave::Sine;
  double freq = 440, freqEnd = 0;  // 0: no glide
  double at = 0, duration = -1;    // -1: to the end of the sound
  double attack = 0.002, decay = 0, level = 1;
  double vibratoRate = 0, vibratoDepth = 0;
  double lowpass = 0, highpass = 0;
  double fmRatio = 3.5, fmIndex = 2;
};

struct SoundRecipe {
  int id = 0;
  std::string name;
  Format format = Format::Wave16;
  uint32_t rate = 22050;
  double length = 0.5;
  double gain = 0.8;
  std::vector<Voice> voices;
  int line = 0;
};

// False with `error` as "line N: what".
bool parseSounds(const std::string& text, std::vector<SoundRecipe>& out, std::string& error);
// Signed 16-bit mono at the recipe's rate, `length` seconds long.
std::vector<int16_t> renderSound(const SoundRecipe& r);

}  // namespace soundgen
