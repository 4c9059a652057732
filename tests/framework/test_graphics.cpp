// The graphics manager: start-up over the screen's mode choice, the framework's alpha and clip
// conventions on what it queues, blobs and planes through the resource manager, and shutdown.
#include <gtest/gtest.h>

#include "core/screen_test_support.h"
#include "graphics_test_support.h"
#include "kzf_resource.h"

namespace {

using gfxfw::records;

// Checks CKZFGraphics in two settings. The GraphicsQueue tests take a manager from GraphicsApp,
// issue draws and read back the records waiting in its pipe, so positions, flags and alpha are
// judged from the queue and not from pixels. The GraphicsDevice tests start a device, build the
// application by hand and call init themselves, because there the mode choice, its failures and
// shutdown are the subject. Planes and blob sets loaded through the manager are held by reference,
// so a load lasts until its matching release or until shutdown.
class GraphicsQueue : public gfxfw::BlobTablesTest {};

TEST_F(GraphicsQueue, BlobsQueueWithTheLibrarysOpaqueAlphaAndMissingOnesQueueNothing) {
  ASSERT_TRUE(gfxfw::loadSet(gfxfw::blobSet({{10, 6, 4, 0}}, {0xF800}), 1));
  gfxfw::GraphicsApp app;
  CKZFGraphics& g = app.g();
  EXPECT_EQ(g.getBlobWidth(10), 6);
  EXPECT_EQ(g.getBlobHeight(10), 4);
  EXPECT_EQ(g.getBlobWidth(11), 0) << "a blob id whose set is not loaded";
  EXPECT_EQ(g.getBlob(3000), nullptr) << "beyond the blob map";
  g.drawBlob(10, 3, 4, KZ_BLOB_FLIP_H, 255);
  // Alpha 255 is turned into 256, the value of a plain copy, while 254 is passed on unchanged and
  // stays a blend.
  g.drawBlob(10, 5, 6, 0, 254);
  g.drawBlob(11, 5, 6, 0, 255);
  const auto r = records(*g.getPipe());
  // Three draws leave two records, since the draw of blob 11 is dropped before it reaches the
  // pipe.
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].alpha, 256) << "opaque copy";
  EXPECT_EQ(r[0].flags & KZ_BLOB_FLIP_H, KZ_BLOB_FLIP_H);
  EXPECT_EQ(r[0].x, 3);
  EXPECT_EQ(r[1].alpha, 254) << "a blend";
}

TEST_F(GraphicsQueue, FillsAreCutToTheClipAndOutlinesAreFourBands) {
  gfxfw::GraphicsApp app;
  CKZFGraphics& g = app.g();
  g.setClip(10, 10, 50, 50);
  // The clip is x, y, width, height, so it ends at 60 on both axes: this fill shrinks to 10, 10,
  // 50, 50, and the next one, starting at 70, leaves no record at all.
  g.fillRect(0, 0, 100, 100, 0, 255, 0x1234);
  g.fillRect(70, 70, 10, 10, 0, 255, 0x1234);  // outside the clip
  g.fillRect(20, 20, 5, 5, KZ_BLOB_ADDITIVE | 0x0800, 128, 0x1234);
  g.resetClip();
  // With thickness 2 the right band starts at 10 + 20 - 2 = 28 and the bottom band at 10 + 8 - 2 =
  // 16. The side bands take the full height and the other two the full width, so the corners are
  // covered twice.
  g.outlineRect(10, 10, 20, 8, 2, 255, 0x07E0);
  const auto r = records(*g.getPipe());
  ASSERT_EQ(r.size(), 6u);
  auto is = [](const gfxfw::Record& f, int x, int y, int w, int h) {
    return f.type == KZ_PIPE_FILL && f.x == x && f.y == y && f.w == w && f.h == h;
  };
  EXPECT_TRUE(is(r[0], 10, 10, 50, 50));
  EXPECT_EQ(r[0].alpha, 256);
  EXPECT_EQ(r[0].colour, 0x1234u);
  EXPECT_TRUE(is(r[1], 20, 20, 5, 5));
  EXPECT_EQ(r[1].flags, KZ_BLOB_ADDITIVE) << "only the additive bit reaches a fill";
  EXPECT_EQ(r[1].alpha, 128);
  EXPECT_TRUE(is(r[2], 10, 10, 2, 8)) << "left";
  EXPECT_TRUE(is(r[3], 28, 10, 2, 8)) << "right";
  EXPECT_TRUE(is(r[4], 10, 10, 20, 2)) << "top";
  EXPECT_TRUE(is(r[5], 10, 16, 20, 2)) << "bottom";
}

