// The main window's message handling: WndProc offers every message to the application through the
// bridge and handles the rest itself (pen messages become pen events in logical coordinates, timer
// messages frame ticks, power, activation and display changes pause, resume and relayout). Also
// the application's activation, the power watcher thread, and the input method and T9 handling of
// Smartphone devices. Drawing and the screen layout belong to the screen module.
#pragma once

#include <cstdint>

#include "kz_types.h"
#include "wce.h"

// Posted by the power watcher: wParam 1 power on (resume), 0 otherwise (pause).
constexpr UINT KZ_WM_POWER = WM_APP + 1;
// The extended window style a window that cannot take the focus carries.
constexpr DWORD KZ_WS_EX_NOACTIVATE = 0x08000000u;

LRESULT WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

int16_t KZActivateApplication(uint8_t on);
void _PauseApplication();
void _ResumeApplication();
// 1 while the application runs, 0 while a power-off has paused it.
uint32_t KZIsApplicationActive();

// Reads the platform's power notifications on a thread of its own while the main window is
// active, and posts KZ_WM_POWER to the main window while it is in front.
class KZPowerWatcher {
 public:
  int setActive(uint8_t on);
  bool isRunning() const { return m_thread != nullptr; }

 private:
  static DWORD _PowerThreadProc(LPVOID watcher);

  HANDLE m_queue = nullptr;
  HANDLE m_stopEvent = nullptr;
  HANDLE m_thread = nullptr;
};
void KZStartPowerWatcher();
void KZStopPowerWatcher();
KZPowerWatcher& KZGetPowerWatcher();

// 1 when applied, 2 when the device has no such input method.
uint32_t KZSetInputMode(uint32_t mode);
uint32_t KZImeOnFocus();
uint32_t KZImeOnKillFocus();
uint32_t _SaveT9Mode();
uint32_t _RestoreT9Mode();

uint32_t KZQueryPlatformStyle();
int KZTraceMessage(int level, const char* format, uint32_t value);
