// The panels beside the board in a standard game at 240 x 320: the score and level show from
// the moment the board has slid in, while the first gems fall, and the progress bar fills in
// proportion to the score once the player matches gems.
#include "e2e_support.h"

namespace {

class Panels : public e2e::Program {};

constexpr int kBoardX = 27, kBoardY = 50, kCell = 26;
constexpr int kBarX = 5, kBarY = 50, kBarWidth = 12, kBarHeight = 208;

int centreX(int column) { return kBoardX + kCell * column + kCell / 2; }
int centreY(int row) { return kBoardY + kCell * row + kCell / 2; }

using e2e::pixel;

e2e::Kinds readBoard(const e2e::Picture& p) { return e2e::readBoard(p, kBoardX, kBoardY, kCell); }

bool sameIn(const e2e::Picture& a, const e2e::Picture& b, int left, int top, int right, int bottom) {
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x)
      if (pixel(a, x, y) != pixel(b, x, y)) return false;
  return true;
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

TEST_F(Panels, ScoreAndLevelShowWhileTheFirstGemsFall) {
  std::vector<std::string> script = {"wait 3000"};
  constexpr int kFrames = 300;
  for (int i = 0; i < kFrames; ++i) script.insert(script.end(), {"wait 10", "screenshot " + file(std::to_string(i) + ".png")});
  script.insert(script.end(), {"wait 3000", "screenshot " + file("settled.png"), "quit"});
  ASSERT_EQ(run("start", script), 0);
  const e2e::Picture settled = readPng(file("settled.png"));
  ASSERT_GT(settled.width, 0);
  const int boardRight = kBoardX + 8 * kCell, boardBottom = kBoardY + 8 * kCell;
  // The score and level panels' span; the slide-in shows the backdrop there.
  constexpr int kLeft = 23, kTop = 10, kRight = 203, kBottom = 36;
  e2e::Picture sliding, firstFalling;
  int falling = 0;
  for (int i = 0; i < kFrames; ++i) {
    e2e::Picture p = readPng(file(std::to_string(i) + ".png"));
    ASSERT_EQ(p.width, settled.width);
    // The board's frame in its final place, the gems not yet all down.
    const bool inPlace = sameIn(p, settled, kBoardX - 2, kBoardY, kBoardX, boardBottom) &&
                         sameIn(p, settled, boardRight, kBoardY, boardRight + 2, boardBottom);
    if (!inPlace) {
      if (falling == 0) sliding = std::move(p);
      continue;
    }
    if (sameIn(p, settled, kBoardX, kBoardY, boardRight, boardBottom)) continue;
    if (falling++ == 0) {
      ASSERT_GT(sliding.width, 0) << "no frame showed the board sliding in";
      int covered = 0;
      for (int y = kTop; y < kBottom; ++y)
        for (int x = kLeft; x < kRight; ++x) covered += pixel(p, x, y) != pixel(sliding, x, y) ? 1 : 0;
      EXPECT_GT(covered, (kRight - kLeft) * (kBottom - kTop) / 2) << "frame " << i << ": no panels over the backdrop";
      firstFalling = std::move(p);
    } else {
      EXPECT_TRUE(sameIn(p, firstFalling, 0, 0, p.width, kBoardY - 4)) << "frame " << i << ": the panels changed";
    }
  }
  EXPECT_GT(falling, 0) << "no frame showed the first gems falling";
  EXPECT_TRUE(sameIn(settled, firstFalling, 0, 0, settled.width, kBoardY - 4)) << "the panels changed as the gems settled";
}

TEST_F(Panels, OneMatchFillsTheBarOnlyPartWay) {
  ASSERT_EQ(run("look", {"wait 6000", "screenshot " + file("start.png"), "quit"}), 0);
  const e2e::Picture start = readPng(file("start.png"));
  ASSERT_GT(start.width, 0);
  const std::optional<e2e::Swap> swap = e2e::findSwap(readBoard(start));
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
