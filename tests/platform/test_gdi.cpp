// GDI on DIB sections and windows: zeroed pixels where GDI draws, colours to RGB565, BitBlt
// clipped at every edge, between depths and within one surface, drawing and painting a window,
// object queries and selection, a bitmap deleted while selected, the DIB layouts taken, Polyline,
// Rectangle and the device caps of the emulated screen; the screen's changed rectangles and
// when they are presented.
#include <vector>

#include "gdi_internal.h"
#include "gdi_test_support.h"

namespace {

// Draws nothing of its own, so what a test finds in its window comes from the test's calls or from
// default handling.
LRESULT CALLBACK PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

// Registers the class on each call and ignores the result, so a test may open several windows; a
// failure shows up as a null window, which callers check where it matters.
HWND openWindow(int x, int y, int w, int h) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = u"GdiTest";
  RegisterClassW(&wc);
  return CreateWindowExW(0, u"GdiTest", u"", WS_VISIBLE, x, y, w, h, nullptr, nullptr, nullptr, nullptr);
}

// Two things are checked together: that the section starts out black and that GDI writes where
// at() reads. Were the two to disagree on the row length, an odd width would shift the later rows.
TEST_F(GdiTest, DibPixelsStartZeroedAndAreWhereGdiDraws) {
  Dib dib(5, 3);  // odd width: rows are two bytes aligned, as the program addresses them
  ASSERT_NE(dib.bits(), nullptr);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(dib.at(x, y), 0) << x << "," << y;

  // Right and bottom are exclusive, so this fills only x = 1 and 2 of row 1.
  fillRect(dib.dc(), 1, 1, 3, 2, RGB(255, 0, 0));
  Dib source(2, 2);
  source.at(0, 0) = 0x1234;
  source.at(1, 1) = 0x4321;
  // Zero pixels are copied like others: the 2 x 2 source covers columns 3 and 4 of rows 0 and 1,
  // though only its diagonal is non-zero.
  BitBlt(dib.dc(), 3, 0, 2, 2, source.dc(), 0, 0, SRCCOPY);

  const uint16_t want[3][5] = {{0, 0, 0, 0x1234, 0}, {0, 0xF800, 0xF800, 0, 0x4321}, {0, 0, 0, 0, 0}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(dib.at(x, y), want[y][x]) << x << "," << y;
}

// Channels lose their low bits by truncation, without rounding. RGB(7, 3, 7) falls to 0, while
// RGB(8, 4, 8) is the smallest step in each channel: 1 << 11 | 1 << 5 | 1 = 0x0821.
TEST_F(GdiTest, ColourrefBecomesRgb565) {
  struct Case {
    COLORREF colour;
    uint16_t rgb565;
  } cases[] = {
      {RGB(0, 0, 0), 0x0000},       {RGB(255, 255, 255), 0xFFFF}, {RGB(255, 0, 0), 0xF800},
      {RGB(0, 255, 0), 0x07E0},     {RGB(0, 0, 255), 0x001F},     {RGB(0x80, 0x80, 0x80), 0x8410},
      {RGB(7, 3, 7), 0x0000},       {RGB(8, 4, 8), 0x0821},       {RGB(0xF8, 0xFC, 0xF8), 0xFFFF},
      {0xFF000000u | RGB(0, 0, 255), 0x001F},  // the top byte is not a colour
  };
  Dib dib(1, 1);
  for (const Case& c : cases) {
    fillRect(dib.dc(), 0, 0, 1, 1, c.colour);
    EXPECT_EQ(dib.at(0, 0), c.rgb565) << std::hex << c.colour;
  }
  // Stock brushes and a 32-bit target.
  Dib wide(1, 1, 32);
  RECT all{0, 0, 1, 1};
  FillRect(wide.dc(), &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(wide.at32(0, 0), 0x00FFFFFFu);
  fillRect(wide.dc(), 0, 0, 1, 1, RGB(0x12, 0x34, 0x56));
  // A COLORREF keeps red in its low byte, but the 32-bit pixel keeps blue there, so the value
  // 0x00563412 has to be stored as 0x00123456.
  EXPECT_EQ(wide.at32(0, 0), 0x00123456u);
  // The last case left 0x001F in this pixel, so the black fill has something to change.
  FillRect(dib.dc(), &all, HBRUSH(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(dib.at(0, 0), 0);
  // A null brush must leave the black pixel as it is.
  FillRect(dib.dc(), &all, HBRUSH(GetStockObject(NULL_BRUSH)));
  EXPECT_EQ(dib.at(0, 0), 0);
}

// Every pixel of the target either took the source pixel that lands on it or kept the guard
// value; the sanitizer catches any access outside either surface.
TEST_F(GdiTest, BitBltClipsToBothSurfacesAtEveryEdge) {
  // Target position, size and source position of one copy. The target is 7 x 6 and the source 5 x
  // 4, so a case can run over the edges of either or both.
  struct Case {
    int x, y, w, h, sx, sy;
  } cases[] = {
      {2, 2, 3, 3, 0, 0},     // inside
      {-2, 1, 5, 3, 0, 0},    // off the target's left
      {1, -3, 4, 5, 0, 0},    // off the target's top
      {5, 1, 6, 3, 0, 0},     // off the target's right
      {1, 4, 3, 9, 0, 0},     // off the target's bottom
      {-4, -4, 20, 20, -4, -4},  // larger than both, everything cut
      {1, 1, 4, 4, -2, 0},    // source rectangle starts left of the source
      {1, 1, 4, 4, 0, -3},    // and above it
      {0, 0, 7, 6, 3, 2},     // runs past the source's right and bottom
      {7, 0, 3, 3, 0, 0},     // wholly right of the target
      {0, 6, 3, 3, 0, 0},     // wholly below it
      {0, 0, 3, 3, 5, 0},     // wholly right of the source
      {0, 0, 3, 3, 0, -3},    // wholly above the source
      {1, 1, 0, 3, 0, 0},     // empty
      {1, 1, -3, 3, 0, 0},    // negative size
      {-2147483647, 0, 10, 3, 0, 0},  // far away
  };
  // Cannot be mistaken for a copied pixel, as the source values run from 0x100 to 0x134.
  const uint16_t guard = 0xBEEF;
  Dib source(5, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) source.at(x, y) = uint16_t(0x100 + y * 16 + x);
  Dib target(7, 6);
  for (const Case& c : cases) {
    target.fillWith(guard);
    // Success is expected even when clipping leaves nothing, and for empty or negative sizes.
    EXPECT_TRUE(BitBlt(target.dc(), c.x, c.y, c.w, c.h, source.dc(), c.sx, c.sy, SRCCOPY));
    for (int py = 0; py < 6; ++py)
      for (int px = 0; px < 7; ++px) {
        // Works out anew which source pixel lands here. For the case at x = -2, y = 1, target
        // pixel (0, 1) takes source pixel (2, 0), which is 0x102. The sums need 64 bits: with x =
        // -2147483647, px - x passes the range of int from px = 1 on.
        int64_t sx = int64_t(px) - c.x + c.sx, sy = int64_t(py) - c.y + c.sy;
        bool inRect = px >= int64_t(c.x) && px < int64_t(c.x) + c.w && py >= c.y && py < c.y + c.h;
        bool inSource = sx >= 0 && sx < 5 && sy >= 0 && sy < 4;
        // A pixel may change only if it lies in the target rectangle and its source pixel exists;
        // failing either, the guard has to survive.
        uint16_t want = inRect && inSource ? uint16_t(0x100 + sy * 16 + sx) : guard;
        ASSERT_EQ(target.at(px, py), want)
            << "case " << c.x << "," << c.y << " " << c.w << "x" << c.h << " from " << c.sx << "," << c.sy
            << " at " << px << "," << py;
      }
  }
  // Unsupported raster operations and a null source are reported as failures, unlike copies that
  // are merely clipped away.
  EXPECT_FALSE(BitBlt(target.dc(), 0, 0, 1, 1, source.dc(), 0, 0, 0x00EE0086u));  // not SRCCOPY
  EXPECT_FALSE(BitBlt(target.dc(), 0, 0, 1, 1, nullptr, 0, 0, SRCCOPY));
}

TEST_F(GdiTest, BitBltConvertsBetweenDepths) {
  Dib wide(3, 1, 32);
  Dib narrow(3, 1);
  wide.at32(0, 0) = 0x00FF8040;
  wide.at32(1, 0) = 0xAA00FF00;  // the top byte is not a colour
  wide.at32(2, 0) = 0x00070307;
  BitBlt(narrow.dc(), 0, 0, 3, 1, wide.dc(), 0, 0, SRCCOPY);
  // 0xFF, 0x80 and 0x40 are cut to 31, 32 and 8, which gives 0xF800 | 0x0400 | 0x0008.
  EXPECT_EQ(narrow.at(0, 0), 0xFC08);
  EXPECT_EQ(narrow.at(1, 0), 0x07E0);
  EXPECT_EQ(narrow.at(2, 0), 0x0000);

  narrow.at(0, 0) = 0xF800;
  narrow.at(1, 0) = 0x8410;
  narrow.at(2, 0) = 0xFFFF;
  BitBlt(wide.dc(), 0, 0, 3, 1, narrow.dc(), 0, 0, SRCCOPY);
  EXPECT_EQ(wide.at32(0, 0), 0x00FF0000u);
  // Widening repeats a channel's high bits in the low ones. Red 16 becomes 16 << 3 | 16 >> 2 =
  // 0x84 and green 32 becomes 32 << 2 | 32 >> 4 = 0x82. That is also how full 565 white reaches
  // 0xFF in each channel instead of stopping at 0xF8.
  EXPECT_EQ(wide.at32(1, 0), 0x00848284u);
  EXPECT_EQ(wide.at32(2, 0), 0x00FFFFFFu);
}

TEST_F(GdiTest, BitBltWithinOneSurfaceCopiesAsIfThroughABuffer) {
  Dib dib(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) dib.at(x, y) = uint16_t(y * 4 + x);
  // Source and target overlap. Copying from the top left onwards would overwrite (1, 1) with 0
  // before it is read for (2, 2), which should get 5.
  BitBlt(dib.dc(), 1, 1, 3, 3, dib.dc(), 0, 0, SRCCOPY);  // down and right by one
  for (int y = 1; y < 4; ++y)
    for (int x = 1; x < 4; ++x) EXPECT_EQ(dib.at(x, y), (y - 1) * 4 + (x - 1)) << x << "," << y;
  // The opposite shift needs the opposite order, so a copy that handles just one direction fails
  // one of the two.
  BitBlt(dib.dc(), 0, 0, 3, 3, dib.dc(), 1, 1, SRCCOPY);  // and back up
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(dib.at(x, y), y * 4 + x) << x << "," << y;
}

TEST_F(GdiTest, DrawingIntoAWindowIsPresentedAtTheWindowsPlace) {
  HWND w = openWindow(10, 20, 50, 40);
  ASSERT_NE(w, nullptr);
  HDC dc = GetDC(w);
  ASSERT_NE(dc, nullptr);
  // Opening the window may already have presented something, so later counts are relative to this
  // one.
  int before = wce::headless::presentCount();
  // Reaches past the window on each side. No message is being handled here, so the drawing is
  // presented at once, as a single frame.
  fillRect(dc, -5, -5, 100, 100, RGB(0, 0, 255));
  EXPECT_EQ(wce::headless::presentCount(), before + 1);
  EXPECT_EQ(wce::headless::frameWidth(), 240);
  EXPECT_EQ(wce::headless::frameHeight(), 320);
  EXPECT_EQ(wce::headless::pixel(10, 20), 0x001F);
  // The window starts at (10, 20) and is 50 x 40, which makes (59, 59) its last pixel.
  EXPECT_EQ(wce::headless::pixel(59, 59), 0x001F);
  EXPECT_NE(wce::headless::pixel(9, 20), 0x001F);  // the window's rectangle bounds it
  EXPECT_NE(wce::headless::pixel(60, 59), 0x001F);
  EXPECT_NE(wce::headless::pixel(10, 60), 0x001F);

  Dib picture(4, 4);
  picture.fillWith(0x07E0);
  BitBlt(dc, 1, 2, 4, 4, picture.dc(), 0, 0, SRCCOPY);
  EXPECT_EQ(wce::headless::presentCount(), before + 2);
  // Window position (1, 2) is screen position (11, 22), and the 4 x 4 picture ends at (14, 25).
  EXPECT_EQ(wce::headless::pixel(11, 22), 0x07E0);
  EXPECT_EQ(wce::headless::pixel(14, 25), 0x07E0);
  EXPECT_EQ(wce::headless::pixel(15, 25), 0x001F);

  // The window's context reads back the screen at the window's place.
  Dib back(2, 1);
  // Reads window pixels (4, 2) and (5, 2): the picture's last column and the blue right beside it.
  BitBlt(back.dc(), 0, 0, 2, 1, dc, 4, 2, SRCCOPY);
  EXPECT_EQ(back.at(0, 0), 0x07E0);
  EXPECT_EQ(back.at(1, 0), 0x001F);
  EXPECT_EQ(ReleaseDC(w, dc), 1);

  // Drawing into memory shows nothing.
  int shown = wce::headless::presentCount();
  fillRect(picture.dc(), 0, 0, 4, 4, RGB(255, 0, 0));
  EXPECT_EQ(wce::headless::presentCount(), shown);
}

// Two rectangles become one when their bounding box covers no more pixels than the two have in
// total. Sharing a row: 60 + 50 = 110 against a box of 100, so they join. The diagonal pair: 100 +
// 100 against 400, so they stay apart. In the bridge case the first two stay apart until the third
// arrives; the result of one join then has to be tried against the rest. Empty and inverted
// rectangles are dropped.
TEST(ChangedRects, JoinWhatCostsNoMorePixelsAndKeepTheRestApart) {
  struct Case {
    const char* what;
    std::vector<RECT> added;
    std::vector<RECT> kept;
  } cases[] = {
      {"inside another", {{0, 0, 10, 10}, {2, 2, 5, 5}}, {{0, 0, 10, 10}}},
      {"around another", {{2, 2, 5, 5}, {0, 0, 10, 10}}, {{0, 0, 10, 10}}},
      {"one above the other", {{0, 0, 10, 5}, {0, 5, 10, 10}}, {{0, 0, 10, 10}}},
      {"sharing a row", {{0, 0, 10, 6}, {0, 5, 10, 10}}, {{0, 0, 10, 10}}},
      {"far apart", {{0, 0, 10, 10}, {100, 100, 110, 110}}, {{0, 0, 10, 10}, {100, 100, 110, 110}}},
      {"a diagonal pair", {{0, 0, 10, 10}, {10, 10, 20, 20}}, {{0, 0, 10, 10}, {10, 10, 20, 20}}},
      {"a bridge joins three", {{0, 0, 10, 10}, {20, 0, 30, 10}, {10, 0, 20, 10}}, {{0, 0, 30, 10}}},
      {"empty ones", {{5, 5, 5, 9}, {3, 3, 1, 1}}, {}},
  };
  for (const Case& c : cases) {
    wce::gdi::ChangedRects rects;
    for (const RECT& r : c.added) rects.add(r);
    std::vector<RECT> got(rects.data(), rects.data() + rects.size());
    // With the counts equal, finding each wanted rectangle is enough, so the order in which they
    // are kept stays free.
    ASSERT_EQ(got.size(), c.kept.size()) << c.what;
    for (const RECT& want : c.kept) {
      bool found = false;
      for (const RECT& r : got)
        found = found || (r.left == want.left && r.top == want.top && r.right == want.right && r.bottom == want.bottom);
      EXPECT_TRUE(found) << c.what << ": " << want.left << "," << want.top << " - " << want.right << "," << want.bottom;
    }
  }
}

// Small scattered rectangles that mostly cannot be joined for free, so the list has to reach its
// limit. Beyond kMost it must join at the cost of extra pixels, yet lose nothing that was added.
TEST(ChangedRects, ManyScatteredOnesStayFewAndCoverEverything) {
  wce::gdi::ChangedRects rects;
  std::vector<RECT> added;
  for (int i = 0; i < 60; ++i) {
    const LONG x = (i * 37) % 220, y = (i * 53) % 300;
    added.push_back(RECT{x, y, x + 3, y + 2});
    rects.add(added.back());
  }
  EXPECT_LE(rects.size(), wce::gdi::ChangedRects::kMost);
  for (const RECT& a : added) {
    bool covered = false;
    for (size_t i = 0; i < rects.size(); ++i) {
      const RECT& r = rects.data()[i];
      // One kept rectangle has to contain the whole of the added one; being covered piecewise by
      // several does not count.
      covered = covered || (r.left <= a.left && r.top <= a.top && r.right >= a.right && r.bottom >= a.bottom);
    }
    EXPECT_TRUE(covered) << a.left << "," << a.top;
  }
}

namespace {
// Draws three rectangles onto the screen while it handles WM_APP, noting what was presented by then.
int g_presentsWhileDrawing = -1;
// A free function, because a window procedure is no member of GdiTest and cannot reach its
// protected fillRect.
void fill(HDC dc, RECT r, COLORREF c) {
  HBRUSH brush = CreateSolidBrush(c);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}
// Draws only on WM_APP, so the test decides when. The present count is taken after the last fill
// but still inside the handler, which lets the test tell a frame shown during drawing from one
// shown after it.
LRESULT CALLBACK DrawingProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m != WM_APP) return DefWindowProcW(w, m, wp, lp);
  HDC dc = GetDC(w);
  fill(dc, RECT{0, 0, 20, 10}, RGB(255, 0, 0));
  fill(dc, RECT{0, 10, 20, 20}, RGB(0, 255, 0));  // joins the first: 20 x 20
  fill(dc, RECT{100, 100, 110, 105}, RGB(0, 0, 255));
  ReleaseDC(w, dc);
  g_presentsWhileDrawing = wce::headless::presentCount();
  return 0;
}
}  // namespace

TEST_F(GdiTest, WhatAMessageDrawsIsPresentedOnceWhenItHasBeenHandled) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DrawingProc;
  wc.lpszClassName = u"GdiDrawing";
  RegisterClassW(&wc);
  HWND w = CreateWindowExW(0, u"GdiDrawing", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  // The screen has been shown (a new one is shown whole), and nothing else waits to be shown.
  HDC dc = GetDC(w);
  // A draw outside any message, followed by emptying the queue, gets rid of pending paints and
  // frames that would otherwise be counted below.
  fill(dc, RECT{0, 0, 1, 1}, RGB(0, 0, 0));
  ReleaseDC(w, dc);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  const int before = wce::headless::presentCount();
  const uint64_t pixels = wce::headless::presentedPixels();
  // Posted and then dispatched, so the drawing happens inside DispatchMessageW, whose return is
  // the point by which the frame has to be out.
  PostMessageW(w, WM_APP, 0, 0);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE));
  DispatchMessageW(&msg);
  EXPECT_EQ(g_presentsWhileDrawing, before) << "presented before the message was handled";
  EXPECT_EQ(wce::headless::presentCount(), before + 1);
  // The first two fills join into 20 x 20 and the third stays apart at 10 x 5, so 450 pixels are
  // presented, not the 240 x 320 screen or one box around everything.
  EXPECT_EQ(wce::headless::presentedPixels() - pixels, uint64_t(20 * 20 + 10 * 5));
  EXPECT_EQ(wce::headless::pixel(5, 15), 0x07E0);
  EXPECT_EQ(wce::headless::pixel(105, 102), 0x001F);
  DestroyWindow(w);
}

