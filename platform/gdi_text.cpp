// GDI fonts and text: CreateFontIndirectW over FreeType, extents, and DrawTextW of one line,
// anti-aliased and blended into the target in the text colour. Every face name maps to DejaVu
// Sans (regular, bold, and oblique where that file exists), standing in for the device's face;
// when a wanted file is missing the nearest one that is there serves.
// Not here: several lines, word breaks, prefix characters (always as with DT_NOPREFIX), tabs,
// kerning, underline, strike-out, rotated text.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gdi_internal.h"

namespace wce::gdi {

struct Glyph {
  int left = 0;  // from the pen position to the bitmap's first column
  int top = 0;   // from the baseline up to the bitmap's first row
  int width = 0;
  int rows = 0;
  int advance = 0;
  std::vector<uint8_t> coverage;
};

struct Font {
  FT_Face face = nullptr;
  int ascent = 0;
  int height = 0;  // the cell: ascent and descent
  std::unordered_map<char32_t, Glyph> glyphs;

  ~Font() {
    if (face != nullptr) FT_Done_Face(face);
  }
};

namespace {

// Beyond this a font would only make huge glyph bitmaps.
constexpr int64_t kMaxHeight = 1024;
// The character height of a font asked for with height 0, and of the stock font.
constexpr double kDefaultPixels = 12;
// Glyphs kept per font before the cache starts over.
constexpr size_t kMaxGlyphs = 4096;

std::string& directory() {
  static std::string d = "/usr/share/fonts/truetype/dejavu";
  return d;
}

FT_Library library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    return FT_Init_FreeType(&l) == 0 ? l : nullptr;
  }();
  return lib;
}

const char* fileName(bool bold, bool italic) {
  if (bold) return italic ? "DejaVuSans-BoldOblique.ttf" : "DejaVuSans-Bold.ttf";
  return italic ? "DejaVuSans-Oblique.ttf" : "DejaVuSans.ttf";
}

FT_Face openFace(bool bold, bool italic) {
  if (library() == nullptr) return nullptr;
  // The wanted style first, then upright, then the other weight.
  const bool order[4][2] = {{bold, italic}, {bold, false}, {!bold, italic}, {!bold, false}};
  for (const auto& o : order) {
    FT_Face face = nullptr;
    std::string path = directory() + "/" + fileName(o[0], o[1]);
    if (FT_New_Face(library(), path.c_str(), 0, &face) == 0) {
      if (FT_IS_SCALABLE(face)) return face;
      FT_Done_Face(face);
    }
  }
  return nullptr;
}

std::shared_ptr<Font> makeFont(const LOGFONTW& lf) {
  int64_t h = lf.lfHeight;
  if (h > kMaxHeight || h < -kMaxHeight) return nullptr;
  FT_Face face = openFace(lf.lfWeight >= 600, lf.lfItalic != 0);
  if (face == nullptr) return nullptr;
  auto font = std::make_shared<Font>();
  font->face = face;
  // The cell is the font's Windows ascent and descent, as the device measures it.
  double units = face->units_per_EM;
  double ascent = face->ascender, descent = -face->descender;
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
      os2 != nullptr && os2->usWinAscent + os2->usWinDescent > 0) {
    ascent = os2->usWinAscent;
    descent = os2->usWinDescent;
  }
  if (units <= 0 || ascent + descent <= 0) return nullptr;
  double pixels = h < 0 ? double(-h) : h > 0 ? double(h) * units / (ascent + descent) : kDefaultPixels;
  if (FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(pixels * 64)), 72, 72) != 0) return nullptr;
  font->height = h > 0 ? int(h) : int(std::lround((ascent + descent) * pixels / units));
  font->ascent = std::min(font->height, int(std::lround(ascent * pixels / units)));
  return font;
}

const Glyph& glyph(Font& font, char32_t c) {
  auto it = font.glyphs.find(c);
  if (it != font.glyphs.end()) return it->second;
  if (font.glyphs.size() >= kMaxGlyphs) font.glyphs.clear();
  Glyph g;
  if (FT_Load_Char(font.face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) {
    FT_GlyphSlot slot = font.face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    g.advance = int((slot->advance.x + 32) >> 6);
    if (bm.pixel_mode == FT_PIXEL_MODE_GRAY && bm.buffer != nullptr) {
      g.left = slot->bitmap_left;
      g.top = slot->bitmap_top;
      g.width = int(bm.width);
      g.rows = int(bm.rows);
      g.coverage.resize(size_t(g.width) * size_t(g.rows));
      for (int y = 0; y < g.rows; ++y) {
        const unsigned char* row = bm.pitch >= 0 ? bm.buffer + size_t(y) * size_t(bm.pitch)
                                                 : bm.buffer + size_t(g.rows - 1 - y) * size_t(-bm.pitch);
        std::copy_n(row, g.width, g.coverage.begin() + ptrdiff_t(size_t(y) * size_t(g.width)));
      }
    }
  }
  return font.glyphs.emplace(c, std::move(g)).first->second;
}

// The characters of a string with the UTF-16 units each one takes; a lone surrogate stands for
// the replacement character.
struct Char {
  char32_t code;
  int units;
};

std::vector<Char> decode(const WCHAR* text, int count) {
  std::vector<Char> out;
  out.reserve(size_t(count));
  for (int i = 0; i < count;) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      out.push_back({0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00), 2});
      i += 2;
      continue;
    }
    out.push_back({c >= 0xD800 && c < 0xE000 ? char32_t(0xFFFD) : c, 1});
    ++i;
  }
  return out;
}

