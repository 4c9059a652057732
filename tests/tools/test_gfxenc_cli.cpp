// The gfxenc command as the content build runs it: PNG pictures into blob sets and plane images
// that the runtime loads back with the pixels, masks and transparency the pictures held.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gfxenc.h"
#include "kz_app_shell.h"
#include "kz_blob.h"
#include "kz_plane_image.h"
#include "tool_test_support.h"

namespace {

namespace fs = std::filesystem;
using tooltest::run;

// Runs the built gfxenc as its own process on small pictures and loads the results with the
// runtime's loaders, so both sides of the format are tested together. The fixture makes a
// temporary folder with pic.png in it; each test runs the tool there, reads the output into memory
// with readAll and inspects the loaded records. Expected pixels come from the picture's formula:
// the one at x, y has the colour x*40, y*60, 200. Failing runs are checked by exit code, and for
// blob sets also by the missing output file.
std::vector<uint8_t> readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A 6x4 RGBA picture: colour from position, alpha 0 in the top-left 2x2 corner.
void writePicture(const fs::path& p) {
  std::vector<uint8_t> rgba;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) rgba.insert(rgba.end(), {uint8_t(x * 40), uint8_t(y * 60), 200, uint8_t(x < 2 && y < 2 ? 0 : 255)});
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 6;
  image.height = 4;
  image.format = PNG_FORMAT_RGBA;
  // A row stride of 0 tells libpng that the rows are packed without padding. The assertion leaves
  // only this function, which has to return void for it.
  ASSERT_TRUE(png_image_write_to_file(&image, p.c_str(), 0, rgba.data(), 0, nullptr));
}