// Takes the same route as a WM_PAINT handler, with the drawing between BeginPaint and EndPaint and
// the frame examined only afterwards.
TEST_F(GdiTest, PaintingDrawsThroughTheWindowsContext) {
  HWND w = openWindow(0, 0, 240, 320);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  ASSERT_NE(dc, nullptr);
  // The end point of a line is not drawn, so x = 240 is needed to light the last column, 239.
  POINT line[2] = {{0, 5}, {240, 5}};
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  HGDIOBJ old = SelectObject(dc, pen);
  Polyline(dc, line, 2);
  SelectObject(dc, old);
  DeleteObject(pen);
  EndPaint(w, &ps);
  EXPECT_EQ(wce::headless::pixel(0, 5), 0xFFFF);
  EXPECT_EQ(wce::headless::pixel(239, 5), 0xFFFF);
}

// The size passed in chooses the answer: a DIB section fills a whole DIBSECTION or just the BITMAP
// at its front, and the return value is the number of bytes filled.
TEST_F(GdiTest, GetObjectDescribesBothKindsOfBitmap) {
  Dib dib(7, 3);
  DIBSECTION ds{};
  ASSERT_EQ(GetObjectW(dib.bitmap(), sizeof ds, &ds), int(sizeof ds));
  EXPECT_EQ(ds.dsBm.bmBits, dib.bits());
  EXPECT_EQ(ds.dsBm.bmWidth, 7);
  EXPECT_EQ(ds.dsBm.bmHeight, 3);
  EXPECT_EQ(ds.dsBm.bmWidthBytes, 14);
  EXPECT_EQ(ds.dsBm.bmBitsPixel, 16);
  // The header keeps the sign that marks the rows as top-down, while bmHeight above gives the
  // plain 3.
  EXPECT_EQ(ds.dsBmih.biHeight, -3);
  EXPECT_EQ(ds.dsBitfields[0], 0xF800u);
  BITMAP bm{};
  ASSERT_EQ(GetObjectW(dib.bitmap(), sizeof bm, &bm), int(sizeof bm));
  EXPECT_EQ(bm.bmBits, dib.bits());

  Dib wide(3, 2, 32);
  ASSERT_EQ(GetObjectW(wide.bitmap(), sizeof bm, &bm), int(sizeof bm));
  EXPECT_EQ(bm.bmWidthBytes, 12);
  EXPECT_EQ(bm.bmBitsPixel, 32);

  // A compatible bitmap tells no pixel pointer, yet takes GDI drawing.
  HBITMAP plain = CreateCompatibleBitmap(nullptr, 6, 4);
  ASSERT_NE(plain, nullptr);
  // Room for a DIBSECTION is offered, but only a BITMAP comes back. It sits at the start of the
  // structure, which is why the copy below can take it from there.
  ASSERT_EQ(GetObjectW(plain, sizeof ds, &ds), int(sizeof bm));
  memcpy(&bm, &ds, sizeof bm);
  EXPECT_EQ(bm.bmBits, nullptr);
  EXPECT_EQ(bm.bmWidth, 6);
  EXPECT_EQ(bm.bmHeight, 4);
  EXPECT_EQ(bm.bmBitsPixel, 16);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, plain);
  fillRect(dc, 0, 0, 6, 4, RGB(0, 255, 0));
  BitBlt(dib.dc(), 0, 0, 7, 3, dc, 0, 0, SRCCOPY);
  EXPECT_EQ(dib.at(5, 2), 0x07E0);
  // The copy asks for 7 columns and the bitmap has 6, so the last column keeps its zero.
  EXPECT_EQ(dib.at(6, 2), 0);
  SelectObject(dc, old);
  DeleteDC(dc);
  EXPECT_TRUE(DeleteObject(plain));
  // The handle of a deleted bitmap gives 0 and no stale description.
  EXPECT_EQ(GetObjectW(plain, sizeof bm, &bm), 0);
  EXPECT_EQ(GetObjectW(dib.bitmap(), 4, &bm), 0);  // too small for a BITMAP
}

