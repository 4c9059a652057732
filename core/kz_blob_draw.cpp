// Blob clipping, the drawers and the hit test. The drawers are the innermost loop of a frame, so
// each case (store, blend, add, RGBA4444; flipped or not; with or without the target's mask) is
// its own instantiation of one row routine. Whatever the clip mode or the no-clip flag says, a
// blob is always cut to its target's pixels before a drawer sees it, and the mask walk checks
// its runs, so no write leaves the target and no read leaves the blob.
#include <algorithm>
#include <cstring>

#include "kz_blob.h"
#include "kz_blob_pixel.h"
#include "kz_plane_surface.h"

namespace {

uint8_t g_clipMode = KZ_BLOB_CLIP_PLANE;
KZRect g_clipRect = {0, 0, 0, 0};

struct Area {
  int left, top, right, bottom;
};

// Cuts a run of `length` source pixels from `start`, drawn from `at`, to [low, high) on one axis;
// true when anything was cut.
bool clipSpan(int low, int high, int* start, int* length, int* at) {
  bool cut = false;
  if (*at < low) {
    const int d = low - *at;
    *start += d;
    *length -= d;
    *at = low;
    cut = true;
  }
  if (*at + *length > high) {
    *length = high - *at;
    cut = true;
  }
  return cut;
}

// Cuts the visible part of a blob drawn at (x, y) to an area. 0 hidden, 1 clipped, 2 whole.
int clipToArea(const Area& a, KZRect* src, int16_t* x, int16_t* y) {
  int sx = src->x, sy = src->y, sw = src->w, sh = src->h, X = *x, Y = *y;
  if (X + sw < a.left || Y + sh < a.top || X >= a.right || Y >= a.bottom) return 0;
  const bool cutX = clipSpan(a.left, a.right, &sx, &sw, &X);
  const bool cutY = clipSpan(a.top, a.bottom, &sy, &sh, &Y);
  const int result = cutX || cutY ? 1 : 2;
  if (sw < 1 || sh < 1) return 0;
  *src = KZRect{int16_t(sx), int16_t(sy), int16_t(sw), int16_t(sh)};
  *x = int16_t(X);
  *y = int16_t(Y);
  return result;
}

int clampAlpha(int alpha) { return alpha < 0 ? 0 : (alpha > 256 ? 256 : alpha); }

// What one drawn pixel does to the target; the result says whether the pixel was written.
struct Copy565 {
  bool operator()(uint16_t& d, uint16_t s) const {
    d = s;
    return true;
  }
};
struct Blend565 {
  uint32_t k;
  bool operator()(uint16_t& d, uint16_t s) const {
    d = KZBlend565(d, s, k);
    return true;
  }
};
struct Add565 {
  uint32_t k;
  bool operator()(uint16_t& d, uint16_t s) const {
    d = KZAdd565(d, s, k);
    return true;
  }
};
// RGBA4444 at full strength: its own alpha nibble decides.
struct Opaque4444 {
  bool operator()(uint16_t& d, uint16_t s) const {
    const int a = s & 15;
    if (a == 0) return false;
    d = a == 15 ? KZWiden4444(s) : KZBlend4444(d, s, a);
    return true;
  }
};
// RGBA4444 under a constant alpha below 256.
struct Alpha4444 {
  int alpha;
  bool operator()(uint16_t& d, uint16_t s) const {
    const int a = s & 15;
    if (a == 0) return false;
    if (a == 15 && alpha >= 255) d = KZWiden4444(s);
    else d = KZBlend4444(d, s, (a * alpha) >> 8);
    return true;
  }
};

// Writes n source pixels to the target from d onwards (leftwards when flipped), clearing the
// target's mask where a pixel is written.
// The pointers never overlap (blob pixels live in their set's buffer), which lets the compiler
// keep everything in registers and work on several pixels at once.
template <class Op, bool HFlip, bool ClearMask>
inline void writeRun(uint16_t* __restrict d, uint16_t* __restrict m, const uint16_t* __restrict s, int n, const Op op) {
  if constexpr (std::is_same_v<Op, Copy565> && !HFlip) {
    std::memcpy(d, s, size_t(n) * 2);
    if constexpr (ClearMask) std::memset(m, 0, size_t(n) * 2);
  } else if constexpr (HFlip) {
    d -= n - 1;
    m = ClearMask ? m - (n - 1) : m;
    for (int i = 0; i < n; ++i) {
      if (op(d[n - 1 - i], s[i])) {
        if constexpr (ClearMask) m[n - 1 - i] = 0;
      }
    }
  } else {
    for (int i = 0; i < n; ++i) {
      if (op(d[i], s[i])) {
        if constexpr (ClearMask) m[i] = 0;
      }
    }
  }
}

template <class Op, bool HFlip>
void drawUnmasked(const KZBlobTarget16& t, const KZBlobRecord* r, int X, int Y, const KZRect& src, bool vflip,
                  const Op& op) {
  const uint16_t* px = reinterpret_cast<const uint16_t*>(r->pixels);
  const int W = r->width;
  for (int k = 0; k < src.h; ++k) {
    const int ty = vflip ? Y + src.h - 1 - k : Y + k;
    uint16_t* d = t.pixels + ptrdiff_t(ty) * t.stride + (HFlip ? X + src.w - 1 : X);
    const uint16_t* s = px + ptrdiff_t(src.y + k) * W + src.x;
    writeRun<Op, HFlip, false>(d, nullptr, s, src.w, op);
  }
}

// Walks the run-length mask: the runs of the rows above the visible part are consumed, then each
// visible row's draw runs are cut to the visible columns. The alternation of skip and draw runs
// carries across rows.
template <class Op, bool HFlip, bool ClearMask>
void drawMasked(const KZBlobTarget16& t, const KZBlobRecord* r, int X, int Y, const KZRect& src, bool vflip,
                const Op& op) {
  const uint8_t* m = r->mask;
  const uint8_t* const mEnd = m + r->maskBytes;
  const uint16_t* px = reinterpret_cast<const uint16_t*>(r->pixels);
  const size_t stored = r->pixelBytes / 2;
  size_t pix = 0;
  bool draw = false;
  const int W = r->width;
  for (int row = 0; row < src.y; ++row) {
    for (int col = 0; col < W;) {
      if (m >= mEnd) return;
      const int run = *m++;
      if (col + run > W) return;
      if (draw) pix += size_t(run);
      col += run;
      draw = !draw;
    }
  }
  const int x0 = src.x, x1 = src.x + src.w;
  for (int k = 0; k < src.h; ++k) {
    const int ty = vflip ? Y + src.h - 1 - k : Y + k;
    uint16_t* drow = t.pixels + ptrdiff_t(ty) * t.stride;
    uint16_t* mrow = ClearMask ? t.mask + ptrdiff_t(ty) * t.maskStride : nullptr;
    for (int col = 0; col < W;) {
      if (m >= mEnd) return;
      const int run = *m++;
      if (col + run > W) return;
      if (draw && run > 0) {
        if (pix + size_t(run) > stored) return;
        const int a = std::max(col, x0), b = std::min(col + run, x1);
        if (a < b) {
          const int off = a - x0;
          const int tc = HFlip ? X + src.w - 1 - off : X + off;
          writeRun<Op, HFlip, ClearMask>(drow + tc, ClearMask ? mrow + tc : nullptr, px + pix + (a - col), b - a, op);
        }
        pix += size_t(run);
      }
      col += run;
      draw = !draw;
    }
  }
}

// Runs of a masked blob are short (a row at most), where an inlined loop beats a call to memcpy.
inline void copyPixels(uint16_t* __restrict d, const uint16_t* __restrict s, int n) {
  for (int i = 0; i < n; ++i) d[i] = s[i];
}

// An opaque, whole, unflipped masked blob on a target without a mask: only skip and copy runs.
void drawMaskedFast(const KZBlobTarget16& t, const KZBlobRecord* r, int X, int Y) {
  const uint8_t* m = r->mask;
  const uint8_t* const mEnd = m + r->maskBytes;
  const uint16_t* px = reinterpret_cast<const uint16_t*>(r->pixels);
  const size_t stored = r->pixelBytes / 2;
  size_t pix = 0;
  bool draw = false;
  const int W = r->width;
  for (int k = 0; k < r->height; ++k) {
    uint16_t* d = t.pixels + ptrdiff_t(Y + k) * t.stride + X;
    for (int col = 0; col < W;) {
      if (m >= mEnd) return;
      const int run = *m++;
      if (col + run > W) return;
      if (draw) {
        if (pix + size_t(run) > stored) return;
        copyPixels(d + col, px + pix, run);
        pix += size_t(run);
      }
      col += run;
      draw = !draw;
    }
  }
}

template <class Op>
void drawWith(const KZBlobTarget16& t, const KZBlobRecord* r, int X, int Y, const KZRect& src, uint16_t flags,
              const Op& op) {
  const bool h = flags & KZ_BLOB_FLIP_H, v = flags & KZ_BLOB_FLIP_V;
  if (!r->hasMask) {
    if (h) drawUnmasked<Op, true>(t, r, X, Y, src, v, op);
    else drawUnmasked<Op, false>(t, r, X, Y, src, v, op);
  } else if (t.mask) {
    if (h) drawMasked<Op, true, true>(t, r, X, Y, src, v, op);
    else drawMasked<Op, false, true>(t, r, X, Y, src, v, op);
  } else {
    if (h) drawMasked<Op, true, false>(t, r, X, Y, src, v, op);
    else drawMasked<Op, false, false>(t, r, X, Y, src, v, op);
  }
}

}  // namespace

