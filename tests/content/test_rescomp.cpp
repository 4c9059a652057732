// The content compiler on a small manifest of its own: what each mode gets drawn, how the modes
// are mapped to their drawings, drawings sized to each mode's pixels, and the refusal of a
// manifest that leaves out an id it requires.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "byte_order.h"
#include "content_database.h"
#include "graphics_test_support_content.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

class Rescomp : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("rescomp-test-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    writeText(dir / "src/dot.svg",
              "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\" preserveAspectRatio=\"none\">"
              "<circle cx=\"5\" cy=\"5\" r=\"4\" fill=\"#ff0000\"/></svg>");
    writeText(dir / "src/strings.xml",
              "<strings language=\"1033\"><string id=\"3612\">Level </string><string id=\"7\">A\\nB</string></strings>");
  }
  void TearDown() override { fs::remove_all(dir); }

  int run(const std::string& require, const std::string& planeSvg = "dot.svg") {
    writeText(dir / "src/content.xml",
              "<content name=\"T\" creator=\"KzG2\" type=\"ARES\" base-mode=\"68\">"
              "<mode id=\"68\" width=\"240\" height=\"320\" cell=\"26\"/>"
              "<mode id=\"74\" width=\"480\" height=\"640\" cell=\"52\"/>"
              "<mode id=\"67\" width=\"240\" height=\"240\" cell=\"26\"/>"
              "<strings file=\"strings.xml\"/>"
              "<set id=\"3\" format=\"17\"><blob id=\"100\" svg=\"dot.svg\" size=\"cell\"/></set>"
              "<plane id=\"11\" svg=\"" + planeSvg + "\" size=\"screen\" encoding=\"zlib\"/>"
              "<require " + require + "/></content>");
    fs::create_directories(dir / "out/db");
    std::string cmd = std::string("ASAN_OPTIONS=detect_leaks=0 '") + GLINTFALL_BINARY_DIR + "/tools/rescomp/rescomp' --manifest '" +
                      (dir / "src/content.xml").string() + "' --database-folder '" + (dir / "out/db").string() +
                      "' --program-cpp '" + (dir / "out/p.cpp").string() + "' --jobs 2 >/dev/null 2>&1";
    return std::system(cmd.c_str());
  }
};

TEST_F(Rescomp, EachSizeIsDrawnOnceAndTheOtherModesAreMappedToIt) {
  ASSERT_EQ(run("sets=\"3\" blobs=\"100\" planes=\"11\" screen-planes=\"11\" strings=\"3612\""), 0);
  // The 26-pixel modes share the base set; the 52-pixel mode has its own drawing.
  auto base = readBytes(dir / "out/db/aBST-3.bin");
  auto big = readBytes(dir / "out/db/aBST-1067.bin");
  ASSERT_FALSE(base.empty());
  ASSERT_FALSE(big.empty());
  EXPECT_FALSE(fs::exists(dir / "out/db/aBST-1131.bin"));
  auto width = [](const std::vector<uint8_t>& b) {
    size_t entries = wce::getBE16(b.data());  // no palette with zlib pixels
    return wce::getBE16(b.data() + entries + 2);
  };
  EXPECT_EQ(width(base), 26);
  EXPECT_EQ(width(big), 52);
  // Planes of the screen's size differ in all three modes: two extra drawings.
  EXPECT_TRUE(fs::exists(dir / "out/db/aPLN-11.bin"));
  EXPECT_TRUE(fs::exists(dir / "out/db/aPLN-1075.bin"));
  EXPECT_TRUE(fs::exists(dir / "out/db/aPLN-1139.bin"));
  // Remaps: mode 74 for the set and the plane, mode 67 for the plane only.
  auto ril = readBytes(dir / "out/db/aRIL-1.bin");
  ASSERT_GE(ril.size(), 6u);
  ASSERT_EQ(wce::getBE16(ril.data() + 2), 3);
  std::vector<std::vector<int>> rows;
  for (int i = 0; i < 3; ++i) {
    const uint8_t* e = ril.data() + 6 + 12 * i;
    rows.push_back({wce::getBE16(e), e[2], wce::getBE16(e + 8), wce::getBE16(e + 10)});
  }
  EXPECT_EQ(rows, (std::vector<std::vector<int>>{{74, 'a', 3, 1067}, {74, 'a', 11, 1075}, {67, 'a', 11, 1139}}));
  // The manifest names every entry for pdbmake.
  std::ifstream manifest(dir / "out/db/database.manifest");
  std::string all((std::istreambuf_iterator<char>(manifest)), {});
  EXPECT_NE(all.find("aSTH 0 aSTH-0.bin"), std::string::npos);
  EXPECT_NE(all.find("aGML 0 aGML-0.bin"), std::string::npos);
}

