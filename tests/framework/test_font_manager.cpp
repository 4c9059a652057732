// The bitmap font manager over a synthetic font: glyph look-up with its class starts and case
// fallback, the shared cache, fitting, wrapping and drawing (what is queued, where, mirrored or
// not), and every operation before a glyph string is set.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "graphics_test_support.h"
#include "kzf_font_manager.h"

namespace {

using gfxfw::records;

// Frame 0 of the font is '?', the advance of characters without a glyph.
const char16_t kGlyphs[] = u"?abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789'\".!\u0152";
const char16_t kUpperOnly[] = u"?ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
const char16_t kLowerOnly[] = u"?abcdefghijklmnopqrstuvwxyz";
// A font's number is the blob number of its first glyph, so a frame is the font plus the index in
// the glyph string. With 68 characters, font 1 takes blobs 1 to 68 and font 146 takes 146 to 213,
// without overlap.
constexpr uint16_t kFont = 1;
constexpr uint16_t kOtherFont = 146;

// Widths differ between classes so that a wrong glyph shows up in the sums. A glyph advances by
// its width plus 1, so three ordinary letters take 18.
int widthOf(char16_t c) {
  if (c == u'?') return 7;
  if (c == u'W') return 9;
  if (c >= u'0' && c <= u'9') return 4;
  if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'\u0152') return 5;
  return 2;
}

// Glyph i of font 1 is blob 1 + i, of font 146 blob 146 + i (all 3 wide); every glyph 8 high.
std::vector<uint8_t> fontSet() {
  std::vector<gfxfw::Blob> blobs;
  const std::u16string glyphs(kGlyphs);
  for (size_t i = 0; i < glyphs.size(); ++i) blobs.push_back({uint16_t(kFont + i), widthOf(glyphs[i]), 8, 0});
  for (size_t i = 0; i < glyphs.size(); ++i) blobs.push_back({uint16_t(kOtherFont + i), 3, 8, 0});
  return gfxfw::blobSet(blobs, {0xFFFF});
}

// The space advances by 3, as a program's metrics would say.
struct TestFonts : CKZFFontManager {
  using CKZFFontManager::CKZFFontManager;
  int16_t getGlyphWidth(uint16_t) override { return 3; }
};

class Fonts : public gfxfw::BlobTablesTest {
 protected:
  // The application owns the font manager through m_pFonts, and the raw pointer only borrows it.
  // The blobs are loaded before anything is measured, since glyph widths come from them.
  void SetUp() override {
    gfxfw::BlobTablesTest::SetUp();
    ASSERT_TRUE(gfxfw::loadSet(fontSet(), 1));
    app = new gfxfw::GraphicsApp();
    fonts = new TestFonts(app);
    app->m_pFonts.reset(fonts);
    ASSERT_EQ(fonts->setGlyphString(kGlyphs), 0);
  }
  // The manager was built on the application, so it goes first, and the blob tables go last.
  void TearDown() override {
    app->m_pFonts.reset();
    delete app;
    gfxfw::BlobTablesTest::TearDown();
  }
  // Emptying the pipe makes each call return only what was queued since the one before.
  std::vector<gfxfw::Record> queued() {
    std::vector<gfxfw::Record> r = records(*app->g().getPipe());
    app->g().getPipe()->reset();
    return r;
  }
  gfxfw::GraphicsApp* app = nullptr;
  TestFonts* fonts = nullptr;  // the application's
};

TEST_F(Fonts, GlyphsAreFoundFromTheirClassStartAndCachedPerFont) {
  EXPECT_EQ(fonts->getGlyphFrame(u'?', kFont), kFont + 0);
  EXPECT_EQ(fonts->getGlyphFrame(u'a', kFont), kFont + 1);
  EXPECT_EQ(fonts->getGlyphFrame(u'A', kFont), kFont + 27);
  EXPECT_EQ(fonts->getGlyphFrame(u'0', kFont), kFont + 53);
  EXPECT_EQ(fonts->getGlyphFrame(u'!', kFont), kFont + 66);
  EXPECT_EQ(fonts->getGlyphFrame(u' ', kFont), kKZFNoGlyph) << "the space never has a glyph";
  EXPECT_EQ(fonts->getGlyphFrame(u'~', kFont), kKZFNoGlyph);
  // The cache is shared by all managers and holds one font at a time. This pointer stays usable
  // across the switch of fonts below, because the entries are cleared in place.
  const KZFGlyphCacheEntry* cache = CKZFFontManager::glyphCache();
  EXPECT_EQ(cache[u'a'].frame, kFont + 1);
  EXPECT_EQ(cache[u'a'].width, 5);
  EXPECT_EQ(cache[u' '].width, 3);
  EXPECT_EQ(cache[u'~'].frame, kKZFNoGlyph);
  EXPECT_EQ(cache[u'~'].width, 7) << "without a glyph: the font's first glyph's width";
  EXPECT_EQ(fonts->getGlyphFrame(u'a', kOtherFont), kOtherFont + 1);
  EXPECT_EQ(CKZFFontManager::glyphCacheBase(), kOtherFont);
  // Zero marks an entry that has not been looked up, whereas kKZFNoGlyph records a search that
  // found nothing.
  EXPECT_EQ(cache[u'~'].frame, 0) << "another font clears the cache";
}

