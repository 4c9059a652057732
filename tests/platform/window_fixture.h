// A headless device with one recording window class: every message a window of the class gets
// is kept, with the clock at that moment.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "headless/headless.h"
#include "wce.h"

struct Seen {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  uint64_t at;
};

inline std::vector<Seen>& seen() {
  static std::vector<Seen> log;
  return log;
}

// What WM_CREATE returns; -1 refuses the window.
inline LRESULT& createAnswer() {
  static LRESULT answer = 0;
  return answer;
}

inline LRESULT CALLBACK RecordingProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  seen().push_back(Seen{w, m, wp, lp, wce::headless::now()});
  if (m == WM_CREATE) return createAnswer();
  if (m == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(w, m, wp, lp);
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(wce::DeviceOptions{}); }
  // Leaves the default device for whatever runs next in this process.
  void TearDown() override { wce::headless::reset(); }
  void reset(const wce::DeviceOptions& options) {
    wce::headless::reset(options);
    seen().clear();
    createAnswer() = 0;
    WNDCLASSW wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = u"Recorder";
    ASSERT_NE(RegisterClassW(&wc), 0);
  }
  HWND open(const WCHAR* title = u"Test", DWORD style = WS_VISIBLE) {
    return CreateWindowExW(0, u"Recorder", title, style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  }
  // The messages seen, in order, of the kinds listed (all kinds when the list is empty).
  static std::vector<UINT> messages(std::initializer_list<UINT> kinds = {}) {
    std::vector<UINT> out;
    for (auto& s : seen())
      if (kinds.size() == 0 || std::find(kinds.begin(), kinds.end(), s.message) != kinds.end())
        out.push_back(s.message);
    return out;
  }
  // Takes and dispatches what is waiting, without waiting.
  static void drain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) break;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
};
