// Low-level drawing into the current draw target besides blobs: rectangle fills and vertical
// gradients (stored, blended or added), single pixels and lines, the built-in 256-colour
// palette and the angle table, and small rectangle helpers. Every routine clips to the draw
// target's bounds itself. Plane zoom and rotation are kz_plane_transform.
#pragma once

#include <cstdint>

#include "kz_types.h"
#include "wce_types.h"

struct KZPaletteEntry {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};
typedef KZPaletteEntry KZPalette[256];

// The built-in palette, and an entry as a GDI colour.
const KZPaletteEntry* KZGetPalette();
COLORREF KZGetPaletteColour(uint8_t index);
uint8_t KZGetNearestPaletteIndex(uint8_t r, uint8_t g, uint8_t b);

// sin x 256 and minus cos x 256 of angle a (a full turn is 256), truncated toward zero.
struct KZAngleEntry {
  int16_t sin;
  int16_t minusCos;
};
const KZAngleEntry* KZGetAngleTable();

// Fills from (x1, y1) inclusive to (x2, y2) exclusive. Flags 0x4000 adds (16-bit only).
void KZLLFill16BPP(int x1, int y1, int x2, int y2, uint16_t colour, uint16_t flags, int alpha);
void KZLLFill32BPP(int x1, int y1, int x2, int y2, uint32_t colour, uint16_t flags, int alpha);
void KZLLFill8BPP(int x1, int y1, int x2, int y2, uint8_t index);
void KZLLGradientFill16BPP(int x1, int y1, int x2, int y2, uint16_t top, uint16_t bottom, uint16_t flags,
                           int alpha);

// Pixels and lines.
void KZLLPlot(int16_t x, int16_t y, uint16_t colour);
void KZPlot(int16_t x, int16_t y, uint16_t colour);
void KZLLPlotPoints(const int16_t* list, int count);
void KZPlotPoints(const int16_t* list, int count);
KZErrorCode KZDrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t colour);

// Rectangle helpers.
void KZSetRect(KZRect* rect, int16_t x, int16_t y, int16_t width, int16_t height);
void KZCopyRect(KZRect* to, const KZRect* from);
// The overlap of a and b into out; 0 when they do not overlap (out then has no area).
int KZIntersectRect(KZRect* out, const KZRect* a, const KZRect* b);
int KZPointInRect(const KZRect* rect, int16_t x, int16_t y);
