// The song compiler (see song_text.h): parse the statements, expand every pattern's lines into
// cells, synthesise the samples each instrument needs for the notes it plays, lay out the
// sections' orders with their tempo and loop jumps, and hand the result to the IT writer.
#include "song_text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "recipe_text.h"
#include "synth.h"

namespace songc {

namespace {

// Effect letters count from A = 1, the same numbering parseStep uses for !Lxy, so T is 20. A sets
// the speed, B jumps to an order and T sets the tempo.
enum : int { kCmdA = 1, kCmdB = 2, kCmdT = 20 };

// Collects one instrument block. Nothing is synthesised from it until run knows which notes the
// patterns play, and an instrument that plays none is left out of the song.
struct InstrumentDef {
  std::string name;
  Recipe recipe;
  int volume = 64;
  songw::Envelope envelope;
  int line = 0;
};

// What one kit letter plays. A volume of -1 means the kit line gave none, and placeKit passes that
// on to the cell unchanged.
struct KitEntry {
  int instrument = -1;
  int note = 60;
  int volume = -1;
};

// One channel line as parsed, not yet expanded. Its tokens stay text until buildPattern, because a
// child pattern may copy the line and change its transpose first.
struct LineDef {
  enum Kind { Notes, Chord, Arp, Kit } kind = Notes;
  int first = 0, last = 0;  // channels, 0-based
  int instrument = -1;
  // The rows between two tokens are step for notes, chords and kits. An arp uses hold for the rows
  // of each chord and step for the rows between its hits. The octave serves chords and arps, and a
  // volume of -1 means none was given.
  int step = 1, hold = 16, octave = 4, volume = -1, transpose = 0;
  std::string figure;
  // Kit lines keep one character per token with riffs and repeats already expanded. The other
  // kinds keep whole words, and note lines still have their $riffs and *N in them.
  std::vector<std::string> tokens;
  int lineNo = 0;
};

struct PatternDef {
  std::string name;
  int rows = 64;
  // No two lines in this map share a channel: patternLine removes whatever a new line overlaps.
  // The place functions rely on that, since each writes its cells without looking for another
  // line's notes.
  std::map<int, LineDef> lines;  // by first channel
  int lineNo = 0;
};

// A tempo or speed of -1 falls back to the song-wide value. `at` is the order the section must
// start on; run compares it with the orders laid out so far and refuses a mismatch rather than
// moving the section.
struct SectionDef {
  std::string name;
  int at = -1, tempo = -1, speed = -1;
  std::vector<std::string> orders;
  // Runs parallel to orders, so that an undefined pattern name can be reported on the line that
  // used it.
  std::vector<int> orderLines;
  int lineNo = 0;
};

// One expanded note-line step.
struct Step {
  int note = -1;  // -1 none, 0..119, 254 cut, 255 off
  // -1 leaves the choice to the line's own volume when the step has a note, and leaves the cell's
  // volume alone when it has none.
  int volume = -1;
  int command = 0, param = 0;
};

using recipetext::split;
using recipetext::toDouble;

// Accepts a whole decimal number and nothing after it. On failure `out` keeps its old value, which
// the pattern statement relies on to keep 64 rows when its third word is not a number. The bound
// of 100000 also refuses values that strtol has clamped on overflow.
bool toInt(const std::string& s, int& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (*end != 0 || v < -100000 || v > 100000) return false;
  out = int(v);
  return true;
}

// "C#5" and the like: the IT note, or -1.
int parseNote(const std::string& s, size_t& used) {
  // `used` returns how many characters the note took, so a caller can go on to a suffix, as
  // parseStep does, or insist that nothing follows, as kitLine does. It is 0 on failure.
  int n = 0;
  if (!recipetext::readNoteName(s, used, n) || n < 0 || n > 119) {
    used = 0;
    return -1;
  }
  return n;
}

// Semitones above the root, keyed by the text that follows the root; a plain major chord has the
// empty key. 14 is the ninth, an octave above the second. The order matters: with too few
// channels, voiceChord keeps the tones listed first.
const std::map<std::string, std::vector<int>>& chordQualities() {
  static const std::map<std::string, std::vector<int>> q = {
      {"", {0, 4, 7}},         {"m", {0, 3, 7}},          {"7", {0, 4, 7, 10}},     {"m7", {0, 3, 7, 10}},
      {"maj7", {0, 4, 7, 11}}, {"sus2", {0, 2, 7}},       {"sus4", {0, 5, 7}},      {"dim", {0, 3, 6}},
      {"aug", {0, 4, 8}},      {"add9", {0, 4, 7, 14}},   {"madd9", {0, 3, 7, 14}}, {"6", {0, 4, 7, 9}},
      {"m6", {0, 3, 7, 9}},    {"9", {0, 4, 7, 10, 14}},  {"m9", {0, 3, 7, 10, 14}}, {"maj9", {0, 4, 7, 11, 14}},
      {"7sus4", {0, 5, 7, 10}}};
  return q;
}

// A chord symbol with an optional ":V": root pitch class and intervals.
bool parseChord(const std::string& token, int& root, std::vector<int>& intervals, int& volume) {
  std::string s = token;
  volume = -1;
  const size_t colon = s.find(':');
  if (colon != std::string::npos) {
    if (!toInt(s.substr(colon + 1), volume) || volume < 0 || volume > 64) return false;
    s = s.substr(0, colon);
  }
  size_t i = 0;
  if (!recipetext::readPitchClass(s, i, root)) return false;
  // Folds a pitch class that lies just outside the octave back into 0..11: -1 becomes 11 and 12
  // becomes 0.
  root = (root + 12) % 12;
  const auto it = chordQualities().find(s.substr(i));
  if (it == chordQualities().end()) return false;
  intervals = it->second;
  return true;
}

// Holds everything parsed from one text. The lines are read first, in order and into these
// members; run then builds the song from them. Nothing resets the members, so each text needs a
// fresh Compiler.
class Compiler {
 public:
  bool run(const std::string& text, CompiledSong& out, std::string& error);

 private:
  // Returns false so that callers can write `return fail(...)`. The first message is kept, so an
  // outer failure cannot hide the more exact one that caused it.
  bool fail(int line, const std::string& what) {
    if (m_error.empty()) m_error = "line " + std::to_string(line) + ": " + what;
    return false;
  }
  int findInstrument(const std::string& name) const {
    for (size_t i = 0; i < m_instruments.size(); ++i)
      if (m_instruments[i].name == name) return int(i);
    return -1;
  }
  // Also accepts -1, the instrument of a line that names none, and answers false for it.
  bool isDrum(int instrument) const {
    return instrument >= 0 && m_instruments[size_t(instrument)].recipe.kind == Kind::Drum;
  }

