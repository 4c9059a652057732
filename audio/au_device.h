// Audio devices: the abstract interface through which the system makes sound, and the part that is
// the same for every output: the embedded mixer, the sound-effect channels chosen by priority, the
// volumes and the lock that the output thread holds while it mixes.
// The output itself (waveform audio) is in au_waveout_device.h; nothing here talks to the platform
// beyond the critical section.
#pragma once

#include <cstdint>

#include "au_critical_section.h"
#include "au_mixer.h"
#include "au_sample.h"

class AuAudioDevice {
 public:
  virtual ~AuAudioDevice() {}
  virtual int configure() = 0;
  virtual int close() = 0;
  virtual int open(bool on) = 0;
  // Period 65535 plays at the sample's own rate.
  virtual int playSample(AuSampleDescriptor* descriptor, uint16_t period, int16_t priority, int32_t* channelOut,
                         uint8_t flag) = 0;
  virtual int stopAll() = 0;
  virtual int setVolume(uint16_t volume) = 0;
  virtual int16_t getVolume() = 0;
  virtual int update() = 0;
  virtual int getDeviceType() = 0;
  virtual int canControlChannels() = 0;
  virtual int isSoundAvailable() = 0;
  virtual int reservedQuery() = 0;
};

struct AuTriggerSlot {
  uint8_t pending;
  AuSampleDescriptor* descriptor;
  uint16_t period;
  uint16_t priority;  // the sound's priority minus one
  uint8_t flag;
};

// What the output callback needs: the mixer and the lock it mixes under (null while closed).
struct AuCallbackContext {
  uint32_t bufferCount;
  AuMixer* mixer;
  AuCriticalSection* lock;
};

class AuMultichannelAudioDevice : public AuAudioDevice {
 public:
  static constexpr int kTriggerSlots = 4;

  AuMultichannelAudioDevice();
  ~AuMultichannelAudioDevice() override;

  int canControlChannels() override { return 1; }
  int isSoundAvailable() override { return 1; }
  int reservedQuery() override { return 1; }

  int startSample(AuSampleDescriptor* descriptor, uint16_t period, int16_t priority, int32_t* channelOut, uint8_t flag);
  void _StartMixerSound(AuSampleDescriptor* descriptor, uint16_t period, int channel);
  int flushTriggers();
  void setEffectsVolume(uint16_t volume);
  void stopAllChannels();
  AuMixer* getMixer() { return &m_mixer; }
  void setStereo(uint8_t stereo);
  uint16_t getEffectsVolume() const { return m_effectsVolume; }
  void setEffectChannelCount(uint16_t count) { m_effectChannelCount = count; }
  uint16_t getEffectChannelCount() const { return m_effectChannelCount; }
  const AuTriggerSlot& triggerSlot(int i) const { return m_triggers[i]; }
  void lock();
  void unlock();

 protected:
  // Effect channels that have a trigger slot and a mixer channel.
  int usableEffectChannels() const;

  uint16_t m_effectsVolume = 256;
  uint16_t m_otherVolume = 256;
  uint16_t m_effectChannelCount = 1;
  AuTriggerSlot m_triggers[kTriggerSlots];
  AuCallbackContext m_context;
  AuMixer m_mixer;
};

// Holds a device's lock for a scope; a device without a lock (closed) is not locked.
class AuDeviceLock {
 public:
  explicit AuDeviceLock(AuMultichannelAudioDevice* device) : m_device(device) {
    if (m_device) m_device->lock();
  }
  ~AuDeviceLock() {
    if (m_device) m_device->unlock();
  }
  AuDeviceLock(const AuDeviceLock&) = delete;
  AuDeviceLock& operator=(const AuDeviceLock&) = delete;

 private:
  AuMultichannelAudioDevice* m_device;
};
