// Plane zoom, rotation and glow (see kz_plane_transform.h). Each target pixel of the box maps
// back to a source pixel; source coordinates step incrementally along rows and columns, and the
// divisions keep truncating toward zero as the library always has (which lets the rows and
// columns just outside the picture repeat its edge). Sums use 64 bits so no factor overflows.
#include "kz_plane_transform.h"

#include <algorithm>
#include <memory>
#include <new>

#include "kz_blob_pixel.h"
#include "kz_fill.h"
#include "kz_plane_surface.h"

namespace {

// A target rectangle in whole pixels, with its right and bottom edges exclusive. The draw methods
// work it out around the centre point, then pass it through cutBox before they index any row.
struct Box {
  int x, y, w, h;
};

// Cuts a box to the target and, when enabled, to the clip rectangle; false when nothing is left.
bool cutBox(Box& b, int targetWidth, int targetHeight) {
  // Cutting at the left edge takes the hidden columns off the width: x = -3, w = 10 becomes x = 0,
  // w = 7. A box wholly off that side ends with width 0, which the last test rejects.
  if (b.x < 0) {
    b.w = std::max(0, b.w + b.x);
    b.x = 0;
  }
  if (b.y < 0) {
    b.h = std::max(0, b.h + b.y);
    b.y = 0;
  }
  // This goes negative when the box starts beyond the target's right or bottom edge; the test at
  // the end turns that into false.
  b.w = std::min(b.w, targetWidth - b.x);
  b.h = std::min(b.h, targetHeight - b.y);
  KZRect clip;
  if (KZGetClipRect(&clip)) {
    const int l = clip.x, t = clip.y, r = clip.x + clip.w, bt = clip.y + clip.h;
    if (b.x >= r || b.y >= bt || b.x + b.w <= l || b.y + b.h <= t) return false;
    const int nx = std::max(b.x, l), ny = std::max(b.y, t);
    b.w = std::min(b.x + b.w, r) - nx;
    b.h = std::min(b.y + b.h, bt) - ny;
    b.x = nx;
    b.y = ny;
  }
  return b.w >= 1 && b.h >= 1;
}

inline int64_t truncDiv(int64_t n, int64_t d) { return n / d; }  // C++ division truncates toward zero

// 256 stands for full strength, at which the rotation loop copies the pixel instead of blending
// it.
int clampAlpha(int alpha) { return alpha < 0 ? 0 : (alpha > 256 ? 256 : alpha); }

bool targetSurface(KZSurface16* t) { return _PlaneSurface(KZGetDrawTarget(), t); }

// Only the result matters here: _PlaneSurface fails for a missing bitmap or any depth but 16, and
// the view it fills is dropped.
bool backBufferIs16BitDib() {
  KZSurface16 s;
  return _PlaneSurface(_GetBackBufferRecord(), &s);
}

// Rotation box of a w x h plane (corners at +-w/2, +-h/2) scaled by num / den.
Box rotatedBox(int cx, int cy, int w, int h, int64_t sin, int64_t cos, int64_t num, int64_t den) {
  const int w2 = w / 2, h2 = h / 2;
  int64_t minX = 0, maxX = 0, minY = 0, maxY = 0;
  const int px[4] = {-w2, w2, -w2, w2}, py[4] = {-h2, -h2, h2, h2};
  for (int i = 0; i < 4; ++i) {
    int64_t X = truncDiv((px[i] * cos - py[i] * sin) * num, 256 * den);
    int64_t Y = truncDiv((px[i] * sin + py[i] * cos) * num, 256 * den);
    // Keeps the later narrowing to int in range however large the zoom; the callers cut the box to
    // the target anyway.
    X = std::clamp<int64_t>(X, -32760, 32760);
    Y = std::clamp<int64_t>(Y, -32760, 32760);
    if (i == 0) {
      minX = maxX = X;
      minY = maxY = Y;
    } else {
      minX = std::min(minX, X);
      maxX = std::max(maxX, X);
      minY = std::min(minY, Y);
      maxY = std::max(maxY, Y);
    }
  }
  return Box{int(cx + minX - 2), int(cy + minY - 2), int(maxX - minX + 4), int(maxY - minY + 4)};
}

}  // namespace

