// The sound-effect synthesiser and recipe parser (see effects.h). Noise comes from a fixed
// generator per voice, so every build makes the same bytes.
#include "effects.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>

#include "recipe_text.h"

namespace soundgen {

namespace {

// Turns recipe text into sound recipes, then renders one recipe into 16-bit samples. Parsing goes
// line by line: an unindented line opens a sound, and the indented lines after it fill in the last
// sound opened, so their order in the text matters. Rendering takes only the finished recipe: it
// adds the voices one after another into a shared buffer of doubles and converts to integers once,
// at the end, when the peak is known.
constexpr double kPi = 3.14159265358979323846;

using recipetext::split;
using recipetext::toDouble;

// Hz, or a note name with C5 as middle C.
bool toFrequency(const std::string& s, double& out) {
  // Text that reads as a number is settled here, so 5 Hz is refused rather than tried as a note.
  // The 10 to 12000 limit applies to plain Hz only.
  if (toDouble(s, out)) return out >= 10 && out <= 12000;
  size_t used = 0;
  int note = 0;
  if (!recipetext::readNoteName(s, used, note) || used != s.size()) return false;
  // Twelve-tone equal temperament from note 60: note 69 gives 261.63 * 2^(9/12), about 440 Hz.
  out = 261.6255653 * std::pow(2.0, (note - 60) / 12.0);
  return true;
}

bool waveOf(const std::string& s, VoiceWave& w) {
  static const struct {
    const char* name;
    VoiceWave wave;
  } names[] = {{"sine", VoiceWave::Sine}, {"triangle", VoiceWave::Triangle}, {"square", VoiceWave::Square},
               {"saw", VoiceWave::Saw},   {"bell", VoiceWave::Bell},         {"noise", VoiceWave::Noise}};
  for (const auto& n : names)
    if (s == n.name) {
      w = n.wave;
      return true;
    }
  return false;
}

// Parsing state for one text. The sound being filled in is the last element of `out`, and a false
// return from any method ends the parse.
struct Parser {
  std::vector<SoundRecipe>& out;
  std::string error;
  bool fail(int line, const std::string& what) {
    // The first message stays, and returning false lets callers report and leave in one statement.
    if (error.empty()) error = "line " + std::to_string(line) + ": " + what;
    return false;
  }

  // Options from w[i] on into v.
  bool options(int line, const std::vector<std::string>& w, size_t i, Voice& v) {
    for (; i < w.size(); ++i) {
      const std::string& k = w[i];
      // Reads the word after i and moves i onto it, so chained calls take successive values. With
      // `vibrato` at i = 3, the first call takes word 4 and the second word 5, and the loop then
      // goes on at 6. `k` stays bound to the option's own word, so the message names the option
      // even after i has moved.
      auto num = [&](double& dst, double lo, double hi) {
        double x = 0;
        if (i + 1 >= w.size() || !toDouble(w[i + 1], x) || x < lo || x > hi) return fail(line, "bad value for " + k);
        dst = x;
        ++i;
        return true;
      };
      bool ok = true;
      if (k == "to") {
        if (i + 1 >= w.size() || !toFrequency(w[i + 1], v.freqEnd)) return fail(line, "bad frequency after to");
        ++i;
      } else if (k == "at") ok = num(v.at, 0, 10);
      else if (k == "for") ok = num(v.duration, 0.001, 10);
      else if (k == "attack") ok = num(v.attack, 0, 5);
      else if (k == "decay") ok = num(v.decay, 0, 20);
      else if (k == "level") ok = num(v.level, 0, 4);
      else if (k == "vibrato") ok = num(v.vibratoRate, 0, 50) && num(v.vibratoDepth, 0, 12);
      else if (k == "lowpass") ok = num(v.lowpass, 10, 20000);
      else if (k == "highpass") ok = num(v.highpass, 10, 20000);
      else if (k == "fm") ok = num(v.fmRatio, 0.1, 16) && num(v.fmIndex, 0, 20);
      else return fail(line, "unknown voice option " + k);
      if (!ok) return false;
    }
    return true;
  }

