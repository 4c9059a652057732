// Puzzle resources and the move log: the four record readers against hostile bytes, loading a
// planet through the services, mirrored solutions, partner-form matching, overflow, undo,
// replay, rewinding, and the puzzle hint.
#include <gtest/gtest.h>

#include <vector>

#include "byte_order.h"
#include "game_fakes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A planet index record is a little-endian tutorial id, then the ids in layout and solution pairs,
// then the name with its zero byte. With the ten ids used here the fixed part is 2 + 10 x 2 = 22
// bytes, and the name starts at offset 22.
Bytes planetIndex(uint16_t tutorial, std::initializer_list<uint16_t> ids, const char* name) {
  Bytes b;
  wce::appendLE16(b, tutorial);
  for (uint16_t id : ids) wce::appendLE16(b, id);
  for (const char* p = name; *p; ++p) b.push_back(uint8_t(*p));
  b.push_back(0);
  return b;
}

// A layout record: type (1-10), countdown, column, row, blast flag.
void gem(Bytes& b, int type, int countdown, int column, int row, int blast = 0) {
  // The type is stored less one in the high half, so type 9 with countdown 7 becomes 0x87.
  b.push_back(uint8_t(((type - 1) << 4) | countdown));
  // The row takes the top three bits, the column the next three and the blast flag the low two:
  // column 3, row 5 without a blast gives 0xA0 | 0x0C = 0xAC. Nothing is masked, so a column or
  // row above 7 would spill into its neighbours.
  b.push_back(uint8_t((row << 5) | (column << 2) | blast));
}

// Column in bits 0 to 2, row in bits 3 to 5, direction in the top two. Cell (2, 4) gives 2 | 32 =
// 0x22 before the direction is added. This differs from a tutorial pick, which has a hex digit
// each for column and row.
uint8_t move(int column, int row, int direction) { return uint8_t(column | (row << 3) | (direction << 6)); }

TEST(PuzzleFormat, PlanetIndexReadsIdsAndCutsTheName) {
  PuzzlePlanetIndex index;
  Bytes b = planetIndex(2001, {2002, 2003, 2004, 2005, 2006, 2007, 2008, 2009, 2010, 2011}, "Aurelis");
  ASSERT_TRUE(PuzzleFormat::readPlanetIndex(b.data(), uint32_t(b.size()), index));
  EXPECT_EQ(index.tutorialId, 2001);
  EXPECT_EQ(index.layoutIds[0], 2002);
  EXPECT_EQ(index.solutionIds[0], 2003);
  EXPECT_EQ(index.solutionIds[4], 2011);
  EXPECT_STREQ(index.name, "Aurelis");

  b = planetIndex(0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "A name far longer than twenty-four characters");
  ASSERT_TRUE(PuzzleFormat::readPlanetIndex(b.data(), uint32_t(b.size()), index));
  // 24 characters are kept, ending with the first letter of "twenty".
  EXPECT_EQ(std::string(index.name), "A name far longer than t");

  b.pop_back();  // the terminator: the name runs off the record
  EXPECT_FALSE(PuzzleFormat::readPlanetIndex(b.data(), uint32_t(b.size()), index));
  // 22 bytes hold the eleven ids but not one byte of the name, so not even an empty name is
  // terminated.
  EXPECT_FALSE(PuzzleFormat::readPlanetIndex(b.data(), 22, index));
  EXPECT_EQ(index.tutorialId, 0);
}

TEST(PuzzleFormat, LayoutRecordsAreCheckedWhole) {
  PuzzleLayoutRecord records[64];
  // Starts at a value that the record can't produce, so the 3 below has to come from the reader.
  uint32_t count = 99;
  Bytes good{3};
  gem(good, 1, 0, 3, 5);
  gem(good, 9, 7, 7, 7);
  gem(good, 4, 0, 0, 1, 1);
  ASSERT_TRUE(PuzzleFormat::readLayout(good.data(), uint32_t(good.size()), records, count));
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(records[0].column, 3);
  EXPECT_EQ(records[0].row, 5);
  EXPECT_EQ(records[1].type, 9u);
  EXPECT_EQ(records[1].countdown, 7);
  EXPECT_EQ(records[2].blast, 1);

  struct Case {
    const char* name;
    Bytes bytes;
  };
  Bytes tooMany{65};
  // The 65th record (i = 64) wraps round to cell (0, 0), because the board has only 64 cells and
  // the row field only three bits.
  for (int i = 0; i < 65; ++i) gem(tooMany, 1, 0, i % 8, (i / 8) % 8);
  Bytes duplicate{2};
  gem(duplicate, 1, 0, 2, 2);
  gem(duplicate, 2, 0, 2, 2);
  // The high half of 0xA0 is 10, and types are stored less one, hence 11.
  Bytes badType{1, 0xA0, 0x00};   // type 11
  Bytes badBlast{1, 0x00, 0x02};  // flag 2
  const Case cases[] = {
      {"empty", {}},
      {"truncated", Bytes(good.begin(), good.end() - 1)},
      {"more than 64", tooMany},
      {"a cell twice", duplicate},
      {"type 11", badType},
      {"blast flag 2", badBlast},
  };
  for (const Case& c : cases) {
    // Set to a nonzero value before each case, so the zero expected afterwards shows that a
    // refused record also resets the count.
    count = 7;
    EXPECT_FALSE(PuzzleFormat::readLayout(c.bytes.data(), uint32_t(c.bytes.size()), records, count)) << c.name;
    EXPECT_EQ(count, 0u) << c.name;
  }
}

