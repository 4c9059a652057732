// Fills, gradients, pixels, the palette and the angle table (see kz_fill.h). The fills are told
// their rectangle is already clipped, but a clip rectangle set for one surface and used on a
// smaller one would still reach past it, so each routine also cuts to the draw target.
#include "kz_fill.h"

#include <algorithm>
#include <cmath>

#include "kz_blob_pixel.h"
#include "kz_plane.h"
#include "kz_plane_surface.h"
#include "rgb565.h"
#include "wce.h"

namespace {

// Entries 0 to 214 walk a cube of six levels per channel, 51 apart, green changing fastest. Entry
// 130 has red step 22 / 18 = 1, green step 130 % 6 = 4 and blue step 3 + 4 / 6 = 3, which gives
// (204, 51, 102). The cube's 216th colour is black, which sits at 255 instead.
struct PaletteTable {
  KZPaletteEntry e[256];
  PaletteTable() {
    for (int i = 0; i < 215; ++i) {
      e[i].red = uint8_t(255 - 51 * ((i % 108) / 18));
      e[i].green = uint8_t(255 - 51 * (i % 6));
      e[i].blue = uint8_t(255 - 51 * (3 * (i / 108) + (i % 18) / 6));
    }
    // The cube already has the greys that are multiples of 0x33; these ten fill the gaps between
    // them.
    const uint8_t greys[10] = {0x11, 0x22, 0x44, 0x55, 0x77, 0x88, 0xAA, 0xBB, 0xDD, 0xEE};
    for (int i = 0; i < 10; ++i) e[215 + i] = {greys[i], greys[i], greys[i]};
    e[225] = {0xC0, 0xC0, 0xC0};
    e[226] = {0x80, 0, 0};
    e[227] = {0x80, 0, 0x80};
    e[228] = {0, 0x80, 0};
    e[229] = {0, 0x80, 0x80};
    // One step off black, so this filler never ties with entry 255 when black itself is looked up.
    for (int i = 230; i < 255; ++i) e[i] = {0, 0, 1};
    e[255] = {0, 0, 0};
  }
};
// Filled by its constructor at start-up. A static object in another source file that reads it from
// its own constructor could find it still zero; the same holds for kAngles.
const PaletteTable kPalette;

struct AngleTable {
  KZAngleEntry e[256];
  AngleTable() {
    for (int a = 0; a < 256; ++a) {
      // Angle 32 is an eighth of a turn: 256 x 0.7071 = 181.02, stored as sin 181 and minusCos
      // -181. Angle 128 gives 0 and 256, a value that needs more than eight bits.
      const double t = 2.0 * M_PI * a / 256.0;
      e[a].sin = int16_t(std::trunc(256.0 * std::sin(t)));
      e[a].minusCos = int16_t(-std::trunc(256.0 * std::cos(t)));
    }
  }
};
const AngleTable kAngles;

// The rectangle cut to the surface; false when nothing of it is left.
bool cut(int& x1, int& y1, int& x2, int& y2, int width, int height) {
  // Changes the caller's coordinates in place, so a width must be computed after this call. A
  // rectangle given with its corners swapped counts as empty.
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, width);
  y2 = std::min(y2, height);
  return x1 < x2 && y1 < y2;
}

// 256, not 255, means opaque. Negative values must go before the fills convert alpha to unsigned,
// where they would become huge weights.
int clampAlpha(int alpha) { return alpha < 0 ? 0 : (alpha > 256 ? 256 : alpha); }

void fill16(const KZSurface16& s, int x1, int y1, int x2, int y2, uint16_t colour, uint16_t flags, int alpha) {
  if (!cut(x1, y1, x2, y2, s.width, s.height)) return;
  const int n = x2 - x1;
  if (flags & 0x4000) {
    // Adding takes a weight of 0 to 16: alpha 128 gives 8, and anything below 16 draws nothing.
    const uint32_t k = uint32_t(alpha) >> 4;
    if (k == 0) return;
    for (int y = y1; y < y2; ++y) {
      uint16_t* p = s.row(y) + x1;
      for (int i = 0; i < n; ++i) p[i] = KZAdd565(p[i], colour, k);
    }
  } else if (alpha >= 256) {
    for (int y = y1; y < y2; ++y) std::fill_n(s.row(y) + x1, n, colour);
  } else {
    // Alpha is at most 255 here, so the blend weight is 0 to 31: alpha 128 gives 16, and anything
    // below 8 draws nothing.
    const uint32_t k = uint32_t(alpha) >> 3;
    if (k == 0) return;
    for (int y = y1; y < y2; ++y) {
      uint16_t* p = s.row(y) + x1;
      for (int i = 0; i < n; ++i) p[i] = KZBlend565(p[i], colour, k);
    }
  }
}

