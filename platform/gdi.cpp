// GDI drawing: device contexts, the object table, DIB sections and compatible bitmaps, block
// copies between any two surfaces, brush fills, one-pixel lines and rectangles. Window device
// contexts draw into one screen frame of the emulated device's size; a draw only notes the
// rectangle it changed, and the backend is handed those rectangles once a frame (presentScreen).
// Not here: fonts and text (gdi_text.cpp); raster operations other than SRCCOPY; stretching; wide or
// styled pens; bitmap resources.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "backend.h"
#include "gdi_internal.h"
#include "window_internal.h"
#include "wce_system.h"
#include "wce_window.h"

namespace wce::gdi {
namespace {

// Large enough for every screen and plane, small enough that sizes cannot overflow.
constexpr int kMaxSide = 16384;

// The functions here that touch these tables either take lock() first or rely on their caller
// holding it.
struct Tables {
  std::unordered_map<uintptr_t, std::unique_ptr<Object>> objects;
  std::unordered_map<uintptr_t, std::unique_ptr<DeviceContext>> dcs;
  // Handles are never reused, so a stale one finds nothing.
  uintptr_t next = 0x10000;
  // Indexed by the stock constants, of which NULL_PEN is the highest used. Indices that makeStock
  // does not fill stay null, and GetStockObject returns them as null.
  HGDIOBJ stock[NULL_PEN + 1] = {};
  HGDIOBJ defaultBitmap = nullptr;
  HGDIOBJ defaultFont = nullptr;
  // The emulated screen.
  std::unique_ptr<uint8_t, FreeDeleter> screenMemory;
  // Its bits point into screenMemory, so the two must be replaced together.
  Surface screen;
  ChangedRects changed;  // of the screen, since it was last presented
};

Tables& tables() {
  static Tables t;
  return t;
}

// Objects and device contexts draw from one counter (0x10000, 0x10010, ...), so a handle of one
// sort is not found in the other's table.
uintptr_t newHandle() {
  uintptr_t h = tables().next;
  tables().next += 16;
  return h;
}

// The stock objects, made at first use. The default bitmap of a memory context is 1 x 1 with
// no pixels, as a new memory context draws nothing until a bitmap is selected.
void makeStock() {
  Tables& t = tables();
  // The default bitmap doubles as the sign that all of this has been made; the lock keeps others
  // from seeing it half done.
  if (t.defaultBitmap != nullptr) return;
  // `empty` marks a brush or pen that paints nothing.
  auto add = [](Kind kind, bool empty, COLORREF colour) {
    auto o = std::make_unique<Object>();
    o->kind = kind;
    o->stock = true;
    o->empty = empty;
    o->colour = colour;
    return addObject(std::move(o));
  };
  t.stock[WHITE_BRUSH] = add(Kind::Brush, false, RGB(255, 255, 255));
  t.stock[BLACK_BRUSH] = add(Kind::Brush, false, RGB(0, 0, 0));
  t.stock[NULL_BRUSH] = add(Kind::Brush, true, 0);
  t.stock[WHITE_PEN] = add(Kind::Pen, false, RGB(255, 255, 255));
  t.stock[BLACK_PEN] = add(Kind::Pen, false, RGB(0, 0, 0));
  t.stock[NULL_PEN] = add(Kind::Pen, true, 0);
  auto bitmap = std::make_unique<Object>();
  bitmap->kind = Kind::Bitmap;
  bitmap->stock = true;
  bitmap->surface.width = bitmap->surface.height = 1;
  bitmap->surface.bpp = 1;
  bitmap->surface.stride = 2;
  t.defaultBitmap = addObject(std::move(bitmap));
  t.defaultFont = add(Kind::Font, false, 0);
}

void use(HGDIOBJ h) {
  // A window context has a null bitmap; the lookup finds nothing for it and no count changes.
  // unuse treats null alike, so the counts stay balanced.
  if (Object* o = selectedObject(h)) ++o->uses;
}

// No longer selected into one context; frees an object deleted meanwhile.
void unuse(HGDIOBJ h) {
  // This lookup also finds objects marked as deleted, which findObject hides; with findObject they
  // would stay in the table for good.
  Object* o = selectedObject(h);
  if (o == nullptr) return;
  if (--o->uses <= 0 && o->deleted) tables().objects.erase(reinterpret_cast<uintptr_t>(h));
}

HDC newDC(bool window, HWND hwnd) {
  makeStock();
  auto dc = std::make_unique<DeviceContext>();
  dc->window = window;
  dc->hwnd = hwnd;
  dc->bitmap = window ? nullptr : tables().defaultBitmap;
  dc->brush = tables().stock[WHITE_BRUSH];
  dc->pen = tables().stock[BLACK_PEN];
  dc->font = tables().defaultFont;
  // These four uses are given back by freeDC, and SelectObject keeps the balance when it exchanges
  // one of them.
  use(dc->bitmap);
  use(dc->brush);
  use(dc->pen);
  use(dc->font);
  uintptr_t h = newHandle();
  tables().dcs.emplace(h, std::move(dc));
  return reinterpret_cast<HDC>(h);
}

void freeDC(HDC h) {
  auto it = tables().dcs.find(reinterpret_cast<uintptr_t>(h));
  if (it == tables().dcs.end()) return;
  std::unique_ptr<DeviceContext> dc = std::move(it->second);
  tables().dcs.erase(it);
  unuse(dc->bitmap);
  unuse(dc->brush);
  unuse(dc->pen);
  unuse(dc->font);
}

// The screen frame, remade (black) when the emulated screen's size changed.
Surface* screen() {
  Tables& t = tables();
  int w = deviceOptions().screenWidth, h = deviceOptions().screenHeight;
  // With no usable size there is no frame; targetOf then returns a target that cannot be drawn on,
  // and drawing calls do nothing.
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return nullptr;
  if (t.screenMemory == nullptr || t.screen.width != w || t.screen.height != h) {
    // Two bytes per pixel, and zero is black in RGB565.
    t.screenMemory.reset(static_cast<uint8_t*>(std::calloc(size_t(w) * size_t(h), 2)));
    if (t.screenMemory == nullptr) return nullptr;
    t.screen = Surface{w, h, 16, w * 2, t.screenMemory.get()};
    // Rectangles noted for the old size could lie outside the new frame.
    t.changed.clear();
    t.changed.add(RECT{0, 0, w, h});  // a new screen is shown whole
  }
  return &t.screen;
}

// When the two do not meet, the result has left >= right or top >= bottom, so callers must test
// for that before using it.
RECT intersect(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

uint32_t expand565(uint16_t p) {
  uint32_t r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
  // The top bits are repeated in the low ones, so that full intensity stays full: 31 becomes 248 |
  // 7 = 255, 16 becomes 128 | 4 = 132, and 0 stays 0.
  return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

uint16_t reduce32(uint32_t p) { return packRgb565((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF); }

// Copies rows of `w` pixels; the rectangles are inside both surfaces already.
void copyPixels(const Surface& d, int dx, int dy, const Surface& s, int sx, int sy, int w, int h) {
  if (d.bpp == s.bpp) {
    size_t bytes = size_t(w) * size_t(d.bpp / 8);
    // Within one surface the rows may overlap: walk them away from the overlap.
    bool upward = d.bits == s.bits && dy > sy;
    for (int i = 0; i < h; ++i) {
      int row = upward ? h - 1 - i : i;
      std::memmove(d.bits + size_t(dy + row) * size_t(d.stride) + size_t(dx) * size_t(d.bpp / 8),
                   s.bits + size_t(sy + row) * size_t(s.stride) + size_t(sx) * size_t(s.bpp / 8), bytes);
    }
    return;
  }
  for (int row = 0; row < h; ++row) {
    // The depths differ here and drawableBpp admits 16 and 32 only, so one surface has 16 bits and
    // the other 32.
    if (d.bpp == 16) {
      uint16_t* out = d.row16(dy + row) + dx;
      const uint32_t* in = s.row32(sy + row) + sx;
      for (int i = 0; i < w; ++i) out[i] = reduce32(in[i]);
    } else {
      uint32_t* out = d.row32(dy + row) + dx;
      const uint16_t* in = s.row16(sy + row) + sx;
      for (int i = 0; i < w; ++i) out[i] = expand565(in[i]);
    }
  }
}

// The 1 x 1 default bitmap fails this test, and so a fresh memory context draws nothing.
bool drawableBpp(const Surface& s) { return s.bits != nullptr && (s.bpp == 16 || s.bpp == 32); }

void plot(const Target& t, int64_t x, int64_t y, COLORREF colour) {
  // The test comes before the coordinates are narrowed to int, so points far outside are dropped
  // and not wrapped round into the surface.
  if (x < t.clip.left || x >= t.clip.right || y < t.clip.top || y >= t.clip.bottom) return;
  if (t.surface->bpp == 16)
    t.surface->row16(int(y))[x] = toRgb565(colour);
  else
    t.surface->row32(int(y))[x] = toRgb32(colour);
}

// Bresenham from (x0, y0) towards (x1, y1), leaving out (x1, y1).
void line(const Target& t, int64_t x0, int64_t y0, int64_t x1, int64_t y1, COLORREF colour) {
  int64_t dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y1 - y0 : y0 - y1;
  int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  // err weighs the steps along x against those along y. From (0, 0) to (3, 1) it starts at 3 - 1 =
  // 2 and the points are (0, 0), (1, 0) and (2, 1). Equal ends plot nothing.
  int64_t err = dx - dy;
  while (x0 != x1 || y0 != y1) {
    plot(t, x0, y0, colour);
    int64_t e2 = 2 * err;
    if (e2 > -dy) {
      err -= dy;
      x0 += sx;
    }
    if (e2 < dx) {
      err += dx;
      y0 += sy;
    }
  }
}

}  // namespace

RECT toSurface(const Target& t, int64_t left, int64_t top, int64_t right, int64_t bottom) {
  // The sums are made in 64 bits, as a coordinate near the int limit plus the window's origin
  // would overflow. The limits fit a LONG and lie far beyond the largest surface, so clipping
  // afterwards gives the same pixels.
  auto clamp = [](int64_t v) { return LONG(std::clamp<int64_t>(v, -0x40000000, 0x40000000)); };
  return RECT{clamp(left + t.ox), clamp(top + t.oy), clamp(right + t.ox), clamp(bottom + t.oy)};
}

// The mutex is not recursive: code that holds it may use findDC, targetOf or addObject, but
// calling GetDC, SelectObject or another function that locks would hang.
std::mutex& lock() {
  static std::mutex m;
  return m;
}

// The pointer is good only while the lock is held, since another thread may free the context
// afterwards.
DeviceContext* findDC(HDC h) {
  auto it = tables().dcs.find(reinterpret_cast<uintptr_t>(h));
  return it == tables().dcs.end() ? nullptr : it->second.get();
}

HGDIOBJ addObject(std::unique_ptr<Object> o) {
  uintptr_t h = newHandle();
  tables().objects.emplace(h, std::move(o));
  return reinterpret_cast<HGDIOBJ>(h);
}

// Finds an object even after DeleteObject while a context still has it selected. Drawing with a
// context's own pen, brush or bitmap needs this one; handles passed in by callers go through
// findObject.
Object* selectedObject(HGDIOBJ h) {
  auto it = tables().objects.find(reinterpret_cast<uintptr_t>(h));
  return it == tables().objects.end() ? nullptr : it->second.get();
}

Object* findObject(HGDIOBJ h) {
  Object* o = selectedObject(h);
  return o != nullptr && !o->deleted ? o : nullptr;
}

Target targetOf(const DeviceContext& dc) {
  Target t;
  if (!dc.window) {
    Object* b = selectedObject(dc.bitmap);
    // Returning before a surface is set leaves a target that is not drawable, which callers test
    // before they draw.
    if (b == nullptr || !drawableBpp(b->surface)) return t;
    t.surface = &b->surface;
    t.clip = RECT{0, 0, b->surface.width, b->surface.height};
    return t;
  }
  Surface* s = screen();
  if (s == nullptr) return t;
  RECT clip{0, 0, s->width, s->height};
  if (dc.hwnd != nullptr) {
    RECT w;
    if (!GetWindowRect(dc.hwnd, &w)) return t;  // the window has gone
    // A window may reach over the screen's edge. For one whose left is -10 the clip starts at 0
    // while ox stays -10, so its column 10 lands on screen column 0.
    clip = intersect(clip, w);
    t.ox = w.left;
    t.oy = w.top;
  }
  t.surface = s;
  t.clip = clip;
  t.screen = true;
  return t;
}

namespace {

int64_t area(const RECT& r) { return int64_t(r.right - r.left) * int64_t(r.bottom - r.top); }
bool empty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }
bool contains(const RECT& outer, const RECT& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right && outer.bottom >= inner.bottom;
}
RECT bounds(const RECT& a, const RECT& b) {
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Presents the changed rectangles; with the lock held.
void presentLocked() {
  Tables& t = tables();
  // Without a backend the rectangles stay noted for a later call. The memory can be null after a
  // failed resize, when the surface still holds the old pointer.
  if (t.changed.size() == 0 || t.screenMemory == nullptr || !hasBackend()) return;
  // Large enough because ChangedRects::add leaves at most kMost rectangles behind.
  ScreenRect rects[ChangedRects::kMost];
  int n = 0;
  for (size_t i = 0; i < t.changed.size(); ++i) {
    const RECT& r = t.changed.data()[i];
    // The backend takes a position and a size: the edges 10, 20, 50, 60 become 10, 20, 40, 40.
    rects[n++] = ScreenRect{int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top)};
  }
  t.changed.clear();
  backend().present(reinterpret_cast<const uint16_t*>(t.screen.bits), t.screen.width, t.screen.height, t.screen.stride,
                    rects, n);
}

}  // namespace

void ChangedRects::add(RECT r) {
  if (empty(r)) return;
  for (size_t i = 0; i < m_count; ++i)
    if (contains(m_rects[i], r)) return;
  // Whatever the new one joins with may now join with another: repeat until nothing joins.
  for (bool joined = true; joined;) {
    joined = false;
    for (size_t i = 0; i < m_count; ++i) {
      const RECT b = bounds(m_rects[i], r);
      // Two are joined when their common bounds cost no more pixels than both apart. Two 10 x 10
      // squares side by side give 200 against 200 and join; corner to corner they give 400 against
      // 200 and stay separate.
      if (contains(r, m_rects[i]) || area(b) <= area(m_rects[i]) + area(r)) {
        r = b;
        // The last rectangle fills the gap, as their order does not matter. The indices have
        // changed, so the search starts again.
        m_rects[i] = m_rects[--m_count];
        joined = true;
        break;
      }
    }
  }
  // The count may reach kMost + 1 for a moment, so the array needs that one spare place.
  m_rects[m_count++] = r;
  if (m_count <= kMost) return;
  size_t best[2] = {0, 1};
  int64_t growth = INT64_MAX;
  for (size_t i = 0; i < m_count; ++i)
    for (size_t j = i + 1; j < m_count; ++j) {
      // The price of joining a pair is the unchanged area that would be presented with it; the
      // cheapest pair is joined.
      const int64_t g = area(bounds(m_rects[i], m_rects[j])) - area(m_rects[i]) - area(m_rects[j]);
      if (g < growth) {
        growth = g;
        best[0] = i;
        best[1] = j;
      }
    }
  join(best[0], best[1]);
}

void ChangedRects::join(size_t a, size_t b) {
  const RECT r = bounds(m_rects[a], m_rects[b]);
  m_rects[b] = m_rects[--m_count];  // b > a: a keeps its place
  m_rects[a] = m_rects[--m_count];
  // Two have been taken out and at most one comes back, so the count is now within kMost and this
  // call does not join again by force.
  add(r);
}

// Must be called with the lock held, since it may present straight away. Memory bitmaps need no
// presenting and are left out.
void drawn(const Target& t, RECT changed) {
  if (!t.screen) return;
  changed = intersect(changed, t.clip);
  if (empty(changed)) return;
  tables().changed.add(changed);
  // Outside any message nothing ends the frame later (start-up and shutdown draw so): show it now.
  if (!win::dispatchingHere() && win::mayPresentHere()) presentLocked();
}

void presentScreen() {
  // Asked before locking, so a thread that may not present does not wait for the lock.
  if (!win::mayPresentHere()) return;
  std::lock_guard<std::mutex> l(lock());
  presentLocked();
}

// Returns the part really painted, ready to be passed to drawn; an empty rectangle means nothing
// changed.
RECT fill(const Target& t, RECT r, COLORREF colour) {
  r = intersect(r, t.clip);
  if (r.left >= r.right || r.top >= r.bottom) return RECT{};
  if (t.surface->bpp == 16) {
    uint16_t v = toRgb565(colour);
    for (LONG y = r.top; y < r.bottom; ++y) std::fill(t.surface->row16(y) + r.left, t.surface->row16(y) + r.right, v);
  } else {
    uint32_t v = toRgb32(colour);
    for (LONG y = r.top; y < r.bottom; ++y) std::fill(t.surface->row32(y) + r.left, t.surface->row32(y) + r.right, v);
  }
  return r;
}

}  // namespace wce::gdi

using namespace wce::gdi;

HDC GetDC(HWND window) {
  // Checked before the lock is taken. A null window is allowed and gives a context for the whole
  // screen.
  if (window != nullptr && !IsWindow(window)) return nullptr;
  std::lock_guard<std::mutex> l(lock());
  return newDC(true, window);
}

int ReleaseDC(HWND, HDC h) {
  std::lock_guard<std::mutex> l(lock());
  DeviceContext* dc = findDC(h);
  // Memory contexts are refused here and must be freed with DeleteDC.
  if (dc == nullptr || !dc->window) return 0;
  freeDC(h);
  return 1;
}

HDC CreateCompatibleDC(HDC) {
  std::lock_guard<std::mutex> l(lock());
  return newDC(false, nullptr);
}

BOOL DeleteDC(HDC h) {
  std::lock_guard<std::mutex> l(lock());
  if (findDC(h) == nullptr) return FALSE;
  freeDC(h);
  return TRUE;
}

int GetDeviceCaps(HDC h, int index) {
  {
    std::lock_guard<std::mutex> l(lock());
    if (findDC(h) == nullptr) return 0;
  }
  switch (index) {
    // Matches the screen frame, whose pixels have 16 bits in one plane.
    case BITSPIXEL: return 16;
    case PLANES: return 1;
    case HORZRES: return wce::deviceOptions().screenWidth;
    case VERTRES: return wce::deviceOptions().screenHeight;
    default: return 0;
  }
}

HGDIOBJ SelectObject(HDC h, HGDIOBJ object) {
  std::lock_guard<std::mutex> l(lock());
  DeviceContext* dc = findDC(h);
  Object* o = findObject(object);
  if (dc == nullptr || o == nullptr) return nullptr;
  HGDIOBJ* slot = nullptr;
  switch (o->kind) {
    case Kind::Bitmap:
      if (dc->window) return nullptr;  // a window's context draws on the screen only
      slot = &dc->bitmap;
      break;
    case Kind::Brush: slot = &dc->brush; break;
    case Kind::Pen: slot = &dc->pen; break;
    case Kind::Font: slot = &dc->font; break;
  }
  HGDIOBJ previous = *slot;
  // Selecting what is already selected must leave the use counts alone.
  if (previous == object) return previous;
  use(object);
  *slot = object;
  // This may free the previous object if it was deleted while selected. The handle returned is
  // then stale, and selecting it again fails and returns null.
  unuse(previous);
  return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
  std::lock_guard<std::mutex> l(lock());
  Object* o = findObject(object);
  if (o == nullptr) return FALSE;
  // Stock objects are shared by the contexts, so deleting one reports success and keeps it.
  if (o->stock) return TRUE;
  // A context still draws with a selected object, so it is marked and unuse frees it later. From
  // then on findObject no longer returns it, and a second delete fails.
  if (o->uses > 0)
    o->deleted = true;
  else
    tables().objects.erase(reinterpret_cast<uintptr_t>(object));
  return TRUE;
}

int GetObjectW(HGDIOBJ object, int bytes, LPVOID out) {
  std::lock_guard<std::mutex> l(lock());
  Object* o = findObject(object);
  if (o == nullptr || o->kind != Kind::Bitmap) return 0;
  int size = o->dib ? int(sizeof(DIBSECTION)) : int(sizeof(BITMAP));
  // A null buffer asks for the size needed.
  if (out == nullptr) return size;
  const Surface& s = o->surface;
  BITMAP bm{0, s.width, s.height, s.stride, 1, WORD(s.bpp), o->dib ? s.bits : nullptr};
  // A DIB section asked for with a buffer too small for DIBSECTION still yields its BITMAP part,
  // with the pixel pointer in it.
  if (o->dib && bytes >= int(sizeof(DIBSECTION))) {
    DIBSECTION ds{};
    ds.dsBm = bm;
    ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
    ds.dsBmih.biWidth = s.width;
    // A negative height says that the top row comes first in memory, the one layout
    // CreateDIBSection accepts.
    ds.dsBmih.biHeight = -s.height;
    ds.dsBmih.biPlanes = 1;
    ds.dsBmih.biBitCount = WORD(s.bpp);
    ds.dsBmih.biCompression = o->compression;
    ds.dsBmih.biSizeImage = DWORD(s.stride) * DWORD(s.height);
    if (s.bpp == 16) {
      ds.dsBitfields[0] = 0xF800;
      ds.dsBitfields[1] = 0x07E0;
      ds.dsBitfields[2] = 0x001F;
    } else {
      ds.dsBitfields[0] = 0xFF0000;
      ds.dsBitfields[1] = 0xFF00;
      ds.dsBitfields[2] = 0xFF;
    }
    std::memcpy(out, &ds, sizeof ds);
    return int(sizeof ds);
  }
  if (bytes < int(sizeof(BITMAP))) return 0;
  std::memcpy(out, &bm, sizeof bm);
  return int(sizeof bm);
}

HGDIOBJ GetStockObject(int index) {
  std::lock_guard<std::mutex> l(lock());
  makeStock();
  if (index < 0 || index > NULL_PEN) return nullptr;
  return tables().stock[index];
}

namespace {

HBITMAP makeBitmap(int width, int height, int bpp, bool dib, DWORD compression, void** bits = nullptr) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Rows are rounded up to 16-bit words: width 3 at 16 bits gives 63 / 16 * 2 = 6 bytes. With
  // kMaxSide and 32 bits the product is 524288, far from overflow.
  int stride = (width * bpp + 15) / 16 * 2;
  auto o = std::make_unique<Object>();
  o->memory.reset(static_cast<uint8_t*>(std::calloc(size_t(stride) * size_t(height), 1)));
  if (o->memory == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  o->kind = Kind::Bitmap;
  // The surface borrows the pixels and the object owns them, so the pointer handed out through
  // `bits` ends with the bitmap.
  o->surface = Surface{width, height, bpp, stride, o->memory.get()};
  o->dib = dib;
  o->compression = compression;
  if (bits != nullptr) *bits = o->memory.get();
  std::lock_guard<std::mutex> l(lock());
  return addObject(std::move(o));
}

DWORD readMask(const BITMAPINFO* info, int i) {
  DWORD m;
  // The masks follow the 40-byte header, so mask 1 is read at offset 44.
  std::memcpy(&m, reinterpret_cast<const uint8_t*>(info) + sizeof(BITMAPINFOHEADER) + size_t(i) * 4, 4);
  return m;
}

}  // namespace

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
  // Cleared first, so that a failed call leaves no stale pointer with the caller.
  if (bits != nullptr) *bits = nullptr;
  if (info == nullptr || usage != DIB_RGB_COLORS || section != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const BITMAPINFOHEADER& h = info->bmiHeader;
  bool masks565 = false, masks888 = false;
  // The masks are read under this compression only; otherwise the caller need not have supplied
  // those bytes.
  if (h.biCompression == BI_BITFIELDS) {
    DWORD r = readMask(info, 0), g = readMask(info, 1), b = readMask(info, 2);
    masks565 = r == 0xF800 && g == 0x07E0 && b == 0x001F;
    masks888 = r == 0xFF0000 && g == 0xFF00 && b == 0xFF;
  }
  // A 16-bit bitmap must state the 565 masks, because plain BI_RGB means 555 at that depth. At 32
  // bits BI_RGB already has the 888 layout.
  bool format = (h.biBitCount == 16 && masks565) ||
                (h.biBitCount == 32 && (masks888 || h.biCompression == BI_RGB));
  // Heights must be negative, top row first. The lower limit is tested before the sign is turned
  // below, so the negation cannot overflow.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || !format || h.biHeight >= 0 ||
      h.biHeight < -kMaxSide) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return makeBitmap(h.biWidth, -h.biHeight, h.biBitCount, true, h.biCompression, bits);
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
  // The same 16-bit format as the screen, so copies between them need no conversion. As it is no
  // DIB section, GetObjectW gives no pixel pointer for it.
  return makeBitmap(width, height, 16, false, BI_RGB);
}

HBITMAP LoadBitmapW(HINSTANCE, LPCWSTR) {
  // The program file carries no bitmap resources; callers fall back to their images.
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

BOOL BitBlt(HDC target, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD rop) {
  if (rop != SRCCOPY) return FALSE;
  std::lock_guard<std::mutex> l(lock());
  DeviceContext* d = findDC(target);
  DeviceContext* s = findDC(source);
  if (d == nullptr || s == nullptr) return FALSE;
  if (width <= 0 || height <= 0) return TRUE;
  Target dt = targetOf(*d), st = targetOf(*s);
  // A window that has gone or a context without a real bitmap is no error: the call succeeds and
  // copies nothing.
  if (!dt.drawable() || !st.drawable()) return TRUE;
  // The target rectangle in target-surface pixels, cut to the target and to where the source
  // rectangle, moved onto the target, lies inside the source.
  int64_t dx = int64_t(x) + dt.ox, dy = int64_t(y) + dt.oy;
  // The shift leads from source to target pixels. With dx 110 and source column 5 it is 105; a
  // source 50 wide then ends at 155, so a copy 60 wide is cut from 170 to 155 and reads columns 5
  // to 49.
  int64_t shiftX = dx - (int64_t(sourceX) + st.ox), shiftY = dy - (int64_t(sourceY) + st.oy);
  int64_t left = std::max({dx, int64_t(dt.clip.left), st.clip.left + shiftX});
  int64_t top = std::max({dy, int64_t(dt.clip.top), st.clip.top + shiftY});
  int64_t right = std::min({dx + width, int64_t(dt.clip.right), st.clip.right + shiftX});
  int64_t bottom = std::min({dy + height, int64_t(dt.clip.bottom), st.clip.bottom + shiftY});
  if (left >= right || top >= bottom) return TRUE;
  copyPixels(*dt.surface, int(left), int(top), *st.surface, int(left - shiftX), int(top - shiftY),
             int(right - left), int(bottom - top));
  drawn(dt, RECT{LONG(left), LONG(top), LONG(right), LONG(bottom)});
  return TRUE;
}

int FillRect(HDC h, const RECT* rect, HBRUSH brush) {
  if (rect == nullptr) return 0;
  std::lock_guard<std::mutex> l(lock());
  DeviceContext* dc = findDC(h);
  Object* b = findObject(brush);
  if (dc == nullptr || b == nullptr || b->kind != Kind::Brush) return 0;
  Target t = targetOf(*dc);
  // The null brush counts as a successful fill that paints nothing.
  if (b->empty || !t.drawable()) return 1;
  drawn(t, fill(t, toSurface(t, rect->left, rect->top, rect->right, rect->bottom), b->colour));
  return 1;
}

HBRUSH CreateSolidBrush(COLORREF colour) {
  auto o = std::make_unique<Object>();
  o->kind = Kind::Brush;
  // The high byte of a COLORREF is no part of the colour.
  o->colour = colour & 0xFFFFFF;
  std::lock_guard<std::mutex> l(lock());
  return addObject(std::move(o));
}

HPEN CreatePen(int style, int width, COLORREF colour) {
  // Any width from 0 up is accepted but not kept, as lines are drawn one pixel wide.
  if ((style != PS_SOLID && style != PS_NULL) || width < 0) return nullptr;
  auto o = std::make_unique<Object>();
  o->kind = Kind::Pen;
  o->empty = style == PS_NULL;
  o->colour = colour & 0xFFFFFF;
  std::lock_guard<std::mutex> l(lock());
  return addObject(std::move(o));
}

BOOL Polyline(HDC h, const POINT* points, int count) {
  if (points == nullptr || count < 2) return FALSE;
  std::lock_guard<std::mutex> l(lock());
  DeviceContext* dc = findDC(h);
  if (dc == nullptr) return FALSE;
  Object* pen = selectedObject(dc->pen);
  Target t = targetOf(*dc);
  if (pen == nullptr || pen->empty || !t.drawable()) return TRUE;
  // The bounds start inside out, so the first point sets all four.
  int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
  for (int i = 0; i < count; ++i) {
    left = std::min<int64_t>(left, points[i].x), right = std::max<int64_t>(right, points[i].x);
    top = std::min<int64_t>(top, points[i].y), bottom = std::max<int64_t>(bottom, points[i].y);
  }
  // Each segment leaves out its end and the next one starts there, so corners are covered and the
  // very last point stays unpainted.
  for (int i = 0; i + 1 < count; ++i)
    line(t, int64_t(points[i].x) + t.ox, int64_t(points[i].y) + t.oy, int64_t(points[i + 1].x) + t.ox,
         int64_t(points[i + 1].y) + t.oy, pen->colour);
  // Right and bottom are exclusive, hence the one added; the 64-bit values keep that from
  // overflowing. The points are still relative to the window, and toSurface adds its origin.
  drawn(t, toSurface(t, left, top, right + 1, bottom + 1));
  return TRUE;
}

BOOL Rectangle(HDC h, int left, int top, int right, int bottom) {
  std::lock_guard<std::mutex> l(lock());
  DeviceContext* dc = findDC(h);
  if (dc == nullptr) return FALSE;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  Object* pen = selectedObject(dc->pen);
  Object* brush = selectedObject(dc->brush);
  Target t = targetOf(*dc);
  if (!t.drawable()) return TRUE;
  // Widened so that adding or taking off one cannot overflow at the int limits.
  int64_t l0 = left, t0 = top, r0 = right, b0 = bottom;
  bool outline = pen != nullptr && !pen->empty;
  if (outline) {
    // One-pixel bands along the inner edge, the brush inside them.
    if (brush != nullptr && !brush->empty) fill(t, toSurface(t, l0 + 1, t0 + 1, r0 - 1, b0 - 1), brush->colour);
    if (r0 > l0 && b0 > t0) {
      // For the rectangle 0, 0, 10, 10 the pen covers rows and columns 0 and 9, and the brush 1 to
      // 8. At one pixel wide the side bands fall on each other.
      fill(t, toSurface(t, l0, t0, r0, t0 + 1), pen->colour);
      fill(t, toSurface(t, l0, b0 - 1, r0, b0), pen->colour);
      fill(t, toSurface(t, l0, t0, l0 + 1, b0), pen->colour);
      fill(t, toSurface(t, r0 - 1, t0, r0, b0), pen->colour);
    }
  } else if (brush != nullptr && !brush->empty) {
    // Without a pen the filled area is a pixel smaller on the right and bottom.
    fill(t, toSurface(t, l0, t0, r0 - 1, b0 - 1), brush->colour);
  }
  // The fills are noted once as a whole rather than band by band, which keeps the list of changed
  // rectangles short.
  drawn(t, toSurface(t, l0, t0, r0, b0));
  return TRUE;
}
