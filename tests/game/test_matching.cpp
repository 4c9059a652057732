// Match detection and scoring on boards written as text: runs of 3 to 7, L and T shapes, where
// specials are left, per-mode points, sounds, and blast chains through the state machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_fakes.h"

namespace {

using Rows = std::vector<std::string>;

struct MatchCase {
  const char* name;
  GameMode mode;
  std::vector<const char*> board;
  // A gem that moved last (higher move stamp); -1 for none.
  int movedColumn, movedRow;
  uint16_t runsBefore;
  int64_t points;
  std::vector<SoundId> sounds;
  // The board after the search: 'x' exploding, uppercase blast gems, '*' prisms.
  Rows after;
};

struct Matching : ::testing::Test {
  fakes::Game game;

  Rows marks() {
    Rows rows = game.text();
    for (int c = 0; c < 8; ++c)
      for (int r = 0; r < 8; ++r) {
        const CGem* g = game.board().gemAt(c, r);
        if (g && g->m_state == GemState::Exploding) rows[r][c] = 'x';
      }
    return rows;
  }
};

Rows rows(std::initializer_list<const char*> r) {
  Rows out(r.begin(), r.end());
  while (out.size() < 8) out.insert(out.begin(), "........");
  return out;
}

TEST_F(Matching, RunsShapesSpecialsPointsAndSounds) {
  using S = SoundId;
  const MatchCase cases[] = {
      {"line of 3", GameMode::Standard, {"aaab...."}, -1, -1, 0, 10, {S::Match}, rows({"xxxb...."})},
      {"line of 4 leaves a blast gem at its middle", GameMode::Standard, {"aaaa...."}, -1, -1, 0, 20,
       {S::BlastGemMade}, rows({"xAxx...."})},
      {"line of 4 leaves it where the moved gem is", GameMode::Standard, {"aaaa...."}, 3, 0, 0, 20,
       {S::BlastGemMade}, rows({"xxxA...."})},
      {"line of 5 leaves a prism", GameMode::Standard, {"aaaaa..."}, -1, -1, 0, 30, {S::Match, S::PrismMade},
       rows({"xx*xx..."})},
      {"line of 6", GameMode::Standard, {"bbbbbb.."}, -1, -1, 0, 50, {S::Match, S::PrismMade}, rows({"xx*xxx.."})},
      {"line of 7", GameMode::Standard, {"ccccccc."}, -1, -1, 0, 70, {S::Match, S::PrismMade},
       rows({"xxx*xxx."})},
      {"vertical line of 3", GameMode::Standard, {"d.......", "d.......", "d......."}, -1, -1, 0, 10, {S::Match},
       rows({"x.......", "x.......", "x......."})},
      // Column pass first (10), then the row (second run of the turn: 20); the corner stays.
      {"L shape", GameMode::Standard, {"e.......", "e.......", "eee....."}, -1, -1, 0, 30, {S::BlastGemMade},
       rows({"x.......", "x.......", "Exx....."})},
      {"T shape", GameMode::Standard, {"fff.....", ".f......", ".f......"}, -1, -1, 0, 30, {S::BlastGemMade},
       rows({"xFx.....", ".x......", ".x......"})},
      {"two runs at once", GameMode::Standard, {"aaa.bbb."}, -1, -1, 0, 10 + 20, {S::MultiMatch},
       rows({"xxx.xxx."})},
      {"a later run of the turn earns its bonus", GameMode::Standard, {"aaa....."}, -1, -1, 3, 10 + 30, {S::Match},
       rows({"xxx....."})},
      {"a matched blast gem adds 25", GameMode::Standard, {"aAa....."}, -1, -1, 0, 35, {S::Match},
       rows({"xxx....."})},
      // Plain: three times the multiplier, extra points for long lines, never a special.
      {"Plain line of 4", GameMode::Plain, {"aaaa...."}, -1, -1, 0, 60, {S::Match}, rows({"xxxx...."})},
      {"Plain line of 5", GameMode::Plain, {"aaaaa..."}, -1, -1, 0, 90, {S::Match}, rows({"xxxxx..."})},
      {"Plain L", GameMode::Plain, {"e.......", "e.......", "eee....."}, -1, -1, 0, 90, {S::MultiMatch},
       rows({"x.......", "x.......", "xxx....."})},
      // Hazard (multiplier 40 at level 0): only blast gems score.
      {"Hazard plain line", GameMode::Hazard, {"aaa....."}, -1, -1, 0, 0, {S::Match}, rows({"xxx....."})},
      {"Hazard line with a blast gem", GameMode::Hazard, {"aAa....."}, -1, -1, 0, 500, {S::Match},
       rows({"xxx....."})},
      // Mirrored board: the middle of an even line rounds up instead of down.
      {"PuzzleMix line of 4 rounds the column up", GameMode::PuzzleMix, {"aaaa...."}, -1, -1, 0, 20,
       {S::BlastGemMade}, rows({"xxAx...."})},
      {"Puzzle scores nothing", GameMode::Puzzle, {"aaaa...."}, -1, -1, 0, 0, {S::BlastGemMade},
       rows({"xAxx...."})},
      {"rocks, bombs and prisms break runs", GameMode::Standard, {"aa#aa*aa", "b3bb...."}, -1, -1, 0, 0, {},
       rows({"aa#aa*aa", "b3bb...."})},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<const char*> board = c.board;
    // Rows count from the top; put the case at the bottom of the board.
    while (board.size() < 8) board.insert(board.begin(), "........");
    game.layout(c.mode, {board[0], board[1], board[2], board[3], board[4], board[5], board[6], board[7]});
    if (c.movedColumn >= 0) game.board().gemAt(c.movedColumn, 8 - int(c.board.size()) + c.movedRow)->m_moveStamp = 500;
    game.level().m_runCount = c.runsBefore;
    const int64_t before = game.level().m_score;
    EXPECT_EQ(game.board().findMatches(), c.sounds.size() > 0);
    EXPECT_EQ(int64_t(game.level().m_score) - before, c.points);
    EXPECT_EQ(game.sounds(), c.sounds);
    EXPECT_EQ(marks(), c.after);
  }
}

TEST_F(Matching, NoPrismNextToADetonatingBlastGem) {
  // The special cell is (2, 2); a detonating blast gem at (3, 1) is inside its 3x3.
  game.layout(GameMode::Standard, {"........", "...B....", "aaaaa..."});
  game.board().gemAt(3, 1)->m_state = GemState::Detonating;
  ASSERT_TRUE(game.board().findMatches());
  EXPECT_EQ(marks()[2], "xxxxx...");
  // One column further away the prism is made.
  game.layout(GameMode::Standard, {"........", "....B...", "aaaaa..."});
  game.board().gemAt(4, 1)->m_state = GemState::Detonating;
  ASSERT_TRUE(game.board().findMatches());
  EXPECT_EQ(marks()[2], "xx*xx...");
}

TEST_F(Matching, CascadeSoundRisesWithTheCascadeCount) {
  game.layout(GameMode::Standard, {"aaa....."});
  game.level().m_cascadeCount = 4;
  ASSERT_TRUE(game.board().findMatches());
  ASSERT_EQ(game.h.app().m_sounds.size(), 2u);
  EXPECT_EQ(game.h.app().m_sounds[1].id, SoundId::Cascade);
  EXPECT_EQ(game.h.app().m_sounds[1].pitch, 6);
  // Pan: the line stands over columns 0..2, far left: ((0 + 26 / 3 + 52 / 3) / 1) / (208 / 16).
  EXPECT_EQ(game.h.app().m_sounds[0].pan, 1);
}

TEST_F(Matching, ScoresShowAsRisingNumbersAndFeedTheStatistics) {
  game.layout(GameMode::Standard, {"aaaa...."});
  ASSERT_TRUE(game.board().findMatches());
  ASSERT_EQ(game.effects.scores.size(), 1u);
  EXPECT_EQ(game.effects.scores[0].points, 20);
  // At the average of the four gems: x (27 + 53 + 79 + 105) / 4 px, y of row 0.
  EXPECT_EQ(game.effects.scores[0].x, 66 * 86);
  EXPECT_EQ(game.effects.scores[0].y, 50 * 64);
  EXPECT_EQ(game.profile.gemsMatched, 4u);
  EXPECT_EQ(game.profile.blastGems, 1u);
  EXPECT_EQ(game.profile.tips, (std::vector<uint8_t>{8}));
}

TEST_F(Matching, PraiseFollowsTheMovePoints) {
  game.layout(GameMode::Standard, {"aaaaaaa."});
  game.level().m_runCount = 7;  // a late run of a long turn: 10 + 150 + 40 + 20 points
  ASSERT_TRUE(game.board().findMatches());
  EXPECT_EQ(game.level().getMovePoints(), 220u);
  EXPECT_EQ(game.level().m_praisePending, 2);  // 220 >= 125, < 275
  EXPECT_EQ(game.profile.bestMove, 220u);
}

// A matched blast gem's own blast scores nothing; the blast gem it sets off scores
// (0 + 4) x 10 x m / 2, the next one (1 + 4) x 10 x m / 2.
TEST_F(Matching, BlastChainsScoreByTheirLength) {
  game.layout(GameMode::Standard, {"........", "........", "........", "........", "........", "...C....",
                                   "..B.....", "aAa....."});
  CBoard& b = game.board();
  b.m_state = BoardState::Idle;
  ASSERT_TRUE(b.findMatches());
  b.m_state = BoardState::Exploding;
  game.h.setFrameTicks(1);
  bool blasted = false;
  for (int i = 0; i < 2000 && !(blasted && b.m_state == BoardState::Falling); ++i) {
    if (b.m_state == BoardState::Blasting) blasted = true;
    game.h.frame();
  }
  ASSERT_TRUE(blasted);
  std::vector<int32_t> awards;
  for (const auto& s : game.effects.scores) awards.push_back(s.points);
  ASSERT_GE(awards.size(), 3u);
  EXPECT_EQ(std::vector<int32_t>(awards.begin(), awards.begin() + 3), (std::vector<int32_t>{35, 40, 50}));
  EXPECT_EQ(game.effects.explosions.size(), 3u);  // one per blast gem going off
}

TEST_F(Matching, DetonationClearsItsNeighboursButSetsOffSpecials) {
  game.layout(GameMode::Standard, {"........", "........", "........", "........", "........", "abcd....",
                                   "a*9d....", "aBcd...."});
  CBoard& b = game.board();
  b.gemAt(1, 7)->m_state = GemState::Detonating;
  b.detonate(1, 7, false);
  // The prism went with the plain gems; the bomb now detonates in its turn.
  EXPECT_EQ(game.text()[5], "abcd....");
  EXPECT_EQ(game.text()[6], "..9d....");
  EXPECT_EQ(game.text()[7], "...d....");
  EXPECT_EQ(b.gemAt(2, 6)->m_state, GemState::Detonating);
  EXPECT_EQ(game.effects.shards, 5);
  EXPECT_EQ(game.effects.centres, 1);
  EXPECT_EQ(game.level().m_score, 40u);
}

}  // namespace
