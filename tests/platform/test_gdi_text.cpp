// GDI text through FreeType: extents by length and height, fit counts that keep surrogate pairs
// whole, ink where the alignment puts it, blending in the text colour, the opaque cell, measuring
// without drawing, clipping to the rectangle and the surface, text on the window, the fonts a
// context starts with, and the fallback for a missing font file.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "gdi_internal.h"
#include "gdi_test_support.h"

namespace {

// The value-initialised LOGFONTW leaves lfFaceName all zero, so copying the six units of the name
// without a terminator still gives a terminated string. The caller owns the returned font and
// deletes it; the result is null when the font cannot be made, which some tests below ask for on
// purpose.
HFONT makeFont(LONG height, LONG weight = FW_NORMAL, BYTE italic = 0) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  std::u16string face = u"Tahoma";
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  return CreateFontIndirectW(&lf);
}

// Measures up to the terminator (count -1). The size starts at -1, -1 so that a call which writes
// nothing cannot pass for an empty string of width 0.
SIZE extent(HDC dc, const char16_t* text) {
  SIZE s{-1, -1};
  EXPECT_TRUE(GetTextExtentExPointW(dc, text, -1, 0, nullptr, nullptr, &s));
  return s;
}

// The bounding box of every pixel that differs from `background`; empty when there is none.
RECT ink(const Dib& dib, uint16_t background) {
  // The box starts inside out, so the first differing pixel sets all four sides, and with no such
  // pixel it stays inside out, which is what empty() looks for. Right and bottom are exclusive: a
  // single pixel at (5, 6) gives {5, 6, 6, 7}.
  RECT box{dib.width(), dib.height(), 0, 0};
  for (int y = 0; y < dib.height(); ++y)
    for (int x = 0; x < dib.width(); ++x)
      if (dib.at(x, y) != background) {
        box.left = std::min<LONG>(box.left, x);
        box.top = std::min<LONG>(box.top, y);
        box.right = std::max<LONG>(box.right, x + 1);
        box.bottom = std::max<LONG>(box.bottom, y + 1);
      }
  return box;
}

bool empty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

class GdiTextTest : public GdiTest {
 protected:
  void SetUp() override {
    // The base fixture goes first. A fatal failure here keeps the test body from running, so the
    // tests use font_ without checking it again.
    GdiTest::SetUp();
    font_ = makeFont(14);
    ASSERT_NE(font_, nullptr) << "the DejaVu Sans files of fonts-dejavu-core are needed";
  }
  void TearDown() override { DeleteObject(font_); }
  HFONT font_ = nullptr;
};

TEST_F(GdiTextTest, ExtentsGrowWithLengthAndFontHeight) {
  Dib dib(1, 1);
  HGDIOBJ old = SelectObject(dib.dc(), font_);
  SIZE one = extent(dib.dc(), u"W"), two = extent(dib.dc(), u"WW"), four = extent(dib.dc(), u"WWWW");
  EXPECT_GT(one.cx, 0);
  EXPECT_LT(one.cx, two.cx);
  EXPECT_LT(two.cx, four.cx);
  EXPECT_EQ(one.cy, 14);  // a positive height is the cell
  EXPECT_EQ(four.cy, 14);
  EXPECT_GT(extent(dib.dc(), u"*").cy, 0);
  // An empty string has no width but keeps the height of the cell.
  SIZE none{-1, -1};
  EXPECT_TRUE(GetTextExtentPoint32W(dib.dc(), u"", 0, &none));
  EXPECT_EQ(none.cx, 0);
  EXPECT_EQ(none.cy, 14);

  // Carried from one height to the next, so every step must be strictly wider and taller than the
  // one before.
  LONG last = 0, lastHeight = 0;
  for (LONG height : {14, 18, 28, 36}) {
    HFONT f = makeFont(height);
    SelectObject(dib.dc(), f);
    SIZE s = extent(dib.dc(), u"Glintfall");
    EXPECT_EQ(s.cy, height);
    EXPECT_GT(s.cx, last) << height;
    EXPECT_GT(s.cy, lastHeight);
    last = s.cx;
    lastHeight = s.cy;
    // The shared font goes back into the context before f is deleted, so that the context does not
    // hold a deleted font.
    SelectObject(dib.dc(), font_);
    DeleteObject(f);
  }

  // A negative height is the characters' own, so the cell is taller.
  HFONT byCharacter = makeFont(-14);
  SelectObject(dib.dc(), byCharacter);
  EXPECT_GT(extent(dib.dc(), u"W").cy, 14);
  HFONT bold = makeFont(14, FW_BOLD);
  SelectObject(dib.dc(), bold);
  SIZE boldSize = extent(dib.dc(), u"Glintfall");
  SelectObject(dib.dc(), font_);
  // Bold is compared at the same cell height, so the extra width comes from the weight alone.
  EXPECT_GT(boldSize.cx, extent(dib.dc(), u"Glintfall").cx);
  EXPECT_EQ(boldSize.cy, 14);
  SelectObject(dib.dc(), old);
  DeleteObject(byCharacter);
  DeleteObject(bold);
}