TEST_F(Fonts, AMissingCaseFallsBackToTheOtherAndFillsTheAskedCharactersEntry) {
  struct Case {
    const char16_t* glyphs;
    char16_t asked, found;
  } cases[] = {{kUpperOnly, u'q', u'Q'}, {kLowerOnly, u'Q', u'q'}};
  for (const Case& c : cases) {
    TestFonts other(app);
    // Both cases use the same font number, so the font change that normally clears the cache does
    // not happen between them. Setting up a new manager has to leave it empty: the first case
    // fills the entry of 'q', and the second expects that entry to have width 0.
    ASSERT_EQ(other.setGlyphString(c.glyphs), 0);
    const std::u16string g(c.glyphs);
    // Q is the 17th letter and follows '?', so in either string the index is 17 and the frame 18.
    const uint16_t frame = uint16_t(kFont + g.find(c.found));
    EXPECT_EQ(other.getGlyphFrame(c.asked, kFont), frame);
    EXPECT_EQ(other.getCharWidth(c.asked, kFont), app->g().getBlobWidth(frame));
    const KZFGlyphCacheEntry* cache = CKZFFontManager::glyphCache();
    EXPECT_EQ(cache[c.asked].frame, frame);
    EXPECT_EQ(cache[c.found].width, 0) << "the glyph's own character is not looked up";
  }
}

TEST_F(Fonts, CharactersBeyondTheCacheAreMeasuredButNeverCached) {
  // Makes kFont the cached font before the snapshot; otherwise a change of font in the calls below
  // could alter the cache for an unrelated reason.
  fonts->getGlyphFrame(u'a', kFont);
  std::array<KZFGlyphCacheEntry, 256> before;
  std::copy(CKZFFontManager::glyphCache(), CKZFFontManager::glyphCache() + 256, before.begin());
  EXPECT_EQ(fonts->getCharWidth(u'\u20AC', kFont), 7) << "no glyph: the first glyph's width";
  EXPECT_EQ(fonts->getCharWidth(u'\u0152', kFont), 5);
  EXPECT_EQ(fonts->getGlyphFrame(u'\u0152', kFont), kFont + 67);
  // U+0152 cut to 8 bits would be 0x52, the entry of 'R'. Comparing all 256 entries catches a
  // write through such an index too.
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(CKZFFontManager::glyphCache()[i].frame, before[size_t(i)].frame) << i;
    EXPECT_EQ(CKZFFontManager::glyphCache()[i].width, before[size_t(i)].width) << i;
  }
}

TEST_F(Fonts, AlternatingFontsMeasureEachWithItsOwnWidths) {
  for (int round = 0; round < 3; ++round) {
    // Letters of 5 + 1 give 18, and those of the other font, 3 + 1 each, give 12. Widths left over
    // from the previous font would break one of the sums, and the rounds make each font follow the
    // other.
    EXPECT_EQ(fonts->getStringWidth(u"abc", kFont, 0xFFFF), 18);
    EXPECT_EQ(CKZFFontManager::glyphCacheBase(), kFont);
    EXPECT_EQ(fonts->getStringWidth(u"abc", kOtherFont, 0xFFFF), 12);
    EXPECT_EQ(CKZFFontManager::glyphCacheBase(), kOtherFont);
  }
  EXPECT_EQ(fonts->getStringWidth(u"abc def", kFont, 0xFFFF), 39) << "a space adds its advance and no spacing";
  // The last argument limits the characters counted, here to two letters of 6; 0xFFFF takes in the
  // whole string.
  EXPECT_EQ(fonts->getStringWidth(u"abc def", kFont, 2), 12);
}

