// The game's screen modes and layout tables: the rows the game depends on, what every table must
// hold for the board and the drawing code, the selection of a table (and the unit scalers) by
// mode id, and the application's start failing for a mode outside the table.
#include <gtest/gtest.h>

#include <string>

#include "app_layout.h"
#include "headless/headless.h"
#include "kzf_application.h"
#include "kzf_graphics.h"

namespace {

const uint16_t kModeIds[kAppScreenModeCount] = {67, 68, 69, 70, 74, 75, 90, 91, 92, 93};

TEST(Layout, TheModeTableOffersTenSixteenBitModesInItsOrder) {
  const KZGraphicsModeEntry* table = nullptr;
  ASSERT_EQ(AppGetScreenModeTable(&table), 10);
  const int sizes[10][2] = {{240, 240}, {240, 320}, {320, 240}, {320, 320}, {480, 640},
                            {640, 480}, {480, 800}, {800, 480}, {240, 400}, {400, 240}};
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(table[i].modeId, kModeIds[i]);
    EXPECT_EQ(table[i].bitsPerPixel, 16);
    EXPECT_EQ(table[i].width, sizes[i][0]);
    EXPECT_EQ(table[i].height, sizes[i][1]);
    EXPECT_EQ(table[i].requirement, 0);
    // The source's columns were written for the same modes, in the same order.
    EXPECT_EQ(kAppLayoutColumns[i].modeId, kModeIds[i]);
    EXPECT_EQ(kAppLayoutColumns[i].width, sizes[i][0]);
    EXPECT_EQ(kAppLayoutColumns[i].height, sizes[i][1]);
  }
}