// Each call has to hand back the object of the same kind it replaced, since callers use that to
// restore the context. A new memory context starts with a bitmap of its own, the white brush and
// the black pen.
TEST_F(GdiTest, SelectObjectReturnsWhatWasSelectedBefore) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP first = CreateCompatibleBitmap(nullptr, 2, 2);
  HBITMAP second = CreateCompatibleBitmap(nullptr, 2, 2);
  HGDIOBJ original = SelectObject(dc, first);
  ASSERT_NE(original, nullptr);
  EXPECT_EQ(SelectObject(dc, second), first);
  // Putting the original back frees both bitmaps from the context, so they can be deleted at the
  // end.
  EXPECT_EQ(SelectObject(dc, original), second);

  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  EXPECT_EQ(SelectObject(dc, brush), GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(SelectObject(dc, GetStockObject(NULL_BRUSH)), brush);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
  EXPECT_EQ(SelectObject(dc, pen), GetStockObject(BLACK_PEN));
  EXPECT_EQ(SelectObject(dc, GetStockObject(WHITE_PEN)), pen);

  // A window's context takes pens and brushes, not bitmaps.
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(SelectObject(screen, first), nullptr);
  // The white brush comes back here as well, because selections belong to one context and those
  // made in the memory context do not carry over.
  EXPECT_EQ(SelectObject(screen, brush), GetStockObject(WHITE_BRUSH));
  ReleaseDC(nullptr, screen);

  EXPECT_EQ(SelectObject(dc, nullptr), nullptr);
  EXPECT_EQ(SelectObject(nullptr, brush), nullptr);
  // The context goes first, so that none of the objects deleted next is still selected in it.
  DeleteDC(dc);
  for (HGDIOBJ o : {HGDIOBJ(first), HGDIOBJ(second), HGDIOBJ(brush), HGDIOBJ(pen)}) EXPECT_TRUE(DeleteObject(o));
  EXPECT_FALSE(DeleteObject(brush));  // already gone
}

