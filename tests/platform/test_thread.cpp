// Threads and synchronisation: waiting on a thread's handle joins it and gives its exit code,
// auto-reset and manual events, waits on several objects, and critical sections that their owner
// may enter again.
#include <gtest/gtest.h>

#include <atomic>

#include "wce.h"

namespace {
std::atomic<int> g_counter{0};
DWORD countTo(LPVOID p) {
  int n = *static_cast<int*>(p);
  for (int i = 0; i < n; ++i) ++g_counter;
  return 7;
}
DWORD waitThenSet(LPVOID p) {
  HANDLE* events = static_cast<HANDLE*>(p);
  WaitForSingleObject(events[0], INFINITE);
  SetEvent(events[1]);
  return 0;
}

// A section's owner, on a thread of its own: it enters twice, says so, and then leaves once each
// time the test lets it.
struct Reentry {
  CRITICAL_SECTION cs;
  HANDLE enteredTwice;  // set by the owner
  HANDLE leftOnce;      // set by the owner
  HANDLE leave;         // set by the test: the owner may leave once more
};
DWORD enterTwiceThenLeave(LPVOID p) {
  auto* r = static_cast<Reentry*>(p);
  EnterCriticalSection(&r->cs);
  EnterCriticalSection(&r->cs);
  SetEvent(r->enteredTwice);
  WaitForSingleObject(r->leave, INFINITE);
  LeaveCriticalSection(&r->cs);
  SetEvent(r->leftOnce);
  WaitForSingleObject(r->leave, INFINITE);
  LeaveCriticalSection(&r->cs);
  return 0;
}
// Whether this thread could enter the section; it leaves again at once.
bool enteredFromHere(LPCRITICAL_SECTION cs) {
  if (!TryEnterCriticalSection(cs)) return false;
  LeaveCriticalSection(cs);
  return true;
}
}  // namespace

TEST(Thread, WaitingOnTheHandleJoinsAndGivesTheExitCode) {
  g_counter = 0;
  int n = 1000;
  HANDLE t = CreateThread(nullptr, 0, countTo, &n, 0, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(g_counter.load(), 1000);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_TRUE(CloseHandle(t));
}

TEST(Thread, AutoResetEventReleasesOneWaitAndManualStaysSet) {
  HANDLE autoEv = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_TIMEOUT);
  HANDLE manual = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  ResetEvent(manual);
  EXPECT_EQ(WaitForSingleObject(manual, 10), WAIT_TIMEOUT);
  CloseHandle(autoEv);
  CloseHandle(manual);
}

TEST(Thread, WaitForMultipleReturnsTheIndexOfTheSignalledObject) {
  HANDLE events[2] = {CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  HANDLE t = CreateThread(nullptr, 0, waitThenSet, events, 0, nullptr);
  SetEvent(events[0]);
  HANDLE waitOn[2] = {t, events[1]};
  DWORD r = WaitForMultipleObjects(2, waitOn, FALSE, 5000);
  EXPECT_TRUE(r == WAIT_OBJECT_0 || r == WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  CloseHandle(t);
  CloseHandle(events[0]);
  CloseHandle(events[1]);
}

// The owning thread enters the section again without blocking (the audio manager re-enters the
// device lock), and the section stays closed to other threads until its owner has left it as
// often as it entered. The owner is a thread of its own, so that a section that blocks on
// re-entry fails a bounded wait here instead of hanging the test.
TEST(Thread, CriticalSectionIsRecursive) {
  static Reentry r;  // static: an owner stuck in its second entry keeps using it after a failure
  InitializeCriticalSection(&r.cs);
  r.enteredTwice = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  r.leftOnce = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  r.leave = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE owner = CreateThread(nullptr, 0, enterTwiceThenLeave, &r, 0, nullptr);
  ASSERT_NE(owner, nullptr);
  if (WaitForSingleObject(r.enteredTwice, 5000) != WAIT_OBJECT_0) {
    CloseHandle(owner);  // the owner stays blocked in its second entry and is left behind
    FAIL() << "the owning thread blocked when it entered the section a second time";
  }
  EXPECT_FALSE(enteredFromHere(&r.cs)) << "entered twice by its owner";
  SetEvent(r.leave);
  ASSERT_EQ(WaitForSingleObject(r.leftOnce, 5000), WAIT_OBJECT_0);
  EXPECT_FALSE(enteredFromHere(&r.cs)) << "left once of twice: still the owner's";
  SetEvent(r.leave);
  ASSERT_EQ(WaitForSingleObject(owner, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(enteredFromHere(&r.cs)) << "left as often as entered";
  CloseHandle(owner);
  CloseHandle(r.enteredTwice);
  CloseHandle(r.leftOnce);
  CloseHandle(r.leave);
  DeleteCriticalSection(&r.cs);
}