TEST_F(GdiTextTest, FitCountAndPartialExtentsKeepSurrogatePairsWhole) {
  Dib dib(1, 1);
  SelectObject(dib.dc(), font_);
  // The units are a, b, the high and low halves of the pair, c and d, so dx[2] and dx[3] belong to
  // one character.
  const char16_t text[] = u"ab\U0001F600cd";  // six units, five characters
  int dx[6] = {};
  int fit = -1;
  SIZE size{};
  ASSERT_TRUE(GetTextExtentExPointW(dib.dc(), text, 6, 1000, &fit, dx, &size));
  EXPECT_EQ(fit, 6);
  // The partial extents are running totals from the start of the string, so the last one is the
  // whole width.
  EXPECT_EQ(dx[5], size.cx);
  EXPECT_LT(dx[0], dx[1]);
  EXPECT_LT(dx[1], dx[2]);
  EXPECT_EQ(dx[2], dx[3]);  // both halves of the pair end where the character ends
  EXPECT_LT(dx[3], dx[4]);

  struct Case {
    int maxExtent;
    int fit;
  } cases[] = {{dx[0] - 1, 0}, {dx[0], 1}, {dx[1], 2}, {dx[3] - 1, 2}, {dx[3], 4}, {dx[5] - 1, 5}, {-5, 0}};
  for (const Case& c : cases) {
    // The partial extents and the size are optional; here only the fit count is asked for.
    EXPECT_TRUE(GetTextExtentExPointW(dib.dc(), text, 6, c.maxExtent, &fit, nullptr, nullptr));
    EXPECT_EQ(fit, c.fit) << c.maxExtent;
  }
  // A count stops the string where it says; -1 at its end.
  SIZE part{}, whole{};
  // The limit of 0 affects only the fit count. With no place to store that count, the size still
  // covers all the units asked for.
  GetTextExtentExPointW(dib.dc(), text, 2, 0, nullptr, nullptr, &part);
  GetTextExtentExPointW(dib.dc(), text, -1, 0, nullptr, nullptr, &whole);
  EXPECT_EQ(part.cx, dx[1]);
  EXPECT_EQ(whole.cx, dx[5]);
  // A lone surrogate is one character.
  int lone[2] = {};
  ASSERT_TRUE(GetTextExtentExPointW(dib.dc(), u"\xD800x", 2, 0, nullptr, lone, nullptr));
  EXPECT_LT(lone[0], lone[1]);
  // Null text with a count, a count below -1 and a null context are each refused.
  EXPECT_FALSE(GetTextExtentExPointW(dib.dc(), nullptr, 3, 0, nullptr, nullptr, &size));
  EXPECT_FALSE(GetTextExtentExPointW(dib.dc(), text, -2, 0, nullptr, nullptr, &size));
  EXPECT_FALSE(GetTextExtentExPointW(nullptr, text, 6, 0, nullptr, nullptr, &size));
}

