// The layout compiler as the build runs it: the game's layout source compiles, and a source with
// a fault is refused with nothing written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tool_test_support.h"

namespace {

namespace fs = std::filesystem;
using tooltest::run;

// Runs the built layoutc on a copy of the game's real layout source, whole in one test and with a
// single fault per case in the other. The source is read into lines, edited in memory with lineOf
// and withField, and written to a temporary folder by compile(), which returns the tool's exit
// code. The source in the tree is never changed. Output goes to a subfolder of its own, so
// "nothing written" can be checked as an empty folder.
const std::string kSource = std::string(GLINTFALL_SOURCE_DIR) + "/assets/layout/layout.csv";
const std::string kTool = std::string(GLINTFALL_BINARY_DIR) + "/tools/layoutc/layoutc";

std::vector<std::string> sourceLines() {
  std::ifstream in(kSource);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The line of the source that holds `entry`.
size_t lineOf(const std::vector<std::string>& lines, int entry) {
  // The comma belongs to the prefix: without it, entry 10 would also match the line of entry 100.
  const std::string prefix = std::to_string(entry) + ",";
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind(prefix, 0) == 0) return i;
  // One past the end when the entry is absent. The edits below index with the result, so they must
  // name entries the source has.
  return lines.size();
}

// Replaces field `field` (0 the entry number, 1 the name, 2.. the modes) of a line.
std::string withField(const std::string& line, size_t field, const std::string& value) {
  std::vector<std::string> cells;
  std::stringstream in(line);
  for (std::string c; std::getline(in, c, ',');) cells.push_back(c);
  // Throws when the line has no such field, so an edit that no longer fits the source fails the
  // test and does not pass unnoticed.
  cells.at(field) = value;
  std::string out;
  for (size_t i = 0; i < cells.size(); ++i) out += (i ? "," : "") + cells[i];
  return out;
}

class Layoutc : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("layoutc-" + std::to_string(::getpid()));
    // Clears what an earlier process with the same id may have left, since the tests need an empty
    // output folder.
    fs::remove_all(dir);
    fs::create_directories(dir / "out");
  }
  void TearDown() override { fs::remove_all(dir); }
  int compile(const std::vector<std::string>& lines) {
    std::ofstream out(dir / "layout.csv");
    for (const std::string& l : lines) out << l << "\n";
    // Closed before the tool starts, or it could read a file whose last lines are still in the
    // buffer.
    out.close();
    return run({kTool, (dir / "layout.csv").string(), (dir / "out").string()});
  }
  fs::path dir;
};

TEST_F(Layoutc, TheGamesSourceCompilesIntoAHeaderAndTables) {
  ASSERT_EQ(compile(sourceLines()), 0);
  std::ifstream header(dir / "out" / "app_layout_tables.h");
  std::stringstream h;
  h << header.rdbuf();
  // 231 is the board entry's number in the table, not a coordinate; the case of the board that
  // leaves the screen edits the same entry.
  EXPECT_NE(h.str().find("APP_LAYOUT_BOARD_X = 231,"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "out" / "app_layout_tables.cpp"));
}

TEST_F(Layoutc, ASourceWithAFaultIsRefusedAndNothingIsWritten) {
  // Each edit breaks one rule in a source that otherwise compiles, so a refusal can be put down to
  // that rule. The 40000 case shows that values are signed: it would fit an unsigned 16-bit field
  // but exceeds 32767.
  struct Case {
    const char* name;
    std::function<void(std::vector<std::string>&)> edit;
  } cases[] = {
      {"an entry missing", [](auto& l) { l.erase(l.begin() + long(lineOf(l, 100))); }},
      {"entries out of order", [](auto& l) { std::swap(l[lineOf(l, 10)], l[lineOf(l, 11)]); }},
      {"a name used twice", [](auto& l) { l[lineOf(l, 5)] = withField(l[lineOf(l, 5)], 1, "form_font"); }},
      {"a name that is no identifier", [](auto& l) { l[lineOf(l, 5)] = withField(l[lineOf(l, 5)], 1, "gap-2"); }},
      {"a value beyond 16 bits", [](auto& l) { l[lineOf(l, 5)] = withField(l[lineOf(l, 5)], 4, "40000"); }},
      {"a value that is no number", [](auto& l) { l[lineOf(l, 5)] = withField(l[lineOf(l, 5)], 4, "4px"); }},
      {"a field missing", [](auto& l) { l[lineOf(l, 5)] += ",1"; }},
      {"a board that leaves the screen", [](auto& l) { l[lineOf(l, 231)] = withField(l[lineOf(l, 231)], 2, "40"); }},
      {"a screen row that is not its mode's", [](auto& l) { l[lineOf(l, 405)] = withField(l[lineOf(l, 405)], 3, "320"); }},
      {"a gem size that is not the cell's", [](auto& l) { l[lineOf(l, 378)] = withField(l[lineOf(l, 378)], 2, "25"); }},
      {"a mode column named twice", [](auto& l) {
         // The heading is found by its first field, "entry", wherever it stands, and its second
         // mode column is renamed.
         for (auto& line : l)
           if (line.rfind("entry,", 0) == 0) line = withField(line, 3, "m67_240x240");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = sourceLines();
    c.edit(lines);
    // Exactly 1, not merely non-zero: run() gives -1 when the tool crashes or cannot start, and
    // that must not count as a refusal.
    EXPECT_EQ(compile(lines), 1);
    // All cases share this folder, so a file left by one would fail the later ones too.
    EXPECT_TRUE(fs::is_empty(dir / "out"));
  }
}

}  // namespace
