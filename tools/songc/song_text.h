// The song compiler: reads a song written in our text form and builds the IT module.
//
// The text form, one statement per line, `#` after a space starting a comment; indented lines
// belong to the block above them:
//   title T | tempo N | speed N | channels N | pan C P (C from 1, P 0..64) | maxrate HZ
//   instrument NAME            then indented recipe lines (see synth.h): type loop|pluck|fm|drum,
//                              wave W, width, harmonics, lowpass HZ [Q], detune CENTS, attack,
//                              decay, damping, length, ratio, index, indexdecay, pitch HZ [END],
//                              sweep, tone, noise LEVEL [DECAY], noisefilter low|high|band HZ,
//                              rate, gain; volume V (0..64); envelope T:V ... [sustain A[-B]]
//   kit                        then lines `LETTER INSTRUMENT [NOTE] [VOLUME]`
//   define NAME tokens...      a riff that note lines expand with $NAME, $NAME+3, $NAME-5
//   pattern NAME [ROWS] [from PARENT] [transpose N]   then channel lines:
//     C INSTRUMENT [step S] [vol V] : tokens               notes, one token per step
//     C-D INSTRUMENT chord [step S] [oct O] [vol V] : chords   one voice per channel, voice-led
//     C INSTRUMENT arp FIGURE [step S] [hold H] [oct O] [vol V] : chords
//     C kit [step S] : steps                                 one letter per step; words take
//                                                            *N and $RIFF (a riff of letters)
//     mute C ...                                             drops the parent's lines
//   section NAME at ORDER [tempo N] [speed N]   then indented pattern names (NAME*3 repeats)
// Tokens: `.` or `-` nothing, `^` note off, `=` note cut, a note C5 C#5 Db5 (C5 is middle C),
// `:V` volume and `!Hxy` effect suffixes, `*N` repeats the token. Chords: root, accidental and
// one of "" m 7 m7 maj7 sus2 sus4 dim aug add9 madd9 6 m6 9 m9 maj9 7sus4. An arp figure is a
// string of chord-tone indices from the root (past the last tone an octave higher), `.` rests.
//
// Each section must begin at its stated order; the compiler starts it with its tempo and speed
// and ends it with a jump back to its own start, so every section loops on its own. It does not
// invent music: every order plays a pattern that the text wrote.
#pragma once

#include <string>
#include <vector>

#include "song_writer.h"

namespace songc {

struct SectionInfo {
  std::string name;
  int start = 0;
  int length = 0;  // orders
};

struct CompiledSong {
  songw::Song song;
  std::vector<SectionInfo> sections;
};

// False with `error` as "line N: what" when the text is wrong.
bool compileSong(const std::string& text, CompiledSong& out, std::string& error);

}  // namespace songc
