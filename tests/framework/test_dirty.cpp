// The dirty-region grid and the clip stack: invalidations into update and draw rectangles, cells
// covered by the forms above through their ages, full redraws, and nested clips.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "graphics_test_support.h"
#include "kz_blob.h"
#include "kz_plane.h"

namespace {

std::string show(const std::vector<KZRect>& rects) {
  std::string s;
  for (const KZRect& r : rects)
    s += "(" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.w) + "," +
         std::to_string(r.h) + ")";
  return s;
}

template <int N>
std::vector<KZRect> list(const KZFRectList<N>& l) {
  return std::vector<KZRect>(l.begin(), l.end());
}

class Dirty : public ::testing::Test {
 protected:
  void SetUp() override { wce::headless::reset(); }
  // The clip is kept by the core and the blob code, outside g, so one left behind by a test would
  // still be in force in the next.
  void TearDown() override {
    KZClearClipRect();
    KZClipBlobsToPlane();
  }
  // A 240 x 268 screen: cells of 12 x 14 pixels; the frame starts with nothing dirty.
  CKZFGraphics& grid() {
    // The order matters: initDirtyGrid() takes the cell size from the screen size and leaves a
    // full redraw pending, under which invalidate() marks nothing. clearDirty() ends that state.
    KZSetLogicalScreenSize(240, 268);
    g.initDirtyGrid();
    g.clearDirty();
    return g;
  }
  CKZFGraphics g{nullptr};
};

TEST_F(Dirty, CellsAreTheScreenDividedByTwentyRoundedUp) {
  struct Case {
    int16_t w, h;
    int cw, ch;
  } cases[] = {{240, 268, 12, 14}, {240, 240, 12, 12}, {800, 480, 40, 24}, {320, 320, 16, 16}, {400, 240, 20, 12},
               {250, 21, 13, 2}};
  // 250 / 20 is 12.5 and gives 13, and 21 / 20 gives 2: rounding down would leave a strip at the
  // right or bottom without a cell.
  for (const Case& c : cases) {
    KZSetLogicalScreenSize(c.w, c.h);
    g.initDirtyGrid();
    EXPECT_EQ(g.getCellWidth(), c.cw) << c.w;
    EXPECT_EQ(g.getCellHeight(), c.ch) << c.h;
    EXPECT_EQ(g.isFullRedraw(), 1) << "a new grid draws everything";
  }
}

