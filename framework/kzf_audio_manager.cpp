// The audio manager (see kzf_audio_manager.h).
#include "kzf_audio_manager.h"

#include <algorithm>
#include <new>

#include "kz_settings.h"
#include "kz_system.h"

namespace {

constexpr uint16_t kNativeRate = 65535;  // the device plays the sample at its own rate

// Rounds towards minus infinity, where plain C++ division would round towards zero; b must be
// positive. floorDiv(-1, 12) is -((1 + 11) / 12) = -1, and floorDiv(-13, 12) is -2.
int32_t floorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

CKZFAudioManager::CKZFAudioManager(CKZFObject* parent) : CKZFAudioPort(parent) { setKind(KZF_KIND_AUDIO, this); }

CKZFAudioManager::~CKZFAudioManager() { dropMusic(); }

// A dynamic_cast of a null pointer gives null, so callers need one test for both no device and a
// device of another kind.
AuMultichannelAudioDevice* CKZFAudioManager::multichannel() const {
  return dynamic_cast<AuMultichannelAudioDevice*>(m_pDevice);
}

// The product is taken in 32 bits before the shift, so 256 passes the master volume unchanged and
// 128 halves it. The mute flag gives 0 without touching the stored volume.
uint16_t CKZFAudioManager::musicPlayerVolume() const {
  const kzSPrefs* p = KZGetSPrefs();
  return p->trackerMuted0 ? 0 : uint16_t((uint32_t(KZMasterVolume) * p->trackerVolume0) >> 8);
}

KZFResult CKZFAudioManager::init() {
  if (KZGetSoundDevice() == nullptr) {
    const KZErrorCode r = KZStartSound();
    if (r < 0) return r;
  }
  m_pDevice = KZGetSoundDevice();
  if (m_pDevice == nullptr) return KZF_ERR_MISSING;
  m_pDevice->open(true);  // no output (no sound card) leaves the game silent, not stopped
  m_pSampleTable = KZGetSampleTable();
  // This count bounds the slot tests in startSample and playSampleRecord; samples past the first
  // 64 cannot be reached through them.
  m_effectSlotCount = uint32_t(std::min<int32_t>(64, KZGetSampleCount()));
  // Writes the stored value back to itself for the sake of the setter's other half, which sends it
  // to the device; it has to follow the assignment of m_pDevice.
  setEffectsVolume(KZGetSPrefs()->trackerVolume1);
  setMusicVolume(KZGetSPrefs()->trackerVolume0);
  return KZF_OK;
}

// The music goes while the device is still there, and both borrowed pointers are cleared before
// the samples are unloaded. The result is that of the unloading alone.
KZFResult CKZFAudioManager::shutdown() {
  dropMusic();
  if (m_pDevice != nullptr) m_pDevice->open(false);
  m_pDevice = nullptr;
  // The table goes with the samples: nothing here may reach it afterwards.
  m_pSampleTable = nullptr;
  return _UnloadSampleResources();
}

KZFResult CKZFAudioManager::update() { return m_pDevice ? m_pDevice->update() : 0; }

// --- effects ---------------------------------------------------------------------------------------

int32_t CKZFAudioManager::noteToPeriodOffset(int32_t octave, int32_t semitone) {
  semitone = std::clamp(semitone, 0, 11);
  octave = std::clamp(octave, 0, 15);
  // Each octave up halves the period, and at octave 4 the two shifts cancel: a table entry of 900
  // gives 900 there, 1800 at octave 3 and 450 at octave 5. The result is relative to
  // KZ_SAMPLE_PERIOD, so 0 means no change of pitch.
  return ((int32_t(AuPeriodTable[semitone]) << 4) >> octave) - KZ_SAMPLE_PERIOD;
}

// An id outside the table, an empty slot or a missing device all end the same way: -1 is returned
// and also written to channelOut when the caller gave one.
int32_t CKZFAudioManager::startSample(uint16_t id, int16_t priority, int32_t* channelOut, uint8_t flag) {
  const int32_t slot = int32_t(id) - KZ_FIRST_SAMPLE_ID;
  KZSample* s = (m_pSampleTable != nullptr && slot >= 0 && slot < int32_t(m_effectSlotCount)) ? m_pSampleTable[slot].get() : nullptr;
  if (m_pDevice == nullptr || s == nullptr || s->m_descriptor == nullptr) {
    if (channelOut) *channelOut = -1;
    return -1;
  }
  return m_pDevice->playSample(s->m_descriptor.get(), kNativeRate, priority, channelOut, flag);
}

// Starts the sample first, then adjusts the channel it was given. When nothing is started,
// *channelOut keeps whatever the caller had in it.
void CKZFAudioManager::playSound(uint16_t id, int32_t pan, int32_t note, int32_t volume, int16_t priority, uint8_t loop,
                                 int32_t* channelOut) {
  if (KZGetSPrefs()->loudness == 1) return;
  if (const CKZFApplication* app = getAncestorAs<CKZFApplication>(KZF_KIND_APPLICATION))
    if (app->m_restartRequested || app->m_exitRequested) return;
  // Octave 4 holds notes 0 to 11 and octave 3 the twelve below; a note further out names the
  // octave it lies in rather than a semitone past the table.
  note = std::clamp(note, -48, 47);
  // The clamp above keeps the octave within 0 to 7. Note -1 becomes octave 3, semitone 11; note 14
  // becomes octave 5, semitone 2.
  const int32_t offset = noteToPeriodOffset(4 + floorDiv(note, 12), note - 12 * floorDiv(note, 12));
  // A pan out of range goes to the middle, not to the nearer end.
  if (pan < 0 || pan > 15) pan = 8;
  int32_t channel = -1;
  if (startSample(id, priority, &channel, 1) < 0) return;
  AuMultichannelAudioDevice* device = multichannel();
  if (device != nullptr && channel >= 0) {
    // Held to the end of this block, so the output thread cannot mix the channel with half of its
    // settings changed.
    AuDeviceLock hold(device);
    AuMixer* mixer = device->getMixer();
    const int32_t slot = int32_t(id) - KZ_FIRST_SAMPLE_ID;
    if (channel < mixer->channelCount()) {
      AuMixerChannel& c = mixer->channel(channel);
      c.setPan(pan);
      // A volume of 256 leaves the device's effects volume as it is and 512 doubles it: 512 * 200
      // / 256 = 400. The clamp keeps the narrowing to 16 bits from wrapping.
      c.setVolume(int16_t(std::clamp<int32_t>((volume * int32_t(device->getEffectsVolume())) / 256, -32768, 32767)));
      if (loop) c.setLoop(0);
      // The slot needs no second test, since startSample has already refused an id without a table
      // entry or descriptor.
      c.restart(m_pSampleTable[slot]->m_descriptor->rate);
      // Adding the base back undoes the subtraction in noteToPeriodOffset and gives the absolute
      // period.
      if (offset != 0) c.setPeriod(KZ_SAMPLE_PERIOD + offset);
    }
  }
  if (channelOut) *channelOut = channel;
}

AuMixerChannel* CKZFAudioManager::getChannel(int32_t index) {
  AuMultichannelAudioDevice* device = multichannel();
  if (device == nullptr) return nullptr;
  // The index wraps at 32, so 33 names channel 1 and -1 names channel 31; the mixer's own count is
  // tested after that.
  const int i = index & 31;
  return i < device->getMixer()->channelCount() ? &device->getMixer()->channel(i) : nullptr;
}

uint8_t CKZFAudioManager::isSoundAvailable() { return m_pDevice ? uint8_t(m_pDevice->isSoundAvailable()) : 0; }
uint32_t CKZFAudioManager::getLoudness() { return KZGetSPrefs()->loudness; }

// --- volumes ---------------------------------------------------------------------------------------

void CKZFAudioManager::setEffectsVolume(uint16_t volume) {
  kzSPrefs* p = KZGetSPrefs();
  p->trackerVolume1 = volume;
  // Muting sends 0 to the device but keeps the chosen volume in the settings, which is how
  // setEffectsMuted can bring it back.
  if (m_pDevice) m_pDevice->setVolume(p->trackerMuted1 ? 0 : uint16_t((uint32_t(KZMasterVolume) * volume) >> 8));
}

uint16_t CKZFAudioManager::getEffectsVolume() { return KZGetSPrefs()->trackerVolume1; }

void CKZFAudioManager::setEffectsMuted(uint8_t muted) {
  KZGetSPrefs()->trackerMuted1 = muted;
  setEffectsVolume(KZGetSPrefs()->trackerVolume1);
}

uint8_t CKZFAudioManager::isEffectsMuted() { return KZGetSPrefs()->trackerMuted1; }

void CKZFAudioManager::setMusicVolume(uint16_t volume) {
  KZGetSPrefs()->trackerVolume0 = volume;
  // Without a player the volume is just stored; loadSong and restartSong apply it when they create
  // one.
  if (m_pPlayer) m_pPlayer->setVolume(musicPlayerVolume());
}

uint16_t CKZFAudioManager::getMusicVolume() { return KZGetSPrefs()->trackerVolume0; }

void CKZFAudioManager::setMusicMuted(uint8_t muted) {
  KZGetSPrefs()->trackerMuted0 = muted;
  setMusicVolume(KZGetSPrefs()->trackerVolume0);
}

uint8_t CKZFAudioManager::isMusicMuted() { return KZGetSPrefs()->trackerMuted0; }

// --- music -----------------------------------------------------------------------------------------

void CKZFAudioManager::dropMusic() {
  // The player first: deleting it takes its tick off the mixer under the device lock and stops
  // its voices, so the output thread never reads the song after it is gone.
  m_pPlayer.reset();
  m_pSong.reset();
}

int32_t CKZFAudioManager::loadImpulseTrackerSong(const WCHAR* fileName) {
  // Dropped before the load, so a failed load leaves no music at all. loadSong called directly
  // keeps the old song when the file fails.
  dropMusic();
  return loadSong(std::unique_ptr<AuSong>(new (std::nothrow) AuImpulseTrackerSong()), fileName);
}

int32_t CKZFAudioManager::loadScreamTrackerSong(const WCHAR* fileName) {
  dropMusic();
  return loadSong(std::unique_ptr<AuSong>(new (std::nothrow) AuScreamTrackerSong()), fileName);
}

int32_t CKZFAudioManager::loadSong(std::unique_ptr<AuSong> song, const WCHAR* fileName) {
  if (song == nullptr) return KZF_ERR_NO_MEMORY;
  if (KZGetPlatformVersionCode() == 768) {
    m_pSong = std::move(song);  // kept, without a player
    return KZF_ERR_NOT_HERE;
  }
  // The new song is filled before the old music is touched. Any nonzero result counts as failure,
  // and the new song is deleted on return.
  const int32_t r = _LoadSongFromMusicFolders(song.get(), fileName);
  if (r != 0) return r;
  // A player of the song before goes first, then that song.
  m_pPlayer.reset();
  m_pSong = std::move(song);
  m_pPlayer = m_pSong->createPlayer();
  if (m_pPlayer) m_pPlayer->setVolume(musicPlayerVolume());
  return 0;
}

// A null song silences an existing player; with neither a player nor a song there is nothing to
// do.
void CKZFAudioManager::restartSong(AuSong* song) {
  if (m_pPlayer == nullptr && song != nullptr) {
    m_pPlayer = song->createPlayer();
    if (m_pPlayer) m_pPlayer->setVolume(musicPlayerVolume());
  }
  if (m_pPlayer == nullptr) return;
  // The player holds no song during the pause, so the old one is not in its hands when the next is
  // set.
  m_pPlayer->setSong(nullptr);
  KZSleep(10);
  m_pPlayer->setSong(song);
  if (AuMixer* mixer = m_pPlayer->mixer()) {
    // The lock ends with this block, before the player is attached to the device again.
    AuDeviceLock hold(multichannel());
    mixer->stopAll();
  }
  // Channels 0 to 3 stay with the effects, the same split that useSixChannels sets on the device.
  m_pPlayer->setFirstMusicChannel(4);
  if (m_pDevice != nullptr) m_pPlayer->attachDevice(m_pDevice);
}

void CKZFAudioManager::playSongFrom(int16_t position) {
  // Stored even when no music is loaded: replaySongFrom compares with the last position asked for,
  // not with what is sounding.
  m_songPosition = position;
  if (m_pPlayer == nullptr || m_pSong == nullptr) return;
  if (position >= 0) {
    restartSong(m_pSong.get());
    m_pPlayer->reset();
    // Set after the reset, so that the chosen position is what stands.
    m_pPlayer->setOrder(position);
  } else {
    // The song stays owned, so a later call with a position of 0 or more can play it without
    // loading the file again.
    restartSong(nullptr);
    m_pPlayer->reset();
  }
}

// --- operations the game does not call -------------------------------------------------------------

void CKZFAudioManager::replaySongFrom(int16_t position, uint8_t force) {
  if (force || position != m_songPosition) playSongFrom(position);
}

void CKZFAudioManager::reapplyVolumes() {
  // The stored values do not change; passing them through the setters applies the current
  // KZMasterVolume and mute flags.
  setMusicVolume(getMusicVolume());
  setEffectsVolume(getEffectsVolume());
}

void CKZFAudioManager::setAllMuted(uint8_t muted) {
  setMusicMuted(muted);
  setEffectsMuted(muted);
}

int32_t CKZFAudioManager::stopAllSounds() { return m_pDevice ? m_pDevice->stopAll() : 0; }
int32_t CKZFAudioManager::openDevice(uint8_t on) { return m_pDevice ? m_pDevice->open(on != 0) : -1; }
void CKZFAudioManager::setLoudness(uint32_t loudness) { KZGetSPrefs()->loudness = loudness; }

// Unlike getChannel this does not wrap the index, so the -1 that a failed start reports is
// refused. A channel returned from here also proves that multichannel() is not null, which the
// callers' locks rely on.
AuMixerChannel* CKZFAudioManager::controllableChannel(int32_t channel) {
  if (m_pDevice == nullptr || m_pDevice->canControlChannels() == 0 || channel == -1) return nullptr;
  AuMultichannelAudioDevice* device = multichannel();
  if (device == nullptr || channel < 0 || channel >= device->getMixer()->channelCount()) return nullptr;
  return &device->getMixer()->channel(channel);
}

int32_t CKZFAudioManager::setChannelPan(int32_t channel, int32_t pan) {
  AuMixerChannel* c = controllableChannel(channel);
  if (c == nullptr) return KZF_ERR_NOT_HERE;
  AuDeviceLock hold(multichannel());
  c->setPan(pan);
  return 0;
}

int32_t CKZFAudioManager::setChannelPeriod(int32_t channel, int32_t period) {
  AuMixerChannel* c = controllableChannel(channel);
  if (c == nullptr) return KZF_ERR_NOT_HERE;
  AuDeviceLock hold(multichannel());
  c->setPeriod(period);
  return 0;
}

int32_t CKZFAudioManager::setChannelVolume(int32_t channel, int32_t volume) {
  AuMixerChannel* c = controllableChannel(channel);
  if (c == nullptr) return KZF_ERR_NOT_HERE;
  AuMultichannelAudioDevice* device = multichannel();
  // The scale follows the channel's use: with four effect channels, channel 3 takes the effects
  // volume and channel 4 the music volume. A volume of 128 at a scale of 200 gives 100.
  const int32_t scale = channel < device->getEffectChannelCount() ? device->getEffectsVolume() : musicPlayerVolume();
  AuDeviceLock hold(device);
  c->setVolume(int16_t(std::clamp<int32_t>((volume * scale) / 256, -32768, 32767)));
  return 0;
}

int32_t CKZFAudioManager::setChannelLoop(int32_t channel, uint32_t offset) {
  AuMixerChannel* c = controllableChannel(channel);
  if (c == nullptr) return KZF_ERR_NOT_HERE;
  AuDeviceLock hold(multichannel());
  c->setLoop(offset);
  return 0;
}

int32_t CKZFAudioManager::stopChannel(int32_t channel) {
  AuMixerChannel* c = controllableChannel(channel);
  if (c == nullptr) return KZF_ERR_NOT_HERE;
  AuDeviceLock hold(multichannel());
  c->stop();
  return 0;
}

void CKZFAudioManager::playSampleRecord(const KZSampleRecord* record) {
  if (record == nullptr || m_pDevice == nullptr || m_pSampleTable == nullptr) return;
  // The 0x2000 bit is cleared before the slot is worked out, so an id with it and one without it
  // name the same sample.
  const int32_t slot = int32_t(record->id & ~0x2000u) - KZ_FIRST_SAMPLE_ID;
  if (slot < 0 || slot >= int32_t(m_effectSlotCount) || m_pSampleTable[slot] == nullptr) return;
  m_pDevice->playSample(m_pSampleTable[slot]->m_descriptor.get(), KZ_SAMPLE_PERIOD, record->priority, nullptr, 0);
}

// Its start step never succeeds, so it plays nothing; kept for its callers' sake.
void CKZFAudioManager::playSoundOnChannel(uint16_t, int32_t, int32_t, int32_t, int32_t) {}

int32_t CKZFAudioManager::getDeviceType() { return m_pDevice ? m_pDevice->getDeviceType() : 0; }
uint8_t CKZFAudioManager::isSamplePlaying(uint16_t) { return 0; }

int32_t CKZFAudioManager::useSixChannels() {
  m_sixChannels = 1;
  if (AuMultichannelAudioDevice* device = multichannel()) {
    // Both counts change under one lock, so the output thread meets either the old layout or the
    // new one: channels 0 to 3 for effects, 4 and 5 for music.
    AuDeviceLock hold(device);
    device->getMixer()->setChannelCount(6);
    device->setEffectChannelCount(4);
  }
  return -1;
}