// The core deletes a plane's bitmap while it may still be its drawing target.
TEST_F(GdiTest, ABitmapDeletedWhileSelectedLivesUntilDeselected) {
  // Deletion takes effect in two steps. The handle is dead at once: GetObjectW and selection into
  // another context refuse it. The pixels stay until the context that holds the bitmap selects
  // something else.
  HDC dc = CreateCompatibleDC(nullptr);
  DibHeader h = dibHeader(4, 4, 16);
  void* bits = nullptr;
  HBITMAP b = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&h), DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ original = SelectObject(dc, b);
  EXPECT_TRUE(DeleteObject(b));
  BITMAP bm;
  EXPECT_EQ(GetObjectW(b, sizeof bm, &bm), 0);
  fillRect(dc, 0, 0, 4, 4, RGB(255, 255, 255));  // still draws into the live pixels
  // Index 15 is the last pixel of the 4 x 4 surface, 3 * 4 + 3, so the fill reached all the way
  // through.
  EXPECT_EQ(static_cast<uint16_t*>(bits)[15], 0xFFFF);
  HDC other = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SelectObject(other, b), nullptr);
  // The old handle is still returned, but from here on `bits` must not be read.
  EXPECT_EQ(SelectObject(dc, original), b);  // freed now
  DeleteDC(other);
  DeleteDC(dc);
}

