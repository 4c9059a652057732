// Planes and the draw target (see kz_plane.h). The copies clip as the library always has, then
// once more to what the bitmaps really hold, so a record whose size claims more than its pixels
// can never be written past. Deleting a plane first runs any pipe that still names it and moves
// the draw target off it.
#include "kz_plane.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "kz_app_shell.h"
#include "kz_blob.h"
#include "kz_fill.h"
#include "kz_pipe.h"
#include "kz_plane_image.h"
#include "kz_plane_surface.h"
#include "wce.h"

namespace {

constexpr uint16_t kDefaultPlaneCount = 32;

int g_pixelDepth = 16;
uint16_t g_planeCountDefault = kDefaultPlaneCount;
std::unique_ptr<KZPlaneRecord[]> g_planes;
uint16_t g_planeCount = 0;
KZPlaneRecord g_backBuffer = {};
KZPlaneRecord g_scaledBuffer = {};
KZPlaneRecord* g_drawTarget = nullptr;
KZRect g_clip = {0, 0, 0, 0};
bool g_clipOn = false;
HDC g_paintDC = nullptr;
HWND g_window = nullptr;
// The general context, the drawing context (the draw target's image is always selected into it),
// the one presenting copies from, and two for the letterbox border planes.
enum { kGeneralDC, kDrawingDC, kPresentDC, kBorderDC1, kBorderDC2, kDCCount };
HDC g_dcs[kDCCount] = {};

int planeIndex(uint16_t id) {
  id &= uint16_t(~0x4000);
  int index = id;
  if (index >= 2000) index -= 2000;
  return index;
}

template <class Pixel>
void copyRows(const KZSurface<Pixel>& src, const KZSurface<Pixel>& dst, int sx, int sy, int dx, int dy, int w, int h);

// 16 bits: a source mask keeps the target where it is 0xFFFF and takes the image where it is 0.
template <>
void copyRows<uint16_t>(const KZSurface16& src, const KZSurface16& dst, int sx, int sy, int dx, int dy, int w,
                        int h) {
  for (int j = 0; j < h; ++j) {
    const uint16_t* s = src.row(sy + j) + sx;
    uint16_t* d = dst.row(dy + j) + dx;
    if (src.mask) {
      const uint16_t* m = src.maskRow(sy + j) + sx;
      for (int i = 0; i < w; ++i) d[i] = uint16_t((s[i] & ~m[i]) | (d[i] & m[i]));
    } else {
      std::memmove(d, s, size_t(w) * 2);
    }
  }
}

// 32 bits: a source mask switches to the alpha in each image pixel's top byte.
template <>
void copyRows<uint32_t>(const KZSurface32& src, const KZSurface32& dst, int sx, int sy, int dx, int dy, int w,
                        int h) {
  for (int j = 0; j < h; ++j) {
    const uint32_t* s = src.row(sy + j) + sx;
    uint32_t* d = dst.row(dy + j) + dx;
    if (!src.mask) {
      std::memmove(d, s, size_t(w) * 4);
      continue;
    }
    for (int i = 0; i < w; ++i) {
      const uint32_t p = s[i];
      const int a = int(p >> 24);
      if (a == 0) continue;
      if (a == 255) {
        d[i] = p | 0xFF000000u;
        continue;
      }
      uint32_t out = d[i] & 0xFF000000u;
      for (int shift = 0; shift <= 16; shift += 8) {
        const int t = int((d[i] >> shift) & 0xFF), c = int((p >> shift) & 0xFF);
        out |= uint32_t((t + (((c - t) * a) >> 8)) & 0xFF) << shift;
      }
      d[i] = out;
    }
  }
}

template <class Pixel>
void copyPlane(const KZPlaneRecord* source, const KZPlaneRecord* target, int16_t srcX, int16_t srcY, int16_t width,
               int16_t height, int16_t dstX, int16_t dstY) {
  if (KZClipCopy(source, target, &srcX, &srcY, &dstX, &dstY, &width, &height) == 0) return;
  KZSurface<Pixel> s, d;
  if (!_PlaneSurface(source, &s) || !_PlaneSurface(target, &d)) return;
  // The records' sizes clipped the copy; the surfaces' sizes are what may really be touched.
  int sx = srcX, sy = srcY, dx = dstX, dy = dstY, w = width, h = height;
  if (sx < 0) { dx -= sx; w += sx; sx = 0; }
  if (sy < 0) { dy -= sy; h += sy; sy = 0; }
  if (dx < 0) { sx -= dx; w += dx; dx = 0; }
  if (dy < 0) { sy -= dy; h += dy; dy = 0; }
  w = std::min({w, s.width - sx, d.width - dx});
  h = std::min({h, s.height - sy, d.height - dy});
  if (w <= 0 || h <= 0) return;
  copyRows<Pixel>(s, d, sx, sy, dx, dy, w, h);
}

}  // namespace

