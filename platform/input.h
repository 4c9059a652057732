// Internal to the platform layer: what a backend reports about its window, turned into the
// messages a Windows CE window would get. Called on the thread that made the window (inside
// pumpEvents, or by a headless test). Positions are logical screen pixels.
#pragma once

#include <string>

#include "wce_window.h"

namespace wce {

// A pointer event: WM_LBUTTONDOWN, WM_MOUSEMOVE or WM_LBUTTONUP with the buttons held (MK_*)
// after the event. It goes to the window under the point, or to the one that took the press.
void inputPointer(UINT message, int x, int y, WPARAM buttons);
// A key went down (repeat: it was already down) or up; `vk` is a virtual key. Goes to the focus.
// Shift and Caps Lock as they were then travel in lParam bits 25 and 26 (bits Windows leaves
// unused), so that TranslateMessage gives the character of that moment.
void inputKey(bool down, int vk, bool repeat = false, bool shift = false, bool capsLock = false);
constexpr LPARAM kKeyShiftBit = LPARAM(1) << 25;
constexpr LPARAM kKeyCapsBit = LPARAM(1) << 26;
// A character typed that no key-down stands for (TranslateMessage makes the others).
void inputChar(char16_t c);
// The input method's text being composed changed (WM_IME_COMPOSITION), or was taken as typed:
// WM_IME_ENDCOMPOSITION, then a WM_CHAR per character.
void inputComposition(const std::u16string& text);
void inputCommit(const std::u16string& text);
// The backend's window got or lost the system's focus; was minimised or restored (which is also
// the device's power going off and on); the user asked to close it.
void inputFocus(bool gained);
void inputMinimised(bool minimised);
void inputClose();

// The character TranslateMessage makes of a key-down, 0 for none.
char16_t keyCharacter(int vk, bool shift, bool capsLock);

}  // namespace wce