  bool topLevel(int lineNo, const std::vector<std::string>& w, const std::string& raw);
  bool instrumentLine(int lineNo, const std::vector<std::string>& w);
  bool kitLine(int lineNo, const std::vector<std::string>& w);
  bool patternLine(int lineNo, const std::string& raw);
  bool sectionLine(int lineNo, const std::vector<std::string>& w);

  bool expandTokens(const std::vector<std::string>& tokens, int transpose, int depth, int lineNo, std::vector<Step>& out);
  bool parseStep(const std::string& token, int transpose, int lineNo, Step& out);
  bool buildPattern(const PatternDef& p, songw::Pattern& cells, std::vector<std::vector<int>>& cellInstrument);
  bool placeNotes(const LineDef& l, int rows, songw::Pattern& cells, std::vector<std::vector<int>>& ins);
  bool placeChords(const LineDef& l, int rows, songw::Pattern& cells, std::vector<std::vector<int>>& ins);
  bool placeArp(const LineDef& l, int rows, songw::Pattern& cells, std::vector<std::vector<int>>& ins);
  bool placeKit(const LineDef& l, int rows, songw::Pattern& cells, std::vector<std::vector<int>>& ins);
  bool addControl(songw::Pattern& p, int row, int command, int param, int lineNo);

  // The block that indented lines belong to. Every top-level statement clears it, and only those
  // that open a block set it again.
  enum class Block { None, Instrument, Kit, Pattern, Section } m_block = Block::None;
  std::string m_title = "Untitled";
  int m_tempo = 125, m_speed = 6, m_channels = 8;
  double m_maxRate = 16000;
  std::vector<int> m_pans;
  std::vector<InstrumentDef> m_instruments;
  std::map<char, KitEntry> m_kit;
  // Riffs as plain words, unchecked when defined. Note lines look them up when the pattern is
  // built, so a riff may be defined further down; kit lines expand them while parsing and need
  // them defined above.
  std::map<std::string, std::vector<std::string>> m_macros;
  std::vector<PatternDef> m_patterns;
  std::vector<SectionDef> m_sections;
  std::string m_error;
};

// Dispatches on the first word of an unindented line. Checks are made before the song's state
// changes, apart from m_block, and a failure ends the compilation.
bool Compiler::topLevel(int lineNo, const std::vector<std::string>& w, const std::string& raw) {
  const std::string& k = w[0];
  // Cleared before the dispatch, so an indented line after, say, `tempo` is reported instead of
  // being added to the block before it.
  m_block = Block::None;
  auto intArg = [&](int& dst, int lo, int hi) {
    int v = 0;
    if (w.size() != 2 || !toInt(w[1], v) || v < lo || v > hi) return fail(lineNo, k + " needs a number from " + std::to_string(lo) + " to " + std::to_string(hi));
    dst = v;
    return true;
  };
  if (k == "title") {
    const size_t at = raw.find("title") + 5;
    // With nothing after the word, find_first_not_of gives npos. Limiting it to the line's length
    // makes substr return an empty title, where npos itself would throw.
    m_title = raw.substr(std::min(raw.find_first_not_of(" \t", at), raw.size()));
    return true;
  }
  // The lower bound matters because the tempo also becomes the parameter of a T effect, where
  // values below 32 slide the tempo instead of setting it.
  if (k == "tempo") return intArg(m_tempo, 32, 255);
  if (k == "speed") return intArg(m_speed, 1, 31);
  if (k == "channels") {
    if (!intArg(m_channels, 1, 28)) return false;
    // Sets every channel back to centre, 32 in the range 0 to 64, so pan statements have to come
    // after this one to have an effect.
    m_pans.assign(size_t(m_channels), 32);
    return true;
  }
  if (k == "maxrate") {
    int v = 0;
    if (!intArg(v, 4000, 60000)) return false;
    m_maxRate = v;
    return true;
  }
  if (k == "pan") {
    int c = 0, p = 0;
    if (w.size() != 3 || !toInt(w[1], c) || !toInt(w[2], p) || c < 1 || c > m_channels || p < 0 || p > 64)
      return fail(lineNo, "pan needs a channel from 1 to " + std::to_string(m_channels) + " and a pan from 0 to 64");
    m_pans.resize(size_t(m_channels), 32);
    m_pans[size_t(c - 1)] = p;
    return true;
  }
  if (k == "instrument") {
    if (w.size() != 2) return fail(lineNo, "instrument needs one name");
    if (findInstrument(w[1]) >= 0) return fail(lineNo, "instrument " + w[1] + " is defined twice");
    InstrumentDef d;
    d.name = w[1];
    d.line = lineNo;
    m_instruments.push_back(d);
    m_block = Block::Instrument;
    return true;
  }
  if (k == "kit") {
    m_block = Block::Kit;
    return true;
  }
  if (k == "define") {
    if (w.size() < 2) return fail(lineNo, "define needs a name");
    if (m_macros.count(w[1])) return fail(lineNo, "riff " + w[1] + " is defined twice");
    m_macros[w[1]] = std::vector<std::string>(w.begin() + 2, w.end());
    return true;
  }
  if (k == "pattern") {
    PatternDef p;
    p.lineNo = lineNo;
    if (w.size() < 2) return fail(lineNo, "pattern needs a name");
    p.name = w[1];
    // Names have to be unique because `from` and the section orders find patterns by name alone.
    for (const PatternDef& q : m_patterns)
      if (q.name == p.name) return fail(lineNo, "pattern " + p.name + " is defined twice");
    bool rowsGiven = false;
    int transpose = 0;
    size_t i = 2;
    if (i < w.size() && toInt(w[i], p.rows)) {
      rowsGiven = true;
      ++i;
    }
    for (; i < w.size(); i += 2) {
      if (i + 1 >= w.size()) return fail(lineNo, "pattern option " + w[i] + " needs a value");
      if (w[i] == "from") {
        const PatternDef* parent = nullptr;
        for (const PatternDef& q : m_patterns)
          if (q.name == w[i + 1]) parent = &q;
        if (parent == nullptr) return fail(lineNo, "pattern " + w[i + 1] + " is not defined above");
        // Copies the parent's lines as they stand. The parent is already complete, since the
        // statement that opened this pattern closed it, and what this block replaces or mutes
        // leaves the parent untouched.
        p.lines = parent->lines;
        if (!rowsGiven) p.rows = parent->rows;
      } else if (w[i] == "transpose") {
        if (!toInt(w[i + 1], transpose) || transpose < -48 || transpose > 48) return fail(lineNo, "bad transpose");
      } else {
        return fail(lineNo, "unknown pattern option " + w[i]);
      }
    }
    if (p.rows < 1 || p.rows > 200) return fail(lineNo, "a pattern has 1 to 200 rows");
    // Only inherited lines exist at this point, so lines written in this block are not transposed.
    // The amounts add up over generations: a child at +5 of a parent that was itself derived at +2
    // plays the first pattern's lines at +7.
    for (auto& [c, l] : p.lines) l.transpose += transpose;
    m_patterns.push_back(p);
    m_block = Block::Pattern;
    return true;
  }
  if (k == "section") {
    SectionDef s;
    s.lineNo = lineNo;
    if (w.size() < 4 || w[2] != "at" || !toInt(w[3], s.at) || s.at < 0)
      return fail(lineNo, "section needs a name and `at ORDER`");
    s.name = w[1];
    for (size_t i = 4; i < w.size(); i += 2) {
      int v = 0;
      if (i + 1 >= w.size() || !toInt(w[i + 1], v)) return fail(lineNo, "section option " + w[i] + " needs a number");
      if (w[i] == "tempo" && v >= 32 && v <= 255) s.tempo = v;
      else if (w[i] == "speed" && v >= 1 && v <= 31) s.speed = v;
      else return fail(lineNo, "bad section option " + w[i]);
    }
    m_sections.push_back(s);
    m_block = Block::Section;
    return true;
  }
  return fail(lineNo, "unknown statement " + k);
}

// Each setting goes straight into the instrument opened last. A setting that is left out keeps its
// default, and a repeated one overwrites the earlier value.
bool Compiler::instrumentLine(int lineNo, const std::vector<std::string>& w) {
  InstrumentDef& d = m_instruments.back();
  Recipe& r = d.recipe;
  const std::string& k = w[0];
  // Range-checks word i and stores it; a missing word fails like a bad one. `dst` stays unchanged
  // on failure.
  auto num = [&](size_t i, double& dst, double lo, double hi) {
    double v = 0;
    if (i >= w.size() || !toDouble(w[i], v) || v < lo || v > hi)
      return fail(lineNo, k + " needs a value from " + std::to_string(lo) + " to " + std::to_string(hi));
    dst = v;
    return true;
  };
  if (k == "type") {
    if (w.size() != 2) return fail(lineNo, "type needs one kind");
    if (w[1] == "loop") r.kind = Kind::Loop;
    else if (w[1] == "pluck") r.kind = Kind::Pluck;
    else if (w[1] == "fm") r.kind = Kind::Fm;
    else if (w[1] == "drum") r.kind = Kind::Drum;
    else return fail(lineNo, "unknown instrument type " + w[1]);
    return true;
  }
  if (k == "wave") {
    if (w.size() != 2 || !waveFromName(w[1], r.wave)) return fail(lineNo, "unknown wave");
    return true;
  }
  if (k == "harmonics") {
    double v = 0;
    if (!num(1, v, 1, 64)) return false;
    // The value was read as a double, so a fraction is cut off: 7.9 gives 7.
    r.harmonics = int(v);
    return true;
  }
  // The second value is optional. Without it the resonance keeps what it had.
  if (k == "lowpass") return num(1, r.lowpass, 20, 20000) && (w.size() < 3 || num(2, r.resonance, 0.1, 8));
  if (k == "width") return num(1, r.width, 0.01, 0.99);
  if (k == "detune") return num(1, r.detune, 0, 50);
  if (k == "attack") return num(1, r.attack, 0, 1);
  if (k == "decay") return num(1, r.decay, 0.001, 20);
  if (k == "damping") return num(1, r.damping, 0, 10);
  if (k == "length") return num(1, r.length, 0.01, 4);
  if (k == "ratio") return num(1, r.ratio, 0.1, 16);
  if (k == "index") return num(1, r.index, 0, 20);
  if (k == "indexdecay") return num(1, r.indexDecay, 0.001, 20);
  // With one value, the same word is read for both ends and the pitch does not move: `pitch 150`
  // sets 150 and 150, while `pitch 150 45` goes from 150 to 45.
  if (k == "pitch") return num(1, r.pitch, 10, 10000) && num(w.size() > 2 ? 2 : 1, r.pitchEnd, 10, 10000);
  if (k == "sweep") return num(1, r.sweep, 0.0001, 5);
  if (k == "tone") return num(1, r.tone, 0, 4);
  if (k == "noise") return num(1, r.noise, 0, 4) && (w.size() < 3 || num(2, r.noiseDecay, 0.001, 5));
  if (k == "gain") return num(1, r.gain, 0, 1);
  if (k == "rate") {
    double v = 0;
    if (!num(1, v, 4000, 65535)) return false;
    r.rate = uint32_t(v);
    return true;
  }
  if (k == "noisefilter") {
    if (w.size() != 3) return fail(lineNo, "noisefilter needs low, high or band and a frequency");
    if (w[1] == "low") r.noiseFilter = NoiseFilter::Low;
    else if (w[1] == "high") r.noiseFilter = NoiseFilter::High;
    else if (w[1] == "band") r.noiseFilter = NoiseFilter::Band;
    else return fail(lineNo, "unknown noise filter " + w[1]);
    return num(2, r.noiseFreq, 20, 20000);
  }
  if (k == "volume") {
    double v = 0;
    if (!num(1, v, 0, 64)) return false;
    d.volume = int(v);
    return true;
  }
  if (k == "envelope") {
    // Built apart and stored once the whole line has passed, replacing any earlier envelope of
    // this instrument.
    songw::Envelope e;
    e.flags = 1;
    for (size_t i = 1; i < w.size(); ++i) {
      if (w[i] == "sustain") {
        int a = 0, b = 0;
        const std::string& s = i + 1 < w.size() ? w[i + 1] : std::string();
        const size_t dash = s.find('-');
        // A single number stands for both ends: the comma expression sets b to a and yields false,
        // meaning no error. `sustain 2-3` gives 2 and 3, `sustain 2` gives 2 and 2. The end is
        // compared with the nodes read so far, so sustain has to follow the nodes it names.
        if (!toInt(s.substr(0, dash), a) || (dash != std::string::npos ? !toInt(s.substr(dash + 1), b) : ((b = a), false)) ||
            a < 0 || b < a || b >= int(e.nodes.size()))
          return fail(lineNo, "sustain needs node numbers of this envelope");
        e.flags |= 4;
        e.sustainBegin = uint8_t(a);
        e.sustainEnd = uint8_t(b);
        ++i;
        continue;
      }
      const size_t colon = w[i].find(':');
      int t = 0, v = 0;
      // Ticks must rise strictly, so two nodes cannot share one. The text is TICK:VALUE but the
      // node stores the value first, which is why `second` is the tick here: "8:40" becomes {40,
      // 8}.
      if (colon == std::string::npos || !toInt(w[i].substr(0, colon), t) || !toInt(w[i].substr(colon + 1), v) || t < 0 ||
          t > 9999 || v < 0 || v > 64 || (!e.nodes.empty() && t <= e.nodes.back().second))
        return fail(lineNo, "an envelope node is TICK:VALUE with rising ticks and values 0 to 64");
      e.nodes.push_back({uint8_t(v), uint16_t(t)});
    }
    if (e.nodes.empty() || e.nodes.size() > 25 || e.nodes[0].second != 0)
      return fail(lineNo, "an envelope has 1 to 25 nodes and starts at tick 0");
    d.envelope = e;
    return true;
  }
  return fail(lineNo, "unknown instrument setting " + k);
}

// Letters are case-sensitive, so one kit can hold both k and K. Defining a letter again replaces
// its entry, and the last definition in the text counts for all patterns, since placeKit looks
// letters up after parsing.
bool Compiler::kitLine(int lineNo, const std::vector<std::string>& w) {
  if (w.size() < 2 || w.size() > 4 || w[0].size() != 1 || !std::isalpha(static_cast<unsigned char>(w[0][0])))
    return fail(lineNo, "a kit line is LETTER INSTRUMENT [NOTE] [VOLUME]");
  KitEntry e;
  e.instrument = findInstrument(w[1]);
  if (e.instrument < 0) return fail(lineNo, "instrument " + w[1] + " is not defined above");
  if (w.size() > 2) {
    size_t used = 0;
    e.note = parseNote(w[2], used);
    if (e.note < 0 || used != w[2].size()) return fail(lineNo, "bad note " + w[2]);
  }
  if (w.size() > 3 && (!toInt(w[3], e.volume) || e.volume < 0 || e.volume > 64)) return fail(lineNo, "bad volume " + w[3]);
  m_kit[w[0][0]] = e;
  return true;
}

// Turns one indented line into a LineDef, or removes lines for `mute`. It takes the raw text
// rather than split words because the header's end depends on what follows a colon.
bool Compiler::patternLine(int lineNo, const std::string& raw) {
  PatternDef& p = m_patterns.back();
  // Volume suffixes use ':' too, always followed by digits; the header ends at the first colon
  // followed by a space or the end of the line.
  size_t split_at = std::string::npos;
  for (size_t i = 0; i < raw.size(); ++i)
    if (raw[i] == ':' && (i + 1 == raw.size() || raw[i + 1] == ' ' || raw[i + 1] == '\t')) {
      split_at = i;
      break;
    }
  // When no such colon exists, split_at is npos and the whole line is the header, which is how
  // `mute 3 4` gets by without one.
  const std::vector<std::string> head = split(raw.substr(0, split_at));
  if (head.empty()) return fail(lineNo, "empty channel line");
  if (head[0] == "mute") {
    for (size_t i = 1; i < head.size(); ++i) {
      int c = 0;
      if (!toInt(head[i], c) || c < 1 || c > m_channels) return fail(lineNo, "bad channel " + head[i]);
      for (auto it = p.lines.begin(); it != p.lines.end();) {
        // Removes the whole line that covers the channel. Muting channel 2 also silences channels
        // 1 and 3 if one chord line spans 1-3.
        if (c - 1 >= it->second.first && c - 1 <= it->second.last) it = p.lines.erase(it);
        else ++it;
      }
    }
    return true;
  }
  if (split_at == std::string::npos) return fail(lineNo, "a channel line needs ` : ` before its tokens");
  LineDef l;
  l.lineNo = lineNo;
  const std::string& ch = head[0];
  const size_t dash = ch.find('-');
  int a = 0, b = 0;
  // As with sustain, one number sets both ends: "3" gives a = b = 3, and "2-4" gives 2 and 4. They
  // become 0-based once the range check has passed.
  if (!toInt(ch.substr(0, dash), a) || (dash != std::string::npos ? !toInt(ch.substr(dash + 1), b) : ((b = a), false)))
    return fail(lineNo, "a channel line starts with its channel");
  if (a < 1 || b < a || b > m_channels) return fail(lineNo, "channels must lie in 1.." + std::to_string(m_channels));
  l.first = a - 1;
  l.last = b - 1;
  if (head.size() < 2) return fail(lineNo, "a channel line names an instrument or kit");
  size_t i = 2;
  if (head[1] == "kit") {
    l.kind = LineDef::Kit;
  } else {
    l.instrument = findInstrument(head[1]);
    if (l.instrument < 0) return fail(lineNo, "instrument " + head[1] + " is not defined above");
  }
  for (; i < head.size(); ++i) {
    const std::string& k = head[i];
    if (k == "chord") {
      l.kind = LineDef::Chord;
      continue;
    }
    // Every option other than `chord` takes the next word as its value, so a dangling option is
    // caught here before that word is read.
    if (i + 1 >= head.size()) return fail(lineNo, "option " + k + " needs a value");
    const std::string& v = head[++i];
    int n = 0;
    if (k == "arp") {
      l.kind = LineDef::Arp;
      l.figure = v;
      for (char c : v)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '^') return fail(lineNo, "bad arp figure " + v);
      continue;
    }
    if (!toInt(v, n)) return fail(lineNo, "option " + k + " needs a number");
    if (k == "step" && n >= 1 && n <= 64) l.step = n;
    else if (k == "hold" && n >= 1 && n <= 200) l.hold = n;
    else if (k == "oct" && n >= 1 && n <= 8) l.octave = n;
    else if (k == "vol" && n >= 0 && n <= 64) l.volume = n;
    else return fail(lineNo, "bad option " + k + " " + v);
  }
  // Checked after all options, because `chord` may stand anywhere among them.
  if (l.kind != LineDef::Chord && l.first != l.last) return fail(lineNo, "only a chord line spans channels");
  std::string rest = raw.substr(split_at + 1);
  if (l.kind == LineDef::Kit) {
    // Words of steps, each with an optional *N; $NAME takes a riff's words.
    std::vector<std::string> words = split(rest);
    for (size_t k = 0; k < words.size(); ++k) {
      std::string word = words[k];
      int repeat = 1;
      // A star at position 0 is not taken as a repeat mark, so the word left after cutting is
      // never empty. "x.x.*4" repeats four steps four times and gives 16 tokens.
      const size_t star = word.rfind('*');
      if (star != std::string::npos && star > 0) {
        if (!toInt(word.substr(star + 1), repeat) || repeat < 1 || repeat > 64) return fail(lineNo, "bad repeat in " + word);
        word = word.substr(0, star);
      }
      std::string steps;
      if (word[0] == '$') {
        const auto it = m_macros.find(word.substr(1));
        if (it == m_macros.end()) return fail(lineNo, "riff " + word + " is not defined");
        // The riff's words are joined as bare characters. A * or $ inside it is not interpreted
        // here, unlike in note lines, where expandTokens works through riffs recursively.
        for (const std::string& part : it->second) steps += part;
      } else {
        steps = word;
      }
      for (int r = 0; r < repeat; ++r)
        for (char c : steps)
          if (c != '|') l.tokens.push_back(std::string(1, c));
    }
  } else {
    for (const std::string& t : split(rest))
      if (t != "|") l.tokens.push_back(t);
  }
  for (auto it = p.lines.begin(); it != p.lines.end();) {
    // Two spans overlap when each begins no later than the other ends. A new line on 2-3 removes
    // an old one on 1-2 entirely, including its channel 1. Earlier lines of the same block are
    // replaced in the same way.
    if (it->second.first <= l.last && l.first <= it->second.last) it = p.lines.erase(it);  // replaces the parent's
    else ++it;
  }
  p.lines[l.first] = l;
  return true;
}

// Each word names a pattern to play, with an optional repeat: `verse*2 chorus` appends three
// orders. Names are looked up later, in run, so a section may stand above its patterns.
bool Compiler::sectionLine(int lineNo, const std::vector<std::string>& w) {
  for (const std::string& t : w) {
    const size_t star = t.find('*');
    int n = 1;
    if (star != std::string::npos && (!toInt(t.substr(star + 1), n) || n < 1 || n > 256))
      return fail(lineNo, "bad repeat in " + t);
    for (int i = 0; i < n; ++i) {
      m_sections.back().orders.push_back(t.substr(0, star));
      m_sections.back().orderLines.push_back(lineNo);
    }
  }
  return true;
}

// Reads an optional note, ^ (off) or = (cut), then any run of :VOLUME and !Lxy suffixes. A dot or
// dash is an empty step that still takes up its rows. A volume or effect may also stand alone and
// then acts on the note already sounding.
bool Compiler::parseStep(const std::string& token, int transpose, int lineNo, Step& out) {
  out = Step{};
  size_t i = 0;
  if (token == "." || token == "-") return true;
  if (token[0] == '^') {
    out.note = 255;
    i = 1;
  } else if (token[0] == '=') {
    out.note = 254;
    i = 1;
  } else if (token[0] != ':' && token[0] != '!') {
    // The shift is applied to notes alone, after the written note has been checked, so the sum
    // needs its own range check.
    size_t used = 0;
    const int n = parseNote(token, used);
    if (n < 0) return fail(lineNo, "bad token " + token);
    out.note = n + transpose;
    if (out.note < 0 || out.note > 119) return fail(lineNo, "note " + token + " transposed out of range");
    i = used;
  }
  while (i < token.size()) {
    if (token[i] == ':') {
      size_t j = i + 1;
      while (j < token.size() && std::isdigit(static_cast<unsigned char>(token[j]))) ++j;
      // A colon without digits leaves an empty substring, which toInt refuses.
      if (!toInt(token.substr(i + 1, j - i - 1), out.volume) || out.volume > 64) return fail(lineNo, "bad volume in " + token);
      i = j;
    } else if (token[i] == '!') {
      // Four characters are needed from the mark on: the mark, a letter and two hex digits. "!T7D"
      // gives command 20 and parameter 125.
      if (token.size() < i + 4 || token[i + 1] < 'A' || token[i + 1] > 'Z')
        return fail(lineNo, "an effect is !Lxy in " + token);
      out.command = token[i + 1] - 'A' + 1;
      char* end = nullptr;
      const std::string hex = token.substr(i + 2, 2);
      out.param = int(std::strtol(hex.c_str(), &end, 16));
      if (*end != 0) return fail(lineNo, "an effect is !Lxy in " + token);
      i += 4;
    } else {
      return fail(lineNo, "bad token " + token);
    }
  }
  return true;
}

// Appends the steps of the tokens to `out`, calling itself for each $riff. Errors inside a riff
// are reported on the channel line that uses it, since riffs keep no line of their own.
bool Compiler::expandTokens(const std::vector<std::string>& tokens, int transpose, int depth, int lineNo,
                            std::vector<Step>& out) {
  // Riffs are resolved by name, so one could contain itself; this limit ends such a loop with an
  // error. Up to eight levels below the channel line are accepted.
  if (depth > 8) return fail(lineNo, "riffs nest too deep");
  for (const std::string& raw : tokens) {
    std::string t = raw;
    int repeat = 1;
    const size_t star = t.rfind('*');
    if (star != std::string::npos && star > 0) {
      if (!toInt(t.substr(star + 1), repeat) || repeat < 1 || repeat > 200) return fail(lineNo, "bad repeat in " + raw);
      t = t.substr(0, star);
    }
    for (int r = 0; r < repeat; ++r) {
      if (t[0] == '$') {
        size_t sign = t.find_first_of("+-", 1);
        int shift = 0;
        if (sign != std::string::npos && !toInt(t.substr(sign + (t[sign] == '+' ? 1 : 0)), shift))
          return fail(lineNo, "bad transposition in " + raw);
        // The name ends at the first + or -, so a riff whose name contains one cannot be reached
        // from a note line. "$bass-12" looks up "bass" with a shift of -12. Shifts add up: a
        // "$b-2" inside "$a+5" plays b at +3.
        const auto it = m_macros.find(t.substr(1, sign == std::string::npos ? std::string::npos : sign - 1));
        if (it == m_macros.end()) return fail(lineNo, "riff " + t + " is not defined");
        if (!expandTokens(it->second, transpose + shift, depth + 1, lineNo, out)) return false;
      } else {
        Step s;
        if (!parseStep(t, transpose, lineNo, s)) return false;
        out.push_back(s);
      }
    }
  }
  return true;
}

// Writes one step every l.step rows into a single channel. It also records the instrument in `ins`
// for rows that strike a note; run uses that to choose samples and to fill in the final instrument
// numbers.
bool Compiler::placeNotes(const LineDef& l, int rows, songw::Pattern& cells, std::vector<std::vector<int>>& ins) {
  std::vector<Step> steps;
  // A pattern's transpose leaves drum instruments alone, so a derived pattern keeps its drums at
  // pitch. A shift written on a riff still applies to them.
  if (!expandTokens(l.tokens, isDrum(l.instrument) ? 0 : l.transpose, 0, l.lineNo, steps)) return false;
  // 16 steps of 4 rows just fill 64 rows, the last one on row 60. A shorter line leaves the
  // remaining rows empty.
  if (int(steps.size()) * l.step > rows)
    return fail(l.lineNo, std::to_string(steps.size()) + " steps of " + std::to_string(l.step) + " rows run past the pattern's " +
                              std::to_string(rows) + " rows");
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    songw::Cell& c = cells.at(int(i) * l.step, l.first);
    if (s.note >= 0) c.note = s.note;
    // Values from 120 up are off and cut. They get no instrument and do not take the line's
    // default volume.
    if (s.note >= 0 && s.note < 120) {
      ins[size_t(int(i) * l.step)][size_t(l.first)] = l.instrument;
      c.volume = s.volume >= 0 ? s.volume : l.volume;
    } else if (s.volume >= 0) {
      c.volume = s.volume;
    }
    if (s.command) {
      c.command = s.command;
      c.param = s.param;
    }
  }
  return true;
}

