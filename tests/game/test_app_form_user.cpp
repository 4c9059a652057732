// The player profile: its 212 bytes field by field, what it holds a hostile read to, tips and
// unlocks within their limits, puzzle progress, statistics that stop near 0x40000000, the titles,
// the board opacity, saved games kept in memory, and the new games it starts.
#include <gtest/gtest.h>

#include <string>

#include "app_form_game.h"
#include "app_form_user.h"
#include "game_harness.h"
#include "kzf_data_stream.h"
#include "kzf_metrics.h"
#include "player_test_support.h"

namespace {

using player_test::Bytes;
using player_test::fillDistinct;
using player_test::profileState;

// Drives the profile both on the form stack of ScreensTest, where tips, unlocks and new games
// reach the harness application, and as bare CAppUserForm objects where fields alone matter. The
// state tests write a profile, compare it with the golden bytes, and read back altered or
// shortened copies. Many cases are table rows whose lambdas pick the field to prepare, change or
// read. The application's lists of questions and messages keep growing, so tests clear them before
// counting again. The last test turns the dependency round and opens a game form with no profile
// below it.
Bytes hex(const std::string& text) {
  Bytes b;
  // Two digits make one byte, so "0e" becomes 14. Writing the bound as i + 1 keeps an empty text
  // from underflowing and leaves out an odd last digit.
  for (size_t i = 0; i + 1 < text.size(); i += 2) b.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
  return b;
}

// The profile of fillDistinct: the name, the 22 flag and setting bytes, the game mode at 44, the
// resume, transition and silent bytes, the reserved words, first visit, the statistics, the best
// levels at 96, the planets at 114 (each: visited, then its five puzzles) and the current planet
// and puzzle at 210 and 211.
const char* kGolden =
    "005a006f00eb002d00310032003300340035003600000102030405060708090a"
    "0b0c0d0e21414243440245460000000747484950515253505152545051525550"
    "515256540102030405060708090a0b0c0d0e0f101112131415161718191a1b1c"
    "010001010102010301040105010601070108608081828384618586878889628a"
    "8b8c8d8e638f9091929364949596979865999a9b9c9d669e9fa0a1a267a3a4a5"
    "a6a768a8a9aaabac69adaeafb0b16ab2b3b4b5b66bb7b8b9babb6cbcbdbebfc0"
    "6dc1c2c3c4c56ec6c7c8c9ca6fcbcccdcecf0e03";

struct ProfileTest : player_test::ScreensTest {
  // Hands the result back without checking it, because some tests expect the read to fail.
  KZFResult read(CAppUserForm& p, const Bytes& b) {
    KZFDataStream s = KZFMemoryReader(b.data(), uint32_t(b.size()));
    return p.serializeState(s);
  }
  // A tip's number is also the kind of the question it asks, so this counts how often one tip was
  // shown.
  size_t asked(uint32_t kind) const { return size_t(std::count(app.m_questions.begin(), app.m_questions.end(), kind)); }
};

TEST_F(ProfileTest, AProfileWithADistinctValueInEveryFieldGivesTheGoldenState) {
  fillDistinct(*profile);
  const Bytes state = profileState(*profile);
  // The checks below index up to byte 211, so a shorter state must stop the test here.
  ASSERT_EQ(state.size(), CAppUserForm::kStateSize);
  EXPECT_EQ(state, hex(kGolden));
  // Numbers are stored big-endian: the bytes 00 00 00 07 at offset 44 read as 7.
  EXPECT_EQ(wce::getBE32(state.data() + 44), 7u);        // game mode
  EXPECT_EQ(wce::getBE16(state.data() + 96), 0x0100);    // best level of mode 0
  // Each planet takes six bytes, so planet 1 starts at 120 and the sixteen end at 114 + 96 = 210,
  // where the current planet follows.
  EXPECT_EQ(state[114], 0x60);                        // planet 0 visited
  EXPECT_EQ(state[210], 14);                          // current planet
  EXPECT_EQ(state[211], 3);                           // current puzzle

  CAppUserForm back;
  ASSERT_EQ(read(back, state), KZF_OK);
  // Writing the copy again compares every stored byte, the reserved fields included, without
  // naming each field.
  EXPECT_EQ(profileState(back), state);
  EXPECT_EQ(std::u16string(back.m_name), u"Zo\u00EB-123456");
  EXPECT_EQ(back.m_prismsMade, 0x191A1B1Cu);
  // The stored 33 is an offset from 60, hence 93.
  EXPECT_EQ(back.getBoardOpacity(), 93);
  // Without a database the stream carries no saved games.
  CAppUserForm longer;
  Bytes extra = state;
  extra.push_back(0xAA);
  KZFDataStream s = KZFMemoryReader(extra.data(), uint32_t(extra.size()));
  EXPECT_EQ(longer.serializeState(s), KZF_OK);
  // 213 bytes were offered and 212 taken, so the extra byte is left for whoever reads the stream
  // next.
  EXPECT_EQ(s.position, CAppUserForm::kStateSize);
}

TEST_F(ProfileTest, AReadHoldsEveryFieldToWhatTheGameCanUse) {
  const Bytes good = hex(kGolden);
  // Each row overwrites a few golden bytes at offset `at`. Planet, puzzle, style and opacity go to
  // the nearest allowed value: planet 127 becomes 15 and 0xFF, read as -1, becomes 0. An unusable
  // mode falls back to 0 instead. The endless name fills all 11 characters and comes back as 10,
  // its last one turned into the terminator.
  struct Case {
    const char* name;
    size_t at;
    Bytes bytes;
    int (*field)(CAppUserForm&);
    int expected;
  } cases[] = {
      {"planet 127", 210, {0x7F}, [](CAppUserForm& p) { return int(p.getCurrentPlanet()); }, 15},
      {"planet -1", 210, {0xFF}, [](CAppUserForm& p) { return int(p.getCurrentPlanet()); }, 0},
      {"puzzle 9", 211, {9}, [](CAppUserForm& p) { return int(p.getCurrentPuzzle()); }, 4},
      {"mode 9", 44, {0, 0, 0, 9}, [](CAppUserForm& p) { return int(p.getGameMode()); }, 0},
      {"mode 2^24", 44, {1, 0, 0, 0}, [](CAppUserForm& p) { return int(p.getGameMode()); }, 0},
      {"screensaver style 7", 41, {7}, [](CAppUserForm& p) { return int(p.getScreensaverStyle()); }, 2},
      {"screensaver style -1", 41, {0xFF}, [](CAppUserForm& p) { return int(p.getScreensaverStyle()); }, 0},
      {"opacity 90", 36, {90}, [](CAppUserForm& p) { return p.getBoardOpacity(); }, 100},
      {"opacity -16", 36, {0xF0}, [](CAppUserForm& p) { return p.getBoardOpacity(); }, 60},
      {"a name with no end", 0, Bytes(22, 0x41), [](CAppUserForm& p) { return int(std::u16string(p.m_name).size()); }, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each row keeps one row's damage out of the next.
    Bytes bad = good;
    std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + long(c.at));
    CAppUserForm p;
    // Values out of range are corrected and the read still succeeds; the error is kept for a state
    // that is too short.
    ASSERT_EQ(read(p, bad), KZF_OK);
    EXPECT_EQ(c.field(p), c.expected);
  }
  // The cuts fall before the first byte, inside the name's last character, among the statistics,
  // and one byte short of the end.
  for (size_t cut : {size_t(0), size_t(21), size_t(100), good.size() - 1}) {
    CAppUserForm p;
    EXPECT_EQ(read(p, Bytes(good.begin(), good.begin() + long(cut))), KZF_ERR_OVERRUN) << cut;
  }
}

TEST_F(ProfileTest, TipsAreAskedWithinTheirLimits) {
  struct Case {
    const char* name;
    uint8_t tip;
    GameMode mode;
    bool hints;
    size_t asked;
  } cases[] = {
      {"tip 8, 11 times at most", 8, GameMode::Standard, true, 11},
      {"tip 9, 6 times at most", 9, GameMode::Timed, true, 6},
      {"tip 10, every time", 10, GameMode::Rapid, true, 20},
      {"tip 11, every time", 11, GameMode::Endless, true, 20},
      {"never in Puzzle", 8, GameMode::Puzzle, true, 0},
      {"never in Demo", 11, GameMode::Demo, true, 0},
      {"never with hints off", 9, GameMode::Standard, false, 0},
      {"tip 7 is no tip", 7, GameMode::Standard, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counts of tips 8 and 9 live in the profile, so without a reset a later row would start
    // with part of its limit used up.
    profile->reset();
    app.m_questions.clear();
    // The mode is set straight on the level; showTip goes by the running game, and no new game is
    // needed for that.
    game->m_level.m_mode = c.mode;
    profile->setHintsOn(c.hints);
    // Twenty calls exceed both limits, 11 and 6, so a count of 20 means the tip has no limit
    // within this range.
    for (int i = 0; i < 20; ++i) profile->showTip(c.tip);
    EXPECT_EQ(asked(c.tip), c.asked);
    // The total must match too, which shows that no other question was asked in its place.
    EXPECT_EQ(app.m_questions.size(), c.asked);
  }
  // A tip switched off for good is not asked again; with no game open, none is.
  profile->reset();
  app.m_questions.clear();
  game->m_level.m_mode = GameMode::Standard;
  profile->clearTip(10);
  profile->showTip(10);
  EXPECT_TRUE(app.m_questions.empty());
  // Marking the form as closing and updating the handler takes the game off the stack, so `game`
  // is not used after this.
  game->m_closing = 1;
  ui->getFormHandler()->update();
  profile->showTip(11);
  EXPECT_TRUE(app.m_questions.empty());
}

TEST_F(ProfileTest, UnlocksAreLoudOnceAndPuzzleMixComesWithThe80thPuzzle) {
  // The argument 0 unlocks without a message, and 1 announces the unlock.
  profile->unlockRapid(0);
  EXPECT_EQ(profile->m_rapidUnlocked, 1);
  EXPECT_TRUE(app.m_messages.empty());
  profile->unlockPlain(1);
  profile->unlockPlain(1);
  profile->unlockHazard(1);
  // Three loud calls give two messages, one for plain and one for hazard; the repeated plain
  // unlock says nothing.
  EXPECT_EQ(app.m_messages, (std::vector<uint16_t>{3441, 3441}));
  EXPECT_TRUE(app.m_gameMessages.empty());

  app.m_messages.clear();
  int all = 0;
  for (int8_t planet = 0; planet < 16; ++planet)
    for (int8_t puzzle = 0; puzzle < 5; ++puzzle) {
      all += profile->markPuzzleSolved(planet, puzzle);
      // Planet 15 is left out because once all 80 are solved, marking a solved puzzle returns 1
      // again. Repeating the very last puzzle would make the sum 2.
      if (planet < 15) all += profile->markPuzzleSolved(planet, puzzle);  // solved again: counted once
    }
  EXPECT_EQ(all, 1);  // the 80th distinct solve
  EXPECT_EQ(profile->m_puzzlesSolved, 80);
  EXPECT_EQ(profile->m_puzzleMixUnlocked, 1);
  // The PuzzleMix unlock is announced through the game message list, while the plain and hazard
  // unlocks above used the ordinary one.
  EXPECT_EQ(app.m_gameMessages, (std::vector<uint16_t>{3441}));
  // The return value says that all puzzles are solved, not that this call solved a new one.
  EXPECT_EQ(profile->markPuzzleSolved(3, 3), 1);
  EXPECT_EQ(app.m_gameMessages.size(), 1u);  // unlocking again does nothing
  EXPECT_EQ(profile->countSolved(7), 5);

  // -1 is the current planet or puzzle; places off the map count nothing.
  CAppUserForm fresh;
  fresh.setCurrentPuzzle(6, 2);
  // Both arguments resolve to the current place, planet 6 and puzzle 2, as the next line confirms.
  EXPECT_EQ(fresh.markPuzzleSolved(-1, -1), 0);
  EXPECT_TRUE(fresh.isPuzzleSolved(6, 2));
  // Planet 16 and puzzle 5 are each one past the last valid index; neither changes the solved
  // count.
  EXPECT_EQ(fresh.markPuzzleSolved(16, 0), 0);
  EXPECT_EQ(fresh.markPuzzleSolved(0, 5), 0);
  EXPECT_EQ(fresh.m_puzzlesSolved, 1);
}

TEST_F(ProfileTest, StatisticsStopNear0x40000000) {
  // Two rules differ here. Play time tests the sum: 0x3FFFFFFF + 1 would reach 0x40000000, so the
  // addition is dropped. Gem counts test the old value: 0x3FFFFFFF is below the limit, so adding
  // 10 gives 0x40000009, and after that nothing is added. The huge count would wrap 5 + 0xFFFFFFFF
  // round to 4, and is held at 0xFFFFFFFF instead.
  struct Case {
    const char* name;
    void (*start)(CAppUserForm&);
    void (*grow)(CAppUserForm&);
    uint32_t (*value)(CAppUserForm&);
    uint32_t expected;
  } cases[] = {
      {"play time: a sum that would reach the limit is dropped", [](CAppUserForm& p) { p.m_playTime = 0x3FFFFFFF; },
       [](CAppUserForm& p) { p.addPlayTime(1); }, [](CAppUserForm& p) { return p.m_playTime; }, 0x3FFFFFFF},
      {"play time below it", [](CAppUserForm& p) { p.m_playTime = 0x3FFFFFF0; },
       [](CAppUserForm& p) { p.addPlayTime(10); }, [](CAppUserForm& p) { return p.m_playTime; }, 0x3FFFFFFA},
      {"gems: the last addition may pass it", [](CAppUserForm& p) { p.m_gemsMatched = 0x3FFFFFFF; },
       [](CAppUserForm& p) { p.countGemsMatched(10); }, [](CAppUserForm& p) { return p.m_gemsMatched; }, 0x40000009},
      {"gems: then no more", [](CAppUserForm& p) { p.m_gemsMatched = 0x40000000; },
       [](CAppUserForm& p) { p.countGemsMatched(3); }, [](CAppUserForm& p) { return p.m_gemsMatched; }, 0x40000000},
      {"gems: a huge count does not wrap", [](CAppUserForm& p) { p.m_gemsMatched = 5; },
       [](CAppUserForm& p) { p.countGemsMatched(0xFFFFFFFF); }, [](CAppUserForm& p) { return p.m_gemsMatched; },
       0xFFFFFFFF},
      {"blast gems", [](CAppUserForm& p) { p.m_blastGemsMade = 0x3FFFFFFF; },
       [](CAppUserForm& p) { p.countBlastGem(), p.countBlastGem(); }, [](CAppUserForm& p) { return p.m_blastGemsMade; },
       0x40000000},
      {"prisms", [](CAppUserForm& p) { p.m_prismsMade = 0x40000000; }, [](CAppUserForm& p) { p.countPrism(); },
       [](CAppUserForm& p) { return p.m_prismsMade; }, 0x40000000},
      {"best level of the demonstration is never kept", [](CAppUserForm&) {},
       [](CAppUserForm& p) { p.setBestLevel(GameMode::Demo, 50); }, [](CAppUserForm& p) { return uint32_t(p.getBestLevel(9)); }, 0},
      {"a lower level never replaces a higher", [](CAppUserForm& p) { p.setBestLevel(GameMode::Flip, 12); },
       [](CAppUserForm& p) { p.setBestLevel(GameMode::Flip, 4); }, [](CAppUserForm& p) { return uint32_t(p.getBestLevel(8)); }, 12},
      {"best score keeps the greater", [](CAppUserForm& p) { p.recordBestScore(900); },
       [](CAppUserForm& p) { p.recordBestScore(300); }, [](CAppUserForm& p) { return uint32_t(p.m_bestScore); }, 900},
      {"best cascade", [](CAppUserForm& p) { p.recordCascade(3); }, [](CAppUserForm& p) { p.recordCascade(7); },
       [](CAppUserForm& p) { return uint32_t(p.m_bestCascade); }, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new profile for each row keeps the maxima and totals of one case from affecting another.
    CAppUserForm p;
    c.start(p);
    c.grow(p);
    EXPECT_EQ(c.value(p), c.expected);
  }
}

TEST_F(ProfileTest, TitlesFollowTheThresholds) {
  // Rows sit on both sides of the steps: 499 gems give rank 3320 and 500 give 3321, while the
  // largest count stays at 3329. Between the last two rows the puzzles and the three levels each
  // rise by one, and the style goes from 3341 to 3345.
  struct Case {
    uint32_t gems;
    uint16_t puzzles;
    int16_t endless, standard, timed;
    uint16_t rank, style;
  } cases[] = {
      {0, 0, 0, 0, 0, 3320, 3330},          {499, 1, 9, 4, 2, 3320, 3331},
      {500, 20, 10, 5, 3, 3321, 3335},      {24999, 40, 50, 10, 6, 3325, 3339},
      {250000, 79, 99, 19, 11, 3329, 3341}, {0xFFFFFFFF, 80, 100, 20, 12, 3329, 3345},
  };
  for (const Case& c : cases) {
    CAppUserForm p;
    p.m_gemsMatched = c.gems;
    p.m_puzzlesSolved = c.puzzles;
    // The setter keeps the greater level, so these values take hold because the profile is new.
    p.setBestLevel(GameMode::Endless, uint16_t(c.endless));
    p.setBestLevel(GameMode::Standard, uint16_t(c.standard));
    p.setBestLevel(GameMode::Timed, uint16_t(c.timed));
    EXPECT_EQ(p.rankTitleId(), c.rank) << c.gems;
    EXPECT_EQ(p.styleTitleId(), c.style) << c.puzzles;
  }
}

TEST_F(ProfileTest, BoardOpacityIsStoredAsPercentAbove60) {
  // The setting is limited to 60 to 100 before 60 is taken off: 80 is stored as 20, 30 as 0, and
  // 120 as 40.
  struct Case {
    int set, stored, read;
  } cases[] = {{100, 40, 100}, {60, 0, 60}, {80, 20, 80}, {30, 0, 60}, {120, 40, 100}};
  for (const Case& c : cases) {
    profile->setBoardOpacity(c.set);
    EXPECT_EQ(profile->m_boardOpacity, c.stored) << c.set;
    EXPECT_EQ(profile->getBoardOpacity(), c.read) << c.set;
  }
  // The clock and battery switches store 1 for any value and report whether the byte is 1.
  profile->set12HourClock(7);
  EXPECT_EQ(profile->m_twelveHourClock, 1);
  profile->m_batteryAsNumber = 2;
  EXPECT_FALSE(profile->isBatteryAsNumber());
}

TEST_F(ProfileTest, SavedGamesAreKeptUntilAGameOfTheirModeReadsThem) {
  EXPECT_EQ(profile->restoreGame(0, *game, 1), KZF_ERR_FAILED);  // none
  profile->setGameMode(GameMode::Timed);
  game->startNewGame();
  // The frames move the game on from its starting position, so the save is of a game under way.
  for (int i = 0; i < 200; ++i) game->onUpdate();
  ASSERT_EQ(profile->saveGame(1, *game), KZF_OK);
  // Taken now because the standard game started below replaces the level's score.
  const uint32_t score = game->m_level.m_score;
  ASSERT_TRUE(profile->hasSavedGame(1));
  // A block that does not read stays, for a later try.
  const uint16_t size = profile->m_savedGameSizes[1];
  // Only the recorded size is shortened. The block's bytes stay as they were, so putting the size
  // back makes it readable again.
  profile->m_savedGameSizes[1] = 40;
  EXPECT_LT(profile->restoreGame(1, *game, 1), 0);
  EXPECT_TRUE(profile->hasSavedGame(1));
  profile->m_savedGameSizes[1] = size;
  profile->setGameMode(GameMode::Standard);
  // A game of another mode is running before the restore, so mode and score can match only if they
  // came from the saved block.
  game->startNewGame();
  EXPECT_GE(profile->restoreGame(1, *game, 1), 0);
  // A restore that succeeds uses the saved game up, unlike the failed one above.
  EXPECT_FALSE(profile->hasSavedGame(1));
  EXPECT_EQ(game->m_level.m_mode, GameMode::Timed);
  EXPECT_EQ(game->m_level.m_score, score);
  // A game of the mode that ends drops the mode's saved game.
  ASSERT_EQ(profile->saveGame(1, *game), KZF_OK);
  game->gameOver();
  EXPECT_FALSE(profile->hasSavedGame(1));
  // Index 9 has no slot for a saved game, so the save is refused.
  EXPECT_EQ(profile->saveGame(9, *game), KZF_ERR_FAILED);
}

TEST_F(ProfileTest, ANewGameStartsFromTheProfile) {
  // Planet 0 as the puzzle data reads it: its index (tutorial 2001, layouts and solutions), the
  // tutorial (layout 2000, two picks) and one layout of six gems for its puzzles.
  app.m_resources[2174] = {0xD1, 0x07, 0xD2, 0x07, 0xD2, 0x07, 0xD2, 0x07, 0xD2, 0x07, 0xD2, 0x07,
                           0xD2, 0x07, 0xD2, 0x07, 0xD2, 0x07, 0xD2, 0x07, 0xD2, 0x07, 'A', 0};
  app.m_resources[2001] = {0xD0, 0x07, 2, 0x35, 0x45, 0};
  const Bytes six = {6, 0x00, 0xAC, 0x10, 0xCC, 0x10, 0xEC, 0x00, 0xB0, 0x10, 0xD0, 0x10, 0xF0};
  app.m_resources[2000] = six;
  app.m_resources[2002] = six;
  struct Case {
    GameMode mode;
    int8_t planet, puzzle;
    bool visited;
    uint8_t tutorial;
  } cases[] = {
      {GameMode::Timed, 4, 2, false, 0},
      {GameMode::Puzzle, 0, 2, false, 1},  // the first visit offers the planet's tutorial
      {GameMode::Puzzle, 0, 3, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    // The reset forgets earlier visits; otherwise the second Puzzle row could not differ from the
    // first by its `visited` flag alone.
    profile->reset();
    profile->setGameMode(c.mode);
    profile->setCurrentPuzzle(c.planet, c.puzzle);
    if (c.visited) profile->markPlanetVisited(c.planet);
    // Mode, puzzle and visit must be in the profile before this call, which reads them to set up
    // the level.
    game->startNewGame();
    EXPECT_EQ(game->m_level.m_mode, c.mode);
    EXPECT_EQ(game->m_level.m_board.m_puzzle.m_planet, c.planet);
    EXPECT_EQ(game->m_level.m_board.m_puzzle.m_puzzle, c.puzzle);
    EXPECT_EQ(game->m_level.m_tutorial, c.tutorial);
    // Starting a Puzzle game marks its planet as visited, even in the row where it was new; a
    // Timed game leaves the mark off.
    EXPECT_EQ(profile->isPlanetVisited(c.planet), c.mode == GameMode::Puzzle);
  }
  // The mix starts at the first puzzle of its shuffled order.
  profile->setGameMode(GameMode::PuzzleMix);
  game->startNewGame();
  // The order holds puzzles numbered across all planets, five to each: 37 would be planet 7,
  // puzzle 2.
  const uint8_t first = game->m_level.m_puzzleOrder[0];
  EXPECT_EQ(game->m_level.m_board.m_puzzle.m_planet, first / 5);
  EXPECT_EQ(game->m_level.m_board.m_puzzle.m_puzzle, first % 5);
}

TEST_F(ProfileTest, PlayTimeGrowsByTheFramesWholeSeconds) {
  CKZFMetrics* metrics = app.m_pMetrics.get();
  ASSERT_NE(metrics, nullptr);
  // The frame time is set by hand, so the total does not depend on how fast the test runs: 3 + 10
  // = 13.
  metrics->m_frameSeconds = 3;
  game->onUpdate();
  metrics->m_frameSeconds = 50;  // a long stall counts 10 at most
  game->onUpdate();
  EXPECT_EQ(profile->m_playTime, 13u);
  game->setPaused(1);
  // The metrics still report 50 seconds, so the unchanged total comes from the pause.
  game->onUpdate();
  EXPECT_EQ(profile->m_playTime, 13u);
}

TEST(AppGameFormWithoutAProfile, DoesNotOpen) {
  player_test::MemoryForms forms;
  form_test::App app;
  CKZFUI ui(&app);
  ASSERT_EQ(ui.init(), 0);
  EXPECT_EQ(ui.getFormHandler()->pushForm(1010, std::make_unique<CAppGameForm>(), 0), KZF_ERR_MISSING);
  // The refused form is not left on the stack.
  EXPECT_EQ(ui.getFormHandler()->formCount(), 0u);
  // The assertion guards the access to errors[0] and shows that the failure was reported once.
  ASSERT_EQ(app.errors.size(), 1u);
  EXPECT_EQ(app.errors[0].first, "app_form_game");
}

}  // namespace
