// layoutc: compiles the game's layout source (assets/layout/layout.csv) into the program's ten
// layout tables: a header naming every entry and a source file holding the numbers.
//
//   layoutc SOURCE.csv OUTPUT_FOLDER
//
// The source has a header line "entry,name,m<id>_<w>x<h>,..." with one column per screen mode,
// then one line per entry 0 to 407 in order: the entry number, a lower-case name, and one 16-bit
// value per mode. Lines starting with '#' and blank lines are skipped. Anything else, a missing or
// repeated entry, a value out of range, or a table whose screen rows, gem size or board do not fit
// its mode is refused with the line it was found on, and nothing is written.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Compiles a CSV of numbers into C++ tables in three steps that main runs in order: read parses
// and checks the syntax, check tests the values against each mode's screen, and write produces
// both files. They share one Table, filled by read and constant afterwards. The later steps index
// it without bounds tests, relying on read having accepted exactly this many rows, each with one
// value per column. Every failure goes through fail, which prints the place and the reason and
// returns false, so the first problem ends the run.
constexpr int kEntries = 408;

struct Column {
  int modeId, width, height;
};

// names and the outer level of values run in parallel by entry number; the inner level follows the
// order of columns.
struct Table {
  std::vector<Column> columns;
  std::vector<std::string> names;
  std::vector<std::vector<long>> values;  // [entry][column]
};

// Splits at every comma, with no quoting, and trims white space at both ends of each cell.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> out;
  std::string cell;
  std::istringstream in(line);
  while (std::getline(in, cell, ',')) {
    while (!cell.empty() && std::isspace(static_cast<unsigned char>(cell.back()))) cell.pop_back();
    size_t b = 0;
    while (b < cell.size() && std::isspace(static_cast<unsigned char>(cell[b]))) ++b;
    out.push_back(cell.substr(b));
  }
  // getline yields no cell after a final comma, so the empty one is added here: "a,b," counts as
  // three cells, and the field count check sees the missing value.
  if (!line.empty() && line.back() == ',') out.push_back("");
  return out;
}

bool number(const std::string& s, long* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so an old error would otherwise be mistaken
  // for one of this number.
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 10);
  // The whole cell must be used up: "-5" passes, "12x" does not.
  if (errno != 0 || *end != 0) return false;
  *out = v;
  return true;
}

