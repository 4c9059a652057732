// The library's sound module (see kz_sound.h).
#include "kz_sound.h"

#include <cstring>
#include <memory>
#include <new>

#include "au_waveout_device.h"
#include "kz_app_shell.h"
#include "kz_resource_manager.h"
#include "kz_settings.h"
#include "kz_system.h"
#include "wce.h"

// Plays sound effects from a table of loaded resources and music through one shared song player,
// both on a single output device. KZStartSound builds the device and the samples, takes the
// volumes from the settings record and then opens the output; _UnloadSampleResources takes it all
// down again. The settings must therefore be loaded before the start. They hold the volumes
// unscaled, and KZMasterVolume is applied only as a volume is passed to the device or player, so a
// change of it takes effect once both volumes are set again.
uint16_t KZMasterVolume = 64;

namespace {

// Module state, made at start level 3 and freed by the stop in a fixed order: the song player,
// the device, then the samples.
std::unique_ptr<AuWin32AudioDevice> g_device;
// Entry n holds sample id KZ_FIRST_SAMPLE_ID + n. An entry stays null when its resource is missing
// or unusable.
std::unique_ptr<std::unique_ptr<KZSample>[]> g_samples;  // KZ_SAMPLE_COUNT entries
std::unique_ptr<AuSongPlayer> g_songPlayer;

// Tried in this order for each id, and the first type that has the resource wins: a wave hides an
// Ogg of the same id.
const struct {
  KZTypeCode type;
  int kind;  // as AuSetSampleData takes it
} kSampleTypes[] = {{KZ_RESOURCE_WAVE, 1}, {KZ_RESOURCE_ADPCM, 2}, {KZ_RESOURCE_OGG, 3}};

bool isMotoQ() { return KZOemNameEquals(u"MotoQ", 0) != 0; }

// 256 is full volume: with a master of 64, 256 gives 64 and 128 gives 32. The product is formed in
// 32 bits, since 16 would overflow before the shift.
uint16_t scaled(uint16_t volume) { return uint16_t((uint32_t(KZMasterVolume) * volume) >> 8); }

// The range is checked before the subtraction, as an id below the first would wrap to a huge
// index. An unloaded entry gives null just like an id out of range, so callers need a single test.
KZSample* loadedSample(uint32_t id) {
  if (g_samples == nullptr || id < KZ_FIRST_SAMPLE_ID || id >= KZ_FIRST_SAMPLE_ID + uint32_t(KZ_SAMPLE_COUNT)) return nullptr;
  KZSample* s = g_samples[id - KZ_FIRST_SAMPLE_ID].get();
  return (s != nullptr && s->m_descriptor != nullptr) ? s : nullptr;
}

// Muting yields 0 here and leaves the stored volume alone, so unmuting brings the old level back.
uint16_t musicPlayerVolume() {
  const kzSPrefs* p = KZGetSPrefs();
  return p->trackerMuted0 ? 0 : scaled(p->trackerVolume0);
}

// The first song creates the player and later songs reuse it. A volume set while no player existed
// reached only the settings, so a new player is given it here.
void makeSongPlayer(AuSong* song) {
  if (g_songPlayer != nullptr || song == nullptr) return;
  g_songPlayer = song->createPlayer();
  if (g_songPlayer) g_songPlayer->setVolume(musicPlayerVolume());
}

// The player takes its tick off the mixer under the device lock as it goes.
void deleteSongPlayer() { g_songPlayer.reset(); }

// "folder\name", without doubling a separator the folder already ends with.
void joinPath(WCHAR* out, size_t capacity, const WCHAR* folder, const WCHAR* name) {
  const size_t n = wcslen(folder);
  const bool separated = n > 0 && (folder[n - 1] == u'\\' || folder[n - 1] == u'/');
  swprintf(out, capacity, separated ? u"%s%s" : u"%s\\%s", folder, name);
}

}  // namespace

KZSample::~KZSample() {
  // The descriptor plays the resource's bytes: it goes first.
  m_descriptor.reset();
  m_resource.reset();
}

AuAudioDevice* KZGetSoundDevice() { return g_device.get(); }
const std::unique_ptr<KZSample>* KZGetSampleTable() { return g_samples.get(); }
int32_t KZGetSampleCount() { return KZ_SAMPLE_COUNT; }