TEST_F(GdiTextTest, DrawTextPutsInkWhereTheAlignmentSays) {
  // DT_NOCLIP matters for the last case, where the text is wider than its rectangle and has to
  // spill out on both sides.
  const UINT base = DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX;
  struct Case {
    const char* what;
    UINT format;
    RECT rect;
  } cases[] = {
      {"left top", base | DT_LEFT | DT_TOP, {10, 4, 110, 44}},
      {"centre", base | DT_CENTER, {10, 4, 110, 44}},
      {"right", base | DT_RIGHT, {10, 4, 110, 44}},
      {"centre, middle", base | DT_CENTER | DT_VCENTER, {10, 4, 110, 44}},
      {"right, bottom", base | DT_RIGHT | DT_BOTTOM, {10, 4, 110, 44}},
      {"around a point", base | DT_CENTER, {60 - 20, 10, 60 + 20, 24}},  // narrower than the text
  };
  Dib dib(120, 48);
  SelectObject(dib.dc(), font_);
  SetBkMode(dib.dc(), TRANSPARENT);
  SetTextColor(dib.dc(), RGB(255, 255, 255));
  SIZE s = extent(dib.dc(), u"Glintfall");
  // The last case rests on this: its rectangle is 40 wide, so the text must be wider than that to
  // overflow it.
  ASSERT_GT(s.cx, 40);
  for (const Case& c : cases) {
    dib.fillWith(0);
    // DrawTextW takes a rectangle it may write to, so each case passes a copy and compares it with
    // the original afterwards.
    RECT r = c.rect;
    int height = DrawTextW(dib.dc(), u"Glintfall", -1, &r, c.format);
    EXPECT_EQ(r.left, c.rect.left);  // the rectangle is not changed
    EXPECT_EQ(r.right, c.rect.right);
    // Where the cell of the measured size goes.
    LONG x = r.left, y = r.top;
    // The difference turns negative when the text is wider than the rectangle, which moves x left
    // of it. A text 52 wide in the 40 wide rectangle starting at 40 would begin at 40 + (40 - 52)
    // / 2 = 34.
    if (c.format & DT_CENTER) x = r.left + (r.right - r.left - s.cx) / 2;
    if (c.format & DT_RIGHT) x = r.right - s.cx;
    if (c.format & DT_VCENTER) y = r.top + (r.bottom - r.top - s.cy) / 2;
    if (c.format & DT_BOTTOM) y = r.bottom - s.cy;
    // The return value is the cell height for text at the top, but for the other two it runs from
    // the rectangle's top to the bottom of the text. With a 14 high cell in 4 to 44, centring
    // gives y = 17 and returns 27; bottom alignment gives y = 30 and returns 40.
    EXPECT_EQ(height, (c.format & (DT_VCENTER | DT_BOTTOM)) ? y + s.cy - r.top : s.cy) << c.what;
    RECT box = ink(dib, 0);
    // Stops here when nothing was drawn, since the inside-out box would make the comparisons below
    // meaningless.
    ASSERT_FALSE(empty(box)) << c.what;
    // The ink lies in the cell, and reaches near both of its ends.
    EXPECT_GE(box.left, x - 1) << c.what;
    EXPECT_LE(box.right, x + s.cx + 1) << c.what;
    // Glyphs have some space at their sides, so the ink may start up to 3 pixels into the cell and
    // end up to 3 before its end. Together with the bounds above, this catches text that is
    // shifted as well as text cut short.
    EXPECT_LE(box.left, x + 3) << c.what;
    EXPECT_GE(box.right, x + s.cx - 3) << c.what;
    EXPECT_GE(box.top, y) << c.what;
    EXPECT_LE(box.bottom, y + s.cy) << c.what;
    EXPECT_GE(box.bottom, y + s.cy / 2) << c.what;
  }
}

TEST_F(GdiTextTest, TextIsBlendedInTheTextColour) {
  Dib dib(60, 20);
  SelectObject(dib.dc(), font_);
  SetBkMode(dib.dc(), TRANSPARENT);
  SetTextColor(dib.dc(), RGB(0, 255, 0));
  RECT r{0, 0, 60, 20};
  DrawTextW(dib.dc(), u"Sow", -1, &r, DT_SINGLELINE | DT_NOPREFIX);
  int full = 0, partial = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x) {
      uint16_t p = dib.at(x, y);
      // In 5-6-5 pixels 0x07E0 is the six green bits. Green text on black may set no others,
      // whatever the coverage of the pixel.
      EXPECT_EQ(p & ~0x07E0, 0) << "only green at " << x << "," << y;
      full += p == 0x07E0;
      partial += p != 0 && p != 0x07E0;
    }
  EXPECT_GT(full, 0);
  EXPECT_GT(partial, 0);  // anti-aliased edges

  // The same onto white, in a 32-bit DIB: edges fall between the two colours.
  Dib wide(60, 20, 32);
  SelectObject(wide.dc(), font_);
  // The text colour is left at its default, black, so full coverage gives 0 and the edges give
  // greys.
  fillRect(wide.dc(), 0, 0, 60, 20, RGB(255, 255, 255));
  SetBkMode(wide.dc(), TRANSPARENT);
  DrawTextW(wide.dc(), u"Sow", -1, &r, DT_SINGLELINE);
  bool black = false, grey = false;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x) {
      uint32_t p = wide.at32(x, y);
      black |= p == 0;
      // Grey is recognised by its two low channels being equal, with pure black and pure white
      // left out.
      grey |= p != 0 && p != 0xFFFFFF && (p & 0xFF) == ((p >> 8) & 0xFF);
    }
  EXPECT_TRUE(black);
  EXPECT_TRUE(grey);
}