// The string's length in units: -1 counts to its terminating 0; false for a bad count.
bool length(const WCHAR* text, int& count) {
  if (count == -1) {
    if (text == nullptr) return false;
    count = 0;
    while (text[count] != 0 && count < 0x7FFFFFFF) ++count;
  }
  return count >= 0 && (count == 0 || text != nullptr);
}

Font* fontOf(const DeviceContext& dc) {
  Object* o = selectedObject(dc.font);
  if (o == nullptr || o->kind != Kind::Font) return nullptr;
  if (o->font == nullptr && o->stock) o->font = stockFont();
  return o->font.get();
}

int64_t measure(Font& font, const std::vector<Char>& chars) {
  int64_t w = 0;
  for (const Char& c : chars) w += glyph(font, c.code).advance;
  return w;
}

uint8_t mix(uint32_t target, uint32_t colour, uint32_t a) {
  return uint8_t(int32_t(target) + ((int32_t(colour) - int32_t(target)) * int32_t(a) >> 8));
}

void blend(const Target& t, int x, int y, COLORREF colour, uint32_t coverage) {
  uint32_t a = coverage + (coverage >> 7);  // 0..256
  uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
  if (t.surface->bpp == 16) {
    uint16_t& p = t.surface->row16(y)[x];
    uint32_t pr = (p >> 11) & 0x1F, pg = (p >> 5) & 0x3F, pb = p & 0x1F;
    pr = pr << 3 | pr >> 2;
    pg = pg << 2 | pg >> 4;
    pb = pb << 3 | pb >> 2;
    COLORREF mixed = RGB(mix(pr, r, a), mix(pg, g, a), mix(pb, b, a));
    p = toRgb565(mixed);
  } else {
    uint32_t& p = t.surface->row32(y)[x];
    p = uint32_t(mix((p >> 16) & 0xFF, r, a)) << 16 | uint32_t(mix((p >> 8) & 0xFF, g, a)) << 8 |
        mix(p & 0xFF, b, a);
  }
}

// Draws the characters with the cell's top left at (x, y) of the context, inside `clip`
// (surface coordinates).
// Returns the box of the pixels it may have touched (surface coordinates).
RECT drawLine(const Target& t, RECT clip, Font& font, const std::vector<Char>& chars, int64_t x, int64_t y,
              COLORREF colour) {
  RECT touched{clip.right, clip.bottom, clip.left, clip.top};
  int64_t penX = x + t.ox, baseline = y + t.oy + font.ascent;
  for (const Char& c : chars) {
    const Glyph& g = glyph(font, c.code);
    int64_t gx = penX + g.left, gy = baseline - g.top;
    int64_t x0 = std::max<int64_t>(gx, clip.left), x1 = std::min<int64_t>(gx + g.width, clip.right);
    int64_t y0 = std::max<int64_t>(gy, clip.top), y1 = std::min<int64_t>(gy + g.rows, clip.bottom);
    if (x0 < x1 && y0 < y1) {
      touched.left = std::min(touched.left, LONG(x0)), touched.right = std::max(touched.right, LONG(x1));
      touched.top = std::min(touched.top, LONG(y0)), touched.bottom = std::max(touched.bottom, LONG(y1));
    }
    for (int64_t py = y0; py < y1; ++py)
      for (int64_t px = x0; px < x1; ++px) {
        uint8_t a = g.coverage[size_t(py - gy) * size_t(g.width) + size_t(px - gx)];
        if (a != 0) blend(t, int(px), int(py), colour, a);
      }
    penX += g.advance;
    if (penX > clip.right + 0x10000) break;  // the rest cannot be seen
  }
  return touched;
}

}  // namespace

void setFontDirectory(const std::string& d) {
  std::lock_guard<std::mutex> l(lock());
  directory() = d;
}

std::string fontDirectory() {
  std::lock_guard<std::mutex> l(lock());
  return directory();
}

std::shared_ptr<Font> stockFont() {
  LOGFONTW lf{};
  lf.lfWeight = FW_NORMAL;
  return makeFont(lf);
}

}  // namespace wce::gdi

