// Whole frames on the headless device in each of the game's ten screen modes: the graphics
// manager chooses the mode, draws a test pattern through its pipe (a gradient, the board's 8 x 8
// cells from the mode's layout table, outlines and blobs) and presents it; the next frame redraws
// everything in the back buffer but presents only its dirty cells. Both frames are saved as PNG
// under the build folder's test-frames/ for review.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app_layout.h"
#include "core/screen_test_support.h"
#include "graphics_test_support.h"
#include "kzf_resource.h"

namespace {

constexpr uint16_t kRed = 0xF800, kWhite = 0xFFFF, kYellow = 0xFFE0, kDark = 0x2104, kLight = 0x6B4D;

class Frames : public ::testing::TestWithParam<int> {
 protected:
  void TearDown() override {
    delete app;
    device.stop();
  }
  screentest::Device device;
  CKZFApplication* app = nullptr;
};

std::string framePath(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(GLINTFALL_BINARY_DIR) / "test-frames";
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

TEST_P(Frames, ATestPatternIsPresentedWholeThenOnlyWhereDirty) {
  const KZGraphicsModeEntry* modes = nullptr;
  const int16_t count = AppGetScreenModeTable(&modes);
  const KZGraphicsModeEntry& mode = modes[GetParam()];
  const int W = mode.width, H = mode.height;
  std::vector<uint16_t> art;
  for (int i = 0; i < count; ++i) art.push_back(uint16_t(modes[i].modeId));
  device.start(W, H, art);
  KZSetFullScreen(1);
  app = new CKZFApplication();
  app->m_pResources = std::make_unique<CKZFResourceManager>(app);
  app->m_pGraphics = std::make_unique<CKZFGraphics>(app);
  CKZFGraphics& g = *CKZFGraphics::of(app->m_pGraphics.get());
  ASSERT_EQ(g.init(count, modes), 0);
  ASSERT_EQ(g.getScreenModeId(), uint16_t(mode.modeId)) << "the exact size is chosen";
  const int16_t* l = AppGetLayoutTable(g.getScreenModeId());
  ASSERT_NE(l, nullptr);
  ASSERT_TRUE(gfxfw::loadSet(gfxfw::blobSet({{1, 12, 12, 0}, {2, 6, 18, 1}}, {kRed, kYellow}), 1));

  // Frame 1: everything.
  ASSERT_EQ(g.isFullRedraw(), 1);
  g.beginFrame();
  g.buildUpdateRects();
  g.gradientRect(0, 0, int16_t(W), int16_t(H), 0, 255, 0x001F, 0x0008);
  const int bx = l[231], by = l[230], cw = l[326], ch = l[325];
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c)
      g.fillRect(int16_t(bx + c * cw), int16_t(by + r * ch), int16_t(cw), int16_t(ch), 0, 255,
                 (r + c) % 2 ? kDark : kLight);
  g.outlineRect(int16_t(bx - 2), int16_t(by - 2), int16_t(8 * cw + 4), int16_t(8 * ch + 4), 2, 255, kWhite);
  g.outlineRect(0, 0, int16_t(W), int16_t(H), 1, 255, kWhite);
  g.drawBlob(1, 2, 2, 0, 255);
  g.drawBlob(1, int16_t(W - 14), int16_t(H - 14), 0, 128);
  g.flush();  // a clip applies to whatever the pipe holds when it runs
  g.pushClip(int16_t(W - 10), 0, 10, 10);
  g.drawBlob(2, int16_t(W - 12), 0, 0, 255);  // cut to its right 4 columns and top 10 rows
  g.flush();
  g.popClip();
  g.flush();
  g.blitUpdateRects();
  g.clearDirty();
  ASSERT_EQ(wce::headless::frameWidth(), W);
  ASSERT_EQ(wce::headless::frameHeight(), H);
  EXPECT_EQ(wce::headless::pixel(bx, by), kLight);
  EXPECT_EQ(wce::headless::pixel(bx + cw, by), kDark);
  EXPECT_EQ(wce::headless::pixel(bx - 1, by), kWhite);
  EXPECT_EQ(wce::headless::pixel(5, 5), kRed);
  EXPECT_EQ(wce::headless::pixel(W - 10, 5), kYellow);
  EXPECT_NE(wce::headless::pixel(W - 10, 12), kYellow) << "below the clip";
  EXPECT_NE(wce::headless::pixel(W - 11, 5), kYellow) << "left of the clip";
  const std::vector<uint16_t> first = wce::headless::frame();
  const std::string name = "graphics_mode" + std::to_string(mode.modeId);
  std::string error;
  EXPECT_TRUE(wce::headless::savePng(framePath(name + "_1.png"), error)) << error;

  // Frame 2: one cell of the board and one gem-sized spot at the corner change; the back buffer
  // is painted over entirely, but only the dirty cells reach the window.
  g.invalidate(int16_t(bx + 3 * cw), int16_t(by + 3 * ch), int16_t(cw - 1), int16_t(ch - 1));
  g.invalidate(0, 0, 4, 4);
  g.beginFrame();
  g.buildUpdateRects();
  g.unageCells();
  g.buildUncoveredMasks();
  g.buildDrawRects();
  EXPECT_GT(g.getUpdateRects().count, 0);
  g.fillRect(0, 0, int16_t(W), int16_t(H), 0, 255, kYellow);
  g.flush();
  g.blitUpdateRects();
  g.clearDirty();
  EXPECT_TRUE(wce::headless::savePng(framePath(name + "_2.png"), error)) << error;
  const std::vector<uint16_t>& second = wce::headless::frame();
  int presented = 0, wrong = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      bool inside = false;
      for (const KZRect& r : g.getUpdateRects())
        inside = inside || (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h);
      const uint16_t now = second[size_t(y * W + x)];
      if (inside) ++presented;
      if (now != (inside ? kYellow : first[size_t(y * W + x)])) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_LT(presented, W * H / 10) << "a small part of the screen was presented";
  EXPECT_GE(presented, cw * ch);
}

INSTANTIATE_TEST_SUITE_P(EveryMode, Frames, ::testing::Range(0, kAppScreenModeCount),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "mode" + std::to_string(kAppScreenModes[info.param].modeId);
                         });

}  // namespace
