// The waveform-audio output over the backend's sound: the backend pulls bytes on its audio thread
// and this driver copies them from the queued buffers in order, keeping its place inside a buffer,
// marks each finished buffer done and calls the program back with it on that thread. One right to
// run callbacks (the delivery token) keeps them one at a time and in order, whether they come
// from the audio thread or from waveOutReset; closing takes that right for good, so that after
// waveOutClose no callback runs or will run. Not provided: several open devices, looping buffers.
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "backend.h"
#include "byte_order.h"
#include "wce_audio.h"

namespace {

struct Device {
  std::mutex lock;  // the queue, the headers' flags while queued, the token
  std::condition_variable changed;
  std::deque<WAVEHDR*> queue;
  DWORD position = 0;  // bytes of the first queued buffer already played
  bool delivering = false;
  std::thread::id deliverer;
  bool closing = false;
  LPWAVEOUTPROC callback = nullptr;
  DWORD_PTR instance = 0;
  WAVEFORMATEX format = {};

  HWAVEOUT handle() { return reinterpret_cast<HWAVEOUT>(this); }
  void notify(UINT message, WAVEHDR* header) {
    if (callback) callback(handle(), message, instance, reinterpret_cast<DWORD_PTR>(header), 0);
  }
  // Called with the lock held: true when this thread is inside one of the device's callbacks.
  bool insideCallback() const { return delivering && deliverer == std::this_thread::get_id(); }
};

// The one open device. Kept for the whole run (never destroyed at exit), since the audio thread
// may still ask for it while the program ends.
std::mutex& slotLock() {
  static auto* m = new std::mutex();
  return *m;
}
std::shared_ptr<Device>& slot() {
  static auto* s = new std::shared_ptr<Device>();
  return *s;
}

std::shared_ptr<Device> deviceOf(HWAVEOUT h) {
  std::lock_guard<std::mutex> l(slotLock());
  if (h == nullptr || slot().get() != reinterpret_cast<Device*>(h)) return nullptr;
  return slot();
}

// One level for both channels: 0 silent, 0xFFFF unchanged.
DWORD g_volume = 0xFFFF;
std::mutex g_volumeLock;

DWORD volumeLevel() {
  std::lock_guard<std::mutex> l(g_volumeLock);
  return g_volume;
}

void applyVolume(uint8_t* data, int bytes, int bits) {
  DWORD level = volumeLevel();
  if (level == 0xFFFF) return;
  int32_t gain = int32_t(level + (level >> 15));  // 0..0x10000
  if (bits == 16) {
    for (int i = 0; i + 1 < bytes; i += 2) {
      int32_t s = int16_t(wce::getLE16(data + i));
      s = (s * gain) / 65536;  // toward zero, so that both signs scale alike
      wce::putLE16(data + i, uint16_t(s));
    }
  } else {
    for (int i = 0; i < bytes; ++i) data[i] = uint8_t((int32_t(data[i]) - 128) * gain / 65536 + 128);
  }
}

void deliver(Device& d, const std::vector<WAVEHDR*>& done) {
  for (WAVEHDR* h : done) d.notify(WOM_DONE, h);
}

void releaseToken(Device& d) {
  std::lock_guard<std::mutex> l(d.lock);
  d.delivering = false;
  d.changed.notify_all();
}

// The backend's pull, on its audio thread.
void pull(void*, uint8_t* out, int bytes) {
  std::shared_ptr<Device> d;
  {
    std::lock_guard<std::mutex> l(slotLock());
    d = slot();
  }
  uint8_t silence = (d && d->format.wBitsPerSample == 8) ? 0x80 : 0;
  std::memset(out, silence, size_t(bytes > 0 ? bytes : 0));
  if (!d || bytes <= 0) return;
  std::vector<WAVEHDR*> done;
  {
    std::unique_lock<std::mutex> l(d->lock);
    d->changed.wait(l, [&] { return !d->delivering || d->closing; });
    if (d->closing) return;
    DWORD need = DWORD(bytes), at = 0;
    while (!d->queue.empty()) {
      WAVEHDR* h = d->queue.front();
      DWORD left = h->dwBufferLength - d->position;
      if (left > 0 && need > 0) {
        DWORD n = left < need ? left : need;
        std::memcpy(out + at, h->lpData + d->position, n);
        d->position += n;
        at += n;
        need -= n;
        left -= n;
      }
      if (left > 0) break;
      d->queue.pop_front();
      d->position = 0;
      h->dwFlags = (h->dwFlags | WHDR_DONE) & ~WHDR_INQUEUE;
      done.push_back(h);
    }
    if (!done.empty()) {
      d->delivering = true;
      d->deliverer = std::this_thread::get_id();
    }
  }
  applyVolume(out, bytes, d->format.wBitsPerSample);
  if (!done.empty()) {
    deliver(*d, done);
    releaseToken(*d);
  }
}

bool validHeader(LPWAVEHDR header, UINT size) {
  return header != nullptr && size >= sizeof(WAVEHDR) && (header->lpData != nullptr || header->dwBufferLength == 0);
}

}  // namespace

UINT waveOutGetNumDevs() {
  {
    std::lock_guard<std::mutex> l(slotLock());
    if (slot()) return 1;
  }
  wce::Backend& b = wce::backend();
  int n = b.audioDevices ? b.audioDevices() : 0;
  return n > 0 ? UINT(n) : 0;
}