class RescompSized : public Rescomp {
 protected:
  // The plane as the runtime decodes it, from the database entry rescomp wrote.
  bool plane(const char* file, content_test::DecodedPlane& out) {
    std::vector<uint8_t> bytes = readBytes(dir / "out/db" / file);
    KZDatabaseImageEntry e{content_test::tc("aPLN"), 11, 0, bytes.data(), uint32_t(bytes.size())};
    return !bytes.empty() && content_test::decodePlane(e, out);
  }
  void SetUp() override {
    Rescomp::SetUp();
    _SetPixelDepth(16);
  }
};

TEST_F(RescompSized, ADrawingWithSizeTokensIsDrawnForEachModesPixels) {
  // Black, with a white block one cell wide in the lower half of the right edge.
  writeText(dir / "src/sized.svg",
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 {=W} {=H}\" width=\"{=W}\" height=\"{=H}\">"
            "<rect width=\"{=W}\" height=\"{=H}\" fill=\"#000000\"/>"
            "<rect x=\"{=W-C}\" y=\"{=round(H/2)}\" width=\"{=max(C,1)}\" height=\"{=H-(H/2)}\" fill=\"#ffffff\"/></svg>");
  ASSERT_EQ(run("planes=\"11\"", "sized.svg"), 0);
  struct {
    const char* file;
    int w, h, cell;
  } modes[] = {{"aPLN-11.bin", 240, 320, 26}, {"aPLN-1075.bin", 480, 640, 52}, {"aPLN-1139.bin", 240, 240, 26}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.file);
    content_test::DecodedPlane p;
    ASSERT_TRUE(plane(m.file, p));
    ASSERT_EQ(p.w, m.w);
    ASSERT_EQ(p.h, m.h);
    auto at = [&](int x, int y) { return p.pixels[size_t(y) * p.w + x]; };
    EXPECT_EQ(at(m.w - 1, m.h - 1), 0xFFFF);
    EXPECT_EQ(at(m.w - m.cell, m.h / 2), 0xFFFF);
    EXPECT_EQ(at(m.w - m.cell - 1, m.h - 1), 0);
    EXPECT_EQ(at(m.w - 1, m.h / 2 - 1), 0);
  }
}

TEST_F(Rescomp, ABadSizeTokenFailsTheBuild) {
  for (const char* token : {"{=W+}", "{=W", "{=Q}", "{=min(W}"}) {
    writeText(dir / "src/bad.svg", std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\">"
                                               "<rect width=\"") + token + "\" height=\"5\"/></svg>");
    EXPECT_NE(run("planes=\"11\"", "bad.svg"), 0) << token;
  }
}

TEST_F(Rescomp, AMissingIdFailsTheBuild) {
  struct {
    const char* require;
    const char* what;
  } cases[] = {{"sets=\"3,4\"", "a set"},
               {"sets=\"3\" blobs=\"100,101\"", "a blob"},
               {"planes=\"12\"", "a plane"},
               {"strings=\"3613\"", "a string"}};
  for (const auto& c : cases) EXPECT_NE(run(c.require), 0) << c.what;
}

}  // namespace