TEST_F(Fonts, FittingALine) {
  struct Case {
    const char16_t* text;
    int16_t start, width;
    uint8_t anywhere;
    // The result counts from start, and used includes the character that overflowed. In "abc def"
    // with width 30 the sums run 6, 12, 18, 21, 27, 33: 'e' overflows, so the line ends at the
    // space, index 3, or at index 4 when it may break anywhere. Without a space, "ab" in 8 falls
    // back to the index before the overflow, 0. A newline or a character without a glyph adds 7
    // and no spacing. -1 means that not even the first glyph fits, -2 that start lies past the
    // end.
    int16_t result, used;
  } cases[] = {
      {u"", 0, 100, 0, 0, -99},
      {u"abc def", 0, 100, 0, 7, 39},
      {u"abc def", 0, 30, 0, 3, 33},    // ends before the space
      {u"abc def", 0, 30, 1, 4, 33},    // the index before the character that overflowed
      {u"\nabc", 0, 100, 0, 0, 7},      // a newline ends the line, its advance counted
      {u"ab\ncd", 0, 100, 0, 2, 19},
      {u"Wabc", 0, 5, 0, -1, 10},       // the first glyph is wider than the line
      {u"ab", 0, 8, 0, 0, 12},
      {u"abc  def", 0, 26, 0, 4, 30},   // the last space before the overflow ends the line
      {u"a~b", 0, 100, 0, 3, 19},       // a character without a glyph
      {u"abc def", 4, 100, 0, 3, 18},
      {u"abc", 5, 100, 0, -2, 0},
  };
  for (const Case& c : cases) {
    std::u16string t(c.text);
    SCOPED_TRACE(std::string(t.begin(), t.end()) + " width " + std::to_string(c.width));
    // An empty string leaves used untouched, which the marker -99 makes visible.
    int16_t used = -99;
    EXPECT_EQ(fonts->fitChars(c.text, c.start, c.width, kFont, c.anywhere, &used), c.result);
    EXPECT_EQ(used, c.used);
  }
}

TEST_F(Fonts, FittingBackwardFromTheCaret) {
  struct Case {
    const char16_t* text;
    int16_t start, width;
    uint8_t anywhere;
    // The result counts characters back from start. From index 6 of "abc def", 'f', 'e' and 'd'
    // take 18 and the space makes 21, too much for 20: breaking anywhere gives 2, breaking at the
    // space gives 3. In a width of 14 the 'd' already overflows before a space is met, so the
    // result is 1 even without the anywhere flag. A newline ends the walk just as a space would.
    int16_t result;
  } cases[] = {
      {u"abc def", 0, 100, 0, 0},  {u"abc def", 6, 100, 0, 6}, {u"abc def", 6, 20, 0, 3},
      {u"abc def", 6, 20, 1, 2},   {u"abc def", 6, 14, 0, 1},  {u"abc\ndef", 6, 100, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.width));
    EXPECT_EQ(fonts->fitCharsBackward(c.text, c.start, c.width, kFont, c.anywhere), c.result);
  }
}

TEST_F(Fonts, MeasuringWrappedText) {
  struct Case {
    const char16_t* text;
    int16_t width;
    uint16_t maxHeight;
    int16_t w, h;
    // A line that fits measures its text plus 1: 39 becomes 40, and "abc" with its newline gives
    // 18 + 7 + 1 = 26. The height is the number of lines times 8, and longest counts characters,
    // including a space kept at the end of a line, so "abc " counts 4.
    uint16_t longest, lines;
  } cases[] = {
      {u"abc def ghi", 30, 0xFFFF, 30, 24, 3, 3},  // lines that overflowed measure the full width
      {u"abc def", 100, 0xFFFF, 40, 8, 7, 1},
      {u"\nabc", 100, 0xFFFF, 0, 0, 0, 0},         // a leading newline ends it at once
      {u"abc\n\ndef", 100, 0xFFFF, 26, 8, 3, 1},   // so does an empty line
      {u"abc  def", 26, 0xFFFF, 26, 16, 4, 2},     // every space after a break is skipped
      {u"abc def ghi", 30, 16, 30, 16, 3, 2},      // stops once the height is reached
      {u"Wabc", 5, 0xFFFF, 0, 0, 0, 0},            // nothing fits
  };
  for (const Case& c : cases) {
    std::u16string t(c.text);
    SCOPED_TRACE(std::string(t.begin(), t.end()));
    // The size starts at -1 to show that it is written even when nothing fits, while the position
    // must come back unchanged.
    KZRect r{11, 12, -1, -1};
    uint16_t longest = 99, lines = 99;
    fonts->measureWrapped(c.text, kFont, c.width, &r, &longest, &lines, c.maxHeight);
    EXPECT_EQ(r.x, 11);
    EXPECT_EQ(r.y, 12);
    EXPECT_EQ(r.w, c.w);
    EXPECT_EQ(r.h, c.h);
    EXPECT_EQ(longest, c.longest);
    EXPECT_EQ(lines, c.lines);
  }
}

