// The software mixer (see au_mixer.h). Every voice is bounds-checked before each run: an empty
// sample, a position or loop start past the end, or a stream that cannot be decoded idles the
// voice instead of reading outside its data.
#include "au_mixer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "byte_order.h"

const int16_t AuPeriodTable[12] = {1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 907};

uint32_t AuRateFactorForRate(uint32_t rate) {
  if (rate == 0) return 0;
  return 0x20AB000u / rate;
}

// The in-memory source of a stream voice, as the decoder reads it.
struct AuOggMemory {
  static size_t read(void* buffer, size_t size, size_t count, void* source) {
    auto* c = static_cast<AuMixerChannel*>(source);
    if (c->m_streamRead >= c->m_streamEnd) return 0;
    size_t left = size_t(c->m_streamEnd - c->m_streamRead);
    size_t want = (count != 0 && size > std::numeric_limits<size_t>::max() / count) ? left : size * count;
    size_t n = std::min(want, left);
    std::memcpy(buffer, c->m_streamRead, n);
    c->m_streamRead += n;
    return n;
  }
  static int seek(void* source, ogg_int64_t offset, int origin) {
    auto* c = static_cast<AuMixerChannel*>(source);
    const int64_t size = c->m_streamEnd - c->m_streamSource;
    int64_t base = 0;
    if (origin == 1) base = c->m_streamRead - c->m_streamSource;
    else if (origin == 2) base = size;
    else if (origin != 0) return -1;
    // A position outside the sample's bytes would let a later read escape them.
    if (offset > size || offset < -size) return -1;
    int64_t pos = base + offset;
    if (pos < 0 || pos > size) return -1;
    c->m_streamRead = c->m_streamSource + pos;
    return 0;
  }
  static int close(void*) { return 0; }  // the bytes belong to the sample
  static long tell(void* source) {
    auto* c = static_cast<AuMixerChannel*>(source);
    return long(c->m_streamRead - c->m_streamSource);
  }
};

static const ov_callbacks OggMemoryCallbacks = {
    .read_func = AuOggMemory::read,
    .seek_func = AuOggMemory::seek,
    .close_func = AuOggMemory::close,
    .tell_func = AuOggMemory::tell,
};

AuMixerChannel::AuMixerChannel() {
  std::memset(&m_stream, 0, sizeof m_stream);
  std::memset(m_decodeBuffer, 0, sizeof m_decodeBuffer);
}

AuMixerChannel::~AuMixerChannel() { closeStream(); }

void AuMixerChannel::closeStream() {
  if (m_streamSource == nullptr) return;
  ov_clear(&m_stream);
  std::memset(&m_stream, 0, sizeof m_stream);
  m_streamSource = m_streamRead = m_streamEnd = nullptr;
  m_streamSkip = 0;
  m_start = nullptr;
  // A stream voice cannot go on without its decoder.
  if (m_format == AU_FORMAT_STREAM) m_current = nullptr;
}

void AuMixerChannel::clear() {
  closeStream();
  m_rateFactor = 0;
  m_halfPeriod = 0;
  m_step = 0;
  m_volume = 0;
  m_pan = 0;
  m_fraction = 0;
  m_start = m_current = m_loop = m_end = nullptr;
  m_mixRate = 0;
  m_format = AU_FORMAT_U8;
  m_periodTable = AuPeriodTable;
}

static int bytesPerSample(int8_t format) { return (format == AU_FORMAT_U8 || format == AU_FORMAT_S8) ? 1 : 2; }

