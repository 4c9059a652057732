// One composed frame against a stored picture: gradients, fills, masked and RGBA4444 blobs with
// flips, alpha, additive blending and a clip rectangle, a plane image with transparency copied,
// rotated and zoomed, and a GDI line, all through the pipe into a DIB plane. The picture is
// tests/core/golden/composed_frame.png; set GLINTFALL_REGENERATE_GOLDEN=1 to write it anew after
// a deliberate change, and look at it before committing.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "graphics_test_support.h"
#include "kz_fill.h"
#include "kz_pipe.h"
#include "kz_plane_image.h"
#include "kz_plane_surface.h"
#include "kz_plane_transform.h"

namespace {

// Draws one 160 by 120 RGB565 frame with the pipe and the direct drawing calls, then compares it
// pixel by pixel with a PNG. composeFrame builds its blobs and plane image in memory, draws them
// into plane 4 and copies the rows out. The test starts and stops graphics around that call, so
// the frame has to be a copy of the plane's pixels. writePng and readPng convert between RGB565
// and 8-bit RGB, and both are tied to this frame size.
constexpr int kW = 160, kH = 120;

std::string goldenPath() { return std::string(GLINTFALL_SOURCE_DIR) + "/tests/core/golden/composed_frame.png"; }

bool writePng(const std::string& path, const std::vector<uint16_t>& px) {
  std::vector<uint8_t> rgb;
  for (uint16_t p : px) {
    // Widening repeats the top bits below, so the range stays full: red 31 becomes 248 | 7 = 255,
    // 16 becomes 132 and 0 stays 0. The original bits remain on top of each byte.
    const int r = p >> 11, g = (p >> 5) & 63, b = p & 31;
    rgb.push_back(uint8_t((r << 3) | (r >> 2)));
    rgb.push_back(uint8_t((g << 2) | (g >> 4)));
    rgb.push_back(uint8_t((b << 3) | (b >> 2)));
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kW;
  image.height = kH;
  image.format = PNG_FORMAT_RGB;
  // libpng takes the size from kW and kH and not from the vector, so px must hold 19200 pixels. A
  // row stride of 0 means tightly packed rows.
  return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

bool readPng(const std::string& path, std::vector<uint16_t>& px) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // Set after the header is read, which fills in the file's own format, and before PNG_IMAGE_SIZE,
  // which depends on it: RGB gives 3 bytes a pixel, 57600 in all.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (image.width != kW || image.height != kH || !png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
    return false;
  px.clear();
  for (size_t i = 0; i < rgb.size(); i += 3) px.push_back(wce::packRgb565(rgb[i], rgb[i + 1], rgb[i + 2]));
  return true;
}

// The function returns a value, so it can only use EXPECT checks: a failed load is reported but
// the drawing goes on. Blobs and plane 9 must be loaded before the calls that name them by id.
std::vector<uint16_t> composeFrame() {
  // Blobs: a round masked RGB565 gem and an RGBA4444 spark that fades out to its edge.
  std::vector<gfxenc::BstBlob> gems(1), sparks(1);
  gems[0].id = 10;
  gems[0].width = gems[0].height = 24;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) {
      const int dx = x - 12, dy = y - 12;
      gems[0].pixels.push_back(wce::packRgb565(255 - (x / 3) * 24, 40 + (y / 3) * 24, 90 + ((x / 6) ^ (y / 6)) * 30));
      // A disc of radius 11 around (12, 12) with a notch at the upper right. The notch lands in a
      // different corner for each of the four flips, so no two of them look alike.
      gems[0].drawn.push_back(dx * dx + dy * dy < 121 && !(x > 14 && y < 8));
    }
  sparks[0].id = 11;
  sparks[0].width = sparks[0].height = 16;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // Distance is cut to a whole number, so alpha falls in rings: 255 at the centre, 31 at
      // distance 7, and from 8 on the result is negative and held at 0.
      const int d = int(std::sqrt(double((x - 8) * (x - 8) + (y - 8) * (y - 8))));
      sparks[0].pixels.push_back(gfxenc::rgba4444(255, 240, 160 + x * 4, std::max(0, 255 - d * 32)));
    }
  EXPECT_NE(gfxtest::loadSet(gfxtest::encodeSet(gems, 17, 1), 1), nullptr);
  EXPECT_NE(gfxtest::loadSet(gfxtest::encodeSet(sparks, 19, 8), 2), nullptr);