// The chord's notes for `voices` channels near octave `octave`, moving as little as possible from
// `previous` (empty for the first chord).
std::vector<int> voiceChord(int root, std::vector<int> intervals, int voices, int octave, const std::vector<int>& previous) {
  // The perfect fifth is the first tone given up. If there are still too many, the loop below
  // stops after `voices` tones: "9" on three channels goes from 0, 4, 7, 10, 14 to 0, 4, 10.
  if (int(intervals.size()) > voices) {
    const auto fifth = std::find(intervals.begin(), intervals.end(), 7);
    if (fifth != intervals.end()) intervals.erase(fifth);
  }
  std::vector<int> tones;
  // Spare channels double the chord an octave higher: a triad 0, 4, 7 on five channels becomes 0,
  // 4, 7, 12, 16.
  for (int i = 0; int(tones.size()) < voices; ++i)
    tones.push_back(intervals[size_t(i) % intervals.size()] + 12 * (i / int(intervals.size())));
  tones.resize(size_t(voices));
  const int base = octave * 12 + root;
  std::vector<int> best;
  int bestCost = 1 << 30;
  // An inversion lifts the lowest tones by an octave. After C at 48, 52, 55, the chord Am at
  // octave 4 may be 45, 48, 52 at cost 10, 52, 57, 60 at cost 14 or 48, 52, 57 at cost 2. The last
  // wins, and only its top voice moves.
  for (int inversion = 0; inversion < voices; ++inversion) {
    for (int shift = -12; shift <= 12; shift += 12) {
      std::vector<int> v;
      for (int i = 0; i < voices; ++i) v.push_back(base + shift + tones[size_t(i)] + (i < inversion ? 12 : 0));
      std::sort(v.begin(), v.end());
      // Keeps the lowest note within 5 below to 7 above the octave's C, so a long progression
      // cannot drift away. The window holds 13 semitones, so root position fits it in at least one
      // of the three octaves and `best` is never left empty.
      if (v.front() < octave * 12 - 5 || v.front() > octave * 12 + 7) continue;
      int cost = 0;
      if (previous.size() == v.size()) {
        for (size_t i = 0; i < v.size(); ++i) cost += std::abs(v[i] - previous[i]);
      } else {
        cost = std::abs(v.front() - base) * 4 + inversion;  // the first chord stands near root position
      }
      if (cost < bestCost) {
        bestCost = cost;
        best = v;
      }
    }
  }
  // High octaves with many doubled voices can go past the top note, and the cells take notes from
  // 0 to 119.
  for (int& n : best) n = std::clamp(n, 0, 119);
  return best;
}

