// The waveform-audio device (see au_waveout_device.h). The running flag is atomic and is tested
// before the callback touches the lock or the buffers, so a completion that arrives while or after
// the device closes does nothing; closing clears the flag first, lets the driver return every
// buffer and finish its callbacks, and only then frees the buffers and the lock.
#include "au_waveout_device.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {
WAVEHDR* g_headers = nullptr;  // the open device's two buffers in flight, which it owns
// Set only once a device's handle, headers and buffers are all in place, and cleared as the first
// step of closing.
std::atomic<uint8_t> g_running{0};
}  // namespace

bool AuWin32AudioDevice::isRunning() { return g_running.load() != 0; }

// The constructor is private, so std::make_unique could not reach it; the nothrow new turns a
// failed allocation into a null pointer.
std::unique_ptr<AuWin32AudioDevice> AuWin32AudioDevice::create() {
  return std::unique_ptr<AuWin32AudioDevice>(new (std::nothrow) AuWin32AudioDevice());
}

// Harmless after an earlier close, since open(false) returns at once when the context has no lock.
AuWin32AudioDevice::~AuWin32AudioDevice() { open(false); }

// Resets the mixer to four mono channels at 22050 Hz. open() reads the stereo setting and the rate
// to build the wave format, so these must be set before it.
int AuWin32AudioDevice::configure() {
  AuDeviceLock hold(this);
  m_effectChannelCount = 4;
  m_mixer.setChannelCount(4);
  m_mixer.setStereo(0);
  m_mixer.setMixRate(22050);
  m_mixer.setTickCallback(nullptr, nullptr);
  return 0;
}

