// Key codes of the framework's key events that no virtual key names, and which codes are soft
// keys. Every other key arrives as its VK_* code from wce_window.h.
#pragma once

#include <cstdint>

#include "wce_window.h"

// A key event that carries no key code.
constexpr uint16_t KZF_KEY_NONE = 0;
// The menu key: opens and closes the menus. Above the range of virtual keys, so it never meets one.
constexpr uint16_t KZF_KEY_MENU = 261;
// Walks the widgets backwards, as VK_TAB walks them forwards.
constexpr uint16_t KZF_KEY_BACK_TAB = 0xA003;

// The soft keys: the left one arrives as VK_TSOFT1 or VK_APP2, the right one as VK_TSOFT2 or
// VK_APP3.
constexpr bool KZFIsSoftKey(uint32_t key) {
  return key == VK_TSOFT1 || key == VK_TSOFT2 || key == VK_APP2 || key == VK_APP3;
}