// Puts one voice on each channel of the span. `previous` is the last voicing and steers the next
// one; `sounding` is what each channel still holds and decides whether a note has to be struck
// again.
bool Compiler::placeChords(const LineDef& l, int rows, songw::Pattern& cells, std::vector<std::vector<int>>& ins) {
  const int voices = l.last - l.first + 1;
  if (int(l.tokens.size()) * l.step > rows) return fail(l.lineNo, "chords run past the pattern's rows");
  std::vector<int> previous, sounding(size_t(voices), -1);
  for (size_t i = 0; i < l.tokens.size(); ++i) {
    const std::string& t = l.tokens[i];
    const int row = int(i) * l.step;
    if (t == "." || t == "-") continue;
    if (t == "^") {
      for (int v = 0; v < voices; ++v) {
        cells.at(row, l.first + v).note = 255;
        // Forgetting the note makes the next chord strike it even if it is the same. `previous` is
        // kept, so the voicing carries on smoothly across the rest.
        sounding[size_t(v)] = -1;
      }
      continue;
    }
    int root = 0, volume = -1;
    std::vector<int> intervals;
    if (!parseChord(t, root, intervals, volume)) return fail(l.lineNo, "bad chord " + t);
    // The transpose moves the pitch class and wraps within the octave: A (9) at +5 gives 14 and
    // then 2, which is D. A shift of 12 therefore leaves chords as they were. The added 12 keeps
    // negative sums in range.
    root = ((root + l.transpose) % 12 + 12) % 12;
    const std::vector<int> notes = voiceChord(root, intervals, voices, l.octave, previous);
    previous = notes;
    for (int v = 0; v < voices; ++v) {
      const int n = notes[size_t(v)];
      // A volume written on the chord asks for a new accent, so it strikes the common tones too.
      if (n == sounding[size_t(v)] && volume < 0) continue;  // a common tone holds
      songw::Cell& c = cells.at(row, l.first + v);
      c.note = n;
      c.volume = volume >= 0 ? volume : l.volume;
      ins[size_t(row)][size_t(l.first + v)] = l.instrument;
      sounding[size_t(v)] = n;
    }
  }
  return true;
}

