// Internal to the platform layer: the waitable kernel objects behind HANDLE. Every waitable
// object shares one lock and one condition, which keeps WaitForMultipleObjects simple and exact;
// the program waits on very few objects, so the shared wake-ups cost nothing that matters.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "wce_types.h"

namespace wce {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // Called with kernelLock() held: true when a wait on this object would return now.
  virtual bool isSignalled() const = 0;
  // Called with kernelLock() held, after a wait was satisfied by this object (auto-reset).
  virtual void consume() {}
  // Called by CloseHandle; the object decides whether it can be freed now.
  virtual void close() { delete this; }
};

std::mutex& kernelLock();
// Wakes every waiter; call after changing a signalled state, with or without the lock held.
void kernelNotify();
KernelObject* kernelObject(HANDLE h);

}  // namespace wce
