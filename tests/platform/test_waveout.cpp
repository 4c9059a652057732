// Waveform audio with pulls made by the test: no output means no devices, formats checked, buffers
// played in order across pulls, refilled from inside the callback, returned in order by a reset,
// a close that waits for a late callback and runs none after it, and the volume's low word.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backend.h"
#include "byte_order.h"
#include "wce_audio.h"

namespace {

// A sound output whose pulls the test makes, from whichever thread it likes.
struct FakeOutput {
  // The backend's functions take no object, so the state is static and outlives each test; SetUp
  // resets this value and the open count.
  static inline int devices = 1;
  static inline std::mutex pulling;  // held while a pull runs, as a real driver's thread would be
  // Null while no output is open, which is how pump knows to return nothing.
  static inline wce::AudioPull pull = nullptr;
  static inline void* context = nullptr;
  static inline int opens = 0;

  static int audioDevices() { return devices; }
  static bool audioOpen(int, int, int, wce::AudioPull p, void* c) {
    // Waits for a running pull to end, so the function and its context never change under it. The
    // mutex is not recursive: opening or closing the output from inside a callback would block on
    // the pull that made the call.
    std::lock_guard<std::mutex> l(pulling);
    pull = p;
    context = c;
    ++opens;
    return true;
  }
  static void audioClose() {
    std::lock_guard<std::mutex> l(pulling);
    pull = nullptr;
  }
  static uint64_t ticks() { return 0; }
  // Pulls `bytes` on the calling thread; empty when no output is open.
  static std::vector<uint8_t> pump(int bytes) {
    std::lock_guard<std::mutex> l(pulling);
    if (pull == nullptr) return {};
    // Filled with 0xEE so that bytes the layer fails to write are not mistaken for silence, which
    // is 0.
    std::vector<uint8_t> out(size_t(bytes), 0xEE);
    pull(context, out.data(), bytes);
    return out;
  }
  // Plays the part of the driver's thread. It is joined before returning, so whatever the
  // callbacks recorded can be read afterwards without a race.
  static std::vector<uint8_t> pumpOnOtherThread(int bytes) {
    std::vector<uint8_t> out;
    std::thread t([&] { out = pump(bytes); });
    t.join();
    return out;
  }
};

struct Event {
  UINT message;
  // The callback's first parameter; the tests use it as a header only for WOM_DONE.
  WAVEHDR* header;
  std::thread::id thread;
};

// Collects callbacks, which may arrive on the pulling thread while the test's own thread reads.
struct Recorder {
  std::mutex lock;
  std::vector<Event> events;
  // Headers of the finished buffers, in order of arrival. Takes the lock itself, so the caller
  // must not hold it.
  std::vector<WAVEHDR*> done() {
    std::lock_guard<std::mutex> l(lock);
    std::vector<WAVEHDR*> out;
    for (auto& e : events)
      if (e.message == WOM_DONE) out.push_back(e.header);
    return out;
  }
};

// The instance value must point to a Recorder. Tests that pass 0 for it expect the open to fail,
// so that no message arrives.
void CALLBACK record(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
  auto* r = reinterpret_cast<Recorder*>(instance);
  std::lock_guard<std::mutex> l(r->lock);
  r->events.push_back({message, reinterpret_cast<WAVEHDR*>(p1), std::this_thread::get_id()});
}

// Derives the dependent fields, which the layer compares: two channels of 16 bits give a block of
// 4 bytes and 88200 bytes a second.
WAVEFORMATEX format(WORD channels, WORD bits) {
  WAVEFORMATEX f = {};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = 22050;
  f.nBlockAlign = WORD(channels * bits / 8);
  f.nAvgBytesPerSec = f.nBlockAlign * 22050;
  f.wBitsPerSample = bits;
  f.cbSize = 18;
  return f;
}

// The header points into the vector of the same object. A copy's header would still point at the
// first object's bytes, so buffers are built in place and passed by reference.
struct Buffer {
  std::vector<char> bytes;
  WAVEHDR header = {};
  explicit Buffer(std::vector<char> b) : bytes(std::move(b)) {
    header.lpData = bytes.data();
    header.dwBufferLength = DWORD(bytes.size());
  }
};

class WaveOut : public ::testing::Test {
 protected:
  void SetUp() override {
    m_backend = wce::Backend{};
    m_backend.name = "fake-output";
    m_backend.ticks = FakeOutput::ticks;
    m_backend.audioDevices = FakeOutput::audioDevices;
    m_backend.audioOpen = FakeOutput::audioOpen;
    m_backend.audioClose = FakeOutput::audioClose;
    wce::setBackend(&m_backend);
    FakeOutput::devices = 1;
    FakeOutput::opens = 0;
    // Full volume before and after each test, so that a level set by one test does not scale the
    // samples of another.
    waveOutSetVolume(nullptr, 0xFFFFFFFF);
  }
  void TearDown() override {
    // Tests that close the device themselves set m_device to null. Otherwise the reset has to come
    // first, because a close is refused while buffers are queued.
    if (m_device) {
      waveOutReset(m_device);
      EXPECT_EQ(waveOutClose(m_device), MMSYSERR_NOERROR);
    }
    waveOutSetVolume(nullptr, 0xFFFFFFFF);
    wce::setBackend(nullptr);
  }
  // An ASSERT in this helper ends only the helper, so the test goes on after a failed open.
  // Without a recorder of its own a test gets its messages in m_events.
  void open(WORD channels = 1, WORD bits = 16, Recorder* r = nullptr, LPWAVEOUTPROC cb = record) {
    WAVEFORMATEX f = format(channels, bits);
    ASSERT_EQ(waveOutOpen(&m_device, 0, &f, reinterpret_cast<DWORD_PTR>(cb),
                          reinterpret_cast<DWORD_PTR>(r ? r : &m_events), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
  }
  // Buffers live in the fixture, so that the reset and close at its end find them.
  Buffer& buffer(std::vector<char> b) { return m_buffers.emplace_back(std::move(b)); }
  // Prepare has to come before write, which refuses a header that is not prepared.
  void queue(Buffer& b) {
    ASSERT_EQ(waveOutPrepareHeader(m_device, &b.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(m_device, &b.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }

  wce::Backend m_backend;
  // A deque, because adding at its end leaves earlier elements where they are; tests hold
  // references and the device holds header addresses.
  std::deque<Buffer> m_buffers;
  HWAVEOUT m_device = nullptr;
  Recorder m_events;
};

std::vector<uint8_t> bytes(std::initializer_list<int> v) {
  std::vector<uint8_t> out;
  for (int x : v) out.push_back(uint8_t(x));
  return out;
}

}  // namespace

TEST_F(WaveOut, NoOutputMeansNoDevicesAndNoOpen) {
  FakeOutput::devices = 0;
  EXPECT_EQ(waveOutGetNumDevs(), 0u);
  WAVEFORMATEX f = format(2, 16);
  HWAVEOUT h = nullptr;
  EXPECT_NE(waveOutOpen(&h, 0, &f, reinterpret_cast<DWORD_PTR>(record), 0, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
  EXPECT_EQ(FakeOutput::opens, 0);
}

TEST_F(WaveOut, FormatsAreCheckedAndAQueryOpensNothing) {
  struct Case {
    const char* what;
    WAVEFORMATEX f;
  };
  // Each format has one wrong field. For `align`, 16-bit stereo needs a block of 4 bytes and gets
  // 2.
  WAVEFORMATEX tag = format(1, 16), channels = format(1, 16), bits = format(1, 16), align = format(2, 16);
  tag.wFormatTag = 2;
  channels.nChannels = 3;
  bits.wBitsPerSample = 12;
  align.nBlockAlign = 2;
  for (const Case& c : {Case{"tag", tag}, Case{"channels", channels}, Case{"bits", bits}, Case{"align", align}}) {
    HWAVEOUT h = nullptr;
    EXPECT_EQ(waveOutOpen(&h, 0, &c.f, reinterpret_cast<DWORD_PTR>(record), 0, CALLBACK_FUNCTION), UINT(WAVERR_BADFORMAT)) << c.what;
  }
  WAVEFORMATEX good = format(2, 16);
  // A query needs neither a handle nor a callback, and the open count below shows that the backend
  // was not asked.
  EXPECT_EQ(waveOutOpen(nullptr, 0, &good, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
  EXPECT_EQ(FakeOutput::opens, 0);
  HWAVEOUT h = nullptr;
  // With one device the only valid id is 0.
  EXPECT_EQ(waveOutOpen(&h, 1, &good, reinterpret_cast<DWORD_PTR>(record), 0, CALLBACK_FUNCTION), MMSYSERR_BADDEVICEID);

  open();
  EXPECT_EQ(waveOutOpen(&h, 0, &good, reinterpret_cast<DWORD_PTR>(record), 0, CALLBACK_FUNCTION), MMSYSERR_ALLOCATED);
  // No pull has run, so the open message must have been delivered by the time waveOutOpen
  // returned.
  ASSERT_FALSE(m_events.events.empty());
  EXPECT_EQ(m_events.events[0].message, UINT(WOM_OPEN));
}

TEST_F(WaveOut, BuffersPlayInOrderAndKeepTheirPlaceAcrossPulls) {
  open();
  Buffer& a = buffer({1, 2, 3, 4, 5, 6});
  Buffer& b = buffer({7, 8, 9, 10});
  Buffer& c = buffer({11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
  queue(a);
  queue(b);
  queue(c);
  // Both calls are refused while the buffer is queued, and neither may disturb the queue, as the
  // pulls below check.
  EXPECT_EQ(waveOutUnprepareHeader(m_device, &a.header, sizeof(WAVEHDR)), UINT(WAVERR_STILLPLAYING));
  EXPECT_EQ(waveOutClose(m_device), UINT(WAVERR_STILLPLAYING));

  EXPECT_EQ(FakeOutput::pumpOnOtherThread(4), bytes({1, 2, 3, 4}));
  EXPECT_TRUE(m_events.done().empty());  // a buffer half played is not done
  // The last two bytes of a, all four of b and the first two of c: one pull can finish two buffers
  // and start a third.
  EXPECT_EQ(FakeOutput::pumpOnOtherThread(8), bytes({5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(m_events.done(), (std::vector<WAVEHDR*>{&a.header, &b.header}));
  // c has eight bytes left, so the last four of the twelve are silence.
  EXPECT_EQ(FakeOutput::pumpOnOtherThread(12), bytes({13, 14, 15, 16, 17, 18, 19, 20, 0, 0, 0, 0}));  // then silence
  EXPECT_EQ(m_events.done(), (std::vector<WAVEHDR*>{&a.header, &b.header, &c.header}));

  for (auto& e : m_events.events) {
    if (e.message == WOM_DONE) {
      EXPECT_NE(e.thread, std::this_thread::get_id()) << "done comes on the driver's thread";
    }
  }
  // The queued flag is gone but the header stays prepared until it is unprepared, and after that a
  // write is refused.
  EXPECT_EQ(a.header.dwFlags, WHDR_DONE | WHDR_PREPARED);
  EXPECT_EQ(waveOutUnprepareHeader(m_device, &a.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(a.header.dwFlags, WHDR_DONE);
  EXPECT_EQ(waveOutWrite(m_device, &a.header, sizeof(WAVEHDR)), UINT(WAVERR_UNPREPARED));
}

namespace {
// Refills each finished buffer from inside the callback, as the audio device does: unprepare,
// render the next values of a running counter, prepare, write.
struct Refiller {
  // Runs on from one buffer to the next, so the bytes played form one sequence in which a gap or a
  // repeat shows.
  std::atomic<int> next{0};
  std::atomic<int> failures{0};
  std::atomic<int> refills{0};
  // Once false, finished buffers are not queued again. Without this the buffers handed back by a
  // reset would go straight into the queue and the close would be refused.
  std::atomic<bool> running{true};
  static void CALLBACK callback(HWAVEOUT device, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
    auto* self = reinterpret_cast<Refiller*>(instance);
    if (message != WOM_DONE || !self->running) return;
    auto* h = reinterpret_cast<WAVEHDR*>(p1);
    if (waveOutUnprepareHeader(device, h, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) ++self->failures;
    // Clears the done flag left from the last playing before the header is prepared again.
    h->dwFlags = 0;
    self->fill(h);
    if (waveOutPrepareHeader(device, h, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) ++self->failures;
    // This write happens while the pull that finished the buffer is still running, so the layer
    // must accept it from inside its own callback.
    if (waveOutWrite(device, h, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) ++self->failures;
    ++self->refills;
  }
  void fill(WAVEHDR* h) {
    // Values stay within 0 to 127, so they are the same as signed and unsigned bytes; after 127
    // comes 0 again.
    for (DWORD i = 0; i < h->dwBufferLength; ++i) h->lpData[i] = char(next++ & 0x7F);
  }
};
}  // namespace

TEST_F(WaveOut, TheCallbackRefillsFromInsideItself) {
  Refiller r;
  // One byte per frame, so a pull of 7 bytes is a whole number of frames.
  WAVEFORMATEX f = format(1, 8);
  ASSERT_EQ(waveOutOpen(&m_device, 0, &f, reinterpret_cast<DWORD_PTR>(Refiller::callback), reinterpret_cast<DWORD_PTR>(&r),
                        CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  waveOutSetVolume(m_device, 0xFFFF);
  Buffer& a = buffer(std::vector<char>(10));
  Buffer& b = buffer(std::vector<char>(10));
  r.fill(&a.header);
  r.fill(&b.header);
  queue(a);
  queue(b);
  std::vector<uint8_t> played;
  std::thread driver([&] {
    // 30 pulls of 7 bytes make 210, which is 21 buffers of 10. Two buffers can therefore last only
    // if the callback keeps refilling them, and the check below asks for more than 15 refills.
    for (int i = 0; i < 30; ++i) {
      auto out = FakeOutput::pump(7);  // odd sizes cross buffer ends
      played.insert(played.end(), out.begin(), out.end());
    }
  });
  driver.join();
  r.running = false;  // as the device does before it resets and closes
  EXPECT_EQ(waveOutReset(m_device), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(m_device), MMSYSERR_NOERROR);
  // Keeps TearDown from closing the device a second time.
  m_device = nullptr;
  EXPECT_EQ(r.failures.load(), 0);
  EXPECT_GT(r.refills.load(), 15);
  ASSERT_EQ(played.size(), 210u);
  // Byte i must carry the counter's value, for example 0 again at byte 128. A lost, repeated or
  // swapped buffer breaks the sequence at its first byte.
  for (size_t i = 0; i < played.size(); ++i) ASSERT_EQ(played[i], uint8_t(i & 0x7F)) << "at byte " << i;
}

TEST_F(WaveOut, ResetReturnsEveryQueuedBufferInOrderAndStartsAfresh) {
  open();
  Buffer& a = buffer({1, 2, 3, 4});
  Buffer& b = buffer({5, 6});
  Buffer& c = buffer({7, 8});
  queue(a);
  queue(b);
  queue(c);
  EXPECT_EQ(FakeOutput::pumpOnOtherThread(2), bytes({1, 2}));
  ASSERT_EQ(waveOutReset(m_device), MMSYSERR_NOERROR);
  // a comes back as well, although only two of its four bytes were played.
  EXPECT_EQ(m_events.done(), (std::vector<WAVEHDR*>{&a.header, &b.header, &c.header}));
  for (WAVEHDR* h : {&a.header, &b.header, &c.header}) EXPECT_EQ(h->dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  // The device is still open after the reset, so the pull is answered, but with silence instead of
  // the rest of a.
  EXPECT_EQ(FakeOutput::pumpOnOtherThread(2), bytes({0, 0}));  // stopped

  Buffer& d = buffer({9, 10});
  queue(d);
  // The reset came two bytes into a. Had that position been kept, d would have been skipped and 9
  // and 10 never heard.
  EXPECT_EQ(FakeOutput::pumpOnOtherThread(3), bytes({9, 10, 0}));  // from the start of the new buffer
  EXPECT_EQ(waveOutReset(m_device), MMSYSERR_NOERROR);  // nothing queued: nothing comes back
  // Three from the first reset and d from its normal end; the second reset adds none.
  EXPECT_EQ(m_events.done().size(), 4u);
}

namespace {
// A callback that stays inside until the test lets it go.
struct SlowCallback {
  // Guards the flags and the order list, which the driver, the closer and the test all use.
  std::mutex lock;
  std::condition_variable changed;
  bool entered = false, release = false, left = false;
  std::vector<std::string> order;
  static void CALLBACK callback(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR) {
    auto* self = reinterpret_cast<SlowCallback*>(instance);
    std::unique_lock<std::mutex> l(self->lock);
    // Recorded without waiting, so the close itself is held up only by the buffer's callback.
    if (message == WOM_CLOSE) {
      self->order.push_back("close message");
      return;
    }
    if (message != WOM_DONE) return;
    self->entered = true;
    self->changed.notify_all();
    // The wait gives up the lock while it blocks, which lets the test see `entered` and set
    // `release`.
    self->changed.wait(l, [&] { return self->release; });
    self->order.push_back("callback left");
    self->left = true;
  }
};
}  // namespace

TEST_F(WaveOut, CloseWaitsForALateCallbackAndNoneRunsAfterIt) {
  SlowCallback slow;
  WAVEFORMATEX f = format(1, 16);
  ASSERT_EQ(waveOutOpen(&m_device, 0, &f, reinterpret_cast<DWORD_PTR>(SlowCallback::callback),
                        reinterpret_cast<DWORD_PTR>(&slow), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  // Kept now because closing the output clears the fake's pull pointer, and the end of the test
  // calls it once more.
  wce::AudioPull savedPull = FakeOutput::pull;
  void* savedContext = FakeOutput::context;
  Buffer& a = buffer({1, 2});
  queue(a);
  // This pump holds the fake's pull mutex for as long as the callback is blocked, as a busy driver
  // would.
  std::thread driver([] { FakeOutput::pump(2); });  // finishes a; its callback blocks
  {
    std::unique_lock<std::mutex> l(slow.lock);
    // A bounded wait, so a callback that never comes fails the test instead of hanging it. After
    // it the callback is known to be inside.
    ASSERT_TRUE(slow.changed.wait_for(l, std::chrono::seconds(10), [&] { return slow.entered; }));
  }
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    EXPECT_EQ(waveOutClose(m_device), MMSYSERR_NOERROR);
    std::lock_guard<std::mutex> l(slow.lock);
    slow.order.push_back("close returned");
    closed = true;
  });
  // Gives a close that does not wait the time to return and be noticed.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(closed.load()) << "close returned while a callback was still running";
  {
    std::lock_guard<std::mutex> l(slow.lock);
    slow.release = true;
    slow.changed.notify_all();
  }
  closer.join();
  driver.join();
  m_device = nullptr;
  // The close message comes after the late callback has left and before waveOutClose returns.
  EXPECT_EQ(slow.order, (std::vector<std::string>{"callback left", "close message", "close returned"}));

  // A pull that the driver had already started gets silence and calls nobody back.
  std::vector<uint8_t> late(4, 0xEE);
  // Calls the pull directly, not through pump, which would return nothing now that the output is
  // closed. The context must still be usable after the close.
  savedPull(savedContext, late.data(), 4);
  EXPECT_EQ(late, bytes({0, 0, 0, 0}));
  EXPECT_EQ(slow.order.size(), 3u);
  // An address that was never a device must be refused as a handle.
  EXPECT_EQ(waveOutWrite(reinterpret_cast<HWAVEOUT>(&slow), &a.header, sizeof(WAVEHDR)), UINT(MMSYSERR_INVALHANDLE));
}

TEST_F(WaveOut, VolumeScalesBothChannelsByTheLowWord) {
  open(2, 16);
  DWORD v = 0;
  ASSERT_EQ(waveOutGetVolume(nullptr, &v), MMSYSERR_NOERROR);  // the default device by its id
  EXPECT_EQ(v, 0xFFFFFFFFu);
  // As the volume keys do: read, take the low word, change it, write back the low word only.
  ASSERT_EQ(waveOutSetVolume(nullptr, 0x8000), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutGetVolume(m_device, &v), MMSYSERR_NOERROR);
  // The low word is copied to the high word, so both channels read back as 0x8000.
  EXPECT_EQ(v, 0x80008000u);
  std::vector<uint8_t> samples;
  // Two stereo frames, left then right. The second holds the extremes of 16 bits, where wrong
  // rounding or overflow would show.
  for (int16_t s : {int16_t(1000), int16_t(-1000), int16_t(32767), int16_t(-32768)})
    wce::appendLE16(samples, uint16_t(s));
  const std::vector<char> frames(samples.begin(), samples.end());
  Buffer& half = buffer(frames);
  Buffer& full = buffer(frames);
  Buffer& none = buffer(frames);
  queue(half);
  std::vector<uint8_t> out = FakeOutput::pumpOnOtherThread(8);
  // Sample i starts at byte 2 * i; even numbers are left, odd ones right.
  auto at = [&](int i) { return int16_t(wce::getLE16(out.data() + 2 * i)); };
  EXPECT_EQ(at(0), 500);  // left and right alike
  EXPECT_EQ(at(1), -500);
  // Half of 32767 is 16383.5, and the fraction is dropped.
  EXPECT_EQ(at(2), 16383);
  EXPECT_EQ(at(3), -16384);
  ASSERT_EQ(waveOutSetVolume(m_device, 0x0000FFFF), MMSYSERR_NOERROR);  // a high word of 0 does not mute the right
  queue(full);
  out = FakeOutput::pumpOnOtherThread(8);
  // Full volume must leave the samples exactly as they were. Multiplying by 0xFFFF and dividing by
  // 0x10000 would turn 1000 into 999.
  EXPECT_EQ(std::vector<char>(out.begin(), out.end()), frames);
  ASSERT_EQ(waveOutSetVolume(m_device, 0), MMSYSERR_NOERROR);
  queue(none);
  out = FakeOutput::pumpOnOtherThread(8);
  // At volume 0 the buffer is still played, as zeros.
  EXPECT_EQ(out, bytes({0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(waveOutSetVolume(reinterpret_cast<HWAVEOUT>(&v), 0), UINT(MMSYSERR_INVALHANDLE));
}
