// What the screen is sent in a standard game at 240 x 320: one present for each frame drawn (the
// game draws at most every 20 ms while its board moves), only the changed rectangles of a frame
// (a swap's frames are a small part of the screen, a whole frame is one screen), and nothing while
// the board stands still.
#include <sstream>

#include "e2e_support.h"

namespace {

class Presents : public e2e::Program {
 protected:
  // The lines that the script's "presents" commands wrote: presents so far, pixels so far, and
  // the largest present since the line before.
  struct Line {
    long presents = 0;
    long long pixels = 0;
    long long largest = 0;
  };
  std::vector<Line> lines(const std::string& name) const {
    std::vector<Line> out;
    std::ifstream in(file(name));
    for (std::string text; std::getline(in, text);) {
      std::istringstream words(text);
      Line l;
      if (words >> l.presents >> l.pixels >> l.largest) out.push_back(l);
    }
    return out;
  }
  std::string counted() const { return "presents " + file("presents.txt"); }
};

constexpr int kBoardX = 27, kBoardY = 50, kCell = 26;
constexpr long long kScreen = 240 * 320;
constexpr int kTickMs = 20;  // the game's fastest frame period

std::string tap(int r, int c) {
  return "tap " + std::to_string(kBoardX + kCell * c + kCell / 2) + " " + std::to_string(kBoardY + kCell * r + kCell / 2);
}

TEST_F(Presents, EachFrameIsOnePresentOfWhatChanged) {
  // The board slides in from 3.8 s to about 5.7 s; then it stands still until the hint at 20 s.
  std::vector<std::string> script = {"wait 4000", counted()};
  for (int i = 0; i < 50; ++i) script.insert(script.end(), {"wait " + std::to_string(kTickMs), counted()});
  script.insert(script.end(), {"wait 2000", counted(), "wait 2000", counted(), "quit"});
  ASSERT_EQ(run("slide", script), 0);
  const std::vector<Line> l = lines("presents.txt");
  ASSERT_EQ(l.size(), 53u);

  // Every tick of the slide-in draws one frame, and each is presented once.
  for (size_t i = 1; i <= 50; ++i) EXPECT_EQ(l[i].presents - l[i - 1].presents, 1) << "tick " << i;
  // A frame is at most the screen, and the gems sliding in are less.
  for (size_t i = 1; i <= 50; ++i) {
    EXPECT_GT(l[i].largest, 0) << "tick " << i;
    EXPECT_LE(l[i].largest, kScreen) << "tick " << i;
  }
  // Standing still, nothing is drawn or presented.
  EXPECT_EQ(l[52].presents, l[51].presents);
  EXPECT_EQ(l[52].pixels, l[51].pixels);
}

TEST_F(Presents, ASwapPresentsOnlyAroundItsGems) {
  ASSERT_EQ(run("look", {"wait 7000", "screenshot " + file("start.png"), "quit"}), 0);
  const e2e::Picture start = readPng(file("start.png"));
  ASSERT_GT(start.width, 0);
  const std::optional<e2e::Swap> swap = e2e::findSwap(e2e::readBoard(start, kBoardX, kBoardY, kCell));
  ASSERT_TRUE(swap.has_value()) << "no move seen on the board";

  // The swap itself: the two gems trade places over the frames after the second tap, before any
  // match explodes.
  std::vector<std::string> script = {"wait 7000", tap(swap->r1, swap->c1), "wait 200", tap(swap->r2, swap->c2),
                                     counted()};
  for (int i = 0; i < 10; ++i) script.insert(script.end(), {"wait " + std::to_string(kTickMs), counted()});
  script.push_back("quit");
  ASSERT_EQ(run("swap", script), 0);
  const std::vector<Line> l = lines("presents.txt");
  ASSERT_EQ(l.size(), 11u);
  long long moved = 0;
  for (size_t i = 1; i < l.size(); ++i) {
    EXPECT_LE(l[i].presents - l[i - 1].presents, 1) << "tick " << i;
    // Two cells and their neighbours: far from the whole board, which is more than half the screen.
    EXPECT_LE(l[i].largest, kScreen / 2) << "tick " << i;
    moved += l[i].pixels - l[i - 1].pixels;
  }
  // The gems moved, so something covering at least both cells was shown.
  EXPECT_GE(moved, 2LL * kCell * kCell);
}

}  // namespace
