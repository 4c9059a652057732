// The S3M loader (see au_song.h). Fields are read at fixed offsets, little-endian; each table is
// cut to what the file holds and each sample or pattern that points outside it is left empty.
#include <algorithm>
#include <cstring>

#include "au_song.h"
#include "au_song_player.h"

int AuScreamTrackerSong::load(const WCHAR* path) { return loadAndParse(path); }

std::unique_ptr<AuSongPlayer> AuScreamTrackerSong::createPlayer() {
  return std::unique_ptr<AuSongPlayer>(new (std::nothrow) AuScreamTrackerPlayer());
}

int AuScreamTrackerSong::parse() {
  if (m_imageSize < 96 || std::memcmp(m_image.get() + 44, "SCRM", 4) != 0) return -1;
  std::memcpy(m_title, m_image.get(), 27);
  m_title[27] = 0;
  m_orderCount = u16At(32);
  m_sampleCount = u16At(34);
  m_patternCount = u16At(36);
  m_flags = u16At(38);
  m_trackerVersion = u16At(40);
  m_globalVolume = std::min<uint8_t>(u8At(48), 64);
  m_initialSpeed = u8At(49);
  m_initialTempo = u8At(50);
  m_masterVolume = u8At(51) & 0x7F;
  m_stereo = (u8At(51) & 0x80) ? 1 : 0;
  m_defaultPanFlag = u8At(53) == 252 ? 1 : 0;

  for (int c = 0; c < kChannels; ++c) {
    const uint8_t v = u8At(64 + c);
    m_channels[c].enabled = v < 16 ? 1 : 0;
    m_channels[c].pan = v < 8 ? 0 : (v < 16 ? 15 : 0);
    m_channels[c].volume = 64;
  }

  m_orderCount = uint16_t(std::min<uint32_t>(m_orderCount, m_imageSize - 96));
  m_orderList = m_image.get() + 96;

  const uint64_t samplePointers = 96 + uint64_t(m_orderCount);
  const uint64_t patternPointers = samplePointers + 2 * uint64_t(m_sampleCount);
  const int samples = std::min<int>(m_sampleCount, kMaxSamples);
  for (int i = 0; i < samples; ++i) {
    AuSongSample& s = m_samples[i];
    const uint64_t header = uint64_t(u16At(samplePointers + 2 * i)) * 16;
    if (header == 0 || !inImage(header, 34)) continue;
    const uint8_t flags = u8At(header + 31);
    s.format = (flags & 4) ? 3 : 0;
    s.defaultVolume = std::min<uint8_t>(u8At(header + 28), 64);
    s.globalVolume = 64;
    s.defaultPan = 8;
    placeSample(s, uint64_t(u16At(header + 14)) * 16, u16At(header + 16), u16At(header + 20), (flags & 1) != 0);
    s.setC2Speed(u16At(header + 32));
  }

  const int patterns = std::min<int>(m_patternCount, kMaxPatterns);
  for (int i = 0; i < patterns; ++i) placePattern(i, uint64_t(u16At(patternPointers + 2 * i)) * 16, 2);

  if (m_defaultPanFlag) {
    const uint64_t pans = patternPointers + 2 * uint64_t(m_patternCount);
    for (int c = 0; c < kChannels; ++c) {
      const uint8_t b = u8At(pans + c);
      if (b & 0x20) m_channels[c].pan = b & 15;
    }
  }
  m_fastVolumeSlides = ((m_flags & 64) != 0 || m_trackerVersion == 0x1300) ? 1 : 0;
  return 0;
}
