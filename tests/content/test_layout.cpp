// The layout tables against the art: in every mode the in-game screen and the load screen are
// laid out from the game's own layout table with the built pictures' sizes, the way the game
// places them, and checked for pieces that leave the screen, overlap each other or do not hold
// their text; and the game's full-screen forms take the screen's size. Each mode's screens are
// drawn and saved beside the contact sheets for review.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "app_layout_tables.h"
#include "content_database.h"
#include "graphics_test_support_content.h"

namespace {

using namespace content_test;

struct Box {
  std::string name;
  int x, y, w, h;
  int right() const { return x + w; }
  int bottom() const { return y + h; }
};

bool overlap(const Box& a, const Box& b) {
  return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}
bool inside(const Box& inner, const Box& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.right() <= outer.right() && inner.bottom() <= outer.bottom();
}
::testing::AssertionResult apart(const Box& a, const Box& b) {
  if (!overlap(a, b)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a.name << " (" << a.x << "," << a.y << " " << a.w << "x" << a.h << ") overlaps "
                                       << b.name << " (" << b.x << "," << b.y << " " << b.w << "x" << b.h << ")";
}
::testing::AssertionResult within(const Box& inner, const Box& outer) {
  if (inside(inner, outer)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << inner.name << " (" << inner.x << "," << inner.y << " " << inner.w << "x"
                                       << inner.h << ") is not inside " << outer.name << " (" << outer.x << ","
                                       << outer.y << " " << outer.w << "x" << outer.h << ")";
}

int bw(int id) { return KZGetBlob(uint16_t(id))->width; }
int bh(int id) { return KZGetBlob(uint16_t(id))->height; }
Box blobBox(const char* name, int id, int x, int y) { return {name, x, y, bw(id), bh(id)}; }

// The rows a line of text inks when drawn at y = 0: drawn on a blank screen and looked for.
std::pair<int, int> inkRows(const char* text, int font, int spacing, int space) {
  const int width = Screen::textWidth(text, font, spacing, space) + 4, height = bh(font);
  Screen s(width, height);
  s.text(text, 0, 0, font, spacing, space);
  int top = height, bottom = -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (s.px[size_t(y) * width + x] != 0) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  _DrawToPlaneRecord(_GetBackBufferRecord());
  return {top, bottom};
}

// The columns a blob inks, drawn alone on a blank screen.
std::pair<int, int> inkColumns(int id) {
  const int width = bw(id), height = bh(id);
  Screen s(width, height);
  KZDrawBlob(uint16_t(id), 0, 0, 0, 256);
  int left = width, right = -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (s.px[size_t(y) * width + x] != 0) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  _DrawToPlaneRecord(_GetBackBufferRecord());
  return {left, right};
}

// The lines a text takes when wrapped at spaces into a width, as the rising word is drawn.
int lines(const std::string& text, int font, int spacing, int space, int width) {
  int count = 0, used = -1;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const int w = Screen::textWidth(text.substr(at, end - at).c_str(), font, spacing, space);
    if (w > width) return 99;
    if (used < 0 || used + space + w > width) {
      ++count;
      used = w;
    } else {
      used += space + w;
    }
    at = end + 1;
  }
  return count;
}

class Layout : public content_test::BlobTables {
 protected:
  void loadSets(const ModeInfo& m) {
    Database& db = Database::get();
    ASSERT_TRUE(db.ok());
    for (int s : kGameSets) {
      const auto* e = db.resolve(m.id, tc("aBST"), uint16_t(s));
      ASSERT_NE(e, nullptr) << "set " << s;
      auto* set = new KZBlobSet();
      ASSERT_EQ(set->loadFromMemory(e->data, e->size), 0) << "set " << s;
      m_sets.push_back(set);
    }
  }
  void releaseSets() {
    for (KZBlobSet* s : m_sets) delete s;
    m_sets.clear();
  }
  void TearDown() override {
    releaseSets();
    content_test::BlobTables::TearDown();
  }
  std::vector<KZBlobSet*> m_sets;
};

// A panel's text: as wide as the panel holds, its ink inside the panel's rows with a row to spare.
void expectHolds(const Box& panel, const char* text, const int16_t* L) {
  const int width = Screen::textWidth(text, 291, L[388], L[387]);
  EXPECT_LE(width, panel.w) << panel.name << " cannot hold \"" << text << "\"";
  const auto ink = inkRows(text, 291, L[388], L[387]);
  EXPECT_GE(panel.y + L[229] + ink.first, panel.y + 1) << panel.name << ": text above the panel";
  EXPECT_LE(panel.y + L[229] + ink.second, panel.bottom() - 2) << panel.name << ": text below the panel";
}

TEST_F(Layout, InGameScreenFitsEveryMode) {
  Database& db = Database::get();
  ASSERT_TRUE(db.ok());
  for (size_t mi = 0; mi < std::size(kModes); ++mi) {
    const ModeInfo& m = kModes[mi];
    SCOPED_TRACE(::testing::Message() << "mode " << m.id);
    ASSERT_EQ(kAppLayoutColumns[mi].modeId, m.id);
    const int16_t* L = kAppLayoutTables[mi];
    loadSets(m);
    const int c = L[326], bx = L[231], by = L[230];
    const Box screen{"the screen", 0, 0, m.w, m.h};
    const Box board{"the board", bx, by, 8 * c, 8 * L[325]};

    // The frame: its pieces tile its four sides, the checkerboard sits centred in it at the board.
    const int fx = L[210], fy = L[209];
    const int fw = bw(1760) + 2 * bw(1762) + bw(1761), fh = bh(1760) + 3 * bh(1763) + bh(1764);
    EXPECT_EQ(bw(1764) + 3 * bw(1766) + bw(1767), fw);
    EXPECT_EQ(bh(1761) + 3 * bh(1765) + bh(1767), fh);
    EXPECT_EQ(bh(1762), bw(1763));
    EXPECT_EQ(fx + L[206], bx);
    EXPECT_EQ(fy + L[205], by);
    EXPECT_EQ(fw, 8 * c + 2 * L[206]);
    EXPECT_EQ(fh, 8 * L[325] + 2 * L[205]);
    for (int e : {203, 204, 207, 208}) EXPECT_EQ(L[e], 0) << "entry " << e << " moves a frame piece off its side";
    const Box frame{"the frame", fx, fy, fw, fh};

    // The puzzle modes bake the undo button into the backdrop where the live one is drawn.
    EXPECT_EQ(fx + L[224], L[226]);
    EXPECT_EQ(fy + L[223], L[225]);

    // Gems, their halo and shards.
    EXPECT_EQ(L[375], bw(1165));
    EXPECT_EQ(L[374], bh(1165));
    EXPECT_EQ(L[228], -(bw(1165) - c) / 2);
    EXPECT_EQ(L[227], -(bh(1165) - L[325]) / 2);
    EXPECT_EQ(L[377], bw(1162));
    EXPECT_EQ(L[376], bh(1162));

    // The time bar is drawn from its empty picture's size and the entries' height.
    EXPECT_EQ(L[367], bw(1391));
    EXPECT_EQ(L[366], bh(1391));
    for (int id : {1392, 1663}) {
      EXPECT_EQ(bw(id), bw(1391));
      EXPECT_EQ(bh(id), bh(1391));
    }

    const Box bar{"the time bar", L[240], L[239], L[367], L[366]};
    const Box score = blobBox("the score panel", 1385, L[250], L[249]);
    const Box level = blobBox("the level panel", 1388, L[244], L[243]);
    const Box battery = blobBox("the battery panel", 1386, L[248], L[247]);
    const Box clock = blobBox("the clock panel", 1387, L[246], L[245]);
    const Box hint = blobBox("the hint button", 1389, L[242], L[241]);
    const Box undo = blobBox("the undo button", 1394, L[226], L[225]);
    const Box minimise = blobBox("the minimise button", 1075, m.w - L[361] - bw(1075), L[360]);
    std::vector<Box> warnings = {blobBox("warning 1", 1660, L[217], L[216]), blobBox("warning 2", 1661, L[215], L[214]),
                                 blobBox("warning 3", 1662, L[213], L[212])};
    const std::vector<Box> pieces = {frame, bar, score, level, battery, clock, hint, undo, minimise};
    for (const Box& b : pieces) EXPECT_TRUE(within(b, screen));
    for (size_t i = 0; i < pieces.size(); ++i)
      for (size_t j = i + 1; j < pieces.size(); ++j) EXPECT_TRUE(apart(pieces[i], pieces[j]));
    // The warnings flash only in the timed modes, which have neither hint nor undo button.
    for (size_t i = 0; i < warnings.size(); ++i) {
      EXPECT_TRUE(within(warnings[i], screen));
      for (const Box& b : {frame, bar, score, level, battery, clock, minimise}) EXPECT_TRUE(apart(warnings[i], b));
      for (size_t j = i + 1; j < warnings.size(); ++j) EXPECT_TRUE(apart(warnings[i], warnings[j]));
    }
    // The hint and undo buttons are left of the board, undo above hint, as the keys expect.
    EXPECT_LE(hint.right(), frame.x + 1);
    EXPECT_LE(undo.right(), frame.x + 1);
    EXPECT_LE(undo.bottom(), hint.y);

    // Texts in their panels, the battery's picture and charge in its panel.
    expectHolds(score, "1234567", L);
    expectHolds(level, "999", L);
    expectHolds(battery, "100%", L);
    expectHolds(clock, "12:59", L);
    const Box cell = blobBox("the battery picture", 1393, L[238], L[237]);
    EXPECT_TRUE(within(cell, battery));
    EXPECT_TRUE(within(Box{"the battery's charge", L[238] + L[236], L[237] + L[235], L[233], L[232]}, cell));

    // The rising word crosses the board, the pause panel and the board's message stay on it.
    const int wordX = bx + (8 * L[379] - L[321]) / 2;
    EXPECT_TRUE(within(Box{"the rising word", wordX, L[159], L[321], 2 * bh(436)}, board));
    EXPECT_GE(L[321], Screen::textWidth("Excellent!", 436, L[383], L[382]));
    const Box pause{"the pause panel", bx + (8 * L[379] - bw(1436)) / 2, (L[404] - bh(1436)) / 3, bw(1436), bh(1436)};
    EXPECT_TRUE(within(pause, board));
    EXPECT_TRUE(within(Box{"the board's message", L[222], L[221], L[220], L[219]}, board));
    // The game's own words where they are drawn: the rising words in at most the two lines of
    // their box, "Paused" on its banner, the tutorial marker's word on the marker.
    for (int id = 3603; id <= 3611; ++id) {
      const std::string text = findString(db, uint16_t(id));
      EXPECT_LE(lines(text, 436, L[383], L[382], L[321]), 2) << "string " << id << " \"" << text << "\"";
    }
    const std::string paused = findString(db, 3602), tap = findString(db, 3601);
    EXPECT_LE(Screen::textWidth(paused.c_str(), 291, L[388], L[387]), pause.w);
    const auto pausedInk = inkRows(paused.c_str(), 291, L[388], L[387]);
    EXPECT_GE(pausedInk.first, 1);
    EXPECT_LE(pausedInk.second, pause.h - 2);
    EXPECT_LE(Screen::textWidth(tap.c_str(), 291, L[388], L[387]), bw(1435));
    const auto tapInk = inkRows(tap.c_str(), 291, L[388], L[387]);
    EXPECT_GE(L[218] + tapInk.first, 1) << "the tutorial marker's text leaves the marker";
    EXPECT_LE(L[218] + tapInk.second, bh(1435) * 2 / 3) << "the tutorial marker's text runs into its pointer";
    EXPECT_LE(L[394], 4) << "the hint arrow or font 146's spacing";
    EXPECT_GE(L[396], 1);
    EXPECT_LE(L[396], 3);

    // Drawn for review: every piece at once, even those no mode shows together.
    Screen s(m.w, m.h);
    DecodedPlane back;
    ASSERT_TRUE(decodePlane(*db.resolve(m.id, tc("aPLN"), 11), back));
    s.copy(back, 0, 0);
    for (int row = 0; row < 8; ++row)
      for (int col = 0; col < 8; ++col)
        s.fill(bx + col * c, by + row * c, c, c, (row + col) % 2 ? rgb(54, 52, 54) : rgb(90, 88, 90));
    KZDrawBlob(1760, int16_t(fx), int16_t(fy), 0, 256);
    KZDrawBlob(1762, int16_t(fx + bw(1760)), int16_t(fy), 0, 256);
    KZDrawBlob(1762, int16_t(fx + bw(1760) + bw(1762)), int16_t(fy), 0, 256);
    KZDrawBlob(1761, int16_t(fx + bw(1760) + 2 * bw(1762)), int16_t(fy), 0, 256);
    const int bottomY = fy + bh(1760) + 3 * bh(1763);
    for (int i = 0; i < 3; ++i) {
      KZDrawBlob(1763, int16_t(fx), int16_t(fy + bh(1760) + i * bh(1763)), 0, 256);
      KZDrawBlob(1766, int16_t(fx + bw(1764) + i * bw(1766)), int16_t(bottomY + bh(1764) - bh(1766)), 0, 256);
      KZDrawBlob(1765, int16_t(fx - bw(1765) + fw), int16_t(fy + bh(1761) + i * bh(1765)), 0, 256);
    }
    KZDrawBlob(1764, int16_t(fx), int16_t(bottomY), 0, 256);
    KZDrawBlob(1767, int16_t(fx + fw - bw(1767)), int16_t(fy + bh(1761) + 3 * bh(1765)), 0, 256);
    static const int kBase[10] = {1150, 1175, 1200, 1225, 1250, 1275, 1300, 1420, 1419, 1325};
    for (int row = 0; row < 8; ++row)
      for (int col = 0; col < 8; ++col) {
        const int t = (col + row * 3) % 10, x = bx + col * c, y = by + row * c;
        const int frame = (t < 7 || t == 9) && row == 3 ? col % 10 : 0;
        KZDrawBlob(uint16_t(kBase[t] + frame), int16_t(x), int16_t(y), 0, 256);
        if (t < 7 && row == 5)
          KZDrawBlob(uint16_t(kBase[t] + 15 + col), int16_t(x + L[228]), int16_t(y + L[227]), 0, 256);
        if (t == 8) KZDrawBlob(1675, int16_t(x + (c - bw(1675)) / 2), int16_t(y + (c - bh(1675)) / 2), 0, 256);
      }
    KZDrawBlob(1417, int16_t(bx + 2 * c), int16_t(by + 2 * c), 0, 256);
    KZDrawBlob(1418, int16_t(bx + 5 * c), int16_t(by + 6 * c), 0, 256);
    KZDrawBlob(1424, int16_t(bx + 6 * c + (L[379] - bw(1424)) / 2), int16_t(by + 4 * c - L[394]), 0, 256);
    auto panel = [&](int id, const Box& b, const char* text) {
      KZDrawBlob(uint16_t(id), int16_t(b.x), int16_t(b.y), 0, 256);
      if (!text) return;
      const int w = Screen::textWidth(text, 291, L[388], L[387]);
      s.text(text, b.x + (b.w - w) / 2, b.y + L[229], 291, L[388], L[387]);
    };
    panel(1385, score, "123456");
    panel(1388, level, "12");
    panel(1386, battery, nullptr);
    KZDrawBlob(1393, int16_t(cell.x), int16_t(cell.y), 0, 256);
    s.fill(L[238] + L[236], L[237] + L[235], L[233] * 3 / 4, L[232], rgb(255, 2, 4));
    panel(1387, clock, "12:59");
    for (int i = 0; i < 3; ++i) KZDrawBlob(uint16_t(1660 + i), int16_t(warnings[i].x), int16_t(warnings[i].y), 0, 256);
    KZDrawBlob(1391, int16_t(bar.x), int16_t(bar.y), 0, 256);
    KZClipBlobsToRectangle(int16_t(bar.x), int16_t(bar.y + bar.h / 2), int16_t(bar.w), int16_t(bar.h - bar.h / 2));
    KZDrawBlob(1392, int16_t(bar.x), int16_t(bar.y), 0, 256);
    KZClipBlobsToPlane();
    KZDrawBlob(1389, int16_t(hint.x), int16_t(hint.y), 0, 256);
    KZDrawBlob(1394, int16_t(undo.x), int16_t(undo.y), 0, 256);
    KZDrawBlob(1075, int16_t(minimise.x), int16_t(minimise.y), 0, 256);
    const int ww = Screen::textWidth("Excellent!", 436, L[383], L[382]);
    s.text("Excellent!", wordX + (L[321] - ww) / 2, L[159], 436, L[383], L[382]);
    // Each colour shows in its own cell: no two gem types look the same at the cell's middle row.
    std::set<std::vector<uint16_t>> looks;
    for (int t = 0; t < 7; ++t) {
      int col = t, row = 0;
      while ((col + row * 3) % 10 != t) ++row;
      std::vector<uint16_t> line;
      for (int x = 0; x < c; ++x) line.push_back(s.px[size_t(by + row * c + c / 2) * m.w + bx + col * c + x]);
      looks.insert(line);
    }
    EXPECT_EQ(looks.size(), 7u);
    EXPECT_TRUE(savePng(std::string(GLINTFALL_BINARY_DIR) + "/contact/layout-game-" + std::to_string(m.id) + ".png", s.px,
                        m.w, m.h));
    _DrawToPlaneRecord(_GetBackBufferRecord());
    releaseSets();
  }
}

TEST_F(Layout, LoadScreenFitsEveryMode) {
  Database& db = Database::get();
  ASSERT_TRUE(db.ok());
  for (size_t mi = 0; mi < std::size(kModes); ++mi) {
    const ModeInfo& m = kModes[mi];
    SCOPED_TRACE(::testing::Message() << "mode " << m.id);
    const int16_t* L = kAppLayoutTables[mi];
    loadSets(m);
    const Box screen{"the screen", 0, 0, m.w, m.h};
    DecodedPlane sky, fg, art;
    ASSERT_TRUE(decodePlane(*db.resolve(m.id, tc("aPLN"), 29), sky));
    ASSERT_TRUE(decodePlane(*db.resolve(m.id, tc("aPLN"), 1), fg));
    ASSERT_TRUE(decodePlane(*db.resolve(m.id, tc("aPLN"), 2), art));
    // The strip of plane 1 and the region of plane 2 lie inside their planes and the screen,
    // whichever of the two corners is the source and which the screen's.
    for (const Box& b : {Box{"plane 1's strip", L[308], L[307], L[405], L[402]}, Box{"plane 1's strip", L[407], L[406], L[405], L[402]}}) {
      EXPECT_TRUE(within(b, Box{"plane 1", 0, 0, fg.w, fg.h}));
      EXPECT_TRUE(within(b, screen));
    }
    for (const Box& b : {Box{"plane 2's region", L[320], L[319], L[369], L[368]}, Box{"plane 2's region", L[407], L[406], L[369], L[368]}}) {
      EXPECT_TRUE(within(b, Box{"plane 2", 0, 0, art.w, art.h}));
      EXPECT_TRUE(within(b, screen));
    }
    EXPECT_EQ(bw(1357), bw(1358));
    EXPECT_EQ(bh(1357), bh(1358));
    // A title wider than its picture is cut off at the sides, its outline lost there.
    const auto logoInk = inkColumns(1356);
    EXPECT_GT(logoInk.first, 0) << "the logo's art runs off its left edge";
    EXPECT_LT(logoInk.second, bw(1356) - 1) << "the logo's art runs off its right edge";
    const Box logo = blobBox("the logo", 1356, L[316], L[315]);
    const Box badge = blobBox("the badge", 1355, L[318], L[317]);
    const Box bar = blobBox("the progress bar", 1357, L[314], L[313]);
    const int textY = L[393] + L[313] + bh(1357);
    const auto ink = inkRows("Loading...", 291, L[388], L[387]);
    const Box text{"the loading text", 0, textY + ink.first, m.w, ink.second - ink.first + 1};
    const std::vector<Box> pieces = {logo, badge, bar, text};
    for (const Box& b : pieces) EXPECT_TRUE(within(b, screen));
    for (size_t i = 0; i < pieces.size(); ++i)
      for (size_t j = i + 1; j < pieces.size(); ++j) EXPECT_TRUE(apart(pieces[i], pieces[j]));

    Screen s(m.w, m.h);
    s.copy(sky, 0, 0);
    s.copy(fg, 0, 0);
    s.copy(art, 0, 0);
    KZDrawBlob(1356, int16_t(logo.x), int16_t(logo.y), 0, 256);
    KZDrawBlob(1355, int16_t(badge.x), int16_t(badge.y), 0, 256);
    KZDrawBlob(1357, int16_t(bar.x), int16_t(bar.y), 0, 256);
    KZClipBlobsToRectangle(int16_t(bar.x), int16_t(bar.y), int16_t(bar.w * 60 / 100), int16_t(bar.h));
    KZDrawBlob(1358, int16_t(bar.x), int16_t(bar.y), 0, 256);
    KZClipBlobsToPlane();
    const int tw = Screen::textWidth("Loading...", 291, L[388], L[387]);
    s.text("Loading...", (m.w - tw) / 2, textY, 291, L[388], L[387]);
    EXPECT_TRUE(savePng(std::string(GLINTFALL_BINARY_DIR) + "/contact/layout-load-" + std::to_string(m.id) + ".png", s.px,
                        m.w, m.h));
    _DrawToPlaneRecord(_GetBackBufferRecord());
    releaseSets();
  }
}

// The in-game screen and the player's profile are full-screen pages without widgets: in every
// mode their size entries give the screen's size.
TEST(LayoutForms, TheGamesFormsFillTheScreenInEveryMode) {
  Database& db = Database::get();
  ASSERT_TRUE(db.ok());
  auto u16 = [](const uint8_t* p) { return int(p[0] << 8 | p[1]); };
  for (uint16_t form : {1010, 1190}) {
    for (size_t mi = 0; mi < std::size(kModes); ++mi) {
      const ModeInfo& m = kModes[mi];
      SCOPED_TRACE(::testing::Message() << "form " << form << ", mode " << m.id);
      const KZDatabaseImageEntry* e = db.resolve(m.id, tc("aFRM"), form);
      ASSERT_NE(e, nullptr);
      // After the chrome's 37 bytes: width and height entries, menu, flags, the extension with
      // its length, then font, focus and the number of widgets.
      ASSERT_GE(e->size, 47u);
      const int16_t* L = kAppLayoutTables[mi];
      EXPECT_EQ(L[u16(e->data + 37)], m.w);
      EXPECT_EQ(L[u16(e->data + 39)], m.h);
      const size_t tail = 45 + ((u16(e->data + 43) & 1) ? 2 + size_t(u16(e->data + 45)) : 0);
      ASSERT_EQ(e->size, tail + 6);
      EXPECT_EQ(u16(e->data + tail + 4), 0) << "widgets";
    }
  }
}

// The font manager's space widths from the layout tables against each font's own: a space far
// wider or narrower than the face's looks like a gap in the text or words run together.
TEST(LayoutFonts, SpaceWidthsAreTheFontsOwn) {
  std::ifstream in(std::string(GLINTFALL_BINARY_DIR) + "/content/font-spaces.csv");
  ASSERT_TRUE(in) << "rescomp writes the fonts' space widths beside the database";
  std::map<std::pair<int, int>, int> natural;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#' || line[0] == 'm') continue;
    std::istringstream f(line);
    int mode, font, space;
    char c1, c2;
    if (f >> mode >> c1 >> font >> c2 >> space) natural[{mode, font}] = space;
  }
  const struct {
    int font, entry;
  } fonts[] = {{1, 398}, {146, 393}, {291, 387}, {1800, 387}, {436, 382}};
  for (size_t mi = 0; mi < std::size(kModes); ++mi)
    for (const auto& f : fonts) {
      const auto it = natural.find({kModes[mi].id, f.font});
      ASSERT_NE(it, natural.end()) << "mode " << kModes[mi].id << " font " << f.font;
      EXPECT_NEAR(kAppLayoutTables[mi][f.entry], it->second, 2) << "mode " << kModes[mi].id << " font " << f.font;
    }
}

}  // namespace