int AuMixerChannel::setSample(const uint8_t* data, const uint8_t* end, const uint8_t* loopStart,
                              uint32_t rateFactor, int8_t format) {
  closeStream();
  if (data == nullptr) return 0;
  if (end == nullptr || end < data) end = data;
  m_format = format;
  if (format != AU_FORMAT_STREAM) {
    const int bps = bytesPerSample(format);
    // A loop start outside the data (or on its last odd byte) would be read past the end.
    if (loopStart != nullptr && (loopStart < data || end - loopStart < bps)) loopStart = nullptr;
    // A position inside other data would be read against this sample's end.
    if (m_current != nullptr && (m_current < data || m_current >= end)) m_current = nullptr;
    m_loop = loopStart;
    m_start = data;
    m_end = end;
    m_rateFactor = rateFactor;
    return 0;
  }
  m_loop = loopStart;
  m_start = m_end = m_current = nullptr;
  m_streamSource = m_streamRead = data;
  m_streamEnd = end;
  m_streamSkip = 0;
  int r = ov_open_callbacks(this, &m_stream, nullptr, 0, OggMemoryCallbacks);
  if (r < 0) {
    // The decoder has already released what it made.
    std::memset(&m_stream, 0, sizeof m_stream);
    m_streamSource = m_streamRead = m_streamEnd = nullptr;
    return r;
  }
  vorbis_info* info = ov_info(&m_stream, -1);
  m_rateFactor = (info != nullptr && info->rate > 0) ? uint32_t(0x20AB000 / info->rate) : 0;
  return 0;
}

void AuMixerChannel::setPan(int pan) { m_pan = int16_t(std::clamp(pan, 0, 15)); }

void AuMixerChannel::setPeriod(int32_t period) {
  int32_t half = period >> 1;
  int64_t x = (int64_t(m_rateFactor) * half) >> 12;
  // A zero (or, from a bad period, negative) divisor keeps the previous pitch.
  if (x <= 0 || x > std::numeric_limits<int32_t>::max()) return;
  m_halfPeriod = half;
  int64_t q = 14143864 / x;
  int32_t rate32 = m_mixRate >> 5;
  if (rate32 == 0) return;
  m_step = uint32_t(std::min<int64_t>((q << 10) / rate32, std::numeric_limits<uint32_t>::max()));
}

void AuMixerChannel::restart(uint32_t rate) {
  if (m_format == AU_FORMAT_STREAM) {
    if (m_streamSource == nullptr) return;
    if (ov_pcm_seek(&m_stream, 0) != 0) {
      m_current = nullptr;
      return;
    }
    m_start = m_end = m_current = m_decodeBuffer;
    m_streamSkip = 0;
    vorbis_info* info = ov_info(&m_stream, -1);
    rate = (info != nullptr && info->rate > 0) ? uint32_t(info->rate) : 0;
  } else {
    if (m_start == nullptr) return;
    m_current = m_start;
  }
  m_fraction = 0;
  m_step = m_mixRate == 0 ? 0 : uint32_t((uint64_t(rate) << 16) / m_mixRate);
}

void AuMixerChannel::playAtPeriod(int32_t period) {
  if (m_rateFactor == 0) {
    m_current = nullptr;
    return;
  }
  setPeriod(period);
  m_current = m_start;
  m_fraction = 0;
}

void AuMixerChannel::playNote(int octave, int semitone) {
  semitone = std::clamp(semitone, 0, 11);
  octave = std::clamp(octave, 0, 31);
  playAtPeriod(((int32_t(m_periodTable[semitone]) * 16) >> octave) * 2);
}

void AuMixerChannel::setPosition(uint32_t byteOffset) {
  if (m_start == nullptr) return;
  // Past the end the voice meets its end at once, the same as a sample that ran out.
  m_current = byteOffset >= uint32_t(m_end - m_start) ? m_end : m_start + byteOffset;
}

void AuMixerChannel::setLoop(uint32_t sampleOffset) {
  if (m_format == AU_FORMAT_STREAM) {
    m_loop = m_streamSource != nullptr ? m_streamSource : m_decodeBuffer;  // only a flag
    return;
  }
  if (m_start == nullptr) return;
  const int bps = bytesPerSample(m_format);
  uint64_t bytes = uint64_t(sampleOffset) * bps;
  uint64_t length = uint64_t(m_end - m_start);
  m_loop = (bytes + bps <= length) ? m_start + bytes : nullptr;
}