TEST(PuzzleFormat, SolutionsAndTutorials) {
  PuzzleMove moves[30];
  uint8_t length = 0;
  Bytes solution{2, move(2, 4, DIR_RIGHT), move(7, 7, DIR_UP)};
  ASSERT_TRUE(PuzzleFormat::readSolution(solution.data(), 3, moves, length));
  EXPECT_EQ(length, 2);
  EXPECT_EQ(moves[0].column, 2);
  EXPECT_EQ(moves[0].row, 4);
  EXPECT_EQ(moves[0].direction, DIR_RIGHT);
  // The count byte still says 2 moves, but only one move byte lies within the given size.
  EXPECT_FALSE(PuzzleFormat::readSolution(solution.data(), 2, moves, length));
  // A longer solution is read up to its 30th move.
  Bytes longSolution{40};
  // The braces above made a vector of one byte with the value 40. Resizing to 41 keeps that count
  // byte and appends 40 moves, so the record is complete and only the 30-move limit shortens it.
  longSolution.resize(41, move(1, 1, DIR_DOWN));
  ASSERT_TRUE(PuzzleFormat::readSolution(longSolution.data(), uint32_t(longSolution.size()), moves, length));
  EXPECT_EQ(length, 30);

  uint16_t layout = 0;
  // 0xD0, 0x07 is layout 2000 in little-endian order. Then come the number of picks, the picks
  // with the column in the high digit and the row in the low one (0x35 is column 3, row 5), and
  // the text with its zero byte.
  Bytes tutorial{0xD0, 0x07, 2, 0x35, 0x45, 'h', 'i', 0};
  ASSERT_TRUE(PuzzleFormat::readTutorial(tutorial.data(), uint32_t(tutorial.size()), layout, moves, length));
  EXPECT_EQ(layout, 2000);
  EXPECT_EQ(length, 2);
  EXPECT_EQ(moves[1].column, 4);
  EXPECT_EQ(moves[1].row, 5);
  // The low digit of 0x38 is row 8, one past the last row.
  Bytes offBoard{0xD0, 0x07, 1, 0x38};
  EXPECT_FALSE(PuzzleFormat::readTutorial(offBoard.data(), uint32_t(offBoard.size()), layout, moves, length));
  // One pick more than the 30 that moves can hold. A tutorial this long is refused, whereas a long
  // solution is cut.
  Bytes tooMany{0xD0, 0x07, 31};
  tooMany.resize(3 + 31, 0x11);
  EXPECT_FALSE(PuzzleFormat::readTutorial(tooMany.data(), uint32_t(tooMany.size()), layout, moves, length));
  // Four bytes reach only the first of the two picks.
  EXPECT_FALSE(PuzzleFormat::readTutorial(tutorial.data(), 4, layout, moves, length));
}

