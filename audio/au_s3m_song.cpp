// The S3M loader (see au_song.h). Fields are read at fixed offsets, little-endian; each table is
// cut to what the file holds and each sample or pattern that points outside it is left empty.
#include <algorithm>
#include <cstring>

#include "au_s3m_format.h"
#include "au_song.h"
#include "au_song_player.h"

// Turns a module image into the index that AuScreamTrackerPlayer plays from. loadAndParse or
// loadMemory fills the image and then calls parse, which works through the header, channel
// settings, order list, sample and pattern pointer tables, and then the optional pans. Orders,
// samples and patterns become pointers into m_image, so they are valid only as long as it is.
// parse relies on clearIndex having zeroed the tables, since it skips bad entries instead of
// clearing them.
int AuScreamTrackerSong::load(const WCHAR* path) { return loadAndParse(path); }

std::unique_ptr<AuSongPlayer> AuScreamTrackerSong::createPlayer() {
  return std::unique_ptr<AuSongPlayer>(new (std::nothrow) AuScreamTrackerPlayer());
}

int AuScreamTrackerSong::parse() {
  namespace F = AuS3mFormat;
  if (m_imageSize < F::kHeaderSize || std::memcmp(m_image.get() + F::kMagic, "SCRM", F::kMagicSize) != 0)
    return -1;
  std::memcpy(m_title, m_image.get() + F::kTitle, F::kTitleSize - 1);
  m_title[F::kTitleSize - 1] = 0;
  m_orderCount = u16At(F::kOrderCount);
  m_sampleCount = u16At(F::kSampleCount);
  m_patternCount = u16At(F::kPatternCount);
  m_flags = u16At(F::kFlags);
  m_trackerVersion = u16At(F::kTrackerVersion);
  m_globalVolume = std::min<uint8_t>(u8At(F::kGlobalVolume), 64);
  m_initialSpeed = u8At(F::kInitialSpeed);
  m_initialTempo = u8At(F::kInitialTempo);
  m_masterVolume = u8At(F::kMasterVolume) & F::kMasterVolumeMask;
  m_stereo = (u8At(F::kMasterVolume) & F::kMasterVolumeStereo) ? 1 : 0;
  m_defaultPanFlag = u8At(F::kDefaultPanFlag) == F::kDefaultPansPresent ? 1 : 0;

  for (int c = 0; c < kChannels; ++c) {
    const uint8_t v = u8At(F::kChannelSettings + c);
    m_channels[c].enabled = v < F::kChannelFirstDisabled ? 1 : 0;
    m_channels[c].pan = v < F::kChannelFirstRight ? 0 : (v < F::kChannelFirstDisabled ? 15 : 0);
    m_channels[c].volume = 64;
  }

  // Cut before the pointer tables are located, because their position is computed from the count
  // kept here.
  m_orderCount = uint16_t(std::min<uint32_t>(m_orderCount, m_imageSize - F::kOrderList));
  m_orderList = m_image.get() + F::kOrderList;

  const uint64_t samplePointers = F::kOrderList + uint64_t(m_orderCount);
  // Uses the full header count although the loop stops at kMaxSamples: with 120 samples, 100 are
  // read but the pattern pointers still begin after 120 entries.
  const uint64_t patternPointers = samplePointers + F::kParapointerSize * uint64_t(m_sampleCount);
  const int samples = std::min<int>(m_sampleCount, kMaxSamples);
  for (int i = 0; i < samples; ++i) {
    AuSongSample& s = m_samples[i];
    const uint64_t header = uint64_t(u16At(samplePointers + F::kParapointerSize * i)) * F::kParagraph;
    if (header == 0 || !inImage(header, F::kSampleReadSize)) continue;
    const uint8_t flags = u8At(header + F::kSampleFlags);
    // Set before placeSample, which rounds the length by this format. setC2Speed in turn comes
    // after placeSample, as it needs the final length.
    s.format = (flags & F::kSampleFlag16Bit) ? 3 : 0;
    s.defaultVolume = std::min<uint8_t>(u8At(header + F::kSampleVolume), 64);
    s.globalVolume = 64;
    s.defaultPan = 8;
    placeSample(s, uint64_t(u16At(header + F::kSampleData)) * F::kParagraph, u16At(header + F::kSampleLength),
                u16At(header + F::kSampleLoopStart), (flags & F::kSampleFlagLoop) != 0);
    s.setC2Speed(u16At(header + F::kSampleC2Speed));
  }

  const int patterns = std::min<int>(m_patternCount, kMaxPatterns);
  for (int i = 0; i < patterns; ++i)
    placePattern(i, uint64_t(u16At(patternPointers + F::kParapointerSize * i)) * F::kParagraph, F::kPatternHeaderSize);

  if (m_defaultPanFlag) {
    const uint64_t pans = patternPointers + F::kParapointerSize * uint64_t(m_patternCount);
    for (int c = 0; c < kChannels; ++c) {
      const uint8_t b = u8At(pans + c);
      // An entry without the given bit keeps the pan from the channel settings. So does one past
      // the image, which reads as 0.
      if (b & F::kDefaultPanGiven) m_channels[c].pan = b & F::kDefaultPanMask;
    }
  }
  m_fastVolumeSlides =
      ((m_flags & F::kFlagFastVolumeSlides) != 0 || m_trackerVersion == F::kFastVolumeSlidesVersion) ? 1 : 0;
  return 0;
}