void KZClipBlobsOff() { g_clipMode = KZ_BLOB_CLIP_OFF; }
void KZClipBlobsToPlane() { g_clipMode = KZ_BLOB_CLIP_PLANE; }
void KZClipBlobsToRectangle(int16_t x, int16_t y, int16_t width, int16_t height) {
  g_clipRect = KZRect{x, y, width, height};
  g_clipMode = KZ_BLOB_CLIP_RECT;
}
void KZClipBlobsToRect(const KZRect* rect) {
  if (rect) KZClipBlobsToRectangle(rect->x, rect->y, rect->w, rect->h);
}
uint8_t _GetBlobClipMode() { return g_clipMode; }
KZRect _GetBlobClipRect() { return g_clipRect; }

int _ClipBlob(const KZPlaneRecord* target, KZRect* source, int16_t* x, int16_t* y) {
  if (g_clipMode == KZ_BLOB_CLIP_OFF) return 2;
  Area a;
  if (g_clipMode == KZ_BLOB_CLIP_PLANE) {
    a = Area{0, 0, target ? target->width : 0, target ? target->height : 0};
  } else {
    a = Area{g_clipRect.x, g_clipRect.y, int16_t(g_clipRect.x + g_clipRect.w), int16_t(g_clipRect.y + g_clipRect.h)};
  }
  return clipToArea(a, source, x, y);
}