// scale has 11 fractional bits, so 2048 draws at natural size and 4096 doubles it. A zero or
// negative scale draws nothing and still returns KZ_OK, as does any depth but 16; only a missing
// plane or target gives KZ_ERR_NO_PLANE.
KZErrorCode KZDrawPlaneZoomed(uint16_t planeId, int16_t cx, int16_t cy, int32_t scale) {
  KZPlaneRecord* record = KZGetPlane(planeId, 0);
  if (!record || !KZGetDrawTarget()) return KZ_ERR_NO_PLANE;
  if (scale == 0) return KZ_OK;
  KZSurface16 s, t;
  if (_GetPixelDepth() != 16 || !_PlaneSurface(record, &s) || !targetSurface(&t)) return KZ_OK;
  // Bit 0x4000 of the id asks for the mask to be ignored, here and in the rotating calls that take
  // an id.
  const bool useMask = s.mask && !(planeId & 0x4000);
  const int w = s.width, h = s.height, w2 = w / 2, h2 = h / 2;
  Box b{int(cx - truncDiv(int64_t(w2) * scale, 2048)), int(cy - truncDiv(int64_t(h2) * scale, 2048)),
        int(truncDiv(int64_t(w) * scale, 2048)), int(truncDiv(int64_t(h) * scale, 2048))};
  if (b.w < 1 || b.h < 1 || !cutBox(b, t.width, t.height)) return KZ_OK;
  // Allocated after the cut, so its length is bounded by the target's width and not by the zoom.
  std::unique_ptr<int[]> column(new (std::nothrow) int[size_t(b.w)]);
  if (!column) return KZ_ERR_NO_MEMORY;
  // The column mapping is the same for every row, so it is worked out once. With w = 10, cx = 50
  // and scale 4096, target x = 40 reads column 0 and x = 59 column 9, while 49, 50 and 51 all read
  // column 5 because truncation rounds towards the centre from both sides.
  for (int i = 0; i < b.w; ++i) column[i] = int(w2 + truncDiv(int64_t(b.x + i - cx) * 2048, scale));
  for (int j = 0; j < b.h; ++j) {
    const int sy = int(h2 + truncDiv(int64_t(b.y + j - cy) * 2048, scale));
    if (sy < 0 || sy >= h) continue;
    const uint16_t* srow = s.row(sy);
    const uint16_t* mrow = useMask ? s.maskRow(sy) : nullptr;
    uint16_t* d = t.row(b.y + j) + b.x;
    for (int i = 0; i < b.w; ++i) {
      const int sx = column[i];
      if (sx < 0 || sx >= w || (mrow && mrow[sx] != 0)) continue;
      d[i] = srow[sx];
    }
  }
  return KZ_OK;
}

KZErrorCode KZDrawPlaneRotated(KZPlaneRecord* record, int16_t cx, int16_t cy, uint16_t, int16_t sin, int16_t cos,
                               int alpha, uint16_t flags) {
  if (!record || !KZGetDrawTarget()) return KZ_ERR_NO_PLANE;
  KZSurface16 s, t;
  if (_GetPixelDepth() != 16 || !_PlaneSurface(record, &s) || !targetSurface(&t)) return KZ_OK;
  alpha = clampAlpha(alpha);
  const int w = s.width, h = s.height, w2 = w / 2, h2 = h / 2;
  Box b = rotatedBox(cx, cy, w, h, sin, cos, 1, 1);
  if (!cutBox(b, t.width, t.height)) return KZ_OK;
  const bool masked = s.mask && !(flags & KZ_ROTATE_IGNORE_MASK);
  // Additive drawing applies only while the mask is in use; an unmasked plane is copied or blended
  // whatever the flag says.
  const bool additive = masked && (flags & KZ_ROTATE_ADDITIVE);
  // Scales alpha to the helpers' weights: 128 gives blendK 16 and addK 8. Alpha 256 bypasses the
  // blend but still adds, with addK 16.
  const uint32_t blendK = uint32_t(alpha) >> 3, addK = uint32_t(alpha) >> 4;
  for (int j = 0; j < b.h; ++j) {
    const int64_t dy = b.y + j - cy, dx0 = b.x - cx;
    // The inverse rotation of the row's first pixel, with 8 fractional bits, offset to the source
    // centre. One step right then adds cos to u and takes sin from v, which is exact, so no error
    // builds up along the row.
    int64_t nu = cos * dx0 + sin * dy + (int64_t(w2) << 8);
    int64_t nv = cos * dy - sin * dx0 + (int64_t(h2) << 8);
    uint16_t* d = t.row(b.y + j) + b.x;
    for (int i = 0; i < b.w; ++i, nu += cos, nv -= sin) {
      // Numerators from -255 to -1 truncate to 0 and repeat the edge pixel; a right shift would
      // give -1 and drop them.
      const int64_t u = truncDiv(nu, 256), v = truncDiv(nv, 256);
      if (u < 0 || u >= w || v < 0 || v >= h) continue;
      const uint16_t p = s.row(int(v))[u];
      if (masked) {
        if (s.maskRow(int(v))[u] != 0) continue;
        if (additive) d[i] = KZAdd565(d[i], p, addK);
        else d[i] = alpha >= 256 ? p : KZBlend565(d[i], p, blendK);
      } else {
        d[i] = alpha >= 256 ? p : KZBlend565(d[i], p, blendK);
      }
    }
  }
  return KZ_OK;
}