// Each token holds for l.hold rows while the figure plays over the chord's tones. The first check
// also bounds the inner loop, whose rows stay below start + hold.
bool Compiler::placeArp(const LineDef& l, int rows, songw::Pattern& cells, std::vector<std::vector<int>>& ins) {
  if (int(l.tokens.size()) * l.hold > rows) return fail(l.lineNo, "arp chords run past the pattern's rows");
  std::vector<int> tones;
  int volume = -1;
  for (size_t i = 0; i < l.tokens.size(); ++i) {
    const std::string& t = l.tokens[i];
    const int start = int(i) * l.hold;
    if (t == "^") {
      cells.at(start, l.first).note = 255;
      tones.clear();
      continue;
    }
    if (t != "." && t != "-") {
      int root = 0;
      std::vector<int> intervals;
      if (!parseChord(t, root, intervals, volume)) return fail(l.lineNo, "bad chord " + t);
      root = ((root + l.transpose) % 12 + 12) % 12;
      tones.clear();
      for (int iv : intervals) tones.push_back(l.octave * 12 + root + iv);
    }
    // A dot or dash goes on with the last chord and its volume. Before the first chord, or after
    // ^, there is nothing to play and the rows stay empty.
    if (tones.empty()) continue;
    // The figure starts again at every token, even one that holds the chord, and repeats if it is
    // shorter than the hold. A hold of 16 with a step of 2 gives 8 hits, so a figure of 4 plays
    // twice.
    for (int k = 0; k * l.step < l.hold && !l.figure.empty(); ++k) {
      const char f = l.figure[size_t(k) % l.figure.size()];
      const int row = start + k * l.step;
      if (f == '.') continue;
      songw::Cell& c = cells.at(row, l.first);
      if (f == '^') {
        c.note = 255;
        continue;
      }
      const int idx = f - '0';
      // Digits beyond the chord's tones climb by octaves. For C at octave 4 the tones are 48, 52,
      // 55, so digit 4 takes tone 1 plus 12, which is 64.
      const int n = tones[size_t(idx) % tones.size()] + 12 * (idx / int(tones.size()));
      if (n < 0 || n > 119) return fail(l.lineNo, "arp note out of range");
      c.note = n;
      c.volume = volume >= 0 ? volume : l.volume;
      ins[size_t(row)][size_t(l.first)] = l.instrument;
    }
  }
  return true;
}