  bool soundHeader(int line, const std::vector<std::string>& w) {
    SoundRecipe r;
    r.line = line;
    char* end = nullptr;
    if (w.size() < 4) return fail(line, "a sound is `sound ID NAME FORMAT [RATE]`");
    const long id = std::strtol(w[1].c_str(), &end, 10);
    if (*end != 0 || id < 0 || id > 65534) return fail(line, "bad sound id " + w[1]);
    r.id = int(id);
    for (const SoundRecipe& o : out)
      if (o.id == r.id) return fail(line, "sound " + w[1] + " is defined twice");
    // The name becomes part of a file name and of a space-separated manifest line, so spaces and
    // punctuation are refused.
    for (char c : w[2])
      if (!std::isalnum(static_cast<unsigned char>(c))) return fail(line, "a sound's name is letters and digits");
    r.name = w[2];
    const std::string& f = w[3];
    if (f == "wave16") r.format = Format::Wave16;
    else if (f == "wave8") r.format = Format::Wave8;
    else if (f == "apcm") r.format = Format::Adpcm;
    else if (f == "ogg") r.format = Format::Ogg;
    else return fail(line, "unknown format " + f);
    if (r.format == Format::Adpcm) {
      if (w.size() != 4) return fail(line, "apcm sounds are always 8000 Hz");
      r.rate = 8000;
    } else {
      double rate = 0;
      if (w.size() != 5 || !toDouble(w[4], rate) || rate < 8000 || rate > 48000) return fail(line, f + " needs a rate from 8000 to 48000");
      r.rate = uint32_t(rate);
    }
    // Added only after every check has passed, so a refused header leaves no partial sound behind.
    out.push_back(r);
    return true;
  }

