// Reading the build tools' text forms a line at a time: comments, words, numbers and note names,
// written alike in the song text and the sound-effect recipes. Only what both read the same way
// lives here; each form's statements stay with its own compiler.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace recipetext {

// Cuts a comment off the line: a '#' that starts it or follows a space or tab (in F#5 it is a
// sharp).
void stripComment(std::string& line);

// The line's words, split at white space.
std::vector<std::string> split(const std::string& line);

// The whole text as a finite number, or false.
bool toDouble(const std::string& s, double& out);

// A letter A..G with an optional '#' or 'b' at the start of s: its pitch class (-1..12, so that
// Cb and B# keep their octave) and the characters it took, or false.
bool readPitchClass(const std::string& s, size_t& used, int& pitchClass);

// A note name such as C5 or F#3 at the start of s: octave * 12 + pitch class (C5 is 60, and
// out of 0..119 for Cb0 and B#9) and the characters it took, or false.
bool readNoteName(const std::string& s, size_t& used, int& note);

}  // namespace recipetext