TEST_F(GdiTextTest, OpaqueBackgroundFillsTheCell) {
  Dib dib(80, 30);
  SelectObject(dib.dc(), font_);
  // Each setter returns the value it replaces, so these three lines also check the defaults:
  // opaque, white background, black text.
  EXPECT_EQ(SetBkMode(dib.dc(), OPAQUE), OPAQUE);  // the default
  EXPECT_EQ(SetBkColor(dib.dc(), RGB(255, 0, 0)), RGB(255, 255, 255));
  EXPECT_EQ(SetTextColor(dib.dc(), RGB(0, 0, 255)), RGB(0, 0, 0));
  // Spaces have no ink of their own, so every changed pixel comes from the background and the box
  // must match the cell exactly.
  SIZE s = extent(dib.dc(), u"  ");
  RECT r{5, 6, 80, 30};
  DrawTextW(dib.dc(), u"  ", -1, &r, DT_SINGLELINE | DT_NOPREFIX);
  RECT box = ink(dib, 0);
  EXPECT_EQ(box.left, 5);
  EXPECT_EQ(box.top, 6);
  EXPECT_EQ(box.right, 5 + s.cx);
  EXPECT_EQ(box.bottom, 6 + s.cy);
  EXPECT_EQ(dib.at(5, 6), 0xF800);

  dib.fillWith(0);
  EXPECT_EQ(SetBkMode(dib.dc(), TRANSPARENT), OPAQUE);
  DrawTextW(dib.dc(), u"  ", -1, &r, DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_TRUE(empty(ink(dib, 0)));
  // An unknown mode is refused with 0.
  EXPECT_EQ(SetBkMode(dib.dc(), 7), 0);
}

TEST_F(GdiTextTest, CalcRectMeasuresWithoutDrawing) {
  Dib dib(80, 30);
  SelectObject(dib.dc(), font_);
  SIZE s = extent(dib.dc(), u"Score");
  // The rectangle starts 2 by 2, smaller than the text. Left and top stay, while right and bottom
  // are rewritten from the measured size.
  RECT r{3, 4, 5, 6};
  EXPECT_EQ(DrawTextW(dib.dc(), u"Score", 5, &r, DT_SINGLELINE | DT_CALCRECT), s.cy);
  EXPECT_EQ(r.left, 3);
  EXPECT_EQ(r.top, 4);
  EXPECT_EQ(r.right, 3 + s.cx);
  EXPECT_EQ(r.bottom, 4 + s.cy);
  EXPECT_TRUE(empty(ink(dib, 0)));
}

TEST_F(GdiTextTest, TextIsClippedToTheRectangleUnlessToldNotToAndAlwaysToTheSurface) {
  Dib dib(40, 20);
  SelectObject(dib.dc(), font_);
  SetBkMode(dib.dc(), TRANSPARENT);
  SetTextColor(dib.dc(), RGB(255, 255, 255));
  // Ten pixels are too few for six W's, so the first call has something to cut off and the second
  // runs past x = 20.
  RECT r{10, 2, 20, 18};
  DrawTextW(dib.dc(), u"WWWWWW", -1, &r, DT_SINGLELINE | DT_NOPREFIX);
  RECT box = ink(dib, 0);
  EXPECT_GE(box.left, 10);
  EXPECT_LE(box.right, 20);
  dib.fillWith(0);
  DrawTextW(dib.dc(), u"WWWWWW", -1, &r, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
  EXPECT_GT(ink(dib, 0).right, 20);

  // Off every edge of the surface; the sanitizer watches the pixel memory.
  for (RECT far : {RECT{-30, 0, 10, 20}, RECT{30, 0, 90, 20}, RECT{0, -12, 40, 8}, RECT{0, 15, 40, 35},
                   RECT{-2000000000, -2000000000, 2000000000, 2000000000}}) {
    DrawTextW(dib.dc(), u"Glintfall", -1, &far, DT_SINGLELINE | DT_NOCLIP | DT_CENTER | DT_VCENTER);
    DrawTextW(dib.dc(), u"Glintfall", -1, &far, DT_SINGLELINE | DT_NOCLIP | DT_RIGHT | DT_BOTTOM);
  }
}

TEST_F(GdiTextTest, TextOnTheWindowIsPresented) {
  HDC screen = GetDC(nullptr);
  fillRect(screen, 0, 0, 240, 40, RGB(0, 0, 0));
  SelectObject(screen, font_);
  SetBkMode(screen, TRANSPARENT);
  SetTextColor(screen, RGB(255, 255, 255));
  // Counted after the fill, so that the difference is what the text alone presents: exactly one
  // frame.
  int before = wce::headless::presentCount();
  RECT r{0, 0, 240, 40};
  DrawTextW(screen, u"Glintfall", -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
  EXPECT_EQ(wce::headless::presentCount(), before + 1);
  int lit = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 240; ++x) lit += wce::headless::pixel(x, y) == 0xFFFF;
  EXPECT_GT(lit, 10);
  ReleaseDC(nullptr, screen);
}

TEST_F(GdiTextTest, ContextsStartWithAFontAndGiveBackTheOneSelectedBefore) {
  // No bitmap is selected into this context; measuring needs only the font.
  HDC dc = CreateCompatibleDC(nullptr);
  SIZE s{};
  ASSERT_TRUE(GetTextExtentPoint32W(dc, u"*", 1, &s));
  EXPECT_GT(s.cx, 0);
  EXPECT_GT(s.cy, 0);
  HGDIOBJ original = SelectObject(dc, font_);
  ASSERT_NE(original, nullptr);
  HFONT big = makeFont(36);
  EXPECT_EQ(SelectObject(dc, big), font_);
  EXPECT_EQ(extent(dc, u"*").cy, 36);
  EXPECT_TRUE(DeleteObject(big));  // still selected: it keeps measuring
  EXPECT_EQ(extent(dc, u"*").cy, 36);
  // The deleted font's handle is still returned as the previous selection, and the original font
  // measures as it did at first.
  EXPECT_EQ(SelectObject(dc, original), big);
  EXPECT_EQ(extent(dc, u"*").cy, s.cy);
  DeleteDC(dc);
  // A deleted context is refused.
  EXPECT_EQ(SetTextColor(dc, 0), CLR_INVALID);
  EXPECT_EQ(CreateFontIndirectW(nullptr), nullptr);
  EXPECT_EQ(makeFont(100000), nullptr);
  // Written as a subtraction because 2147483648 does not fit an int. This value has no positive
  // counterpart in a LONG, so it cannot simply be negated to get a height.
  EXPECT_EQ(makeFont(-2147483647 - 1), nullptr);
}

TEST_F(GdiTextTest, AMissingFontFileFallsBackToTheOtherWeight) {
  namespace fs = std::filesystem;
  std::string saved = wce::gdi::fontDirectory();
  // The process id keeps test processes that run at the same time out of each other's directory.
  fs::path dir = fs::path(GLINTFALL_BINARY_DIR) / ("gdi-fonts-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(fs::path(saved) / "DejaVuSans-Bold.ttf", dir / "DejaVuSans-Bold.ttf");
  // Made while the directory still has its usual files, to serve as the reference width for the
  // fallback.
  HFONT bold = makeFont(14, FW_BOLD);
  wce::gdi::setFontDirectory(dir.string());
  // Asks for normal weight where only the bold file exists, so the bold one must be used.
  HFONT onlyBold = makeFont(14, FW_NORMAL, 1);
  // With the last file gone nothing is left to fall back on. onlyBold is measured further down, so
  // a font must go on working after its file has disappeared.
  fs::remove(dir / "DejaVuSans-Bold.ttf");
  HFONT none = makeFont(14);
  // The directory is restored before the first assertion, so a failure cannot leave later tests
  // without fonts.
  wce::gdi::setFontDirectory(saved);
  fs::remove_all(dir);

  ASSERT_NE(onlyBold, nullptr);
  EXPECT_EQ(none, nullptr);
  Dib dib(1, 1);
  SelectObject(dib.dc(), bold);
  LONG boldWidth = extent(dib.dc(), u"Glintfall").cx;
  SelectObject(dib.dc(), onlyBold);
  EXPECT_EQ(extent(dib.dc(), u"Glintfall").cx, boldWidth);
  SelectObject(dib.dc(), font_);
  DeleteObject(bold);
  DeleteObject(onlyBold);
}

}  // namespace
