// The built content as the game reads it, for the content tests: the database beside the
// program with its remap table, planes decoded by the runtime, strings looked up as the runtime
// does, and a screen-sized picture to draw into and save for review.
#pragma once

#include <png.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "byte_order.h"
#include "kz_blob.h"
#include "kz_database.h"
#include "kz_plane.h"
#include "kz_plane_image.h"

namespace content_test {
// The array reference accepts only literals of exactly four characters plus the terminator, so a
// code of the wrong length does not compile.
constexpr KZTypeCode tc(const char (&s)[5]) { return KZMakeTypeCode(s); }

struct ModeInfo {
  uint16_t id;
  int w, h, cell, boardX, boardY;
};
// Screen sizes, cells and board origins as the game's layout tables give them.
const ModeInfo kModes[] = {{67, 240, 240, 26, 27, 15},  {68, 240, 320, 26, 27, 50},   {69, 320, 240, 26, 66, 15},
                           {70, 320, 320, 34, 34, 26},  {74, 480, 640, 52, 52, 104},  {75, 640, 480, 52, 128, 37},
                           {90, 480, 800, 52, 52, 184}, {91, 800, 480, 52, 208, 37},  {92, 240, 400, 26, 27, 90},
                           {93, 400, 240, 26, 105, 16}};
// The blob sets the game loads at start and the blob ids it draws from them.
const std::vector<int> kGameSets = {4,  5,  41, 6,  19, 20, 0,  1,  42, 2,  3,  25, 7,  8,  9,  11, 12, 13, 14,
                                    15, 16, 17, 18, 22, 23, 24, 26, 27, 29, 30, 32, 33, 34, 35, 36, 38};

// Both ends are included: range(1075, 1076) gives two ids. If a is greater than b the result is
// empty.
inline std::vector<int> range(int a, int b) {
  std::vector<int> v;
  for (int i = a; i <= b; ++i) v.push_back(i);
  return v;
}

// Reads the file once, in the constructor, and never changes afterwards. Entry pointers handed out
// by find, resolve and all therefore stay valid for as long as the tests run.
class Database {
 public:
  // Loaded at the first call. A failed load is kept too, so each test has to check ok() before it
  // looks anything up.
  static Database& get() {
    static Database db;
    return db;
  }
  bool ok() const { return m_ok; }
  const KZDatabaseHeader& header() const { return m_header; }
  const KZDatabaseImageEntry* find(KZTypeCode type, uint16_t id) const {
    for (const auto& e : m_entries)
      if (e.type == type && e.id == id) return &e;
    return nullptr;
  }
  // The resource the game gets for (type, id) in a mode: the remap table's replacement first.
  const KZDatabaseImageEntry* resolve(uint16_t mode, KZTypeCode type, uint16_t id) const {
    // The first fitting row whose target exists wins, and mode 0 fits every mode. A row {67, type,
    // id 1, to 5} gives mode 67 resource 5 while mode 68 still gets 1. A row with an absent target
    // is passed over, and a replacement is not remapped again.
    for (const auto& r : m_remaps)
      if ((r.mode == 0 || r.mode == mode) && r.type == type && r.id == id) {
        if (const auto* e = find(type, r.to)) return e;
      }
    return find(type, id);
  }
  // Mirrors a 12-byte big-endian record with mode at offset 0, type at 2, lang at 6, id at 8 and
  // to at 10. Resolve does not look at lang.
  struct Remap {
    uint16_t mode;
    KZTypeCode type;
    uint16_t lang, id, to;
  };
  const std::vector<Remap>& remaps() const { return m_remaps; }
  std::vector<const KZDatabaseImageEntry*> all() const {
    std::vector<const KZDatabaseImageEntry*> v;
    for (const auto& e : m_entries) v.push_back(&e);
    return v;
  }