TEST_F(Fonts, AlignmentOffsets) {
  EXPECT_EQ(fonts->getAlignOffset(u"abc", 30, 0, kFont), 0);
  EXPECT_EQ(fonts->getAlignOffset(u"abc", 30, 1, kFont), 6);
  // 31 - 18 leaves 13, and half of that is rounded down to 6.
  EXPECT_EQ(fonts->getAlignOffset(u"abc", 31, 1, kFont), 6);
  EXPECT_EQ(fonts->getAlignOffset(u"abc", 30, 2, kFont), 12);
  EXPECT_EQ(fonts->getAlignOffset(u"abc", 30, 7, kFont), 0);
  // "abcdef" takes 36 in a width of 20. The offset does not go negative, so a line that is too
  // long still starts at its left edge.
  for (uint8_t align : {0, 1, 2}) EXPECT_EQ(fonts->getAlignOffset(u"abcdef", 20, align, kFont), 0) << int(align);
}

struct Drawn {
  int16_t x, y;
  bool mirrored = false;
};

std::vector<Drawn> blobsOf(const std::vector<gfxfw::Record>& records) {
  std::vector<Drawn> out;
  for (const gfxfw::Record& r : records)
    if (r.type == KZ_PIPE_BLOB) out.push_back({r.x, r.y, (r.flags & KZ_BLOB_FLIP_H) != 0});
  return out;
}

std::string show(const std::vector<Drawn>& d) {
  std::string s;
  for (const Drawn& e : d) s += "(" + std::to_string(e.x) + "," + std::to_string(e.y) + (e.mirrored ? ",m)" : ")");
  return s;
}

TEST_F(Fonts, DrawingOneLine) {
  struct Case {
    const char16_t* text;
    int16_t width;
    uint8_t align;
    // In the quoted text each quote advances by 2 + 1 and each letter by 5 + 1, so the pieces
    // start at 10, 13 and 19; the space then adds 3 to 22 and the apostrophe lands on 25. It is
    // the third mark on the line, hence mirrored. Centring "abc" in 30 adds 6 to x, giving 16.
    std::vector<Drawn> drawn;
  } cases[] = {
      // Odd quotes of the line mirrored, even ones plain; an apostrophe flips the same toggle.
      {u"\"a\" 'b'", 200, 0, {{10, 20, true}, {13, 20, false}, {19, 20, false}, {25, 20, true}, {28, 20, false},
                              {34, 20, false}}},
      {u"abc", 30, 1, {{16, 20, false}, {22, 20, false}, {28, 20, false}}},
      // A character that starts inside the width is drawn, the next one is not.
      {u"abcdef", 6, 0, {{10, 20, false}, {16, 20, false}}},
      {u"a~b", 100, 0, {{10, 20, false}, {23, 20, false}}},  // no glyph: not drawn, advances by 7
      {u"", 100, 0, {}},
  };
  for (const Case& c : cases) {
    std::u16string t(c.text);
    SCOPED_TRACE(std::string(t.begin(), t.end()));
    fonts->drawString(c.text, 10, 20, c.width, c.align, kFont, 255);
    const auto r = queued();
    EXPECT_EQ(show(blobsOf(r)), show(c.drawn));
    // An alpha of 255 reaches the records as 256.
    for (const gfxfw::Record& e : r) EXPECT_EQ(e.alpha, 256);
  }
}

TEST_F(Fonts, ALineThatIsNotDirtyIsNotDrawn) {
  // This also ends a pending full redraw, under which everything counts as dirty and the line
  // would be drawn.
  app->g().clearDirty();
  app->g().buildUncoveredMasks();
  fonts->drawString(u"abc", 10, 20, 100, 0, kFont, 255);
  EXPECT_TRUE(queued().empty());
  app->g().invalidate(10, 20, 1, 1);
  fonts->drawString(u"abc", 10, 20, 100, 0, kFont, 255);
  EXPECT_EQ(queued().size(), 3u);
}