// Notes, volumes and instruments come from the kit entry for each letter, so the line's own volume
// and transpose have no effect here. A single line can therefore mix several instruments on one
// channel.
bool Compiler::placeKit(const LineDef& l, int rows, songw::Pattern& cells, std::vector<std::vector<int>>& ins) {
  if (int(l.tokens.size()) * l.step > rows)
    return fail(l.lineNo, std::to_string(l.tokens.size()) + " drum steps run past the pattern's " + std::to_string(rows) + " rows");
  for (size_t i = 0; i < l.tokens.size(); ++i) {
    const char ch = l.tokens[i][0];
    if (ch == '.' || ch == '-') continue;
    const auto it = m_kit.find(ch);
    if (it == m_kit.end()) return fail(l.lineNo, std::string("drum letter ") + ch + " is not in the kit");
    const int row = int(i) * l.step;
    songw::Cell& c = cells.at(row, l.first);
    c.note = it->second.note;
    c.volume = it->second.volume;
    ins[size_t(row)][size_t(l.first)] = it->second.instrument;
  }
  return true;
}

// Expands one pattern from scratch. `ins` gets an index into m_instruments for each cell, or -1
// where no note is struck; these are not yet the song's instrument numbers.
bool Compiler::buildPattern(const PatternDef& p, songw::Pattern& cells, std::vector<std::vector<int>>& ins) {
  cells = songw::Pattern(p.rows, m_channels);
  ins.assign(size_t(p.rows), std::vector<int>(size_t(m_channels), -1));
  for (const auto& [first, l] : p.lines) {
    bool ok = false;
    switch (l.kind) {
      case LineDef::Notes: ok = placeNotes(l, p.rows, cells, ins); break;
      case LineDef::Chord: ok = placeChords(l, p.rows, cells, ins); break;
      case LineDef::Arp: ok = placeArp(l, p.rows, cells, ins); break;
      case LineDef::Kit: ok = placeKit(l, p.rows, cells, ins); break;
    }
    if (!ok) return false;
  }
  return true;
}

