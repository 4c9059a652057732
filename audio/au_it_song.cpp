// The IT loader (see au_song.h). Fields are read at fixed offsets, little-endian; each table is
// cut to what the file holds, envelopes and keyboard entries are brought into range, and each
// sample, instrument or pattern that points outside the file is left empty.
#include <algorithm>
#include <cstring>
#include <new>

#include "au_it_format.h"
#include "au_song.h"
#include "au_song_player.h"

// Turns the loaded file image into the tables the player reads: header values, channel settings,
// instruments, samples and patterns. load fills the image and leads to parse, which checks the
// header, works out where the offset tables lie and then follows each offset. The order list stays
// a pointer into the image, so the image must outlive its use. createPlayer makes the player that
// understands these tables.
AuImpulseTrackerSong::AuImpulseTrackerSong() : m_instrumentMode(0), m_special(0), m_mixVolume(0) {}

AuImpulseTrackerSong::~AuImpulseTrackerSong() { clearIndex(); }

// Also run by the destructor; it leaves the song without instruments and in sample mode.
void AuImpulseTrackerSong::clearIndex() {
  AuSong::clearIndex();
  m_instruments.reset();
  m_instrumentMode = 0;
  m_special = 0;
  m_mixVolume = 0;
}

int AuImpulseTrackerSong::load(const WCHAR* path) { return loadAndParse(path); }

std::unique_ptr<AuSongPlayer> AuImpulseTrackerSong::createPlayer() {
  // Gives a null pointer when memory runs out, so the caller has to check.
  return std::unique_ptr<AuSongPlayer>(new (std::nothrow) AuImpulseTrackerPlayer());
}