bool AuMixerChannel::refillStream() {
  uint32_t skip = m_streamSkip;
  m_streamSkip = 0;
  bool rewound = false;
  // Each pass either decodes bytes that pay off the skip or rewinds once; the bound is for a
  // decoder that keeps returning tiny blocks.
  for (int pass = 0; pass < 4096; ++pass) {
    int bitstream = 0;
    long n = ov_read(&m_stream, reinterpret_cast<char*>(m_decodeBuffer), int(sizeof m_decodeBuffer), &bitstream);
    if (n < 0) break;  // a damaged stream: the voice falls silent
    if (n == 0) {
      if (m_loop == nullptr || rewound) break;
      if (ov_pcm_seek(&m_stream, 0) != 0) break;
      rewound = true;
      continue;
    }
    rewound = false;
    n &= ~1L;
    if (n == 0) continue;
    if (skip < uint32_t(n)) {
      m_start = m_decodeBuffer;
      m_end = m_decodeBuffer + n;
      m_current = m_decodeBuffer + skip;
      return true;
    }
    skip -= uint32_t(n);
  }
  m_end = m_decodeBuffer;
  m_current = nullptr;
  return false;
}

namespace {

// A run is mixed in two loops: the first gathers the samples it reads (output j reads the sample
// (position + j * step) >> 16 of `data`) as they are stored, the second turns them into
// contributions and adds them: nothing but arithmetic, which the compiler vectorises. Where the
// processor has AVX2 the runs are compiled for it as well and chosen once.
constexpr int kLongestRun = AuMixer::kPassSize;

template <int8_t Format>
[[gnu::always_inline]] inline void gather(int16_t* raw, const uint8_t* data, uint64_t position, uint32_t step,
                                          int n) {
#pragma GCC unroll 4
  for (int j = 0; j < n; ++j) {
    const size_t at = size_t(position >> 16);
    if constexpr (Format == AU_FORMAT_U8) raw[j] = int16_t(data[at] - 128);
    else if constexpr (Format == AU_FORMAT_S8) raw[j] = int16_t(int8_t(data[at]));
    else raw[j] = int16_t(wce::getLE16(data + 2 * at));
    position += step;
  }
}

// The contribution of one gathered sample before pan (16 by 16 bits: exact in 32).
template <int8_t Format>
[[gnu::always_inline]] inline int32_t sampleValue(int16_t raw, int16_t volume) {
  if constexpr (Format == AU_FORMAT_S16) return (int32_t(raw) * int32_t(volume)) / 256;
  else return int32_t(raw) * int32_t(volume);
}

template <int8_t Format, bool Stereo>
[[gnu::always_inline]] inline void mixRunBody(int32_t* acc, const uint8_t* data, uint64_t position, uint32_t step,
                                              int n, int16_t volume, int16_t left, int16_t right) {
  int16_t raw[kLongestRun];
  gather<Format>(raw, data, position, step, n);
  if constexpr (!Stereo) {
    for (int j = 0; j < n; ++j) acc[j] += sampleValue<Format>(raw[j], volume);
  } else if (volume >= 0 && volume <= 255) {
    // Every value then fits 16 bits, and so does each pan product's factor: 16 by 16 bits again.
    int16_t values[kLongestRun];
    for (int j = 0; j < n; ++j) values[j] = int16_t(sampleValue<Format>(raw[j], volume));
    for (int j = 0; j < n; ++j) {
      acc[2 * j] += (int32_t(left) * int32_t(values[j])) / 16;
      acc[2 * j + 1] += (int32_t(right) * int32_t(values[j])) / 16;
    }
  } else {
    for (int j = 0; j < n; ++j) {
      const int32_t v = sampleValue<Format>(raw[j], volume);
      acc[2 * j] += (int32_t(left) * v) / 16;
      acc[2 * j + 1] += (int32_t(right) * v) / 16;
    }
  }
}

typedef void (*RunMixer)(int32_t*, const uint8_t*, uint64_t, uint32_t, int, int16_t, int16_t, int16_t);

template <int8_t Format, bool Stereo>
void mixRun(int32_t* acc, const uint8_t* data, uint64_t position, uint32_t step, int n, int16_t volume, int16_t left,
            int16_t right) {
  mixRunBody<Format, Stereo>(acc, data, position, step, n, volume, left, right);
}

template <bool Stereo>
RunMixer plainRunMixer(int8_t format) {
  switch (format) {
    case AU_FORMAT_U8: return mixRun<AU_FORMAT_U8, Stereo>;
    case AU_FORMAT_S8: return mixRun<AU_FORMAT_S8, Stereo>;
    default: return mixRun<AU_FORMAT_S16, Stereo>;
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
template <int8_t Format, bool Stereo>
[[gnu::target("avx2")]] void mixRunAvx2(int32_t* acc, const uint8_t* data, uint64_t position, uint32_t step, int n,
                                        int16_t volume, int16_t left, int16_t right) {
  mixRunBody<Format, Stereo>(acc, data, position, step, n, volume, left, right);
}

template <bool Stereo>
RunMixer avx2RunMixer(int8_t format) {
  switch (format) {
    case AU_FORMAT_U8: return mixRunAvx2<AU_FORMAT_U8, Stereo>;
    case AU_FORMAT_S8: return mixRunAvx2<AU_FORMAT_S8, Stereo>;
    default: return mixRunAvx2<AU_FORMAT_S16, Stereo>;
  }
}

bool haveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}

RunMixer runMixer(int8_t format, bool stereo) {
  if (haveAvx2()) return stereo ? avx2RunMixer<true>(format) : avx2RunMixer<false>(format);
  return stereo ? plainRunMixer<true>(format) : plainRunMixer<false>(format);
}
#else
RunMixer runMixer(int8_t format, bool stereo) {
  return stereo ? plainRunMixer<true>(format) : plainRunMixer<false>(format);
}
#endif

}  // namespace

// The voice is mixed in runs between the events that change where it reads: the end of its data
// (a loop, the end of a one-shot sample, the next decoded block of a stream) and the end of the
// pass. Inside a run nothing is tested per sample; the positions are those of stepping one sample
// at a time, with the same fraction and the same overshoot rules at the end.
void AuMixerChannel::mixInto(int32_t* acc, int count, bool stereo) {
  const bool stream = m_format == AU_FORMAT_STREAM;
  const int bps = bytesPerSample(m_format);
  const RunMixer mix = runMixer(m_format, stereo);
  const int16_t volume = m_volume;
  const int16_t left = int16_t(15 - m_pan);
  const int16_t right = m_pan;
  const uint32_t step = m_step;
  const uint8_t* cur = m_current;
  uint32_t fraction = m_fraction & 0xFFFF;
  int done = 0;
  while (done < count) {
    if (m_end - cur < bps) {
      if (stream) {
        m_current = cur;
        if (!refillStream()) {
          cur = nullptr;
          break;
        }
        cur = m_current;
      } else if (m_loop != nullptr) {
        cur = m_loop;
      } else {
        cur = nullptr;
        break;
      }
    }
    // Outputs that read inside the data: offset (fraction + j * step) >> 16 below `samples`.
    const size_t bytesLeft = size_t(m_end - cur);
    const uint64_t samples = bytesLeft / size_t(bps);
    const uint64_t limit = samples << 16;
    const uint64_t fit = step == 0 ? uint64_t(count) : (limit - fraction + step - 1) / step;
    const int n = int(std::min<uint64_t>(fit, uint64_t(count - done)));
    mix(acc + (stereo ? 2 * done : done), cur, fraction, step, n, volume, left, right);
    done += n;
    const uint64_t total = uint64_t(fraction) + uint64_t(n) * step;
    fraction = uint32_t(total & 0xFFFF);
    const uint64_t advance = (total >> 16) * uint64_t(bps);
    if (advance < bytesLeft) {
      cur += advance;
    } else if (stream) {
      m_streamSkip = uint32_t(std::min<uint64_t>(advance - bytesLeft, std::numeric_limits<uint32_t>::max()));
      cur = m_end;
    } else {
      cur = m_loop;  // exactly the loop start: the overshoot is dropped
      if (cur == nullptr) break;
    }
  }
  m_current = cur;
  m_fraction = fraction;
}

AuMixer::AuMixer() { std::memset(m_accumulator, 0, sizeof m_accumulator); }

AuMixer::~AuMixer() {
  for (auto& c : m_channels) c.closeStream();
}

void AuMixer::setMixRate(uint16_t rate) {
  m_mixRate = rate;
  for (auto& c : m_channels) {
    c.m_mixRate = rate;
    c.m_periodTable = AuPeriodTable;
  }
}

void AuMixer::setChannelCount(int n) {
  m_channelsInUse = int16_t(std::clamp(n, 0, kChannels));
  for (auto& c : m_channels) {
    c.clear();
    if (m_mixRate != 0) c.m_mixRate = m_mixRate;
  }
}

void AuMixer::stopAll() {
  for (auto& c : m_channels) c.m_current = nullptr;
}

void AuMixer::setTickCallback(TickCallback callback, void* argument) {
  m_tickCallback = callback;
  m_tickArgument = argument;
  m_samplesToNextTick = 0;
  m_samplesSinceTick = 0;
}

void AuMixer::render(int16_t* output, int frames) {
  if (output == nullptr || frames <= 0) return;
  const int width = m_stereo ? 2 : 1;
  while (frames > 0) {
    int n = frames;
    if (m_tickCallback != nullptr) {
      if (m_samplesToNextTick <= 0) {
        int32_t next = m_tickCallback(this, m_tickArgument, m_samplesSinceTick);
        m_samplesSinceTick = 0;
        // A callback asking for no frames would be called forever.
        m_samplesToNextTick = std::max<int32_t>(next, 1);
        if (m_tickCallback == nullptr) continue;  // it removed itself
      }
      n = std::min<int32_t>(frames, m_samplesToNextTick);
      m_samplesSinceTick += n;
      m_samplesToNextTick -= n;
    }
    if (m_stereo) mixStereo(output, n);
    else mixMono(output, n);
    output += n * width;
    frames -= n;
  }
}

static int16_t clampSample(int64_t x) { return int16_t(std::clamp<int64_t>(x, -32767, 32767)); }

void AuMixer::mixMono(int16_t* output, int count) {
  const int n = m_channelsInUse;
  if (n <= 0) {
    std::memset(output, 0, sizeof(int16_t) * size_t(std::max(count, 0)));
    return;
  }
  const int64_t gain = 768 / n;
  while (count > 0) {
    const int pass = std::min<int>(count, m_passSize);
    std::memset(m_accumulator, 0, sizeof(int32_t) * size_t(pass));
    for (int c = 0; c < n; ++c)
      if (m_channels[c].m_current != nullptr) m_channels[c].mixInto(m_accumulator, pass, false);
    for (int i = 0; i < pass; ++i) output[i] = clampSample((gain * m_accumulator[i]) >> 6);
    output += pass;
    count -= pass;
  }
}

void AuMixer::mixStereo(int16_t* output, int frames) {
  const int n = m_channelsInUse;
  if (n <= 0) {
    std::memset(output, 0, sizeof(int16_t) * 2 * size_t(std::max(frames, 0)));
    return;
  }
  const int64_t gain = 768 / n;
  while (frames > 0) {
    const int pass = std::min<int>(frames, m_passSize / 2);
    std::memset(m_accumulator, 0, sizeof(int32_t) * 2 * size_t(pass));
    for (int c = 0; c < n; ++c)
      if (m_channels[c].m_current != nullptr) m_channels[c].mixInto(m_accumulator, pass, true);
    for (int i = 0; i < 2 * pass; ++i) output[i] = clampSample((gain * m_accumulator[i]) >> 5);
    output += 2 * pass;
    frames -= pass;
  }
}
