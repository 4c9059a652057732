// The SDL backend on SDL's dummy video driver: the real event pump, without a display.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "window_fixture.h"

namespace {
LRESULT CALLBACK plainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }
}  // namespace

class SdlBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wce::headless::reset();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);  // no GL driver to load
    wce::DeviceOptions o;
    o.scale = 2;
    wce::setDeviceOptions(o);
    wce::setBackend(wce::sdlBackend());
    if (!wce::backend().init(o)) GTEST_SKIP() << "SDL's dummy video driver is not available";
    started = true;
    WNDCLASSW wc{};
    wc.lpfnWndProc = plainProc;
    wc.lpszClassName = u"SdlTest";
    RegisterClassW(&wc);
    window = CreateWindowExW(0, u"SdlTest", u"SDL", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    MoveWindow(window, 0, 0, 240, 320, FALSE);
    SetTimer(window, kGuardTimer, 2000, nullptr);  // a message that never comes fails, not hangs
  }
  void TearDown() override {
    if (!started) return;
    DestroyWindow(window);
    // SDL stays initialised: unloading its drivers drops memory they still hold, which the leak
    // checker would count against the test.
    wce::headless::reset();
  }
  // The next message other than painting.
  MSG next() {
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0 && msg.message == WM_PAINT) ValidateRect(msg.hwnd, nullptr);
    return msg;
  }
  static constexpr UINT_PTR kGuardTimer = 99;
  bool started = false;
  HWND window = nullptr;
};

TEST_F(SdlBackendTest, KeysAndThePointerArriveThroughTheEventPump) {
  uint16_t frame[320][240] = {};
  const wce::ScreenRect all{0, 0, 240, 320};
  wce::backend().present(&frame[0][0], 240, 320, 480, &all, 1);
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_RETURN;
  SDL_PushEvent(&e);
  e = SDL_Event{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = 21;
  e.button.y = 41;
  SDL_PushEvent(&e);
  MSG msg = next();
  EXPECT_EQ(msg.message, UINT(WM_KEYDOWN));
  EXPECT_EQ(msg.wParam, WPARAM(VK_RETURN));
  TranslateMessage(&msg);
  msg = next();
  EXPECT_EQ(msg.message, UINT(WM_CHAR));
  EXPECT_EQ(msg.wParam, 13u);
  msg = next();
  EXPECT_EQ(msg.message, UINT(WM_LBUTTONDOWN));
  EXPECT_EQ(msg.lParam, MAKELPARAM(10, 20));  // the window is drawn at twice the size
}

TEST_F(SdlBackendTest, APostFromAnotherThreadEndsTheWaitForEvents) {
  std::thread poster([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    PostMessageW(window, WM_APP + 1, 0, 0);
  });
  MSG msg = next();
  poster.join();
  EXPECT_EQ(msg.message, UINT(WM_APP + 1));
}

// With a frame timer a few milliseconds away the thread sleeps without watching the display;
// input that arrives meanwhile is taken when the sleep ends, before the timer after next.
TEST_F(SdlBackendTest, InputDuringAShortWaitArrivesWithTheNextTimer) {
  SetTimer(window, 1, 5, nullptr);
  std::atomic<bool> pushed{false};
  std::thread typist([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(12));
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_LEFT;
    SDL_PushEvent(&e);
    pushed = true;
  });
  int timersAfter = 0;
  MSG msg{};
  for (;;) {
    msg = next();
    if (msg.message != WM_TIMER || msg.wParam != 1) break;
    if (pushed) ++timersAfter;
  }
  typist.join();
  KillTimer(window, 1);
  EXPECT_EQ(msg.message, UINT(WM_KEYDOWN));
  EXPECT_EQ(msg.wParam, WPARAM(VK_LEFT));
  EXPECT_LE(timersAfter, 2);
}

TEST_F(SdlBackendTest, TimersRunOnTheRealClock) {
  uint64_t start = wce::backend().ticks();
  SetTimer(window, 1, 15, nullptr);
  MSG msg = next();
  EXPECT_EQ(msg.message, UINT(WM_TIMER));
  EXPECT_EQ(msg.wParam, 1u);
  EXPECT_GE(wce::backend().ticks() - start, 15u);
}

TEST_F(SdlBackendTest, TheCloseButtonAsksTheWindowToClose) {
  SDL_Event e{};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
  MSG msg = next();
  EXPECT_EQ(msg.message, UINT(WM_CLOSE));
  EXPECT_EQ(msg.hwnd, window);
}
