// The built puzzles as the game reads them: the ids the puzzle modes rely on, and every stored
// solution and tutorial clearing its board in the engine, plainly and mirrored as PuzzleMix
// plays it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "game_fakes.h"

namespace {

const std::string kFolder = std::string(GLINTFALL_BINARY_DIR) + "/puzzles/";

struct Puzzles : ::testing::Test {
  fakes::Game game;
  void SetUp() override {
    std::ifstream list(kFolder + "puzzles.csv");
    // A fatal failure in SetUp keeps the test body from running, so a missing list shows up as
    // this message and not as a series of failed lookups.
    ASSERT_TRUE(list) << "the puzzles are built into " << kFolder;
    std::string line;
    while (std::getline(list, line)) {
      std::istringstream fields(line);
      std::string type, id, file;
      std::getline(fields, type, ',');
      std::getline(fields, id, ',');
      // Read without a comma as delimiter, so the file name is the whole rest of the line.
      std::getline(fields, file);
      ASSERT_EQ(type, "ABIN");
      std::ifstream f(kFolder + file, std::ios::binary);
      // The extra parentheses round the first iterator keep this from being parsed as a function
      // declaration.
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      game.h.addResource(uint16_t(std::stoi(id)), bytes.data(), bytes.size());
    }
    game.h.setFrameTicks(20);
  }
};

TEST_F(Puzzles, IdsAreTheOnesThePuzzleModesAskFor) {
  const auto& resources = game.h.app().m_resources;
  // Ids 2000 to 2189 are 190 numbers, and leaving out 2153 makes 189. Together with the loop
  // below, the total also rules out ids outside that range.
  EXPECT_EQ(resources.size(), 189u);
  EXPECT_EQ(resources.count(2153), 0u);
  for (uint16_t id = 2000; id <= 2189; ++id) {
    if (id == 2153) continue;
    EXPECT_EQ(resources.count(id), 1u) << id;
  }

  ASSERT_TRUE(game.h.startPuzzle(GameMode::Puzzle, 0, 0));
  const CPuzzleData& p = game.board().m_puzzle;
  EXPECT_EQ(p.m_tutorialId, 2001);
  EXPECT_EQ(p.m_layoutIds[0], 2002);
  EXPECT_EQ(p.m_solutionIds[0], 2003);
  ASSERT_TRUE(game.h.startPuzzle(GameMode::Puzzle, 0, 0, true));
  int8_t c = 0, r = 0;
  uint8_t d = 0;
  // p refers to the board's own puzzle data, so after the restart as a tutorial it gives the
  // tutorial's picks, one cell per index, in place of the puzzle's swaps.
  ASSERT_TRUE(p.getSolutionMove(0, c, r, d));
  EXPECT_EQ(std::make_pair(int(c), int(r)), std::make_pair(3, 5));
  ASSERT_TRUE(p.getSolutionMove(1, c, r, d));
  EXPECT_EQ(std::make_pair(int(c), int(r)), std::make_pair(4, 5));

  // Tutorials exist for planets 0 to 4, 6 and 10. The tutorial test further down walks the same
  // seven planets, so the two lists have to change together.
  const bool tutorials[16] = {1, 1, 1, 1, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0};
  for (uint8_t planet = 0; planet < 16; ++planet) {
    // Only the index is loaded here; no puzzle is started, so the board still holds the earlier
    // tutorial.
    game.board().m_puzzle.m_planet = planet;
    ASSERT_TRUE(game.board().m_puzzle.loadPlanet()) << int(planet);
    EXPECT_EQ(game.board().m_puzzle.m_hasTutorial, tutorials[planet]) << int(planet);
    EXPECT_GT(game.board().m_puzzle.m_planetName[0], 0);
  }
}

TEST_F(Puzzles, ThePuzzleNamingTheMissingIdHasNoStoredSolution) {
  int without = 0;
  for (uint8_t planet = 0; planet < 16; ++planet)
    for (uint8_t puzzle = 0; puzzle < 5; ++puzzle) {
      ASSERT_TRUE(game.h.startPuzzle(GameMode::Puzzle, planet, puzzle));
      const CPuzzleData& p = game.board().m_puzzle;
      // Any other id has to lead to a loaded solution, which makes 2153 the only accepted reason
      // for a puzzle without one.
      if (p.m_solutionIds[puzzle] != 2153) {
        EXPECT_TRUE(p.hasSolution());
        continue;
      }
      ++without;
      EXPECT_FALSE(p.hasSolution());
      game.board().showNextSolutionStep();
      EXPECT_EQ(game.h.app().m_messages, (std::vector<uint16_t>{3451}));
    }
  EXPECT_EQ(without, 1);
}

TEST_F(Puzzles, EveryStoredSolutionClearsItsBoardPlainAndMirrored) {
  int solved = 0;
  for (GameMode mode : {GameMode::Puzzle, GameMode::PuzzleMix})
    for (uint8_t planet = 0; planet < 16; ++planet)
      for (uint8_t puzzle = 0; puzzle < 5; ++puzzle) {
        SCOPED_TRACE(::testing::Message() << "mode " << int(mode) << " planet " << int(planet) << " puzzle "
                                          << int(puzzle));
        ASSERT_TRUE(game.h.startPuzzle(mode, planet, puzzle));
        const uint8_t length = game.board().m_puzzle.m_solutionLength;
        // Skips the puzzle whose solution is absent. The total at the end makes sure that no
        // others slip through here.
        if (!game.board().m_puzzle.hasSolution()) continue;
        EXPECT_GE(length, 1);
        // A limit on the built data, well below the 30 moves that the solution reader accepts.
        EXPECT_LE(length, 13);
        int failed = -1;
        EXPECT_TRUE(game.h.playSolution(&failed)) << "first failing move " << failed;
        ++solved;
      }
  // 16 planets with 5 puzzles make 80, less the one without a solution: 79, played once in each
  // mode, 158 in all.
  EXPECT_EQ(solved, 2 * 79);
}

TEST_F(Puzzles, EveryTutorialClearsItsBoardWithItsPicks) {
  for (uint8_t planet : {0, 1, 2, 3, 4, 6, 10}) {
    // The tutorial belongs to the planet, so one puzzle number is enough.
    ASSERT_TRUE(game.h.startPuzzle(GameMode::Puzzle, planet, 0, true)) << int(planet);
    int failed = -1;
    EXPECT_TRUE(game.h.playSolution(&failed)) << "planet " << int(planet) << " pick pair " << failed;
    // No wrong pick was refused on the way.
    EXPECT_TRUE(game.h.app().m_messages.empty());
  }
}

// A tutorial refuses every pick but the one its solution names next, for the first cell and the
// second alike: the refusal shows the tutorial's message and logs nothing.
TEST_F(Puzzles, TutorialRefusesAPickOffItsSolution) {
  ASSERT_TRUE(game.h.startPuzzle(GameMode::Puzzle, 0, 0, true));
  CBoard& b = game.board();
  int8_t c = 0, r = 0, c2 = 0, r2 = 0;
  // A pick is a single cell, so the direction that getSolutionMove also returns has no use here.
  uint8_t unused = 0;
  ASSERT_TRUE(b.m_puzzle.getSolutionMove(0, c, r, unused));
  ASSERT_TRUE(b.m_puzzle.getSolutionMove(1, c2, r2, unused));
  // Column 0 is the wrong pick unless it is the right one, in which case 1 is used. Either way the
  // cell stays on the board and differs from the right one in its column alone.
  const int wrongColumn = c == 0 ? 1 : 0, wrongSecondColumn = c2 == 0 ? 1 : 0;

  EXPECT_FALSE(b.selectCell(wrongColumn, r, true));
  EXPECT_EQ(b.m_moveLog.getCount(), 0);
  EXPECT_EQ(game.h.app().m_messages, std::vector<uint16_t>{3446});

  // A refusal doesn't use up the step: the same pick is still expected and now goes into the log.
  EXPECT_TRUE(b.selectCell(c, r, true));
  EXPECT_EQ(b.m_moveLog.getCount(), 1);
  // A wrong second cell leaves the first pick logged, so the player can go on from there.
  EXPECT_FALSE(b.setSecondCell(wrongSecondColumn, r2));
  EXPECT_EQ(b.m_moveLog.getCount(), 1);
  EXPECT_EQ(game.h.app().m_messages, (std::vector<uint16_t>{3446, 3446}));
  EXPECT_TRUE(b.setSecondCell(c2, r2));
  EXPECT_EQ(b.m_moveLog.getCount(), 2);
  // Still the two refusals from before: accepted picks show no message.
  EXPECT_EQ(game.h.app().m_messages.size(), 2u);
}

}  // namespace
