// Bitmap fonts from a TrueType face: every glyph of the glyph string rendered by FreeType at the
// size that makes the line (accents and descenders included) exactly the height asked for,
// filled with a vertical gradient over a dark edge so that text reads on any backdrop.
// Not here: the blob-set encoding of the glyph pictures.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

#include "rescomp.h"

namespace rescomp {

namespace {

struct Glyph {
  int left = 0, top = 0, w = 0, h = 0, advance = 0;
  std::vector<uint8_t> cover;
};

struct Metrics {
  int ascent = 0, descent = 0;
};

bool loadGlyphs(FT_Face face, const std::u32string& chars, int em, std::vector<Glyph>& out, Metrics& m,
                std::string& error) {
  if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(em)) != 0) {
    error = "font size not available";
    return false;
  }
  out.clear();
  m = {};
  for (char32_t c : chars) {
    Glyph g;
    if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) {
      error = "glyph missing from the face";
      return false;
    }
    FT_GlyphSlot slot = face->glyph;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.w = int(slot->bitmap.width);
    g.h = int(slot->bitmap.rows);
    g.advance = int((slot->advance.x + 32) >> 6);
    g.cover.resize(size_t(g.w) * g.h);
    for (int y = 0; y < g.h; ++y)
      for (int x = 0; x < g.w; ++x) g.cover[size_t(y) * g.w + x] = slot->bitmap.buffer[y * slot->bitmap.pitch + x];
    if (g.h > 0) {
      m.ascent = std::max(m.ascent, g.top);
      m.descent = std::max(m.descent, g.h - g.top);
    }
    out.push_back(std::move(g));
  }
  return true;
}

}  // namespace

bool renderFont(const std::u32string& glyphs, int frames, FontStyle& style, std::vector<Image>& out,
                std::string& error) {
  FT_Library lib;
  if (FT_Init_FreeType(&lib) != 0) {
    error = "FreeType did not start";
    return false;
  }
  FT_Face face;
  if (FT_New_Face(lib, style.face.c_str(), 0, &face) != 0) {
    FT_Done_FreeType(lib);
    error = style.face + ": cannot open the face";
    return false;
  }
  std::u32string chars = glyphs;
  while (int(chars.size()) < frames) chars.push_back(U'?');  // frames past the string are never looked up
  chars.resize(size_t(frames));
  chars.push_back(U' ');

  const int pad = int(std::ceil(style.outline));
  std::vector<Glyph> gl;
  Metrics m;
  int em = style.lineHeight;
  bool ok = false;
  for (; em >= 4; --em) {
    if (!loadGlyphs(face, chars, em, gl, m, error)) break;
    if (m.ascent + m.descent + 2 * pad <= style.lineHeight) {
      ok = true;
      break;
    }
  }
  if (!ok) {
    if (error.empty()) error = "no size of the face fits the line height";
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return false;
  }
  style.spaceWidth = std::max(1, gl.back().advance);
  gl.pop_back();
  // The spare rows go above the accents, so that all fonts sit on their baseline alike.
  const int spare = style.lineHeight - (m.ascent + m.descent + 2 * pad);
  const int baseline = pad + spare / 2 + m.ascent;
  const double r = style.outline;
  out.clear();
  for (const Glyph& g : gl) {
    int minX = std::min(0, g.left), maxX = std::max(g.advance, g.left + g.w);
    // The edge may run into the next glyph's cell; a full edge on both sides would space the text out.
    int w = maxX - minX + pad + style.tracking;
    int h = style.lineHeight;
    std::vector<double> cover(size_t(w) * h, 0.0);
    int ox = (pad + 1) / 2 - minX, oy = baseline - g.top;
    for (int y = 0; y < g.h; ++y)
      for (int x = 0; x < g.w; ++x) {
        int tx = x + g.left + ox, ty = y + oy;
        if (tx >= 0 && ty >= 0 && tx < w && ty < h) cover[size_t(ty) * w + tx] = g.cover[size_t(y) * g.w + x] / 255.0;
      }
    Image img(w, h);
    for (int y = 0; y < h; ++y) {
      double t = h > 1 ? double(y) / (h - 1) : 0;
      Rgba fill = {style.top.r + (style.bottom.r - style.top.r) * t, style.top.g + (style.bottom.g - style.top.g) * t,
                   style.top.b + (style.bottom.b - style.top.b) * t, 1};
      for (int x = 0; x < w; ++x) {
        double c = cover[size_t(y) * w + x];
        double e = 0;
        for (int dy = -pad - 1; dy <= pad + 1; ++dy)
          for (int dx = -pad - 1; dx <= pad + 1; ++dx) {
            int sx = x + dx, sy = y + dy;
            if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
            double wgt = std::clamp(r + 0.5 - std::sqrt(double(dx * dx + dy * dy)), 0.0, 1.0);
            e = std::max(e, cover[size_t(sy) * w + sx] * wgt);
          }
        double a = c + e * style.edge.a * (1 - c);
        uint8_t* o = img.at(x, y);
        if (a <= 0) continue;
        double rr = (fill.r * c + style.edge.r * e * style.edge.a * (1 - c)) / a;
        double gg = (fill.g * c + style.edge.g * e * style.edge.a * (1 - c)) / a;
        double bb = (fill.b * c + style.edge.b * e * style.edge.a * (1 - c)) / a;
        o[0] = uint8_t(std::lround(rr * 255));
        o[1] = uint8_t(std::lround(gg * 255));
        o[2] = uint8_t(std::lround(bb * 255));
        o[3] = uint8_t(std::lround(std::min(1.0, a) * 255));
      }
    }
    out.push_back(std::move(img));
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return true;
}

}  // namespace rescomp
