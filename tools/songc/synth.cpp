// The instrument synthesiser (see synth.h). Everything is computed in doubles and scaled once to
// the recipe's peak, so a recipe's gain is the loudness of its sample whatever its waveform.
#include "synth.h"

#include <algorithm>
#include <cmath>

namespace songc {

namespace {

// Renders an instrument recipe into one 16-bit sample that serves a band of notes. Drums are built
// from a swept sine and filtered noise at the recipe's own rate. The other kinds put a whole
// number of points in each cycle, which sets the sample's rate at middle C; loops and plucks sum
// the harmonics that fit the band, while the FM kind works from sines directly. One-shots get an
// attack ramp and a faded tail, and all kinds end in scaleTo.
constexpr double kPi = 3.14159265358979323846;
constexpr double kMiddleC = 261.6255653;

struct Harmonic {
  int k;
  double amp;
  double phase;  // radians
};

// Lists the partials with a nonzero amplitude, so k can skip numbers. At least the fundamental is
// tried, even when the recipe asks for no harmonics.
std::vector<Harmonic> harmonicsOf(const Recipe& r) {
  std::vector<Harmonic> h;
  for (int k = 1; k <= std::max(r.harmonics, 1); ++k) {
    double a = 0, ph = 0;
    switch (r.wave) {
      case Wave::Sine: a = k == 1 ? 1 : 0; break;
      case Wave::Triangle:
        // Odd harmonics only, with alternating signs: 1, -1/9, 1/25.
        if (k % 2) a = ((k / 2) % 2 ? -1.0 : 1.0) / (double(k) * k);
        break;
      case Wave::Saw: a = 1.0 / k; break;
      case Wave::Square: a = (k % 2) ? 1.0 / k : 0; break;
      case Wave::Pulse:
        a = std::sin(kPi * k * r.width) / k;
        ph = kPi / 2;
        break;
      case Wave::Organ: {
        static const double bars[9] = {0, 1, 0.55, 0.35, 0.3, 0, 0.18, 0, 0.14};
        a = k < 9 ? bars[k] : 0;
        break;
      }
      case Wave::Soft: a = 1.0 / (double(k) * k); break;
    }
    if (a != 0) h.push_back({k, a, ph});
  }
  return h;
}

// Magnitude of a two-pole lowpass with the recipe's cutoff and Q at frequency f.
double lowpassGain(const Recipe& r, double f) {
  if (r.lowpass <= 0) return 1;
  const double x = f / r.lowpass;
  // At the cutoff x is 1 and the gain equals q, so a Q of 2 doubles a harmonic there. The floor
  // keeps the division finite.
  const double q = std::max(r.resonance, 0.1);
  return 1.0 / std::sqrt((1 - x * x) * (1 - x * x) + (x / q) * (x / q));
}

std::vector<int16_t> scaleTo(const std::vector<double>& v, double gain) {
  double peak = 0;
  for (double x : v) peak = std::max(peak, std::fabs(x));
  std::vector<int16_t> out(v.size());
  // All-zero input has no peak and stays silent instead of dividing by zero. With a peak of 2 and
  // a gain of 0.5 the scale is 8191.75, so the peak lands on 16384.
  const double s = peak > 0 ? std::clamp(gain, 0.0, 1.0) * 32767.0 / peak : 0;
  for (size_t i = 0; i < v.size(); ++i) out[i] = int16_t(std::lround(std::clamp(v[i] * s, -32767.0, 32767.0)));
  return out;
}

// Ends a one-shot without a click.
void fadeTail(std::vector<double>& v, size_t n) {
  n = std::min(n, v.size());
  // Counts back from the end, so the very last value becomes 0: with n of 4 the factors in playing
  // order are 3/4, 1/2, 1/4, 0.
  for (size_t i = 0; i < n; ++i) v[v.size() - 1 - i] *= double(i) / double(n);
}

double attackRamp(double t, double attack) { return attack > 0 && t < attack ? t / attack : 1; }

}  // namespace

double noteFrequency(int note) { return kMiddleC * std::pow(2.0, (note - 60) / 12.0); }

// The match is exact, case included; on failure out is left as it was.
bool waveFromName(const std::string& n, Wave& out) {
  static const struct {
    const char* name;
    Wave wave;
  } names[] = {{"sine", Wave::Sine},     {"triangle", Wave::Triangle}, {"saw", Wave::Saw}, {"square", Wave::Square},
               {"pulse", Wave::Pulse},   {"organ", Wave::Organ},       {"soft", Wave::Soft}};
  for (const auto& e : names)
    if (n == e.name) {
      out = e.wave;
      return true;
    }
  return false;
}

songw::Sample synthesize(const Recipe& r, int lowNote, int highNote, double maxRate, const std::string& name) {
  songw::Sample s;
  s.name = name;
  s.sixteen = true;
  if (r.kind == Kind::Drum) {
    const double rate = r.rate;
    const size_t n = size_t(std::max(r.length, 0.01) * rate);
    std::vector<double> v(n);
    // A fixed seed makes the same recipe give the same noise on every run.
    uint32_t seed = 0x1234567u;
    double phase = 0, lp = 0, b1 = 0, b2 = 0, x1 = 0, x2 = 0;
    // Band-pass biquad coefficients for the noise.
    const double w = 2 * kPi * std::min(r.noiseFreq, rate * 0.45) / rate;
    const double alpha = std::sin(w) / (2 * 1.2);
    const double a0 = 1 + alpha;
    const double bb0 = alpha / a0, bb2 = -alpha / a0, aa1 = -2 * std::cos(w) / a0, aa2 = (1 - alpha) / a0;
    const double k = 1 - std::exp(-2 * kPi * std::min(r.noiseFreq, rate * 0.45) / rate);
    for (size_t i = 0; i < n; ++i) {
      const double t = double(i) / rate;
      double y = 0;
      if (r.pitch > 0) {
        const double f = r.pitchEnd + (r.pitch - r.pitchEnd) * std::exp(-t / std::max(r.sweep, 1e-4));
        // The phase is summed step by step because the frequency changes; sin of f times t would
        // bend the pitch wrongly. With pitch 150, end 50, the tone is at about 86.8 Hz after one
        // sweep time.
        phase += 2 * kPi * f / rate;
        y += r.tone * std::sin(phase) * std::exp(-t / std::max(r.decay, 1e-4));
      }
      if (r.noise > 0) {
        seed = seed * 1664525u + 1013904223u;
        // The generator's upper 24 bits, centred, give -1 up to just below 1.
        const double white = double(int32_t(seed >> 8) - (1 << 23)) / double(1 << 23);
        double z = white;
        switch (r.noiseFilter) {
          case NoiseFilter::None: break;
          case NoiseFilter::Low: z = lp += k * (white - lp); break;
          case NoiseFilter::High: z = white - (lp += k * (white - lp)); break;
          case NoiseFilter::Band:
            // The filter's middle input coefficient is zero, so x1 is absent here. The history
            // below must shift oldest first, or x2 would receive the new value.
            z = bb0 * white + bb2 * x2 - aa1 * b1 - aa2 * b2;
            x2 = x1;
            x1 = white;
            b2 = b1;
            b1 = z;
            break;
        }
        y += r.noise * z * std::exp(-t / std::max(r.noiseDecay, 1e-4));
      }
      v[i] = y * attackRamp(t, r.attack);
    }
    fadeTail(v, size_t(rate * 0.004));
    s.pcm = scaleTo(v, r.gain);
    s.rate = uint16_t(std::min<uint32_t>(r.rate, 65535));
    return s;
  }

  // Points per cycle: the reading rate at the band's top note stays under maxRate, and the
  // sample's C-5 speed (points per cycle times middle C) fits the format's 16 bits.
  const double fTop = noteFrequency(highNote), fLow = noteFrequency(lowNote);
  // The cap of 250 keeps 250 * 261.63, about 65406, within 16 bits. For a top note of 72 and a
  // maxRate of 44100 this gives 84 points and a stored rate of 21977. On very high notes the floor
  // of 8 takes precedence over maxRate.
  const int points = std::clamp(int(maxRate / fTop), 8, 250);
  const double readTop = points * fTop;
  // Harmonics stay below half the reading rate at the top note, where they would alias, and below
  // 11 kHz. The fundamental is kept regardless.
  const double limit = std::min(0.45 * readTop, 11000.0);
  // The lowpass is baked into the amplitudes once, for the middle note, so it moves with the pitch
  // across the band.
  const double fMid = noteFrequency((lowNote + highNote) / 2);
  std::vector<Harmonic> hs;
  for (const Harmonic& h : harmonicsOf(r)) {
    if (h.k * fTop > limit && h.k > 1) continue;
    hs.push_back({h.k, h.amp * lowpassGain(r, h.k * fMid), h.phase});
  }
  s.rate = uint16_t(std::lround(points * kMiddleC));

  std::vector<double> v;
  if (r.kind == Kind::Loop) {
    // Whole cycles of both voices fit the loop: the second voice runs one cycle more per
    // `cycles`, which is its detune.
    int cycles = 1;
    if (r.detune > 0) {
      // 10 cents gives 173 cycles against 174 for the second voice. The cap holds the loop to
      // about 40000 points, which widens tiny detunes: at 84 points, 1 cent becomes 477 against
      // 476, about 3.6 cents.
      cycles = std::max(1, int(std::lround(1.0 / (std::pow(2.0, r.detune / 1200.0) - 1))));
      cycles = std::min(cycles, std::max(1, 40000 / points));
    }
    const size_t n = size_t(points) * size_t(cycles);
    v.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
      double y = 0;
      const double base = 2 * kPi * double(i) / points;
      for (const Harmonic& h : hs) {
        y += h.amp * std::sin(h.k * base + h.phase);
        if (r.detune > 0) y += h.amp * std::sin(h.k * base * double(cycles + 1) / cycles + h.phase);
      }
      v[i] = y;
    }
    // No ramp or fade is applied to a loop, since either would break the seam where the end meets
    // the start.
    s.loop = true;
    s.loopBegin = 0;
  } else {
    // Length, decay and attack are true at the lowest note; an octave higher the sample is read
    // twice as fast and lasts half as long.
    const double readLow = points * fLow;  // reading rate at the band's lowest note
    const size_t n = size_t(std::max(r.length, 0.02) * readLow);
    v.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
      const double t = double(i) / readLow;
      const double base = 2 * kPi * double(i) / points;
      double y = 0;
      if (r.kind == Kind::Pluck) {
        for (const Harmonic& h : hs) {
          // Higher harmonics die sooner: with damping 0.5 the third has half the decay time of the
          // first.
          const double tau = r.decay / (1 + r.damping * (h.k - 1));
          y += h.amp * std::exp(-t / std::max(tau, 1e-4)) * std::sin(h.k * base + h.phase);
        }
      } else {
        // The modulation depth falls on its own clock, so the tone can turn plainer while it still
        // sounds.
        const double index = r.index * std::exp(-t / std::max(r.indexDecay, 1e-4));
        y = std::sin(base + index * std::sin(r.ratio * base)) * std::exp(-t / std::max(r.decay, 1e-4));
      }
      v[i] = y * attackRamp(t, r.attack);
    }
    fadeTail(v, size_t(readLow * 0.004));
  }
  s.pcm = scaleTo(v, r.gain);
  return s;
}

}  // namespace songc
