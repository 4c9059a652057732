// Application shell (placeholder until the shell module lands): opens the program's window, runs
// its 10 ms timer and draws a moving test pattern, and hands a second start over to the first.
#include <vector>

#include "backend.h"  // until the GDI lands, frames go to the backend directly
#include "kz_app_shell.h"
#include "wce.h"

namespace {

KZAppConfiguration g_config;
KZShellState g_state;

constexpr WCHAR kClassName[] = u"Glintfall2";
constexpr WCHAR kTitle[] = u"Glintfall 2";
unsigned g_frame = 0;

// Eight colour bars, and a white square that crosses the screen once a second.
void drawPattern() {
  static const uint16_t kBars[8] = {0xFFFF, 0xFFE0, 0x07FF, 0x07E0, 0xF81F, 0xF800, 0x001F, 0x0000};
  int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  std::vector<uint16_t> pixels(size_t(w) * size_t(h));
  int side = w / 8, sx = int(g_frame % 100) * (w - side) / 99, sy = (h - side) / 2;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool square = x >= sx && x < sx + side && y >= sy && y < sy + side;
      pixels[size_t(y) * size_t(w) + size_t(x)] = square ? 0xFFFF : kBars[x * 8 / w];
    }
  wce::backend().present(pixels.data(), w, h, w * 2);
}

LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      ++g_frame;
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(window, &paint);
      drawPattern();
      EndPaint(window, &paint);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int showCommand) {
  if (HWND running = FindWindowW(kClassName, kTitle)) {
    SetForegroundWindow(running);
    return 0;
  }
  WNDCLASSW windowClass{};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kClassName;
  if (RegisterClassW(&windowClass) == 0) return 1;
  HWND window = CreateWindowExW(0, kClassName, kTitle, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  SetTimer(window, 1, 10, nullptr);
  ShowWindow(window, showCommand);
  UpdateWindow(window);
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return int(msg.wParam);
}

KZAppConfiguration* KZGetConfiguration() { return &g_config; }
KZShellState* KZGetShellState() { return &g_state; }
HINSTANCE KZGetInstance() { return g_state.instance; }
HWND KZGetMainWindow() { return g_state.mainWindow; }
HWND KZGetMenuBar() { return g_state.menuBar; }