TEST_F(Fonts, DrawingWrappedText) {
  struct Case {
    const char16_t* text;
    int16_t width, maxHeight;
    // Each new line starts 8 lower, the glyph height. A line that starts right at the limit is
    // still drawn: with 8, "def" at y 8 appears and "ghi" at 16 does not. A leading newline, or a
    // first glyph that does not fit, ends the drawing at once.
    std::vector<Drawn> drawn;
  } cases[] = {
      // After "abc " exactly one space is skipped: the next line starts with "def".
      {u"abc  def", 26, 100, {{0, 0}, {6, 0}, {12, 0}, {0, 8}, {6, 8}, {12, 8}}},
      {u"abc def ghi", 30, 8, {{0, 0}, {6, 0}, {12, 0}, {0, 8}, {6, 8}, {12, 8}}},  // the line below the limit
      {u"ab\ncd", 100, 100, {{0, 0}, {6, 0}, {0, 8}, {6, 8}}},
      {u"\nabc", 100, 100, {}},
      {u"Wabc", 5, 100, {}},
  };
  for (const Case& c : cases) {
    std::u16string t(c.text);
    SCOPED_TRACE(std::string(t.begin(), t.end()));
    fonts->drawWrapped(c.text, 0, 0, c.width, c.maxHeight, 0, kFont, 128);
    EXPECT_EQ(show(blobsOf(queued())), show(c.drawn));
  }
}

TEST_F(Fonts, TheGraphicsManagersTextGoesToTheApplicationsFontManager) {
  app->g().drawText(u"ab", 1, 2, 100, 0, kFont, 255);
  EXPECT_EQ(queued().size(), 2u);
  app->g().drawTextWrapped(u"ab\ncd", 0, 0, 100, 100, 0, kFont, 255);
  // Four, not six, because queued() emptied the pipe after the first text; the newline queues
  // nothing.
  EXPECT_EQ(queued().size(), 4u);
  KZRect r{};
  uint16_t longest = 0, lines = 0;
  app->g().measureTextWrapped(u"abc def ghi", kFont, 30, &r, &longest, &lines, 0xFFFF);
  EXPECT_EQ(lines, 3);
  EXPECT_EQ(r.h, 24);
}

TEST_F(Fonts, EveryOperationIsSafeWithoutAGlyphString) {
  TestFonts bare(nullptr);
  EXPECT_EQ(bare.setGlyphString(kGlyphs), -50) << "no application";
  EXPECT_EQ(bare.getGlyphFrame(u'a', kFont), kKZFNoGlyph);
  EXPECT_EQ(bare.getCharWidth(u'a', kFont), 0);
  EXPECT_EQ(bare.drawChar(u'a', 0, 0, 0, kFont, 255), 0);
  bare.drawString(u"abc", 0, 0, 100, 0, kFont, 255);
  bare.drawWrapped(u"abc def", 0, 0, 100, 100, 0, kFont, 255);
  EXPECT_TRUE(queued().empty());
  int16_t used = -1;
  // Without a glyph string every character measures 0, so all three fit into the line.
  EXPECT_EQ(bare.fitChars(u"abc", 0, 100, kFont, 0, &used), 3);
  KZRect r{};
  uint16_t longest = 0, lines = 0;
  bare.measureWrapped(u"abc def", kFont, 100, &r, &longest, &lines, 0xFFFF);
  EXPECT_EQ(r.h, 0);

  // A failed call also drops the string that was set before, so the old glyphs are no longer
  // found.
  EXPECT_EQ(fonts->setGlyphString(nullptr), -50);
  EXPECT_EQ(fonts->getGlyphFrame(u'a', kFont), kKZFNoGlyph) << "the failed string is not searched";
  fonts->reset();
  EXPECT_EQ(fonts->drawChar(u'a', 0, 0, 0, kFont, 255), 0);
  EXPECT_EQ(fonts->getGlyphString(), nullptr);

  CKZFApplication noGraphics;
  // Declared after its application, so that it is destroyed before it.
  TestFonts orphan(&noGraphics);
  EXPECT_EQ(orphan.setGlyphString(kGlyphs), -50) << "an application without a graphics manager";
}

}  // namespace
