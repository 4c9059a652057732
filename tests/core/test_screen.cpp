// The screen on the headless device: layout, scaling and letterbox bars, presenting whole frames
// and rectangles (scaled and not), the screen-mode choice, orientation and full screen.
#include <gtest/gtest.h>

#include "kz_error.h"
#include "kz_fill.h"
#include "kz_settings.h"
#include "kz_system.h"
#include "screen_test_support.h"

namespace {

using screentest::backPixel;

// The game's table of screen modes (ids, sizes), enough to try the choice with.
std::vector<KZGraphicsModeEntry> gameModes() {
  // The tests below rely on the positions as well as the ids: 68 is at index 1, 74 at 4 and 93 at
  // 9. The ids rise from row to row, which the choice depends on because it scans from the end and
  // skips an id that is not below the last displayable one.
  const int rows[][3] = {{67, 240, 240}, {68, 240, 320}, {69, 320, 240}, {70, 320, 320}, {74, 480, 640},
                         {75, 640, 480}, {90, 480, 800}, {91, 800, 480}, {92, 240, 400}, {93, 400, 240}};
  std::vector<KZGraphicsModeEntry> t;
  for (auto& r : rows) t.push_back(KZGraphicsModeEntry{int16_t(r[0]), 16, uint16_t(r[1]), uint16_t(r[2]), 0, {}});
  return t;
}

// TearDown stops the device even when an assertion ends a test early. Tests that loop over cases
// also stop it themselves, so that each case starts anew.
class Screen : public ::testing::Test {
 protected:
  void TearDown() override { device.stop(); }
  screentest::Device device;
};

bool sameRect(const KZRect& a, const KZRect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }
std::string show(const KZRect& r) {
  return "(" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.w) + "," +
         std::to_string(r.h) + ")";
}