// A small planet 0 served from memory: tutorial 2001 (layout 2000), puzzle 0 (2002, 2003),
// puzzle 1 (2004, with its solution 2005 missing).
struct PuzzleGame : ::testing::Test {
  fakes::Game game;
  CBoard& board() { return game.board(); }
  void SetUp() override {
    auto add = [&](uint16_t id, const Bytes& b) { game.h.addResource(id, b.data(), b.size()); };
    // Planet 0 is looked up under id 2174. Puzzles 2 to 4 repeat the ids of puzzle 0 to fill the
    // index.
    add(2174, planetIndex(2001, {2002, 2003, 2004, 2005, 2002, 2003, 2002, 2003, 2002, 2003}, "Aurelis"));
    // Tutorial: swap (3, 5) with (4, 5) to make two columns of three.
    Bytes t{6};
    // From row 5 down, column 3 holds types 1, 2, 2 and column 4 holds 2, 1, 1. Exchanging the two
    // top gems completes both columns and empties the board.
    gem(t, 1, 0, 3, 5);
    gem(t, 2, 0, 3, 6);
    gem(t, 2, 0, 3, 7);
    gem(t, 2, 0, 4, 5);
    gem(t, 1, 0, 4, 6);
    gem(t, 1, 0, 4, 7);
    add(2000, t);
    add(2001, Bytes{0xD0, 0x07, 2, 0x35, 0x45, 0});
    // Puzzle 0 (and 1): swapping (2, 5) right makes two columns of three.
    Bytes p{6};
    gem(p, 2, 0, 2, 5);
    gem(p, 1, 0, 2, 6);
    gem(p, 1, 0, 2, 7);
    gem(p, 1, 0, 3, 5);
    gem(p, 2, 0, 3, 6);
    gem(p, 2, 0, 3, 7);
    add(2002, p);
    // The swap puts the type 1 gem from (3, 5) on top of the two in column 2, and the type 2 gem
    // on top of the two in column 3.
    add(2003, Bytes{1, move(2, 5, DIR_RIGHT)});
    add(2004, p);
    game.h.app().m_strings[3590] = u"Swap two gems.";
  }
  void startPuzzle(GameMode mode, uint8_t puzzle, bool tutorial = false) {
    // The ASSERT macros need a function returning void, and a failure here leaves this helper, not
    // the test that called it.
    ASSERT_TRUE(game.h.startPuzzle(mode, 0, puzzle, tutorial));
    // The tests compare whole lists of messages, questions and arrows, so these have to start
    // empty once the puzzle is set up.
    game.clearRecords();
  }
};

TEST_F(PuzzleGame, PlanetZeroLoadsItsFixedIdsAndPreviews) {
  startPuzzle(GameMode::Puzzle, 0);
  const CPuzzleData& p = board().m_puzzle;
  EXPECT_EQ(p.m_tutorialId, 2001);
  EXPECT_EQ(p.m_layoutIds[0], 2002);
  EXPECT_EQ(p.m_solutionIds[0], 2003);
  EXPECT_EQ(std::u16string(p.m_planetName), u"Aurelis");
  EXPECT_TRUE(p.hasSolution());
  // The arguments are puzzle, column and row. An empty cell gives 0, as the third check shows.
  EXPECT_EQ(p.getPreviewType(0, 2, 6), 1u);
  EXPECT_EQ(p.getPreviewType(1, 3, 7), 2u);
  EXPECT_EQ(p.getPreviewType(0, 7, 0), 0u);
  EXPECT_EQ(game.text()[5], "..ba....");
  // The colour is packed as 5 red, 6 green and 5 blue bits: 212 >> 3 = 26, 46 >> 2 = 11 and 44 >>
  // 3 = 5, together 0xD165. A type above 10 gives 0.
  EXPECT_EQ(CPuzzleData::typeColour(4), uint16_t(((212 >> 3) << 11) | ((46 >> 2) << 5) | (44 >> 3)));
  EXPECT_EQ(CPuzzleData::typeColour(11), 0);
}

TEST_F(PuzzleGame, TutorialAsksForItsCellsInOrder) {
  startPuzzle(GameMode::Puzzle, 0, true);
  ASSERT_EQ(game.level().m_tutorial, 1);
  EXPECT_EQ(std::u16string(board().m_puzzle.m_tutorialText), u"Swap two gems.");
  // The wrong cell is refused with a message and selects nothing.
  EXPECT_FALSE(board().selectCell(4, 5, true));
  EXPECT_EQ(game.h.app().m_messages, (std::vector<uint16_t>{3446}));
  EXPECT_EQ(board().m_selected, 0);
  EXPECT_TRUE(board().selectCell(3, 5, true));
  EXPECT_FALSE(board().setSecondCell(3, 6));
  EXPECT_TRUE(board().setSecondCell(4, 5));
  EXPECT_EQ(board().m_moveLog.getCount(), 2);
  // Picking the second cell doesn't start the swap by itself here, so the test starts it.
  board().startSwap();
  ASSERT_TRUE(game.h.runUntilIdle());
  EXPECT_EQ(board().m_gemCount, 0);
  // Tutorial swaps are not logged as moves; the log holds the two picks.
  EXPECT_EQ(board().m_moveLog.getCount(), 2);
  // The question may come a few frames after the board is idle; the loop stops as soon as it
  // appears and gives up after four.
  for (int i = 0; i < 4 && game.h.app().m_questions.empty(); ++i) game.h.frame();
  EXPECT_EQ(game.h.app().m_questions, (std::vector<uint32_t>{5}));
}