int _GetPixelDepth() { return g_pixelDepth; }
void _SetPixelDepth(int bitsPerPixel) { g_pixelDepth = bitsPerPixel; }

// ---------------------------------------------------------------------------------------------
// Table and records

KZErrorCode _AllocPlaneTable() {
  // A length given by the configuration block also becomes the default for later starts.
  if (const uint16_t n = KZGetConfiguration()->planeTableLength) g_planeCountDefault = n;
  g_planes.reset(new (std::nothrow) KZPlaneRecord[g_planeCountDefault]());
  g_planeCount = g_planes ? g_planeCountDefault : 0;
  return g_planes ? KZ_OK : KZ_ERR_NO_MEMORY;
}

KZErrorCode _FreePlaneTable() {
  if (g_planes) {
    KZPlaneRecord* const first = g_planes.get();
    _FlushPipesReferencing(first, first + g_planeCount);
    if (g_drawTarget >= first && g_drawTarget < first + g_planeCount) g_drawTarget = nullptr;
  }
  g_planes.reset();
  g_planeCount = 0;
  return KZ_OK;
}

uint16_t _GetPlaneTableLength() { return g_planeCount; }

KZPlaneRecord* KZGetPlane(uint16_t id, int anySlot) {
  const int index = planeIndex(id);
  if (!g_planes || index < 0 || index >= g_planeCount) return nullptr;
  KZPlaneRecord* r = &g_planes[index];
  return (r->inUse || anySlot) ? r : nullptr;
}

void KZInitPlaneRecord(KZPlaneRecord* record) {
  if (record) *record = KZPlaneRecord();
}

void KZSetPlaneSize(KZPlaneRecord* record, int16_t width, int16_t height) {
  if (!record) return;
  record->width = width;
  record->height = height;
  record->rowLength = uint16_t((int32_t(width) * g_pixelDepth + 15) / 16);
}

KZErrorCode KZPlaneHook(uint16_t, int32_t) { return KZ_OK; }

void* KZGetPlanePixels(const KZPlaneRecord* record, int which) {
  if (!record) return nullptr;
  return which == 0 ? record->imageBits.bits : record->maskBits.bits;
}

void _SetPlaneBits(KZPlaneRecord* record, int which, void* bits, int32_t strideBytes, int32_t width,
                   int32_t height, int32_t bitsPerPixel) {
  if (!record) return;
  KZPlaneBits& b = which == 0 ? record->imageBits : record->maskBits;
  b = bits ? KZPlaneBits{bits, strideBytes, width, height, bitsPerPixel} : KZPlaneBits();
}

KZPlaneRecord* _GetBackBufferRecord() { return &g_backBuffer; }
KZPlaneRecord* _GetScaledBufferRecord() { return &g_scaledBuffer; }

// ---------------------------------------------------------------------------------------------
// Draw target and clip

KZErrorCode KZDrawToPlane(uint16_t id) {
  KZPlaneRecord* r = KZGetPlane(id, 0);
  if (!r) return KZ_ERR_NO_PLANE;
  return _DrawToPlaneRecord(r);
}

KZPlaneRecord* KZGetDrawTarget() { return g_drawTarget; }

KZErrorCode KZSetPaintDC(HDC dc) {
  g_paintDC = dc;
  return KZ_OK;
}
HDC _GetPaintDC() { return g_paintDC; }

