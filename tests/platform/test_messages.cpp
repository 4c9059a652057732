// Message queues on the virtual clock: the order of posted, quit, paint and timer messages,
// peeking, timers at their period with one message after a stall, resetting and killing timers,
// dispatch only to timer procedures that were set, waits for other threads' posts, many threads
// posting, close, a destroyed window's messages, SendMessageW, and when paint comes.
#include <chrono>
#include <thread>

#include "window_fixture.h"

using wce::headless::advance;
using wce::headless::now;

TEST_F(WindowTest, PostedMessagesComeFirstThenQuitThenPaintThenTimers) {
  HWND w = open();
  drain();
  // The clock is moved to this timer's due time before anything else is queued, so the timer has
  // been ready longest and still comes last. The result shows rank, not order of arrival.
  SetTimer(w, 1, 10, nullptr);
  advance(10);
  InvalidateRect(w, nullptr, FALSE);
  PostMessageW(w, WM_APP + 1, 1, 0);
  PostQuitMessage(3);
  // Posted after the quit request but expected before it: WM_QUIT is held back until the posted
  // messages have been read.
  PostMessageW(w, WM_APP + 2, 2, 0);
  std::vector<UINT> order;
  MSG msg;
  // PeekMessageW returns TRUE for WM_QUIT too, unlike GetMessageW, so this loop goes on past it
  // and still collects the paint and the timer.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    order.push_back(msg.message);
    if (msg.message == WM_QUIT) {
      EXPECT_EQ(msg.wParam, 3u);
    }
    // WM_PAINT stays due for as long as part of the window is invalid. Without this call the loop
    // would read it again and again and never reach the timer.
    if (msg.message == WM_PAINT) ValidateRect(w, nullptr);
  }
  EXPECT_EQ(order, (std::vector<UINT>{WM_APP + 1, WM_APP + 2, WM_QUIT, WM_PAINT, WM_TIMER}));
}

TEST_F(WindowTest, PeekWithoutRemoveLeavesTheMessage) {
  HWND w = open();
  drain();
  PostMessageW(w, WM_APP, 7, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  // The second peek fills the same msg and takes the message off the queue, so the third finds
  // nothing.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

// A 10 ms timer over 95 ms of clock: due at 10, 20, ... 90, each on time.
TEST_F(WindowTest, TimerRunsAtItsPeriodOnTheVirtualClock) {
  HWND w = open();
  drain();
  SetTimer(w, 1, 10, nullptr);
  // This timer ends the loop at 95, between the ticks at 90 and 100. The test never calls advance:
  // GetMessageW itself has to move the virtual clock on to the next due time.
  SetTimer(w, 2, 95, nullptr);
  std::vector<DWORD> times;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message != WM_TIMER) continue;
    if (msg.wParam == 2) break;
    times.push_back(msg.time);
  }
  EXPECT_EQ(times, (std::vector<DWORD>{10, 20, 30, 40, 50, 60, 70, 80, 90}));
  EXPECT_EQ(now(), 95u);
}

// Behind by 300 ms, the timer is pending once; the next stays on its 10 ms grid.
TEST_F(WindowTest, AStallGivesOneTimerMessageNotAFlood) {
  HWND w = open();
  drain();
  SetTimer(w, 1, 10, nullptr);
  // Due times 10 to 300 have passed, thirty of them, and one message stands for them all. The next
  // is due at 310, not 315: at 309 nothing is there yet, at 310 it is.
  advance(305);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, UINT(WM_TIMER));
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  advance(4);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  advance(1);
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowTest, SettingATimerAgainRestartsItAndKillingItDropsThePendingOne) {
  HWND w = open();
  drain();
  SetTimer(w, 1, 10, nullptr);
  advance(8);
  // Setting the same id at 8 moves the due time from 10 to 18. At 16 the old time has passed
  // without a message, and the further 2 ms reach the new one.
  SetTimer(w, 1, 10, nullptr);
  advance(8);
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  advance(2);
  // Looked at without removing, so the timer message is still pending when KillTimer has to
  // withdraw it.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_TRUE(KillTimer(w, 1));
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(KillTimer(w, 1));
}

namespace {
// The timer procedure gets no pointer of the test's own, so it counts in a global, which the test
// sets to zero before use.
int g_timerProcCalls = 0;
void CALLBACK countTimer(HWND, UINT, UINT_PTR, DWORD) { ++g_timerProcCalls; }
}  // namespace

TEST_F(WindowTest, DispatchCallsOnlyATimerProcedureThatWasSet) {
  HWND w = open();
  drain();
  g_timerProcCalls = 0;
  SetTimer(w, 5, 10, countTimer);
  advance(10);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  DispatchMessageW(&msg);
  EXPECT_EQ(g_timerProcCalls, 1);
  // A posted WM_TIMER naming some other address is not a way to call it.
  seen().clear();
  // Window and id match the timer that is still set; just the address in lParam differs. Neither
  // the set procedure nor the window's own may run for it.
  MSG forged{w, WM_TIMER, 5, LPARAM(&RecordingProc), 0, {}};
  DispatchMessageW(&forged);
  EXPECT_EQ(g_timerProcCalls, 1);
  EXPECT_TRUE(seen().empty());
}

