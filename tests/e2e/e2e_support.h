// Helpers for the whole-program tests: the built program run headless on an input script in a
// folder of its own (a clean profile each time), and its screenshots and sound recordings read
// back. The clock is virtual, so a run of a minute of play takes a fraction of a second and runs
// alike every time.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "byte_order.h"

namespace e2e {

namespace fs = std::filesystem;

// The layout entries that place the board, per screen mode.
struct Mode {
  std::string size;  // WxH as --screen takes it
  int boardX, boardY, cell;
};

// The ten screen modes with the board's place from the layout table the build compiles (entries
// 231 and 230, the board's left and top edges, and 325, the cell's size).
inline std::vector<Mode> modes() {
  std::vector<Mode> out;
  std::ifstream in(std::string(GLINTFALL_SOURCE_DIR) + "/assets/layout/layout.csv");
  std::vector<std::string> names;
  std::vector<int> x, y, cell;
  auto split = [](const std::string& line) {
    std::vector<std::string> f;
    size_t at = 0;
    for (size_t c; (c = line.find(',', at)) != std::string::npos; at = c + 1) f.push_back(line.substr(at, c - at));
    f.push_back(line.substr(at));
    return f;
  };
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f = split(line);
    if (f.size() < 12) continue;
    std::vector<int>* row = f[0] == "231" ? &x : f[0] == "230" ? &y : f[0] == "325" ? &cell : nullptr;
    if (f[0] == "entry") {
      for (size_t i = 2; i < f.size(); ++i) names.push_back(f[i].substr(f[i].find('_') + 1));
    } else if (row) {
      for (size_t i = 2; i < f.size(); ++i) row->push_back(std::atoi(f[i].c_str()));
    }
  }
  for (size_t i = 0; i < names.size() && i < x.size() && i < y.size() && i < cell.size(); ++i)
    out.push_back(Mode{names[i], x[i], y[i], cell[i]});
  return out;
}

// An RGB picture as a screenshot holds it.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  bool operator==(const Picture& o) const { return width == o.width && height == o.height && rgb == o.rgb; }
};

// The smallest box around the pixels where two pictures of one size differ; empty when none do.
struct Box {
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
  bool empty() const { return right < 0; }
};

inline Box changedBox(const Picture& a, const Picture& b) {
  Box box;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const size_t i = (size_t(y) * size_t(a.width) + size_t(x)) * 3;
      if (a.rgb[i] == b.rgb[i] && a.rgb[i + 1] == b.rgb[i + 1] && a.rgb[i + 2] == b.rgb[i + 2]) continue;
      box.left = std::min(box.left, x), box.right = std::max(box.right, x);
      box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
    }
  return box;
}

// The gems of an 8 x 8 board as a picture shows them: gems of one kind are one picture, so three
// pixels around each cell's middle tell the kinds apart. Cells are [row][column].
using Kinds = std::array<std::array<uint64_t, 8>, 8>;

inline uint32_t pixel(const Picture& p, int x, int y) {
  const size_t i = (size_t(y) * size_t(p.width) + size_t(x)) * 3;
  return uint32_t(p.rgb[i]) << 16 | uint32_t(p.rgb[i + 1]) << 8 | p.rgb[i + 2];
}

inline Kinds readBoard(const Picture& p, int boardX, int boardY, int cell) {
  Kinds k{};
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      const int x = boardX + cell * c + cell / 2, y = boardY + cell * r + cell / 2;
      k[size_t(r)][size_t(c)] = uint64_t(pixel(p, x, y)) ^ uint64_t(pixel(p, x - 5, y + 3)) << 20 ^
                                uint64_t(pixel(p, x + 4, y - 5)) << 40;
    }
  return k;
}

// Whether the gem at (r, c) stands in a line of three or more of its kind.
inline bool lineAt(const Kinds& k, int r, int c) {
  const uint64_t v = k[size_t(r)][size_t(c)];
  auto same = [&](int rr, int cc) { return rr >= 0 && rr < 8 && cc >= 0 && cc < 8 && k[size_t(rr)][size_t(cc)] == v; };
  int across = 1, down = 1;
  for (int d = 1; same(r, c - d); ++d) ++across;
  for (int d = 1; same(r, c + d); ++d) ++across;
  for (int d = 1; same(r - d, c); ++d) ++down;
  for (int d = 1; same(r + d, c); ++d) ++down;
  return across >= 3 || down >= 3;
}

struct Swap {
  int r1, c1, r2, c2;
};

