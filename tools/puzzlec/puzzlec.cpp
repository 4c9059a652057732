// puzzlec: compiles the puzzle sources (one text file per planet) into the little-endian 'aBIN'
// resources the puzzle modes read, one file per resource plus a "TYPE,id,file" list that the
// content step embeds among the program's resources; with --check it also plays every stored
// solution and every tutorial through the game's own engine, plainly and mirrored as PuzzleMix
// plays it, and fails unless each one clears its board.
//
//   puzzlec [--check] --out DIR FILE...
//
// Source format (lines; '#' starts a comment):
//   planet N NAME...            the planet's index (0-15) and its name (at most 24 characters)
//   tutorial                    a tutorial block: "picks c,r c,r ...", "text ...", then 8 board rows
//   puzzle N                    a puzzle block (0-4): 8 board rows, then "solution MOVES" or
//                               "solution none" (no stored solution), optionally "check MOVES"
//                               (played by --check but not stored)
// Board rows: 8 characters, row 0 first: '.' empty, 'a'-'g' colours 1-7, 'A'-'G' the same with
// the blast flag, '#' rock, '*' prism, '0'-'9' a bomb with that countdown.
// Moves: c,r,D with D one of L U R D.
//
// Ids are given in order: per planet its tutorial's layout and record, then each puzzle's layout
// and solution, from 2000 on; the planet indexes are 2174 + planet.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "byte_order.h"
#include "game_harness.h"
#include "puzzle_data.h"