TEST_F(WindowTest, GetMessageWaitsForAPostFromAnotherThread) {
  HWND w = open();
  drain();
  std::thread poster([w] {
    // A real sleep, not the virtual clock: it gives the main thread time to be waiting inside
    // GetMessageW when the post comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    PostMessageW(w, WM_APP + 1, 1, 0);
  });
  MSG msg;
  ASSERT_GT(GetMessageW(&msg, nullptr, 0, 0), 0);
  poster.join();
  EXPECT_EQ(msg.message, UINT(WM_APP + 1));
  EXPECT_EQ(msg.wParam, 1u);
  EXPECT_EQ(msg.hwnd, w);
}

TEST_F(WindowTest, ManyThreadsPostingLoseNothing) {
  HWND w = open();
  drain();
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([w, t] {
      for (int i = 0; i < kEach; ++i) PostMessageW(w, WM_APP, WPARAM(t), i);
    });
  // wParam carries the thread's index and lParam its running number. Starting at -1 makes 0 the
  // first number expected from each thread.
  std::vector<int> last(kThreads, -1);
  int got = 0;
  MSG msg;
  // The count is tested first, because after the 800th message GetMessageW would have nothing left
  // to return.
  while (got < kThreads * kEach && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ASSERT_EQ(msg.message, UINT(WM_APP));
    // Each thread's messages arrive in the order it posted them.
    EXPECT_EQ(msg.lParam, last[msg.wParam] + 1);
    last[msg.wParam] = int(msg.lParam);
    ++got;
  }
  for (auto& p : posters) p.join();
  EXPECT_EQ(got, kThreads * kEach);
}

TEST_F(WindowTest, CloseThroughDefaultHandlingDestroysAndQuits) {
  HWND w = open();
  drain();
  seen().clear();
  PostMessageW(w, WM_CLOSE, 0, 0);
  MSG msg;
  // A bound on the loop, so that a close which never leads to WM_QUIT fails the test instead of
  // hanging it.
  int loops = 0;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0 && ++loops < 10) DispatchMessageW(&msg);
  EXPECT_EQ(msg.message, UINT(WM_QUIT));
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(messages({WM_CLOSE, WM_DESTROY}), (std::vector<UINT>{WM_CLOSE, WM_DESTROY}));
}

TEST_F(WindowTest, MessagesOfADestroyedWindowAreDropped) {
  HWND w = open();
  drain();
  SetTimer(w, 1, 10, nullptr);
  PostMessageW(w, WM_APP, 0, 0);
  DestroyWindow(w);
  // Well past the timer's due time, so a timer that had outlived its window would show up in the
  // peeks below.
  advance(20);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, UINT(WM_QUIT));  // from the recorder's WM_DESTROY
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(PostMessageW(w, WM_APP, 0, 0));
  EXPECT_EQ(SendMessageW(w, WM_APP, 0, 0), 0);
}

TEST_F(WindowTest, SendMessageCallsTheProcedureAtOnce) {
  HWND w = open();
  drain();
  seen().clear();
  SendMessageW(w, WM_USER + 403, 112, 0x30003);
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].wParam, 112u);
  EXPECT_EQ(seen()[0].lParam, 0x30003);
  MSG msg;
  // The call went straight to the window procedure and left nothing in the queue.
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowTest, PaintComesOnlyWhenNothingIsPostedAndStopsOnceValidated) {
  HWND w = open();
  drain();
  // Two rectangles that do not touch. BeginPaint reports the box around both, from 10,10 to 70,80,
  // and one WM_PAINT serves them.
  RECT a{10, 10, 20, 20}, b{50, 60, 70, 80};
  InvalidateRect(w, &a, FALSE);
  InvalidateRect(w, &b, FALSE);
  PostMessageW(w, WM_APP, 0, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, UINT(WM_APP));
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  ASSERT_EQ(msg.message, UINT(WM_PAINT));
  PAINTSTRUCT ps;
  BeginPaint(w, &ps);
  EXPECT_EQ(ps.rcPaint.left, 10);
  EXPECT_EQ(ps.rcPaint.top, 10);
  EXPECT_EQ(ps.rcPaint.right, 70);
  EXPECT_EQ(ps.rcPaint.bottom, 80);
  EndPaint(w, &ps);
  // BeginPaint has made the window valid again, so no second WM_PAINT follows even without
  // ValidateRect.
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowTest, AHiddenWindowGetsNoPaintAndUpdateWindowPaintsAtOnce) {
  HWND w = open(u"Hidden", 0);
  InvalidateRect(w, nullptr, FALSE);
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  ShowWindow(w, SW_SHOWNORMAL);
  // Forgets what ShowWindow caused, so the WM_PAINT found next can come from UpdateWindow alone,
  // before any message is read.
  seen().clear();
  UpdateWindow(w);
  EXPECT_EQ(messages({WM_PAINT}), (std::vector<UINT>{WM_PAINT}));
  drain();
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}
