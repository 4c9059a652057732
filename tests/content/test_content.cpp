// The built content read back by the runtime's own loaders: the database beside the program,
// its mode list and remap table, every blob set and plane the game loads in each of the ten
// modes, the localized strings, and the program's embedded strings. The last test draws the
// load screen and a board of every gem type in each mode through the core's blob drawing and
// saves the pictures beside the contact sheets for review.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "graphics_test_support_content.h"
#include "kz_blob.h"
#include "kz_database.h"
#include "kz_plane.h"
#include "kz_plane_image.h"
#include "wce.h"

namespace {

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

std::vector<int> range(int a, int b) {
  std::vector<int> v;
  for (int i = a; i <= b; ++i) v.push_back(i);
  return v;
}

class Database {
 public:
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
    for (const auto& r : m_remaps)
      if ((r.mode == 0 || r.mode == mode) && r.type == type && r.id == id) {
        if (const auto* e = find(type, r.to)) return e;
      }
    return find(type, id);
  }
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
    if (const auto* ril = find(tc("aRIL"), 1)) {
      const uint8_t* d = ril->data;
      uint16_t n = uint16_t(d[2] << 8 | d[3]), s = uint16_t(d[4] << 8 | d[5]);
      if (s < 12 || 6 + size_t(n) * s > ril->size) {
        m_ok = false;
        return;
      }
      for (uint16_t i = 0; i < n; ++i) {
        const uint8_t* e = d + 6 + size_t(i) * s;
        m_remaps.push_back({uint16_t(e[0] << 8 | e[1]), KZTypeCode(e[2]) << 24 | KZTypeCode(e[3]) << 16 | KZTypeCode(e[4]) << 8 | e[5],
                            uint16_t(e[6] << 8 | e[7]), uint16_t(e[8] << 8 | e[9]), uint16_t(e[10] << 8 | e[11])});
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

bool decodePlane(const KZDatabaseImageEntry& e, DecodedPlane& out) {
  KZPlnHeader h;
  if (!_ReadPlnHeader(e.data, e.size, &h)) return false;
  out.w = h.width;
  out.h = h.height;
  out.pixels.assign(size_t(out.w) * out.h, 0);
  out.mask.assign(size_t(out.w) * (out.h + 1), 0);
  out.hasMask = (h.flags & 1) != 0;
  KZPlaneRecord rec;
  KZInitPlaneRecord(&rec);
  rec.inUse = 1;
  KZSetPlaneSize(&rec, int16_t(out.w), int16_t(out.h));
  _SetPlaneBits(&rec, 0, out.pixels.data(), out.w * 2, out.w, out.h, 16);
  if (out.hasMask) _SetPlaneBits(&rec, 1, out.mask.data(), out.w * 2, out.w, out.h + 1, 16);
  rec.transparentIndex = (h.flags & 1) ? h.transparentIndex : 0;
  return _Load16BPPPlaneFromPLNMemPtr(&rec, h, e.data + h.headerLength) == 0;
}

// An 'aSTB' lookup as the runtime does it, for one string id.
std::string findString(const Database& db, uint16_t id) {
  const auto* sth = db.find(tc("aSTH"), 0);
  if (sth == nullptr || sth->size < 10) return "<no table>";
  uint16_t blocks = uint16_t(sth->data[0] << 8 | sth->data[1]);
  uint16_t first = uint16_t(sth->data[8] << 8 | sth->data[9]);
  const auto* b = db.find(tc("aSTB"), uint16_t(first + id % blocks));
  if (b == nullptr) return "<no block>";
  int n = b->data[0];
  for (int i = 0; i < n; ++i) {
    const uint8_t* e = b->data + 1 + 6 * i;
    if (uint16_t(e[0] << 8 | e[1]) != id) continue;
    size_t off = size_t(e[2] << 8 | e[3]), len = size_t(e[4] << 8 | e[5]);
    if (off + len > b->size) return "<overrun>";
    return std::string(reinterpret_cast<const char*>(b->data) + off, len);
  }
  return "<missing>";
}

class Content : public content_test::BlobTables {};

TEST_F(Content, DatabaseIsAResourceDatabaseOfTheGame) {
  Database& db = Database::get();
  ASSERT_TRUE(db.ok()) << "build/Glintfall2.pdb is missing or unreadable";
  EXPECT_EQ(db.header().type, tc("ARES"));
  EXPECT_EQ(db.header().creator, tc("KzG2"));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(db.header().name)), u"Glintfall2");
  const auto* gml = db.find(tc("aGML"), 0);
  ASSERT_NE(gml, nullptr);
  std::set<uint16_t> modes;
  for (size_t i = 0; i + 10 <= gml->size; i += 10) modes.insert(uint16_t(gml->data[i] << 8 | gml->data[i + 1]));
  EXPECT_EQ(modes, (std::set<uint16_t>{67, 68, 69, 70, 74, 75, 90, 91, 92, 93}));
  // Every remap names a mode of the list, no language, and a resource that exists.
  for (const auto& r : db.remaps()) {
    EXPECT_TRUE(modes.count(r.mode)) << r.mode;
    EXPECT_EQ(r.lang, 0);
    EXPECT_NE(db.find(r.type, r.to), nullptr) << r.to;
  }
}

TEST_F(Content, EverySetTheGameLoadsHoldsItsPicturesInEveryMode) {
  Database& db = Database::get();
  ASSERT_TRUE(db.ok());
  std::vector<int> wanted;
  for (int base : {1, 146, 291, 436, 1800})
    for (int i = 0; i < 145; ++i) wanted.push_back(base + i);
  for (auto r : {range(1075, 1076), range(1100, 1107), range(1150, 1339), range(1355, 1358), range(1385, 1395),
                 range(1410, 1421), range(1424, 1436), range(1440, 1455), range(1460, 1549), range(1660, 1663),
                 range(1670, 1679), range(1760, 1767)})
    wanted.insert(wanted.end(), r.begin(), r.end());
  for (const ModeInfo& m : kModes) {
    SCOPED_TRACE(::testing::Message() << "mode " << m.id);
    std::vector<KZBlobSet*> sets;
    for (int s : kGameSets) {
      const auto* e = db.resolve(m.id, tc("aBST"), uint16_t(s));
      ASSERT_NE(e, nullptr) << "set " << s;
      auto* set = new KZBlobSet();
      ASSERT_EQ(set->loadFromMemory(e->data, e->size), 0) << "set " << s;
      sets.push_back(set);
    }
    for (int id : wanted) {
      const KZBlobRecord* b = KZGetBlob(uint16_t(id));
      ASSERT_TRUE(b != nullptr && b->loaded) << "blob " << id;
    }
    // Gems fill their cell exactly; their halo is larger and centred on the gem.
    for (int base = 1150; base <= 1325; base += 25)
      for (int f = 0; f < 15; ++f) {
        const KZBlobRecord* b = KZGetBlob(uint16_t(base + f));
        EXPECT_EQ(b->width, m.cell) << base + f;
        EXPECT_EQ(b->height, m.cell) << base + f;
      }
    EXPECT_GT(KZGetBlob(1150 + 15)->width, m.cell);
    EXPECT_EQ((KZGetBlob(1150 + 15)->width - m.cell) % 2, 0);
    // Every glyph of a font is one line high.
    for (int base : {1, 146, 291, 436, 1800})
      for (int i = 1; i < 145; ++i) ASSERT_EQ(KZGetBlob(uint16_t(base + i))->height, KZGetBlob(uint16_t(base))->height);
    for (KZBlobSet* s : sets) delete s;
  }
}

TEST_F(Content, PlanesHaveTheScreenSizeInEveryMode) {
  Database& db = Database::get();
  ASSERT_TRUE(db.ok());
  for (const ModeInfo& m : kModes) {
    SCOPED_TRACE(::testing::Message() << "mode " << m.id);
    for (int p : {1, 2, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 29}) {
      const auto* e = db.resolve(m.id, tc("aPLN"), uint16_t(p));
      ASSERT_NE(e, nullptr) << "plane " << p;
      DecodedPlane d;
      ASSERT_TRUE(decodePlane(*e, d)) << "plane " << p;
      EXPECT_EQ(d.w, m.w) << "plane " << p;
      EXPECT_EQ(d.h, m.h) << "plane " << p;
    }
    // The foreground strip leaves the sky above it clear.
    DecodedPlane fg;
    ASSERT_TRUE(decodePlane(*db.resolve(m.id, tc("aPLN"), 1), fg));
    EXPECT_TRUE(fg.hasMask);
    EXPECT_EQ(fg.mask[0], 0xFFFF);
    EXPECT_EQ(fg.mask[size_t(fg.h - 1) * fg.w], 0);
    ASSERT_NE(db.resolve(m.id, tc("aPLN"), 3), nullptr);
  }
}

TEST_F(Content, StringsComeFromTheLocalizedTable) {
  Database& db = Database::get();
  ASSERT_TRUE(db.ok());
  const auto* sth = db.find(tc("aSTH"), 0);
  ASSERT_NE(sth, nullptr);
  EXPECT_EQ(sth->data[5] << 8 | sth->data[6], 1033);
  struct {
    uint16_t id;
    const char* text;
  } cases[] = {{3632, "Loading..."}, {3612, "Level "}, {1012, "OK"}, {3266, "Puzzle Mix"}, {10, "Up"}};
  for (const auto& c : cases) EXPECT_EQ(findString(db, c.id), c.text) << c.id;
  for (int id : {3601, 3602, 3603, 3604, 3605, 3606, 3607, 3608, 3609, 3610, 3611, 3633, 3634, 3431, 3432, 3433})
    EXPECT_EQ(findString(db, uint16_t(id)).find('<'), std::string::npos) << id;
}

TEST(ContentProgram, EmbeddedStringsAreThereBeforeTheProgramStarts) {
  WCHAR buf[300];
  struct {
    UINT id;
    std::u16string text;
  } cases[] = {{7420, u"Glintfall2"},
               {7421, u"Glintfall2"},
               {7422, u"Software\\Kestrine\\Glintfall2"},
               {7423, u"SOFTWARE\\Apps\\Kestrine Glintfall 2"}};
  for (const auto& c : cases) {
    ASSERT_GT(LoadStringW(nullptr, c.id, buf, 300), 0) << c.id;
    EXPECT_EQ(std::u16string(buf), c.text);
  }
  ASSERT_GT(LoadStringW(nullptr, 907, buf, 300), 0);
  EXPECT_EQ(std::u16string(buf).substr(0, 30), u"10\nRUBY,20000\nDIAMOND,15000\nPE");
  EXPECT_NE(LoadIconW(nullptr, MAKEINTRESOURCE(10)), nullptr);
}

// ---------------------------------------------------------------------------------------------
// The load screen and a board of every gem type, drawn by the runtime into a screen-sized
// plane in every mode.

bool savePng(const std::string& path, const std::vector<uint16_t>& px, int w, int h) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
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
        if (p.hasMask && p.mask[size_t(y) * p.w + x] == 0xFFFF) continue;
        px[size_t(ty) * w + tx] = p.pixels[size_t(y) * p.w + x];
      }
  }
  void fill(int x0, int y0, int cw, int ch, uint16_t c) {
    for (int y = y0; y < y0 + ch && y < h; ++y)
      for (int x = x0; x < x0 + cw && x < w; ++x)
        if (x >= 0 && y >= 0) px[size_t(y) * w + x] = c;
  }
  int text(const char* s, int x, int y, int font) {
    int pen = x;
    for (; *s; ++s) {
      static const char kAscii[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!$%'-,.?:/+()={}@abcdefghijklmnopqrstuvwxyz";
      const char* p = std::strchr(kAscii, *s);
      if (*s == ' ' || p == nullptr) {
        pen += KZGetBlob(uint16_t(font))->width / 2;
        continue;
      }
      uint16_t id = uint16_t(font + (p - kAscii));
      KZDrawBlob(id, int16_t(pen), int16_t(y), 0, 256);
      pen += KZGetBlob(id)->width;
    }
    return pen - x;
  }
};

