// GDI fonts and text of the core library: a table of 16 font slots with eight default faces, a
// 16-deep stack of earlier selections, and one-line text aligned and coloured from the palette,
// drawn on the drawing context so that it lands in the current draw target. Bitmap fonts are the
// framework's, not this module's.
#pragma once

#include <cstdint>

#include "kz_types.h"
#include "wce.h"

constexpr int kKZFontSlots = 16;
constexpr int kKZFontStackDepth = 16;

KZErrorCode KZStartFont();
KZErrorCode KZStopFont();
KZErrorCode KZCreateFont(int slot, const WCHAR* face, int height, int bold, int italic);
KZErrorCode KZCreateFontIndirect(int slot, const LOGFONTW* font);
KZErrorCode KZDeleteFont(int slot);
// Slots outside 0..15 (also after the wide-screen step of KZPushFont) give -1 and select nothing.
KZErrorCode KZPushFont(int slot);
KZErrorCode KZSwitchFont(int slot);
KZErrorCode KZPopFont();
int KZGetFontHeight();
// Alignment 0 left, 1 centre, 2 right of x.
KZErrorCode KZDrawText(const WCHAR* text, int16_t x, int16_t y, int alignment, uint8_t colourIndex);
KZErrorCode KZDrawStringResource(uint16_t stringId, int16_t x, int16_t y, int alignment, uint8_t colourIndex);