class GfxencCli : public ::testing::Test {
 protected:
  void SetUp() override {
    tool = std::string(GLINTFALL_BINARY_DIR) + "/tools/gfxenc/gfxenc";
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir = fs::temp_directory_path() / ("glintfall-gfxenc-" + std::to_string(getpid()));
    fs::create_directories(dir);
    writePicture(dir / "pic.png");
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string tool;
  fs::path dir;
};

TEST_F(GfxencCli, BlobSetsFromAManifest) {
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the tool reads it. The numbers after a file name are x, y, width and height: blob 701
  // is the 3x2 part at 2,1.
  std::ofstream(dir / "set.txt") << "# a whole picture and a part of it\n700 pic.png\n701 pic.png 2 1 3 2\n";
  for (const char* compression : {"0", "1", "8"}) {
    ASSERT_EQ(run({tool, "bst", "--format", "17", "--compression", compression, (dir / "set.txt").string(),
                   (dir / "set.bst").string()}),
              0);
    std::vector<uint8_t> bytes = readAll(dir / "set.bst");
    // Set before the tables are allocated. The unload and stop at the end of the loop let the next
    // compression start from fresh tables.
    KZGetConfiguration()->blobTableLength = 2000;
    ASSERT_EQ(_AllocBlobTables(), 0);
    KZBlobSet set;
    ASSERT_EQ(set.loadFromMemory(bytes.data(), bytes.size()), 0);
    const KZBlobRecord* whole = KZGetBlob(700);
    const KZBlobRecord* part = KZGetBlob(701);
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(whole->hasMask, 1) << "alpha 0 becomes the mask";
    // Clear pixels are not counted: 24 less the 4 in the corner, at 2 bytes each, gives 40,
    // whatever the compression.
    EXPECT_EQ(whole->pixelBytes, 2u * (24 - 4));
    EXPECT_EQ(part->width, 3);
    EXPECT_EQ(part->hasMask, 0) << "the part has no clear pixels";
    uint16_t first;
    std::memcpy(&first, part->pixels, 2);
    // The part's first pixel is the picture's 2,1: red 2*40 = 80, green 1*60 = 60.
    EXPECT_EQ(first, wce::packRgb565(80, 60, 200));
    set.unload();
    KZStopGraphicsBlob();
  }
  EXPECT_NE(run({tool, "bst", (dir / "missing.txt").string(), (dir / "x.bst").string()}), 0);
  // From x 4 a width of 9 reaches 13 in a picture 6 wide, and 9 rows exceed its 4.
  std::ofstream(dir / "bad.txt") << "5 pic.png 4 0 9 9\n";
  EXPECT_NE(run({tool, "bst", (dir / "bad.txt").string(), (dir / "x.bst").string()}), 0) << "rectangle outside";
  // Both failing runs name x.bst as output, so this one check covers them.
  EXPECT_FALSE(fs::exists(dir / "x.bst")) << "a failed run writes nothing";
}

TEST_F(GfxencCli, PlaneImagesInEveryEncoding) {
  for (const char* enc : {"raw", "lz", "zlib", "codec"}) {
    SCOPED_TRACE(enc);
    ASSERT_EQ(run({tool, "pln", "--encoding", enc, (dir / "pic.png").string(), (dir / "pic.pln").string()}), 0);
    std::vector<uint8_t> bytes = readAll(dir / "pic.pln");
    KZPlnHeader h;
    ASSERT_TRUE(_ReadPlnHeader(bytes.data(), bytes.size(), &h));
    EXPECT_EQ(h.width, 6);
    EXPECT_EQ(h.height, 4);
    // The mask has five rows of 6, one more than the picture. The 0x1234 fill is neither mask
    // value, so an entry the loader never wrote cannot pass for one.
    std::vector<uint16_t> px(24), mask(24 + 6, 0x1234);
    KZPlaneRecord r{};
    r.inUse = 1;
    r.width = 6;
    r.height = 4;
    // A row is 12 bytes: 6 pixels of 2 bytes.
    _SetPlaneBits(&r, 0, px.data(), 12, 6, 4, 16);
    _SetPlaneBits(&r, 1, mask.data(), 12, 6, 5, 16);
    ASSERT_EQ(_Load16BPPPlaneFromPLNMemPtr(&r, h, bytes.data() + h.headerLength), 0);
    if (std::string(enc) == "lz") {
      EXPECT_EQ(h.flags & 1, 1) << "clear pixels become the transparent index";
      // The mask is 0xFFFF where the picture is clear, as at 0,0, and 0 where it is drawn, as at
      // 2,0.
      EXPECT_EQ(mask[0], 0xFFFF);
      EXPECT_EQ(mask[2], 0);
      EXPECT_EQ(px[2], wce::packRgb565(80, 0, 200));
    } else if (std::string(enc) != "codec") {
      // Row 1, column 5: red 5*40 = 200, green 60. For "codec" only the header and a successful
      // load are checked, not the pixels.
      EXPECT_EQ(px[6 + 5], wce::packRgb565(200, 60, 200));
    }
  }
}

TEST_F(GfxencCli, StandardBaselineFilesGoInAsTheyStand) {
  // "command -v" is built into the shell, hence sh here, while the other runs start their program
  // directly.
  if (run({"sh", "-c", "command -v cjpeg >/dev/null"}) != 0) GTEST_SKIP() << "cjpeg not installed";
  // A PPM for cjpeg: 20x12, a smooth ramp.
  std::string head = "P6\n20 12\n255\n";
  std::vector<uint8_t> ppm(head.begin(), head.end());
  // 20 by 12 is 240 pixels, so i stays within a byte.
  for (int i = 0; i < 240; ++i) ppm.insert(ppm.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
  std::ofstream(dir / "in.ppm", std::ios::binary).write(reinterpret_cast<const char*>(ppm.data()), std::streamsize(ppm.size()));
  ASSERT_EQ(run({"cjpeg", "-baseline", "-quality", "80", "-outfile", (dir / "in.jpg").string(), (dir / "in.ppm").string()}), 0);
  ASSERT_EQ(run({tool, "pln", "--encoding", "codec", (dir / "in.jpg").string(), (dir / "jpg.pln").string()}), 0);
  std::vector<uint8_t> bytes = readAll(dir / "jpg.pln");
  KZPlnHeader h;
  ASSERT_TRUE(_ReadPlnHeader(bytes.data(), bytes.size(), &h));
  EXPECT_EQ(h.encoding(), KZ_PLN_CODEC);
  EXPECT_EQ(h.width, 20);
  // The 80 is the quality given to cjpeg above, found behind the plane header at byte 4 of the
  // codec's own.
  EXPECT_EQ(bytes[h.headerLength + 4], 80) << "the codec header carries the file's quality";
  // A JPEG is accepted for "codec" only; asking for "lz" from the same file must fail.
  EXPECT_NE(run({tool, "pln", "--encoding", "lz", (dir / "in.jpg").string(), (dir / "x.pln").string()}), 0);
}

}  // namespace