namespace {

// One swap on the board. Direction is the index into "LURD": 0 left, 1 up, 2 right, 3 down, and
// row numbers grow downwards. encodeSolution packs it into two bits, so these values are part of
// the stored format.
struct Move {
  int column = 0, row = 0, direction = 0;
};

// One occupied cell. Types 1-7 are the colours, 8 is rock, 9 a bomb and 10 a prism; countdown is
// set for bombs only, and blast is 0 or 1.
struct Gem {
  uint8_t type = 0, blast = 0, countdown = 0, column = 0, row = 0;
};

struct Board {
  std::vector<Gem> gems;
};

// hasSolution starts out true and only "solution none" clears it, so a block whose solution line
// was forgotten has an empty solution that main refuses.
struct Puzzle {
  bool present = false;
  Board board;
  bool hasSolution = true;
  std::vector<Move> solution;
  std::vector<Move> check;
  std::string where;
};

struct Tutorial {
  bool present = false;
  std::vector<std::pair<int, int>> picks;
  std::string text;
  Board board;
  std::string where;
};

// present tells a planet the sources declared from an empty slot that growing the list made.
struct Planet {
  bool present = false;
  std::string name;
  Tutorial tutorial;
  Puzzle puzzles[5];
  std::string where;
};

// The ids given to one planet's resources. A puzzle gets a solution id even when no solution is
// stored for it.
struct Ids {
  uint16_t tutorialLayout = 0, tutorialRecord = 0;
  uint16_t layout[5] = {}, solution[5] = {};
};

// The result is always false, so a parser can report and give up in one return; main writes
// "fail(...), 1" to turn the same call into its exit code.
bool fail(const std::string& where, const std::string& message) {
  std::fprintf(stderr, "puzzlec: %s: %s\n", where.c_str(), message.c_str());
  return false;
}

// Adds the row's occupied cells to the board; a '.' adds nothing. For example 'C' becomes type 3
// with blast 1, and '7' becomes type 9 with countdown 7.
bool parseBoardRow(const std::string& row, int r, Board& board, const std::string& where) {
  if (row.size() != 8) return fail(where, "a board row has 8 characters");
  for (int c = 0; c < 8; ++c) {
    const char ch = row[size_t(c)];
    Gem g;
    g.column = uint8_t(c);
    g.row = uint8_t(r);
    if (ch == '.') continue;
    if (ch >= 'a' && ch <= 'g') {
      g.type = uint8_t(ch - 'a' + 1);
    } else if (ch >= 'A' && ch <= 'G') {
      g.type = uint8_t(ch - 'A' + 1);
      g.blast = 1;
    } else if (ch == '#') {
      g.type = 8;
    } else if (ch == '*') {
      g.type = 10;
    } else if (ch >= '0' && ch <= '9') {
      g.type = 9;
      g.countdown = uint8_t(ch - '0');
    } else {
      return fail(where, std::string("unknown board character '") + ch + "'");
    }
    board.gems.push_back(g);
  }
  return true;
}

// Appends moves until the words run out. The first bad one ends the parse with an error, leaving
// the earlier ones in out.
bool parseMoves(std::istringstream& words, std::vector<Move>& out, const std::string& where) {
  std::string w;
  while (words >> w) {
    Move m;
    char d = 0;
    if (std::sscanf(w.c_str(), "%d,%d,%c", &m.column, &m.row, &d) != 3 || m.column < 0 || m.column > 7 ||
        m.row < 0 || m.row > 7)
      return fail(where, "a move is c,r,D with c and r in 0-7: " + w);
    const char* dirs = "LURD";
    const char* p = std::strchr(dirs, d);
    // strchr also finds the terminating zero of its string, so a zero d has to be refused
    // separately.
    if (!p || !d) return fail(where, "a move's direction is one of L U R D: " + w);
    m.direction = int(p - dirs);
    // The cell the gem is swapped with must be on the board too: 3,5,R gives (4, 5), while 7,0,R
    // gives column 8 and is refused.
    const int c2 = m.column + (m.direction == 2) - (m.direction == 0);
    const int r2 = m.row + (m.direction == 3) - (m.direction == 1);
    if (c2 < 0 || c2 > 7 || r2 < 0 || r2 > 7) return fail(where, "a move leaves the board: " + w);
    out.push_back(m);
  }
  return true;
}

// Reads a file line by line, with the pointers below as its state: the open planet, the open
// puzzle or tutorial, and the board that takes the next rows. A keyword is accepted only while the
// block it belongs to is open; otherwise it falls through to the "unexpected" error.
bool parseFile(const std::string& path, std::vector<Planet>& planets) {
  std::ifstream in(path);
  if (!in) return fail(path, "cannot read");
  std::string line;
  int n = 0;
  Planet* planet = nullptr;
  Board* board = nullptr;
  int boardRows = 0;
  Puzzle* puzzle = nullptr;
  Tutorial* tutorial = nullptr;
  auto where = [&] { return path + ":" + std::to_string(n); };
  while (std::getline(in, line)) {
    ++n;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t hash = line.find('#');
    // A '#' is a rock inside a board row, a comment anywhere else.
    std::string trimmed = line;
    while (!trimmed.empty() && (trimmed[0] == ' ' || trimmed[0] == '\t')) trimmed.erase(0, 1);
    // An unfinished board takes the line before any keyword is looked at, so a keyword in the
    // middle of a board is an error.
    if (board && boardRows < 8) {
      // The search gives npos when every character is a board character, which also passes the >=
      // 8 test. Only the first eight characters have to fit; what follows them on the line is
      // dropped.
      if (trimmed.size() >= 8 && trimmed.find_first_not_of(".abcdefgABCDEFG#*0123456789") >= 8) {
        if (!parseBoardRow(trimmed.substr(0, 8), boardRows, *board, where())) return false;
        ++boardRows;
        continue;
      }
      // A line starting with '#' gets here only if its first eight characters do not form a row:
      // "########" is a row of rocks, "# note" is a comment.
      if (trimmed.empty() || trimmed[0] == '#') continue;
      return fail(where(), "a board has 8 rows");
    }
    // The cut is searched for again in trimmed, because removing the indentation has shifted the
    // positions found in line. A planet's name or a tutorial's text therefore cannot hold a '#'.
    if (hash != std::string::npos) trimmed = trimmed.substr(0, trimmed.find('#'));
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.pop_back();
    if (trimmed.empty()) continue;
    std::istringstream words(trimmed);
    std::string key;
    words >> key;
    if (key == "planet") {
      int index = -1;
      words >> index;
      if (index < 0 || index > 15) return fail(where(), "planets are 0-15");
      // Planets may come in any order and from several files, so the list grows to the highest
      // index seen. Growing can move the planets in memory, which makes older pointers into them
      // stale; planet is set again here and the other three are cleared below.
      if (int(planets.size()) <= index) planets.resize(size_t(index) + 1);
      planet = &planets[size_t(index)];
      if (planet->present) return fail(where(), "planet " + std::to_string(index) + " is given twice");
      planet->present = true;
      planet->where = where();
      std::string name;
      std::getline(words, name);
      while (!name.empty() && name[0] == ' ') name.erase(0, 1);
      if (name.empty() || name.size() > PuzzleFormat::kMaxName) return fail(where(), "a name has 1 to 24 characters");
      planet->name = name;
      puzzle = nullptr;
      tutorial = nullptr;
      board = nullptr;
    } else if (!planet) {
      return fail(where(), "a file starts with its planet");
    } else if (key == "tutorial") {
      if (planet->tutorial.present) return fail(where(), "one tutorial per planet");
      tutorial = &planet->tutorial;
      tutorial->present = true;
      tutorial->where = where();
      puzzle = nullptr;
      // A tutorial's rows start only after its own "board" line, since its picks and text come
      // first; a puzzle's rows follow its heading directly.
      board = nullptr;
    } else if (key == "puzzle") {
      int index = -1;
      words >> index;
      if (index < 0 || index > 4) return fail(where(), "puzzles are 0-4");
      puzzle = &planet->puzzles[index];
      if (puzzle->present) return fail(where(), "puzzle given twice");
      puzzle->present = true;
      puzzle->where = where();
      tutorial = nullptr;
      board = &puzzle->board;
      boardRows = 0;
    } else if (key == "picks" && tutorial) {
      std::string w;
      while (words >> w) {
        int c = -1, r = -1;
        if (std::sscanf(w.c_str(), "%d,%d", &c, &r) != 2 || c < 0 || c > 7 || r < 0 || r > 7)
          return fail(where(), "a pick is c,r in 0-7");
        tutorial->picks.push_back({c, r});
      }
    } else if (key == "text" && tutorial) {
      std::getline(words, tutorial->text);
      while (!tutorial->text.empty() && tutorial->text[0] == ' ') tutorial->text.erase(0, 1);
    } else if (key == "board" && tutorial) {
      board = &tutorial->board;
      boardRows = 0;
    } else if (key == "solution" && puzzle) {
      std::string rest;
      std::getline(words, rest);
      // "none" leaves the solution list empty, and main then stores no solution resource for this
      // puzzle.
      if (rest.find("none") != std::string::npos) {
        puzzle->hasSolution = false;
      } else {
        std::istringstream moves(rest);
        if (!parseMoves(moves, puzzle->solution, where())) return false;
      }
    } else if (key == "check" && puzzle) {
      if (!parseMoves(words, puzzle->check, where())) return false;
    } else {
      return fail(where(), "unexpected \"" + key + "\"");
    }
  }
  // Catches a file that ends in the middle of a board, where no further line would trigger the
  // check above.
  if (board && boardRows != 8) return fail(where(), "a board has 8 rows");
  return true;
}

// --- encoding ------------------------------------------------------------------------------------

std::vector<uint8_t> encodeLayout(const Board& board) {
  // The layout is a count byte followed by two bytes per gem. The parser adds gems from row 0
  // down, so within each column they stay in row order.
  std::vector<uint8_t> b;
  b.push_back(uint8_t(board.gems.size()));
  // Column by column, as the board keeps its cells.
  for (int c = 0; c < 8; ++c)
    for (const Gem& g : board.gems)
      if (g.column == c) {
        // First byte: type - 1 in the high four bits, countdown in the low four. Second byte: row
        // in bits 5-7, column in bits 2-4, blast in bit 0. A 'C' at column 2, row 5 becomes 0x20,
        // 0xA9.
        b.push_back(uint8_t(((g.type - 1) << 4) | (g.countdown & 0x0F)));
        b.push_back(uint8_t((g.row << 5) | (g.column << 2) | g.blast));
      }
  return b;
}

// A count byte, then one byte per move: column in bits 0-2, row in bits 3-5, direction in bits
// 6-7. The move 3,5,R gives 3 + 40 + 128 = 0xAB.
std::vector<uint8_t> encodeSolution(const std::vector<Move>& moves) {
  std::vector<uint8_t> b;
  b.push_back(uint8_t(moves.size()));
  for (const Move& m : moves) b.push_back(uint8_t(m.column | (m.row << 3) | (m.direction << 6)));
  return b;
}

// The layout's id, the number of picks, one byte per pick with the column in the high four bits,
// then the text ended by a zero. The pick (3, 5) is stored as 0x35.
std::vector<uint8_t> encodeTutorial(uint16_t layoutId, const Tutorial& t) {
  std::vector<uint8_t> b;
  wce::appendLE16(b, layoutId);
  b.push_back(uint8_t(t.picks.size()));
  for (const auto& p : t.picks) b.push_back(uint8_t((p.first << 4) | p.second));
  for (char ch : t.text) b.push_back(uint8_t(ch));
  b.push_back(0);
  return b;
}

// The tutorial record's id, or 0 for a planet without one, then five pairs of layout and solution
// ids, then the name ended by a zero. The ids take 22 bytes, so the name starts at offset 22.
std::vector<uint8_t> encodeIndex(uint16_t tutorialId, const Ids& ids, const std::string& name) {
  std::vector<uint8_t> b;
  wce::appendLE16(b, tutorialId);
  for (int i = 0; i < 5; ++i) {
    wce::appendLE16(b, ids.layout[i]);
    wce::appendLE16(b, ids.solution[i]);
  }
  for (char ch : name) b.push_back(uint8_t(ch));
  b.push_back(0);
  return b;
}

// The test for an empty board also catches a tutorial that had no "board" line.
bool validBoard(const Board& board, const std::string& where) {
  if (board.gems.empty()) return fail(where, "a board holds at least one gem");
  for (const Gem& g : board.gems)
    if (g.type == 9 && g.countdown > 15) return fail(where, "a countdown fits 4 bits");
  return true;
}

// --- checking ------------------------------------------------------------------------------------

// Plays the puzzle in the mode; the stored moves (or the "check" moves) must clear the board.
bool playPuzzle(CGameHarness& h, GameMode mode, int planet, int index, bool tutorial, const std::string& where) {
  if (!h.startPuzzle(mode, uint8_t(planet), uint8_t(index), tutorial))
    return fail(where, std::string("the engine does not load it") + (mode == GameMode::PuzzleMix ? " (mirrored)" : ""));
  // Stays negative unless playSolution names a move. The index counts from 0 and the message from
  // 1, so index 2 is reported as move 3.
  int failed = -1;
  if (!h.playSolution(&failed))
    return fail(where, std::string(mode == GameMode::PuzzleMix ? "mirrored: " : "") +
                           (failed >= 0 ? "move " + std::to_string(failed + 1) + " changes nothing"
                                        : "the moves leave gems on the board"));
  return true;
}

// Starts the puzzle as usual, then replaces the solution in the board's puzzle data with the check
// moves, so that playSolution plays those instead. The start has to come first, as it sets up the
// puzzle being played.
bool playCheckMoves(CGameHarness& h, GameMode mode, int planet, int index, const std::vector<Move>& moves,
                    const std::string& where) {
  if (!h.startPuzzle(mode, uint8_t(planet), uint8_t(index))) return fail(where, "the engine does not load it");
  CPuzzleData& p = h.board().m_puzzle;
  p.m_solutionLength = uint8_t(moves.size());
  for (size_t i = 0; i < moves.size(); ++i)
    p.m_solution[i] = PuzzleMove{int8_t(moves[i].column), int8_t(moves[i].row), uint8_t(moves[i].direction)};
  int failed = -1;
  if (!h.playSolution(&failed)) return fail(where, "the check moves do not clear the board");
  return true;
}

}  // namespace