TEST_F(GraphicsQueue, ColoursAndBlendedPlanesFollowTheFrameworksConventions) {
  gfxfw::GraphicsApp app;
  CKZFGraphics& g = app.g();
  // Colours are packed as 5, 6 and 5 bits: 255 >> 3 = 31 gives 0xF800, 128 >> 2 = 32 gives 0x0400
  // and 7 >> 3 = 0, together 0xFC00.
  EXPECT_EQ(g.makeColour(255, 128, 7), 0xFC00);
  EXPECT_EQ(g.makeColour(255, 255, 255), 0xFFFF);
  EXPECT_EQ(g.drawPlaneBlended(4, 1, 2, 0, 255, 0), 0) << "a missing plane queues nothing";
  EXPECT_TRUE(records(*g.getPipe()).empty());
}

class GraphicsDevice : public ::testing::Test {
 protected:
  void TearDown() override {
    // The application and its managers go before the device they were started on.
    delete app;
    device.stop();
  }
  // A device of the mode's size with art for every game mode, and an application holding a
  // resource manager and a graphics manager that is not yet started.
  void start(int w, int h, const std::vector<uint16_t>& art, bool withResources = true) {
    device.start(w, h, art);
    KZSetFullScreen(1);
    app = new CKZFApplication();
    if (withResources) app->m_pResources = std::make_unique<CKZFResourceManager>(app);
    app->m_pGraphics = std::make_unique<CKZFGraphics>(app);
  }
  std::vector<KZGraphicsModeEntry> modes() {
    // Each row is mode id, width, height. Most sizes appear both upright and turned, so a wrong
    // choice between the two shows up in the id.
    const int rows[][3] = {{67, 240, 240}, {68, 240, 320}, {69, 320, 240}, {70, 320, 320}, {74, 480, 640},
                           {75, 640, 480}, {90, 480, 800}, {91, 800, 480}, {92, 240, 400}, {93, 400, 240}};
    std::vector<KZGraphicsModeEntry> t;
    for (auto& r : rows) t.push_back(KZGraphicsModeEntry{int16_t(r[0]), 16, uint16_t(r[1]), uint16_t(r[2]), 0, {}});
    return t;
  }
  screentest::Device device;
  CKZFApplication* app = nullptr;
};

TEST_F(GraphicsDevice, InitChoosesTheModeSetsTheScreenAndStartsTheGridAndPipe) {
  // Art exists for all ten modes, so the size alone decides: 320 by 240 is mode 69, and not 68,
  // which is the same size turned.
  start(320, 240, {67, 68, 69, 70, 74, 75, 90, 91, 92, 93});
  CKZFGraphics& g = *CKZFGraphics::of(app->m_pGraphics.get());
  EXPECT_EQ(g.getScreenModeId(), KZF_NO_SCREEN_MODE);
  const auto t = modes();
  ASSERT_EQ(g.init(int16_t(t.size()), t.data()), 0);
  EXPECT_EQ(g.getScreenModeId(), 69);
  EXPECT_EQ(g.getScreenWidth(), 320);
  EXPECT_EQ(g.getScreenHeight(), 240);
  EXPECT_EQ(g.getCellWidth(), 16);
  EXPECT_EQ(g.getCellHeight(), 12);
  EXPECT_EQ(g.isFullRedraw(), 1);
  ASSERT_NE(g.getPipe(), nullptr);
  EXPECT_EQ(g.getPipe()->capacity(), 8192u);
  EXPECT_EQ(KZGetGraphicsMode(), 69);
  EXPECT_EQ(_GetBackBufferRecord()->width, 320);
  EXPECT_EQ(KZGetDrawTarget(), _GetBackBufferRecord());
}