// The first swap of two neighbours, row by row, that lines up three of a kind.
inline std::optional<Swap> findSwap(Kinds k) {
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c)
      for (const auto& d : {std::array<int, 2>{0, 1}, std::array<int, 2>{1, 0}}) {
        const int r2 = r + d[0], c2 = c + d[1];
        if (r2 >= 8 || c2 >= 8) continue;
        std::swap(k[size_t(r)][size_t(c)], k[size_t(r2)][size_t(c2)]);
        const bool lines = lineAt(k, r, c) || lineAt(k, r2, c2);
        std::swap(k[size_t(r)][size_t(c)], k[size_t(r2)][size_t(c2)]);
        if (lines) return Swap{r, c, r2, c2};
      }
  return std::nullopt;
}

// `count` swaps over every neighbouring pair of cells in a fixed order, each given time to
// resolve, as script lines tapping the cells' centres in the 240 x 320 mode (the program runs
// full screen, so screen and logical positions are the same).
inline std::vector<std::string> boardSwaps(int count, int first) {
  auto tapX = [](int column) { return 27 + 26 * column + 13; };
  auto tapY = [](int row) { return 50 + 26 * row + 13; };
  std::vector<std::array<int, 4>> pairs;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      if (c < 7) pairs.push_back({c, r, c + 1, r});
      if (r < 7) pairs.push_back({c, r, c, r + 1});
    }
  std::vector<std::string> lines;
  for (int i = first; i < first + count; ++i) {
    const auto& p = pairs[size_t(i * 37) % pairs.size()];
    lines.push_back("tap " + std::to_string(tapX(p[0])) + " " + std::to_string(tapY(p[1])));
    lines.push_back("wait 100");
    lines.push_back("tap " + std::to_string(tapX(p[2])) + " " + std::to_string(tapY(p[3])));
    lines.push_back("wait 2500");
  }
  return lines;
}

// Samples of a recording: interleaved 16-bit.
struct Sound {
  int rate = 0, channels = 0;
  std::vector<int16_t> samples;
  // Root mean square over [from, to) seconds, in dB of full scale; -200 for silence.
  double rmsDb(double from, double to) const {
    size_t a = size_t(from * rate) * size_t(channels), b = size_t(to * rate) * size_t(channels);
    b = std::min(b, samples.size());
    if (a >= b) return -200;
    double sum = 0;
    for (size_t i = a; i < b; ++i) sum += double(samples[i]) * samples[i];
    double rms = std::sqrt(sum / double(b - a)) / 32768.0;
    return rms > 0 ? 20 * std::log10(rms) : -200;
  }
};

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "glintfall-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    root = t;
  }
  void TearDown() override { fs::remove_all(root); }

  // Runs the program on the script with the data folder of `profile` (a fresh one unless `keep`);
  // its exit status.
  int run(const std::string& name, const std::vector<std::string>& lines, const std::string& screen = "240x320",
          const std::string& profile = "player", bool keep = false) {
    const std::string& p = profile;
    if (!keep) fs::remove_all(root / p);
    fs::create_directories(root / p / "data");
    fs::create_directories(root / p / "run");
    fs::path script = root / (name + ".txt");
    std::ofstream out(script);
    for (const std::string& l : lines) out << l << "\n";
    out.close();
    std::string cmd = "GLINTFALL_DATA_DIR='" + (root / p / "data").string() + "' GLINTFALL_REGISTRY='" +
                      (root / p / "data" / "registry").string() + "' XDG_RUNTIME_DIR='" +
                      (root / p / "run").string() + "' '" + std::string(GLINTFALL_BINARY_DIR) +
                      "/glintfall2' --headless --screen " + screen + " --script '" + script.string() + "' >'" +
                      (root / (name + ".log")).string() + "' 2>&1";
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

  std::string file(const std::string& name) const { return (root / name).string(); }

  static Picture readPng(const std::string& path) {
    Picture pic;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return pic;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0) {
      png_init_io(png, f);
      png_read_info(png, info);
      int w = int(png_get_image_width(png, info)), h = int(png_get_image_height(png, info));
      if (png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB && png_get_bit_depth(png, info) == 8) {
        pic.rgb.resize(size_t(w) * size_t(h) * 3);
        for (int y = 0; y < h; ++y) png_read_row(png, pic.rgb.data() + size_t(y) * size_t(w) * 3, nullptr);
        pic.width = w;
        pic.height = h;
      }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return pic;
  }

  // A 16-bit PCM WAV file as the script's recording writes it (a 44-byte header).
  static Sound readWav(const std::string& path) {
    Sound s;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 44 || std::string(b.begin(), b.begin() + 4) != "RIFF") return s;
    if (wce::getLE16(b.data() + 34) != 16) return s;
    s.channels = int(wce::getLE16(b.data() + 22));
    s.rate = int(wce::getLE32(b.data() + 24));
    size_t bytes = std::min<size_t>(wce::getLE32(b.data() + 40), b.size() - 44);
    for (size_t i = 0; i + 1 < bytes; i += 2) s.samples.push_back(int16_t(wce::getLE16(b.data() + 44 + i)));
    return s;
  }

  fs::path root;
};

}  // namespace e2e
