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

TEST(Thread, CriticalSectionIsRecursive) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);  // the audio manager re-enters the device lock
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  DeleteCriticalSection(&cs);
}