void KZSetClipRect(int16_t x, int16_t y, int16_t width, int16_t height) {
  g_clip = KZRect{x, y, width, height};
  g_clipOn = true;
}
void KZSetClipRectFromRect(const KZRect* rect) {
  if (rect) KZSetClipRect(rect->x, rect->y, rect->w, rect->h);
}
void KZClearClipRect() { g_clipOn = false; }
int KZGetClipRect(KZRect* rect) {
  if (rect) *rect = g_clip;
  return g_clipOn ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Copies

int KZClipCopy(const KZPlaneRecord* source, const KZPlaneRecord* target, int16_t* srcX, int16_t* srcY,
               int16_t* dstX, int16_t* dstY, int16_t* width, int16_t* height) {
  if (!source || !target) return 0;
  const int tw = target->width, th = target->height, sw = source->width, sh = source->height;
  int sx = *srcX, sy = *srcY, dx = *dstX, dy = *dstY, w = *width, h = *height;
  if (!(dx + w >= 0 && dy + h >= 0 && dx < tw && dy < th && sx + w >= 0 && sy + h >= 0 && sx < sw && sy < sh))
    return 0;
  bool clipped = false;
  // Each step keeps its result as a 16-bit value, as the fields are.
  auto keep = [](int& v) { v = int16_t(v); };
  if (dx < 0) { sx -= dx; w += dx; dx = 0; keep(sx); keep(w); clipped = true; }
  if (dx + w >= tw) { w = tw - dx; keep(w); clipped = true; }
  if (dy < 0) { sy -= dy; h += dy; dy = 0; keep(sy); keep(h); clipped = true; }
  if (dy + h >= th) { h = th - dy; keep(h); clipped = true; }
  if (sx < 0) { dx -= sx; w += sx; sx = 0; keep(dx); keep(w); clipped = true; }
  if (sx + w >= sw) { w = sw - sx; keep(w); clipped = true; }
  if (sy < 0) { dy -= sy; h += sy; sy = 0; keep(dy); keep(h); clipped = true; }
  if (sy + h >= sh) { h = sh - sy; keep(h); clipped = true; }
  *srcX = int16_t(sx);
  *srcY = int16_t(sy);
  *dstX = int16_t(dx);
  *dstY = int16_t(dy);
  *width = int16_t(w);
  *height = int16_t(h);
  return clipped ? 1 : 2;
}

KZErrorCode KZSpriteDraw(KZPlaneRecord* record, int16_t srcX, int16_t srcY, int16_t dstX, int16_t dstY, int16_t width,
                         int16_t height) {
  if (g_clipOn) {
    const int left = g_clip.x, top = g_clip.y, right = g_clip.x + g_clip.w, bottom = g_clip.y + g_clip.h;
    if (dstX > right || dstY > bottom || dstX + width < left || dstY + height < top) return KZ_OK;
    // One axis: the part before `low` and the part past `high` are cut off.
    const auto cut = [](int low, int high, int16_t& dst, int16_t& src, int16_t& length) {
      if (dst < low) {
        const int d = low - dst;
        dst = int16_t(dst + d);
        src = int16_t(src + d);
        length = int16_t(length - d);
      }
      if (dst + length > high) length = int16_t(high - dst);
    };
    cut(left, right, dstX, srcX, width);
    cut(top, bottom, dstY, srcY, height);
  }
  if (!record) return KZ_ERR_NO_PLANE;
  if (!g_drawTarget) return KZ_ERR_NO_PLANE;
  if (g_pixelDepth == 32) copyPlane<uint32_t>(record, g_drawTarget, srcX, srcY, width, height, dstX, dstY);
  else copyPlane<uint16_t>(record, g_drawTarget, srcX, srcY, width, height, dstX, dstY);
  return KZ_OK;
}

KZErrorCode KZDrawPlaneAtOrigin(KZPlaneRecord* record) {
  if (!record) return KZ_ERR_NO_PLANE;
  return KZSpriteDraw(record, 0, 0, 0, 0, record->width, record->height);
}

KZErrorCode KZDrawPlane(uint16_t id) {
  KZPlaneRecord* r = KZGetPlane(id, 0);
  if (!r) return KZ_ERR_NO_PLANE;
  return KZDrawPlaneAtOrigin(r);
}

KZErrorCode KZSpriteDrawPlane(uint16_t id, int16_t srcX, int16_t srcY, int16_t dstX, int16_t dstY, int16_t width,
                              int16_t height) {
  KZPlaneRecord* r = KZGetPlane(id, 0);
  if (!r) return KZ_ERR_NO_PLANE;
  return KZSpriteDraw(r, srcX, srcY, dstX, dstY, width, height);
}

KZErrorCode KZSpriteDrawPlaneRect(uint16_t id, const KZRect* source, int16_t dstX, int16_t dstY) {
  KZPlaneRecord* r = KZGetPlane(id, 0);
  if (!r || !source) return KZ_ERR_NO_PLANE;
  return KZSpriteDraw(r, source->x, source->y, dstX, dstY, source->w, source->h);
}

KZErrorCode KZClearDrawTarget(uint16_t value) {
  _FillPlaneWords(value, 0);
  return KZ_OK;
}

void _FillPlaneWords(uint16_t value, int which) {
  const KZPlaneRecord* t = g_drawTarget;
  if (!t) return;
  const KZPlaneBits& b = which == 0 ? t->imageBits : t->maskBits;
  if (!b.bits || b.bitsPerPixel <= 0) return;
  // Row length x height 16-bit units, each row kept to the bitmap's own row.
  const int units = std::min<int>(t->rowLength, b.width * b.bitsPerPixel / 16);
  const int rows = std::min<int>(t->height, b.height);
  for (int y = 0; y < rows; ++y) {
    uint16_t* p = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(b.bits) + ptrdiff_t(y) * b.strideBytes);
    std::fill_n(p, std::max(0, units), value);
  }
}

