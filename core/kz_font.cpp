// GDI fonts and text (see kz_font.h). The fonts are the platform's; this module keeps the slots,
// the selection stack and the one-line text layout.
#include "kz_font.h"

#include <memory>
#include <new>

#include "kz_fill.h"
#include "kz_plane.h"
#include "kz_resource_manager.h"

namespace {

std::unique_ptr<HFONT[]> g_fonts;  // kKZFontSlots slots
HGDIOBJ g_stack[kKZFontStackDepth] = {};
uint16_t g_depth = 0;
// The font selected into the drawing context by this module (at start, the context's own).
HGDIOBJ g_current = nullptr;

bool validSlot(int slot) { return g_fonts && slot >= 0 && slot < kKZFontSlots; }

void selectFont(HGDIOBJ font) {
  HDC dc = KZGetDrawingDC();
  if (!dc || !font) return;  // an empty slot leaves the current font in place
  SelectObject(dc, font);
  g_current = font;
}

// The logical screen is what the back buffer holds.
int logicalScreenWidth() { return _GetBackBufferRecord()->width; }

}  // namespace

KZErrorCode KZStartFont() {
  g_fonts.reset(new (std::nothrow) HFONT[kKZFontSlots]());
  if (!g_fonts) return KZ_ERR_NO_MEMORY;
  g_depth = 0;
  g_current = nullptr;
  const int heights[4] = {14, 18, 28, 36};
  for (int i = 0; i < 8; ++i) KZCreateFont(i, u"Tahoma", heights[i / 2], i & 1, 0);
  // Remember the context's own font, so that popping the last push goes back to it.
  if (HDC dc = KZGetDrawingDC(); dc && g_fonts[0]) {
    g_current = SelectObject(dc, g_fonts[0]);
    SelectObject(dc, g_current);
  }
  return KZ_OK;
}

KZErrorCode KZStopFont() {
  if (g_current && KZGetDrawingDC()) {
    // No slot's font stays selected once it is deleted.
    for (int i = g_depth; i > 0; --i) KZPopFont();
  }
  for (int i = 0; g_fonts && i < kKZFontSlots; ++i) KZDeleteFont(i);
  g_fonts.reset();
  g_depth = 0;
  return KZ_OK;
}

KZErrorCode KZCreateFontIndirect(int slot, const LOGFONTW* font) {
  if (!validSlot(slot) || !font) return KZ_ERR_FAILED;
  KZDeleteFont(slot);
  g_fonts[slot] = CreateFontIndirectW(font);
  return KZ_OK;
}

KZErrorCode KZCreateFont(int slot, const WCHAR* face, int height, int bold, int italic) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = bold ? FW_BOLD : FW_DONTCARE;
  lf.lfItalic = italic ? 1 : 0;
  for (int i = 0; face && face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
  return KZCreateFontIndirect(slot, &lf);
}

KZErrorCode KZDeleteFont(int slot) {
  if (!validSlot(slot)) return KZ_ERR_FAILED;
  if (g_fonts[slot]) DeleteObject(g_fonts[slot]);
  g_fonts[slot] = nullptr;
  return KZ_OK;
}

KZErrorCode KZPushFont(int slot) {
  // Screens wider than 320 take the next larger pair of sizes.
  if (logicalScreenWidth() > 320) slot += 4;
  if (!validSlot(slot)) return KZ_ERR_FAILED;
  const HGDIOBJ replaced = g_current;
  selectFont(g_fonts[slot]);
  if (g_depth >= kKZFontStackDepth) return KZ_ERR_FAILED;
  g_stack[g_depth++] = replaced;
  return KZ_OK;
}

KZErrorCode KZSwitchFont(int slot) {
  if (!validSlot(slot)) return KZ_ERR_FAILED;
  selectFont(g_fonts[slot]);
  return KZ_OK;
}

KZErrorCode KZPopFont() {
  if (g_depth == 0) return KZ_OK;
  --g_depth;
  selectFont(g_stack[g_depth]);
  return KZ_OK;
}

int KZGetFontHeight() {
  SIZE size{};
  HDC dc = KZGetDrawingDC();
  if (!dc || !GetTextExtentPoint32W(dc, u"*", 1, &size)) return 0;
  return int(size.cy);
}

KZErrorCode KZDrawText(const WCHAR* text, int16_t x, int16_t y, int alignment, uint8_t colourIndex) {
  HDC dc = KZGetDrawingDC();
  if (!dc || !text) return KZ_OK;
  SIZE size{};
  GetTextExtentPoint32W(dc, text, -1, &size);
  const LONG w = size.cx, h = size.cy;
  RECT r;
  if (alignment == 1) r = RECT{x - w / 2, y, x + w / 2, y + h};
  else if (alignment == 2) r = RECT{x - w, y, x, y + h};
  else r = RECT{x, y, x + w, y + h};
  SetTextColor(dc, KZGetPaletteColour(colourIndex));
  SetBkMode(dc, TRANSPARENT);
  UINT format = DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX;
  if (alignment == 1) format |= DT_CENTER;
  else if (alignment == 2) format |= DT_RIGHT;
  DrawTextW(dc, text, -1, &r, format);
  return KZ_OK;
}

KZErrorCode KZDrawStringResource(uint16_t stringId, int16_t x, int16_t y, int alignment, uint8_t colourIndex) {
  CKZResourceManager* manager = KZGetResourceManager();
  std::unique_ptr<KZResource> r = manager ? manager->getString(stringId) : nullptr;
  if (!r) return KZ_ERR_NOT_FOUND;
  KZDrawText(r->getText(), x, y, alignment, colourIndex);
  return KZ_OK;
}