using namespace wce::gdi;

HFONT CreateFontIndirectW(const LOGFONTW* lf) {
  if (lf == nullptr) return nullptr;
  std::lock_guard<std::mutex> l(lock());
  std::shared_ptr<Font> font = makeFont(*lf);
  if (font == nullptr) return nullptr;
  auto o = std::make_unique<Object>();
  o->kind = Kind::Font;
  o->font = std::move(font);
  return addObject(std::move(o));
}

COLORREF SetTextColor(HDC h, COLORREF colour) {
  std::lock_guard<std::mutex> l(lock());
  DeviceContext* dc = findDC(h);
  if (dc == nullptr) return CLR_INVALID;
  return std::exchange(dc->textColour, colour & 0xFFFFFF);
}

COLORREF SetBkColor(HDC h, COLORREF colour) {
  std::lock_guard<std::mutex> l(lock());
  DeviceContext* dc = findDC(h);
  if (dc == nullptr) return CLR_INVALID;
  return std::exchange(dc->bkColour, colour & 0xFFFFFF);
}

int SetBkMode(HDC h, int mode) {
  std::lock_guard<std::mutex> l(lock());
  DeviceContext* dc = findDC(h);
  if (dc == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  return std::exchange(dc->bkMode, mode);
}

BOOL GetTextExtentExPointW(HDC h, LPCWSTR text, int count, int maxExtent, int* fit, int* dx, SIZE* size) {
  if (!length(text, count)) return FALSE;
  std::lock_guard<std::mutex> l(lock());
  DeviceContext* dc = findDC(h);
  Font* font = dc != nullptr ? fontOf(*dc) : nullptr;
  if (font == nullptr) return FALSE;
  int64_t width = 0;
  int fits = 0, unit = 0;
  bool fitting = true;
  for (const Char& c : decode(text, count)) {
    width += glyph(*font, c.code).advance;
    int extent = int(std::min<int64_t>(width, 0x7FFFFFFF));
    for (int i = 0; i < c.units; ++i)
      if (dx != nullptr) dx[unit + i] = extent;
    unit += c.units;
    if (fitting && width <= maxExtent)
      fits = unit;
    else
      fitting = false;
  }
  if (fit != nullptr) *fit = fits;
  if (size != nullptr) *size = SIZE{LONG(std::min<int64_t>(width, 0x7FFFFFFF)), font->height};
  return TRUE;
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size) {
  return GetTextExtentExPointW(dc, text, count, 0, nullptr, nullptr, size);
}

int DrawTextW(HDC h, LPCWSTR text, int count, RECT* rect, UINT format) {
  if (rect == nullptr || !length(text, count)) return 0;
  std::lock_guard<std::mutex> l(lock());
  DeviceContext* dc = findDC(h);
  Font* font = dc != nullptr ? fontOf(*dc) : nullptr;
  if (font == nullptr) return 0;
  std::vector<Char> chars = decode(text, count);
  int64_t w = measure(*font, chars), height = font->height;
  if (format & DT_CALCRECT) {
    rect->right = LONG(std::clamp<int64_t>(rect->left + w, INT32_MIN, INT32_MAX));
    rect->bottom = LONG(std::clamp<int64_t>(rect->top + height, INT32_MIN, INT32_MAX));
    return int(height);
  }
  int64_t x = rect->left, y = rect->top;
  if (format & DT_CENTER)
    x = rect->left + (int64_t(rect->right) - rect->left - w) / 2;
  else if (format & DT_RIGHT)
    x = rect->right - w;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER)
      y = rect->top + (int64_t(rect->bottom) - rect->top - height) / 2;
    else if (format & DT_BOTTOM)
      y = rect->bottom - height;
  }
  Target t = targetOf(*dc);
  if (t.drawable()) {
    RECT clip = t.clip;
    if (!(format & DT_NOCLIP)) {
      RECT r = toSurface(t, rect->left, rect->top, rect->right, rect->bottom);
      clip = RECT{std::max(clip.left, r.left), std::max(clip.top, r.top), std::min(clip.right, r.right),
                  std::min(clip.bottom, r.bottom)};
    }
    if (clip.left < clip.right && clip.top < clip.bottom) {
      if (dc->bkMode == OPAQUE) {
        RECT cell = toSurface(t, x, y, x + w, y + height);
        drawn(t, fill(t, RECT{std::max(clip.left, cell.left), std::max(clip.top, cell.top),
                              std::min(clip.right, cell.right), std::min(clip.bottom, cell.bottom)},
                      dc->bkColour));
      }
      drawn(t, drawLine(t, clip, *font, chars, x, y, dc->textColour));
    }
  }
  if ((format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM)))
    return int(std::clamp<int64_t>(y + height - rect->top, INT32_MIN, INT32_MAX));
  return int(height);
}
