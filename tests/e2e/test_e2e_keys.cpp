// Playing by keys in a standard game at 240 x 320: the arrow keys move the cursor from the top
// left cell, Enter picks the gem up, and an arrow then swaps it with that neighbour. The same swap
// made by keys and by taps matches the same gems, and the board and the bar end alike.
#include "e2e_support.h"

namespace {

class Keys : public e2e::Program {};

constexpr int kBoardX = 27, kBoardY = 50, kCell = 26;
// The score's panel above the board.
constexpr int kScoreLeft = 23, kScoreTop = 10, kScoreRight = 135, kScoreBottom = 36;
constexpr int kLeft = 37, kUp = 38, kRight = 39, kDown = 40, kEnter = 13;

std::string tap(int r, int c) {
  return "tap " + std::to_string(kBoardX + kCell * c + kCell / 2) + " " + std::to_string(kBoardY + kCell * r + kCell / 2);
}

// Whether two pictures agree on every pixel of [left, right) x [top, bottom), or outside it.
bool alike(const e2e::Picture& a, const e2e::Picture& b, int left, int top, int right, int bottom, bool inside) {
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const bool in = x >= left && x < right && y >= top && y < bottom;
      if (in == inside && e2e::pixel(a, x, y) != e2e::pixel(b, x, y)) return false;
    }
  return true;
}

TEST_F(Keys, ArrowsAndEnterSwapAsTheMouseDoes) {
  ASSERT_EQ(run("look", {"wait 6000", "screenshot " + file("start.png"), "quit"}), 0);
  const e2e::Picture start = readPng(file("start.png"));
  ASSERT_GT(start.width, 0);
  const e2e::Kinds before = e2e::readBoard(start, kBoardX, kBoardY, kCell);
  const std::optional<e2e::Swap> swap = e2e::findSwap(before);
  ASSERT_TRUE(swap.has_value()) << "no move seen on the board";

  ASSERT_EQ(run("taps", {"wait 6000", tap(swap->r1, swap->c1), "wait 200", tap(swap->r2, swap->c2), "wait 4000",
                         "screenshot " + file("taps.png"), "quit"}),
            0);

  std::vector<std::string> keys = {"wait 6000"};
  auto press = [&](int vk) { keys.insert(keys.end(), {"key " + std::to_string(vk), "wait 100"}); };
  for (int c = 0; c < swap->c1; ++c) press(kRight);
  for (int r = 0; r < swap->r1; ++r) press(kDown);
  press(kEnter);
  press(swap->c2 > swap->c1 ? kRight : swap->c2 < swap->c1 ? kLeft : swap->r2 > swap->r1 ? kDown : kUp);
  keys.insert(keys.end(), {"wait 4000", "screenshot " + file("keys.png"), "quit"});
  ASSERT_EQ(run("keys", keys), 0);

  const e2e::Picture byTaps = readPng(file("taps.png")), byKeys = readPng(file("keys.png"));
  ASSERT_EQ(byKeys.width, start.width);
  ASSERT_EQ(byTaps.width, start.width);
  const e2e::Kinds afterKeys = e2e::readBoard(byKeys, kBoardX, kBoardY, kCell);
  EXPECT_NE(afterKeys, before) << "the keys matched nothing";
  EXPECT_FALSE(alike(start, byKeys, kScoreLeft, kScoreTop, kScoreRight, kScoreBottom, true))
      << "the keys' match did not score";
  EXPECT_EQ(afterKeys, e2e::readBoard(byTaps, kBoardX, kBoardY, kCell)) << "keys and taps left different boards";
  // Off the board (where the keyboard's cursor frame shows) the score, level and bar agree.
  EXPECT_TRUE(alike(byKeys, byTaps, kBoardX, kBoardY, kBoardX + 8 * kCell, kBoardY + 8 * kCell, false))
      << "keys and taps scored differently";
}

}  // namespace