// Fails when the device cannot be made or configured, or the table not allocated. A repeated call
// keeps the existing device and loaded samples.
KZErrorCode KZStartSound() {
  if (g_device == nullptr) g_device = AuWin32AudioDevice::create();
  if (g_device == nullptr) return KZ_ERR_FAILED;
  if (g_device->configure() != 0) {
    g_device.reset();
    return KZ_ERR_FAILED;
  }
  if (!KZIsSmartphone()) g_device->setStereo(1);
  // The table has to exist before the load below, which does nothing without it.
  if (g_samples == nullptr) {
    g_samples.reset(new (std::nothrow) std::unique_ptr<KZSample>[KZ_SAMPLE_COUNT]);
    if (g_samples == nullptr) return KZ_ERR_NO_MEMORY;
  }
  _LoadSampleResources();  // a game without effects still runs
  kzSPrefs* p = KZGetSPrefs();
  // Only until the volumes have first been set; afterwards the flag keeps the user's own levels
  // from being overwritten.
  if (p->trackerVolumeSet == 0) {
    // This value lasts only if KZApplySoundProfile below finds the profile unknown; the other
    // profiles set the master volume anew.
    if (isMotoQ()) KZMasterVolume = 32;
    p->trackerVolume0 = 256;
    p->trackerVolume1 = 256;
    p->trackerVolumeSet = 1;
  }
  KZSetSoundEffectVolume(p->trackerVolume1);
  KZSetMusicVolume(p->trackerVolume0);
  KZApplySoundProfile();
  KZSetSampleReloadHooks(_DeleteAllSamples, _LoadSampleResources);
  // An output that cannot be opened (no sound card, or none that takes the format) leaves the
  // device closed: the game runs silent, and each later enable tries the output again.
  g_device->open(true);
  return KZ_OK;
}

KZErrorCode _UnloadSampleResources() {
  // Unhooked first, so that no reload can refill the table while it is being taken down.
  KZSetSampleReloadHooks(nullptr, nullptr);
  // The player goes first: it takes its tick off the device's mixer as it is deleted.
  deleteSongPlayer();
  if (g_device != nullptr) {
    g_device->open(false);
    g_device.reset();
  }
  // The device is already gone, so this skips the mixer and just frees the entries.
  _DeleteAllSamples();
  g_samples.reset();
  return KZ_OK;
}

// Fills only empty entries, so it can run again after a partial load or a delete. The status
// counts new loads alone: with a full table it is KZ_ERR_UNSUPPORTED_FORMAT.
KZErrorCode _LoadSampleResources() {
  if (g_device == nullptr || g_samples == nullptr) return KZ_OK;
  int loaded = 0;
  for (int n = 0; n < KZ_SAMPLE_COUNT; ++n) {
    if (g_samples[n] != nullptr) continue;
    std::unique_ptr<KZSample> s(new (std::nothrow) KZSample());
    if (s == nullptr || _LoadSampleResource(s.get(), uint16_t(KZ_FIRST_SAMPLE_ID + n)) != KZ_OK) continue;
    g_samples[n] = std::move(s);
    ++loaded;
  }
  return loaded > 0 ? KZ_OK : KZ_ERR_UNSUPPORTED_FORMAT;
}

KZErrorCode _LoadSampleResource(KZSample* sample, uint16_t id) {
  CKZResourceManager* manager = KZGetResourceManager();
  if (sample == nullptr || manager == nullptr) return KZ_ERR_NOT_FOUND;
  std::unique_ptr<KZResource> r;
  int kind = 0;
  for (const auto& t : kSampleTypes) {
    if ((r = manager->getResource(t.type, id, 0)) != nullptr) {
      kind = t.kind;
      break;
    }
  }
  if (r == nullptr) return KZ_ERR_NOT_FOUND;
  if (r->getData() == nullptr || r->size == 0) return KZ_ERR_FAILED;
  // Declared after r, so that an early return destroys the descriptor before the bytes it refers
  // to.
  std::unique_ptr<AuSampleDescriptor> d(new (std::nothrow) AuSampleDescriptor);
  if (d == nullptr) return KZ_ERR_FAILED;
  AuInitSampleDescriptor(d.get());
  if (AuSetSampleData(d.get(), r->getData(), r->size, kind) != 0) return KZ_ERR_FAILED;
  // Handed over only after every step succeeded; a failed load leaves the sample as it was. The
  // sample must keep the resource for as long as the descriptor.
  sample->m_descriptor = std::move(d);
  sample->m_resource = std::move(r);
  return KZ_OK;
}

