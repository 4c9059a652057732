// Threads, events, critical sections and waits (see wce_thread.h) over the C++ thread library.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "wce_kernel.h"
#include "wce_thread.h"

namespace wce {

namespace {
// One lock and one condition serve every event and thread here: state changes under the lock, then
// all waiters wake and test their own objects again.
std::mutex g_kernelLock;
std::condition_variable g_kernelCondition;

class Event final : public KernelObject {
 public:
  Event(bool manual, bool initial) : m_manual(manual), m_set(initial) {}
  bool isSignalled() const override { return m_set; }
  // A wait that succeeds calls this with the kernel lock held. An auto-reset event clears itself
  // here, so one set releases one waiter; a manual one stays set until ResetEvent.
  void consume() override {
    if (!m_manual) m_set = false;
  }
  void set(bool v) { m_set = v; }

 private:
  bool m_manual;
  bool m_set;
};

// The thread's state outlives both the handle and the running thread, whichever ends first.
struct ThreadState {
  std::thread thread;
  bool finished = false;
  // Reads as STILL_ACTIVE until the start routine returns.
  DWORD exitCode = STILL_ACTIVE;
};

class Thread final : public KernelObject {
 public:
  explicit Thread(std::shared_ptr<ThreadState> s) : m_state(std::move(s)) {}
  bool isSignalled() const override { return m_state->finished; }
  void close() override {
    // Closing the handle does not stop the thread; it runs on and frees its own state.
    if (m_state->thread.joinable()) {
      // A thread cannot join itself, and joining a running one would block the close, so both
      // cases detach. A std::thread destroyed while still joinable would end the whole process.
      if (m_state->thread.get_id() == std::this_thread::get_id() || !m_state->finished)
        m_state->thread.detach();
      else
        m_state->thread.join();
    }
    delete this;
  }
  ThreadState& state() { return *m_state; }

 private:
  std::shared_ptr<ThreadState> m_state;
};
}  // namespace

std::mutex& kernelLock() { return g_kernelLock; }
// Wakes everyone because waiters for different objects share the condition; waking just one might
// pick a thread whose object did not change.
void kernelNotify() { g_kernelCondition.notify_all(); }
// Filters out only null and INVALID_HANDLE_VALUE. Any other value is cast unchecked, so it must be
// a handle that is still open.
KernelObject* kernelObject(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
  return static_cast<KernelObject*>(h);
}

namespace {
DWORD waitFor(DWORD count, const HANDLE* objects, bool waitAll, DWORD ms) {
  if (count == 0 || objects == nullptr) return WAIT_FAILED;
  // Every handle is checked up front, since the loops below dereference them without a test.
  for (DWORD i = 0; i < count; ++i)
    if (kernelObject(objects[i]) == nullptr) return WAIT_FAILED;
  std::unique_lock<std::mutex> lock(g_kernelLock);
  // Fixed once, so early wakes do not lengthen the wait: with 100 ms, a wake after 40 leaves 60.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (waitAll) {
      bool all = true;
      // Nothing is consumed until all are signalled, so an incomplete set leaves its auto-reset
      // events untouched for other waiters.
      for (DWORD i = 0; i < count; ++i) all = all && kernelObject(objects[i])->isSignalled();
      if (all) {
        for (DWORD i = 0; i < count; ++i) kernelObject(objects[i])->consume();
        return WAIT_OBJECT_0;
      }
    } else {
      // The lowest signalled index wins and only that object is consumed: if 1 and 2 are both set,
      // the result is WAIT_OBJECT_0 + 1 and 2 stays set.
      for (DWORD i = 0; i < count; ++i) {
        KernelObject* o = kernelObject(objects[i]);
        if (o->isSignalled()) {
          o->consume();
          return WAIT_OBJECT_0 + i;
        }
      }
    }
    // Tested after the objects, so a zero timeout still polls them once.
    if (ms == 0) return WAIT_TIMEOUT;
    if (ms == INFINITE) {
      g_kernelCondition.wait(lock);
    } else if (g_kernelCondition.wait_until(lock, deadline) == std::cv_status::timeout) {
      // One last look: the state may have changed just as the time ran out.
      ms = 0;
    }
  }
}
}  // namespace

}  // namespace wce