// Looks for an empty effect column from the last channel towards the first and never overwrites an
// effect written in the song. The text has to leave room: a section's first row needs two free
// channels for tempo and speed.
bool Compiler::addControl(songw::Pattern& p, int row, int command, int param, int lineNo) {
  for (int c = int(p.cells[size_t(row)].size()) - 1; c >= 0; --c) {
    songw::Cell& cell = p.at(row, c);
    if (cell.command == 0 && cell.param == 0) {
      cell.command = command;
      cell.param = param;
      return true;
    }
  }
  return fail(lineNo, "no free effect column on row " + std::to_string(row) + " for the section's tempo or loop");
}

// Works in stages that depend on each other: read all lines, expand every pattern as a check, lay
// out the orders, make samples for the notes found, then number the instruments in the cells. Any
// failure stops it with a message in `error`.
bool Compiler::run(const std::string& text, CompiledSong& out, std::string& error) {
  m_pans.assign(size_t(m_channels), 32);
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  while (std::getline(in, raw)) {
    ++lineNo;
    recipetext::stripComment(raw);
    while (!raw.empty() && (raw.back() == '\r' || raw.back() == ' ' || raw.back() == '\t')) raw.pop_back();
    const std::vector<std::string> w = split(raw);
    if (w.empty()) continue;
    bool ok = true;
    if (raw[0] != ' ' && raw[0] != '\t') {
      ok = topLevel(lineNo, w, raw);
    } else {
      switch (m_block) {
        case Block::None: ok = fail(lineNo, "an indented line belongs to no block"); break;
        case Block::Instrument: ok = instrumentLine(lineNo, w); break;
        case Block::Kit: ok = kitLine(lineNo, w); break;
        case Block::Pattern: ok = patternLine(lineNo, raw); break;
        case Block::Section: ok = sectionLine(lineNo, w); break;
      }
    }
    if (!ok) {
      error = m_error;
      return false;
    }
  }
  // Every pattern is checked, also those no section plays.
  for (const PatternDef& p : m_patterns) {
    songw::Pattern cells;
    std::vector<std::vector<int>> ins;
    if (!buildPattern(p, cells, ins)) {
      error = m_error;
      return false;
    }
  }
  if (m_sections.empty()) {
    error = "the song has no section";
    return false;
  }

  songw::Song& song = out.song;
  song = songw::Song{};
  song.title = m_title;
  song.channels = m_channels;
  song.pans.assign(m_pans.begin(), m_pans.end());
  song.instrumentMode = true;
  // The song starts with the first section's values, the same ones its first pattern sets by
  // effect.
  song.tempo = uint8_t(m_sections[0].tempo > 0 ? m_sections[0].tempo : m_tempo);
  song.speed = uint8_t(m_sections[0].speed > 0 ? m_sections[0].speed : m_speed);

  // Patterns in the order the sections first play them; the first and last order of each section
  // get their own copies, which carry its tempo and its loop jump.
  std::map<std::string, int> built;  // name to index in song.patterns
  // Runs parallel to song.patterns: every push to one has a matching push to the other. The last
  // two passes over the patterns rely on it.
  std::vector<std::vector<std::vector<int>>> patternInstruments;
  // Expands a pattern the first time it is ordered and returns the stored index after that, so
  // plain repeats share one pattern.
  auto build = [&](const std::string& name, int line, int& index) {
    if (built.count(name)) {
      index = built[name];
      return true;
    }
    const PatternDef* def = nullptr;
    for (const PatternDef& p : m_patterns)
      if (p.name == name) def = &p;
    if (def == nullptr) return fail(line, "pattern " + name + " is not defined");
    songw::Pattern cells;
    std::vector<std::vector<int>> ins;
    if (!buildPattern(*def, cells, ins)) return false;
    index = int(song.patterns.size());
    built[name] = index;
    song.patterns.push_back(cells);
    patternInstruments.push_back(ins);
    return true;
  };
  out.sections.clear();
  for (const SectionDef& s : m_sections) {
    // The text states where each section begins, and this catches an edit that lengthens or
    // shortens an earlier one. A section `at 4` is accepted only if exactly four orders come
    // before it.
    if (int(song.orders.size()) != s.at) {
      error = "line " + std::to_string(s.lineNo) + ": section " + s.name + " must begin at order " + std::to_string(s.at) +
              " but the orders before it fill " + std::to_string(song.orders.size());
      return false;
    }
    if (s.orders.empty()) {
      error = "line " + std::to_string(s.lineNo) + ": section " + s.name + " has no orders";
      return false;
    }
    const int tempo = s.tempo > 0 ? s.tempo : m_tempo, speed = s.speed > 0 ? s.speed : m_speed;
    for (size_t i = 0; i < s.orders.size(); ++i) {
      int index = 0;
      if (!build(s.orders[i], s.orderLines[i], index)) {
        error = m_error;
        return false;
      }
      const bool first = i == 0, last = i + 1 == s.orders.size();
      // A section `a*3` at the start of the song stores a as pattern 0, the copy with tempo and
      // speed as 1 and the copy with the jump as 2, and its orders are 1, 0, 2. A section of one
      // order gets a single copy with all three effects.
      if (first || last) {
        songw::Pattern copy = song.patterns[size_t(index)];
        bool ok = true;
        if (first) ok = addControl(copy, 0, kCmdT, tempo, s.lineNo) && addControl(copy, 0, kCmdA, speed, s.lineNo);
        // The jump goes on the last row and leads back to the section's own first order, so a
        // section repeats until something outside it moves the player on.
        if (ok && last) ok = addControl(copy, copy.rows - 1, kCmdB, s.at, s.lineNo);
        if (!ok) {
          error = m_error;
          return false;
        }
        patternInstruments.push_back(patternInstruments[size_t(index)]);
        index = int(song.patterns.size());
        song.patterns.push_back(copy);
      }
      song.orders.push_back(uint8_t(index));
    }
    out.sections.push_back({s.name, s.at, int(s.orders.size())});
    if (song.orders.size() > 256) {
      error = "more than 256 orders";
      return false;
    }
  }
  // The orders above hold the index cut to eight bits. This limit, and with it a highest index of
  // 255, is what ensures that no order was cut to a wrong pattern.
  if (song.patterns.size() > 256) {
    error = "more than 256 patterns";
    return false;
  }

  // The notes each instrument plays decide its samples.
  std::vector<std::set<int>> notes(m_instruments.size());
  for (size_t p = 0; p < song.patterns.size(); ++p)
    for (int r = 0; r < song.patterns[p].rows; ++r)
      for (int c = 0; c < m_channels; ++c) {
        const int i = patternInstruments[p][size_t(r)][size_t(c)];
        const int n = song.patterns[p].at(r, c).note;
        if (i >= 0 && n >= 0 && n < 120) notes[size_t(i)].insert(n);
      }
  std::vector<int> itIndex(m_instruments.size(), 0);
  for (size_t i = 0; i < m_instruments.size(); ++i) {
    // An instrument that is never played costs no samples, and its itIndex stays 0. No cell refers
    // to it, so that 0 is never written.
    if (notes[i].empty()) continue;
    const InstrumentDef& d = m_instruments[i];
    songw::Instrument ins;
    ins.name = d.name;
    ins.envelope = d.envelope;
    ins.keyboard.assign(120, 0);
    std::map<int, int> bandSample;  // octave to sample number
    if (d.recipe.kind == Kind::Drum) {
      // A drum gets one sample, and all 120 keys point to it. Sample numbers count from 1, so the
      // size after the push is the new sample's number.
      song.samples.push_back(synthesize(d.recipe, 60, 60, m_maxRate, d.name));
      std::fill(ins.keyboard.begin(), ins.keyboard.end(), uint8_t(song.samples.size()));
    } else {
      // Other kinds get one sample for each octave they play in. Notes 50, 52 and 74 need octaves
      // 4 and 6, so two samples.
      for (int n : notes[i]) bandSample[n / 12] = 0;
      for (auto& [octave, number] : bandSample) {
        song.samples.push_back(synthesize(d.recipe, octave * 12, octave * 12 + 11, m_maxRate, d.name + " " + std::to_string(octave)));
        number = int(song.samples.size());
      }
      for (int n = 0; n < 120; ++n) {
        int best = -1;
        for (const auto& [octave, number] : bandSample)
          if (best < 0 || std::abs(octave - n / 12) < std::abs(best - n / 12)) best = octave;
        ins.keyboard[size_t(n)] = uint8_t(bandSample[best]);
      }
    }
    // Covers just the samples this instrument added, which are the last ones in the list. A drum
    // leaves bandSample empty but added one sample, hence the minimum of 1.
    for (size_t k = song.samples.size() - std::max<size_t>(bandSample.size(), 1); k < song.samples.size(); ++k)
      song.samples[k].volume = uint8_t(d.volume);
    song.instruments.push_back(ins);
    itIndex[i] = int(song.instruments.size());
  }
  // Checked after the keyboards are filled, where sample numbers were cut to eight bits; a song
  // that passes has none above 99.
  if (song.samples.size() > 99) {
    error = "the instruments need " + std::to_string(song.samples.size()) + " samples; the player takes 99";
    return false;
  }
  // The final numbers exist only now that unplayed instruments have been dropped. Cells without a
  // struck note keep the instrument they had.
  for (size_t p = 0; p < song.patterns.size(); ++p)
    for (int r = 0; r < song.patterns[p].rows; ++r)
      for (int c = 0; c < m_channels; ++c) {
        const int i = patternInstruments[p][size_t(r)][size_t(c)];
        if (i >= 0) song.patterns[p].at(r, c).instrument = itIndex[size_t(i)];
      }
  return true;
}

}  // namespace

// On false, `error` holds the message and `out` is not to be used: it may still have its old
// contents or be partly filled, depending on the stage that failed.
bool compileSong(const std::string& text, CompiledSong& out, std::string& error) {
  Compiler c;
  error.clear();
  return c.run(text, out, error);
}

}  // namespace songc