TEST_F(PuzzleGame, SolvingAPuzzleIsReportedOnce) {
  startPuzzle(GameMode::Puzzle, 0);
  ASSERT_TRUE(board().swapInDirection(2, 5, DIR_RIGHT));
  ASSERT_TRUE(game.h.runUntilIdle());
  EXPECT_EQ(board().m_gemCount, 0);
  game.effects.active = true;  // the last effects still play: the result waits
  game.h.frame();
  EXPECT_TRUE(game.h.screen().m_rollouts.empty());
  game.effects.active = false;
  // Many more frames than the report needs: a second report would add another entry to the list.
  for (int i = 0; i < 30; ++i) game.h.frame();
  EXPECT_EQ(game.h.screen().m_rollouts, (std::vector<int16_t>{0}));
  EXPECT_TRUE(game.profile.solved[0][0]);
  EXPECT_EQ(game.effects.words, (std::vector<uint16_t>{3609}));
  EXPECT_EQ(board().m_boardMessage, 3431u);
}

TEST_F(PuzzleGame, MirroredSolutionMoves) {
  startPuzzle(GameMode::PuzzleMix, 0);
  CPuzzleData& p = board().m_puzzle;
  // Replaces the loaded move with one in unmirrored coordinates, the form in which solutions are
  // stored.
  p.m_solution[0] = {2, 4, DIR_RIGHT};
  int8_t c = 0, r = 0;
  uint8_t d = 0;
  ASSERT_TRUE(p.getSolutionMove(0, c, r, d));
  // Mirroring maps the column to 7 - 2 = 5, keeps the row and turns right into left.
  EXPECT_EQ(c, 5);
  EXPECT_EQ(r, 4);
  EXPECT_EQ(d, DIR_LEFT);
  // The solution has one move, so index 1 is just past its end.
  EXPECT_FALSE(p.getSolutionMove(1, c, r, d));
  EXPECT_FALSE(p.getSolutionMove(-1, c, r, d));
  // The stored move, mirrored, solves the mirrored board.
  ASSERT_TRUE(game.h.startPuzzle(GameMode::PuzzleMix, 0, 0));
  // Starting the puzzle again reloaded the solution, which removed the move planted above. The
  // stored (2, 5) right is played as (5, 5) left.
  EXPECT_TRUE(game.h.playSolution());
}

TEST_F(PuzzleGame, PartnerFormOfASwapMatchesTheSolution) {
  startPuzzle(GameMode::Puzzle, 0);
  CMoveLog& log = board().m_moveLog;
  board().m_puzzle.m_solution[0] = {3, 4, DIR_UP};
  log.append(3, 3, 3, 4);  // (3, 3) down = (3, 4) up
  EXPECT_EQ(log.m_moves[0].direction, DIR_DOWN);
  EXPECT_TRUE(log.matchesSolution(0));
  log.clear();
  log.append(3, 4, 3, 3);
  EXPECT_TRUE(log.matchesSolution(0));
  log.clear();
  log.append(3, 4, 4, 4);
  EXPECT_FALSE(log.matchesSolution(0));
  // Without the rewind argument checkSolution only reports whether the log follows the solution.
  EXPECT_FALSE(log.checkSolution(false));
  EXPECT_FALSE(log.matchesSolution(1));
}

TEST_F(PuzzleGame, A31stMoveOverflowsAndUndoThenAsks) {
  startPuzzle(GameMode::Puzzle, 0);
  CMoveLog& log = board().m_moveLog;
  // append writes to the log alone and moves no gem, so the same swap can be logged repeatedly.
  // The 31st call leaves the count at 30 and sets the overflow flag.
  for (int i = 0; i < 31; ++i) log.append(1, 1, 2, 1);
  EXPECT_EQ(log.getCount(), 30);
  EXPECT_EQ(log.m_overflow, 1);
  log.undo();
  // After an overflow the log no longer holds every move, so a replay of all but the last would
  // give the wrong board. Undo asks instead and leaves the log as it is.
  EXPECT_EQ(game.h.app().m_questions, (std::vector<uint32_t>{3}));
  EXPECT_EQ(log.getCount(), 30);
  EXPECT_FALSE(log.checkSolution(false));
  EXPECT_TRUE(log.checkSolution(true));  // rewinding restarts the puzzle
  EXPECT_EQ(log.getCount(), 0);
  EXPECT_EQ(board().m_gemCount, 6);
}

