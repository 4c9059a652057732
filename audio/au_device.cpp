// The multichannel device (see au_device.h): effect channels chosen by priority, their volumes,
// and the lock shared with the output thread.
#include "au_device.h"

#include <algorithm>
#include <cstring>

// Puts sound effects onto the channels of the embedded mixer and sets their volume. A request
// enters through startSample, which picks a channel under the device lock, records the request in
// that channel's trigger slot and passes it to _StartMixerSound, which loads and starts the mixer
// voice. Slots and voices share an index: slot i belongs to mixer channel i. The lock pointer
// starts null, and while it is null lock and unlock do nothing.
AuMultichannelAudioDevice::AuMultichannelAudioDevice() {
  std::memset(m_triggers, 0, sizeof m_triggers);
  m_context.bufferCount = 0;
  m_context.mixer = &m_mixer;
  m_context.lock = nullptr;
}

AuMultichannelAudioDevice::~AuMultichannelAudioDevice() {}

void AuMultichannelAudioDevice::lock() {
  if (m_context.lock) m_context.lock->enter();
}

void AuMultichannelAudioDevice::unlock() {
  if (m_context.lock) m_context.lock->leave();
}

// The smallest of the three counts, so an index below it is valid both in m_triggers and in the
// mixer: 6 effect channels, 4 slots and 8 mixer channels give 4.
int AuMultichannelAudioDevice::usableEffectChannels() const {
  return std::min<int>({m_effectChannelCount, kTriggerSlots, m_mixer.channelCount()});
}

int AuMultichannelAudioDevice::startSample(AuSampleDescriptor* descriptor, uint16_t period, int16_t priority,
                                           int32_t* channelOut, uint8_t flag) {
  if (descriptor == nullptr) {
    if (channelOut) *channelOut = -1;
    return -5;
  }
  AuDeviceLock hold(this);
  const int e = usableEffectChannels();
  int chosen = -1;
  // An idle channel wins whatever the priority; the search by priority below runs only when this
  // one finds none.
  for (int i = 0; i < e && chosen < 0; ++i)
    if (!m_triggers[i].pending && !m_mixer.channel(i).isPlaying()) chosen = i;
  // A stored priority is the sound's minus one, so equal priority replaces and lower does not.
  for (int i = 0; i < e && chosen < 0; ++i)
    if (int(m_triggers[i].priority) < int(priority)) chosen = i;
  // Finding no channel still returns 0, so the caller learns of it only from the -1 in channelOut.
  if (chosen < 0) {
    if (channelOut) *channelOut = -1;
    return 0;
  }
  AuTriggerSlot& slot = m_triggers[chosen];
  slot.flag = flag;
  slot.pending = 1;
  slot.descriptor = descriptor;
  slot.period = period;
  slot.priority = uint16_t(priority);
  // This takes the lock a second time on the same thread, which works because the critical section
  // is recursive.
  _StartMixerSound(descriptor, period, chosen);
  if (channelOut) *channelOut = chosen;
  slot.pending = 0;
  slot.priority = uint16_t(priority - 1);
  return 0;
}

void AuMultichannelAudioDevice::_StartMixerSound(AuSampleDescriptor* d, uint16_t period, int channel) {
  AuDeviceLock hold(this);
  if (channel < 0 || channel >= m_mixer.channelCount()) return;
  AuMixerChannel& c = m_mixer.channel(channel);
  // A descriptor with nothing playable (empty, or ADPCM not yet converted) must not leave the
  // voice on the sample it played before, whose bytes may be gone.
  if (d->playData == nullptr || d->state != AU_SAMPLE_READY ||
      (d->format != AU_SAMPLE_PCM && d->format != AU_SAMPLE_OGG)) {
    c.setSample(nullptr, nullptr, nullptr, 0, AU_FORMAT_U8);
    c.stop();
    return;
  }
  const uint32_t factor = d->rate == 8000 ? 4281u : AuRateFactorForRate(d->rate);
  const int8_t format = d->format == AU_SAMPLE_OGG ? AU_FORMAT_STREAM : (d->bits == 8 ? AU_FORMAT_U8 : AU_FORMAT_S16);
  // On a nonzero result the voice is stopped and gets no volume, pan or pitch.
  if (c.setSample(d->playData, d->playData + d->playLength, nullptr, factor, format) != 0) {
    c.stop();
    return;
  }
  c.setVolume(int16_t(channel < m_effectChannelCount ? m_effectsVolume : m_otherVolume));
  c.setPan(8);
  if (period != 65535) c.playAtPeriod(period);
  else c.restart(d->rate);
}

int AuMultichannelAudioDevice::flushTriggers() {
  AuDeviceLock hold(this);
  const int e = usableEffectChannels();
  for (int i = 0; i < e; ++i) {
    AuTriggerSlot& slot = m_triggers[i];
    if (!slot.pending) continue;
    if (slot.descriptor) _StartMixerSound(slot.descriptor, slot.period, i);
    slot.pending = 0;
    // The same minus one as in startSample, so a flushed sound is compared by the same rule.
    slot.priority = uint16_t(slot.priority - 1);
  }
  return 0;
}

void AuMultichannelAudioDevice::setEffectsVolume(uint16_t v) {
  AuDeviceLock hold(this);
  m_effectsVolume = v;
  const int n = m_mixer.channelCount();
  const int e = m_effectChannelCount;
  // With 16 mixer channels, 4 effect channels and v = 256 this is (8 * 256) / 4 = 512. The cap in
  // the loop keeps the result within int16_t.
  const int volume = n <= e ? (n * v) / 4 : ((n / 2) * v) / 4;
  for (int i = 0; i < e && i < n; ++i) m_mixer.channel(i).setVolume(int16_t(std::min(volume, 32767)));
}

void AuMultichannelAudioDevice::stopAllChannels() {
  AuDeviceLock hold(this);
  m_mixer.stopAll();
}

void AuMultichannelAudioDevice::setStereo(uint8_t stereo) {
  AuDeviceLock hold(this);
  m_mixer.setStereo(stereo);
}
