// A group drawn on the headless device: its background inside the frame, the frame's corners and
// its edges tiled between them (cut where the corners begin), its visible children at their place
// in the content, and its focused child with the highlight under it; a group that is not dirty
// draws nothing.
#include <gtest/gtest.h>

#include "app_layout.h"
#include "core/screen_test_support.h"
#include "gadget_test_support.h"
#include "graphics_test_support.h"
#include "kzf_resource.h"

namespace {

constexpr uint16_t kRed = 0xF800, kYellow = 0xFFE0, kBlue = 0x001F, kGreen = 0x07E0, kBlack = 0;

// A gadget that fills its screen rectangle.
struct Filler : gadget_test::Probe {
  explicit Filler(uint16_t c) : Probe(10, 10), colour(c) {}
  void draw(const KZFRect& r, uint8_t alpha) override {
    (void)graphicsManager()->fillRect(r.x, r.y, r.width, r.height, 0, alpha, colour);
  }
  uint16_t colour;
};

class GroupDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    const KZGraphicsModeEntry* modes = nullptr;
    const int16_t count = AppGetScreenModeTable(&modes);
    std::vector<uint16_t> art;
    for (int i = 0; i < count; ++i) art.push_back(uint16_t(modes[i].modeId));
    device.start(240, 320, art);
    KZSetFullScreen(1);
    app = std::make_unique<CKZFApplication>();
    app->m_pResources = std::make_unique<CKZFResourceManager>(app.get());
    app->m_pGraphics = std::make_unique<CKZFGraphics>(app.get());
    ASSERT_EQ(app->m_pGraphics->init(count, modes), 0);
    // Corners of 4 x 4 in red; edges in yellow, 6 pixels along them.
    ASSERT_TRUE(gfxfw::loadSet(gfxfw::blobSet({{1, 4, 4, 0}, {2, 6, 4, 1}, {3, 4, 4, 0}, {4, 4, 6, 1},
                                               {5, 4, 4, 0}, {6, 6, 4, 1}, {7, 4, 4, 0}, {8, 4, 6, 1}},
                                              {kRed, kYellow}),
                               1));
    root = std::make_unique<CKZFGadgetHandler>(app.get());
    root->setSize(240, 320);
    KZFGadgetDefinition d = gadget_test::definition(50, gadget_test::absoluteAt(10), gadget_test::absoluteAt(10));
    for (uint16_t i = 0; i < 8; ++i) d.group.frameBlobs[i] = uint16_t(i + 1);
    d.group.frameAlpha = 255;
    d.group.backgroundAlpha = 255;
    d.group.backgroundColour = kBlue;
    d.group.width = 100;
    d.group.height = 60;
    auto g = std::make_unique<CKZFGadgetHandler>(root.get());
    group = g.get();
    ASSERT_EQ(root->addGadget(&d, std::move(g)), 0);
  }
  void TearDown() override {
    root.reset();
    // The graphics stop before they go; what a stop reports changes nothing here.
    (void)app->m_pGraphics->shutdown();
    app->m_pGraphics.reset();
    app->m_pResources.reset();
    app.reset();
    device.stop();
  }
  // One frame of the root handler, presented.
  void frame() {
    CKZFGraphics& g = *CKZFGraphics::of(app->m_pGraphics.get());
    (void)g.beginFrame();
    g.buildUpdateRects();
    g.unageCells();
    (void)g.buildUncoveredMasks();
    g.buildDrawRects();
    (void)g.fillRect(0, 0, 240, 320, 0, 255, kBlack);
    root->paint(255);
    (void)g.flush();
    g.blitUpdateRects();
    g.clearDirty();
  }
  uint16_t at(int x, int y) { return wce::headless::pixel(x, y); }

  screentest::Device device;
  std::unique_ptr<CKZFApplication> app;
  std::unique_ptr<CKZFGadgetHandler> root;
  CKZFGadgetHandler* group = nullptr;
};

