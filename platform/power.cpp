// Power notifications: point-to-point message queues (waitable while a message waits), the
// power manager's registrations on them, and the power transitions the emulated device reports
// when the layer calls wce::postPowerChange (the window going to the background and back).
// Not provided: named queues shared between processes (a name is accepted and ignored), writing
// to queues from the program, and power states other than on and suspended.
#include <chrono>
#include <cstddef>
#include <cstring>
#include <deque>
#include <set>
#include <string>

#include "wce_device.h"
#include "wce_kernel.h"
#include "wce_system.h"
#include "wce_thread.h"

namespace wce {
namespace {

class PowerRegistration;

class MessageQueue final : public KernelObject {
 public:
  MessageQueue(DWORD maxMessages, DWORD maxBytes, bool readable)
      : maxMessages(maxMessages), maxBytes(maxBytes), readable(readable) {}
  bool isSignalled() const override { return !messages.empty(); }
  void close() override;

  DWORD maxMessages;
  DWORD maxBytes;
  bool readable;
  std::deque<std::string> messages;
};

class PowerRegistration final : public KernelObject {
 public:
  PowerRegistration(MessageQueue* queue, DWORD flags) : queue(queue), flags(flags) {}
  bool isSignalled() const override { return false; }
  void close() override;

  MessageQueue* queue;  // null once stopped or once the queue is closed
  DWORD flags;
};

// Every live queue and registration; guarded by the kernel lock, like the queues' contents.
// Kept by handle value, so that a handle of another kind is refused without being touched.
std::set<const void*> g_queues;
std::set<PowerRegistration*> g_registrations;

void MessageQueue::close() {
  {
    std::lock_guard<std::mutex> lock(kernelLock());
    g_queues.erase(static_cast<KernelObject*>(this));
    for (PowerRegistration* r : g_registrations)
      if (r->queue == this) r->queue = nullptr;
  }
  delete this;
}

void PowerRegistration::close() {
  {
    std::lock_guard<std::mutex> lock(kernelLock());
    g_registrations.erase(this);
  }
  delete this;
}

// Called with the kernel lock held.
MessageQueue* liveQueue(HANDLE h) {
  if (h == nullptr || g_queues.count(h) == 0) return nullptr;
  return static_cast<MessageQueue*>(static_cast<KernelObject*>(h));
}

PowerRegistration* liveRegistration(HANDLE h) {
  for (PowerRegistration* r : g_registrations)
    if (static_cast<KernelObject*>(r) == h) return r;
  return nullptr;
}

std::string broadcast(bool on) {
  const std::u16string state = on ? u"on" : u"suspend";
  DWORD message = PBT_TRANSITION, flags = on ? POWER_STATE_ON : POWER_STATE_SUSPEND;
  DWORD length = DWORD((state.size() + 1) * sizeof(WCHAR));
  // The record as the reader's POWER_BROADCAST lays it out in memory.
  std::string bytes(offsetof(POWER_BROADCAST, SystemPowerState) + length, '\0');
  std::memcpy(&bytes[offsetof(POWER_BROADCAST, Message)], &message, sizeof message);
  std::memcpy(&bytes[offsetof(POWER_BROADCAST, Flags)], &flags, sizeof flags);
  std::memcpy(&bytes[offsetof(POWER_BROADCAST, Length)], &length, sizeof length);
  std::memcpy(&bytes[offsetof(POWER_BROADCAST, SystemPowerState)], state.data(), state.size() * sizeof(WCHAR));
  return bytes;
}

}  // namespace

void postPowerChange(bool on) {
  std::string message = broadcast(on);
  {
    std::lock_guard<std::mutex> lock(kernelLock());
    for (PowerRegistration* r : g_registrations) {
      MessageQueue* q = r->queue;
      if (q == nullptr || !(r->flags & PBT_TRANSITION) || message.size() > q->maxBytes) continue;
      if (q->maxMessages != 0 && q->messages.size() >= q->maxMessages) continue;  // a full queue drops it
      q->messages.push_back(message);
    }
  }
  kernelNotify();
}

}  // namespace wce

using namespace wce;

HANDLE CreateMsgQueue(LPCWSTR, LPMSGQUEUEOPTIONS options) {
  if (options == nullptr || options->cbMaxMessage == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* q = new MessageQueue(options->dwMaxMessages, options->cbMaxMessage, options->bReadAccess != FALSE);
  std::lock_guard<std::mutex> lock(kernelLock());
  HANDLE h = static_cast<KernelObject*>(q);
  g_queues.insert(h);
  return h;
}

BOOL ReadMsgQueue(HANDLE queue, LPVOID buffer, DWORD bufferBytes, LPDWORD bytesRead, DWORD timeout, DWORD* flags) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(kernelLock());
      MessageQueue* q = liveQueue(queue);
      if (q == nullptr || !q->readable) {
        SetLastError(q == nullptr ? ERROR_INVALID_HANDLE : ERROR_ACCESS_DENIED);
        return FALSE;
      }
      if (!q->messages.empty()) {
        const std::string& m = q->messages.front();
        if (buffer == nullptr || m.size() > bufferBytes) {
          SetLastError(ERROR_INSUFFICIENT_BUFFER);
          return FALSE;
        }
        std::memcpy(buffer, m.data(), m.size());
        if (bytesRead) *bytesRead = DWORD(m.size());
        if (flags) *flags = 0;
        q->messages.pop_front();
        return TRUE;
      }
    }
    DWORD wait = 0;
    if (timeout == INFINITE) {
      wait = INFINITE;
    } else {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      wait = DWORD(left.count());
    }
    if (WaitForSingleObject(queue, wait) == WAIT_FAILED) break;
  }
  SetLastError(ERROR_TIMEOUT);
  return FALSE;
}

BOOL CloseMsgQueue(HANDLE queue) {
  {
    std::lock_guard<std::mutex> lock(kernelLock());
    if (liveQueue(queue) == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  return CloseHandle(queue);
}

HANDLE RequestPowerNotifications(HANDLE queue, DWORD flags) {
  std::lock_guard<std::mutex> lock(kernelLock());
  MessageQueue* q = liveQueue(queue);
  if (q == nullptr || !q->readable || flags == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* r = new PowerRegistration(q, flags);
  g_registrations.insert(r);
  return static_cast<KernelObject*>(r);
}

BOOL StopPowerNotifications(HANDLE notifications) {
  std::lock_guard<std::mutex> lock(kernelLock());
  PowerRegistration* r = liveRegistration(notifications);
  if (r == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  r->queue = nullptr;
  return TRUE;
}
