// Application shell (placeholder until the shell module lands): opens the program's window over
// the whole screen, runs its 10 ms timer and paints a moving test pattern through GDI, and hands
// a second start over to the first.
#include "kz_app_shell.h"
#include "wce.h"

namespace {

KZAppConfiguration g_config;
KZShellState g_state;

constexpr WCHAR kClassName[] = u"Glintfall2";
constexpr WCHAR kTitle[] = u"Glintfall 2";
unsigned g_frame = 0;

// Eight colour bars, and a white square that crosses the screen once a second, drawn off screen
// and copied to the window in one block.
void paintPattern(HDC target, int w, int h) {
  static const COLORREF kBars[8] = {RGB(255, 255, 255), RGB(255, 255, 0), RGB(0, 255, 255), RGB(0, 255, 0),
                                    RGB(255, 0, 255),   RGB(255, 0, 0),   RGB(0, 0, 255),   RGB(0, 0, 0)};
  HDC memory = CreateCompatibleDC(target);
  HBITMAP bitmap = CreateCompatibleBitmap(target, w, h);
  HGDIOBJ old = SelectObject(memory, bitmap);
  for (int i = 0; i < 8; ++i) {
    RECT bar{i * w / 8, 0, (i + 1) * w / 8, h};
    HBRUSH brush = CreateSolidBrush(kBars[i]);
    FillRect(memory, &bar, brush);
    DeleteObject(brush);
  }
  int side = w / 8, x = int(g_frame % 100) * (w - side) / 99, y = (h - side) / 2;
  RECT square{x, y, x + side, y + side};
  FillRect(memory, &square, HBRUSH(GetStockObject(WHITE_BRUSH)));
  BitBlt(target, 0, 0, w, h, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
}

LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      ++g_frame;
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT client;
      GetClientRect(window, &client);
      if (dc != nullptr) paintPattern(dc, client.right, client.bottom);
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
  HWND window = CreateWindowExW(0, kClassName, kTitle, WS_VISIBLE, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                                GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, instance, nullptr);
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
