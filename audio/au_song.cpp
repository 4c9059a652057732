// The format-neutral part of a tracker song (see au_song.h): the file image, the sample table
// and the channel count.
#include "au_song.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "wce_system.h"

// Owns the module image and the tables that point into it. Loading first drops the previous song,
// then reads or copies the new bytes, and then hands over to the format's parse, which fills the
// tables through placeSample and placePattern. A failed parse is unloaded again, so no half-built
// index remains. Any player or mixer voice still reading the song must be stopped before an unload
// or a new load.
void AuSongSample::setC2Speed(uint16_t r) {
  rate = r;
  // Fixed point with 12 fraction bits, rounded: 8280 gives 4096 and 16560 gives 2048. The length
  // must already be set, and a zero rate gives 0 instead of a division by zero.
  rateFactor = (length != 0 && r != 0) ? ((8280u << 12) + r / 2) / r : 0;
}

AuSong::AuSong() : m_imageSize(0), m_loaded(0) {
  // May fail and leave null; loadFile and loadMemory check for that and refuse to load.
  m_samples.reset(new (std::nothrow) AuSongSample[kMaxSamples]);
  clearIndex();
}

AuSong::~AuSong() { AuSong::unload(); }

void AuSong::clearIndex() {
  std::memset(m_title, 0, sizeof m_title);
  m_orderCount = m_sampleCount = m_instrumentCount = m_patternCount = 0;
  m_trackerVersion = m_flags = 0;
  m_globalVolume = m_masterVolume = m_initialSpeed = m_initialTempo = m_stereo = m_defaultPanFlag = 0;
  m_orderList = nullptr;
  for (int i = 0; i < kMaxPatterns; ++i) {
    m_patterns[i] = nullptr;
    m_patternSizes[i] = 0;
  }
  m_fastVolumeSlides = 0;
  if (m_samples) std::memset(m_samples.get(), 0, sizeof(AuSongSample) * kMaxSamples);
  std::memset(m_channels, 0, sizeof m_channels);
}

// Pointers into the image are cleared before the image is freed.
int AuSong::unload() {
  clearIndex();
  m_image.reset();
  m_imageSize = 0;
  m_loaded = 0;
  return 0;
}

// Only reads the bytes; loadAndParse does the indexing. The old song is gone even when this fails.
int AuSong::loadFile(const WCHAR* path) {
  unload();
  if (path == nullptr || m_samples == nullptr) return 0;
  FILE* f = _wfopen(path, u"rb");
  if (f == nullptr) return 0;
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  // Offsets in the formats are 32-bit.
  if (size < 0 || uint64_t(size) > 0xFFFFFFFFu || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return 0;
  }
  // An empty file still gets one byte, so null means only a failed allocation.
  m_image.reset(new (std::nothrow) uint8_t[size ? size_t(size) : 1]);
  if (m_image == nullptr) {
    std::printf("Failed to allocate %ld bytes\n", size);
    std::fclose(f);
    return 0;
  }
  const size_t got = std::fread(m_image.get(), 1, size_t(size), f);
  std::fclose(f);
  if (got != size_t(size)) {
    unload();
    return 0;
  }
  m_imageSize = uint32_t(size);
  m_loaded = 1;
  return 1;
}

int AuSong::loadMemory(const void* data, size_t size) {
  unload();
  if (m_samples == nullptr || (data == nullptr && size != 0) || uint64_t(size) > 0xFFFFFFFFu) return -1;
  // Exactly the module's size, so that the address sanitizer sees any read past it.
  m_image.reset(new (std::nothrow) uint8_t[size ? size : 1]);
  if (m_image == nullptr) return -1;
  if (size) std::memcpy(m_image.get(), data, size);
  m_imageSize = uint32_t(size);
  m_loaded = 1;
  if (parse() != 0) {
    unload();
    return -1;
  }
  return 0;
}

int AuSong::loadAndParse(const WCHAR* path) {
  if (!loadFile(path)) return -1;
  if (parse() != 0) {
    unload();
    return -1;
  }
  return 0;
}

// Gives the highest enabled channel plus one, not the number enabled: with channels 0 and 5
// enabled it is 6, so a channel keeps its index.
int AuSong::countChannels() const {
  int n = 0;
  for (int i = 0; i < kChannels; ++i)
    if (m_channels[i].enabled) n = i + 1;
  return n;
}

// s.format must be set first, since it decides the rounding. With 100 bytes left in the image, a
// length of 201 becomes 100.
void AuSong::placeSample(AuSongSample& s, uint64_t offset, uint64_t length, uint64_t loopBegin, bool loops) {
  s.offset = uint32_t(std::min<uint64_t>(offset, 0xFFFFFFFFu));
  if (offset >= m_imageSize || length == 0) {
    s.length = 0;
    s.data = s.end = s.loopStart = nullptr;
    return;
  }
  length = std::min<uint64_t>(length, m_imageSize - offset);
  if (s.format == 3) length &= ~uint64_t(1);
  s.length = uint32_t(length);
  s.data = m_image.get() + offset;
  s.end = s.data + length;
  const uint64_t width = s.format == 3 ? 2 : 1;
  // A loop must leave room for one whole sample before the end: in 100 bytes of 16-bit data, 98 is
  // accepted and 99 means no loop.
  s.loopStart = (loops && loopBegin + width <= length) ? s.data + loopBegin : nullptr;
  // One remaining byte of 16-bit data rounds down to nothing, so the sample becomes empty here.
  if (s.length == 0) s.data = s.end = nullptr;
}

void AuSong::placePattern(int i, uint64_t offset, uint64_t headerBytes) {
  if (offset == 0 || !inImage(offset, headerBytes)) return;
  m_patterns[i] = m_image.get() + offset;
  // With an 8-byte header, a length word of 500 and 300 bytes left in the image, the size is 300.
  m_patternSizes[i] = uint32_t(std::min<uint64_t>(headerBytes + uint64_t(u16At(offset)), m_imageSize - offset));
}