// Angles are indices 0..255 into the angle table, and others draw nothing. The table holds the
// cosine negated, hence the sign change. A null plane is left for KZDrawPlaneRotated to report.
KZErrorCode KZDrawPlaneRotatedById(uint16_t planeId, int16_t cx, int16_t cy, int angle, int alpha, int additive) {
  if (angle < 0 || angle > 255) return KZ_OK;
  const KZAngleEntry& e = KZGetAngleTable()[angle];
  const uint16_t flags = uint16_t(((planeId & 0x4000) ? KZ_ROTATE_IGNORE_MASK : 0) | (additive ? KZ_ROTATE_ADDITIVE : 0));
  return KZDrawPlaneRotated(KZGetPlane(planeId, 0), cx, cy, uint16_t(angle), e.sin, int16_t(-e.minusCos), alpha, flags);
}

// A failing entry does not stop the rest; the first error is kept and returned at the end. A null
// list draws nothing.
KZErrorCode KZDrawPlanesRotated(int count, const KZRotatedPlaneEntry* list) {
  if (!backBufferIs16BitDib()) return KZ_ERR_FAILED;
  KZErrorCode result = KZ_OK;
  for (int i = 0; i < count && list; ++i) {
    KZErrorCode r = KZDrawPlaneRotatedById(list[i].planeId, list[i].cx, list[i].cy, list[i].angle, 256, 0);
    if (r < 0 && result == KZ_OK) result = r;
  }
  return result;
}

KZErrorCode KZDrawPlaneRotoZoomed(uint16_t planeId, int16_t cx, int16_t cy, int angle, int32_t scale) {
  if (!backBufferIs16BitDib()) return KZ_ERR_FAILED;
  // Besides having nothing to draw, a zero scale would divide by zero in the steps below.
  if (angle < 0 || angle > 255 || scale <= 0) return KZ_OK;
  KZPlaneRecord* record = KZGetPlane(planeId, 0);
  if (!record || !KZGetDrawTarget()) return KZ_ERR_NO_PLANE;
  KZSurface16 s, t;
  if (_GetPixelDepth() != 16 || !_PlaneSurface(record, &s) || !targetSurface(&t)) return KZ_OK;
  const KZAngleEntry& e = KZGetAngleTable()[angle];
  const int64_t sin = e.sin, cos = -e.minusCos;
  const int w = s.width, h = s.height, w2 = w / 2, h2 = h / 2;
  Box b = rotatedBox(cx, cy, w, h, sin, cos, scale, 2048);
  if (!cutBox(b, t.width, t.height)) return KZ_OK;
  const bool masked = s.mask && !(planeId & 0x4000);
  // Source steps per target pixel, 13 fractional bits: the inverse rotation divided by the zoom.
  const int64_t uStepX = cos * 65536 / scale, uStepY = sin * 65536 / scale;
  const int64_t vStepX = -sin * 65536 / scale, vStepY = cos * 65536 / scale;
  for (int j = 0; j < b.h; ++j) {
    const int64_t dy = b.y + j - cy, dx0 = b.x - cx;
    int64_t u = (int64_t(w2) << 13) + uStepX * dx0 + uStepY * dy;
    int64_t v = (int64_t(h2) << 13) + vStepX * dx0 + vStepY * dy;
    uint16_t* d = t.row(b.y + j) + b.x;
    for (int i = 0; i < b.w; ++i, u += uStepX, v += vStepX) {
      // The shift rounds down, so positions just left of or above the picture become -1 and are
      // skipped, unlike in KZDrawPlaneRotated.
      const int64_t su = u >> 13, sv = v >> 13;
      if (su < 0 || su >= w || sv < 0 || sv >= h) continue;
      if (masked && s.maskRow(int(sv))[su] != 0) continue;
      d[i] = s.row(int(sv))[su];
    }
  }
  return KZ_OK;
}