// Each refused case differs from an accepted layout in what its name says. The huge one would need
// 100000 * 100000 * 4 = 40,000,000,000 bytes, more than 32 bits can count.
TEST_F(GdiTest, CreateDibSectionTakesOnlyTheLayoutsTheProgramUses) {
  struct Case {
    const char* what;
    int width, height, bpp;
    DWORD compression;
    DWORD masks[3];
    UINT usage;
    bool ok;
  } cases[] = {
      {"16-bit 565", 3, 2, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, DIB_RGB_COLORS, true},
      {"32-bit fields", 3, 2, 32, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}, DIB_RGB_COLORS, true},
      {"32-bit plain", 3, 2, 32, BI_RGB, {0, 0, 0}, DIB_RGB_COLORS, true},
      {"16-bit 555", 3, 2, 16, BI_RGB, {0, 0, 0}, DIB_RGB_COLORS, false},
      {"16-bit other masks", 3, 2, 16, BI_BITFIELDS, {0x7C00, 0x03E0, 0x001F}, DIB_RGB_COLORS, false},
      {"24-bit", 3, 2, 24, BI_RGB, {0, 0, 0}, DIB_RGB_COLORS, false},
      {"bottom-up", 3, -2, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, DIB_RGB_COLORS, false},
      {"no width", 0, 2, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, DIB_RGB_COLORS, false},
      {"huge", 100000, 100000, 32, BI_RGB, {0, 0, 0}, DIB_RGB_COLORS, false},
      {"palette usage", 3, 2, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, 1, false},
  };
  for (const Case& c : cases) {
    // The helper negates the height, so the case with -2 yields a positive biHeight, which means
    // bottom-up. Compression and masks are then overwritten with the case's own.
    DibHeader h = dibHeader(c.width, c.height, c.bpp);
    h.header.biCompression = c.compression;
    memcpy(h.masks, c.masks, sizeof h.masks);
    // Starts as non-null, so that a refused call is seen to clear the pointer and not just to
    // leave it alone.
    void* bits = reinterpret_cast<void*>(1);
    HBITMAP b = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&h), c.usage, &bits, nullptr, 0);
    EXPECT_EQ(b != nullptr, c.ok) << c.what;
    EXPECT_EQ(bits != nullptr, c.ok) << c.what;
    if (b != nullptr) DeleteObject(b);
  }
  EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(LoadBitmapW(nullptr, MAKEINTRESOURCE(2005)), nullptr);
}

