// The audio device over the platform's waveform-audio output: 16-bit PCM at the mixer's rate
// (22050 Hz), mono or stereo, two buffers of 2560 frames refilled from the driver's callback on
// its own thread while holding the device's lock. With no output device at all it runs silent.
// Only one such device is open at a time: the two wave headers and the running flag are shared.
#pragma once

#include <memory>

#include "au_device.h"
#include "wce_audio.h"

class AuWin32AudioDevice : public AuMultichannelAudioDevice {
 public:
  static constexpr int kBufferFrames = 2560;

  static std::unique_ptr<AuWin32AudioDevice> create();  // null when out of memory
  ~AuWin32AudioDevice() override;

  int configure() override;
  int close() override { return open(false); }
  int open(bool on) override;
  int playSample(AuSampleDescriptor* descriptor, uint16_t period, int16_t priority, int32_t* channelOut,
                 uint8_t flag) override;
  int stopAll() override;
  int setVolume(uint16_t volume) override;
  int16_t getVolume() override { return int16_t(m_effectsVolume); }
  int update() override { return flushTriggers(); }
  int getDeviceType() override { return 3; }

  HWAVEOUT handle() const { return m_handle; }
  uint32_t deviceIndex() const { return m_deviceIndex; }
  // The callback's context: the buffer counter counts every refill attempt.
  AuCallbackContext* callbackContext() { return &m_context; }
  static bool isRunning();

 private:
  AuWin32AudioDevice() = default;

  HWAVEOUT m_handle = nullptr;
  uint32_t m_deviceIndex = 0;
  // What the device owns while it is open; the callback context and the shared header pointer
  // only view them, and are cleared before they go.
  std::unique_ptr<AuCriticalSection> m_lock;
  std::unique_ptr<WAVEHDR[]> m_headers;
  std::unique_ptr<char[]> m_buffers[2];
};

void CALLBACK _WaveOutCallback(HWAVEOUT handle, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);
int _FillAndQueueBuffer(HWAVEOUT handle, WAVEHDR* header, AuCallbackContext* context);
