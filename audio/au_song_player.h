// Song players: play one loaded song on the mixer of an audio device, from the mixer channel
// after the device's effect channels on. The mixer calls the player's tick on the output thread
// at each tick boundary; the player advances rows and orders, triggers notes on a row's first
// tick and applies effects on the others.
// Lock order: the device's lock, then the player's own, on every thread. Not played: new-note
// actions, fade-out, pan and pitch envelopes, envelope loops, and the volume-column effects other
// than volume and tone portamento.
#pragma once

#include <atomic>
#include <cstdint>

#include "au_critical_section.h"
#include "au_device.h"
#include "au_mixer.h"
#include "au_song.h"

extern const uint8_t AuVibratoTable[32];
extern const uint16_t AuLinearSlideTable[256];

struct AuPlayerChannel {
  int16_t volume;  // 0..64
  int16_t period;  // before the mixer's doubling
  uint8_t semitone;
  uint8_t octave;
  uint8_t sample;      // 1-based
  uint8_t instrument;  // 1-based (IT)
  uint8_t pan;         // 0..15
  uint8_t lastVolumeSlide;
  int16_t slideAmount;
  int32_t portamentoTarget;
  uint8_t vibratoDepth;
  uint8_t vibratoSpeed;
  int8_t vibratoPosition;  // -32..31
  uint16_t envelopeTick;   // wide enough for every node tick
  uint8_t envelopeNode;
  int16_t envelopeValue;  // 0..64
  uint8_t keyOff;
  uint8_t finished;
  int16_t vibratoDelta;  // this tick's vibrato offset, kept through the pitch refresh (IT)
};

// One unpacked cell: volume is stored plus 1 (0: none); command 1 = A ... (0: none).
struct AuCell {
  uint8_t note;
  uint8_t instrument;
  uint8_t volume;
  uint8_t command;
  uint8_t parameter;
};

class AuSongPlayer {
 public:
  static constexpr int kChannels = 32;

  AuSongPlayer();
  virtual ~AuSongPlayer();
  AuSongPlayer(const AuSongPlayer&) = delete;
  AuSongPlayer& operator=(const AuSongPlayer&) = delete;

  virtual void reset();
  virtual void setVolume(uint16_t volume);
  virtual int attachDevice(AuAudioDevice* device);  // 0, or -18 when it cannot lend channels
  virtual int attachMixer(AuMixer* mixer);
  virtual void setSong(AuSong* song);

  void setFirstMusicChannel(int16_t channel) { m_firstMusicChannel = channel; }
  // Sets the order position: the next row processed starts that order entry at row 0.
  void setOrder(int order);

  int32_t order() const { return m_order; }
  int32_t pattern() const { return m_pattern; }
  int32_t row() const { return m_row; }
  int32_t tick() const { return m_tick; }
  int32_t speed() const { return m_speed; }
  int32_t tempo() const { return m_tempo; }
  int32_t samplesPerTick() const { return m_samplesPerTick; }
  int32_t globalVolume() const { return m_globalVolume; }
  uint16_t volume() const { return m_volume; }
  int16_t songChannels() const { return m_songChannels; }
  int16_t firstMusicChannel() const { return m_firstMusicChannel; }
  const AuPlayerChannel& channelState(int c) const { return m_channels[c]; }
  AuSong* song() const { return m_song; }
  AuMixer* mixer() const { return m_mixer; }
  // True once the order list was found to hold nothing playable; the player then stays silent.
  bool isStalled() const { return m_stalled; }

  // The tick, as the mixer's callback runs it: the frames until the next tick.
  int32_t runTick(int32_t mixed);

 protected:
  virtual AuMixer::TickCallback tickCallback() const = 0;
  virtual void resetFormat() = 0;
  virtual void selectPattern(int pattern) = 0;  // data, rows
  virtual void unpackRow() = 0;
  virtual void processRowCells() = 0;
  virtual void processLaterTick() = 0;
  virtual void refreshAllVolumes() = 0;

  // Effect commands as cells hold them: 1 is A.
  enum : uint8_t { A = 1, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V };

  void processRow();
  // Removes the tick from the mixer (under the device lock) and silences the music channels.
  // Each format's destructor calls it first, so the output thread never ticks a half-destroyed
  // player.
  void detach();
  void lockAll();
  void unlockAll();
  AuMixerChannel* mixerChannel(int c);
  const AuSongSample* sampleFor(int number) const;  // 1-based; null when empty
  void setTempo(int tempo);
  int32_t periodOf(int octave, int semitone) const;
  void vibratoStep(int c);
  // Points the row reader at a pattern's packed rows, after its header; the pattern's first
  // byte, or null when the order names no pattern (64 empty rows).
  const uint8_t* openPattern(int pattern, uint32_t headerBytes);
  // Starts a sample at a note on channel c's mixer channel with the channel's pan, and takes the
  // note's period.
  void startNote(int c, AuMixerChannel* mc, const AuSongSample& s, int octave, int semitone);
  // The row effects that act on the song (speed, order jump, pattern break, tempo); true when the
  // cell holds one.
  bool songRowEffect(const AuCell& cell);
  // The row effects both formats apply alike to a channel (slide amount, sample offset, pan);
  // true when the cell holds one.
  bool channelRowEffect(int c, const AuCell& cell);

