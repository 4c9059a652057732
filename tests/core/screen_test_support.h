// A headless device for the screen's tests and the graphics manager's: the emulated screen at a
// given size, a main window, the library's graphics started with the screen laid out, and a
// resource manager whose program-file source lists the graphics modes the device has art for.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "byte_order.h"
#include "headless/headless.h"
#include "kz_app_shell.h"
#include "kz_blob.h"
#include "kz_plane.h"
#include "kz_resource_manager.h"
#include "kz_resource_sources.h"
#include "kz_screen.h"
#include "wce.h"
#include "wce_device.h"

namespace screentest {

inline LRESULT CALLBACK PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

// The 'aGML' list: a big-endian mode id in each 10-byte entry.
inline std::vector<uint8_t> modeList(const std::vector<uint16_t>& modes) {
  std::vector<uint8_t> out;
  for (uint16_t m : modes) {
    wce::appendBE16(out, m);
    out.insert(out.end(), 8, 0);
  }
  return out;
}

class Device {
 public:
  // A device of width x height with art for `modes`; `withMenuBar` puts the soft-key bar at the
  // bottom, as the program's window has when it starts.
  void start(int width, int height, const std::vector<uint16_t>& modes, bool withMenuBar = false) {
    wce::DeviceOptions options;
    options.screenWidth = width;
    options.screenHeight = height;
    options.headless = true;
    wce::headless::reset(options);
    _SetPixelDepth(16);
    KZAppConfiguration* c = KZGetConfiguration();
    c->planeTableLength = 35;
    c->blobTableLength = 2000;
    c->blobSetTableLength = 50;
    WNDCLASSW wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = u"ScreenTest";
    RegisterClassW(&wc);
    window = CreateWindowExW(0, u"ScreenTest", u"Screen", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    SetForegroundWindow(window);
    KZGetShellState()->mainWindow = window;
    KZGetShellState()->menuBar = nullptr;
    if (withMenuBar) {
      SHMENUBARINFO info{};
      info.cbSize = sizeof info;
      info.hwndParent = window;
      ASSERT_TRUE(SHCreateMenuBar(&info));
      KZGetShellState()->menuBar = info.hwndMB;
      RECT r{};
      GetWindowRect(info.hwndMB, &r);
      KZGetShellState()->menuBarHeight = r.bottom - r.top;
    }
    list = modeList(modes);
    resources[0] = wce::ProgramResource{u"aGML", 0, nullptr, 0, list.data(), DWORD(list.size())};
    wce::setProgramResources(resources, 1);
    ASSERT_NE(KZCreateResourceManager(), nullptr);
    ASSERT_EQ(KZGetResourceManager()->addSource(std::make_unique<CKZResourceSourceEXE>()), 0);
    ASSERT_EQ(KZStartScreen(), 0);
  }

  void stop() {
    KZStopScreen();
    KZDestroyResourceManager();
    wce::setProgramResources(nullptr, 0);
    KZGetShellState()->mainWindow = nullptr;
    KZGetShellState()->menuBar = nullptr;
    KZGetShellState()->menuBarHeight = 0;
    KZGetConfiguration()->borderColour = 0;
    if (window && IsWindow(window)) DestroyWindow(window);
    window = nullptr;
    wce::resetDeviceIdentity();
    wce::headless::reset();
  }

  HWND window = nullptr;

 private:
  std::vector<uint8_t> list;
  wce::ProgramResource resources[1];
};

// The back buffer's pixel at (x, y).
inline uint16_t& backPixel(int x, int y) {
  KZPlaneRecord* back = _GetBackBufferRecord();
  return static_cast<uint16_t*>(KZGetPlanePixels(back, 0))[y * back->rowLength + x];
}

}  // namespace screentest