TEST_F(GroupDrawing, FrameBackgroundAndChildren) {
  // The group's rect is (10, 10, 100, 60); the frame's corners take 4 pixels, so the content is
  // (14, 14, 92, 52).
  EXPECT_EQ(group->m_insetX, 4);
  EXPECT_EQ(group->m_contentWidth, 92);
  EXPECT_EQ(group->m_contentHeight, 52);
  auto child = std::make_unique<Filler>(kGreen);
  Filler* filler = child.get();
  KZFGadgetDefinition d = gadget_test::definition(1, gadget_test::absoluteAt(20), gadget_test::absoluteAt(5));
  ASSERT_EQ(group->addGadget(&d, std::move(child)), 0);
  auto hidden = std::make_unique<Filler>(kRed);
  KZFGadgetDefinition h = gadget_test::definition(2, gadget_test::absoluteAt(60), gadget_test::absoluteAt(5));
  ASSERT_EQ(group->addGadget(&h, std::move(hidden)), 0);
  root->setGadgetVisible(2, 0);
  frame();
  struct Spot {
    const char* name;
    int x, y;
    uint16_t colour;
  } spots[] = {
      {"top-left corner", 10, 10, kRed},
      {"top-right corner, not overdrawn by the tiled edge", 107, 11, kRed},
      {"bottom-right corner", 109, 69, kRed},
      {"bottom-left corner", 10, 66, kRed},
      {"top edge", 50, 11, kYellow},
      {"bottom edge", 50, 68, kYellow},
      {"left edge", 11, 40, kYellow},
      {"right edge", 108, 40, kYellow},
      {"background", 80, 50, kBlue},
      {"the child at (20, 5) of the content", 34 + 5, 19 + 5, kGreen},
      {"where the hidden child would be", 74 + 5, 19 + 5, kBlue},
      {"outside the group", 120, 40, kBlack},
  };
  for (const Spot& s : spots) EXPECT_EQ(at(s.x, s.y), s.colour) << s.name;
  EXPECT_EQ(filler->screenRect().x, 34);
}

TEST_F(GroupDrawing, TheFocusHighlightGoesUnderTheFocusedChild) {
  auto child = std::make_unique<gadget_test::Probe>(10, 10);
  KZFGadgetDefinition d = gadget_test::definition(1, gadget_test::absoluteAt(20), gadget_test::absoluteAt(5));
  d.highlightColour = kGreen;
  d.highlightAlpha = 255;
  ASSERT_EQ(group->addGadget(&d, std::move(child)), 0);
  root->setFocus(1);
  frame();
  EXPECT_EQ(at(36, 21), kGreen);
  root->setFocus(KZF_NONE);  // the same, first focusable one
  frame();
  EXPECT_EQ(at(36, 21), kGreen);
}

TEST_F(GroupDrawing, NothingIsDrawnWhereNothingIsDirty) {
  auto child = std::make_unique<gadget_test::Probe>(10, 10);
  KZFGadgetDefinition d = gadget_test::definition(1, gadget_test::absoluteAt(20), gadget_test::absoluteAt(5));
  ASSERT_EQ(group->addGadget(&d, std::move(child)), 0);
  gadget_test::seen().clear();
  frame();  // the first frame draws everything
  EXPECT_EQ(gadget_test::seen(), (std::vector<std::string>{"draw1@34,19"}));
  ASSERT_EQ(at(80, 50), kBlue);
  // A frame with no change draws nothing of the group.
  gadget_test::seen().clear();
  frame();
  EXPECT_TRUE(gadget_test::seen().empty());
  // A changed group is drawn again, children and all.
  group->m_backgroundColour = kGreen;
  group->invalidate();
  frame();
  EXPECT_EQ(gadget_test::seen(), (std::vector<std::string>{"draw1@34,19"}));
  EXPECT_EQ(at(80, 50), kGreen);
}

}  // namespace