  AuMixer* m_mixer = nullptr;
  AuMultichannelAudioDevice* m_device = nullptr;
  int32_t m_order = 0;
  int32_t m_pattern = 0;
  int32_t m_row = 0;
  int32_t m_tick = 0;
  int32_t m_sampleCounter = 0;
  int32_t m_tempo = 125;
  int32_t m_samplesPerTick = 0;
  int32_t m_speed = 6;
  uint16_t m_volume = 256;
  int32_t m_globalVolume = 64;
  uint8_t m_newPattern = 1;
  AuSong* m_song = nullptr;
  AuPlayerChannel m_channels[kChannels];
  struct {
    uint8_t pending;
    uint8_t order;
    uint8_t row;
  } m_jump = {0, 0, 0};
  int16_t m_slideScale = 4;
  const uint8_t* m_vibratoTable = AuVibratoTable;
  const int16_t* m_periodTable = AuPeriodTable;
  const uint16_t* m_linearTable = AuLinearSlideTable;
  int16_t m_firstMusicChannel = 4;
  int16_t m_songChannels = 0;
  // A member, so it outlives the detach that every destructor runs first.
  AuCriticalSection m_lock;
  std::atomic<uint8_t> m_inTick{0};
  int32_t m_rows = 64;
  const uint8_t* m_patternData = nullptr;
  const uint8_t* m_patternEnd = nullptr;
  bool m_stalled = false;
};

class AuScreamTrackerPlayer : public AuSongPlayer {
 public:
  AuScreamTrackerPlayer();
  ~AuScreamTrackerPlayer() override { detach(); }
  const AuCell& cell(int c) const { return m_cells[c]; }

 protected:
  AuMixer::TickCallback tickCallback() const override;
  void resetFormat() override;
  void selectPattern(int pattern) override;
  void unpackRow() override;
  void processRowCells() override;
  void processLaterTick() override;
  void refreshAllVolumes() override;

 private:
  void trigger(int c, const AuCell& cell);
  void rowEffects(int c, const AuCell& cell);
  void tickEffects(int c, const AuCell& cell);
  void volumeSlide(int c, uint8_t x, bool rowTick);
  void applyVolume(int c, int32_t global);
  void portamento(int c);

  AuCell m_cells[32];
};

class AuImpulseTrackerPlayer : public AuSongPlayer {
 public:
  static constexpr int kPatternChannels = 64;

  AuImpulseTrackerPlayer();
  ~AuImpulseTrackerPlayer() override { detach(); }
  const AuCell& cell(int p) const { return m_cells[p]; }
  uint8_t mappedChannel(int p) const { return m_channelMap[p]; }

 protected:
  AuMixer::TickCallback tickCallback() const override;
  void resetFormat() override;
  void selectPattern(int pattern) override;
  void unpackRow() override;
  void processRowCells() override;
  void processLaterTick() override;
  void refreshAllVolumes() override;

 private:
  const AuImpulseTrackerSong* itSong() const { return static_cast<const AuImpulseTrackerSong*>(m_song); }
  void clearPatternMemory();  // cells, remembered values, channel map
  int currentChannel(int p) const;
  int allocateChannel(int p);
  void trigger(int p, const AuCell& cell);
  void rowEffects(int p, const AuCell& cell);
  void tickEffects(int p, const AuCell& cell);
  void volumeSlide(int c, uint8_t x, bool rowTick);
  void slidePeriod(int c, bool up);
  void portamento(int c);
  void envelopeStep(int c);
  void applyVolume(int c);
  void applyPitch(int c);
  // What ends every tick: each channel's envelope, volume and pitch to the mixer.
  void updateChannels();

  AuCell m_cells[kPatternChannels];
  uint8_t m_lastMask[kPatternChannels];
  uint8_t m_lastNote[kPatternChannels];
  uint8_t m_lastInstrument[kPatternChannels];
  uint8_t m_lastVolume[kPatternChannels];
  uint8_t m_lastCommand[kPatternChannels];
  uint8_t m_lastParameter[kPatternChannels];
  // Pattern channel to player channel (255 none), for every channel a pattern can name.
  uint8_t m_channelMap[kPatternChannels];
};

int32_t _ScreamTrackerTickCallback(AuMixer* mixer, void* player, int32_t mixed);
int32_t _ImpulseTrackerTickCallback(AuMixer* mixer, void* player, int32_t mixed);
