// The audio library's lock: a platform critical section (recursive), made and deleted with the
// object. The device holds one while it is open; each song player owns one.
#pragma once

#include "wce_thread.h"

class AuCriticalSection {
 public:
  AuCriticalSection() { InitializeCriticalSection(&m_section); }
  ~AuCriticalSection() { DeleteCriticalSection(&m_section); }
  AuCriticalSection(const AuCriticalSection&) = delete;
  AuCriticalSection& operator=(const AuCriticalSection&) = delete;

  void enter() { EnterCriticalSection(&m_section); }
  void leave() { LeaveCriticalSection(&m_section); }

 private:
  CRITICAL_SECTION m_section;
};
