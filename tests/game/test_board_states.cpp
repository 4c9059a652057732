// State-machine scripts with a fixed frame time: failed swaps, prism clearing and its timing,
// bombs, cascades, the landing sound's cooldown and the game-over timings.
#include <gtest/gtest.h>

#include <map>

#include "game_fakes.h"
#include "wce_system.h"

namespace {

struct BoardStates : ::testing::Test {
  fakes::Game game;
  CBoard& board() { return game.board(); }
  uint32_t frames = 0;
  void frame() {
    game.h.frame();
    ++frames;
  }
  size_t count(SoundId id) {
    std::vector<SoundId> s = game.sounds();
    return size_t(std::count(s.begin(), s.end(), id));
  }
};

TEST_F(BoardStates, FailedSwapGoesThereAndBackAndStillTurnsGravityInFlip) {
  for (GameMode mode : {GameMode::Standard, GameMode::Flip}) {
    SCOPED_TRACE(int(mode));
    game.layout(mode, {"abcdefga", "bcdefgab", "cdefgabc", "defgabcd", "efgabcde", "fgabcdef", "gabcdefg",
                       "abcdefga"},
                1);
    const uint8_t gravity = board().m_gravityInverted;
    const std::vector<std::string> before = game.text();
    ASSERT_TRUE(board().swapInDirection(3, 3, DIR_RIGHT));
    game.h.setFrameTicks(1);
    bool wentBack = false;
    while (board().m_state != BoardState::Idle) {
      wentBack |= board().m_state == BoardState::SwappingBack;
      frame();
      ASSERT_LT(frames, 1000u);
    }
    EXPECT_TRUE(wentBack);
    EXPECT_EQ(game.text(), before);
    EXPECT_EQ(board().gemAt(3, 3)->m_pixelX, CBoard::cellX(3));
    EXPECT_EQ(board().gemAt(4, 3)->m_pixelX, CBoard::cellX(4));
    EXPECT_EQ(board().m_selected, 0);
    EXPECT_EQ(board().m_gravityInverted, mode == GameMode::Flip ? gravity ^ 1 : gravity);
    EXPECT_EQ(count(SoundId::SwapBack), 1u);
    EXPECT_EQ(game.profile.tips, (std::vector<uint8_t>{11}));
    game.profile.tips.clear();
    frames = 0;
  }
}

// A prism swapped with a plain gem strikes every gem of that colour one every 15 ticks; each
// explodes 91 ticks after it was struck; the prism and its partner are struck first.
TEST_F(BoardStates, PrismClearsAColourOnItsTiming) {
  // In the top row, so that nothing falls into the cleared cells.
  game.layout(GameMode::Puzzle, {"*a#a#a#a", "########", "########", "########", "########", "########",
                                 "########", "########"});
  game.h.setFrameTicks(1);
  ASSERT_TRUE(board().swapInDirection(0, 0, DIR_RIGHT));
  std::map<int, uint32_t> zappedAt, goneAt;
  uint32_t activated = 0;
  while (board().m_state != BoardState::Idle) {
    frame();
    ASSERT_LT(frames, 2000u);
    if (!activated && board().m_state == BoardState::PrismClearing) activated = frames;
    for (int c = 0; c < 8; ++c) {
      const CGem* g = board().gemAt(c, 0);
      if (g && g->m_state == GemState::Zapped && !zappedAt.count(c)) zappedAt[c] = frames;
      if (!g && !goneAt.count(c)) goneAt[c] = frames;
    }
  }
  ASSERT_GT(activated, 0u);
  // The swap takes 24 ticks (96 units a tick over a 26-pixel cell of 86 units per pixel).
  EXPECT_EQ(activated, 24u);
  EXPECT_EQ(zappedAt[0], activated);
  EXPECT_EQ(zappedAt[1], activated);
  // The last gem of the colour in scan order is struck first, then one every 15 ticks.
  EXPECT_EQ(zappedAt[7], activated + 1);
  EXPECT_EQ(zappedAt[5], activated + 16);
  EXPECT_EQ(zappedAt[3], activated + 31);
  for (int c : {0, 1, 3, 5, 7}) EXPECT_EQ(goneAt[c], zappedAt[c] + 91) << c;
  EXPECT_EQ(game.text()[0], "..#.#.#.");
  EXPECT_EQ(count(SoundId::PrismActivated), 1u);
  EXPECT_EQ(count(SoundId::PrismZap), 3u);
  EXPECT_EQ(count(SoundId::PrismClear), 5u);
  // Bolts: the activation joins the two swapped gems, then one bolt per strike from the source.
  ASSERT_EQ(game.effects.bolts.size(), 4u);
  EXPECT_EQ(game.effects.bolts[1], (std::vector<int8_t>{0, 0, 7, 0, 1}));
  EXPECT_EQ(game.effects.explosions, (std::vector<uint32_t>{2, 1, 1, 1, 1, 1}));
  // In the puzzle modes the prism swap is logged like any accepted swap.
  EXPECT_EQ(board().m_moveLog.getCount(), 1);
}

TEST_F(BoardStates, TwoPrismsClearThePrisms) {
  game.layout(GameMode::Puzzle, {"**#*#a#a", "########", "########", "########", "########", "########",
                                 "########", "########"});
  ASSERT_TRUE(board().swapInDirection(0, 0, DIR_RIGHT));
  ASSERT_TRUE(game.h.runUntilIdle());
  EXPECT_EQ(game.text()[0], "..#.#a#a");
}

TEST_F(BoardStates, StruckBlastGemDetonatesWithoutKicking) {
  // PuzzleMix scores and gets no new gems, so the result can be read after the turn.
  game.layout(GameMode::PuzzleMix, {"*a#A#...", "########", "########", "########", "########", "########",
                                    "########", "########"});
  game.h.setFrameTicks(5);
  ASSERT_TRUE(board().swapInDirection(0, 0, DIR_RIGHT));
  while (board().m_state != BoardState::Idle) {
    frame();
    ASSERT_LT(frames, 1000u);
    for (const std::unique_ptr<CGem>& g : board().m_cells) ASSERT_FALSE(g && g->m_state == GemState::Kicked);
  }
  // 60 for the struck blast gem and 20 each for the prism and its partner (multiplier 2); the
  // blast took its 3x3 of rocks with it.
  EXPECT_EQ(game.level().m_score, 60u + 20 + 20);
  EXPECT_EQ(game.text()[0], "........");
  EXPECT_EQ(game.text()[1], "##...###");
  EXPECT_EQ(game.text()[2], "########");
}

TEST_F(BoardStates, BombTicksOncePerTurnEvenWhenTheTurnCascades) {
  // Matching the b's drops the a from row 4 into row 7 next to two others: a cascade.
  game.layout(GameMode::Puzzle, {"########", "########", "########", "########", "##a#####", "##b#####",
                                 "##bb####", "aa#b3###"});
  // The b moved to (2, 7) completes the column of b's at (2, 5) and (2, 6).
  ASSERT_TRUE(board().swapInDirection(3, 7, DIR_LEFT));
  ASSERT_TRUE(game.h.runUntilIdle());
  EXPECT_EQ(count(SoundId::Cascade), 1u);
  EXPECT_EQ(board().gemAt(4, 7)->m_countdown, 2);
}

TEST_F(BoardStates, TwoBombsBelowZeroGoOffInTheSameBlast) {
  game.layout(GameMode::Puzzle, {"########", "########", "########", "####0###", "########", "#######0",
                                 "########", "aa#a####"});
  ASSERT_TRUE(board().swapInDirection(3, 7, DIR_LEFT));
  bool both = false;
  while (board().m_state != BoardState::Idle) {
    int detonating = 0;
    for (const std::unique_ptr<CGem>& g : board().m_cells) detonating += g && g->m_state == GemState::Detonating;
    if (board().m_state == BoardState::Blasting && detonating == 2) {
      both = true;
      frame();
      EXPECT_EQ(board().m_bombCount, 0);
      continue;
    }
    frame();
    ASSERT_LT(frames, 5000u);
  }
  EXPECT_TRUE(both);
  EXPECT_EQ(game.effects.explosions.size(), 2u);
}

TEST_F(BoardStates, NoMoveButABombKeepsTheGameGoing) {
  const char* stuck = "abcdefga";
  game.layout(GameMode::Standard, {"abcdefga", "bcdefgab", "cdefgabc", "defgabcd", "efgabcde", "fgabcdef",
                                   "gabcdefg", stuck},
              1);
  board().removeGem(0, 0);
  board().placeGem(0, 0, 9, 0, 4);
  board().refreshSnapshot();
  board().findMoves();
  ASSERT_EQ(board().m_hints.getCount(), 0);
  board().enterFalling();
  frame();
  EXPECT_EQ(board().m_state, BoardState::Idle);
  EXPECT_EQ(board().gemAt(0, 0)->m_countdown, 3);
  EXPECT_EQ(count(SoundId::NoMoreMoves), 0u);
}

TEST_F(BoardStates, GameOverShakesThenFliesApart) {
  game.layout(GameMode::Standard, {"abcdefga", "bcdefgab", "cdefgabc", "defgabcd", "efgabcde", "fgabcdef",
                                   "gabcdefg", "abcdefga"},
              1);
  game.h.setFrameTicks(1);
  board().enterFalling();
  frame();
  ASSERT_EQ(board().m_state, BoardState::GameOver);
  EXPECT_EQ(game.effects.words, (std::vector<uint16_t>{3606}));
  EXPECT_EQ(count(SoundId::NoMoreMoves), 1u);
  frames = 0;
  while (count(SoundId::GameOver) == 0) {
    frame();
    ASSERT_LT(frames, 1000u);
    ASSERT_EQ(game.h.screen().m_gameOvers, 0u);
  }
  // 200 ticks of shaking, ending when the timer drops below 0.
  EXPECT_EQ(frames, 201u);
  EXPECT_EQ(board().m_gameOverPhase, 1);
  for (const std::unique_ptr<CGem>& g : board().m_cells) {
    ASSERT_NE(g, nullptr);
    EXPECT_GE(std::abs(g->m_velocityX), 32);
    EXPECT_LE(g->m_velocityY, -32);
  }
  frames = 0;
  while (game.h.screen().m_gameOvers == 0) {
    frame();
    ASSERT_LE(frames, 401u);
  }
  // The gems fell off the screen before the 400 ticks were up; the game ends at once.
  EXPECT_LT(frames, 400u);
  EXPECT_EQ(board().m_gemCount, 0);
  EXPECT_GE(game.canvas.fullRedraws, 201 + int(frames));
}

TEST_F(BoardStates, GameOverEndsAfterTheFlyTimeWhenGemsStayOnScreen) {
  game.layout(GameMode::Standard, {"a......."}, 1);
  game.h.setFrameTicks(20);
  board().enterGameOver();
  while (board().m_gameOverPhase == 0) frame();
  frames = 0;
  while (game.h.screen().m_gameOvers == 0) {
    // Hold the gem in place, as if it were still flying over the screen.
    board().gemAt(0, 0)->m_velocityX = board().gemAt(0, 0)->m_velocityY = 0;
    frame();
    ASSERT_LT(frames, 100u);
  }
  EXPECT_EQ(frames, 21u);  // 400 ticks at 20 a frame, ending below 0
}

TEST_F(BoardStates, LandingSoundPlaysAtMostEveryTenTicks) {
  wce::srand(5);
  game.layout(GameMode::Standard, {});
  game.h.setFrameTicks(3);
  board().startLevel(0, 0);
  std::vector<uint32_t> at;
  while (board().m_state != BoardState::Idle) {
    const size_t before = count(SoundId::GemLanding);
    frame();
    ASSERT_LT(frames, 5000u);
    if (count(SoundId::GemLanding) > before) at.push_back(frames * 3);
  }
  ASSERT_GE(at.size(), 2u);
  for (size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], 10u);
}

