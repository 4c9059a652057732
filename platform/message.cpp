// The per-thread message queue: posted messages in order, then the quit message, then WM_PAINT
// for a window with something to paint, then WM_TIMER for a timer that is due, as Windows orders
// them. Timers run on the backend's clock; a timer that fell behind is pending once, never a
// burst. While nothing is waiting, GetMessageW lets the backend wait for system events until the
// next timer is due (the headless backend moves its virtual clock there instead).
// The screen is presented once a frame: when a dispatched message has been handled, and whenever
// the thread asks for its next message, so that what it drew shows before it waits.
// Not here: messages sent between threads (SendMessageW calls the procedure directly), hooks,
// accelerator tables (the program has none), and keyboard layouts beyond the keys of input.h.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>

#include "backend.h"
#include "gdi_internal.h"
#include "input.h"
#include "window_internal.h"

namespace wce::win {
namespace {

struct Timer {
  HWND window;
  UINT_PTR id;
  UINT elapse;
  TIMERPROC proc;
  uint64_t next;  // when it is due next
  bool pending;
};

struct Queue {
  std::deque<MSG> posted;
  bool quit = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  std::condition_variable wakeup;
  bool woken = false;
};

std::map<std::thread::id, std::unique_ptr<Queue>>& queues() {
  static std::map<std::thread::id, std::unique_ptr<Queue>> q;
  return q;
}

Queue& queueLocked(std::thread::id t) {
  auto& q = queues()[t];
  if (!q) q = std::make_unique<Queue>();
  return *q;
}

std::atomic<bool> g_raiseRequested{false};

uint64_t now() { return hasBackend() ? backend().ticks() : 0; }

bool matches(const MSG& m, HWND window, UINT lo, UINT hi) {
  if (window != nullptr && m.hwnd != window) return false;
  if (lo == 0 && hi == 0) return true;
  return m.message >= lo && m.message <= hi;
}

// Messages being dispatched on this thread (more than one inside a modal loop).
thread_local int t_dispatching = 0;

// The next message for this thread, if any. With `remove` clear, nothing is taken.
bool takeLocked(Queue& q, MSG& out, HWND window, UINT lo, UINT hi, bool remove) {
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (!matches(*it, window, lo, hi)) continue;
    out = *it;
    if (remove) q.posted.erase(it);
    return true;
  }
  if (q.quit) {
    out = MSG{nullptr, WM_QUIT, WPARAM(q.quitCode), 0, DWORD(now()), {}};
    if (remove) q.quit = false;
    return true;
  }
  std::thread::id self = std::this_thread::get_id();
  for (auto& w : state().windows) {
    if (w->thread != self || w->isPseudo() || w->destroying || !w->invalid || !isVisibleLocked(w.get())) continue;
    MSG m{w->handle, WM_PAINT, 0, 0, DWORD(now()), {}};
    if (!matches(m, window, lo, hi)) continue;
    out = m;  // stays until the window is validated
    return true;
  }
  uint64_t t = now();
  for (auto& tm : q.timers) {
    if (!tm.pending && t >= tm.next) {
      tm.pending = true;
      tm.next += uint64_t(tm.elapse) * ((t - tm.next) / tm.elapse + 1);
    }
  }
  for (auto& tm : q.timers) {
    if (!tm.pending) continue;
    MSG m{tm.window, WM_TIMER, tm.id, LPARAM(tm.proc), DWORD(t), {}};
    if (!matches(m, window, lo, hi)) continue;
    out = m;
    if (remove) tm.pending = false;
    return true;
  }
  return false;
}

// How long the thread may wait before a timer is due.
uint32_t timeoutLocked(const Queue& q) {
  uint64_t t = now(), wait = kWaitForever;
  for (auto& tm : q.timers) {
    if (tm.pending) return 0;
    wait = std::min<uint64_t>(wait, tm.next > t ? tm.next - t : 0);
  }
  return uint32_t(wait);
}

void serviceRaise() {
  if (!g_raiseRequested.exchange(false)) return;
  HWND h;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    h = state().backendOwner;
  }
  if (h != nullptr) SetForegroundWindow(h);
}

bool getOrPeek(MSG* msg, HWND window, UINT lo, UINT hi, bool remove, bool wait) {
  std::thread::id self = std::this_thread::get_id();
  for (;;) {
    bool backendThread = onBackendThread();
    if (backendThread) {
      gdi::presentScreen();
      serviceRaise();
      backend().pumpEvents(0);
    }
    uint32_t timeout;
    {
      std::unique_lock<std::mutex> lock(state().mutex);
      Queue& q = queueLocked(self);
      if (takeLocked(q, *msg, window, lo, hi, remove)) return true;
      if (!wait) return false;
      timeout = timeoutLocked(q);
      if (!backendThread) {
        // A thread without the backend's window waits for a post or its next timer.
        if (!q.woken) {
          if (timeout == kWaitForever)
            q.wakeup.wait(lock, [&] { return q.woken; });
          else
            q.wakeup.wait_for(lock, std::chrono::milliseconds(timeout), [&] { return q.woken; });
        }
        q.woken = false;
        continue;
      }
    }
    backend().pumpEvents(timeout);
  }
}

}  // namespace

bool onBackendThread() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().backendOwner != nullptr && state().backendThread == std::this_thread::get_id();
}