// Works in stages: parse every source, validate all planets, give out ids and encode, write the
// files, and only then play them if asked. Bad arguments exit with 2, other failures with 1. A
// failed check leaves the written files in place.
int main(int argc, char** argv) {
  bool check = false;
  std::string out;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--check")
      check = true;
    else if (a == "--out" && i + 1 < argc)
      out = argv[++i];
    else if (!a.empty() && a[0] == '-') {
      // An --out without a folder after it lands here too, because the branch above needs a
      // following argument.
      std::fprintf(stderr, "usage: puzzlec [--check] --out DIR FILE...\n");
      return 2;
    } else
      files.push_back(a);
  }
  if (out.empty() || files.empty()) {
    std::fprintf(stderr, "usage: puzzlec [--check] --out DIR FILE...\n");
    return 2;
  }

  std::vector<Planet> planets;
  for (const std::string& f : files)
    if (!parseFile(f, planets)) return 1;
  // The size is only the highest index plus one, so this shows that planet 15 was given; gaps
  // below it are found by the present test in the loop.
  if (planets.size() != 16) return fail("sources", "16 planets, 0 to 15"), 1;
  // Planets 0-4, 6 and 10 have tutorials. The ids depend on this: changing an entry shifts all the
  // ids after it by two.
  const bool tutorialPlanets[16] = {true, true, true, true, true, false, true, false,
                                    false, false, true, false, false, false, false, false};
  for (int p = 0; p < 16; ++p) {
    const Planet& pl = planets[size_t(p)];
    if (!pl.present) return fail("sources", "planet " + std::to_string(p) + " is missing"), 1;
    if (pl.tutorial.present != tutorialPlanets[p])
      return fail(pl.where, tutorialPlanets[p] ? "this planet has a tutorial" : "this planet has no tutorial"), 1;
    if (pl.tutorial.present) {
      const Tutorial& t = pl.tutorial;
      // Picks come in twos, the two cells of one swap, so an odd number is refused.
      if (t.picks.empty() || t.picks.size() % 2 || t.picks.size() > PuzzleFormat::kMaxMoves)
        return fail(t.where, "a tutorial picks pairs of cells, at most 30 picks"), 1;
      if (!validBoard(t.board, t.where)) return 1;
    }
    for (int q = 0; q < 5; ++q) {
      const Puzzle& pz = pl.puzzles[q];
      if (!pz.present) return fail(pl.where, "puzzle " + std::to_string(q) + " is missing"), 1;
      if (!validBoard(pz.board, pz.where)) return 1;
      if (pz.hasSolution && (pz.solution.empty() || pz.solution.size() > 13))
        return fail(pz.where, "a stored solution has 1 to 13 moves"), 1;
    }
  }
  // Planet 0's tutorial asks for (3, 5) then (4, 5).
  if (planets[0].tutorial.picks.size() < 2 || planets[0].tutorial.picks[0] != std::make_pair(3, 5) ||
      planets[0].tutorial.picks[1] != std::make_pair(4, 5))
    return fail(planets[0].tutorial.where, "planet 0's tutorial starts with (3, 5) then (4, 5)"), 1;

  // Ids in order, and the resources.
  std::map<uint16_t, std::vector<uint8_t>> resources;
  uint16_t next = PuzzleFormat::kFirstId;
  int unsolved = 0;
  for (int p = 0; p < 16; ++p) {
    Planet& pl = planets[size_t(p)];
    Ids ids;
    uint16_t tutorialId = 0;
    if (pl.tutorial.present) {
      // Planet 0 shows the numbering: tutorial layout 2000 and record 2001, then puzzle 0 with
      // 2002 and 2003, up to puzzle 4 with 2010 and 2011. Planet 1 goes on from 2012.
      ids.tutorialLayout = next++;
      ids.tutorialRecord = tutorialId = next++;
      resources[ids.tutorialLayout] = encodeLayout(pl.tutorial.board);
      resources[ids.tutorialRecord] = encodeTutorial(ids.tutorialLayout, pl.tutorial);
    }
    for (int q = 0; q < 5; ++q) {
      const Puzzle& pz = pl.puzzles[q];
      ids.layout[q] = next++;
      // The id is used up even if there is no solution to store, so that the following ids do not
      // move.
      ids.solution[q] = next++;
      resources[ids.layout[q]] = encodeLayout(pz.board);
      if (pz.hasSolution) {
        resources[ids.solution[q]] = encodeSolution(pz.solution);
      } else {
        ++unsolved;
        // By the numbering above, 2153 is the solution of planet 13's puzzle 4: that planet starts
        // at 2144 and this is its tenth id.
        if (ids.solution[q] != 2153) return fail(pz.where, "only the puzzle whose solution is 2153 goes without one"), 1;
      }
    }
    // Indexes take their ids from their own base and not from next, so a planet's index is found
    // from its number alone.
    resources[uint16_t(PuzzleFormat::kPlanetIndexBase + p)] = encodeIndex(tutorialId, ids, pl.name);
  }
  // Seven tutorials with 2 ids and 16 planets with 10 make 174 ids, so next ends at 2000 + 174 =
  // 2174, exactly where the planet indexes begin.
  if (next != PuzzleFormat::kPlanetIndexBase || unsolved != 1)
    return fail("sources", "the ids run from 2000 to 2173 with exactly 2153 missing"), 1;
  if (resources.count(2001) == 0 || resources.count(2002) == 0 || resources.count(2003) == 0)
    return fail("sources", "planet 0 names tutorial 2001, layout 2002 and solution 2003"), 1;

  // Files and the list.
  std::error_code made;
  // The error code is not looked at: if the folder could not be made, opening the first file in it
  // fails and is reported there.
  std::filesystem::create_directories(out, made);
  std::string list;
  // The map is sorted by id, so the list comes out in rising order with the planet indexes last.
  for (const auto& [id, bytes] : resources) {
    const std::string name = "abin_" + std::to_string(id) + ".bin";
    std::ofstream f(out + "/" + name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!f) return fail(out + "/" + name, "cannot write"), 1;
    list += "ABIN," + std::to_string(id) + "," + name + "\n";
  }
  {
    std::ofstream f(out + "/puzzles.csv", std::ios::binary);
    f << list;
    if (!f) return fail(out + "/puzzles.csv", "cannot write"), 1;
  }
  if (!check) return 0;

  // Every stored solution and tutorial, played by the engine, plainly and mirrored.
  CGameHarness h;
  h.setFrameTicks(20);
  h.app().m_recordSounds = false;
  // The engine is given the same encoded bytes that went to the files, so the plays exercise the
  // encoding as well as the moves.
  for (const auto& [id, bytes] : resources) h.addResource(id, bytes.data(), bytes.size());
  bool ok = true;
  int played = 0;
  for (int p = 0; p < 16; ++p) {
    const Planet& pl = planets[size_t(p)];
    if (pl.tutorial.present) {
      // The play stands before "&& ok" so that it still runs after an earlier failure; one run
      // then reports every board that fails.
      ok = playPuzzle(h, GameMode::Puzzle, p, 0, true, pl.tutorial.where) && ok;
      ++played;
    }
    for (int q = 0; q < 5; ++q) {
      const Puzzle& pz = pl.puzzles[q];
      if (pz.hasSolution) {
        ok = playPuzzle(h, GameMode::Puzzle, p, q, false, pz.where) && ok;
        ok = playPuzzle(h, GameMode::PuzzleMix, p, q, false, pz.where) && ok;
        played += 2;
      } else if (!pz.check.empty()) {
        // Check moves are played only for a puzzle without a stored solution, and only in the
        // plain mode.
        ok = playCheckMoves(h, GameMode::Puzzle, p, q, pz.check, pz.where) && ok;
        ++played;
      }
    }
  }
  std::printf("puzzlec: %d plays, %s\n", played, ok ? "every board cleared" : "FAILED");
  return ok ? 0 : 1;
}