void _DeleteAllSamples() {
  if (g_device != nullptr) {
    // Stopping a voice leaves an Ogg stream open over the sample's bytes, which the decoder may
    // still read: every channel also lets go of its sample before the bytes are freed.
    AuDeviceLock hold(g_device.get());
    AuMixer* mixer = g_device->getMixer();
    mixer->stopAll();
    for (int c = 0; c < AuMixer::kChannels; ++c) mixer->channel(c).setSample(nullptr, nullptr, nullptr, 0, AU_FORMAT_U8);
  }
  if (g_samples == nullptr) return;
  // The table itself stays, ready for _LoadSampleResources to refill.
  for (int n = 0; n < KZ_SAMPLE_COUNT; ++n) g_samples[n].reset();
}

// --- playing and queries -------------------------------------------------------------------------

int32_t KZEnableSound(uint8_t on) { return g_device ? g_device->open(on != 0) : -1; }
int32_t KZUpdateSound() { return g_device ? g_device->update() : 0; }
int32_t KZStopAllSounds() { return g_device ? g_device->stopAll() : 0; }

// Returns -1 both without a device and for a sample that is not loaded.
int32_t KZPlaySample(uint16_t id, int16_t priority, int32_t* channelOut, uint8_t flag) {
  KZSample* s = loadedSample(id);
  if (g_device == nullptr || s == nullptr) return -1;
  return g_device->playSample(s->m_descriptor.get(), KZ_SAMPLE_PERIOD, priority, channelOut, flag);
}

int32_t KZPlaySampleRecord(const KZSampleRecord* record) {
  if (g_device == nullptr || record == nullptr) return 0;
  // Bit 0x2000 of the record's id is not part of the sample number and is masked off before the
  // lookup. A missing sample is passed over silently, and the result is 0 either way.
  if (KZSample* s = loadedSample(record->id & ~0x2000u))
    g_device->playSample(s->m_descriptor.get(), KZ_SAMPLE_PERIOD, record->priority, nullptr, 0);
  return 0;
}

uint8_t KZIsSamplePlaying(uint16_t id) {
  KZSample* s = loadedSample(id);
  return (g_device != nullptr && g_device->getDeviceType() != 0 && s != nullptr && s->m_descriptor->busy) ? 1 : 0;
}

AuMixerChannel* KZGetMixerChannel(int32_t index) {
  if (g_device == nullptr) return nullptr;
  AuMixer* mixer = g_device->getMixer();
  // The index wraps at 32, so 33 means channel 1 and -1 means 31; a result at or past the mixer's
  // channel count gives null.
  const int i = index & 31;
  return i < mixer->channelCount() ? &mixer->channel(i) : nullptr;
}

int32_t KZGetSoundDeviceType() { return g_device ? g_device->getDeviceType() : 0; }
uint8_t KZIsSoundAvailable() { return g_device ? uint8_t(g_device->isSoundAvailable() & 0xFF) : 0; }

int32_t KZConvertAllSamples() {
  if (g_device == nullptr || g_samples == nullptr) return 0;
  for (int n = 0; n < KZ_SAMPLE_COUNT; ++n)
    if (g_samples[n] != nullptr && g_samples[n]->m_descriptor != nullptr) AuConvertSample(g_samples[n]->m_descriptor.get(), AU_SAMPLE_PCM);
  return 0;
}

// --- volumes ---------------------------------------------------------------------------------------

void KZSetSoundEffectVolume(uint16_t volume) {
  KZGetSPrefs()->trackerVolume1 = volume;
  if (g_device) g_device->setVolume(scaled(volume));
}

uint16_t KZGetSoundEffectVolume() { return KZGetSPrefs()->trackerVolume1; }
// Loudness 1 shows up only in this query. KZSetLoudness does not touch the device's volume, so a
// caller wanting silence has to ask here.
uint16_t KZGetEffectiveSoundEffectVolume() { return KZGetSPrefs()->loudness == 1 ? 0 : KZGetSPrefs()->trackerVolume1; }
void KZSetLoudness(uint32_t loudness) { KZGetSPrefs()->loudness = loudness; }
uint32_t KZGetLoudness() { return KZGetSPrefs()->loudness; }