bool dispatchingHere() { return t_dispatching > 0; }

bool mayPresentHere() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().backendOwner == nullptr || state().backendThread == std::this_thread::get_id();
}

void purgeWindowLocked(HWND h) {
  for (auto& [id, q] : queues()) {
    std::erase_if(q->posted, [&](const MSG& m) { return m.hwnd == h; });
    std::erase_if(q->timers, [&](const Timer& t) { return t.window == h; });
  }
}

void wakeThread(std::thread::id t) {
  // Called with the lock held; the flag and the notification keep a wait from missing it.
  auto it = queues().find(t);
  if (it != queues().end()) {
    it->second->woken = true;
    it->second->wakeup.notify_all();
  }
  if (t != std::this_thread::get_id() && t == state().backendThread && hasBackend()) backend().wake();
}

void requestRaise() {
  g_raiseRequested = true;
  std::lock_guard<std::mutex> lock(state().mutex);
  wakeThread(state().backendThread);
}

void resetMessages() {
  std::lock_guard<std::mutex> lock(state().mutex);
  queues().clear();
  g_raiseRequested = false;
}

}  // namespace wce::win

using namespace wce::win;

BOOL GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) {
  if (msg == nullptr) return -1;
  if (window != nullptr && !IsWindow(window)) return -1;
  getOrPeek(msg, window, filterMin, filterMax, true, true);
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
  if (msg == nullptr) return FALSE;
  return getOrPeek(msg, window, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0, false) ? TRUE : FALSE;
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<std::mutex> lock(state().mutex);
  std::thread::id target = std::this_thread::get_id();
  if (window != nullptr) {
    Window* w = findLive(window);
    if (w == nullptr) return FALSE;
    target = w->thread;
  }
  queueLocked(target).posted.push_back(MSG{window, message, wParam, lParam, DWORD(now()), {}});
  wakeThread(target);
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  std::lock_guard<std::mutex> lock(state().mutex);
  Queue& q = queueLocked(std::this_thread::get_id());
  q.quit = true;
  q.quitCode = exitCode;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = nullptr;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    Window* w = find(window);
    if (w == nullptr || w->isPseudo()) return 0;
    proc = w->proc;
  }
  return proc(window, message, wParam, lParam);
}

namespace {

LRESULT dispatch(const MSG* msg) {
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    // Only a procedure that SetTimer was given is called, never an address from a posted message.
    TIMERPROC proc = nullptr;
    {
      std::lock_guard<std::mutex> lock(state().mutex);
      Window* w = findLive(msg->hwnd);
      if (w == nullptr) return 0;
      for (auto& t : queueLocked(w->thread).timers)
        if (t.window == msg->hwnd && t.id == msg->wParam && LPARAM(t.proc) == msg->lParam) proc = t.proc;
    }
    if (proc != nullptr) proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
    return 0;
  }
  return SendMessageW(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

}  // namespace

LRESULT DispatchMessageW(const MSG* msg) {
  if (msg == nullptr || msg->hwnd == nullptr) return 0;
  ++t_dispatching;
  LRESULT r = dispatch(msg);
  --t_dispatching;
  // The message that drew has been handled: its frame is complete.
  wce::gdi::presentScreen();
  return r;
}

BOOL TranslateMessage(const MSG* msg) {
  if (msg == nullptr) return FALSE;
  if (msg->message == WM_KEYUP) return TRUE;
  if (msg->message != WM_KEYDOWN) return FALSE;
  bool shift = (msg->lParam & wce::kKeyShiftBit) != 0, caps = (msg->lParam & wce::kKeyCapsBit) != 0;
  char16_t c = wce::keyCharacter(int(msg->wParam), shift, caps);
  if (c != 0) {
    // The character comes next, before anything posted after the key.
    std::lock_guard<std::mutex> lock(state().mutex);
    queueLocked(std::this_thread::get_id()).posted.push_front(MSG{msg->hwnd, WM_CHAR, c, msg->lParam, msg->time, {}});
  }
  return TRUE;
}

int TranslateAcceleratorW(HWND, HACCEL, LPMSG) {
  return 0;  // the program carries no accelerator table
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_PAINT:
      ValidateRect(window, nullptr);
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) SetFocus(window);
      return 0;
    default:
      return 0;
  }
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  std::lock_guard<std::mutex> lock(state().mutex);
  Window* w = findLive(window);
  if (w == nullptr) return 0;  // thread timers are not asked for
  elapseMs = std::max<UINT>(elapseMs, 1);
  Queue& q = queueLocked(w->thread);
  Timer t{window, id, elapseMs, proc, now() + elapseMs, false};
  auto it = std::find_if(q.timers.begin(), q.timers.end(), [&](auto& x) { return x.window == window && x.id == id; });
  if (it != q.timers.end())
    *it = t;
  else
    q.timers.push_back(t);
  if (w->thread != std::this_thread::get_id()) wakeThread(w->thread);
  return id != 0 ? id : 1;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  std::lock_guard<std::mutex> lock(state().mutex);
  Window* w = find(window);
  if (w == nullptr) return FALSE;
  Queue& q = queueLocked(w->thread);
  auto n = std::erase_if(q.timers, [&](auto& x) { return x.window == window && x.id == id; });
  return n > 0 ? TRUE : FALSE;
}