using namespace wce;

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  // Recursive, because the owning thread may enter again; each enter then needs its own leave.
  if (cs) cs->impl = new std::recursive_mutex();
}
void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  if (cs && cs->impl) {
    delete static_cast<std::recursive_mutex*>(cs->impl);
    cs->impl = nullptr;
  }
}
void EnterCriticalSection(LPCRITICAL_SECTION cs) {
  if (cs && cs->impl) static_cast<std::recursive_mutex*>(cs->impl)->lock();
}
void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
  if (cs && cs->impl) static_cast<std::recursive_mutex*>(cs->impl)->unlock();
}
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  return (cs && cs->impl && static_cast<std::recursive_mutex*>(cs->impl)->try_lock()) ? TRUE : FALSE;
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, DWORD, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD flags, LPDWORD threadId) {
  // A suspended start is refused rather than run at once.
  if (start == nullptr || (flags & CREATE_SUSPENDED)) return nullptr;
  auto state = std::make_shared<ThreadState>();
  auto* handle = new Thread(state);
  static std::atomic<DWORD> s_nextId{1};
  DWORD id = s_nextId++;
  // The lambda holds its own reference to the state, so closing the handle early does not free
  // what the thread writes at its end.
  state->thread = std::thread([state, start, parameter] {
    DWORD code = start(parameter);
    {
      // Exit code and finished flag change together under the lock, so whoever sees the thread
      // finished also reads its final code.
      std::lock_guard<std::mutex> lock(kernelLock());
      state->exitCode = code;
      state->finished = true;
    }
    kernelNotify();
  });
  if (threadId) *threadId = id;
  return handle;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  // The cast yields null for an invalid handle or one of another kind, such as an event, and the
  // call then fails.
  auto* t = dynamic_cast<Thread*>(kernelObject(thread));
  if (t == nullptr || exitCode == nullptr) return FALSE;
  std::lock_guard<std::mutex> lock(kernelLock());
  *exitCode = t->state().exitCode;
  return TRUE;
}

DWORD GetCurrentThreadId() {
  return DWORD(std::hash<std::thread::id>()(std::this_thread::get_id()) & 0x7FFFFFFF);
}

// Attributes and name are ignored: each call makes a separate event.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR) {
  return new Event(manualReset != FALSE, initialState != FALSE);
}

BOOL SetEvent(HANDLE event) {
  auto* e = dynamic_cast<Event*>(kernelObject(event));
  if (e == nullptr) return FALSE;
  {
    std::lock_guard<std::mutex> lock(kernelLock());
    e->set(true);
  }
  kernelNotify();
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  auto* e = dynamic_cast<Event*>(kernelObject(event));
  if (e == nullptr) return FALSE;
  std::lock_guard<std::mutex> lock(kernelLock());
  e->set(false);
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  HANDLE one[1] = {object};
  DWORD r = waitFor(1, one, false, milliseconds);
  // A finished thread is joined here, so that its resources go as soon as someone waited.
  if (r == WAIT_OBJECT_0) {
    if (auto* t = dynamic_cast<Thread*>(kernelObject(object))) {
      // After an earlier wait has joined the thread it is no longer joinable, so waiting again
      // just returns.
      if (t->state().thread.joinable() && t->state().thread.get_id() != std::this_thread::get_id())
        t->state().thread.join();
    }
  }
  return r;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD milliseconds) {
  // Does not join finished threads; that is left to a single wait or to CloseHandle.
  return waitFor(count, objects, waitAll != FALSE, milliseconds);
}

BOOL CloseHandle(HANDLE object) {
  KernelObject* o = kernelObject(object);
  if (o == nullptr) return FALSE;
  // The object decides how it ends; a thread deletes itself here, so the handle must not be used
  // again.
  o->close();
  return TRUE;
}