  // A plane image with a transparent index: a checker with a hole.
  gfxenc::PlnSource src;
  src.width = 32;
  src.height = 20;
  // Index 2 is the transparent one; it fills the 8 by 6 hole at x 12 to 19 and y 7 to 12, inside
  // squares of 4 pixels.
  src.palette = {wce::packRgb565(250, 250, 250), wce::packRgb565(30, 60, 200), 0};
  src.transparentIndex = 2;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 32; ++x)
      src.indices.push_back(uint8_t((x > 11 && x < 20 && y > 6 && y < 13) ? 2 : ((x / 4 + y / 4) & 1)));
  std::vector<uint8_t> pln;
  std::string err;
  EXPECT_TRUE(gfxenc::writePln(src, gfxenc::PlnEncoding::PaletteLz, pln, &err)) << err;
  EXPECT_EQ(KZLoadPlaneFromPLNMemPtr(KZGetPlane(9, 1), pln.data(), pln.size(), 0, 0), 0);

  EXPECT_EQ(KZCreatePlane(4, kW, kH, 0), 0);
  KZDrawToPlane(4);
  // Gives every pixel a known start value, so the picture does not depend on what a new plane
  // contains.
  KZFillDrawTarget(RGB(20, 24, 40));
  KZGraphicsPipe pipe(8192);
  pipe.addGradientRectangle(wce::packRgb565(10, 20, 80), wce::packRgb565(200, 120, 40), 0, 0, kW, 60, 0, 256);
  pipe.addFillRectangle(wce::packRgb565(0, 200, 90), 8, 70, 60, 40, 0, 128);
  pipe.addFillRectangle(wce::packRgb565(120, 0, 0), 40, 90, 70, 20, 0x4000, 256);
  pipe.addPlane(9, 0, 0, 100, 4, 32, 20, 0);
  pipe.addRotatedPlane(9, 120, 80, 0, 200, 32);
  // Run before the zoom, which is a direct call outside the pipe and must land on top of these
  // fills and planes.
  pipe.execute();
  KZDrawPlaneZoomed(9, 40, 30, 3072);
  const uint16_t flips[] = {0, KZ_BLOB_FLIP_H, KZ_BLOB_FLIP_V, KZ_BLOB_FLIP_H | KZ_BLOB_FLIP_V};
  for (int i = 0; i < 4; ++i) pipe.addBlob(10, int16_t(4 + i * 28), 36, flips[i], 256);
  pipe.addBlobPtr(KZGetBlob(10), 60, 64, 0, 128);
  pipe.addBlob(10, 84, 64, KZ_BLOB_ADDITIVE, 256);
  pipe.addBlob(10, -10, 100, 0, 256);  // cut by the left edge
  // The last argument climbs 64, 112, 160, 208, 256 while the sparks step right and up.
  for (int i = 0; i < 5; ++i) pipe.addBlob(11, int16_t(70 + i * 12), int16_t(96 - i * 4), 0, 64 + i * 48);
  // Draws the blobs queued so far before the clip rectangle changes.
  pipe.execute();
  KZClipBlobsToRectangle(130, 30, 20, 20);
  // Starts left of and above the clip corner (130, 30), so a clipping error shows in the picture.
  pipe.addBlob(10, 128, 26, 0, 256);
  pipe.addBlob(11, 136, 40, KZ_BLOB_ADDITIVE, 256);
  pipe.execute();
  // The clip outlives the pipe's run, so it is put back before anything else draws.
  KZClipBlobsToPlane();
  KZDrawLine(0, 119, 159, 60, wce::packRgb565(255, 255, 0));

  KZSurface16 s;
  EXPECT_TRUE(_PlaneSurface(KZGetPlane(4, 0), &s));
  std::vector<uint16_t> frame;
  // Goes row by row and takes kW pixels from each, so padding between rows would stay out of the
  // frame.
  for (int y = 0; y < kH; ++y) frame.insert(frame.end(), s.row(y), s.row(y) + kW);
  return frame;
}

TEST(PlaneGolden, ComposedFrameMatchesTheStoredPicture) {
  gfxtest::freshDevice();
  ASSERT_EQ(KZStartGraphics(), 0);
  KZClipBlobsToPlane();
  KZClearClipRect();
  std::vector<uint16_t> frame = composeFrame();
  KZStopGraphics();
  // Both writePng and the comparison loop rely on this size.
  ASSERT_EQ(frame.size(), size_t(kW * kH));
  // Only the variable's presence counts; a value of 0 regenerates too. The skip then ends the
  // test, so the new picture is not compared with itself.
  if (std::getenv("GLINTFALL_REGENERATE_GOLDEN")) {
    ASSERT_TRUE(writePng(goldenPath(), frame));
    GTEST_SKIP() << "wrote " << goldenPath();
  }
  std::vector<uint16_t> golden;
  ASSERT_TRUE(readPng(goldenPath(), golden)) << "missing " << goldenPath();
  size_t differing = 0, first = 0;
  // The count goes up only on a mismatch, and its old value is 0 only once, which fixes the first
  // index. Index 500 is reported as (20, 3).
  for (size_t i = 0; i < frame.size(); ++i)
    if (frame[i] != golden[i] && differing++ == 0) first = i;
  EXPECT_EQ(differing, 0u) << "first at (" << first % kW << ", " << first / kW << ")";
}

}  // namespace