// Returns 1 when the buffer was refilled and queued, or when the device is closed; 0 when the
// buffer is still queued or the driver refused it.
int _FillAndQueueBuffer(HWAVEOUT handle, WAVEHDR* header, AuCallbackContext* context) {
  // Closed (or closing): the lock and the buffers may already be gone.
  if (!g_running.load() || context == nullptr || context->lock == nullptr || header == nullptr) return 1;
  context->lock->enter();
  ++context->bufferCount;
  // Tested again because closing may have begun while this thread waited for the lock.
  if (!g_running.load()) {
    context->lock->leave();
    return 1;
  }
  // A finished buffer is unprepared and its flags cleared before reuse. A new header has no flags
  // set, so it passes both tests and goes straight to rendering.
  if (header->dwFlags & WHDR_DONE) {
    waveOutUnprepareHeader(handle, header, sizeof(WAVEHDR));
    header->dwFlags = 0;
  } else if (header->dwFlags & WHDR_PREPARED) {
    context->lock->leave();
    return 0;  // still queued
  }
  // A frame is 4 bytes in stereo and 2 in mono, so 10240 or 5120 bytes both give 2560 frames.
  const int frames = int(header->dwBufferLength / (context->mixer->stereo() ? 4 : 2));
  context->mixer->render(reinterpret_cast<int16_t*>(header->lpData), frames);
  int result = 1;
  if (waveOutPrepareHeader(handle, header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR ||
      waveOutWrite(handle, header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR)
    result = 0;
  context->lock->leave();
  return result;
}

// Tries both headers without asking which one finished: the one still queued is left alone. The
// buffer counter therefore rises by two for a normal completion.
void CALLBACK _WaveOutCallback(HWAVEOUT handle, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR) {
  if (message != WOM_DONE || !g_running.load()) return;
  auto* context = reinterpret_cast<AuCallbackContext*>(instance);
  _FillAndQueueBuffer(handle, &g_headers[0], context);
  _FillAndQueueBuffer(handle, &g_headers[1], context);
}

int AuWin32AudioDevice::open(bool on) {
  if (!on) {
    // This also keeps a device that never opened from clearing the running flag that another one
    // shares.
    if (m_context.lock == nullptr) return 0;  // not open
    g_running.store(0);
    if (m_handle != nullptr) {
      // Returns every queued buffer; the callbacks that brings find the flag clear.
      waveOutReset(m_handle);
      waveOutClose(m_handle);
    }
    // Waits for any refill still holding the lock before the buffers go.
    m_context.lock->enter();
    for (int i = 0; i < 2; ++i) {
      if (g_headers != nullptr) g_headers[i].lpData = nullptr;
      m_buffers[i].reset();
    }
    m_context.lock->leave();
    g_headers = nullptr;
    m_headers.reset();
    m_handle = nullptr;
    m_context.lock = nullptr;
    m_lock.reset();
    return 0;
  }

  if (g_running.load()) return 0;
  std::unique_ptr<AuCriticalSection> lock(new (std::nothrow) AuCriticalSection());
  std::unique_ptr<WAVEHDR[]> headers(new (std::nothrow) WAVEHDR[2]);
  if (lock == nullptr || headers == nullptr) return -1;
  // Filled in before waveOutOpen, which hands the context's address to the callback.
  m_context.lock = lock.get();
  m_context.mixer = &m_mixer;

  WAVEFORMATEX format;
  std::memset(&format, 0, sizeof format);
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = m_mixer.stereo() ? 2 : 1;
  format.nSamplesPerSec = m_mixer.mixRate();
  // Two bytes per sample: mono at 22050 Hz gives 44100 bytes per second, stereo 88200.
  format.nBlockAlign = WORD(format.nChannels * 2);
  format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
  format.wBitsPerSample = 16;
  format.cbSize = 18;

  const UINT devices = waveOutGetNumDevs();
  m_handle = nullptr;
  // Takes the first device that accepts the format.
  for (UINT i = 0; i < devices; ++i) {
    HWAVEOUT h = nullptr;
    if (waveOutOpen(&h, i, &format, reinterpret_cast<DWORD_PTR>(&_WaveOutCallback),
                    reinterpret_cast<DWORD_PTR>(&m_context), CALLBACK_FUNCTION) == MMSYSERR_NOERROR) {
      m_handle = h;
      m_deviceIndex = i;
      break;
    }
  }
  // Having no devices counts as success, but having some that all refuse is a failure.
  bool ok = devices == 0 || m_handle != nullptr;
  std::memset(headers.get(), 0, sizeof(WAVEHDR) * 2);
  const DWORD bytes = DWORD(format.nBlockAlign) * kBufferFrames;
  // Locals own the memory until everything has succeeded, so the failure return frees it by
  // itself.
  std::unique_ptr<char[]> buffers[2];
  for (int i = 0; i < 2 && ok; ++i) {
    buffers[i].reset(new (std::nothrow) char[bytes]);
    headers[i].lpData = buffers[i].get();
    headers[i].dwBufferLength = bytes;
    ok = buffers[i] != nullptr;
  }
  if (!ok) {
    if (m_handle != nullptr) waveOutClose(m_handle);
    m_handle = nullptr;
    m_context.lock = nullptr;
    return -1;
  }
  m_lock = std::move(lock);
  m_headers = std::move(headers);
  for (int i = 0; i < 2; ++i) m_buffers[i] = std::move(buffers[i]);
  g_headers = m_headers.get();
  // Must come after the headers are published and before the first fills, which do nothing while
  // the flag is clear.
  g_running.store(1);
  // Queues both buffers, so one can play while the other is refilled; completions drive the
  // refills from here on.
  _FillAndQueueBuffer(m_handle, &g_headers[0], &m_context);
  _FillAndQueueBuffer(m_handle, &g_headers[1], &m_context);
  return 0;
}

int AuWin32AudioDevice::playSample(AuSampleDescriptor* descriptor, uint16_t period, int16_t priority,
                                   int32_t* channelOut, uint8_t flag) {
  // ADPCM samples are converted to PCM before they start; if that fails, no channel is started and
  // the caller's channel is set to -1.
  if (descriptor != nullptr && descriptor->format == AU_SAMPLE_ADPCM &&
      AuConvertSample(descriptor, AU_SAMPLE_PCM) != 0) {
    if (channelOut) *channelOut = -1;
    return -18;
  }
  return startSample(descriptor, period, priority, channelOut, flag);
}

int AuWin32AudioDevice::stopAll() {
  stopAllChannels();
  return 0;
}

int AuWin32AudioDevice::setVolume(uint16_t volume) {
  setEffectsVolume(volume);
  return 0;
}