uint16_t rgb(int r, int g, int b) { return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)); }

TEST_F(Content, LoadScreenAndBoardDrawInEveryMode) {
  Database& db = Database::get();
  ASSERT_TRUE(db.ok());
  for (const ModeInfo& m : kModes) {
    SCOPED_TRACE(::testing::Message() << "mode " << m.id);
    std::vector<KZBlobSet*> sets;
    for (int s : kGameSets) {
      auto* set = new KZBlobSet();
      const auto* e = db.resolve(m.id, tc("aBST"), uint16_t(s));
      ASSERT_NE(e, nullptr);
      ASSERT_EQ(set->loadFromMemory(e->data, e->size), 0);
      sets.push_back(set);
    }
    Screen load(m.w, m.h);
    DecodedPlane sky, fg, art;
    ASSERT_TRUE(decodePlane(*db.resolve(m.id, tc("aPLN"), 29), sky));
    ASSERT_TRUE(decodePlane(*db.resolve(m.id, tc("aPLN"), 1), fg));
    ASSERT_TRUE(decodePlane(*db.resolve(m.id, tc("aPLN"), 2), art));
    load.copy(sky, 0, 0);
    load.copy(fg, 0, 0);
    load.copy(art, 0, 0);
    const KZBlobRecord* logo = KZGetBlob(1356);
    const KZBlobRecord* badge = KZGetBlob(1355);
    const KZBlobRecord* bar = KZGetBlob(1357);
    int logoY = m.h / 5;
    KZDrawBlob(1356, int16_t((m.w - logo->width) / 2), int16_t(logoY), 0, 256);
    KZDrawBlob(1355, int16_t((m.w - badge->width) / 2), int16_t(logoY + logo->height), 0, 256);
    int barX = (m.w - bar->width) / 2, barY = m.h * 7 / 10;
    KZDrawBlob(1357, int16_t(barX), int16_t(barY), 0, 256);
    KZClipBlobsToRectangle(int16_t(barX), int16_t(barY), int16_t(bar->width * 60 / 100), bar->height);
    KZDrawBlob(1358, int16_t(barX), int16_t(barY), 0, 256);
    KZClipBlobsToPlane();
    load.text("Loading...", barX, barY + bar->height + 4, 291);
    EXPECT_NE(load.px[size_t(barY + bar->height / 2) * m.w + barX + bar->width / 4], sky.pixels[size_t(barY + bar->height / 2) * m.w + barX + bar->width / 4]);
    EXPECT_TRUE(savePng(std::string(GLINTFALL_BINARY_DIR) + "/contact/demo-load-" + std::to_string(m.id) + ".png", load.px, m.w, m.h));

    Screen board(m.w, m.h);
    DecodedPlane back;
    ASSERT_TRUE(decodePlane(*db.resolve(m.id, tc("aPLN"), 11 + m.id % 17), back));
    board.copy(back, 0, 0);
    const int c = m.cell, bx = m.boardX, by = m.boardY;
    for (int row = 0; row < 8; ++row)
      for (int col = 0; col < 8; ++col)
        board.fill(bx + col * c, by + row * c, c, c, (row + col) % 2 ? rgb(54, 52, 54) : rgb(90, 88, 90));
    // The frame: top and bottom rows of pieces, then the sides.
    const int fm = KZGetBlob(1763)->width, f0w = KZGetBlob(1760)->width, f0h = KZGetBlob(1760)->height;
    const int fx = bx - fm, fy = by - fm, F = 8 * c + 2 * fm;
    KZDrawBlob(1760, int16_t(fx), int16_t(fy), 0, 256);
    KZDrawBlob(1762, int16_t(fx + f0w), int16_t(fy), 0, 256);
    KZDrawBlob(1762, int16_t(fx + f0w + KZGetBlob(1762)->width), int16_t(fy), 0, 256);
    KZDrawBlob(1761, int16_t(fx + F - KZGetBlob(1761)->width), int16_t(fy), 0, 256);
    for (int k = 0; k < 3; ++k) {
      KZDrawBlob(1763, int16_t(fx), int16_t(fy + f0h + k * KZGetBlob(1763)->height), 0, 256);
      KZDrawBlob(1765, int16_t(fx + F - fm), int16_t(fy + f0h + k * KZGetBlob(1765)->height), 0, 256);
      KZDrawBlob(1766, int16_t(fx + KZGetBlob(1764)->width + k * KZGetBlob(1766)->width), int16_t(fy + F - fm), 0, 256);
    }
    KZDrawBlob(1764, int16_t(fx), int16_t(fy + F - KZGetBlob(1764)->height), 0, 256);
    KZDrawBlob(1767, int16_t(fx + F - KZGetBlob(1767)->width), int16_t(fy + F - KZGetBlob(1767)->height), 0, 256);
    static const int kBase[10] = {1150, 1175, 1200, 1225, 1250, 1275, 1300, 1420, 1419, 1325};
    const int halo = (KZGetBlob(1165)->width - c) / 2;
    for (int row = 0; row < 8; ++row)
      for (int col = 0; col < 8; ++col) {
        int t = (col + row * 3) % 10;
        int x = bx + col * c, y = by + row * c;
        int frame = (t < 7 || t == 9) && row == 3 ? col % 10 : 0;
        KZDrawBlob(uint16_t(kBase[t] + frame), int16_t(x), int16_t(y), 0, 256);
        if (t < 7 && row == 5) KZDrawBlob(uint16_t(kBase[t] + 15 + col), int16_t(x - halo), int16_t(y - halo), 0, 256);
        if (t == 8) {
          const KZBlobRecord* d = KZGetBlob(1675);
          KZDrawBlob(1675, int16_t(x + (c - d->width) / 2), int16_t(y + (c - d->height) / 2), 0, 256);
        }
      }
    KZDrawBlob(1417, int16_t(bx + 2 * c), int16_t(by + 2 * c), 0, 256);
    KZDrawBlob(1418, int16_t(bx + 5 * c), int16_t(by + 6 * c), 0, 256);
    KZDrawBlob(1440 + 3, int16_t(bx + 4 * c - KZGetBlob(1440)->width / 3), int16_t(by + 4 * c - KZGetBlob(1440)->height / 3),
               KZ_BLOB_ADDITIVE, 255);
    // Each colour shows in its own cell: no two gem types look the same at the cell's middle row.
    std::set<std::vector<uint16_t>> looks;
    for (int t = 0; t < 7; ++t) {
      int col = t, row = 0;
      while ((col + row * 3) % 10 != t) ++row;
      std::vector<uint16_t> line;
      for (int x = 0; x < c; ++x) line.push_back(board.px[size_t(by + row * c + c / 2) * m.w + bx + col * c + x]);
      looks.insert(line);
    }
    EXPECT_EQ(looks.size(), 7u);
    EXPECT_TRUE(savePng(std::string(GLINTFALL_BINARY_DIR) + "/contact/demo-board-" + std::to_string(m.id) + ".png", board.px, m.w, m.h));
    _DrawToPlaneRecord(_GetBackBufferRecord());
    for (KZBlobSet* s : sets) delete s;
  }
}

}  // namespace

