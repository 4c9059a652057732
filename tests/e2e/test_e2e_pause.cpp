// Leaving the game and coming back: the focus going elsewhere or the window minimised pauses the
// game, and on return the paused game shows veiled until a tap resumes it. Escape ends the
// program; started again, it shows the same game paused, and a tap goes on with it.
#include "e2e_support.h"

namespace {

class Pause : public e2e::Program {};

// The share of pixels that differ between two pictures of one size.
double changed(const e2e::Picture& a, const e2e::Picture& b) {
  if (a.width == 0 || a.width != b.width || a.height != b.height) return 1;
  size_t n = 0;
  for (size_t i = 0; i < a.rgb.size(); i += 3)
    n += (a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2]) ? 1 : 0;
  return double(n) / double(a.rgb.size() / 3);
}

TEST_F(Pause, LeavingPausesComingBackShowsItAndATapResumes) {
  const std::string tap = "tap 120 160";
  ASSERT_EQ(run("play",
                {"wait 6000", "screenshot " + file("playing.png"), "focus 0", "wait 500", "focus 1", "wait 300",
                 "screenshot " + file("refocused.png"), tap, "wait 300", "screenshot " + file("resumed.png"),
                 "minimise 1", "wait 500", "minimise 0", "wait 300", "screenshot " + file("restored.png"), tap,
                 "wait 300", "screenshot " + file("resumed2.png"), "key 27", "wait 500", "quit"}),
            0);
  const e2e::Picture playing = readPng(file("playing.png"));
  ASSERT_GT(playing.width, 0);
  // The veil lies over the whole screen; resumed, the game looks as it did.
  EXPECT_GT(changed(playing, readPng(file("refocused.png"))), 0.5) << "no veil after the focus came back";
  EXPECT_LT(changed(playing, readPng(file("resumed.png"))), 0.05);
  EXPECT_GT(changed(playing, readPng(file("restored.png"))), 0.5) << "no veil after the window was restored";
  const e2e::Picture resumed = readPng(file("resumed2.png"));
  EXPECT_LT(changed(playing, resumed), 0.05);

  // Escape ended the program, which saved the game: it comes back paused, and then as it was.
  ASSERT_EQ(run("again", {"wait 4000", "screenshot " + file("again.png"), tap, "wait 300",
                          "screenshot " + file("again-resumed.png"), "quit"},
                "240x320", "player", true),
            0);
  EXPECT_GT(changed(resumed, readPng(file("again.png"))), 0.5) << "the restored game is not paused";
  EXPECT_LT(changed(resumed, readPng(file("again-resumed.png"))), 0.05) << "the restored game differs";
}

}  // namespace
