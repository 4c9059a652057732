// The panels beside the board in a standard game at 240 x 320: the progress bar fills in
// proportion to the score once the player matches gems.
#include <array>
#include <optional>

#include "e2e_support.h"

namespace {

class Panels : public e2e::Program {};

constexpr int kBoardX = 27, kBoardY = 50, kCell = 26;
constexpr int kBarX = 5, kBarY = 50, kBarWidth = 12, kBarHeight = 208;

int centreX(int column) { return kBoardX + kCell * column + kCell / 2; }
int centreY(int row) { return kBoardY + kCell * row + kCell / 2; }

uint32_t pixel(const e2e::Picture& p, int x, int y) {
  const size_t i = (size_t(y) * size_t(p.width) + size_t(x)) * 3;
  return uint32_t(p.rgb[i]) << 16 | uint32_t(p.rgb[i + 1]) << 8 | p.rgb[i + 2];
}

// The gems as the picture shows them: gems of one kind are one picture, so three pixels around
// each cell's middle tell the kinds apart.
using Kinds = std::array<std::array<uint64_t, 8>, 8>;
Kinds readBoard(const e2e::Picture& p) {
  Kinds k{};
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      const int x = centreX(c), y = centreY(r);
      k[size_t(r)][size_t(c)] = uint64_t(pixel(p, x, y)) ^ uint64_t(pixel(p, x - 5, y + 3)) << 20 ^
                                uint64_t(pixel(p, x + 4, y - 5)) << 40;
    }
  return k;
}

bool lineAt(const Kinds& k, int r, int c) {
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

// A swap of two neighbours that lines up three of a kind.
std::optional<Swap> findSwap(Kinds k) {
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

// The rows of the bar that differ between two pictures.
int barRowsChanged(const e2e::Picture& a, const e2e::Picture& b) {
  int n = 0;
  for (int y = kBarY; y < kBarY + kBarHeight; ++y)
    for (int x = kBarX; x < kBarX + kBarWidth; ++x)
      if (pixel(a, x, y) != pixel(b, x, y)) {
        ++n;
        break;
      }
  return n;
}

TEST_F(Panels, OneMatchFillsTheBarOnlyPartWay) {
  ASSERT_EQ(run("look", {"wait 6000", "screenshot " + file("start.png"), "quit"}), 0);
  const e2e::Picture start = readPng(file("start.png"));
  ASSERT_GT(start.width, 0);
  const std::optional<Swap> swap = findSwap(readBoard(start));
  ASSERT_TRUE(swap.has_value()) << "no move seen on the board";
  auto tap = [](int r, int c) { return "tap " + std::to_string(centreX(c)) + " " + std::to_string(centreY(r)); };
  ASSERT_EQ(run("play", {"wait 6000", tap(swap->r1, swap->c1), "wait 200", tap(swap->r2, swap->c2), "wait 4000",
                         "screenshot " + file("matched.png"), "quit"}),
            0);
  const e2e::Picture matched = readPng(file("matched.png"));
  const int rows = barRowsChanged(start, matched);
  EXPECT_GT(rows, 0) << "the match did not move the bar";
  EXPECT_LT(rows, kBarHeight / 2) << "one match filled " << rows << " of the bar's " << kBarHeight << " rows";
}

}  // namespace
