// The level: multiplier and target by mode and level, the time bar and its timings, score and
// level caps, signed bar arithmetic, hints and their cost, praise, unlocks, level completion and
// the PuzzleMix order.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "game_fakes.h"
#include "wce_device.h"
#include "wce_system.h"

namespace {

// The colour depends on column plus row, modulo 7, so equal gems lie on diagonals. A swapped gem
// meets at most one of its own colour in a line, never the two it needs, so the board offers no
// move and stays idle while time runs.
const std::initializer_list<const char*> kStuck = {"abcdefga", "bcdefgab", "cdefgabc", "defgabcd",
                                                   "efgabcde", "fgabcdef", "gabcdefg", "abcdefga"};

// Two ways to set up: start() drives the level alone, while game.layout() also fills the board,
// which tests that run frames need.
struct Level : ::testing::Test {
  fakes::Game game;
  CLevel& level() { return game.level(); }
  // The mode has to be set between the two calls: startLevel works out the multiplier, the target
  // and the timings from it.
  void start(GameMode mode, int32_t levelNumber) {
    level().reset();
    level().m_mode = mode;
    level().startLevel(levelNumber);
  }
};

// Outside the timed modes the span is multiplier * (250 + 75 * level): Standard level 1 gives 3 *
// 325 = 975 and Endless level 9 gives 20 * 925 = 18500. Timed, Rapid and Hazard start with 40 *
// 150 = 6000.
TEST_F(Level, MultiplierAndTargetByModeAndLevel) {
  struct Case {
    GameMode mode;
    int32_t level;
    uint32_t multiplier, span;
  };
  const Case cases[] = {
      {GameMode::Standard, 0, 2, 500},   {GameMode::Standard, 1, 3, 975},  {GameMode::Flip, 4, 6, 3300},
      {GameMode::Plain, 0, 6, 1500},     {GameMode::Plain, 2, 12, 4800},   {GameMode::Endless, 0, 20, 5000},
      {GameMode::Endless, 9, 20, 18500}, {GameMode::Demo, 3, 20, 9500},    {GameMode::PuzzleMix, 0, 2, 500},
      {GameMode::PuzzleMix, 12, 4, 4600}, {GameMode::Timed, 0, 40, 6000},  {GameMode::Rapid, 0, 40, 6000},
      {GameMode::Hazard, 0, 40, 6000},
  };
  for (const Case& c : cases) {
    // Mode and level share one number in the trace, with the level in the last two digits; the
    // table's levels stay below 100.
    SCOPED_TRACE(int(c.mode) * 100 + c.level);
    start(c.mode, c.level);
    EXPECT_EQ(level().getMultiplier(), c.multiplier);
    EXPECT_EQ(level().m_targetScore - level().m_startScore, c.span);
  }
}

// Levels are started one after another from a single reset, as in a running game, so each duration
// can be compared with the one before.
TEST_F(Level, TimedSpansGrowAndTheBarGetsFaster) {
  level().reset();
  level().m_mode = GameMode::Timed;
  const uint32_t spans[] = {300, 350, 450, 600, 800};
  int64_t duration = 0;
  for (int n = 0; n < 5; ++n) {
    level().startLevel(n);
    const int64_t m = (n + 2) * 20;
    // Worked through: level 0 gives 300 * 40 / 2 = 6000 points, level 1 gives 350 * 60 / 2 =
    // 10500.
    EXPECT_EQ(level().m_targetScore - level().m_startScore, spans[n] * m / 2) << n;
    if (n == 0) {
      EXPECT_EQ(level().m_duration, 2713600);
    } else {
      EXPECT_LT(level().m_duration, duration);
    }
    if (n == 1) {
      // The second level gets three quarters of the first one's time, 2035200.
      EXPECT_EQ(level().m_duration, 2713600 * 192 / 256);
    }
    duration = level().m_duration;
    // The duration is in 1/256 ticks and the rate in 1/256 points a tick, hence the factor 65536.
    // Level 0: 6000 * 65536 / 2713600 = 144, rounded down.
    EXPECT_EQ(level().m_drainRate, int64_t(level().m_targetScore - level().m_startScore) * 65536 / duration);
  }
  // The factor stops at 231 and the duration never reaches 0, however far the game goes.
  for (int n = 5; n < 400; ++n) level().startLevel(n);
  EXPECT_EQ(level().m_durationFactor, 231);
  EXPECT_GE(level().m_duration, 1);
  EXPECT_GE(level().m_drainRate, 0);
  EXPECT_GT(level().m_targetScore, level().m_startScore);
}

TEST_F(Level, TimedBarStartsHalfFullAndEmptiesAfterGraceAndDuration) {
  // Without this an automatic hint would come up during the long idle run.
  game.profile.hintsOn = false;
  game.layout(GameMode::Timed, kStuck);
  level().m_grace = 250;
  // Half of the full bar, 256000. In Timed this half stands for the 6000 points of the level's
  // span, which is what has to drain before the game ends.
  EXPECT_EQ(level().m_barShown, 128000);
  game.h.setFrameTicks(20);
  uint32_t ticks = 0;
  while (game.board().m_state != BoardState::GameOver) {
    game.h.frame();
    ticks += 20;
    // Ends the test with a failure, instead of looping for good, if the bar never empties.
    ASSERT_LT(ticks, 20000u);
  }
  // 2.5 s of grace, then 6000 points at 144 drained units a tick: 106.7 s.
  EXPECT_NEAR(double(ticks), 250 + 6000.0 * 256 / 144, 60);
  EXPECT_EQ(game.effects.words, (std::vector<uint16_t>{3608}));
  const std::vector<SoundId> sounds = game.sounds();
  EXPECT_GE(std::count(sounds.begin(), sounds.end(), SoundId::LowTimeTick), 5);
}

// F is the bar value divided by 160. The gap between warnings is F + 1 ticks, with F held at 80 or
// more, and the pitch is that held value divided by 20: 200 gives 10, 80 gives 4.
TEST_F(Level, LowTimeTicksQuickenAsTheBarEmpties) {
  game.layout(GameMode::Timed, kStuck);
  level().m_grace = 100000;
  game.h.setFrameTicks(1);
  // Returns the ticks, out of 1000, at which the warning sounded. The bar is put back after each
  // update so that F stays constant, and the timer and sound list are cleared so that one run does
  // not affect the next.
  auto ticksAt = [&](int64_t bar) {
    level().m_barShown = level().m_barTarget = bar;
    level().m_tickTimer = 0;
    game.h.app().m_sounds.clear();
    std::vector<int> at;
    for (int t = 1; t <= 1000; ++t) {
      const size_t before = game.h.app().m_sounds.size();
      level().update();
      level().m_barShown = level().m_barTarget = bar;
      if (game.h.app().m_sounds.size() > before && game.h.app().m_sounds.back().id == SoundId::LowTimeTick) {
        at.push_back(t);
        EXPECT_EQ(game.h.app().m_sounds.back().volume, 512);
      }
    }
    return at;
  };
  EXPECT_TRUE(ticksAt(100000).empty());  // F = 625: no warning
  std::vector<int> at = ticksAt(32000);  // F = 200
  ASSERT_GE(at.size(), 3u);
  // The gap is taken between later warnings, because the first one depends on the timer having
  // been set to 0.
  EXPECT_EQ(at[2] - at[1], 201);
  EXPECT_EQ(game.h.app().m_sounds.back().pitch, 10);
  at = ticksAt(4000);  // F = 25, but never faster than 80
  ASSERT_GE(at.size(), 3u);
  EXPECT_EQ(at[2] - at[1], 81);
  EXPECT_EQ(game.h.app().m_sounds.back().pitch, 4);
}

// 999999000 + 5000 would pass the limit of nine digits, so the score stops at 999999999, and the
// best score follows the capped value. A negative score becomes 0 rather than wrapping round in
// the unsigned field.
TEST_F(Level, ScoreAndLevelAreCapped) {
  start(GameMode::Endless, 5000);
  EXPECT_EQ(level().m_level, 998);
  level().m_score = 999999000;
  level().addScore(5000);
  EXPECT_EQ(level().m_score, 999999999u);
  EXPECT_EQ(game.profile.bestScore, 999999999u);
  level().setScore(-5);
  EXPECT_EQ(level().m_score, 0u);
}

// The level starts at 1000 points and the multiplier is 3, so a hint costs 3 * 50 / 2 = 75 and
// leaves 925, below the start. The difference must count as negative: taken as unsigned it would
// be huge and show a full bar.
TEST_F(Level, AHintChargeBelowTheStartEmptiesTheBarInsteadOfFillingIt) {
  level().reset();
  level().m_mode = GameMode::Standard;
  level().m_score = 1000;
  level().startLevel(1);
  level().chargeHint();
  EXPECT_EQ(level().m_score, 1000u - 3 * 50 / 2);
  // The bar follows the shown score, which would otherwise still have to count its way to the new
  // value.
  level().m_shownScore = level().m_score;
  EXPECT_EQ(level().barValue(), 0);
  game.layout(GameMode::Standard, kStuck, 1);  // keeps the score from the level start
  EXPECT_EQ(game.board().m_state, BoardState::Idle);
  // The second charge in the same turn is free.
  level().m_score = 10;
  // Clearing the flag makes the next hint chargeable again. With 10 points left, less than the
  // charge, the score must stop at 0.
  level().m_hintUsed = 0;
  level().chargeHint();
  level().chargeHint();
  EXPECT_EQ(level().m_score, 0u);

  // Timed: the bar sits below half, and a charge never completes the level.
  start(GameMode::Timed, 0);
  // In Timed the start score sits at half the bar, so a shown score of 0 against a start of 100
  // must fall below 128000.
  level().m_score = level().m_shownScore = 0;
  level().m_startScore = 100;
  level().m_targetScore = 6100;
  EXPECT_LT(level().barValue(), 128000);
}

// A quarter of the span gives a quarter of the bar: 100000 * 256000 / 400000 = 64000. That product
// does not fit in 32 bits, so the sum needs 64-bit arithmetic. A score far past the target is held
// at the full 256000.
TEST_F(Level, BarFormulaHoldsForLargeEndlessScores) {
  start(GameMode::Endless, 300);
  level().m_startScore = 900000000;
  level().m_targetScore = 900000000 + 400000;
  level().m_shownScore = 900000000 + 100000;
  EXPECT_EQ(level().barValue(), 64000);
  level().m_shownScore = 999999999;
  EXPECT_EQ(level().barValue(), 256000);
}

// Puzzle ignores points altogether. PuzzleMix counts them until a hint has been used, after which
// further points are dropped.
TEST_F(Level, PuzzleModesScoreByTheirRules) {
  start(GameMode::Puzzle, 0);
  level().addScore(100);
  EXPECT_EQ(level().m_score, 0u);
  start(GameMode::PuzzleMix, 0);
  level().addScore(100);
  EXPECT_EQ(level().m_score, 100u);
  level().m_hintUsed = 1;
  level().addScore(100);
  EXPECT_EQ(level().m_score, 100u);
}

// Frames of one tick make the delay exact: the hint comes on the first tick past 1000 in Timed and
// past 1500 in Standard. Running on to 3000 shows that no second hint follows in the same turn.
TEST_F(Level, AutomaticHintsComeOncePerTurnAfterTheModesDelay) {
  struct Case {
    GameMode mode;
    uint32_t after;  // ticks of idleness before the hint; 0 = never
  };
  const Case cases[] = {{GameMode::Timed, 1001}, {GameMode::Standard, 1501}, {GameMode::Puzzle, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    game.layout(c.mode, kStuck, 1);
    // A long grace and a well filled bar keep the timed game from ending before the hint is due.
    level().m_grace = 100000;
    level().m_barShown = level().m_barTarget = 200000;
    game.h.setFrameTicks(1);
    uint32_t shownAt = 0;
    for (uint32_t t = 1; t <= 3000; ++t) {
      game.h.frame();
      if (!shownAt && !game.effects.arrows.empty()) shownAt = t;
    }
    EXPECT_EQ(shownAt, c.after);
    EXPECT_LE(game.effects.arrows.size(), 1u);
  }
  // With hints switched off, twice the Timed delay must pass without an arrow.
  game.profile.hintsOn = false;
  game.layout(GameMode::Timed, kStuck, 1);
  level().m_grace = 100000;
  for (int t = 0; t < 2000; ++t) game.h.frame();
  EXPECT_TRUE(game.effects.arrows.empty());
}

// Raising a lower praise does not replace a higher one, so 1, 2, 1 shows level 2, word 3604. While
// the timer runs, a newly raised level 3 is kept back, not lost: it appears once the timer is 0.
TEST_F(Level, PraiseShowsTheHighestLevelAndWaits) {
  start(GameMode::Standard, 0);
  level().raisePraise(1);
  level().raisePraise(2);
  level().raisePraise(1);
  level().showPraise();
  EXPECT_EQ(game.effects.words, (std::vector<uint16_t>{3604}));
  EXPECT_EQ(game.sounds(), (std::vector<SoundId>{SoundId::Praise2}));
  EXPECT_EQ(level().m_praiseTimer, 77);
  level().raisePraise(3);
  level().showPraise();
  EXPECT_EQ(game.effects.words.size(), 1u);
  level().m_praiseTimer = 0;
  level().showPraise();
  EXPECT_EQ(game.effects.words, (std::vector<uint16_t>{3604, 3605}));
}

// Level 16 is one short of the Standard unlock, so the list must still be empty there; Standard 17
// then gives 4 and Timed 8 gives 5. Starting at a low level afterwards leaves the best level at
// 17.
TEST_F(Level, LevelStartsUnlockVariantsAndClearTips) {
  start(GameMode::Standard, 16);
  EXPECT_TRUE(game.profile.unlocks.empty());
  start(GameMode::Standard, 17);
  start(GameMode::Timed, 8);
  EXPECT_EQ(game.profile.unlocks, (std::vector<uint8_t>{4, 5}));
  game.profile.cleared.clear();
  start(GameMode::Timed, 1);
  EXPECT_EQ(game.profile.cleared, (std::vector<uint8_t>{10, 11}));
  EXPECT_EQ(level().m_grace, 200u);
  EXPECT_EQ(game.profile.bestLevel, 17);
}

TEST_F(Level, EndlessFromLevel281UnlocksHazardOnSettling) {
  game.layout(GameMode::Endless, {"aab....."}, 281);
  game.board().enterFalling();
  game.h.frame();
  EXPECT_EQ(game.profile.unlocks, (std::vector<uint8_t>{7}));
}

// The board holds one prism (*) and two blast gems (the capitals B and D), and the new board must
// have the same numbers of each. The fixed seed makes the refill repeatable.
TEST_F(Level, ReachingTheTargetCompletesTheLevelCarryingSpecials) {
  wce::srand(9);
  game.layout(GameMode::Standard, {"*abcdefg", "Bcdefgab", "cDefgabc", "defgabcd", "efgabcde", "fgabcdef",
                                   "gabcdefg", "abcdefga"},
              0);
  // 500 is exactly the target of level 0, so reaching it is enough. The shown score is set as
  // well, so that one frame completes the level.
  level().m_score = level().m_shownScore = 500;
  game.h.frame();
  EXPECT_EQ(level().m_level, 1);
  EXPECT_EQ(game.h.screen().m_backdrops, (std::vector<int16_t>{1}));
  EXPECT_EQ(game.h.screen().m_levelUps, 1u);
  EXPECT_EQ(game.h.app().m_saves, 1u);
  // The next level counts on from the score reached, with a span of 3 * 325 = 975.
  EXPECT_EQ(level().m_startScore, 500u);
  EXPECT_EQ(level().m_targetScore, 500u + 975);
  EXPECT_EQ(level().m_startMessagePending, 1);
  uint32_t prisms = 0, blasts = 0;
  game.board().countSpecials(prisms, blasts);
  EXPECT_EQ(prisms, 1u);
  EXPECT_EQ(blasts, 2u);
  EXPECT_EQ(game.board().m_state, BoardState::Falling);
  const std::vector<SoundId> s = game.sounds();
  EXPECT_NE(std::find(s.begin(), s.end(), SoundId::LevelComplete), s.end());
  // The start word of the new level shows at its first settle: "Level " then the number.
  game.h.app().m_strings[3612] = u"Level ";
  // The message waits until the new gems have settled, so the board has to run until idle. Levels
  // count from 0 but are shown from 1, hence "Level 2" for m_level 1.
  ASSERT_TRUE(game.h.runUntilIdle());
  EXPECT_EQ(game.effects.wordTexts, (std::vector<std::u16string>{u"Level 2"}));
}

// Bonuses add up in the grace. The first move gives 50 ticks; the second, with more than sixteen
// times the points, gives only 100 more, so the bonus does not grow in proportion to the points.
TEST_F(Level, TimeBonusGrowsTheGrace) {
  start(GameMode::Timed, 0);
  level().m_grace = 0;
  level().m_movePoints = 40 * 1000 * 30;
  level().addTimeBonus();
  EXPECT_EQ(level().m_grace, 50u);
  level().m_movePoints = 40 * 1000 * 500;
  level().addTimeBonus();
  EXPECT_EQ(level().m_grace, 150u);
}

// With one tick a frame, the first update takes a step of 1000, the next four wait and the fifth
// steps again. Near the end a step must not overshoot: from 19997 it lands on 20000.
TEST_F(Level, ShownScoreCountsUpInSteps) {
  start(GameMode::Standard, 0);
  level().m_score = 20000;
  game.h.setFrameTicks(1);
  level().update();
  EXPECT_EQ(level().m_shownScore, 1000u);
  for (int i = 0; i < 4; ++i) level().update();
  EXPECT_EQ(level().m_shownScore, 1000u);
  level().update();
  EXPECT_EQ(level().m_shownScore, 2000u);
  level().m_shownScore = 19997;
  // Makes the next step due at once instead of after the wait.
  level().m_scoreTimer = 0;
  level().update();
  EXPECT_EQ(level().m_shownScore, 20000u);
}

// Sorting shows that each of the 80 puzzles occurs exactly once, and the count of moved entries
// shows that the order really was shuffled. Colours 1 to 7 are exchanged among themselves, while
// type 8, the rock, maps to itself.
TEST_F(Level, PuzzleOrderAndColoursArePermutations) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    wce::srand(seed);
    level().reset();
    std::vector<int> order(level().m_puzzleOrder, level().m_puzzleOrder + 80);
    int moved = 0;
    for (int i = 0; i < 80; ++i) moved += order[i] != i;
    EXPECT_GT(moved, 40);
    std::sort(order.begin(), order.end());
    for (int i = 0; i < 80; ++i) ASSERT_EQ(order[i], i);
    level().shuffleColours();
    std::vector<uint32_t> colours(level().m_colourMap, level().m_colourMap + 7);
    std::sort(colours.begin(), colours.end());
    EXPECT_EQ(colours, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(level().mapColour(8), 8u);
  }
}

// The choice depends on the mode alone, so the field is set directly and no level is started. The
// silent profile overrides it and gives 0.
TEST_F(Level, MusicByMode) {
  const std::pair<GameMode, uint32_t> cases[] = {
      {GameMode::Standard, 4}, {GameMode::Timed, 5}, {GameMode::Puzzle, 5},    {GameMode::Endless, 4},
      {GameMode::Plain, 4},    {GameMode::Rapid, 5}, {GameMode::PuzzleMix, 5}, {GameMode::Hazard, 4},
      {GameMode::Flip, 4},     {GameMode::Demo, 4},
  };
  for (const auto& [mode, state] : cases) {
    level().m_mode = mode;
    level().selectMusic();
    EXPECT_EQ(game.h.app().m_music, state) << int(mode);
  }
  game.profile.silent = true;
  level().selectMusic();
  EXPECT_EQ(game.h.app().m_music, 0u);
}

TEST_F(Level, ClockAndTexts) {
  game.profile.indicators = true;
  SYSTEMTIME t{};
  t.wYear = 2024;
  t.wMonth = 5;
  t.wDay = 3;
  t.wHour = 9;
  t.wMinute = 5;
  wce::setFixedTime(t);
  level().updateClock(true);
  EXPECT_EQ(std::u16string(level().m_clockText), u"09:05");
  t.wHour = 13;
  t.wMinute = 30;
  wce::setFixedTime(t);
  game.profile.twelveHour = true;
  level().updateClock(true);
  EXPECT_EQ(std::u16string(level().m_clockText), u"01:30");
  // Gives the clock back, since the fixed time would otherwise last into later tests.
  wce::setFixedTime(std::nullopt);

  WCHAR text[32];
  // 3665 seconds are 1 hour, 1 minute and 5 seconds; unlike the clock, the parts get no leading
  // zeros.
  formatDuration(text, 32, 3600 + 65);
  EXPECT_EQ(std::u16string(text), u"1:1:5");
  EXPECT_EQ(modeNameId(3), 3263);
  EXPECT_EQ(modeNameId(9), 3260);
  // The level text in PuzzleMix is not the puzzle's number plus one: index 12 shows as 3.
  start(GameMode::PuzzleMix, 12);
  EXPECT_EQ(std::u16string(level().m_levelText), u"3");
}

}  // namespace
