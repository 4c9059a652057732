// Stand-ins for the Pocket PC shell (full screen, the soft-key menu bar, the input panel), the
// common controls and the display orientation. They record what they were asked (read by tests
// through headless.h) and answer as a device with a hidden input panel and a fixed display would:
// the menu bar is a real window at the bottom of the screen that the program can move and size,
// and takes the soft keys it is told to pass on; the visible desktop is the work area above it;
// the orientation is the device identity's.
// Not here: menus on the menu bar, an input panel that opens, turning the display.
#include <algorithm>

#include "backend.h"
#include "wce_device.h"
#include "window_internal.h"

namespace wce::win {
namespace {

std::mutex g_recordMutex;
std::vector<RecordedCall> g_calls;

constexpr char16_t kMenuBarClass[] = u"menu_worker";

// The menu bar's height on this device: taller on the high-resolution screens.
// The height the screen layout expects of it, so that the two agree.
int menuBarHeight() { return deviceIdentity().screenHeight > 320 ? 52 : 26; }

LRESULT menuBarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == SHCMBM_OVERRIDEKEY) {
    recordCall("SHCMBM_OVERRIDEKEY", {int64_t(wParam), int64_t(lParam)});
    return TRUE;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

DWORD currentOrientation() { return DWORD(deviceIdentity().orientation); }

}  // namespace

void recordCall(const char* name, std::vector<int64_t> args) {
  std::lock_guard<std::mutex> lock(g_recordMutex);
  g_calls.push_back(RecordedCall{name, std::move(args)});
}

std::vector<RecordedCall> recordedCalls() {
  std::lock_guard<std::mutex> lock(g_recordMutex);
  return g_calls;
}

void clearRecordedCalls() {
  std::lock_guard<std::mutex> lock(g_recordMutex);
  g_calls.clear();
}

}  // namespace wce::win

using namespace wce::win;

BOOL SHFullScreen(HWND window, DWORD stateFlags) {
  recordCall("SHFullScreen", {int64_t(uintptr_t(window)), stateFlags});
  return IsWindow(window);
}

BOOL SHCreateMenuBar(SHMENUBARINFO* info) {
  if (info == nullptr) return FALSE;
  recordCall("SHCreateMenuBar", {int64_t(uintptr_t(info->hwndParent)), info->nToolBarId, info->cbSize});
  if (!IsWindow(info->hwndParent)) return FALSE;
  WNDCLASSW wc{};
  wc.lpfnWndProc = menuBarProc;
  wc.lpszClassName = kMenuBarClass;
  RegisterClassW(&wc);  // already there after the first menu bar
  wce::DeviceIdentity d = wce::deviceIdentity();
  int w = d.screenWidth, h = d.screenHeight, m = menuBarHeight();
  // Owned by the program's window, never activated, across the bottom of the screen.
  HWND bar = CreateWindowExW(WS_EX_NOACTIVATE, kMenuBarClass, u"", WS_VISIBLE, 0, h - m, w, m, info->hwndParent,
                             nullptr, info->hInstRes, nullptr);
  if (bar == nullptr) return FALSE;
  info->hwndMB = bar;
  return TRUE;
}

BOOL SHSipInfo(UINT action, UINT param, PVOID data, UINT winIni) {
  recordCall("SHSipInfo", {action, param, winIni});
  if (action != SPI_GETSIPINFO || data == nullptr) return FALSE;
  RECT work = wce::deviceIdentity().workArea;
  LONG bottom = work.bottom;
  {
    // The visible desktop ends at a menu bar that is on the screen.
    std::lock_guard<std::mutex> lock(state().mutex);
    for (auto& win : state().windows) {
      if (win->destroying || !win->visible || win->className != kMenuBarClass) continue;
      if (win->rect.top > work.top && win->rect.top < bottom && win->rect.bottom > win->rect.top) bottom = win->rect.top;
    }
  }
  auto* info = static_cast<SIPINFO*>(data);
  info->fdwFlags = 0;  // the input panel is hidden, and begins right below the visible desktop
  info->rcVisibleDesktop = RECT{work.left, work.top, work.right, bottom};
  info->rcSipRect = RECT{work.left, bottom, work.right, bottom};
  info->dwImDataSize = 0;
  return TRUE;
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
  if (init == nullptr) return FALSE;
  recordCall("InitCommonControlsEx", {init->dwSize, init->dwICC});
  return TRUE;
}

BOOL CommandBar_Show(HWND menuBar, BOOL show) {
  recordCall("CommandBar_Show", {int64_t(uintptr_t(menuBar)), show});
  if (!IsWindow(menuBar)) return FALSE;
  ShowWindow(menuBar, show ? SW_SHOW : SW_HIDE);
  return TRUE;
}

LONG ChangeDisplaySettingsEx(LPCWSTR, DEVMODEW* mode, HWND, DWORD flags, LPVOID) {
  if (mode == nullptr) return DISP_CHANGE_SUCCESSFUL;  // back to the stored settings: already there
  recordCall("ChangeDisplaySettingsEx", {mode->dmFields, mode->dmDisplayOrientation, flags});
  if (mode->dmFields & DM_DISPLAYQUERYORIENTATION) {
    mode->dmDisplayOrientation = 0;  // no rotation is supported
    return DISP_CHANGE_SUCCESSFUL;
  }
  if (!(mode->dmFields & DM_DISPLAYORIENTATION)) return DISP_CHANGE_BADMODE;
  if (flags & CDS_TEST) {
    mode->dmDisplayOrientation = currentOrientation();
    return DISP_CHANGE_SUCCESSFUL;
  }
  return mode->dmDisplayOrientation == currentOrientation() ? DISP_CHANGE_SUCCESSFUL : DISP_CHANGE_BADMODE;
}