  bool soundLine(int line, const std::string& raw, const std::vector<std::string>& w) {
    // Needs a sound already opened; parseSounds checks that before calling.
    SoundRecipe& r = out.back();
    const std::string& k = w[0];
    double x = 0;
    if (k == "length") {
      if (w.size() != 2 || !toDouble(w[1], x) || x < 0.005 || x > 10) return fail(line, "length is 0.005 to 10 seconds");
      r.length = x;
      return true;
    }
    if (k == "gain") {
      if (w.size() != 2 || !toDouble(w[1], x) || x <= 0 || x > 1) return fail(line, "gain is above 0, at most 1");
      r.gain = x;
      return true;
    }
    if (k == "voice") {
      Voice v;
      if (w.size() < 3 || !waveOf(w[1], v.wave) || !toFrequency(w[2], v.freq)) return fail(line, "a voice is `voice WAVE FREQ [options]`");
      if (!options(line, w, 3, v)) return false;
      r.voices.push_back(v);
      return true;
    }
    if (k == "notes") {
      // The line is cut at the colon in the raw text, so that options are parsed only from the
      // words before it and the notes are not taken for options.
      const size_t colon = raw.find(':');
      if (colon == std::string::npos) return fail(line, "notes need ` : ` before the notes");
      const std::vector<std::string> head = split(raw.substr(0, colon));
      Voice v;
      double step = 0;
      if (head.size() < 4 || !waveOf(head[1], v.wave) || head[2] != "step" || !toDouble(head[3], step) || step <= 0 || step > 5)
        return fail(line, "notes are `notes WAVE step SECONDS [options] : NOTES`");
      if (!options(line, head, 4, v)) return false;
      const std::vector<std::string> notes = split(raw.substr(colon + 1));
      for (size_t i = 0; i < notes.size(); ++i) {
        if (notes[i] == ".") continue;
        Voice n = v;
        if (!toFrequency(notes[i], n.freq)) return fail(line, "bad note " + notes[i]);
        // Rests count in i though they add no voice: with `at 0.5`, step 0.1 and the notes `A4 .
        // C5`, the voices start at 0.5 and 0.7 s. Without a `for` option each note lasts to the
        // end of the sound.
        n.at = v.at + step * double(i);
        r.voices.push_back(n);
      }
      return true;
    }
    return fail(line, "unknown sound setting " + k);
  }
};

}  // namespace

bool parseSounds(const std::string& text, std::vector<SoundRecipe>& out, std::string& error) {
  out.clear();
  Parser p{out, {}};
  std::istringstream in(text);
  std::string raw;
  int line = 0;
  while (std::getline(in, raw)) {
    ++line;
    recipetext::stripComment(raw);
    const std::vector<std::string> w = split(raw);
    if (w.empty()) continue;
    bool ok;
    if (raw[0] != ' ' && raw[0] != '\t') ok = w[0] == "sound" ? p.soundHeader(line, w) : p.fail(line, "unknown statement " + w[0]);
    else ok = out.empty() ? p.fail(line, "an indented line belongs to no sound") : p.soundLine(line, raw, w);
    if (!ok) {
      error = p.error;
      return false;
    }
  }
  // This has to wait for the end of the text, as voices come on lines after the header. A notes
  // line holding only rests adds no voice and does not count.
  for (const SoundRecipe& r : out)
    if (r.voices.empty()) {
      error = "line " + std::to_string(r.line) + ": sound " + r.name + " has no voice";
      return false;
    }
  return true;
}

std::vector<int16_t> renderSound(const SoundRecipe& r) {
  const double rate = r.rate;
  const size_t n = size_t(r.length * rate);
  std::vector<double> mix(n, 0.0);
  uint32_t seed = 0x2545F491u;
  for (const Voice& v : r.voices) {
    const size_t start = size_t(v.at * rate);
    const double dur = v.duration > 0 ? v.duration : r.length - v.at;
    // A voice starting past the end of the sound gets end below start, so its loop never runs.
    const size_t end = std::min(n, start + size_t(std::max(dur, 0.0) * rate));
    double phase = 0, lp = 0, hp = 0;
    // The seed moves on for every voice, noise or not, so two noise voices in a sound differ;
    // inserting a voice changes the noise of those after it.
    seed = seed * 747796405u + 2891336453u;
    uint32_t noise = seed;
    // One-pole smoothing factor: 1000 Hz at a rate of 22050 gives about 0.25. With no lowpass it
    // is 1, which passes the input unchanged.
    const double lpK = v.lowpass > 0 ? 1 - std::exp(-2 * kPi * v.lowpass / rate) : 1;
    const double hpK = v.highpass > 0 ? 1 - std::exp(-2 * kPi * v.highpass / rate) : 0;
    const size_t fade = size_t(rate * 0.005);
    for (size_t i = start; i < end; ++i) {
      const double t = double(i - start) / rate;
      double f = v.freq;
      // The glide is even in pitch, not in Hz: from 400 to 100 Hz it is at 200 halfway. It is
      // timed by the voice's full duration, even where the sound ends sooner.
      if (v.freqEnd > 0) f *= std::pow(v.freqEnd / v.freq, std::min(t / std::max(dur, 1e-3), 1.0));
      if (v.vibratoRate > 0) f *= std::pow(2.0, v.vibratoDepth / 12 * std::sin(2 * kPi * v.vibratoRate * t));
      // Phase is accumulated rather than computed as f * t, which would jump whenever glide or
      // vibrato changes f.
      phase += 2 * kPi * f / rate;
      double y = 0;
      switch (v.wave) {
        case VoiceWave::Sine: y = std::sin(phase); break;
        case VoiceWave::Bell: {
          // The modulation fades faster than the loudness, so the tone grows purer as it rings: a
          // decay of 0.5 s gives the index 0.2 s, which is also the value for a bell that holds.
          const double index = v.fmIndex * std::exp(-t / std::max(v.decay > 0 ? v.decay * 0.4 : 0.2, 1e-3));
          y = std::sin(phase + index * std::sin(v.fmRatio * phase));
          break;
        }
        case VoiceWave::Noise:
          noise = noise * 1664525u + 1013904223u;
          // The upper 24 bits, centred on zero, give values from -1 to just under 1.
          y = double(int32_t(noise >> 8) - (1 << 23)) / double(1 << 23);
          break;
        default: {
          // Band-limited: only the harmonics below the rate's Nyquist frequency.
          const int top = std::min(40, int(0.45 * rate / std::max(f, 1.0)));
          // At 440 Hz and a rate of 22050, top is 22; it follows f from sample to sample. The
          // triangle takes odd harmonics with alternating signs: 1, -1/9, 1/25.
          for (int k = 1; k <= top; ++k) {
            if (v.wave == VoiceWave::Saw) y += std::sin(k * phase) / k;
            else if (k % 2 == 1 && v.wave == VoiceWave::Square) y += std::sin(k * phase) / k;
            else if (k % 2 == 1) y += ((k / 2) % 2 ? -1.0 : 1.0) * std::sin(k * phase) / (double(k) * k);
          }
          break;
        }
      }
      lp += lpK * (y - lp);
      y = lp;
      // The highpass subtracts a smoothed copy of the lowpass output, leaving the faster changes.
      if (hpK > 0) {
        hp += hpK * (y - hp);
        y -= hp;
      }
      double a = v.level;
      if (v.attack > 0 && t < v.attack) a *= t / v.attack;
      if (v.decay > 0) a *= std::exp(-t / v.decay);
      // The last 5 ms ramp down so that a voice cut off while still sounding does not click; at
      // 22050 that is 110 samples, the last at 1/110.
      if (end - i < fade) a *= double(end - i) / double(fade);
      mix[i] += a * y;
    }
  }
  // Scaling to the peak makes voice levels relative: changing the level of a lone voice, short of
  // 0, leaves its loudness the same. A silent mix gets scale 0, avoiding a division by zero.
  double peak = 0;
  for (double x : mix) peak = std::max(peak, std::fabs(x));
  const double scale = peak > 0 ? r.gain * 32767.0 / peak : 0;
  std::vector<int16_t> pcm(n);
  for (size_t i = 0; i < n; ++i) pcm[i] = int16_t(std::lround(std::clamp(mix[i] * scale, -32767.0, 32767.0)));
  return pcm;
}

}  // namespace soundgen