TEST_F(Screen, LayoutScalesOnlyBeyondTheToleranceAndLetterboxesWhatIsLeft) {
  // Scale is in units of 1/2048, so 2048 is 1:1, and the smaller of the two side ratios decides.
  // Below both bars 268 rows are visible: 268 x 2048 / 320 gives 1715, and 240 x 320 becomes 200 x
  // 267, both rounded down. The origin is the picture's offset negated: (240 - 200) / 2 gives -20.
  // Bars reach one pixel into the picture, so the left one is 21 wide, not 20.
  struct Case {
    const char* name;
    int deviceW, deviceH;
    bool fullScreen, menuBar;
    RECT workArea;  // left 0,0,0,0 for the device's default
    int logicalW, logicalH;
    int visible, scale, scaled, outW, outH, originX, originY;
    KZRect left, right, top, bottom;
  } cases[] = {
      {"portrait device, portrait mode, full screen", 240, 320, true, false, {}, 240, 320,
       320, 2048, 0, 240, 320, 0, 0, {}, {}, {}, {}},
      {"240x320 below a task bar and above a menu bar", 240, 320, false, true, {}, 240, 320,
       268, 1715, 1, 200, 267, -20, 0, {0, 0, 21, 269}, {219, 0, 22, 269}, {0, 0, 240, 2}, {0, 267, 240, 2}},
      {"240x268 on 270 visible: within the tolerance", 240, 320, false, false, {0, 50, 240, 320}, 240, 268,
       270, 2048, 0, 240, 268, 0, -1, {}, {}, {0, 0, 240, 3}, {0, 269, 240, 3}},
      {"a small mode doubled on a large screen", 480, 640, true, false, {}, 240, 320,
       640, 4096, 1, 480, 640, 0, 0, {}, {}, {}, {}},
      {"480x640 on 480x800 goes through the scaled buffer at 1:1", 480, 800, true, false, {}, 480, 640,
       800, 2048, 1, 480, 640, 0, -80, {}, {}, {0, 0, 480, 82}, {0, 720, 480, 82}},
      {"a portrait mode on a landscape screen is shrunk and centred", 800, 480, true, false, {}, 480, 800,
       480, 1228, 1, 287, 479, -256, 0, {0, 0, 257, 481}, {542, 0, 258, 481}, {0, 0, 800, 2}, {0, 479, 800, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device.start(c.deviceW, c.deviceH, {}, c.menuBar);
    // The work area has to be in place before the screen mode is set, since the layout is worked
    // out from it. The same holds for full screen below.
    if (c.workArea.bottom) {
      wce::DeviceIdentity d = wce::deviceIdentity();
      d.workArea = c.workArea;
      wce::setDeviceIdentity(d);
    }
    if (c.fullScreen) KZSetFullScreen(1);
    ASSERT_EQ(KZSetScreenMode(16, uint16_t(c.logicalW), uint16_t(c.logicalH)), 0);
    const KZScreenLayout* l = KZGetScreenLayout();
    EXPECT_EQ(l->visibleHeight, c.visible);
    EXPECT_EQ(l->scale, c.scale);
    EXPECT_EQ(l->scaled, c.scaled);
    EXPECT_EQ(l->output.w, c.outW);
    EXPECT_EQ(l->output.h, c.outH);
    EXPECT_EQ(l->originX, c.originX);
    EXPECT_EQ(l->originY, c.originY);
    const KZRect* want[4] = {&c.left, &c.right, &c.top, &c.bottom};
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(sameRect(l->bars[i], *want[i])) << i << " " << show(l->bars[i]);
    EXPECT_EQ(KZGetLogicalScreenWidth(), c.logicalW);
    EXPECT_EQ(KZGetScreenHeight(), c.visible);
    if (c.scaled) {
      const KZPlaneRecord* s = _GetScaledBufferRecord();
      // The width is rounded up to a multiple of four, so 287 becomes 288 while 200 stays. Code
      // that steps through rows has to use this width and not the output's.
      EXPECT_EQ(s->width, (c.outW + 3) & ~3) << "scaled rows rounded up to four pixels";
      EXPECT_EQ(s->height, c.outH);
    }
    device.stop();
  }
}

TEST_F(Screen, ADepthOtherThanTheDevicesIsRefused) {
  device.start(240, 320, {});
  // The device works with 16 bits per pixel, and the mode is refused although its size fits
  // exactly.
  EXPECT_EQ(KZSetScreenMode(32, 240, 320), -17);
  EXPECT_EQ(KZScreenSupportsMode(32, 240, 320), 0);
  EXPECT_EQ(KZScreenSupportsMode(16, 1, 1), 1) << "only the depth is looked at";
}

TEST_F(Screen, PresentingCopiesTheBackBufferOrOneRectangleToTheWindow) {
  device.start(240, 320, {});
  KZSetFullScreen(1);
  ASSERT_EQ(KZSetScreenMode(16, 240, 320), 0);
  ASSERT_EQ(KZCreateBackBuffer(240, 320), 0);
  // Creating the back buffer also makes it the draw target, so drawing goes there without a
  // further call.
  EXPECT_EQ(KZGetDrawTarget(), _GetBackBufferRecord());
  EXPECT_EQ(KZGetScreenLayout()->backBufferHasPixels, 1);
  for (int y = 0; y < 320; ++y)
    for (int x = 0; x < 240; ++x) backPixel(x, y) = uint16_t(x + y * 3);
  ASSERT_EQ(KZPresentScreen(nullptr), 0);
  ASSERT_EQ(wce::headless::frameWidth(), 240);
  EXPECT_EQ(wce::headless::pixel(0, 0), 0);
  // The last pixel holds 239 + 957 = 1196. A wrong row length would shift the rows and show here,
  // while the first pixel would still be right.
  EXPECT_EQ(wce::headless::pixel(239, 319), uint16_t(239 + 319 * 3));

  for (int y = 0; y < 320; ++y)
    for (int x = 0; x < 240; ++x) backPixel(x, y) = 0xFFFF;
  // The arguments are x, y, width and height, so columns 10 to 14 and rows 20 to 25 are copied.
  // The whole back buffer is white by now, so a copy that went one column or row too far would
  // turn one of the last two pixels white.
  ASSERT_EQ(KZPresentScreenRect(10, 20, 5, 6), 0);
  EXPECT_EQ(wce::headless::pixel(10, 20), 0xFFFF);
  EXPECT_EQ(wce::headless::pixel(14, 25), 0xFFFF);
  EXPECT_EQ(wce::headless::pixel(15, 25), uint16_t(15 + 25 * 3)) << "nothing outside the rectangle";
  EXPECT_EQ(wce::headless::pixel(14, 26), uint16_t(14 + 26 * 3));
}

TEST_F(Screen, AScaledPictureTakesTheNearestBackBufferPixelAndSitsBetweenTheBars) {
  device.start(240, 320, {}, true);
  ASSERT_EQ(KZSetScreenMode(16, 240, 320), 0);  // scaled by 1715/2048 into 200 x 267
  ASSERT_EQ(KZCreateBackBuffer(240, 320), 0);
  for (int y = 0; y < 320; ++y)
    for (int x = 0; x < 240; ++x) backPixel(x, y) = uint16_t(x | (y << 8));
  ASSERT_EQ(KZPresentScreen(nullptr), 0);
  // The window begins below the task bar, while the headless frame is the whole screen, so window
  // positions need its corner added.
  RECT w{};
  GetWindowRect(device.window, &w);
  // Output pixel (ox, oy) shows at window (ox + 20, oy) and takes back pixel (ox, oy) x 2048 / 1715.
  for (int ox : {0, 1, 6, 100, 199})
    for (int oy : {0, 5, 266}) {
      // Both divisions round down, so some back buffer columns are skipped: output column 5 takes
      // column 5 and output column 6 takes column 7. From row 256 on, y << 8 no longer fits into
      // 16 bits, but the cast cuts the expected value in the same way as the stored one.
      const int bx = ox * 2048 / 1715, by = oy * 2048 / 1715;
      EXPECT_EQ(wce::headless::pixel(w.left + ox + 20, w.top + oy), uint16_t(bx | (by << 8))) << ox << "," << oy;
    }

  // A rectangle maps to the output pixels it covers, and only those are copied again.
  for (int y = 0; y < 320; ++y)
    for (int x = 0; x < 240; ++x) backPixel(x, y) = 0x1234;
  ASSERT_EQ(KZPresentScreenRect(12, 24, 12, 12), 0);
  // left = (12 x 1715 + 2047) / 2048 = 11, right = 11 + 12 x 1715 / 2048 - 1 = 20; rows 21 to 30.
  EXPECT_EQ(wce::headless::pixel(w.left + 11 + 20, w.top + 21), 0x1234);
  // The last output pixel the rectangle covers. The three after it lie one step to the right,
  // below and to the left, and must still show the earlier picture.
  EXPECT_EQ(wce::headless::pixel(w.left + 20 + 20, w.top + 30), 0x1234);
  EXPECT_NE(wce::headless::pixel(w.left + 21 + 20, w.top + 30), 0x1234);
  EXPECT_NE(wce::headless::pixel(w.left + 11 + 20, w.top + 31), 0x1234);
  EXPECT_NE(wce::headless::pixel(w.left + 10 + 20, w.top + 21), 0x1234);
}

TEST_F(Screen, BordersPaintTheWindowInThePalettesColourWhenThereAreBars) {
  device.start(240, 320, {}, true);
  KZGetConfiguration()->borderColour = 215;
  const KZPaletteEntry& e = KZGetPalette()[215];
  // Packs the palette's 8-bit parts into 16 bits: five for red at the top, six for green, five for
  // blue.
  const uint16_t border = uint16_t(((e.red >> 3) << 11) | ((e.green >> 2) << 5) | (e.blue >> 3));
  // The back buffer shows as 0 further down, so a border colour of 0 could not be told apart from
  // the picture.
  ASSERT_NE(border, 0);
  ASSERT_EQ(KZSetScreenMode(16, 240, 320), 0);
  ASSERT_EQ(KZCreateBackBuffer(240, 320), 0);
  ASSERT_EQ(KZPaintBorders(), 0);
  RECT w{};
  GetWindowRect(device.window, &w);
  EXPECT_EQ(wce::headless::pixel(w.left + 5, w.top + 100), border) << "left bar";
  EXPECT_EQ(wce::headless::pixel(w.left + 235, w.top + 100), border) << "right bar";
  ASSERT_EQ(KZPresentScreen(nullptr), 0);
  // The left bar covers columns 0 to 20 and the picture starts at column 20, so the two share one
  // column. The borders have to be painted before the picture is presented; the other way round
  // they would cover its edge.
  EXPECT_EQ(wce::headless::pixel(w.left + 20, w.top + 100), 0) << "the picture over the bar's overlap";
  EXPECT_EQ(wce::headless::pixel(w.left + 19, w.top + 100), border);
}

// Rows are scanned from the last to the first. Of several rows with the exact size the one scanned
// last wins, so index 0 beats 1; on equal deviation otherwise the first one scanned stays, so 51
// beats 50. The result is -17 if no row is both displayable and supplied with art, and -10 if
// there are such rows but none fits well enough. In both cases id and index come back as 99.
TEST_F(Screen, ChoosingAModeFollowsScoresTiesAndTheIdBound) {
  struct Row {
    int id, w, h, bpp, requirement;
  };
  struct Case {
    const char* name;
    int deviceW, deviceH;
    // The ids of the modes for which the device is given art.
    std::vector<uint16_t> art;
    std::vector<Row> table;  // empty: the game's table
    KZErrorCode result;
    int modeId, index;
  } cases[] = {
      {"the exact size scores highest", 480, 640, {68, 74}, {}, 0, 74, 4},
      {"the exact size on the default device", 240, 320, {67, 68, 69, 70, 74, 75, 90, 91, 92, 93}, {}, 0, 68, 1},
      {"without art for a mode it is never chosen", 480, 640, {68}, {}, 0, 68, 1},
      {"no rotation here, so landscape art on a portrait screen scores 0", 240, 320, {69}, {}, 0, 69, 2},
      {"a square side equal to the screen's, closest to 1:1", 240, 320, {67, 70}, {}, 0, 67, 0},
      {"no art at all", 240, 320, {}, {}, -17, 99, 99},
      {"rows of another depth are not displayable", 240, 320, {68}, {{68, 240, 320, 32, 0}}, -17, 99, 99},
      {"art exists but nothing is close enough", 240, 320, {10}, {{10, 2, 2, 16, 0}}, -10, 99, 99},
      {"earlier rows win ties of the exact size", 240, 320, {67, 68}, {{67, 240, 320, 16, 0}, {68, 240, 320, 16, 0}},
       0, 67, 0},
      {"on equal deviation the row scanned first stays", 240, 320, {50, 51},
       {{50, 300, 300, 16, 0}, {51, 300, 300, 16, 0}}, 0, 51, 1},
      {"an id not below the last displayable one is skipped", 240, 320, {68, 70},
       {{70, 240, 320, 16, 0}, {68, 240, 320, 16, 0}}, 0, 68, 1},
      {"a device-model requirement that differs is skipped", 240, 320, {67, 68},
       {{67, 240, 320, 16, 0}, {68, 240, 320, 16, 5}}, 0, 67, 0},
      {"the sound-device requirement without such a device", 240, 320, {68}, {{68, 240, 320, 16, -1}}, -17, 99, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device.start(c.deviceW, c.deviceH, c.art);
    std::vector<KZGraphicsModeEntry> table = gameModes();
    if (!c.table.empty()) {
      table.clear();
      for (const Row& r : c.table)
        table.push_back(KZGraphicsModeEntry{int16_t(r.id), uint16_t(r.bpp), uint16_t(r.w), uint16_t(r.h),
                                            r.requirement, {}});
    }
    // The start value -5 is no possible result, so the checks show that both outputs are also
    // written when the choice fails. The two optional outputs may be null.
    int16_t id = -5, index = -5;
    EXPECT_EQ(KZChooseGraphicsMode(int16_t(table.size()), table.data(), &id, &index, nullptr, nullptr), c.result);
    EXPECT_EQ(id, c.modeId);
    EXPECT_EQ(index, c.index);
    device.stop();
  }
}

TEST_F(Screen, TheChoiceReportsTheFirstSupportedRowAndTheFirstWithArt) {
  device.start(240, 320, {68, 74});
  std::vector<KZGraphicsModeEntry> table = gameModes();
  int16_t id, index, supported, withArt;
  ASSERT_EQ(KZChooseGraphicsMode(int16_t(table.size()), table.data(), &id, &index, &supported, &withArt), 0);
  // The table's rows have the device's depth, so the first one scanned, index 9, counts as
  // supported. Art exists for 68 and 74, and from the end 74 at index 4 is met first, even though
  // the smaller mode fits this screen.
  EXPECT_EQ(supported, 9) << "scanned from the last row";
  EXPECT_EQ(withArt, 4);
  EXPECT_EQ(KZHasGraphicsDatabase(74), 1);
  EXPECT_EQ(KZHasGraphicsDatabase(75), 0);
  ASSERT_EQ(KZSetGraphicsMode(74), 0);
  EXPECT_EQ(KZGetResourceManager()->getGraphicsMode(), 74);
}

TEST_F(Screen, OrientationTurnsOnlyWhenNeededAndARefusalLeavesTheDisplay) {
  device.start(240, 320, {});
  wce::DeviceIdentity d = wce::deviceIdentity();
  d.orientation = DMDO_270;
  wce::setDeviceIdentity(d);
  EXPECT_EQ(KZGetDisplayOrientation(), KZ_ORIENTATION_270);
  // With 4 set, 270 degrees is the landscape the program wants, so the display already stands
  // right.
  KZSetDefaultLandscapeOrientation(4);
  // Forgets the calls made so far, so that the loop below sees only those of the rotation.
  wce::headless::clearRecordedCalls();
  EXPECT_EQ(KZRotateForMode(320, 240), 2) << "landscape mode, display already at 270";
  for (const auto& call : wce::headless::recordedCalls())
    if (call.name == std::string("ChangeDisplaySettingsEx")) {
      // The third recorded argument holds the flags. Calls that only query the display are
      // allowed; CDS_RESET would mean that the mode was really set again.
      EXPECT_NE(call.args[2], int64_t(CDS_RESET));
    }
  EXPECT_EQ(KZRotateForMode(240, 240), 2) << "a square mode fits either way";
  EXPECT_EQ(KZOrientationMatchesPreference(), 1);

  d.orientation = DMDO_0;
  wce::setDeviceIdentity(d);
  // The results differ in meaning: 2 says that nothing had to be done, 1 that a turn was
  // attempted. 1 does not promise success, so a caller has to read the orientation afterwards, as
  // the next check does.
  EXPECT_EQ(KZRotateForMode(320, 240), 1) << "a turn was tried";
  EXPECT_EQ(KZGetDisplayOrientation(), KZ_ORIENTATION_0) << "this device refuses to turn";
  EXPECT_EQ(KZOrientationMatchesPreference(), 0);
  EXPECT_EQ(KZSupportsRotation(), 0);
  // A number that is no orientation is turned down with 2, while asking for the present
  // orientation succeeds with 0.
  EXPECT_EQ(KZSetDisplayOrientation(7, 0), 2);
  EXPECT_EQ(KZSetDisplayOrientation(KZ_ORIENTATION_0, 0), 0) << "already so";
}

TEST_F(Screen, RememberingALandscapeOrientationMakesItTheDefault) {
  device.start(320, 240, {});
  wce::DeviceIdentity d = wce::deviceIdentity();
  d.orientation = DMDO_90;
  wce::setDeviceIdentity(d);
  KZSetDefaultLandscapeOrientation(4);
  // Because the display stands in landscape at this moment, the default landscape changes from 4
  // to 2 along with the remembered value.
  KZRememberOrientation();
  EXPECT_EQ(KZGetRememberedOrientation(), KZ_ORIENTATION_90);
  EXPECT_EQ(KZGetDefaultLandscapeOrientation(), 2);
  // Restoring uses up the remembered orientation, so a second call finds nothing and returns 2.
  EXPECT_EQ(KZRestoreDisplayOrientation(), 0);
  EXPECT_EQ(KZRestoreDisplayOrientation(), 2) << "nothing left to restore";
}

TEST_F(Screen, FullScreenMovesTheWindowsOnlyOnceRequested) {
  device.start(240, 320, {}, true);
  wce::headless::clearRecordedCalls();
  // The result is the previous state, here 0. The recorded calls stay empty, so a program that
  // never asked for full screen does not have its windows moved.
  EXPECT_EQ(KZSetFullScreen(0), 0);
  EXPECT_TRUE(wce::headless::recordedCalls().empty()) << "switching off before ever switching on";

  EXPECT_EQ(KZSetFullScreen(1), 0);
  EXPECT_EQ(KZIsFullScreen(), 1);
  RECT w{}, bar{};
  GetWindowRect(device.window, &w);
  EXPECT_EQ(w.top, 0);
  EXPECT_EQ(w.bottom, 320);
  GetWindowRect(KZGetMenuBar(), &bar);
  // Row 319 is the last on the screen, so a top of 320 puts the bar just below it. It is moved and
  // not destroyed, which lets it return further down.
  EXPECT_EQ(bar.top, 320) << "the menu bar off the screen";
  EXPECT_EQ(KZGetScreenLayout()->visibleHeight, 320);
  bool hid = false, keys = false;
  for (const auto& call : wce::headless::recordedCalls()) {
    // A later SHFullScreen call overwrites the result of an earlier one, so the last request made
    // is the one that counts.
    if (call.name == std::string("SHFullScreen")) hid = call.args[1] == (SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON);
    if (call.name == std::string("SHCMBM_OVERRIDEKEY") && call.args[0] == VK_TSOFT1) keys = call.args[1] == 0x30003;
  }
  EXPECT_TRUE(hid);
  EXPECT_TRUE(keys) << "the program takes the soft keys";

  EXPECT_EQ(KZSetFullScreen(0), 1);
  GetWindowRect(device.window, &w);
  // The work area starts at 26 below the task bar, and the menu bar takes the rows from 294 on:
  // 294 - 26 leaves the 268 visible rows. Leaving full screen has to bring back the window, the
  // menu bar and the layout together.
  EXPECT_EQ(w.top, 26);
  EXPECT_EQ(w.bottom, 294) << "the work area less the menu bar";
  GetWindowRect(KZGetMenuBar(), &bar);
  EXPECT_EQ(bar.top, 294);
  EXPECT_EQ(KZGetScreenLayout()->visibleHeight, 268);
}

TEST_F(Screen, TheStartLaysOutTheDefaultLogicalScreen) {
  device.start(240, 320, {}, true);
  // No screen mode has been set yet, but a layout already exists. Its logical screen equals the
  // visible area, 240 x 268, so there is nothing to scale or to centre.
  const KZScreenLayout* l = KZGetScreenLayout();
  EXPECT_TRUE(sameRect(l->logical, KZRect{0, 0, 240, 268}));
  EXPECT_EQ(l->scaled, 0);
  EXPECT_EQ(l->originX, 0);
  EXPECT_EQ(KZIsLandscapeScreen(), 0);
}

}  // namespace
