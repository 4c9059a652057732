// The idle hint in a standard game at 240 x 320: after 15 seconds without a move, an arrow
// bounces over one gem for two seconds; nothing else on the screen moves.
#include "e2e_support.h"

namespace {

class Hint : public e2e::Program {};

constexpr int kBoardX = 27, kBoardY = 50, kCell = 26;

TEST_F(Hint, AnArrowShowsOverOneGemAfterFifteenSecondsIdle) {
  // The first gems have settled by 6 s; the hint is due 15 s later.
  std::vector<std::string> script = {"wait 6000", "screenshot " + file("settled.png"), "wait 8000"};
  constexpr int kFrames = 100;  // 14 s to 24 s
  for (int i = 0; i < kFrames; ++i) script.insert(script.end(), {"wait 100", "screenshot " + file(std::to_string(i) + ".png")});
  script.push_back("quit");
  ASSERT_EQ(run("idle", script), 0);
  const e2e::Picture settled = readPng(file("settled.png"));
  ASSERT_GT(settled.width, 0);
  int shown = 0, first = -1, last = -1;
  for (int i = 0; i < kFrames; ++i) {
    const e2e::Picture p = readPng(file(std::to_string(i) + ".png"));
    ASSERT_EQ(p.width, settled.width);
    const e2e::Box box = e2e::changedBox(settled, p);
    // The arrow, the hinted gem turning and its twinkles stay within a cell and the arrow above
    // it (the glint sweeping the board reaches much further).
    if (box.empty() || box.right - box.left > 2 * kCell || box.bottom - box.top > 3 * kCell) continue;
    EXPECT_GE(box.left, kBoardX - kCell / 2) << "frame " << i;
    EXPECT_LE(box.right, kBoardX + 8 * kCell + kCell / 2) << "frame " << i;
    EXPECT_GE(box.top, kBoardY - 2 * kCell) << "frame " << i;
    ++shown;
    if (first < 0) first = i;
    last = i;
  }
  ASSERT_GT(shown, 0) << "no hint in 24 s";
  // Shown about 15 s after the board settled, for about two seconds.
  EXPECT_GE(first, 30) << "the hint came too soon";
  EXPECT_GE(last - first, 10);
  EXPECT_LE(last - first, 25);
}

}  // namespace
