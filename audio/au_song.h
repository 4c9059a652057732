// Tracker songs: a Scream Tracker 3 (S3M) or Impulse Tracker (IT) module read whole into memory
// and indexed in place. The loaders keep pointers into the file image for orders, patterns and
// sample data; the players read them while the song plays.
// Every count, offset and length is checked against the image: whatever points outside it is
// left empty (it plays as silence). Not read: compressed samples, sustain and ping-pong sample
// loops, loop ends, pan and pitch envelopes, new-note actions, messages, channels past the 32nd.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "byte_order.h"
#include "wce_types.h"

class AuSongPlayer;

struct AuSongSample {
  uint32_t offset;
  uint32_t length;  // bytes
  uint8_t defaultVolume;
  uint8_t globalVolume;
  uint8_t format;  // mixer format code
  uint8_t defaultPan;
  uint16_t rate;
  uint32_t rateFactor;
  const uint8_t* data;
  const uint8_t* loopStart;  // null: no loop
  const uint8_t* end;

  void setC2Speed(uint16_t rate);
};

struct AuEnvelopeNode {
  uint8_t value;  // 0..64
  uint16_t tick;
};

struct AuVolumeEnvelope {
  enum : uint8_t { kOn = 1, kLoop = 2, kSustain = 4 };
  static constexpr int kNodes = 25;
  uint8_t flags;
  uint8_t nodeCount;
  uint8_t loopBegin;
  uint8_t loopEnd;
  uint8_t sustainBegin;
  uint8_t sustainEnd;
  AuEnvelopeNode nodes[kNodes];
};

struct AuSongInstrument {
  uint8_t globalVolume;
  uint8_t defaultPan;
  uint8_t keyboard[120];  // sample number per note
  AuVolumeEnvelope envelope;
};

struct AuSongChannel {
  uint8_t enabled;
  uint8_t pan;     // 0..15
  uint8_t volume;  // IT only
};

class AuSong {
 public:
  static constexpr int kMaxSamples = 100;
  static constexpr int kMaxPatterns = 256;
  static constexpr int kChannels = 32;

  AuSong();
  virtual ~AuSong();
  AuSong(const AuSong&) = delete;
  AuSong& operator=(const AuSong&) = delete;

  virtual int load(const WCHAR* path) = 0;  // 0 or -1
  virtual int unload();
  virtual std::unique_ptr<AuSongPlayer> createPlayer() = 0;  // null when out of memory

  int loadFile(const WCHAR* path);  // 1 or 0
  // Takes a copy of a module held in memory and indexes it; 0 or -1.
  int loadMemory(const void* data, size_t size);
  int countChannels() const;

  // The order entry at `i` (255 past the list).
  uint8_t orderAt(int i) const { return (i >= 0 && i < m_orderCount) ? m_orderList[i] : 255; }

  char m_title[28];
  uint16_t m_orderCount;
  uint16_t m_sampleCount;
  uint16_t m_instrumentCount;
  uint16_t m_patternCount;
  uint16_t m_trackerVersion;
  uint16_t m_flags;
  uint8_t m_globalVolume;
  uint8_t m_masterVolume;
  uint8_t m_initialSpeed;
  uint8_t m_initialTempo;
  uint8_t m_stereo;
  uint8_t m_defaultPanFlag;
  const uint8_t* m_orderList;
  const uint8_t* m_patterns[kMaxPatterns];
  // Bytes of each pattern from its start to the end of its packed rows, inside the image.
  uint32_t m_patternSizes[kMaxPatterns];
  uint32_t m_fastVolumeSlides;
  std::unique_ptr<uint8_t[]> m_image;
  uint32_t m_imageSize;
  uint8_t m_loaded;
  std::unique_ptr<AuSongSample[]> m_samples;  // kMaxSamples records
  AuSongChannel m_channels[kChannels];

 protected:
  virtual int parse() = 0;
  // Clears everything that points into the image.
  virtual void clearIndex();
  int loadAndParse(const WCHAR* path);

  // Reads of the image that answer 0 outside it.
  uint8_t u8At(uint64_t offset) const { return offset < m_imageSize ? m_image[offset] : 0; }
  uint16_t u16At(uint64_t offset) const {
    const uint8_t b[2] = {u8At(offset), u8At(offset + 1)};
    return wce::getLE16(b);
  }
  uint32_t u32At(uint64_t offset) const {
    const uint8_t b[4] = {u8At(offset), u8At(offset + 1), u8At(offset + 2), u8At(offset + 3)};
    return wce::getLE32(b);
  }
  bool inImage(uint64_t offset, uint64_t size) const { return offset <= m_imageSize && size <= m_imageSize - offset; }
  // Points a sample at [offset, offset + length) of the image, cut to the image.
  void placeSample(AuSongSample& s, uint64_t offset, uint64_t length, uint64_t loopBegin, bool loops);
  // Points pattern i at the image from `offset`: a header of `headerBytes` whose first word is
  // the packed rows' length, then the rows, cut to the image. Offset 0 (an empty pattern) or a
  // header that does not fit leaves it empty.
  void placePattern(int i, uint64_t offset, uint64_t headerBytes);
};

class AuScreamTrackerSong : public AuSong {
 public:
  int load(const WCHAR* path) override;
  std::unique_ptr<AuSongPlayer> createPlayer() override;

 protected:
  int parse() override;
};

class AuImpulseTrackerSong : public AuSong {
 public:
  static constexpr int kMaxInstruments = 255;  // a cell names at most 255

  AuImpulseTrackerSong();
  ~AuImpulseTrackerSong() override;
  int load(const WCHAR* path) override;
  std::unique_ptr<AuSongPlayer> createPlayer() override;

  uint32_t m_instrumentMode;
  std::unique_ptr<AuSongInstrument[]> m_instruments;  // m_instrumentCount records
  uint16_t m_special;
  uint8_t m_mixVolume;

 protected:
  int parse() override;
  void clearIndex() override;
};