TEST(Layout, TheRowsTheGameDependsOnHoldTheirValuesInEveryMode) {
  struct Row {
    int entry;
    int values[10];
  } rows[] = {
      {APP_LAYOUT_SCREEN_HEIGHT, {240, 320, 240, 320, 640, 480, 800, 480, 400, 240}},
      {APP_LAYOUT_SCREEN_WIDTH, {240, 240, 320, 320, 480, 640, 480, 800, 240, 400}},
      {APP_LAYOUT_CELL_HEIGHT, {26, 26, 26, 34, 52, 52, 52, 52, 26, 26}},
      {APP_LAYOUT_CELL_WIDTH, {26, 26, 26, 34, 52, 52, 52, 52, 26, 26}},
      {APP_LAYOUT_BOARD_Y, {15, 50, 15, 26, 104, 37, 184, 37, 90, 16}},
      {APP_LAYOUT_BOARD_X, {27, 27, 66, 34, 52, 128, 52, 208, 27, 105}},
      {APP_LAYOUT_BOARD_SLIDE_START, {263, 263, 340, 350, 525, 680, 525, 840, 263, 420}},
      {APP_LAYOUT_MINIMISE_Y, {0, 0, 0, 0, 0, 0, 0, 3, 0, 0}},
      {APP_LAYOUT_MINIMISE_RIGHT_MARGIN, {2, 2, 2, 2, 3, 3, 3, 3, 2, 2}},
      {APP_LAYOUT_SCREEN_Y, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {APP_LAYOUT_SCREEN_X, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  static_assert(APP_LAYOUT_SCREEN_HEIGHT == 404 && APP_LAYOUT_BOARD_X == 231 && APP_LAYOUT_CELL_WIDTH == 326,
                "entry names keep their numbers");
  for (const Row& r : rows)
    for (int m = 0; m < 10; ++m)
      EXPECT_EQ(AppGetLayoutTable(kModeIds[m])[r.entry], r.values[m])
          << kAppLayoutEntryNames[r.entry] << " in mode " << kModeIds[m];
}

TEST(Layout, EveryTableFitsItsBoardGemsAndEffectsToItsScreen) {
  for (int m = 0; m < kAppScreenModeCount; ++m) {
    SCOPED_TRACE("mode " + std::to_string(kModeIds[m]));
    const int16_t* l = AppGetLayoutTable(kModeIds[m]);
    ASSERT_NE(l, nullptr);
    const int W = l[405], H = l[404];
    // The 8 x 8 board: for 240 x 240, x from 27 to 235 and y from 15 to 223.
    EXPECT_GE(l[231], 0);
    EXPECT_GE(l[230], 0);
    EXPECT_LE(l[231] + 8 * l[326], W);
    EXPECT_LE(l[230] + 8 * l[325], H);
    EXPECT_EQ(l[378], l[325]) << "gem height";
    EXPECT_EQ(l[379], l[326]) << "gem width";
    for (int e : {227, 228}) {
      EXPECT_GE(l[e], -5) << kAppLayoutEntryNames[e];
      EXPECT_LE(l[e], -2) << kAppLayoutEntryNames[e];
    }
    EXPECT_TRUE(l[323] == 0 || l[323] == 19 || l[323] == 38);
    EXPECT_GE(l[327], 4);
    EXPECT_LE(l[327], 8);
    EXPECT_GE(l[328], 2);
    EXPECT_LE(l[328], 4);
    EXPECT_GE(l[396], 1) << "the lightning's thickness";
    EXPECT_LE(l[396], 3);
    // The board background starts where its checkerboard lines up with the board's cells.
    EXPECT_EQ(l[210] + l[206], l[231]);
    EXPECT_EQ(l[209] + l[205], l[230]);
    // The panels slide between a resting top on the screen and a hidden top below it.
    EXPECT_LE(l[1] + l[364], H);
    EXPECT_EQ(l[3], H);
    EXPECT_LE(l[2] + l[365], W);
    // Whole-screen pictures: the strip, the title art, the map background.
    EXPECT_LE(l[307] + l[402], H);
    EXPECT_LE(l[320] + l[369], W);
    EXPECT_EQ(l[363], W);
    EXPECT_EQ(l[362], H);
  }
}

TEST(Layout, SelectingAModeInstallsItsScalersAndGivesItsTable) {
  struct Case {
    uint16_t modeId;
    int nx, ny;
    bool table;
  } cases[] = {
      {67, 86, 86, true},  {68, 86, 64, true},  {69, 64, 86, true},  {70, 64, 64, true},  {74, 43, 32, true},
      {75, 32, 43, true},  {90, 43, 26, true},  {91, 26, 43, true},  {92, 86, 52, true},  {93, 52, 86, true},
      {65, 117, 94, false}, {71, 64, 43, false}, {72, 43, 64, false}, {0, 128, 128, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modeId);
    CKZFApplication app;
    const int16_t* t = AppSelectScreenMode(&app, c.modeId);
    EXPECT_EQ(t != nullptr, c.table);
    if (t) {
      EXPECT_EQ(t, AppGetLayoutTable(c.modeId));
    }
    EXPECT_EQ(app.xToUnits(1), c.nx);
    EXPECT_EQ(app.yToUnits(1), c.ny);
  }
}

// An application whose graphics manager reports a given mode, and whose layout comes from the
// game's tables.
struct ModeGraphics : CKZFGraphics {
  ModeGraphics(CKZFObject* parent, uint16_t mode) : CKZFGraphics(parent), mode(mode) {}
  KZFResult init(int16_t count, const KZGraphicsModeEntry*) override {
    offered = count;
    return KZF_OK;
  }
  KZFResult shutdown() override { return KZF_OK; }
  uint16_t getScreenModeId() override { return mode; }
  uint16_t mode;
  int16_t offered = 0;
};

struct GameApp : CKZFApplication {
  explicit GameApp(uint16_t mode) : mode(mode) {}
  int16_t getScreenModeTable(const KZGraphicsModeEntry** table) override { return AppGetScreenModeTable(table); }
  const int16_t* selectScreenMode(uint16_t modeId) override { return AppSelectScreenMode(this, modeId); }
  KZFResult newGraphics(std::unique_ptr<CKZFGraphicsPort>& out) override {
    out.reset(graphics = new ModeGraphics(this, mode));
    return KZF_OK;
  }
  uint16_t mode;
  ModeGraphics* graphics = nullptr;  // the application's
};

TEST(Layout, TheApplicationStartsOnlyForAModeOfTheTable) {
  wce::headless::reset();
  {
    GameApp app(91);
    EXPECT_EQ(app.init(), 0);
    EXPECT_EQ(app.graphics->offered, 10);
    EXPECT_EQ(kzfLayout, AppGetLayoutTable(91));
    EXPECT_EQ(kzfLayout[405], 800);
    app.shutdown();
  }
  kzfLayout = nullptr;
  {
    GameApp app(71);
    EXPECT_EQ(app.init(), -1);
    EXPECT_EQ(kzfLayout, nullptr);
    EXPECT_EQ(app.m_running, 0);
    app.shutdown();
  }
}

}  // namespace
