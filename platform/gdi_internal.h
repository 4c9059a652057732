// Internal to the platform layer: the GDI object and device-context tables shared by the drawing
// (gdi.cpp) and text (gdi_text.cpp) modules. One lock guards both tables, every surface drawn
// through them and the screen's changed rectangles; it is taken by each GDI call and is held while
// the screen is presented.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "rgb565.h"
#include "wce_gdi.h"

namespace wce::gdi {

// Pixel memory: rows top-down, `stride` bytes apart, 16 or 32 bits a pixel; no bits: nothing is
// drawn into it or read from it.
struct Surface {
  int width = 0;
  int height = 0;
  int bpp = 16;
  int stride = 0;
  uint8_t* bits = nullptr;

  uint16_t* row16(int y) const { return reinterpret_cast<uint16_t*>(bits + size_t(y) * size_t(stride)); }
  uint32_t* row32(int y) const { return reinterpret_cast<uint32_t*>(bits + size_t(y) * size_t(stride)); }
};

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

enum class Kind : uint8_t { Bitmap, Brush, Pen, Font };

struct Font;  // gdi_text.cpp

struct Object {
  Kind kind = Kind::Bitmap;
  bool stock = false;
  bool deleted = false;  // DeleteObject came while it was selected
  int uses = 0;          // device contexts it is selected into
  // Bitmaps.
  Surface surface;
  std::unique_ptr<uint8_t, FreeDeleter> memory;
  bool dib = false;  // the program has the pixel pointer
  DWORD compression = BI_RGB;
  // Brushes and pens: `empty` draws nothing (NULL_BRUSH, NULL_PEN).
  bool empty = false;
  COLORREF colour = 0;
  // Fonts: null for the stock font until text first needs it.
  std::shared_ptr<Font> font;
};

struct DeviceContext {
  bool window = false;  // GetDC's: draws into the screen at the window's place
  HWND hwnd = nullptr;  // null: the whole screen
  HGDIOBJ bitmap = nullptr;
  HGDIOBJ brush = nullptr;
  HGDIOBJ pen = nullptr;
  HGDIOBJ font = nullptr;
  COLORREF textColour = RGB(0, 0, 0);
  COLORREF bkColour = RGB(255, 255, 255);
  int bkMode = OPAQUE;
};

// Where a device context's drawing lands: its (0, 0) is surface pixel (ox, oy), and nothing
// outside `clip` (surface coordinates, right and bottom exclusive) may be touched.
struct Target {
  Surface* surface = nullptr;
  RECT clip{};
  int ox = 0;
  int oy = 0;
  bool screen = false;

  bool drawable() const { return surface != nullptr && clip.left < clip.right && clip.top < clip.bottom; }
};

std::mutex& lock();
// With the lock held.
DeviceContext* findDC(HDC dc);
Object* findObject(HGDIOBJ h);  // null for unknown and deleted handles
Object* selectedObject(HGDIOBJ h);  // also one deleted while it is still selected
HGDIOBJ addObject(std::unique_ptr<Object> o);
Target targetOf(const DeviceContext& dc);
// Notes that `changed` (surface coordinates) of a window's device context was drawn: the screen
// shows it with the rest of its frame (see presentScreen).
void drawn(const Target& t, RECT changed);
// Fills r (surface coordinates) cut to the clip; returns the part filled.
RECT fill(const Target& t, RECT r, COLORREF colour);
// The rectangle of a context's coordinates in its surface's (edges kept within reach of int).
RECT toSurface(const Target& t, int64_t left, int64_t top, int64_t right, int64_t bottom);

// Shows what was drawn onto the screen since it was last shown, as one present of the changed
// rectangles. The message loop calls it when the message that drew has been handled and before
// the thread waits for its next message; drawing outside any message is shown at once. Only the
// thread of the backend's window presents (any thread while there is none); elsewhere this does
// nothing. Takes the lock.
void presentScreen();
// The screen's changed rectangles, merged: a rectangle inside another adds nothing, and two are
// joined when their bounding box has no more pixels than the two have together.
class ChangedRects {
 public:
  static constexpr size_t kMost = 16;  // past this, the two that grow least when joined are joined
  void add(RECT r);
  void clear() { m_count = 0; }
  size_t size() const { return m_count; }
  const RECT* data() const { return m_rects; }

 private:
  void join(size_t a, size_t b);
  RECT m_rects[kMost + 1] = {};
  size_t m_count = 0;
};

// Where the font files are (tests point it elsewhere); the stock font a context starts with.
void setFontDirectory(const std::string& directory);
std::string fontDirectory();
std::shared_ptr<Font> stockFont();

inline uint16_t toRgb565(COLORREF c) { return packRgb565(GetRValue(c), GetGValue(c), GetBValue(c)); }
inline uint32_t toRgb32(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

}  // namespace wce::gdi
