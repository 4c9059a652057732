// The shared text reading (see recipe_text.h).
#include "recipe_text.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace recipetext {

void stripComment(std::string& line) {
  for (size_t i = 0; i < line.size(); ++i)
    if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
      line.resize(i);
      return;
    }
}

std::vector<std::string> split(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

bool toDouble(const std::string& s, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  // A stop before the end means trailing text, as in "12x". strtod also accepts "inf" and "nan",
  // which isfinite turns away.
  return *end == 0 && std::isfinite(out);
}

bool readPitchClass(const std::string& s, size_t& used, int& pitchClass) {
  static const int kClasses[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
  if (s.empty() || s[0] < 'A' || s[0] > 'G') return false;
  pitchClass = kClasses[s[0] - 'A'];
  used = 1;
  // The accidental is added without wrapping: Cb gives -1 and B# gives 12.
  if (used < s.size() && (s[used] == '#' || s[used] == 'b')) pitchClass += s[used++] == '#' ? 1 : -1;
  return true;
}

bool readNoteName(const std::string& s, size_t& used, int& note) {
  int pc = 0;
  size_t i = 0;
  if (!readPitchClass(s, i, pc) || i >= s.size() || s[i] < '0' || s[i] > '9') return false;
  // F#3 gives 3 * 12 + 6 = 42 with three characters used. Cb5 gives 60 - 1 = 59, just below C5,
  // because the pitch class was left unwrapped.
  note = (s[i] - '0') * 12 + pc;
  used = i + 1;
  return true;
}

}  // namespace recipetext
