// The software mixer: 32 voices of unsigned or signed 8-bit PCM, signed 16-bit PCM or an Ogg
// Vorbis stream decoded from memory while it plays, mixed into signed 16-bit mono or interleaved
// stereo with integer fixed-point arithmetic. A music player's tick callback runs exactly at tick
// boundaries inside `render`.
// It has no lock of its own: the audio device's lock guards every call (see au_device.h). It does
// not resample with interpolation, and takes every stream as mono.
#pragma once

#include <cstdint>

#include <tremor/ivorbisfile.h>

// Mixer format codes of a voice.
enum : int8_t {
  AU_FORMAT_U8 = 0,
  AU_FORMAT_S8 = 1,
  AU_FORMAT_S16 = 3,
  AU_FORMAT_STREAM = 4,  // Ogg Vorbis, decoded to signed 16-bit mono
};

// Periods of the semitones C to B of the reference octave.
extern const int16_t AuPeriodTable[12];

// 4.12 fixed-point rate factor of a sample played at `rate` Hz: 8363 * 4096 / rate.
uint32_t AuRateFactorForRate(uint32_t rate);

class AuMixer;

class AuMixerChannel {
 public:
  AuMixerChannel();
  ~AuMixerChannel();
  AuMixerChannel(const AuMixerChannel&) = delete;
  AuMixerChannel& operator=(const AuMixerChannel&) = delete;

  // Loads data without starting it; returns 0, or the stream decoder's negative result.
  int setSample(const uint8_t* data, const uint8_t* end, const uint8_t* loopStart, uint32_t rateFactor,
                int8_t format);
  void setVolume(int16_t volume) { m_volume = volume; }
  void setPan(int pan);
  void setPeriod(int32_t period);
  void restart(uint32_t rate);
  void playAtPeriod(int32_t period);
  void playNote(int octave, int semitone);
  void setPosition(uint32_t byteOffset);
  void setLoop(uint32_t sampleOffset);
  void stop() { m_current = nullptr; }

  bool isPlaying() const { return m_current != nullptr; }
  bool isStreamOpen() const { return m_streamSource != nullptr; }
  uint32_t rateFactor() const { return m_rateFactor; }
  int32_t halfPeriod() const { return m_halfPeriod; }
  uint32_t step() const { return m_step; }
  int16_t volume() const { return m_volume; }
  int16_t pan() const { return m_pan; }
  int8_t format() const { return m_format; }
  const uint8_t* start() const { return m_start; }
  const uint8_t* current() const { return m_current; }
  const uint8_t* loop() const { return m_loop; }
  const uint8_t* end() const { return m_end; }

 private:
  friend class AuMixer;
  friend struct AuOggMemory;

  void closeStream();
  void clear();
  // Mixes `count` positions into `acc`, `stride` words apart (1 mono, 2 stereo).
  void mixInto(int32_t* acc, int count, bool stereo);
  // Decodes the next block after the decoded data ran out; false when the voice went idle.
  bool refillStream();

  uint32_t m_rateFactor = 0;
  int32_t m_halfPeriod = 0;
  uint32_t m_step = 0;
  int16_t m_volume = 0;
  int16_t m_pan = 0;
  uint32_t m_fraction = 0;
  const uint8_t* m_start = nullptr;
  const uint8_t* m_current = nullptr;
  const uint8_t* m_loop = nullptr;
  const uint8_t* m_end = nullptr;
  uint16_t m_mixRate = 0;
  int8_t m_format = AU_FORMAT_U8;
  const int16_t* m_periodTable = AuPeriodTable;
  OggVorbis_File m_stream;
  const uint8_t* m_streamSource = nullptr;  // non-null while a stream is open
  const uint8_t* m_streamRead = nullptr;
  const uint8_t* m_streamEnd = nullptr;
  // Bytes a stream voice advanced past its decoded data; carried into the next block.
  uint32_t m_streamSkip = 0;
  uint8_t m_decodeBuffer[1024];
};

class AuMixer {
 public:
  // Returns the output frames until the next call; `mixed` is the frames since the previous one.
  typedef int32_t (*TickCallback)(AuMixer* mixer, void* argument, int32_t mixed);

  static constexpr int kChannels = 32;
  static constexpr int kPassSize = 256;

  AuMixer();
  ~AuMixer();
  AuMixer(const AuMixer&) = delete;
  AuMixer& operator=(const AuMixer&) = delete;

  void setMixRate(uint16_t rate);
  void setChannelCount(int n);
  void stopAll();
  void setTickCallback(TickCallback callback, void* argument);
  void setStereo(uint8_t stereo) { m_stereo = stereo ? 1 : 0; }
  void render(int16_t* output, int frames);
  void mixMono(int16_t* output, int count);
  void mixStereo(int16_t* output, int frames);

  AuMixerChannel& channel(int i) { return m_channels[i]; }
  int16_t channelCount() const { return m_channelsInUse; }
  uint16_t mixRate() const { return m_mixRate; }
  uint8_t stereo() const { return m_stereo; }
  TickCallback tickCallback() const { return m_tickCallback; }
  void* tickArgument() const { return m_tickArgument; }
  int32_t samplesToNextTick() const { return m_samplesToNextTick; }
  int32_t samplesSinceTick() const { return m_samplesSinceTick; }

 private:
  AuMixerChannel m_channels[kChannels];
  int16_t m_channelsInUse = 0;
  uint16_t m_mixRate = 0;
  uint8_t m_stereo = 0;
  TickCallback m_tickCallback = nullptr;
  void* m_tickArgument = nullptr;
  int32_t m_samplesToNextTick = 0;
  int32_t m_samplesSinceTick = 0;
  int32_t m_accumulator[kPassSize];
  int16_t m_passSize = kPassSize;
};