MMRESULT waveOutOpen(LPHWAVEOUT device, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback, DWORD_PTR instance,
                     DWORD flags) {
  if (format == nullptr) return MMSYSERR_INVALPARAM;
  UINT count = waveOutGetNumDevs();
  if (count == 0) return MMSYSERR_NODRIVER;
  if (deviceId != WAVE_MAPPER && deviceId >= count) return MMSYSERR_BADDEVICEID;
  DWORD kind = flags & CALLBACK_TYPEMASK;
  if (kind != CALLBACK_NULL && kind != CALLBACK_FUNCTION) return MMSYSERR_NOTSUPPORTED;
  if (kind == CALLBACK_FUNCTION && callback == 0) return MMSYSERR_INVALPARAM;
  const WAVEFORMATEX& f = *format;
  if (f.wFormatTag != WAVE_FORMAT_PCM || f.nChannels < 1 || f.nChannels > 2 ||
      (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) || f.nSamplesPerSec < 1000 || f.nSamplesPerSec > 192000 ||
      f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8)
    return WAVERR_BADFORMAT;
  if (flags & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
  if (device == nullptr) return MMSYSERR_INVALPARAM;
  *device = nullptr;

  auto d = std::make_shared<Device>();
  d->callback = kind == CALLBACK_FUNCTION ? reinterpret_cast<LPWAVEOUTPROC>(callback) : nullptr;
  d->instance = instance;
  d->format = f;
  {
    std::lock_guard<std::mutex> l(slotLock());
    if (slot()) return MMSYSERR_ALLOCATED;
    slot() = d;
  }
  if (!wce::backend().audioOpen(int(f.nSamplesPerSec), f.nChannels, f.wBitsPerSample, pull, nullptr)) {
    std::lock_guard<std::mutex> l(slotLock());
    slot().reset();
    return MMSYSERR_NODRIVER;
  }
  *device = d->handle();
  d->notify(WOM_OPEN, nullptr);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT device) {
  std::shared_ptr<Device> d = deviceOf(device);
  if (!d) return MMSYSERR_INVALHANDLE;
  {
    std::unique_lock<std::mutex> l(d->lock);
    if (!d->queue.empty()) return WAVERR_STILLPLAYING;
    if (d->insideCallback()) return MMSYSERR_ERROR;  // it would wait for itself
    d->closing = true;  // no callback starts from now on; a waiting pull gives up
    d->changed.notify_all();
    d->changed.wait(l, [&] { return !d->delivering; });
  }
  {
    std::lock_guard<std::mutex> l(slotLock());
    slot().reset();
  }
  wce::backend().audioClose();  // returns once no pull runs
  d->notify(WOM_CLOSE, nullptr);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT device, LPWAVEHDR header, UINT size) {
  std::shared_ptr<Device> d = deviceOf(device);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (!validHeader(header, size)) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> l(d->lock);
  header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT device, LPWAVEHDR header, UINT size) {
  std::shared_ptr<Device> d = deviceOf(device);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (!validHeader(header, size)) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> l(d->lock);
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT device, LPWAVEHDR header, UINT size) {
  std::shared_ptr<Device> d = deviceOf(device);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (!validHeader(header, size)) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> l(d->lock);
  if (d->closing) return MMSYSERR_INVALHANDLE;
  if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (header->dwFlags & WHDR_INQUEUE) return MMSYSERR_INVALPARAM;  // queued twice would play twice
  header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  d->queue.push_back(header);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT device) {
  std::shared_ptr<Device> d = deviceOf(device);
  if (!d) return MMSYSERR_INVALHANDLE;
  std::vector<WAVEHDR*> done;
  bool nested = false;
  {
    std::unique_lock<std::mutex> l(d->lock);
    nested = d->insideCallback();
    if (!nested) {
      // Callbacks already running come first, so that buffers still come back in order.
      d->changed.wait(l, [&] { return !d->delivering; });
      d->delivering = true;
      d->deliverer = std::this_thread::get_id();
    }
    for (WAVEHDR* h : d->queue) {
      h->dwFlags = (h->dwFlags | WHDR_DONE) & ~WHDR_INQUEUE;
      done.push_back(h);
    }
    d->queue.clear();
    d->position = 0;
  }
  deliver(*d, done);
  if (!nested) releaseToken(*d);
  return MMSYSERR_NOERROR;
}

namespace {
bool volumeTarget(HWAVEOUT device) {
  // The open handle, or a device id (0 is the default device) in the handle's place.
  if (reinterpret_cast<ULONG_PTR>(device) < waveOutGetNumDevs() || reinterpret_cast<ULONG_PTR>(device) == 0) return true;
  return deviceOf(device) != nullptr;
}
}  // namespace

MMRESULT waveOutGetVolume(HWAVEOUT device, LPDWORD volume) {
  if (volume == nullptr) return MMSYSERR_INVALPARAM;
  if (!volumeTarget(device)) return MMSYSERR_INVALHANDLE;
  DWORD level = volumeLevel();
  *volume = level | (level << 16);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutSetVolume(HWAVEOUT device, DWORD volume) {
  if (!volumeTarget(device)) return MMSYSERR_INVALHANDLE;
  std::lock_guard<std::mutex> l(g_volumeLock);
  g_volume = volume & 0xFFFF;
  return MMSYSERR_NOERROR;
}
