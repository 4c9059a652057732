// The IT loader (see au_song.h). Fields are read at fixed offsets, little-endian; each table is
// cut to what the file holds, envelopes and keyboard entries are brought into range, and each
// sample, instrument or pattern that points outside the file is left empty.
#include <algorithm>
#include <cstring>
#include <new>

#include "au_song.h"
#include "au_song_player.h"

AuImpulseTrackerSong::AuImpulseTrackerSong() : m_instrumentMode(0), m_special(0), m_mixVolume(0) {}

AuImpulseTrackerSong::~AuImpulseTrackerSong() { clearIndex(); }

void AuImpulseTrackerSong::clearIndex() {
  AuSong::clearIndex();
  m_instruments.reset();
  m_instrumentMode = 0;
  m_special = 0;
  m_mixVolume = 0;
}

int AuImpulseTrackerSong::load(const WCHAR* path) { return loadAndParse(path); }

std::unique_ptr<AuSongPlayer> AuImpulseTrackerSong::createPlayer() {
  return std::unique_ptr<AuSongPlayer>(new (std::nothrow) AuImpulseTrackerPlayer());
}

int AuImpulseTrackerSong::parse() {
  if (m_imageSize < 192 || std::memcmp(m_image.get(), "IMPM", 4) != 0) return -1;
  std::memcpy(m_title, m_image.get() + 4, 26);
  m_title[26] = 0;
  m_orderCount = u16At(32);
  m_instrumentCount = u16At(34);
  m_sampleCount = u16At(36);
  m_patternCount = u16At(38);
  m_trackerVersion = u16At(40);
  m_flags = u16At(44);
  m_special = u16At(46);
  m_globalVolume = std::min<uint8_t>(u8At(48), 128);
  m_mixVolume = u8At(49);
  m_initialSpeed = u8At(50);
  m_initialTempo = u8At(51);
  m_fastVolumeSlides = 1;
  m_stereo = ((m_flags & 1) && u8At(52) != 0) ? 1 : 0;
  m_instrumentMode = (m_flags & 4) ? 1 : 0;

  for (int c = 0; c < kChannels; ++c) {
    const uint8_t pan = u8At(64 + c);
    m_channels[c].enabled = (pan <= 64 || pan == 100) ? 1 : 0;
    m_channels[c].pan = pan <= 64 ? std::min<uint8_t>(pan / 4, 15) : 8;
    if (!m_channels[c].enabled) m_channels[c].pan = 0;
    m_channels[c].volume = std::min<uint8_t>(u8At(128 + c), 64);
  }

  const uint64_t orders = 192;
  m_orderCount = uint16_t(std::min<uint32_t>(m_orderCount, m_imageSize - 192));
  m_orderList = m_image.get() + orders;
  const uint64_t instrumentOffsets = orders + u16At(32);
  const uint64_t sampleOffsets = instrumentOffsets + 4 * uint64_t(m_instrumentCount);
  const uint64_t patternOffsets = sampleOffsets + 4 * uint64_t(m_sampleCount);

  if (m_instrumentMode) {
    m_instrumentCount = uint16_t(std::min<int>(m_instrumentCount, kMaxInstruments));
    m_instruments.reset(new (std::nothrow) AuSongInstrument[m_instrumentCount ? m_instrumentCount : 1]);
    if (m_instruments == nullptr) return -1;
    std::memset(m_instruments.get(), 0, sizeof(AuSongInstrument) * (m_instrumentCount ? m_instrumentCount : 1));
    for (int i = 0; i < m_instrumentCount; ++i) {
      AuSongInstrument& ins = m_instruments[i];
      const uint64_t at = u32At(instrumentOffsets + 4 * uint64_t(i));
      // The volume envelope ends 304 + 6 + 75 bytes in.
      if (at == 0 || !inImage(at, 385)) continue;
      ins.globalVolume = std::min<uint8_t>(u8At(at + 24), 128);
      ins.defaultPan = u8At(at + 25);
      for (int n = 0; n < 120; ++n) {
        const uint8_t sample = u8At(at + 64 + 2 * n + 1);
        ins.keyboard[n] = sample <= kMaxSamples ? sample : 0;
      }
      AuVolumeEnvelope& e = ins.envelope;
      const uint64_t env = at + 304;
      e.flags = u8At(env);
      e.nodeCount = std::min<uint8_t>(u8At(env + 1), AuVolumeEnvelope::kNodes);
      e.loopBegin = u8At(env + 2);
      e.loopEnd = u8At(env + 3);
      e.sustainBegin = u8At(env + 4);
      e.sustainEnd = u8At(env + 5);
      for (int n = 0; n < AuVolumeEnvelope::kNodes; ++n) {
        e.nodes[n].value = std::min<uint8_t>(u8At(env + 6 + 3 * n), 64);
        e.nodes[n].tick = u16At(env + 6 + 3 * n + 1);
      }
      // A sustain loop must lie among the nodes that exist.
      if (e.nodeCount == 0 || e.sustainBegin > e.sustainEnd || e.sustainEnd >= e.nodeCount)
        e.flags &= uint8_t(~AuVolumeEnvelope::kSustain);
      if (e.nodeCount == 0) e.flags &= uint8_t(~AuVolumeEnvelope::kOn);
    }
  } else {
    m_instrumentCount = 0;
  }

  const int samples = std::min<int>(m_sampleCount, kMaxSamples);
  for (int i = 0; i < samples; ++i) {
    AuSongSample& s = m_samples[i];
    const uint64_t at = u32At(sampleOffsets + 4 * uint64_t(i));
    if (at == 0 || !inImage(at, 80)) continue;
    const uint8_t flags = u8At(at + 18);
    s.globalVolume = std::min<uint8_t>(u8At(at + 17), 64);
    s.defaultVolume = std::min<uint8_t>(u8At(at + 19), 64);
    s.defaultPan = u8At(at + 47);
    s.format = (flags & 2) ? 3 : 1;
    const uint64_t width = (flags & 2) ? 2 : 1;
    // Compressed data is not decoded: such a sample stays silent rather than playing noise.
    const uint64_t length = (flags & 8) ? 0 : uint64_t(u32At(at + 48)) * width;
    placeSample(s, u32At(at + 72), length, uint64_t(u32At(at + 52)) * width, (flags & 16) != 0);
    s.setC2Speed(u16At(at + 60));
  }

  const int patterns = std::min<int>(m_patternCount, kMaxPatterns);
  for (int i = 0; i < patterns; ++i) placePattern(i, u32At(patternOffsets + 4 * uint64_t(i)), 8);
  return 0;
}