// Counts opaque source pixels in a square around each output pixel and turns the count into a glow
// strength. The result is larger than the region by radius on each side (20 x 10 with radius 4
// gives 28 x 18), so its origin lies radius pixels up and left of the region's. The caller owns
// the record, which has no destructor: its bitmaps need _DeletePlaneBitmaps before it is dropped.
std::unique_ptr<KZPlaneRecord> KZCreateGlowPlane(const KZPlaneRecord* source, int16_t x, int16_t y, int16_t width,
                                                 int16_t height, int16_t radius, uint32_t colour, int lowPercent,
                                                 int highPercent) {
  KZSurface16 s;
  if (!source || _GetPixelDepth() != 16 || !_PlaneSurface(source, &s) || width <= 0 || height <= 0 || radius < 0)
    return nullptr;
  const int r = radius, ow = width + 2 * r, oh = height + 2 * r;
  if (ow > 4096 || oh > 4096) return nullptr;
  std::unique_ptr<KZPlaneRecord> out(new (std::nothrow) KZPlaneRecord());
  if (!out) return nullptr;
  if (_CreatePlaneBitmaps(out.get(), int16_t(ow), int16_t(oh), 1) < 0) return nullptr;
  KZSurface16 o;
  if (!_PlaneSurface(out.get(), &o) || !o.mask) {
    _DeletePlaneBitmaps(out.get());
    return nullptr;
  }
  // Opaque source pixels of the region, as a summed-area table over the output's frame.
  std::unique_ptr<uint32_t[]> sum(new (std::nothrow) uint32_t[size_t(ow + 1) * (oh + 1)]());
  if (!sum) {
    _DeletePlaneBitmaps(out.get());
    return nullptr;
  }
  // Entry (i, j) counts the opaque pixels left of i and above j. The extra first row and column
  // stay zero, so the recurrence and the window sums need no edge cases.
  auto at = [&](int i, int j) -> uint32_t& { return sum[size_t(j) * (ow + 1) + i]; };
  for (int j = 0; j < oh; ++j) {
    for (int i = 0; i < ow; ++i) {
      const int sx = x + i - r, sy = y + j - r;
      const bool inRegion = i >= r && j >= r && i < r + width && j < r + height;
      const bool opaque = inRegion && sx >= 0 && sy >= 0 && sx < s.width && sy < s.height &&
                          (!s.mask || s.maskRow(sy)[sx] == 0);
      at(i + 1, j + 1) = (opaque ? 1 : 0) + at(i, j + 1) + at(i + 1, j) - at(i, j);
    }
  }
  // Not the window's area: radius 4 gives 112 while the window holds 81 pixels, so a full window
  // reaches 81 * 256 / 112 = 185, about 72 percent. Radius 0 would give 0, hence the 1.
  int normaliser = 6 * r * r + 4 * (r / 2) * (r / 2);
  if (normaliser == 0) normaliser = 1;
  const int low = lowPercent * 256 / 100;
  // Keeping high above low avoids a zero divisor in the ramp. With 25 and 75 percent the limits
  // are 64 and 192, and v = 128 maps to 128.
  const int high = std::max(highPercent * 256 / 100, low + 1);
  int ramp[257];
  for (int v = 0; v <= 256; ++v) ramp[v] = v < low ? 0 : (v > high ? 256 : (v - low) * 256 / (high - low));
  // Red is in bits 8-15, green in 16-23 and blue in 24-31; the lowest byte is not read.
  const int cr = (colour >> 8) & 0xFF, cg = (colour >> 16) & 0xFF, cb = (colour >> 24) & 0xFF;
  for (int j = 0; j < oh; ++j) {
    uint16_t* p = o.row(j);
    uint16_t* m = o.maskRow(j);
    for (int i = 0; i < ow; ++i) {
      const int l = std::max(0, i - r), t = std::max(0, j - r), rr = std::min(ow, i + r + 1), b = std::min(oh, j + r + 1);
      // Four lookups give the window's count at any radius. Unsigned differences may wrap midway,
      // but the final sum is still right.
      const uint32_t n = at(rr, b) - at(l, b) - at(rr, t) + at(l, t);
      const int v = ramp[std::min<int64_t>(256, int64_t(n) * 256 / normaliser)];
      // The mask can only show or hide a pixel, so strength is stored as brightness: red 255 at v
      // = 128 becomes 127, then 15 of 31.
      p[i] = uint16_t((((cr * v) >> 8) >> 3) << 11 | (((cg * v) >> 8) >> 2) << 5 | (((cb * v) >> 8) >> 3));
      m[i] = v > 0 ? 0 : 0xFFFF;
    }
  }
  return out;
}