KZErrorCode KZDrawToScreen() { return _DrawToPlaneRecord(&g_backBuffer); }

KZErrorCode _DrawToPlaneRecord(KZPlaneRecord* record) {
  if (!record) return KZ_ERR_NO_PLANE;
  g_drawTarget = record;
  // GDI text, lines and brush fills land in the same pixels as everything else.
  if (g_dcs[kDrawingDC] && record->image) SelectObject(g_dcs[kDrawingDC], record->image);
  return KZ_OK;
}

HDC KZGetDrawingDC() { return g_dcs[kDrawingDC]; }
HDC _GetGeneralDC() { return g_dcs[kGeneralDC]; }
HDC _GetPresentDC() { return g_dcs[kPresentDC]; }
HDC _GetBorderDC(int which) { return g_dcs[which == 0 ? kBorderDC1 : kBorderDC2]; }

// ---------------------------------------------------------------------------------------------
// Bitmaps behind planes

namespace {

// The pixel memory a bitmap describes, or none (a compatible bitmap has no pixels of ours).
KZPlaneBits bitmapBits(HBITMAP bitmap) {
  BITMAP bm{};
  if (!bitmap || GetObjectW(bitmap, int(sizeof bm), &bm) == 0 || !bm.bmBits) return KZPlaneBits();
  const int32_t height = bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight;
  return KZPlaneBits{bm.bmBits, bm.bmWidthBytes, bm.bmWidth, height, bm.bmBitsPixel};
}

void deleteBitmap(HBITMAP bitmap) {
  if (bitmap) DeleteObject(bitmap);
}

// A top-down DIB section of the library's depth with bit-field colour masks, or null for any
// depth but 16 and 32.
HBITMAP createDib(int16_t width, int16_t height) {
  if ((g_pixelDepth != 16 && g_pixelDepth != 32) || width <= 0 || height <= 0) return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = WORD(g_pixelDepth);
  info.bmiHeader.biCompression = BI_BITFIELDS;
  const DWORD masks16[3] = {0xF800, 0x07E0, 0x001F};
  const DWORD masks32[3] = {0xFF0000, 0xFF00, 0xFF};
  std::memcpy(info.bmiColors, g_pixelDepth == 16 ? masks16 : masks32, sizeof masks16);
  void* bits = nullptr;
  return CreateDIBSection(g_dcs[kGeneralDC], &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}

}  // namespace

KZErrorCode _CreateOffscreenBitmap(int16_t width, int16_t height, HBITMAP* bitmap) {
  if (!bitmap) return KZ_ERR_TABLE_FULL;
  *bitmap = createDib(width, height);
  if (!*bitmap && width > 0 && height > 0) {
    // Without a DIB of a usable depth the plane still exists, but it has no pixels to draw into.
    HDC dc = GetDC(g_window);
    *bitmap = CreateCompatibleBitmap(dc, width, height);
    ReleaseDC(g_window, dc);
  }
  return *bitmap ? KZ_OK : KZ_ERR_TABLE_FULL;
}

KZErrorCode KZSetPlaneImage(KZPlaneRecord* record, const HBITMAP* image) {
  if (!record) return KZ_OK;
  record->image = image ? *image : nullptr;
  record->imageBits = image ? bitmapBits(*image) : KZPlaneBits();
  return KZ_OK;
}

KZErrorCode KZSetPlaneMask(KZPlaneRecord* record, const HBITMAP* mask) {
  if (!record) return KZ_OK;
  record->mask = mask ? *mask : nullptr;
  record->maskBits = mask ? bitmapBits(*mask) : KZPlaneBits();
  return KZ_OK;
}

KZErrorCode _CreatePlaneBitmaps(KZPlaneRecord* record, int16_t width, int16_t height, int withMask) {
  KZInitPlaneRecord(record);
  HBITMAP image = nullptr, mask = nullptr;
  KZErrorCode r = _CreateOffscreenBitmap(width, height, &image);
  if (r < 0) return r;
  if (withMask) {
    r = _CreateOffscreenBitmap(width, height, &mask);
    if (r < 0) {
      deleteBitmap(image);
      return r;
    }
  }
  KZSetPlaneImage(record, &image);
  if (mask) KZSetPlaneMask(record, &mask);
  record->inUse = 1;
  KZSetPlaneSize(record, width, height);
  return KZ_OK;
}

void _DeletePlaneBitmaps(KZPlaneRecord* record) {
  if (!record || !record->inUse) return;
  if (record->image) deleteBitmap(record->image);
  if (record->mask) deleteBitmap(record->mask);
  KZInitPlaneRecord(record);
}

KZErrorCode KZCreatePlane(uint16_t id, int16_t width, int16_t height, int withMask) {
  // Unlike loading, creating keeps bit 0x4000 in the id, so such an id is outside the table.
  int index = id;
  if (index >= 2000) index -= 2000;
  if (!g_planes || index < 0 || index >= g_planeCount) return KZ_ERR_NO_PLANE;
  return _CreatePlaneBitmaps(&g_planes[index], width, height, withMask);
}

KZErrorCode KZDeletePlane(uint16_t id) {
  KZPlaneRecord* r = KZGetPlane(id, 0);
  if (!r) return KZ_ERR_NO_PLANE;
  // Nothing queued or current may keep naming the plane once it is gone.
  _FlushPipesReferencing(r, r + 1);
  if (g_drawTarget == r) KZDrawToScreen();
  _DeletePlaneBitmaps(r);
  return KZ_OK;
}

KZErrorCode KZDeleteAllPlanes() {
  for (uint16_t i = 0; i < g_planeCount; ++i) KZDeletePlane(i);
  return KZ_OK;
}

KZErrorCode KZLoadPlaneFromTbmp(KZPlaneRecord* record, uint16_t bitmapId) {
  if (!record) return KZ_ERR_NO_PLANE;
  // A program-file bitmap is copied into a DIB of the screen's depth, so its pixels are ours.
  auto copyToDib = [](HBITMAP loaded, HBITMAP* out, int32_t* w, int32_t* h) -> bool {
    BITMAP bm{};
    if (GetObjectW(loaded, int(sizeof bm), &bm) == 0) return false;
    *w = bm.bmWidth;
    *h = bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight;
    if (*w <= 0 || *h <= 0 || *w > 4096 || *h > 4096) return false;
    if (_CreateOffscreenBitmap(int16_t(*w), int16_t(*h), out) < 0) return false;
    HDC source = CreateCompatibleDC(g_dcs[kGeneralDC]);
    HDC target = CreateCompatibleDC(g_dcs[kGeneralDC]);
    HGDIOBJ oldSource = SelectObject(source, loaded);
    HGDIOBJ oldTarget = SelectObject(target, *out);
    BitBlt(target, 0, 0, *w, *h, source, 0, 0, SRCCOPY);
    SelectObject(source, oldSource);
    SelectObject(target, oldTarget);
    DeleteDC(source);
    DeleteDC(target);
    return true;
  };
  HBITMAP loaded = LoadBitmapW(KZGetInstance(), MAKEINTRESOURCE(bitmapId));
  if (!loaded) return KZ_ERR_NOT_FOUND;
  HBITMAP image = nullptr;
  int32_t w = 0, h = 0;
  const bool copied = copyToDib(loaded, &image, &w, &h);
  DeleteObject(loaded);
  if (!copied) return KZ_ERR_NO_MEMORY;
  HBITMAP mask = nullptr;
  if (HBITMAP loadedMask = LoadBitmapW(KZGetInstance(), MAKEINTRESOURCE(bitmapId + 200))) {
    int32_t mw = 0, mh = 0;
    const bool ok = copyToDib(loadedMask, &mask, &mw, &mh);
    DeleteObject(loadedMask);
    if (!ok) {
      deleteBitmap(image);
      return KZ_ERR_TABLE_FULL;
    }
    // A mask of another size would be read past its end; the image goes without it.
    if (mw != w || mh != h) {
      deleteBitmap(mask);
      mask = nullptr;
    }
  }
  KZInitPlaneRecord(record);
  KZSetPlaneImage(record, &image);
  if (mask) KZSetPlaneMask(record, &mask);
  record->inUse = 1;
  KZSetPlaneSize(record, int16_t(w), int16_t(h));
  return KZ_OK;
}

KZErrorCode KZLoadPlane(uint16_t id) {
  const int noMask = (id & 0x4000) ? 1 : 0;
  const int index = planeIndex(id);
  if (!g_planes || index < 0 || index >= g_planeCount) return KZ_ERR_NO_PLANE;
  KZPlaneRecord* r = &g_planes[index];
  if (r->inUse) return KZ_OK;
  KZErrorCode result = KZLoadPlaneFromTbmp(r, uint16_t(2000 + index));
  // Only a missing bitmap falls back to the plane image of the same index.
  if (result == KZ_ERR_NOT_FOUND) result = KZLoadPlaneFromPln(r, uint16_t(index), 0, noMask);
  return result < 0 ? result : KZErrorCode(KZ_OK);
}

KZErrorCode KZLoadPlanes() {
  for (uint16_t i = 0; i < g_planeCount; ++i) KZInitPlaneRecord(&g_planes[i]);
  for (uint16_t i = 0; i < g_planeCount; ++i) {
    const KZErrorCode r = KZLoadPlane(i);
    if (r < 0 && r != KZ_ERR_NOT_FOUND) return r;
  }
  return KZ_OK;
}

// ---------------------------------------------------------------------------------------------
// Fills through GDI

KZErrorCode KZFillDrawTargetRect(COLORREF colour, const KZRect* rect) {
  if (!rect || !g_dcs[kDrawingDC]) return KZ_OK;
  const RECT r{rect->x, rect->y, rect->x + rect->w, rect->y + rect->h};
  if (colour == 0xFFFFFF || colour == 0) {
    FillRect(g_dcs[kDrawingDC], &r, GetStockObject(colour ? WHITE_BRUSH : BLACK_BRUSH));
  } else {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(g_dcs[kDrawingDC], &r, brush);
    DeleteObject(brush);
  }
  return KZ_OK;
}

KZErrorCode KZFillDrawTarget(COLORREF colour) {
  if (!g_drawTarget) return KZ_OK;
  const KZRect r{0, 0, g_drawTarget->width, g_drawTarget->height};
  return KZFillDrawTargetRect(colour, &r);
}

KZErrorCode KZFillDrawTargetIndex(uint8_t index) { return KZFillDrawTarget(KZGetPaletteColour(index)); }

KZErrorCode KZFillDrawTargetRectIndex(uint8_t index, const KZRect* rect) {
  return KZFillDrawTargetRect(KZGetPaletteColour(index), rect);
}

// ---------------------------------------------------------------------------------------------
// Start and stop

KZErrorCode KZStartGraphics() {
  // A table that cannot be made would leave every plane id unusable; report it.
  if (_AllocPlaneTable() < 0) return KZ_ERR_NO_MEMORY;
  KZInitPlaneRecord(&g_backBuffer);
  KZInitPlaneRecord(&g_scaledBuffer);
  g_drawTarget = nullptr;
  g_clipOn = false;
  g_paintDC = nullptr;
  g_window = KZGetMainWindow();
  HDC dc = GetDC(g_window);
  for (HDC& d : g_dcs) d = CreateCompatibleDC(dc);
  ReleaseDC(g_window, dc);
  if (_AllocBlobTables() < 0) return KZ_ERR_FAILED;
  KZGetShellCalls().layoutScreen(0);
  return KZ_OK;
}

KZErrorCode KZStopGraphics() {
  KZStopGraphicsBlob();
  // The framework deletes its planes before; any left would otherwise leak their bitmaps.
  KZDeleteAllPlanes();
  _FreePlaneTable();
  g_drawTarget = nullptr;
  _DeletePlaneBitmaps(&g_backBuffer);
  _DeletePlaneBitmaps(&g_scaledBuffer);
  for (HDC& d : g_dcs) {
    if (d) DeleteDC(d);
    d = nullptr;
  }
  return KZ_OK;
}