 private:
  Database() {
    std::ifstream in(std::string(GLINTFALL_BINARY_DIR) + "/Glintfall2.pdb", std::ios::binary);
    m_bytes.assign(std::istreambuf_iterator<char>(in), {});
    m_ok = !m_bytes.empty() && KZParseDatabaseImage(m_bytes.data(), m_bytes.size(), true, m_header, m_entries) == 0;
    if (!m_ok) return;
    // A database without this resource is still valid and simply has no remaps.
    if (const auto* ril = find(tc("aRIL"), 1)) {
      const uint8_t* d = ril->data;
      uint16_t n = wce::getBE16(d + 2), s = wce::getBE16(d + 4);
      // A record may be longer than the 12 bytes read here, since s is also the stride, but not
      // shorter. Three records of 12 need 6 + 36 = 42 bytes; a table that claims more than it
      // holds makes the whole database not ok.
      if (s < 12 || 6 + size_t(n) * s > ril->size) {
        m_ok = false;
        return;
      }
      for (uint16_t i = 0; i < n; ++i) {
        const uint8_t* e = d + 6 + size_t(i) * s;
        m_remaps.push_back(
            {wce::getBE16(e), wce::getBE32(e + 2), wce::getBE16(e + 6), wce::getBE16(e + 8), wce::getBE16(e + 10)});
      }
    }
  }
  std::vector<uint8_t> m_bytes;
  bool m_ok = false;
  KZDatabaseHeader m_header{};
  std::vector<KZDatabaseImageEntry> m_entries;
  std::vector<Remap> m_remaps;
};

// A plane image decoded by the runtime into pixel memory of our own.
struct DecodedPlane {
  int w = 0, h = 0;
  std::vector<uint16_t> pixels, mask;
  bool hasMask = false;
};

inline bool decodePlane(const KZDatabaseImageEntry& e, DecodedPlane& out) {
  KZPlnHeader h;
  if (!_ReadPlnHeader(e.data, e.size, &h)) return false;
  out.w = h.width;
  out.h = h.height;
  out.pixels.assign(size_t(out.w) * out.h, 0);
  // The mask has one row more than the picture, and the same h + 1 is passed to _SetPlaneBits
  // below; the two must agree or the decoder would be told of memory that is not there.
  out.mask.assign(size_t(out.w) * (out.h + 1), 0);
  out.hasMask = (h.flags & 1) != 0;
  KZPlaneRecord rec;
  KZInitPlaneRecord(&rec);
  rec.inUse = 1;
  KZSetPlaneSize(&rec, int16_t(out.w), int16_t(out.h));
  // Rows are packed without padding, two bytes a pixel. The record works on the vectors' own
  // memory, so they must not be resized between here and the decoding.
  _SetPlaneBits(&rec, 0, out.pixels.data(), out.w * 2, out.w, out.h, 16);
  if (out.hasMask) _SetPlaneBits(&rec, 1, out.mask.data(), out.w * 2, out.w, out.h + 1, 16);
  rec.transparentIndex = (h.flags & 1) ? h.transparentIndex : 0;
  // The coded picture begins right after the header, whose length the header itself gives. The
  // runtime returns 0 for success, which becomes true here.
  return _Load16BPPPlaneFromPLNMemPtr(&rec, h, e.data + h.headerLength) == 0;
}

// An 'aSTB' lookup as the runtime does it, for one string id.
inline std::string findString(const Database& db, uint16_t id) {
  const auto* sth = db.find(tc("aSTH"), 0);
  if (sth == nullptr || sth->size < 10) return "<no table>";
  uint16_t blocks = wce::getBE16(sth->data);
  uint16_t first = wce::getBE16(sth->data + 8);
  // Strings are spread over the blocks by id modulo the block count. With 16 blocks starting at
  // 100, id 3612 leaves 12 and is sought in block 112 only.
  const auto* b = db.find(tc("aSTB"), uint16_t(first + id % blocks));
  if (b == nullptr) return "<no block>";
  // A block opens with a one-byte count, then 6 bytes an entry: id, offset and length. The offset
  // counts from the start of the block, not from the end of this list.
  int n = b->data[0];
  for (int i = 0; i < n; ++i) {
    const uint8_t* e = b->data + 1 + 6 * i;
    if (wce::getBE16(e) != id) continue;
    size_t off = wce::getBE16(e + 2), len = wce::getBE16(e + 4);
    if (off + len > b->size) return "<overrun>";
    return std::string(reinterpret_cast<const char*>(b->data) + off, len);
  }
  // Failures are returned as text in angle brackets, so a caller can tell them from a real string
  // by looking for '<'.
  return "<missing>";
}


inline bool savePng(const std::string& path, const std::vector<uint16_t>& px, int w, int h) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back to this point, where its structures are freed and the
  // file is closed before false is returned.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(size_t(w) * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint16_t c = px[size_t(y) * w + x];
      // Scales instead of shifting so that full intensity stays full: 31 becomes 255, where a
      // plain shift would give 248. Green has six bits and so its own divisor.
      row[x * 3] = uint8_t(((c >> 11) & 31) * 255 / 31);
      row[x * 3 + 1] = uint8_t(((c >> 5) & 63) * 255 / 63);
      row[x * 3 + 2] = uint8_t((c & 31) * 255 / 31);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return true;
}