TEST_F(PuzzleGame, UndoReplaysAllButTheLastMove) {
  startPuzzle(GameMode::Puzzle, 0);
  const std::vector<std::string> start = game.text();
  ASSERT_TRUE(board().swapInDirection(2, 5, DIR_RIGHT));
  ASSERT_TRUE(game.h.runUntilIdle());
  ASSERT_EQ(board().m_moveLog.getCount(), 1);
  game.clearRecords();
  // One move is logged, so undo replays none and the board returns to its starting layout.
  board().m_moveLog.undo();
  EXPECT_EQ(game.text(), start);
  EXPECT_EQ(board().m_moveLog.getCount(), 0);
  EXPECT_EQ(game.h.screen().m_replaying, 0);
  EXPECT_GT(game.canvas.fullRedraws, 0);
  // Replaying the one move again, silently and without effects.
  board().m_moveLog.append(2, 5, 3, 5);
  game.clearRecords();
  board().m_moveLog.replay(1);
  EXPECT_EQ(board().m_gemCount, 0);
  EXPECT_TRUE(game.effects.explosions.empty());
  EXPECT_TRUE(game.effects.scores.empty());
  // A count beyond the moves held replays only those.
  board().m_moveLog.replay(25);
  EXPECT_EQ(board().m_moveLog.getCount(), 1);
}

TEST_F(PuzzleGame, WrongMovesRewindToTheFirstMismatch) {
  startPuzzle(GameMode::Puzzle, 0);
  // A wrong first move (logged directly: this board accepts no other).
  board().m_moveLog.append(0, 7, 1, 7);
  board().m_moveLog.append(2, 5, 3, 5);
  EXPECT_FALSE(board().m_moveLog.checkSolution(false));
  // The first mismatch is at index 0, so nothing before it can be kept. The second move is dropped
  // too, although it is the solution's own move.
  EXPECT_TRUE(board().m_moveLog.checkSolution(true));
  EXPECT_EQ(board().m_moveLog.getCount(), 0);
  EXPECT_EQ(board().m_gemCount, 6);
  // The hint after a wrong move asks whether to go back.
  board().m_moveLog.append(0, 7, 1, 7);
  board().showNextSolutionStep();
  EXPECT_EQ(game.h.app().m_questions, (std::vector<uint32_t>{4}));
}

TEST_F(PuzzleGame, PuzzleHintFollowsTheSolution) {
  startPuzzle(GameMode::Puzzle, 0);
  board().showNextSolutionStep();
  // The partner (3, 5) first, then the gem to move at (2, 5), where the arrow stays.
  ASSERT_EQ(game.effects.arrows.size(), 2u);
  // Effect positions are cell pixels scaled by 86 across and 64 down.
  EXPECT_EQ(game.effects.arrows[0], (std::vector<int32_t>{CBoard::cellX(3) * 86, CBoard::cellY(5) * 64}));
  EXPECT_EQ(game.effects.arrows[1], (std::vector<int32_t>{CBoard::cellX(2) * 86, CBoard::cellY(5) * 64}));
  EXPECT_EQ(board().gemAt(2, 5)->m_state, GemState::Hinted);
  // Without a stored solution, a message instead.
  startPuzzle(GameMode::Puzzle, 1);
  // Puzzle 1 has the same layout, but its index entry names solution 2005, which SetUp never adds.
  EXPECT_FALSE(board().m_puzzle.hasSolution());
  board().showNextSolutionStep();
  EXPECT_EQ(game.h.app().m_messages, (std::vector<uint16_t>{3451}));
  EXPECT_TRUE(game.effects.arrows.empty());
}

TEST_F(PuzzleGame, AMissingLayoutIsNoSolvedPuzzle) {
  game.h.app().m_resources.erase(2002);
  EXPECT_FALSE(game.h.startPuzzle(GameMode::Puzzle, 0, 0));
  // A board without gems is also what a solved puzzle looks like, so the failed start must not be
  // taken for a win in the frames that follow.
  for (int i = 0; i < 30; ++i) game.h.frame();
  EXPECT_TRUE(game.h.screen().m_rollouts.empty());
  EXPECT_FALSE(game.profile.solved[0][0]);
}

}  // namespace