// Returns -1 for a short or foreign header or when the instrument table cannot be allocated, else
// 0. Bad offsets further in do not fail the load.
int AuImpulseTrackerSong::parse() {
  namespace F = AuItFormat;
  // The size is tested first, because the comparison and the fixed header reads below need the
  // whole header.
  if (m_imageSize < F::kHeaderSize || std::memcmp(m_image.get() + F::kMagic, "IMPM", F::kMagicSize) != 0)
    return -1;
  std::memcpy(m_title, m_image.get() + F::kTitle, F::kTitleSize);
  // The 26 title bytes need not end in a zero, so one is added after them.
  m_title[F::kTitleSize] = 0;
  m_orderCount = u16At(F::kOrderCount);
  m_instrumentCount = u16At(F::kInstrumentCount);
  m_sampleCount = u16At(F::kSampleCount);
  m_patternCount = u16At(F::kPatternCount);
  m_trackerVersion = u16At(F::kTrackerVersion);
  m_flags = u16At(F::kFlags);
  m_special = u16At(F::kSpecial);
  m_globalVolume = std::min<uint8_t>(u8At(F::kGlobalVolume), 128);
  m_mixVolume = u8At(F::kMixVolume);
  m_initialSpeed = u8At(F::kInitialSpeed);
  m_initialTempo = u8At(F::kInitialTempo);
  m_fastVolumeSlides = 1;
  m_stereo = ((m_flags & F::kFlagStereo) && u8At(F::kPanSeparation) != 0) ? 1 : 0;
  m_instrumentMode = (m_flags & F::kFlagInstruments) ? 1 : 0;

  for (int c = 0; c < kChannels; ++c) {
    const uint8_t pan = u8At(F::kChannelPans + c);
    m_channels[c].enabled = (pan <= F::kPanMax || pan == F::kPanSurround) ? 1 : 0;
    // Maps 0 to 64 onto 0 to 15: 32 gives 8, and 64 gives 16, which is cut to 15. Surround gets
    // the middle position, 8.
    m_channels[c].pan = pan <= F::kPanMax ? std::min<uint8_t>(pan / 4, 15) : 8;
    if (!m_channels[c].enabled) m_channels[c].pan = 0;
    m_channels[c].volume = std::min<uint8_t>(u8At(F::kChannelVolumes + c), 64);
  }

  const uint64_t orders = F::kOrderList;
  m_orderCount = uint16_t(std::min<uint32_t>(m_orderCount, m_imageSize - F::kOrderList));
  m_orderList = m_image.get() + orders;
  // Uses the count from the header, not the one just cut, because the tables follow the declared
  // list. With 10 orders, 2 instruments and 3 samples, the tables start at 202, 210 and 222.
  const uint64_t instrumentOffsets = orders + u16At(F::kOrderCount);
  const uint64_t sampleOffsets = instrumentOffsets + F::kOffsetSize * uint64_t(m_instrumentCount);
  const uint64_t patternOffsets = sampleOffsets + F::kOffsetSize * uint64_t(m_sampleCount);

  if (m_instrumentMode) {
    // The count is cut only after the table positions were worked out from the full one; cutting
    // it earlier would shift the sample and pattern tables.
    m_instrumentCount = uint16_t(std::min<int>(m_instrumentCount, kMaxInstruments));
    m_instruments.reset(new (std::nothrow) AuSongInstrument[m_instrumentCount ? m_instrumentCount : 1]);
    if (m_instruments == nullptr) return -1;
    // Zeroing makes a skipped instrument harmless to the player: its keyboard names sample 0 and
    // its envelope is off.
    std::memset(m_instruments.get(), 0, sizeof(AuSongInstrument) * (m_instrumentCount ? m_instrumentCount : 1));
    for (int i = 0; i < m_instrumentCount; ++i) {
      AuSongInstrument& ins = m_instruments[i];
      const uint64_t at = u32At(instrumentOffsets + F::kOffsetSize * uint64_t(i));
      // The size tested is 304 + 6 + 25 * 3 = 385 bytes, so a file that ends after the envelope
      // nodes is still accepted.
      if (at == 0 || !inImage(at, F::kInstrumentReadSize)) continue;
      ins.globalVolume = std::min<uint8_t>(u8At(at + F::kInstrumentGlobalVolume), 128);
      ins.defaultPan = u8At(at + F::kInstrumentDefaultPan);
      for (uint32_t n = 0; n < F::kKeyboardNotes; ++n) {
        // Each pair is a note and a sample; the sample byte is the one kept.
        const uint8_t sample = u8At(at + F::kInstrumentKeyboard + 2 * n + 1);
        ins.keyboard[n] = sample <= kMaxSamples ? sample : 0;
      }
      AuVolumeEnvelope& e = ins.envelope;
      const uint64_t env = at + F::kInstrumentEnvelope;
      e.flags = u8At(env + F::kEnvelopeFlags);
      e.nodeCount = std::min<uint8_t>(u8At(env + F::kEnvelopeNodeCount), AuVolumeEnvelope::kNodes);
      e.loopBegin = u8At(env + F::kEnvelopeLoopBegin);
      e.loopEnd = u8At(env + F::kEnvelopeLoopEnd);
      e.sustainBegin = u8At(env + F::kEnvelopeSustainBegin);
      e.sustainEnd = u8At(env + F::kEnvelopeSustainEnd);
      for (int n = 0; n < AuVolumeEnvelope::kNodes; ++n) {
        const uint64_t node = env + F::kEnvelopeNodes + F::kEnvelopeNodeSize * n;
        e.nodes[n].value = std::min<uint8_t>(u8At(node), 64);
        e.nodes[n].tick = u16At(node + F::kEnvelopeNodeTick);
      }
      // A sustain loop must lie among the nodes that exist.
      if (e.nodeCount == 0 || e.sustainBegin > e.sustainEnd || e.sustainEnd >= e.nodeCount)
        e.flags &= uint8_t(~AuVolumeEnvelope::kSustain);
      // With the envelope off, envelopeStep holds the full level and never looks at a node.
      if (e.nodeCount == 0) e.flags &= uint8_t(~AuVolumeEnvelope::kOn);
    }
  } else {
    // In this mode the player takes a cell's instrument number as a sample number.
    m_instrumentCount = 0;
  }

  const int samples = std::min<int>(m_sampleCount, kMaxSamples);
  for (int i = 0; i < samples; ++i) {
    AuSongSample& s = m_samples[i];
    const uint64_t at = u32At(sampleOffsets + F::kOffsetSize * uint64_t(i));
    if (at == 0 || !inImage(at, F::kSampleSize)) continue;
    const uint8_t flags = u8At(at + F::kSampleFlags);
    s.globalVolume = std::min<uint8_t>(u8At(at + F::kSampleGlobalVolume), 64);
    s.defaultVolume = std::min<uint8_t>(u8At(at + F::kSampleDefaultVolume), 64);
    s.defaultPan = u8At(at + F::kSampleDefaultPan);
    s.format = (flags & F::kSampleFlag16Bit) ? 3 : 1;
    // The header counts in samples but placeSample is given bytes: 1000 samples of 16 bits make
    // 2000.
    const uint64_t width = (flags & F::kSampleFlag16Bit) ? 2 : 1;
    // Compressed data is not decoded: such a sample stays silent rather than playing noise.
    const uint64_t length = (flags & F::kSampleFlagCompressed) ? 0 : uint64_t(u32At(at + F::kSampleLength)) * width;
    placeSample(s, u32At(at + F::kSampleData), length, uint64_t(u32At(at + F::kSampleLoopBegin)) * width,
                (flags & F::kSampleFlagLoop) != 0);
    s.setC2Speed(u16At(at + F::kSampleC5Speed));
  }

  // Patterns beyond kMaxPatterns are ignored, though m_patternCount keeps the number from the
  // header.
  const int patterns = std::min<int>(m_patternCount, kMaxPatterns);
  for (int i = 0; i < patterns; ++i)
    placePattern(i, u32At(patternOffsets + F::kOffsetSize * uint64_t(i)), F::kPatternHeaderSize);
  return 0;
}