KZErrorCode _DrawBlob16(const KZBlobTarget16& t, const KZBlobRecord* r, int X, int Y, const KZRect* source,
                        uint16_t flags, int alpha) {
  alpha = clampAlpha(alpha);
  if (alpha == 0) return KZ_OK;
  if (!t.pixels || !r || !r->loaded || !r->pixels) return KZ_ERR_FAILED;
  if (r->pixelFormat != KZ_PIXEL_RGB565 && r->pixelFormat != KZ_PIXEL_RGBA4444) return KZ_ERR_FAILED;
  const KZRect src = source ? *source : KZRect{0, 0, r->width, r->height};
  if (src.x < 0 || src.y < 0 || src.w < 1 || src.h < 1 || src.x + src.w > r->width || src.y + src.h > r->height)
    return KZ_OK;
  if (r->hasMask ? !r->mask : r->pixelBytes / 2 < uint32_t(r->width) * uint32_t(r->height)) return KZ_ERR_FAILED;
  const bool additive = flags & KZ_BLOB_ADDITIVE;
  if (r->pixelFormat == KZ_PIXEL_RGBA4444) {
    if (alpha >= 256 || additive) drawWith(t, r, X, Y, src, flags, Opaque4444{});
    else drawWith(t, r, X, Y, src, flags, Alpha4444{alpha});
  } else if (additive) {
    drawWith(t, r, X, Y, src, flags, Add565{uint32_t(alpha) >> 4});
  } else if (alpha >= 256) {
    const bool whole = src.x == 0 && src.y == 0 && src.w == r->width && src.h == r->height;
    if (r->hasMask && !t.mask && whole && !(flags & (KZ_BLOB_FLIP_H | KZ_BLOB_FLIP_V)))
      drawMaskedFast(t, r, X, Y);
    else
      drawWith(t, r, X, Y, src, flags, Copy565{});
  } else {
    drawWith(t, r, X, Y, src, flags, Blend565{uint32_t(alpha) >> 3});
  }
  return KZ_OK;
}

KZErrorCode _DrawBlob32(const KZBlobTarget32& t, const KZBlobRecord* r, int X, int Y, const KZRect* source,
                        uint16_t flags, int alpha) {
  alpha = clampAlpha(alpha);
  if (alpha == 0) return KZ_OK;
  if (!t.pixels || !r || !r->loaded || !r->pixels || r->pixelFormat != KZ_PIXEL_ARGB32) return KZ_ERR_FAILED;
  if (r->pixelBytes / 4 < uint32_t(r->width) * uint32_t(r->height)) return KZ_ERR_FAILED;
  const KZRect src = source ? *source : KZRect{0, 0, r->width, r->height};
  if (src.x < 0 || src.y < 0 || src.w < 1 || src.h < 1 || src.x + src.w > r->width || src.y + src.h > r->height)
    return KZ_OK;
  const bool h = flags & KZ_BLOB_FLIP_H, v = flags & KZ_BLOB_FLIP_V;
  for (int k = 0; k < src.h; ++k) {
    const int ty = v ? Y + src.h - 1 - k : Y + k;
    uint32_t* drow = t.pixels + ptrdiff_t(ty) * t.stride;
    const uint8_t* srow = r->pixels + (size_t(src.y + k) * r->width + src.x) * 4;
    for (int i = 0; i < src.w; ++i) {
      uint32_t s;
      std::memcpy(&s, srow + 4 * size_t(i), 4);
      uint32_t& d = drow[h ? X + src.w - 1 - i : X + i];
      const int a = int(s >> 24);
      if (a == 255 && alpha >= 255) d = s | 0xFF000000u;
      else if (a != 0) d = KZBlend8888(d, s, ((alpha * a) >> 8) & 0xFF);
    }
  }
  return KZ_OK;
}