void fill32(const KZSurface32& s, int x1, int y1, int x2, int y2, uint32_t colour, uint16_t flags, int alpha) {
  if (!cut(x1, y1, x2, y2, s.width, s.height)) return;
  const int n = x2 - x1;
  // A plain opaque fill stores the colour as it is, top byte included. In the other cases that
  // byte is the colour's own alpha; flag 0x4000 does not add here, it only leads to that path.
  if (!(flags & 0x4000) && alpha >= 256) {
    for (int y = y1; y < y2; ++y) std::fill_n(s.row(y) + x1, n, colour);
    return;
  }
  const int a = int(colour >> 24);
  if (a == 0) return;
  if (a == 255 && alpha >= 255) {
    for (int y = y1; y < y2; ++y) std::fill_n(s.row(y) + x1, n, colour | 0xFF000000u);
    return;
  }
  // The two alphas multiply: 128 with a colour alpha of 255 gives 32640 >> 8 = 127. The largest
  // product left after the opaque case is 256 x 254, so the mask cuts nothing off.
  const int k = ((alpha * a) >> 8) & 0xFF;
  for (int y = y1; y < y2; ++y) {
    uint32_t* p = s.row(y) + x1;
    for (int i = 0; i < n; ++i) p[i] = KZBlend8888(p[i], colour, k);
  }
}

}  // namespace

const KZPaletteEntry* KZGetPalette() { return kPalette.e; }

COLORREF KZGetPaletteColour(uint8_t index) {
  const KZPaletteEntry& e = kPalette.e[index];
  return RGB(e.red, e.green, e.blue);
}

