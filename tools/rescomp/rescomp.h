// The content compiler: turns the editable sources under assets/ (SVG art, drawing programs for
// effects, a free TrueType face for the bitmap fonts, XML strings) into the game's resources for
// each of the ten screen modes, writes the resource database and the program's embedded table,
// checks that every id the game asks for exists in every mode, and draws a contact sheet per mode.
// Not here: the encoders of the picture formats (tools/gfxenc) and the database layout (the
// core's database image writer); this tool only decides what goes in.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace rescomp {

// ---------------------------------------------------------------------------------------------
// Pictures: 8-bit RGBA, straight (not premultiplied) alpha, rows top-down.
struct Image {
  int w = 0, h = 0;
  std::vector<uint8_t> px;  // 4 bytes a pixel
  Image() = default;
  Image(int width, int height) : w(width), h(height), px(size_t(width) * height * 4, 0) {}
  uint8_t* at(int x, int y) { return &px[(size_t(y) * w + x) * 4]; }
  const uint8_t* at(int x, int y) const { return &px[(size_t(y) * w + x) * 4]; }
};

struct Rgba {
  double r = 0, g = 0, b = 0, a = 1;  // 0..1
};
bool parseColour(const std::string& text, Rgba& out);

// SVG file rendered into a w x h picture; the document's own preserveAspectRatio decides how
// it fills a viewport of another shape. A drawing that holds size tokens "{=expr}" is drawn for
// the exact size: each token becomes the value of its expression over W and H (the picture's
// width and height in pixels) and C (the mode's cell size), so that corners, edges and strokes
// keep their pixel sizes whatever the picture's shape.
bool renderSvg(const std::string& path, int w, int h, Image& out, std::string& error, int cell = 52);
// The size tokens of a sized drawing worked out (false with an error for a bad token).
bool expandSizeTokens(const std::string& text, int w, int h, int cell, std::string& out, std::string& error);
// The same from SVG text in memory (base folder for relative references).
bool renderSvgText(const std::string& text, const std::string& baseFolder, int w, int h, Image& out,
                   std::string& error);

// Picture operations used to derive animation frames from one drawing.
void composite(Image& dst, const Image& src, int x, int y, double alpha = 1.0);  // src over dst
Image scaled(const Image& src, int w, int h);                     // bilinear, premultiplied
Image rotated(const Image& src, double degrees);                  // about the centre, same size
Image transformed(const Image& src, double scale, double degrees, double dx, double dy);
void brighten(Image& img, double amount);                          // toward white, keeps alpha
void tint(Image& img, const Rgba& colour, double amount);          // toward a colour
void multiplyAlpha(Image& img, double factor);
bool writePng(const std::string& path, const Image& img, std::string& error);
bool readPngImage(const std::string& path, Image& out, std::string& error);

// ---------------------------------------------------------------------------------------------
// Drawing programs: effects that are easier to describe as code than as a drawing. Each
// draws frame `frame` of `frames` into a w x h picture.
struct FxParams {
  std::string program;
  Rgba colour, colour2;
  int seed = 1;
};
bool drawFx(const FxParams& params, int frame, int frames, int w, int h, Image& out, std::string& error);

// ---------------------------------------------------------------------------------------------
// Bitmap fonts: one glyph picture per character of the glyph string, all of the line height.
struct FontStyle {
  std::string face;         // TrueType file
  int lineHeight = 12;      // pixels, the height of every glyph picture
  double outline = 1.0;     // pixels of dark edge around each glyph
  Rgba top, bottom, edge;   // fill gradient from the top of the line to its bottom, edge colour
  int tracking = 0;         // extra pixels on the right of every glyph picture
  int spaceWidth = 0;       // result: the advance of a space at this size
};
bool renderFont(const std::u32string& glyphs, int frames, FontStyle& style, std::vector<Image>& out,
                std::string& error);

// ---------------------------------------------------------------------------------------------
// Strings.
struct StringEntry {
  uint16_t id = 0;
  std::u32string text;
};
bool readStrings(const std::string& path, uint16_t& language, std::vector<StringEntry>& out, std::string& error);
bool toCp1252(const std::u32string& text, std::string& out);
std::u16string toUtf16(const std::u32string& text);
std::u32string fromUtf8(const std::string& text);
// 'aSTH' header and its 'aSTB' blocks for one language.
bool buildStringTable(const std::vector<StringEntry>& strings, uint16_t language, uint16_t firstBlock,
                      uint16_t blockCount, std::vector<uint8_t>& header,
                      std::vector<std::vector<uint8_t>>& blocks, std::string& error);

// ---------------------------------------------------------------------------------------------
// Colour reduction for palette planes: at most `colours` entries; the transparent pixels (alpha
// below 128) take index `transparentIndex` when it is 0..255.
void quantize(const Image& img, int colours, int transparentIndex, std::vector<uint8_t>& indices,
              std::vector<uint16_t>& palette);

}  // namespace rescomp
