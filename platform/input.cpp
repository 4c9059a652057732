// Input as a Windows CE window gets it: what the backends report (pointer, keys, characters, the
// input method's composition, system focus, minimise, close) becomes posted messages for the
// window under the pointer or the focus window, and activation changes. Also the input-method
// calls, which hand out the composition and record the rest.
// Not here: keyboard layouts (a key gives the character of a US keyboard; the backend reports any
// other character itself), the input method's candidate lists and conversion modes.
#include <algorithm>

#include "backend.h"
#include "wce_device.h"
#include "input.h"
#include "window_internal.h"

namespace wce {
namespace {

using namespace win;

std::u16string g_composition;  // guarded by the window lock
bool g_composing = false;
int g_imeContext;  // the one input context: its address is the handle

HIMC imeContext() { return reinterpret_cast<HIMC>(&g_imeContext); }

// The deepest visible window at a screen point, front first.
Window* windowAtLocked(int x, int y, HWND parent) {
  for (auto& w : state().windows) {
    if (w->isPseudo() || w->destroying || !w->visible || (w->style & WS_DISABLED)) continue;
    bool childOfParent = parent != nullptr ? (w->isChild() && w->parent == parent) : !w->isChild();
    if (!childOfParent) continue;
    if (x < w->rect.left || x >= w->rect.right || y < w->rect.top || y >= w->rect.bottom) continue;
    Window* inner = windowAtLocked(x, y, w->handle);
    return inner != nullptr ? inner : w.get();
  }
  return nullptr;
}

HWND keyTargetLocked() {
  if (findLive(state().focus) != nullptr) return state().focus;
  if (findLive(state().active) != nullptr) return state().active;
  return nullptr;
}

void postToKeyTarget(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND target;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    target = keyTargetLocked();
  }
  if (target != nullptr) PostMessageW(target, message, wParam, lParam);
}

LPARAM clampToShort(int v) { return LPARAM(WORD(int16_t(std::clamp(v, -32768, 32767)))); }

}  // namespace

namespace win {
void resetInput() {
  std::lock_guard<std::mutex> lock(state().mutex);
  g_composition.clear();
  g_composing = false;
}
}  // namespace win

char16_t keyCharacter(int vk, bool shift, bool capsLock) {
  if (vk >= 'A' && vk <= 'Z') return char16_t((shift != capsLock) ? vk : vk + 32);
  if (vk >= '0' && vk <= '9') return shift ? 0 : char16_t(vk);  // shifted digits depend on the layout
  switch (vk) {
    case VK_BACK:
    case VK_TAB:
    case VK_RETURN:
    case VK_ESCAPE:
    case VK_SPACE:
      return char16_t(vk);
    default:
      return 0;
  }
}

void inputPointer(UINT message, int x, int y, WPARAM buttons) {
  HWND target = nullptr;
  LPARAM at = 0;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    Window* w = findLive(state().pointerCapture);
    if (w == nullptr || message == WM_LBUTTONDOWN) w = windowAtLocked(x, y, nullptr);
    // The window that took the press keeps the pointer until every button is up.
    state().pointerCapture = (w != nullptr && buttons != 0) ? w->handle : nullptr;
    if (w == nullptr) return;
    target = w->handle;
    at = clampToShort(x - w->rect.left) | (clampToShort(y - w->rect.top) << 16);
  }
  PostMessageW(target, message, buttons, at);
}

void inputKey(bool down, int vk, bool repeat, bool shift, bool capsLock) {
  // Repeat count 1; bit 30 the previous state, bit 31 the transition, as Windows reports them.
  LPARAM flags = 1;
  if (repeat || !down) flags |= LPARAM(1) << 30;
  if (!down) flags |= LPARAM(1) << 31;
  if (shift) flags |= kKeyShiftBit;
  if (capsLock) flags |= kKeyCapsBit;
  postToKeyTarget(down ? WM_KEYDOWN : WM_KEYUP, WPARAM(vk), flags);
}

void inputChar(char16_t c) { postToKeyTarget(WM_CHAR, c, 1); }

void inputComposition(const std::u16string& text) {
  bool ended;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    ended = text.empty() && g_composing;
    g_composition = text;
    g_composing = !text.empty();
    if (text.empty() && !ended) return;
  }
  if (ended)
    postToKeyTarget(WM_IME_ENDCOMPOSITION, 0, 0);
  else
    postToKeyTarget(WM_IME_COMPOSITION, text.back(), GCS_COMPSTR);
}

void inputCommit(const std::u16string& text) {
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    g_composition.clear();
    g_composing = false;
  }
  postToKeyTarget(WM_IME_ENDCOMPOSITION, 0, 0);
  for (char16_t c : text) postToKeyTarget(WM_CHAR, c, 1);
}

void inputFocus(bool gained) {
  if (!gained) {
    deactivate(nullptr);
    return;
  }
  HWND h;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    h = findLive(state().lastActive) != nullptr ? state().lastActive : state().backendOwner;
  }
  if (h == nullptr || !IsWindowVisible(h)) return;
  activate(h);
  // Whatever had the focus covered the window (the device shows one program at a time): coming
  // back, the window is painted again, as the system does for a window it uncovers.
  InvalidateRect(h, nullptr, FALSE);
}

// The device's nearest thing to a window going to the background and back is its power going
// off and on: the program hears of both.
void inputMinimised(bool minimised) {
  if (minimised) {
    postPowerChange(false);
    inputFocus(false);
  } else {
    inputFocus(true);
    postPowerChange(true);
  }
}

void inputClose() {
  HWND h;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    h = state().backendOwner;
  }
  if (h != nullptr) PostMessageW(h, WM_CLOSE, 0, 0);
}

}  // namespace wce

using namespace wce::win;

HIMC ImmGetContext(HWND window) {
  recordCall("ImmGetContext", {int64_t(uintptr_t(window))});
  return IsWindow(window) ? wce::imeContext() : nullptr;
}

BOOL ImmReleaseContext(HWND window, HIMC context) {
  recordCall("ImmReleaseContext", {int64_t(uintptr_t(window))});
  return context == wce::imeContext() ? TRUE : FALSE;
}

BOOL ImmSetOpenStatus(HIMC context, BOOL open) {
  recordCall("ImmSetOpenStatus", {open});
  return context == wce::imeContext() ? TRUE : FALSE;
}

LRESULT ImmEscapeW(HKL, HIMC context, UINT escape, LPVOID data) {
  recordCall("ImmEscapeW", {escape, int64_t(intptr_t(data))});
  return context == wce::imeContext() ? 1 : 0;
}

BOOL ImmDisableIME(DWORD threadId) {
  recordCall("ImmDisableIME", {threadId});
  return TRUE;
}

LONG ImmGetCompositionStringW(HIMC context, DWORD index, LPVOID buffer, DWORD bufferBytes) {
  if (context != wce::imeContext() || index != GCS_COMPSTR) return 0;
  std::lock_guard<std::mutex> lock(state().mutex);
  DWORD need = DWORD(wce::g_composition.size() * sizeof(char16_t));
  if (bufferBytes == 0) return LONG(need);
  if (buffer == nullptr) return 0;
  DWORD n = std::min(need, bufferBytes) / sizeof(char16_t) * sizeof(char16_t);
  std::copy_n(reinterpret_cast<const BYTE*>(wce::g_composition.data()), n, static_cast<BYTE*>(buffer));
  return LONG(n);
}