// Each segment leaves out its end point, but the next one starts there, so corners are drawn once
// and only the path's last point, (2, 7), stays dark. The three segments light 4 + 3 + 3 = 10
// pixels.
TEST_F(GdiTest, PolylineDrawsOnePixelSegmentsWithoutTheirEndPoint) {
  Dib dib(8, 8);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  HGDIOBJ old = SelectObject(dib.dc(), pen);
  POINT path[] = {{1, 1}, {5, 1}, {5, 4}, {2, 7}};
  EXPECT_TRUE(Polyline(dib.dc(), path, 4));
  std::vector<std::pair<int, int>> lit;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if (dib.at(x, y) == 0xFFFF) lit.push_back({x, y});
  // Row by row, as read above.
  std::vector<std::pair<int, int>> want = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {5, 2},
                                           {5, 3}, {5, 4}, {4, 5}, {3, 6}};
  EXPECT_EQ(lit, want);

  // Lines that leave the surface are cut; a null pen draws nothing; one point is no line.
  dib.fillWith(0);
  // Falls one row for every two columns and passes through (0, 0), so it crosses all eight columns
  // and also meets (2, 1) and (6, 3). Both ends lie far outside, so cutting the line must not
  // change its slope.
  POINT across[] = {{-100, -50}, {300, 150}};
  EXPECT_TRUE(Polyline(dib.dc(), across, 2));
  int count = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) count += dib.at(x, y) == 0xFFFF;
  EXPECT_EQ(count, 8);  // one pixel a column
  EXPECT_EQ(dib.at(0, 0), 0xFFFF);
  EXPECT_EQ(dib.at(2, 1), 0xFFFF);
  EXPECT_EQ(dib.at(6, 3), 0xFFFF);
  EXPECT_FALSE(Polyline(dib.dc(), across, 1));
  SelectObject(dib.dc(), GetStockObject(NULL_PEN));
  dib.fillWith(0);
  // With the null pen the path leaves (2, 1) dark, a pixel the white pen lit before.
  Polyline(dib.dc(), path, 4);
  EXPECT_EQ(dib.at(2, 1), 0);
  SelectObject(dib.dc(), old);
  DeleteObject(pen);
}