TEST_F(GraphicsDevice, InitFailsWhenNoModeFitsOrTheResourceManagerIsMissing) {
  start(240, 320, {});
  const auto t = modes();
  EXPECT_EQ(app->m_pGraphics->init(int16_t(t.size()), t.data()), -11) << "no art for any mode";
  EXPECT_EQ(app->m_pGraphics->getScreenModeId(), KZF_NO_SCREEN_MODE);
  // start overwrites the app pointer, so the first application and device are ended by hand here;
  // TearDown then deals with the second pair.
  delete app;
  device.stop();
  // Mode 68 fits the size and has art, which leaves the absent resource manager as the cause of
  // the -50.
  start(240, 320, {68}, false);
  EXPECT_EQ(app->m_pGraphics->init(int16_t(t.size()), t.data()), -50);
}

TEST_F(GraphicsDevice, PlanesAndBlobSetsGoThroughTheReferenceCountsAndShutdownLetsGo) {
  const std::vector<uint8_t> image = gfxfw::planeImage(8, 6, 0x07E0);
  start(240, 320, {68});
  // The plane image beside the mode list, in the program file.
  static wce::ProgramResource table[2];
  static std::vector<uint8_t> modeList = screentest::modeList({68});
  table[0] = wce::ProgramResource{u"aGML", 0, nullptr, 0, modeList.data(), DWORD(modeList.size())};
  table[1] = wce::ProgramResource{u"aPLN", 0, nullptr, 5, image.data(), DWORD(image.size())};
  wce::setProgramResources(table, 2);
  const auto t = modes();
  CKZFGraphics& g = *CKZFGraphics::of(app->m_pGraphics.get());
  ASSERT_EQ(g.init(int16_t(t.size()), t.data()), 0);

  EXPECT_EQ(g.loadPlane(5, 0), 0);
  // The second load of the same plane only adds a reference, so two releases are needed before it
  // is unloaded.
  EXPECT_EQ(g.loadPlane(5, 0), 0);
  EXPECT_EQ(g.isPlaneLoaded(5), 1);
  EXPECT_EQ(g.getPlaneWidth(5), 8);
  g.releasePlane(5);
  EXPECT_EQ(g.isPlaneLoaded(5), 1) << "one screen still holds it";
  g.releasePlane(5);
  EXPECT_EQ(g.isPlaneLoaded(5), 0);
  EXPECT_LT(g.loadPlane(6, 0), 0) << "no such picture";

  ASSERT_TRUE(gfxfw::loadSet(gfxfw::blobSet({{10, 6, 4, 0}}, {0xF800}), 1));
  // Set 2 is made from set 1 with its blob ids starting at 20, so the source's blob 10 answers as
  // blob 20 with the same width of 6.
  EXPECT_EQ(g.duplicateBlobSet(1, 2, 20), 0);
  EXPECT_EQ(g.isBlobSetLoaded(2), 1);
  EXPECT_EQ(g.getBlobWidth(20), 6);
  // Leaves one reference to the plane and one to set 2 outstanding, so that shutdown has both
  // kinds to let go.
  EXPECT_EQ(g.loadPlane(5, 0), 0);
  EXPECT_EQ(g.shutdown(), 0);
  EXPECT_EQ(g.isBlobSetLoaded(2), 0) << "the one reference let go";
  EXPECT_EQ(g.isPlaneLoaded(5), 0);
  EXPECT_EQ(g.getPipe(), nullptr);
  EXPECT_EQ(_GetBackBufferRecord()->inUse, 0);
}

}  // namespace