TEST_F(Dirty, InvalidationsBecomeUpdateRectanglesMergedAlongRowsAndDownColumns) {
  struct Inv {
    int16_t x, y, w, h;
  };
  // Both ends of a mark count: x 0 with width 12 ends at 12, in column 1, so columns 0 and 1 give
  // 24 pixels plus the extra one, 25. Marks in columns 2 and 5 also take the gap between them, 4 x
  // 12 + 1 = 49. A width of -60 from x 100 ends in column 3, before its first column 8, so the
  // span is empty.
  struct Case {
    const char* name;
    std::vector<Inv> marks;
    std::vector<KZRect> update;
  } cases[] = {
      {"an edge on a cell boundary marks the next cell too", {{0, 0, 12, 14}}, {{0, 0, 25, 29}}},
      {"a row becomes one run, one pixel wider and taller", {{24, 0, 0, 0}, {60, 0, 0, 0}}, {{24, 0, 49, 15}}},
      {"equal runs of neighbouring rows merge", {{24, 0, 36, 0}, {24, 14, 36, 0}}, {{24, 0, 49, 29}}},
      {"the last column stops at the screen's edge", {{228, 0, 0, 0}}, {{228, 0, 12, 15}}},
      {"the last row stops at the screen's edge", {{0, 266, 0, 0}}, {{0, 266, 13, 2}}},
      {"a merged column stops at the bottom", {{0, 252, 0, 15}}, {{0, 252, 13, 16}}},
      {"runs of other widths stay apart", {{0, 0, 12, 0}, {0, 14, 24, 0}}, {{0, 0, 25, 15}, {0, 14, 37, 15}}},
      {"rows with a clean row between stay apart", {{0, 0, 0, 0}, {0, 28, 0, 0}}, {{0, 0, 13, 15}, {0, 28, 13, 15}}},
      {"everything, from outside the screen", {{-50, -50, 1000, 1000}}, {{0, 0, 240, 268}}},
      {"a rectangle past the 16-bit range is not wrapped around", {{32000, 0, 2000, 0}}, {{228, 0, 12, 15}}},
      {"a negative size marks nothing", {{100, 100, -60, 0}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CKZFGraphics& gr = grid();
    for (const Inv& m : c.marks) gr.invalidate(m.x, m.y, m.w, m.h);
    gr.buildUpdateRects();
    const std::vector<KZRect> got = list(gr.getUpdateRects());
    EXPECT_EQ(show(got), show(c.update));
  }
}

TEST_F(Dirty, BuildingTheUpdateFillsEachRowsRunAndADrawListOfNoCoverIsTheSame) {
  CKZFGraphics& gr = grid();
  gr.invalidate(24, 0, 0, 0);
  gr.invalidate(60, 0, 0, 0);
  // Bit n of a row's mask is column n: 24 / 12 = 2 and 60 / 12 = 5.
  EXPECT_EQ(gr.getDirtyMask(0), (1u << 2) | (1u << 5));
  gr.buildUpdateRects();
  EXPECT_EQ(gr.getDirtyMask(0), 0x3Cu) << "cells 3 and 4 became dirty";
  // The uncovered masks come from the cell ages, which are all zero here, so the draw list loses
  // nothing. buildDrawRects() works from these masks and runs after them.
  EXPECT_EQ(gr.buildUncoveredMasks(), 1);
  gr.buildDrawRects();
  EXPECT_EQ(show(list(gr.getDrawRects())), show(list(gr.getUpdateRects())));
}

TEST_F(Dirty, CoveredCellsAreLeftOutOfTheLowerFormsDrawingThroughTheirAges) {
  CKZFGraphics& gr = grid();
  gr.invalidate(0, 56, 239, 28);  // rows 4 to 6, every column
  gr.buildUpdateRects();
  EXPECT_EQ(show(list(gr.getUpdateRects())), show({{0, 56, 240, 43}}));

  // Preparation, top form first: a dialog over columns 5-14 and rows 5-12, then the screen.
  const KZRect dialog{60, 70, 120, 112}, screen{0, 0, 240, 268};
  // Each call ages the cells that are covered already and starts newly covered ones at 1. After
  // the screen is prepared, the dialog's cells are therefore at 2 and the others at 1.
  gr.ageCoveredCells(&dialog);
  EXPECT_EQ(gr.getCellAge(5, 5), 1);
  EXPECT_EQ(gr.getCellAge(4, 5), 0) << "a cell the dialog covers only in part";
  EXPECT_EQ(gr.getCellAge(15, 5), 0);
  EXPECT_EQ(gr.getCellAge(14, 12), 1);
  EXPECT_EQ(gr.getCellAge(14, 13), 0);
  gr.ageCoveredCells(&screen);
  EXPECT_EQ(gr.getCellAge(5, 5), 2);
  EXPECT_EQ(gr.getCellAge(0, 0), 1);

  // The screen draws: only what the dialog leaves uncovered.
  gr.unageCells();
  EXPECT_EQ(gr.buildUncoveredMasks(), 1);
  gr.buildDrawRects();
  // Row 4 is free across the whole screen. In rows 5 and 6 the dialog splits the run: columns 0 to
  // 4 give 60 + 1 pixels, while columns 15 to 19 end at the screen's edge and give 60.
  EXPECT_EQ(show(list(gr.getDrawRects())), show({{0, 56, 240, 15}, {0, 70, 61, 29}, {180, 70, 60, 29}}));
  EXPECT_EQ(gr.isDirty(100, 80, 1, 1), 0) << "under the dialog";
  EXPECT_EQ(gr.isDirty(10, 80, 1, 1), 1);
  EXPECT_EQ(gr.isDirty(100, 130, 1, 1), 0) << "uncovered but clean";

  // The dialog draws: nothing above it, so its draw list is the update list.
  gr.unageCells();
  // The second step down takes the dialog's cells from 1 to 0, and cells already at 0 stay
  // uncovered. One unageCells() for each prepared form keeps the ages in step with the drawing.
  gr.buildUncoveredMasks();
  gr.buildDrawRects();
  EXPECT_EQ(show(list(gr.getDrawRects())), show(list(gr.getUpdateRects())));
  EXPECT_EQ(gr.isDirty(100, 80, 1, 1), 1);

  gr.clearDirty();
  EXPECT_EQ(gr.getCellAge(5, 5), 0);
  EXPECT_EQ(gr.isDirty(10, 80, 1, 1), 0);
}

TEST_F(Dirty, AnEmptyFormRectangleCoversNothingButStillAgesTheCoveredCells) {
  CKZFGraphics& gr = grid();
  const KZRect dialog{60, 70, 120, 112}, empty{0, 0, 0, 0};
  gr.ageCoveredCells(&dialog);
  gr.ageCoveredCells(&empty);
  EXPECT_EQ(gr.getCellAge(5, 5), 2);
  EXPECT_EQ(gr.getCellAge(0, 0), 0);
}

TEST_F(Dirty, IsDirtyLooksOneCellAroundTheRectangle) {
  CKZFGraphics& gr = grid();
  gr.buildUncoveredMasks();
  gr.invalidate(120, 140, 0, 0);  // cell (10, 10)
  // column(x - 1) to column(x + width + 2), rows likewise.
  EXPECT_EQ(gr.isDirty(132, 140, 0, 0), 1) << "x - 1 reaches back into cell 10";
  // x - 1 = 132 is column 11, just past the dirty one. On the other side 100 + 17 + 2 = 119 is
  // still column 9, and one pixel more is column 10.
  EXPECT_EQ(gr.isDirty(133, 140, 0, 0), 0);
  EXPECT_EQ(gr.isDirty(100, 140, 17, 0), 0);
  EXPECT_EQ(gr.isDirty(100, 140, 18, 0), 1) << "x + width + 2 reaches cell 10";
  gr.invalidate(228, 0, 0, 0);
  EXPECT_EQ(gr.isDirty(32760, 0, 10, 0), 1) << "past the 16-bit range is still the last column, not the first";
}

TEST_F(Dirty, AFullRedrawIsAlwaysDirtyMarksNothingAndListsNothing) {
  CKZFGraphics& gr = grid();
  gr.setFullRedraw();
  gr.invalidate(0, 0, 10, 10);
  EXPECT_EQ(gr.getDirtyMask(0), 0u);
  EXPECT_EQ(gr.isDirty(100, 100, 1, 1), 1);
  gr.buildUpdateRects();
  gr.buildDrawRects();
  // Empty lists do not mean that nothing needs drawing here; isFullRedraw() tells the two cases
  // apart.
  EXPECT_EQ(gr.getUpdateRects().count, 0);
  EXPECT_EQ(gr.getDrawRects().count, 0);
  gr.clearDirty();
  EXPECT_EQ(gr.isFullRedraw(), 0);
}

TEST_F(Dirty, TheWorstCoverStillFitsTheDrawList) {
  CKZFGraphics& gr = grid();
  gr.invalidate(0, 0, 239, 267);
  gr.buildUpdateRects();
  // Every other cell covered, by a form over each: a checkerboard of uncovered cells.
  for (int c = 0; c < 20; ++c)
    for (int r = 0; r < 20; ++r)
      if ((c + r) % 2) {
        // The rectangle matches one cell exactly, as a cell covered in part would not age. Later
        // calls age the earlier cells further, but any age above 0 counts as covered.
        const KZRect cell{int16_t(c * 12), int16_t(r * 14), 12, 14};
        gr.ageCoveredCells(&cell);
      }
  gr.buildUncoveredMasks();
  gr.buildDrawRects();
  // Each of the 20 rows keeps ten free cells with a covered one between them, and the next row is
  // shifted by one column, so no runs join.
  EXPECT_EQ(gr.getDrawRects().count, 200);
}

// The core and the blobs hold separate clip rectangles; every push and pop has to move both.
bool clipIs(int16_t x, int16_t y, int16_t w, int16_t h) {
  KZRect core{}, blobs = _GetBlobClipRect();
  const bool on = KZGetClipRect(&core);
  return on && _GetBlobClipMode() == KZ_BLOB_CLIP_RECT && core.x == x && core.y == y && core.w == w && core.h == h &&
         blobs.x == x && blobs.y == y && blobs.w == w && blobs.h == h;
}

// With no clip the blobs follow the plane again, a different mode from the KZ_BLOB_CLIP_OFF that
// clearClip() leaves.
bool clipOff() {
  KZRect core{};
  return !KZGetClipRect(&core) && _GetBlobClipMode() == KZ_BLOB_CLIP_PLANE;
}

TEST_F(Dirty, ClipsNestByIntersectionAndPopBackToNone) {
  g.pushClip(0, 0, 100, 100);
  EXPECT_TRUE(clipIs(0, 0, 100, 100));
  g.pushClip(50, 50, 100, 100);
  EXPECT_TRUE(clipIs(50, 50, 50, 50));
  g.popClip();
  EXPECT_TRUE(clipIs(0, 0, 100, 100));
  g.popClip();
  EXPECT_TRUE(clipOff());
  EXPECT_EQ(g.getClipDepth(), 0);

  g.pushClip(0, 0, 100, 100);
  g.pushClip(200, 200, 10, 10);
  KZRect core{};
  KZGetClipRect(&core);
  EXPECT_LE(core.w, 0) << "outside the top hides everything";

  // setClip() replaces the stack instead of intersecting: the depth drops from 2 to 1, and the new
  // rectangle comes out whole although it lies outside the previous clip.
  g.setClip(5, 6, 7, 8);
  EXPECT_EQ(g.getClipDepth(), 1);
  EXPECT_TRUE(clipIs(5, 6, 7, 8));
  g.clearClip();
  EXPECT_EQ(_GetBlobClipMode(), KZ_BLOB_CLIP_OFF);
  EXPECT_FALSE(KZGetClipRect(&core));
  g.resetClip();
  EXPECT_TRUE(clipOff());
}

TEST_F(Dirty, ClipsDeeperThanTheStackHideDrawingUntilTheirPops) {
  // All these clips end at x 200, the right edge of the first, so number 31 runs from 31 to 200
  // and is 169 wide. The stack keeps 32; the last eight pushes are only counted, and need their
  // own pops.
  for (int i = 0; i < 40; ++i) g.pushClip(int16_t(i), 0, 200, 200);
  EXPECT_EQ(g.getClipDepth(), 40);
  KZRect core{};
  KZGetClipRect(&core);
  EXPECT_EQ(core.w, 0);
  for (int i = 0; i < 8; ++i) g.popClip();
  EXPECT_TRUE(clipIs(31, 0, 169, 200)) << "back on the deepest clip that was kept";
  for (int i = 0; i < 32; ++i) g.popClip();
  EXPECT_TRUE(clipOff());
}

}  // namespace