// Constructing one makes it the target of the runtime's drawing, until _DrawToPlaneRecord is
// called again, as BlobTables does in TearDown. The record draws straight into px, which must keep
// its size.
struct Screen {
  int w, h;
  std::vector<uint16_t> px;
  KZPlaneRecord rec;
  Screen(int width, int height) : w(width), h(height), px(size_t(width) * height, 0) {
    KZInitPlaneRecord(&rec);
    rec.inUse = 1;
    KZSetPlaneSize(&rec, int16_t(w), int16_t(h));
    _SetPlaneBits(&rec, 0, px.data(), w * 2, w, h, 16);
    _DrawToPlaneRecord(&rec);
  }
  void copy(const DecodedPlane& p, int dx, int dy) {
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) {
        int tx = x + dx, ty = y + dy;
        if (tx < 0 || ty < 0 || tx >= w || ty >= h) continue;
        // 0xFFFF in the mask marks a clear pixel, so whatever was drawn there before shows
        // through.
        if (p.hasMask && p.mask[size_t(y) * p.w + x] == 0xFFFF) continue;
        px[size_t(ty) * w + tx] = p.pixels[size_t(y) * p.w + x];
      }
  }
  // Clips to the screen: the right and bottom edges end the loops, the left and top are tested for
  // each pixel. A width or height of zero or less draws nothing.
  void fill(int x0, int y0, int cw, int ch, uint16_t c) {
    for (int y = y0; y < y0 + ch && y < h; ++y)
      for (int x = x0; x < x0 + cw && x < w; ++x)
        if (x >= 0 && y >= 0) px[size_t(y) * w + x] = c;
  }
  // Text as the game's font manager lays it out: each glyph's width plus the font's spacing, and
  // the font's space width for a space. Returns the width of the line.
  int text(const char* s, int x, int y, int font, int spacing, int spaceWidth) {
    int pen = x;
    for (; *s; ++s) {
      const int id = glyphFrame(*s, font);
      // A character the font lacks is treated like a space: it moves the pen but draws nothing.
      if (id < 0) {
        pen += spaceWidth;
        continue;
      }
      KZDrawBlob(uint16_t(id), int16_t(pen), int16_t(y), 0, 256);
      pen += KZGetBlob(uint16_t(id))->width + spacing;
    }
    // Includes the spacing after the last glyph: two glyphs 10 wide with spacing 1 give 22.
    return pen - x;
  }
  static int glyphFrame(char c, int font) {
    static const char kAscii[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!$%'-,.?:/+()={}@abcdefghijklmnopqrstuvwxyz";
    // The terminator has to be excluded by hand, because strchr would find it at the end of kAscii
    // and yield frame font + 79. With font 1, 'A' is 1, '0' is 27 and 'a' is 54.
    const char* p = c == ' ' || c == 0 ? nullptr : std::strchr(kAscii, c);
    return p ? int(font + (p - kAscii)) : -1;
  }
  // Must advance exactly as text() does, or a line placed by its measured width would be drawn off
  // its place.
  static int textWidth(const char* s, int font, int spacing, int spaceWidth) {
    int w = 0;
    for (; *s; ++s) {
      const int id = glyphFrame(*s, font);
      w += id < 0 ? spaceWidth : KZGetBlob(uint16_t(id))->width + spacing;
    }
    return w;
  }
};

// Drops the low bits to pack five, six and five: (255, 128, 0) becomes 0xFC00. Each part must lie
// in 0 to 255, as a larger one would spill into its neighbour's bits.
inline uint16_t rgb(int r, int g, int b) { return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)); }

}  // namespace content_test
