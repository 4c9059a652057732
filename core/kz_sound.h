// The library's sound module: the one audio device (the waveform-audio device, made at start
// level 3), the table of the 64 sound-effect samples with resource ids 4000 to 4063, the master
// volume and the device's sound profile, the play and query calls, the effect and music volumes
// kept in the settings record, and music helpers with a library-owned song player.
// Samples are stopped and their streams closed under the device lock before their memory goes,
// and the table is rebuilt whenever the resource manager rebuilds its sources. An output device
// that cannot be opened leaves the game running silent. Not here: the framework's audio manager
// (kzf_audio_manager.h), which keeps its own song and player.
#pragma once

#include <cstdint>
#include <memory>

#include "au_device.h"
#include "au_sample.h"
#include "au_song.h"
#include "au_song_player.h"
#include "kz_types.h"

struct KZResource;

constexpr uint16_t KZ_FIRST_SAMPLE_ID = 4000;
constexpr int32_t KZ_SAMPLE_COUNT = 64;
constexpr uint16_t KZ_SAMPLE_PERIOD = 1712;
constexpr KZTypeCode KZ_RESOURCE_WAVE = 0x57415645;  // 'WAVE'
constexpr KZTypeCode KZ_RESOURCE_ADPCM = 0x6150434D; // 'aPCM'
constexpr KZTypeCode KZ_RESOURCE_OGG = 0x4F474756;   // 'OGGV'

// One loaded sound effect: the descriptor the device plays and the resource whose data it plays.
class KZSample {
 public:
  KZSample() = default;
  virtual ~KZSample();
  KZSample(const KZSample&) = delete;
  KZSample& operator=(const KZSample&) = delete;

  std::unique_ptr<AuSampleDescriptor> m_descriptor;
  std::unique_ptr<KZResource> m_resource;
};

// 32 on the OEM device "MotoQ", 0 in the silent profiles, else 64; it scales both volumes.
extern uint16_t KZMasterVolume;

// Start level 3 and the stop.
KZErrorCode KZStartSound();
// Deletes the device, the samples, the table and the song player. A second call finds nothing.
KZErrorCode _UnloadSampleResources();
KZErrorCode _LoadSampleResources();
KZErrorCode _LoadSampleResource(KZSample* sample, uint16_t id);
void _DeleteAllSamples();

// The module's state, for the framework's audio manager and the tests.
AuAudioDevice* KZGetSoundDevice();
// KZ_SAMPLE_COUNT entries (id - 4000), or null outside start level 3 to the stop. The module owns
// the table and its samples and frees them at its stop.
const std::unique_ptr<KZSample>* KZGetSampleTable();
int32_t KZGetSampleCount();

// Playing and queries; without a device each does nothing and answers as noted.
int32_t KZEnableSound(uint8_t on);  // -1
int32_t KZUpdateSound();            // 0
int32_t KZStopAllSounds();          // 0
int32_t KZPlaySample(uint16_t id, int16_t priority, int32_t* channelOut, uint8_t flag);  // -1
struct KZSampleRecord {
  uint32_t id;  // the 0x2000 bit is ignored
  int16_t priority;
};
int32_t KZPlaySampleRecord(const KZSampleRecord* record);  // 0
uint8_t KZIsSamplePlaying(uint16_t id);                    // 0
AuMixerChannel* KZGetMixerChannel(int32_t index);          // null
int32_t KZGetSoundDeviceType();                            // 0
uint8_t KZIsSoundAvailable();                              // 0
int32_t KZConvertAllSamples();                             // 0

// Volumes: the settings record's tracker volumes (0 to 256) scaled by the master volume.
void KZSetSoundEffectVolume(uint16_t volume);
uint16_t KZGetSoundEffectVolume();
uint16_t KZGetEffectiveSoundEffectVolume();
void KZSetLoudness(uint32_t loudness);
uint32_t KZGetLoudness();
void KZApplySoundProfile();
void KZSetMusicVolume(uint16_t volume);
void KZSetMusicMuted(uint8_t muted);
uint16_t KZGetMusicVolume();
uint8_t KZIsMusicMuted();
uint16_t KZGetEffectiveMusicVolume();

// Loads `name` from the configuration block's music folder when one is set, and when that fails
// or none is set from the program folder; the song's load result.
int32_t _LoadSongFromMusicFolders(AuSong* song, const WCHAR* name);

// Music helpers with the library's own player (nothing in the game calls them).
int32_t _PlaySongFile(AuSong* song, const WCHAR* name, const WCHAR* extension);
int32_t _PlayS3MFile(AuSong* song, const WCHAR* name);
int32_t _PlayITFile(AuSong* song, const WCHAR* name);
void KZRestartSong(AuSong* song);
AuSongPlayer* KZGetSongPlayer();
uint8_t KZIsSongLoaded();
uint8_t KZIsSongPlaying();