// Names become C++ enumerators, hence the letter in front. Allowing only lower case also means
// that upper-casing cannot make two different names equal.
bool validName(const std::string& s) {
  if (s.empty() || !std::islower(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_'))
      return false;
  return true;
}

bool parseColumn(const std::string& s, Column* c) {
  int id = 0, w = 0, h = 0;
  char tail = 0;
  // The fourth conversion catches trailing text: "m3_640x480" converts three fields and passes,
  // "m3_640x480a" converts four and is refused.
  if (std::sscanf(s.c_str(), "m%d_%dx%d%c", &id, &w, &h, &tail) != 3) return false;
  if (id < 0 || id > 32767 || w <= 0 || h <= 0 || w > 4096 || h > 4096) return false;
  *c = Column{id, w, h};
  return true;
}

bool fail(const std::string& where, const std::string& what) {
  std::fprintf(stderr, "layoutc: %s: %s\n", where.c_str(), what.c_str());
  return false;
}

bool read(const std::string& path, Table& t) {
  std::ifstream in(path);
  if (!in) return fail(path, "cannot be read");
  std::string line;
  int lineNo = 0;
  bool header = false;
  std::set<std::string> seen;
  while (std::getline(in, line)) {
    ++lineNo;
    // getline leaves the carriage return of a file with Windows line ends.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string where = path + ":" + std::to_string(lineNo);
    size_t b = 0;
    while (b < line.size() && std::isspace(static_cast<unsigned char>(line[b]))) ++b;
    if (b == line.size() || line[b] == '#') continue;
    const std::vector<std::string> cells = split(line);
    // The first line that is neither blank nor a comment has to be the header, since the columns
    // must be known before a row can be counted.
    if (!header) {
      if (cells.size() < 3 || cells[0] != "entry" || cells[1] != "name")
        return fail(where, "the first line must be \"entry,name,\" and the mode columns");
      for (size_t i = 2; i < cells.size(); ++i) {
        Column c{};
        if (!parseColumn(cells[i], &c)) return fail(where, "a mode column is named m<id>_<width>x<height>: " + cells[i]);
        for (const Column& o : t.columns)
          if (o.modeId == c.modeId) return fail(where, "mode " + std::to_string(c.modeId) + " has two columns");
        t.columns.push_back(c);
      }
      header = true;
      continue;
    }
    // Makes every row as wide as the header, which check and write depend on when they index by
    // column.
    if (cells.size() != t.columns.size() + 2)
      return fail(where, "expected " + std::to_string(t.columns.size() + 2) + " fields, found " +
                             std::to_string(cells.size()));
    long entry = 0;
    // The number of names read so far is the next entry expected. After entry 5 only 6 is
    // accepted, so gaps, repeats and swapped lines are all caught by this one test.
    if (!number(cells[0], &entry) || entry != long(t.names.size()))
      return fail(where, "expected entry " + std::to_string(t.names.size()) + ", found \"" + cells[0] + "\"");
    if (entry >= kEntries) return fail(where, "the table has " + std::to_string(kEntries) + " entries");
    if (!validName(cells[1])) return fail(where, "an entry name is lower case letters, digits and '_': " + cells[1]);
    if (!seen.insert(cells[1]).second) return fail(where, "the name " + cells[1] + " is used twice");
    std::vector<long> row;
    for (size_t i = 2; i < cells.size(); ++i) {
      long v = 0;
      // The values end up in an int16_t table, where a larger one would not compile as an
      // initialiser.
      if (!number(cells[i], &v) || v < -32768 || v > 32767)
        return fail(where, "not a 16-bit number: \"" + cells[i] + "\"");
      row.push_back(v);
    }
    t.names.push_back(cells[1]);
    t.values.push_back(row);
  }
  if (!header) return fail(path, "no header line");
  // Too many rows were stopped inside the loop, so only a short file gets here.
  if (t.names.size() != size_t(kEntries))
    return fail(path, "has " + std::to_string(t.names.size()) + " entries, not " + std::to_string(kEntries));
  return true;
}

// What every table must hold for the code that reads it: its screen at the origin, gems of the
// cell's size, and the board inside the screen.
bool check(const std::string& path, const Table& t) {
  for (size_t c = 0; c < t.columns.size(); ++c) {
    const Column& m = t.columns[c];
    const std::string where = path + ": mode " + std::to_string(m.modeId);
    // Reads one entry of the current mode's column; the fixed numbers below are valid because read
    // accepts only complete tables.
    auto v = [&](int e) { return t.values[size_t(e)][c]; };
    if (v(404) != m.height || v(405) != m.width || v(406) != 0 || v(407) != 0)
      return fail(where, "rows 404 to 407 must be the screen's height, width, 0 and 0");
    if (v(378) != v(325) || v(379) != v(326)) return fail(where, "the gem size (378, 379) must equal the cell size");
    if (v(325) <= 0 || v(326) <= 0) return fail(where, "the cell size must be positive");
    // Entry 231 is paired with the width and cell size 326, entry 230 with the height and cell
    // size 325. With 231 at 200 and cells 50 wide, the board ends at 200 + 8 * 50 = 600, which
    // fits a 640 wide screen.
    if (v(231) < 0 || v(230) < 0 || v(231) + 8 * v(326) > m.width || v(230) + 8 * v(325) > m.height)
      return fail(where, "the 8 x 8 board leaves the screen");
  }
  return true;
}

std::string identifier(const std::string& name) {
  std::string out = "APP_LAYOUT_";
  for (char c : name) out += char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool write(const std::string& folder, const Table& t) {
  const std::string headerPath = folder + "/app_layout_tables.h";
  const std::string sourcePath = folder + "/app_layout_tables.cpp";
  // Both texts are finished in memory before a file is opened.
  std::ostringstream h, s;
  h << "// Generated by layoutc from assets/layout/layout.csv; edit that file, not this one.\n"
       "#pragma once\n\n#include <cstdint>\n\n"
       "constexpr int kAppLayoutEntryCount = "
    << kEntries << ";\nconstexpr int kAppLayoutTableCount = " << t.columns.size()
    << ";\n\n// The entry numbers by their use.\nenum AppLayoutEntry : uint16_t {\n";
  // Each enumerator gets its number spelled out, equal to its row, so it can index a table
  // directly.
  for (size_t e = 0; e < t.names.size(); ++e) h << "  " << identifier(t.names[e]) << " = " << e << ",\n";
  h << "};\n\n"
       "// The mode each table was written for, in the order of the tables.\n"
       "struct AppLayoutColumn {\n  uint16_t modeId;\n  uint16_t width;\n  uint16_t height;\n};\n"
       "extern const AppLayoutColumn kAppLayoutColumns[kAppLayoutTableCount];\n"
       "extern const int16_t kAppLayoutTables[kAppLayoutTableCount][kAppLayoutEntryCount];\n"
       "extern const char* const kAppLayoutEntryNames[kAppLayoutEntryCount];\n";
  s << "// Generated by layoutc from assets/layout/layout.csv; edit that file, not this one.\n"
       "#include \"app_layout_tables.h\"\n\n"
       "const AppLayoutColumn kAppLayoutColumns[kAppLayoutTableCount] = {\n";
  for (const Column& c : t.columns) s << "    {" << c.modeId << ", " << c.width << ", " << c.height << "},\n";
  s << "};\n\nconst int16_t kAppLayoutTables[kAppLayoutTableCount][kAppLayoutEntryCount] = {\n";
  // The source has one row per entry, but the output needs one table per mode, so the loops run
  // over columns first. Numbers are broken into lines of twelve, and the last one ends its line
  // whatever its position.
  for (size_t c = 0; c < t.columns.size(); ++c) {
    s << "    {  // mode " << t.columns[c].modeId << "\n";
    for (size_t e = 0; e < t.names.size(); ++e) {
      if (e % 12 == 0) s << "        ";
      s << t.values[e][c] << ",";
      s << ((e % 12 == 11 || e + 1 == t.names.size()) ? "\n" : " ");
    }
    s << "    },\n";
  }
  s << "};\n\nconst char* const kAppLayoutEntryNames[kAppLayoutEntryCount] = {\n";
  for (const std::string& n : t.names) s << "    \"" << n << "\",\n";
  s << "};\n";
  for (const auto& [path, text] : {std::pair{headerPath, h.str()}, std::pair{sourcePath, s.str()}}) {
    const std::string temporary = path + ".tmp";
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out << text;
      // Flushing here brings a write error to light while the old file is still in place; the
      // rename follows only after the scope has closed the stream.
      if (!out.flush()) return fail(temporary, "cannot be written");
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) return fail(path, "cannot be replaced");
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: layoutc SOURCE.csv OUTPUT_FOLDER\n");
    return 2;
  }
  Table t;
  // The short circuit keeps the order: check sees only a complete table, and write runs only when
  // both earlier steps have passed.
  if (!read(argv[1], t) || !check(argv[1], t) || !write(argv[2], t)) return 1;
  return 0;
}