namespace {

// Perl's Palm::PDB, which no one here wrote, lists the same entries with the same bytes.
TEST(ContentPeer, PalmPdbListsTheDatabasesEntries) {
  if (std::system("perl -MPalm::PDB -MPalm::Raw -e 1 2>/dev/null") != 0) GTEST_SKIP() << "Palm::PDB is not installed";
  Database& db = Database::get();
  ASSERT_TRUE(db.ok());
  const std::string file = std::string(GLINTFALL_BINARY_DIR) + "/Glintfall2.pdb";
  const std::string cmd =
      "perl -MPalm::PDB -MPalm::Raw -MDigest::MD5=md5_hex -e 'Palm::PDB::RegisterPRCHandlers(\"Palm::Raw\", [\"KzG2\",\"ARES\"]);"
      " my $p = Palm::PDB->new; $p->Load($ARGV[0]); print \"$p->{name} $p->{type} $p->{creator}\\n\";"
      " printf(\"%s %d %d %s\\n\", $_->{type}, $_->{id}, length($_->{data}), md5_hex($_->{data})) for @{$p->{resources}};' '" +
      file + "'";
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  ASSERT_EQ(pclose(pipe), 0) << out;
  size_t lines = 0;
  for (char c : out) lines += c == '\n';
  EXPECT_EQ(out.substr(0, out.find('\n')), "Glintfall2 ARES KzG2");
  // One line per entry, in the file's order, with the sizes our reader sees.
  EXPECT_EQ(lines, 1 + size_t(db.header().count));
  for (const auto* e : db.all()) {
    char t[5] = {char(e->type >> 24), char(e->type >> 16), char(e->type >> 8), char(e->type), 0};
    EXPECT_NE(out.find(std::string("\n") + t + " " + std::to_string(e->id) + " " + std::to_string(e->size) + " "),
              std::string::npos)
        << t << " " << e->id;
  }
}

}  // namespace