TEST_F(BoardStates, StepFiresEverySevenTicksAndEveryFrameInAReplay) {
  game.layout(GameMode::Puzzle, {"a......."});
  game.h.setFrameTicks(1);
  int steps = 0;
  for (int i = 0; i < 80; ++i) {
    frame();
    steps += board().m_stepFlag;
  }
  EXPECT_EQ(steps, 10);
  game.h.screen().m_replaying = 1;
  EXPECT_TRUE(board().isStepFrame());
}

TEST_F(BoardStates, GlintSweepsTheDiagonalsOutsideThePuzzleModes) {
  game.layout(GameMode::Standard, {"abcdefga"}, 1);
  board().m_glintTimer = 0;
  game.h.setFrameTicks(5);
  std::vector<int> seen;
  for (int i = 0; i < 40; ++i) {
    board().updateGlint();
    seen.push_back(board().m_glintDiagonal);
  }
  EXPECT_EQ(seen[0], 0);
  EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + 4), (std::vector<int>{0, 0, 1, 1}));
  EXPECT_EQ(*std::max_element(seen.begin(), seen.end()), 14);
  EXPECT_EQ(seen.back(), -1);
  EXPECT_GE(board().m_glintTimer, 5000 - 5);

  game.layout(GameMode::Puzzle, {"abcdefga"});
  board().m_glintTimer = 0;
  board().updateGlint();
  EXPECT_EQ(board().m_glintDiagonal, -1);
}

}  // namespace