// Right and bottom are exclusive: (1, 0) to (5, 4) covers columns 1 to 4 and rows 0 to 3, with the
// pen on the outermost pixels. A null pen does not leave its border to the brush: the fill shrinks
// by one more column and row, to columns 1 to 3 and rows 0 to 2.
TEST_F(GdiTest, RectangleOutlinesWithThePenAndFillsWithTheBrush) {
  // Pen red, brush blue and the untouched guard, named this briefly so that the tables below read
  // as pictures.
  const uint16_t P = 0xF800, B = 0x001F, _ = 0xBEEF;
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
  struct Case {
    const char* what;
    bool pen, brush;
    int l, t, r, b;
    uint16_t want[5][6];
  } cases[] = {
      {"pen and brush", true, true, 1, 0, 5, 4,
       {{_, P, P, P, P, _}, {_, P, B, B, P, _}, {_, P, B, B, P, _}, {_, P, P, P, P, _}, {_, _, _, _, _, _}}},
      {"null brush", true, false, 1, 0, 5, 4,
       {{_, P, P, P, P, _}, {_, P, _, _, P, _}, {_, P, _, _, P, _}, {_, P, P, P, P, _}, {_, _, _, _, _, _}}},
      {"null pen", false, true, 1, 0, 5, 4,
       {{_, B, B, B, _, _}, {_, B, B, B, _, _}, {_, B, B, B, _, _}, {_, _, _, _, _, _}, {_, _, _, _, _, _}}},
      {"beyond the surface", true, true, -1, -1, 7, 3,
       {{B, B, B, B, B, B}, {B, B, B, B, B, B}, {P, P, P, P, P, P}, {_, _, _, _, _, _}, {_, _, _, _, _, _}}},
  };
  Dib dib(6, 5);
  for (const Case& c : cases) {
    // Refilled for each case, so that pixels drawn by the one before cannot pass for this one's.
    // In the case beyond the surface only the bottom border, row 2, is visible; the other three
    // sides fall outside.
    dib.fillWith(_);
    HGDIOBJ oldPen = SelectObject(dib.dc(), c.pen ? pen : GetStockObject(NULL_PEN));
    HGDIOBJ oldBrush = SelectObject(dib.dc(), c.brush ? brush : GetStockObject(NULL_BRUSH));
    EXPECT_TRUE(Rectangle(dib.dc(), c.l, c.t, c.r, c.b));
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) EXPECT_EQ(dib.at(x, y), c.want[y][x]) << c.what << " at " << x << "," << y;
    // Both selections are undone before the next case and before the pen and brush are deleted.
    SelectObject(dib.dc(), oldPen);
    SelectObject(dib.dc(), oldBrush);
  }
  DeleteObject(pen);
  DeleteObject(brush);
}

TEST_F(GdiTest, DeviceCapsReportTheEmulatedScreen) {
  wce::DeviceOptions vga;
  vga.screenWidth = 480;
  vga.screenHeight = 640;
  // Replaces the default device that SetUp installed; the contexts are created after it, so they
  // belong to the larger screen.
  wce::headless::reset(vga);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  // The memory context reports the size of the screen, not that of the bitmap selected in it.
  for (HDC dc : {screen, memory}) {
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 16);
    EXPECT_EQ(GetDeviceCaps(dc, PLANES), 1);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 480);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 640);
  }
  // Exactly the last pixel of the 480 x 640 screen, which shows that the frame really has the
  // reported size.
  fillRect(screen, 479, 639, 480, 640, RGB(255, 255, 255));
  EXPECT_EQ(wce::headless::frameWidth(), 480);
  EXPECT_EQ(wce::headless::pixel(479, 639), 0xFFFF);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  // A released context is no longer valid, so the query gives 0.
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 0);
}

}  // namespace
