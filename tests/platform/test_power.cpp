// Power notifications: a watcher thread sees each transition in order, the record names the state,
// the queue is signalled only while a message waits, and a queue closed first leaves its
// registration harmless.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "wce_device.h"
#include "wce_system.h"
#include "wce_thread.h"

namespace {

// The options for a queue that is read from. Read access matters: RequestPowerNotifications
// refuses a queue made without it, as the last test shows. The message size matches the 44-byte
// records used below.
MSGQUEUEOPTIONS readOptions() {
  MSGQUEUEOPTIONS o = {};
  o.dwSize = sizeof o;
  o.dwMaxMessages = 0;
  o.cbMaxMessage = 44;
  o.bReadAccess = TRUE;
  return o;
}

// What the program's power watcher does: wait for the queue or the stop event, read one record.
struct Watcher {
  // The test creates the three handles and closes them once the thread has ended; the watcher just
  // uses them.
  HANDLE queue = nullptr;
  HANDLE stop = nullptr;
  HANDLE ready = nullptr;  // set once the watcher has asked for notifications
  // Guards seen, which the watcher thread fills while the test thread asks for its size.
  std::mutex lock;
  std::vector<int> seen;  // 1 power on, 0 anything else

  // Static because CreateThread takes a plain function; the Watcher comes in through the void
  // pointer. If the request fails, ready is never set and the test's wait for it times out.
  static DWORD run(LPVOID p) {
    auto* w = static_cast<Watcher*>(p);
    HANDLE notifications = RequestPowerNotifications(w->queue, PBT_TRANSITION);
    if (notifications == nullptr) return 1;
    // Set after the request has succeeded, so a change posted once ready is seen cannot be missed.
    SetEvent(w->ready);
    for (;;) {
      HANDLE both[2] = {w->queue, w->stop};
      // WAIT_OBJECT_0 means index 0, the queue. The stop event at index 1, or a failed wait, ends
      // the loop.
      if (WaitForMultipleObjects(2, both, FALSE, INFINITE) != WAIT_OBJECT_0) break;
      BYTE record[44];
      DWORD bytes = 0, flags = 0;
      // No waiting here, as the queue has just been signalled. If the read fails, the loop goes
      // back to waiting.
      if (ReadMsgQueue(w->queue, record, sizeof record, &bytes, 0, &flags)) {
        const auto* b = reinterpret_cast<const POWER_BROADCAST*>(record);
        std::lock_guard<std::mutex> l(w->lock);
        w->seen.push_back((b->Flags & POWER_STATE_ON) ? 1 : 0);
      }
    }
    StopPowerNotifications(notifications);
    CloseHandle(notifications);
    return 0;
  }
  size_t count() {
    std::lock_guard<std::mutex> l(lock);
    return seen.size();
  }
};

}  // namespace

TEST(Power, AWatcherThreadSeesEachTransitionInOrder) {
  Watcher w;
  MSGQUEUEOPTIONS o = readOptions();
  w.queue = CreateMsgQueue(nullptr, &o);
  w.stop = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(w.queue, nullptr);
  w.ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, Watcher::run, &w, 0, nullptr);
  // Without this wait the first change could be posted before the watcher has registered, and
  // would be lost.
  ASSERT_EQ(WaitForSingleObject(w.ready, 10000), WAIT_OBJECT_0);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  wce::postPowerChange(false);
  // The same state twice: repeated changes are not merged, so the expected list is 0, 0, 1.
  wce::postPowerChange(false);
  wce::postPowerChange(true);
  // All three records must be in before stop is set, or the watcher could leave with some unread.
  // The deadline keeps a lost record from hanging the test.
  while (w.count() < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  SetEvent(w.stop);
  EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  CloseHandle(thread);
  // Read without the lock, which is fine because the thread has ended by now.
  EXPECT_EQ(w.seen, (std::vector<int>{0, 0, 1}));
  EXPECT_TRUE(CloseMsgQueue(w.queue));
  CloseHandle(w.stop);
  CloseHandle(w.ready);
}