void KZApplySoundProfile() {
  switch (KZGetSoundProfile()) {
    // An unknown profile keeps the current master volume.
    case KZ_PROFILE_UNKNOWN: break;
    case KZ_PROFILE_SILENT:
    case KZ_PROFILE_VIBRATE: KZMasterVolume = 0; break;
    default: KZMasterVolume = isMotoQ() ? 32 : 64; break;
  }
  // Setting the stored volumes again pushes the new master volume out: at master 32, a stored 256
  // reaches the device as 32.
  KZSetSoundEffectVolume(KZGetSPrefs()->trackerVolume1);
  KZSetMusicVolume(KZGetSPrefs()->trackerVolume0);
}

void KZSetMusicVolume(uint16_t volume) {
  KZGetSPrefs()->trackerVolume0 = volume;
  if (g_songPlayer) g_songPlayer->setVolume(musicPlayerVolume());
}

void KZSetMusicMuted(uint8_t muted) {
  KZGetSPrefs()->trackerMuted0 = muted;
  // Sets the unchanged volume again, because that call is what passes the mute state to the
  // player.
  KZSetMusicVolume(KZGetSPrefs()->trackerVolume0);
}

uint16_t KZGetMusicVolume() { return KZGetSPrefs()->trackerVolume0; }
uint8_t KZIsMusicMuted() { return KZGetSPrefs()->trackerMuted0; }
uint16_t KZGetEffectiveMusicVolume() { return KZGetSPrefs()->trackerMuted0 ? 0 : KZGetSPrefs()->trackerVolume0; }

// --- music helpers ---------------------------------------------------------------------------------

int32_t _LoadSongFromMusicFolders(AuSong* song, const WCHAR* name) {
  if (song == nullptr || name == nullptr) return -1;
  WCHAR path[MAX_PATH * 2];
  const KZAppConfiguration* config = KZGetConfiguration();
  if (config != nullptr && config->musicFolder[0] != 0) {
    joinPath(path, MAX_PATH * 2, config->musicFolder, name);
    if (song->load(path) == 0) return 0;
  }
  WCHAR folder[MAX_PATH];
  // Leaves a valid empty string should the directory query write nothing.
  folder[0] = 0;
  KZGetAppDirectory(folder);
  joinPath(path, MAX_PATH * 2, folder, name);
  return song->load(path);
}

int32_t _PlaySongFile(AuSong* song, const WCHAR* name, const WCHAR*) {
  if (song == nullptr) return -1;
  // The player is made even if the load then fails. It is not given the song here; KZRestartSong
  // does that.
  makeSongPlayer(song);
  return _LoadSongFromMusicFolders(song, name);
}

int32_t _PlayS3MFile(AuSong* song, const WCHAR* name) { return _PlaySongFile(song, name, u".s3m"); }
int32_t _PlayITFile(AuSong* song, const WCHAR* name) { return _PlaySongFile(song, name, u".it"); }

void KZRestartSong(AuSong* song) {
  makeSongPlayer(song);
  if (g_songPlayer == nullptr) return;
  // The old song is detached and given a short pause before the new one goes in. The device is
  // attached last, when the song and the first music channel are already set.
  g_songPlayer->setSong(nullptr);
  KZSleep(10);
  if (song != nullptr) g_songPlayer->setSong(song);
  if (g_device != nullptr) g_device->stopAllChannels();
  g_songPlayer->setFirstMusicChannel(4);
  if (g_device != nullptr) g_songPlayer->attachDevice(g_device.get());
}

AuSongPlayer* KZGetSongPlayer() { return g_songPlayer.get(); }
uint8_t KZIsSongLoaded() { return (g_songPlayer != nullptr && g_songPlayer->song() != nullptr) ? 1 : 0; }
// Reports that the player's song has its data loaded, not that it can be heard: a muted song still
// counts.
uint8_t KZIsSongPlaying() { return (KZIsSongLoaded() && g_songPlayer->song()->m_loaded) ? 1 : 0; }