uint8_t KZGetNearestPaletteIndex(uint8_t r, uint8_t g, uint8_t b) {
  int best = 0;
  int bestDistance = 0x7FFFFFFF;
  for (int i = 0; i < 256; ++i) {
    const KZPaletteEntry& e = kPalette.e[i];
    const int dr = e.red - r, dg = e.green - g, db = e.blue - b;
    const int d = dr * dr + dg * dg + db * db;
    // Squared distance, at most 3 x 255 x 255, so an int holds it. The strict comparison lets the
    // lowest index win a tie.
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return uint8_t(best);
}

const KZAngleEntry* KZGetAngleTable() { return kAngles.e; }

void KZLLFill16BPP(int x1, int y1, int x2, int y2, uint16_t colour, uint16_t flags, int alpha) {
  KZSurface16 s;
  if (_PlaneSurface(KZGetDrawTarget(), &s)) fill16(s, x1, y1, x2, y2, colour, flags, clampAlpha(alpha));
}

void KZLLFill32BPP(int x1, int y1, int x2, int y2, uint32_t colour, uint16_t flags, int alpha) {
  KZSurface32 s;
  if (_PlaneSurface(KZGetDrawTarget(), &s)) fill32(s, x1, y1, x2, y2, colour, flags, clampAlpha(alpha));
}

void KZLLFill8BPP(int x1, int y1, int x2, int y2, uint8_t index) {
  KZSurface<uint8_t> s;
  // The surface must be obtained before the cut, which needs its width and height.
  if (!_PlaneSurface(KZGetDrawTarget(), &s) || !cut(x1, y1, x2, y2, s.width, s.height)) return;
  for (int y = y1; y < y2; ++y) std::fill_n(s.row(y) + x1, x2 - x1, index);
}

void KZLLGradientFill16BPP(int x1, int y1, int x2, int y2, uint16_t top, uint16_t bottom, uint16_t flags,
                           int alpha) {
  // Row j gets top + j x (bottom - top) / rows, so the bottom colour itself is never reached: red
  // from 0 to 248 over four rows gives 0, 62, 124 and 186. The divisor is forced to 1 for an empty
  // gradient.
  const int rows = y2 - y1;
  const int divisor = rows == 0 ? 1 : rows;
  const int tr = (top >> 8) & 0xF8, tg = (top & 0x7E0) >> 3, tb = (top & 0x1F) << 3;
  const int br = (bottom >> 8) & 0xF8, bg = (bottom & 0x7E0) >> 3, bb = (bottom & 0x1F) << 3;
  KZSurface16 s16;
  KZSurface32 s32;
  const KZPlaneRecord* target = KZGetDrawTarget();
  const bool wide = _GetPixelDepth() == 32 && _PlaneSurface(target, &s32);
  if (!wide && !_PlaneSurface(target, &s16)) return;
  alpha = clampAlpha(alpha);
  // Rows are numbered from the given top, whatever the cut to the target leaves of them.
  const int height = wide ? s32.height : s16.height;
  for (int y = std::max(y1, 0); y < std::min(y2, height); ++y) {
    const int j = y - y1;
    const int r = tr + j * (br - tr) / divisor;
    const int g = tg + j * (bg - tg) / divisor;
    const int b = tb + j * (bb - tb) / divisor;
    if (wide) {
      // The masks keep only the bits a 16-bit colour would have, and the full alpha byte leaves
      // the weight to the alpha argument alone.
      const uint32_t c = 0xFF000000u | (uint32_t(r & 0xF8) << 16) | (uint32_t(g & 0xFC) << 8) | uint32_t(b & 0xF8);
      fill32(s32, x1, y, x2, y + 1, c, flags, alpha);
    } else {
      const uint16_t c = wce::packRgb565(r, g, b);
      fill16(s16, x1, y, x2, y + 1, c, flags, alpha);
    }
  }
}

void KZLLPlot(int16_t x, int16_t y, uint16_t colour) {
  const KZPlaneRecord* target = KZGetDrawTarget();
  // In 8-bit mode the low byte of the colour is the palette index. Depths other than 8 and 16 draw
  // nothing.
  if (_GetPixelDepth() == 8) {
    KZSurface<uint8_t> s;
    if (_PlaneSurface(target, &s) && x >= 0 && y >= 0 && x < s.width && y < s.height)
      s.row(y)[x] = uint8_t(colour);
    return;
  }
  KZSurface16 s;
  if (_GetPixelDepth() == 16 && _PlaneSurface(target, &s) && x >= 0 && y >= 0 && x < s.width && y < s.height)
    s.row(y)[x] = colour;
}

void KZPlot(int16_t x, int16_t y, uint16_t colour) { KZLLPlot(x, y, colour); }

void KZLLPlotPoints(const int16_t* list, int count) {
  KZSurface16 s;
  if (!list || _GetPixelDepth() != 16 || !_PlaneSurface(KZGetDrawTarget(), &s)) return;
  for (int i = 0; i < count; ++i) {
    // Points are triples of x, y and colour. Colours of 0x8000 and above arrive as negative
    // numbers, and the unsigned cast restores them.
    const int16_t x = list[3 * i], y = list[3 * i + 1];
    if (x >= 0 && y >= 0 && x < s.width && y < s.height) s.row(y)[x] = uint16_t(list[3 * i + 2]);
  }
}

void KZPlotPoints(const int16_t* list, int count) { KZLLPlotPoints(list, count); }

KZErrorCode KZDrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t colour) {
  HDC dc = KZGetDrawingDC();
  if (!dc) return KZ_OK;
  HPEN pen = CreatePen(PS_SOLID, 1, RGB((colour >> 8) & 0xF8, (colour >> 3) & 0xFC, (colour << 3) & 0xF8));
  HGDIOBJ previous = SelectObject(dc, pen);
  const POINT points[2] = {{x1, y1}, {x2, y2}};
  Polyline(dc, points, 2);
  // The pen must be out of the context before it is deleted, since GDI does not delete a selected
  // object.
  SelectObject(dc, previous);
  DeleteObject(pen);
  return KZ_OK;
}

void KZSetRect(KZRect* rect, int16_t x, int16_t y, int16_t width, int16_t height) {
  if (rect) *rect = KZRect{x, y, width, height};
}

void KZCopyRect(KZRect* to, const KZRect* from) {
  if (to && from) *to = *from;
}

int KZIntersectRect(KZRect* out, const KZRect* a, const KZRect* b) {
  // Edges are summed as int, because x + w can exceed 16 bits. The inputs are read before out is
  // written, so out may be a or b. {0, 0, 10, 10} and {6, 4, 10, 10} give {6, 4, 4, 6}; rectangles
  // that only touch do not overlap.
  const int l = std::max<int>(a->x, b->x), t = std::max<int>(a->y, b->y);
  const int r = std::min<int>(a->x + a->w, b->x + b->w), btm = std::min<int>(a->y + a->h, b->y + b->h);
  if (r <= l || btm <= t) {
    if (out) *out = KZRect{int16_t(l), int16_t(t), 0, 0};
    return 0;
  }
  if (out) *out = KZRect{int16_t(l), int16_t(t), int16_t(r - l), int16_t(btm - t)};
  return 1;
}

int KZPointInRect(const KZRect* rect, int16_t x, int16_t y) {
  // The right and bottom edges are outside, so a point on the border of two adjoining rectangles
  // belongs to one of them only.
  return rect && x >= rect->x && y >= rect->y && x < rect->x + rect->w && y < rect->y + rect->h;
}