TEST(Power, TheRecordSaysWhichStateAndTheQueueSignalsOnlyWhileAMessageWaits) {
  MSGQUEUEOPTIONS o = readOptions();
  HANDLE q = CreateMsgQueue(nullptr, &o);
  HANDLE n = RequestPowerNotifications(q, PBT_TRANSITION);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(WaitForSingleObject(q, 0), WAIT_TIMEOUT);
  wce::postPowerChange(true);
  EXPECT_EQ(WaitForSingleObject(q, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(q, 0), WAIT_OBJECT_0);  // waiting does not take the message

  BYTE tiny[8];
  DWORD bytes = 0, flags = 0;
  // A buffer that is too small fails but leaves the message in the queue, so the full-size read
  // below still gets it.
  EXPECT_FALSE(ReadMsgQueue(q, tiny, sizeof tiny, &bytes, 0, &flags));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  BYTE record[44];
  ASSERT_TRUE(ReadMsgQueue(q, record, sizeof record, &bytes, 0, &flags));
  const auto* b = reinterpret_cast<const POWER_BROADCAST*>(record);
  EXPECT_EQ(b->Message, DWORD(PBT_TRANSITION));
  EXPECT_EQ(b->Flags & POWER_STATE_ON, POWER_STATE_ON);
  // Length counts bytes: the two letters of "on" and the terminator are 3 units of 2 bytes.
  EXPECT_EQ(b->Length, 6u);
  EXPECT_EQ(std::u16string(b->SystemPowerState), u"on");
  EXPECT_LE(bytes, 44u);
  EXPECT_EQ(WaitForSingleObject(q, 0), WAIT_TIMEOUT);

  EXPECT_FALSE(ReadMsgQueue(q, record, sizeof record, &bytes, 0, &flags));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_TIMEOUT));
  std::thread later([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    wce::postPowerChange(false);
  });
  // With INFINITE the read itself blocks until the other thread posts.
  EXPECT_TRUE(ReadMsgQueue(q, record, sizeof record, &bytes, INFINITE, &flags));
  // b still points into record, which the last read has overwritten, so this is the new state.
  EXPECT_EQ(b->Flags & POWER_STATE_ON, 0u);
  later.join();

  // Once stopped nothing arrives; the handle may still be closed.
  EXPECT_TRUE(StopPowerNotifications(n));
  wce::postPowerChange(true);
  // Waits 10 ms rather than not at all, to give an unwanted record time to arrive.
  EXPECT_FALSE(ReadMsgQueue(q, record, sizeof record, &bytes, 10, &flags));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_TIMEOUT));
  EXPECT_TRUE(CloseHandle(n));
  EXPECT_TRUE(CloseMsgQueue(q));
  EXPECT_FALSE(CloseMsgQueue(q));  // a closed queue is refused, not touched
}

TEST(Power, AQueueClosedFirstLeavesItsRegistrationHarmless) {
  MSGQUEUEOPTIONS o = readOptions();
  HANDLE q = CreateMsgQueue(nullptr, &o);
  HANDLE n = RequestPowerNotifications(q, POWER_NOTIFY_ALL);
  ASSERT_NE(n, nullptr);
  EXPECT_TRUE(CloseMsgQueue(q));
  wce::postPowerChange(true);  // must not reach the freed queue
  // The registration outlives its queue: it can still be stopped and its handle closed, in that
  // order.
  EXPECT_TRUE(StopPowerNotifications(n));
  EXPECT_TRUE(CloseHandle(n));
  EXPECT_EQ(RequestPowerNotifications(nullptr, PBT_TRANSITION), nullptr);
  MSGQUEUEOPTIONS writeOnly = readOptions();
  writeOnly.bReadAccess = FALSE;
  HANDLE w = CreateMsgQueue(nullptr, &writeOnly);
  EXPECT_EQ(RequestPowerNotifications(w, PBT_TRANSITION), nullptr);
  CloseMsgQueue(w);
}
