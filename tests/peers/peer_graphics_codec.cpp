// The image codec against a decoder and an encoder that no one here wrote: pictures coded by the
// standard baseline encoder, turned into the codec's stream, must decode to exactly the pixels
// the standard decoder gives in its fast integer mode; and our encoder's streams, wrapped as
// interchange files, must decode the same in both.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "byte_order.h"
#include "gfxenc.h"
#include "kz_image_decoder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs a program without a shell; true when it exits with 0.
bool run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool haveTools() { return run({"sh", "-c", "command -v cjpeg >/dev/null && command -v djpeg >/dev/null"}); }

std::vector<uint8_t> readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const fs::path& p, const std::vector<uint8_t>& d) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(d.data()), std::streamsize(d.size()));
}

// A picture with smooth areas, hard edges and noise, so every coefficient class is exercised.
std::vector<uint8_t> picture(int w, int h, uint32_t seed) {
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      uint8_t noise = uint8_t(seed >> 24);
      uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
      p[0] = uint8_t(x * 255 / std::max(1, w - 1));
      p[1] = ((x / 5 + y / 3) & 1) ? 230 : 20;
      p[2] = uint8_t((y * 7 + (noise & 63)) & 255);
      if (x > w / 2 && y > h / 2) p[0] = p[1] = p[2] = noise;
    }
  return rgb;
}

std::vector<uint8_t> ppm(const std::vector<uint8_t>& rgb, int w, int h) {
  std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  std::vector<uint8_t> out(head.begin(), head.end());
  out.insert(out.end(), rgb.begin(), rgb.end());
  return out;
}

// RGB565 of a binary PPM as the reference decoder writes it.
bool readPpm565(const fs::path& p, int w, int h, std::vector<uint16_t>& out) {
  std::vector<uint8_t> d = readAll(p);
  size_t i = 0;
  int fields[3], got = 0;
  if (d.size() < 2 || d[0] != 'P' || d[1] != '6') return false;
  i = 2;
  while (got < 3 && i < d.size()) {
    while (i < d.size() && isspace(d[i])) ++i;
    int v = 0;
    while (i < d.size() && isdigit(d[i])) v = v * 10 + (d[i++] - '0');
    fields[got++] = v;
  }
  ++i;
  if (got != 3 || fields[0] != w || fields[1] != h || fields[2] != 255) return false;
  if (d.size() - i < size_t(w) * h * 3) return false;
  out.resize(size_t(w) * h);
  for (size_t k = 0; k < out.size(); ++k)
    out[k] = wce::packRgb565(d[i + 3 * k], d[i + 3 * k + 1], d[i + 3 * k + 2]);
  return true;
}

std::vector<uint16_t> ourDecode(const std::vector<uint8_t>& codec, int w, int h) {
  KZImageDecoder dec;
  uint16_t dw = 0, dh = 0;
  uint32_t hs = 0;
  EXPECT_EQ(dec.readHeader(codec.data(), codec.size(), &dw, &dh, &hs), 1);
  EXPECT_EQ(dw, w);
  EXPECT_EQ(dh, h);
  std::vector<uint16_t> px(size_t(w) * h, 0xDEAD);
  EXPECT_EQ(dec.decode(codec.data() + hs, codec.size() - hs, px.data(), px.size()), 1);
  return px;
}

class CodecPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveTools()) GTEST_SKIP() << "cjpeg/djpeg not installed";
    dir = fs::temp_directory_path() / ("glintfall-codec-" + std::to_string(getpid()));
    fs::create_directories(dir);
    setenv("JSIMD_FORCENONE", "1", 1);  // the reference's portable C paths
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }
  bool djpeg(const fs::path& jpg, const fs::path& out) {
    return run({"djpeg", "-dct", "fast", "-nosmooth", "-ppm", "-outfile", out.string(), jpg.string()});
  }
  fs::path dir;
};

struct Case {
  int w, h, quality;
};
const Case kCases[] = {{37, 23, 75}, {16, 16, 50}, {1, 1, 90}, {53, 41, 1},
                       {40, 17, 25}, {33, 64, 100}, {96, 80, 60}};

TEST_F(CodecPeer, StandardEncoderPicturesDecodeToTheReferencePixels) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " q" + std::to_string(c.quality));
    fs::path in = dir / "in.ppm", jpg = dir / "in.jpg", ref = dir / "ref.ppm";
    writeAll(in, ppm(picture(c.w, c.h, uint32_t(c.w * 31 + c.quality)), c.w, c.h));
    ASSERT_TRUE(run({"cjpeg", "-baseline", "-quality", std::to_string(c.quality), "-outfile", jpg.string(), in.string()}));
    std::vector<uint8_t> jpeg = readAll(jpg), codec;
    std::string err;
    ASSERT_TRUE(gfxenc::jpegToCodec(jpeg.data(), jpeg.size(), codec, &err)) << err;
    // The file's quantisation tables are those of our scaling rule at the same quality.
    EXPECT_EQ(wce::getLE16(codec.data() + 4), c.quality);
    ASSERT_TRUE(djpeg(jpg, ref));
    std::vector<uint16_t> expect;
    ASSERT_TRUE(readPpm565(ref, c.w, c.h, expect));
    EXPECT_EQ(ourDecode(codec, c.w, c.h), expect);
  }
}

TEST_F(CodecPeer, OurEncoderStreamsDecodeTheSameInTheReference) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " q" + std::to_string(c.quality));
    std::vector<uint8_t> rgb = picture(c.w, c.h, uint32_t(c.h * 17 + c.quality));
    std::vector<uint8_t> codec = gfxenc::imageEncode(rgb.data(), c.w, c.h, c.quality), jpeg;
    std::string err;
    ASSERT_TRUE(gfxenc::codecToJpeg(codec.data(), codec.size(), jpeg, &err)) << err;
    fs::path jpg = dir / "ours.jpg", ref = dir / "ours.ppm";
    writeAll(jpg, jpeg);
    ASSERT_TRUE(djpeg(jpg, ref));
    std::vector<uint16_t> expect;
    ASSERT_TRUE(readPpm565(ref, c.w, c.h, expect));
    EXPECT_EQ(ourDecode(codec, c.w, c.h), expect);
    // And the interchange file converts back to the very same stream.
    std::vector<uint8_t> again;
    ASSERT_TRUE(gfxenc::jpegToCodec(jpeg.data(), jpeg.size(), again, &err)) << err;
    EXPECT_EQ(again, codec);
  }
}

}  // namespace