KZErrorCode _DrawBlob(const KZBlobRecord* record, int16_t x, int16_t y, uint16_t flags, int alpha) {
  if (!record || !record->loaded) return KZ_ERR_FAILED;
  const KZPlaneRecord* target = KZGetDrawTarget();
  const int depth = _GetPixelDepth();
  KZSurface16 s16;
  KZSurface32 s32;
  int tw, th;
  if (depth == 16) {
    if (!_PlaneSurface(target, &s16)) return KZ_ERR_FAILED;
    tw = s16.width;
    th = s16.height;
  } else if (depth == 32) {
    if (!_PlaneSurface(target, &s32)) return KZ_ERR_FAILED;
    tw = s32.width;
    th = s32.height;
  } else {
    return KZ_ERR_WRONG_DEPTH;
  }
  KZRect src{0, 0, record->width, record->height};
  int16_t X = x, Y = y;
  if (!(flags & KZ_BLOB_NO_CLIP) && _ClipBlob(target, &src, &X, &Y) == 0) return KZ_OK;
  // Whatever the clip settings, nothing is drawn outside the target's pixels.
  if (clipToArea(Area{0, 0, tw, th}, &src, &X, &Y) == 0) return KZ_OK;
  // The visible area is worked out on the unflipped blob; a flipped blob shows its mirror image
  // there, so the columns and rows it takes are the mirrored ones.
  if (flags & KZ_BLOB_FLIP_H) src.x = int16_t(record->width - src.x - src.w);
  if (flags & KZ_BLOB_FLIP_V) src.y = int16_t(record->height - src.y - src.h);
  if (depth == 16) return _DrawBlob16(KZBlobTarget16{s16.px, s16.mask, s16.stride, s16.maskStride}, record, X, Y, &src, flags, alpha);
  return _DrawBlob32(KZBlobTarget32{s32.px, s32.stride}, record, X, Y, &src, flags, alpha);
}

KZErrorCode KZDrawBlob(uint16_t id, int16_t x, int16_t y, uint16_t flags, int alpha) {
  const uint16_t index = id & KZ_BLOB_INDEX_MASK;
  if (index >= _GetBlobMapLength()) return KZ_ERR_FAILED;
  return _DrawBlob(KZGetBlob(index), x, y, uint16_t(flags | index), alpha);
}

KZErrorCode KZDrawBlobs(int count, const int16_t* list) {
  if (_GetPixelDepth() != 16) return KZ_ERR_WRONG_DEPTH;
  KZSurface16 s;
  if (!_PlaneSurface(KZGetDrawTarget(), &s)) return KZ_ERR_FAILED;
  for (int i = 0; i < count && list; ++i) {
    const uint16_t word = uint16_t(list[3 * i]);
    const uint16_t index = word & KZ_BLOB_INDEX_MASK;
    if (index >= _GetBlobMapLength()) return KZ_ERR_FAILED;
    const KZBlobRecord* r = KZGetBlob(index);
    if (!r || !r->loaded) continue;
    _DrawBlob(r, list[3 * i + 1], list[3 * i + 2], word, 256);
  }
  return KZ_OK;
}

int KZCheckForPointInBlob(uint16_t id, int16_t x, int16_t y, int16_t px, int16_t py) {
  const uint16_t index = id & KZ_BLOB_INDEX_MASK;
  if (index >= _GetBlobMapLength()) return 0;
  const KZBlobRecord* r = KZGetBlob(index);
  if (!r || !r->loaded) return 0;
  if (px < x || px > x + r->width || py < y || py > y + r->height) return 0;
  const int depth = _GetPixelDepth();
  if (depth != 8 && depth != 16) return 0;
  if (!r->hasMask) return 1;
  const int cx = px - x, cy = py - y;
  // The box takes in the right and bottom edge; the row below the blob has no runs to walk.
  if (cy >= r->height) return 0;
  const uint8_t* m = r->mask;
  const uint8_t* const mEnd = m + r->maskBytes;
  bool draw = false;
  for (int row = 0; row <= cy; ++row) {
    int end = 0;
    while (end < r->width) {
      if (m >= mEnd) return 0;
      const int run = *m++;
      end += run;
      if (row == cy && end >= cx) return draw ? 1 : 0;
      draw = !draw;
    }
  }
  return 0;
}
