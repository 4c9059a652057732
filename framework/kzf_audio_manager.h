// CKZFAudioManager: the framework's one entry point for sound. The game plays its effects through
// playSound (pan, pitch in semitones, volume) and chooses its music by order position through
// playSongFrom; the sound settings read and set volumes and mutes here, which live in the
// library's settings record. It keeps pointers to the library's device and sample table and owns
// the music: one tracker song and its player.
// The music is dropped by taking the player's tick off the mixer (under the device lock) before
// the song goes, and a note outside one octave either way is folded into the octaves it names.
// Not here: the device and samples themselves (kz_sound.h).
#pragma once

#include <cstdint>
#include <memory>

#include "au_device.h"
#include "au_song.h"
#include "au_song_player.h"
#include "kz_sound.h"
#include "kzf_application.h"

class CKZFAudioManager : public CKZFAudioPort {
 public:
  explicit CKZFAudioManager(CKZFObject* parent);
  ~CKZFAudioManager() override;

  KZFResult init() override;
  KZFResult shutdown() override;
  KZFResult update() override;

  // Effects. `note` is in semitones from the sample's own pitch, `volume` 256 full (512 double).
  void playSound(uint16_t id, int32_t pan, int32_t note, int32_t volume, int16_t priority, uint8_t loop,
                 int32_t* channelOut);
  int32_t startSample(uint16_t id, int16_t priority, int32_t* channelOut, uint8_t flag);
  static int32_t noteToPeriodOffset(int32_t octave, int32_t semitone);
  AuMixerChannel* getChannel(int32_t index);
  uint8_t isSoundAvailable();
  uint32_t getLoudness();

  // Volumes 0 to 256, stored in the settings record and applied at once.
  void setEffectsVolume(uint16_t volume) override;
  uint16_t getEffectsVolume() override;
  void setEffectsMuted(uint8_t muted);
  uint8_t isEffectsMuted();
  void setMusicVolume(uint16_t volume) override;
  uint16_t getMusicVolume() override;
  void setMusicMuted(uint8_t muted);
  uint8_t isMusicMuted();

  // Music.
  int32_t loadImpulseTrackerSong(const WCHAR* fileName);
  int32_t loadScreamTrackerSong(const WCHAR* fileName);
  // Takes the song: kept when it loads (or on a device that plays no music), else deleted.
  int32_t loadSong(std::unique_ptr<AuSong> song, const WCHAR* fileName);
  void restartSong(AuSong* song);
  // 0 or more plays from that order position; negative stops the music.
  void playSongFrom(int16_t position);

  // Operations the game does not call.
  void replaySongFrom(int16_t position, uint8_t force);
  void reapplyVolumes();
  void setAllMuted(uint8_t muted);
  int32_t stopAllSounds();
  int32_t openDevice(uint8_t on);
  void setLoudness(uint32_t loudness);
  int32_t setChannelPan(int32_t channel, int32_t pan);
  int32_t setChannelPeriod(int32_t channel, int32_t period);
  int32_t setChannelVolume(int32_t channel, int32_t volume);
  int32_t setChannelLoop(int32_t channel, uint32_t offset);
  int32_t stopChannel(int32_t channel);
  void playSampleRecord(const KZSampleRecord* record);
  void playSoundOnChannel(uint16_t id, int32_t channel, int32_t pan, int32_t note, int32_t volume);
  int32_t getDeviceType();
  uint8_t isSamplePlaying(uint16_t id);
  int32_t useSixChannels();

  AuAudioDevice* getDevice() const { return m_pDevice; }
  AuSongPlayer* getPlayer() const { return m_pPlayer.get(); }
  AuSong* getSong() const { return m_pSong.get(); }
  int16_t getSongPosition() const { return m_songPosition; }

 private:
  AuMultichannelAudioDevice* multichannel() const;
  void dropMusic();
  uint16_t musicPlayerVolume() const;
  // The channel for a per-channel operation, or null (refused with -18).
  AuMixerChannel* controllableChannel(int32_t channel);

  uint32_t m_effectSlotCount = 64;
  // The library's device and sample table: the sound module owns and frees them at its stop.
  AuAudioDevice* m_pDevice = nullptr;
  const std::unique_ptr<KZSample>* m_pSampleTable = nullptr;
  std::unique_ptr<AuSongPlayer> m_pPlayer;
  std::unique_ptr<AuSong> m_pSong;
  int16_t m_songPosition = -1;
  uint8_t m_sixChannels = 0;
};
