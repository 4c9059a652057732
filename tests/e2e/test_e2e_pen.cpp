// The pen in every screen mode: a tap at the centre of a board cell, given in screen pixels as
// the device reports them, selects that cell. Two runs that differ only by the taps must differ
// only inside the tapped cell (its gem turns and the selection frame shows there); a second tap
// on the cell takes the selection away again.
#include "e2e_support.h"

namespace {

// One test per screen mode, by its index in the layout table's columns.
class Pen : public e2e::Program, public ::testing::WithParamInterface<int> {};

TEST_P(Pen, ATapOnACellCentreSelectsThatCell) {
  const std::vector<e2e::Mode> modes = e2e::modes();
  ASSERT_EQ(modes.size(), 10u);
  const int cells[][2] = {{0, 0}, {7, 7}};
  const e2e::Mode& m = modes[size_t(GetParam())];
  std::vector<std::string> still = {"wait 6000"}, taps = {"wait 6000"};
  for (size_t k = 0; k < std::size(cells); ++k) {
    const int x = m.boardX + m.cell * cells[k][0] + m.cell / 2, y = m.boardY + m.cell * cells[k][1] + m.cell / 2;
    const std::string tap = "tap " + std::to_string(x) + " " + std::to_string(y), n = std::to_string(k);
    // A tap is a pen-down, 20 ms, a pen-up: the still run waits as long.
    for (const char* half : {"a", "b"}) {
      still.insert(still.end(), {"wait 20", "wait 150", "screenshot " + file("still" + n + half + ".png")});
      taps.insert(taps.end(), {tap, "wait 150", "screenshot " + file("tap" + n + half + ".png")});
    }
  }
  still.push_back("quit");
  taps.push_back("quit");
  ASSERT_EQ(run("still", still, m.size), 0);
  ASSERT_EQ(run("taps", taps, m.size), 0);
  for (size_t k = 0; k < std::size(cells); ++k) {
    const int c = cells[k][0], r = cells[k][1];
    const std::string n = std::to_string(k), where = m.size + " cell " + std::to_string(c) + "," + std::to_string(r);
    e2e::Picture a = readPng(file("still" + n + "a.png")), b = readPng(file("tap" + n + "a.png"));
    ASSERT_GT(a.width, 0) << where;
    ASSERT_EQ(a.width, b.width) << where;
    const e2e::Box box = e2e::changedBox(a, b);
    ASSERT_FALSE(box.empty()) << where << ": the tap selected nothing";
    // The selection may reach a few pixels past the cell (the frame's glow), never a neighbour's
    // middle.
    const int cellX = m.boardX + m.cell * c, cellY = m.boardY + m.cell * r, slack = m.cell / 4;
    EXPECT_GE(box.left, cellX - slack) << where;
    EXPECT_GE(box.top, cellY - slack) << where;
    EXPECT_LE(box.right, cellX + m.cell - 1 + slack) << where;
    EXPECT_LE(box.bottom, cellY + m.cell - 1 + slack) << where;
    EXPECT_TRUE(e2e::changedBox(readPng(file("still" + n + "b.png")), readPng(file("tap" + n + "b.png"))).empty())
        << where << ": the second tap left the selection";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryMode, Pen, ::testing::Range(0, 10), [](const ::testing::TestParamInfo<int>& info) {
  return "Mode" + e2e::modes().at(size_t(info.param)).size;
});

}  // namespace
