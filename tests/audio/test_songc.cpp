// The song compiler: what its text form puts into the song, its refusals, and that the samples it
// synthesises sound at the pitch of their notes through our own player.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "au_song.h"
#include "au_song_player.h"
#include "song_text.h"

namespace {

const char* kHead =
    "channels 4\n"
    "instrument tone\n"
    "  type loop\n"
    "  wave sine\n"
    "  envelope 0:64 1:64 sustain 1\n"
    "instrument drum\n"
    "  type drum\n"
    "  pitch 150 50\n"
    "  length 0.1\n"
    "kit\n"
    "  k drum\n";

songc::CompiledSong compile(const std::string& body) {
  songc::CompiledSong out;
  std::string error;
  EXPECT_TRUE(songc::compileSong(std::string(kHead) + body, out, error)) << error;
  return out;
}

std::string compileError(const std::string& body) {
  songc::CompiledSong out;
  std::string error;
  EXPECT_FALSE(songc::compileSong(std::string(kHead) + body, out, error));
  return error;
}

int noteAt(const songw::Song& s, int order, int row, int channel) {
  return const_cast<songw::Pattern&>(s.patterns[s.orders[size_t(order)]]).at(row, channel).note;
}

const songw::Cell& cellAt(const songw::Song& s, int order, int row, int channel) {
  return const_cast<songw::Pattern&>(s.patterns[s.orders[size_t(order)]]).at(row, channel);
}

TEST(SongCompiler, SectionsStartWithTheirTempoAndLoopBackToTheirStart) {
  const songc::CompiledSong c = compile(
      "pattern a 16\n  1 tone step 4: C5 E5 G5 ^\n"
      "pattern b 16\n  1 tone step 4: D5 . . ^\n"
      "section one at 0 tempo 140 speed 5\n  a b a\n"
      "section two at 3 tempo 90\n  b\n");
  const songw::Song& s = c.song;
  ASSERT_EQ(s.orders.size(), 4u);
  ASSERT_EQ(c.sections.size(), 2u);
  EXPECT_EQ(c.sections[1].start, 3);
  EXPECT_EQ(s.tempo, 140);
  EXPECT_EQ(s.speed, 5);

  auto commands = [&](int order, int row) {
    std::vector<std::pair<int, int>> out;
    for (int ch = 0; ch < 4; ++ch) {
      const songw::Cell& cell = cellAt(s, order, row, ch);
      if (cell.command) out.push_back({cell.command, cell.param});
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  using V = std::vector<std::pair<int, int>>;
  EXPECT_EQ(commands(0, 0), (V{{1, 5}, {20, 140}}));  // A05, T8C on the section's first row
  EXPECT_EQ(commands(2, 15), (V{{2, 0}}));            // B00 on its last row
  EXPECT_EQ(commands(1, 15), V{});
  // The middle "a" is not the first one's copy: the controls stay out of the shared pattern.
  EXPECT_NE(s.orders[0], s.orders[2]);
  EXPECT_EQ(noteAt(s, 2, 4, 0), 64);
  // A one-order section carries both.
  EXPECT_EQ(commands(3, 0), (V{{1, 6}, {20, 90}}));
  EXPECT_EQ(commands(3, 15), (V{{2, 3}}));
}

TEST(SongCompiler, ChordsAreVoiceLedAndHoldTheirCommonTones) {
  const songc::CompiledSong c = compile(
      "pattern a 32\n  1-3 tone chord step 8 oct 4: C F G7 ^\n"
      "section s at 0\n  a\n");
  const songw::Song& s = c.song;
  // C major in root position, then F as C-F-A (C held, not struck again), then G7 without its
  // fifth as B-F-G (F held), then all three released.
  EXPECT_EQ(noteAt(s, 0, 0, 0), 48);
  EXPECT_EQ(noteAt(s, 0, 0, 1), 52);
  EXPECT_EQ(noteAt(s, 0, 0, 2), 55);
  EXPECT_EQ(noteAt(s, 0, 8, 0), -1);
  EXPECT_EQ(noteAt(s, 0, 8, 1), 53);
  EXPECT_EQ(noteAt(s, 0, 8, 2), 57);
  EXPECT_EQ(noteAt(s, 0, 16, 0), 47);
  EXPECT_EQ(noteAt(s, 0, 16, 1), -1);
  EXPECT_EQ(noteAt(s, 0, 16, 2), 55);
  for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(noteAt(s, 0, 24, ch), 255);
}

TEST(SongCompiler, ArpeggiosRiffsAndTransposition) {
  const songc::CompiledSong c = compile(
      "define up C5 E5:40 .*2\n"
      "pattern a 16\n"
      "  1 tone arp 03.^ step 2 hold 8 vol 20: Am .\n"
      "  2 tone step 2: $up $up+7\n"
      "  3 kit: k...*4\n"
      "pattern b from a transpose 2\n"
      "section s at 0\n  a b\n");
  const songw::Song& s = c.song;
  // Figure 0 3 . ^ over A minor at octave 4: A4, A5 (past the last tone, an octave up), rest,
  // off; the chord's second hold starts the figure again.
  EXPECT_EQ(noteAt(s, 0, 0, 0), 57);
  EXPECT_EQ(cellAt(s, 0, 0, 0).volume, 20);
  EXPECT_EQ(noteAt(s, 0, 2, 0), 69);
  EXPECT_EQ(noteAt(s, 0, 4, 0), -1);
  EXPECT_EQ(noteAt(s, 0, 6, 0), 255);
  EXPECT_EQ(noteAt(s, 0, 8, 0), 57);
  // The riff and its copy a fifth up, with the riff's own volume.
  EXPECT_EQ(noteAt(s, 0, 0, 1), 60);
  EXPECT_EQ(noteAt(s, 0, 2, 1), 64);
  EXPECT_EQ(cellAt(s, 0, 2, 1).volume, 40);
  EXPECT_EQ(noteAt(s, 0, 8, 1), 67);
  EXPECT_EQ(noteAt(s, 0, 10, 1), 71);
  // The transposed copy moves every tone but not the drums.
  EXPECT_EQ(noteAt(s, 1, 0, 0), 59);
  EXPECT_EQ(noteAt(s, 1, 8, 1), 69);
  EXPECT_EQ(noteAt(s, 1, 4, 2), 60);
  EXPECT_EQ(noteAt(s, 1, 4, 2), noteAt(s, 0, 4, 2));
}

TEST(SongCompiler, SamplesPerOctaveBandWithTheirKeyboard) {
  const songc::CompiledSong c = compile(
      "pattern a 16\n  1 tone step 4: A2 A4 B4 ^\n  2 kit: k...\n"
      "section s at 0\n  a\n");
  const songw::Song& s = c.song;
  ASSERT_EQ(s.instruments.size(), 2u);
  ASSERT_EQ(s.samples.size(), 3u);  // octaves 2 and 4 of the tone, one drum
  const songw::Instrument& tone = s.instruments[0];
  EXPECT_EQ(tone.keyboard[33], 1);
  EXPECT_EQ(tone.keyboard[57], 2);
  EXPECT_EQ(tone.keyboard[71], 2);  // an octave it never plays takes the nearest band
  EXPECT_TRUE(s.samples[0].loop && s.samples[1].loop);
  EXPECT_FALSE(s.samples[2].loop);
  EXPECT_EQ(s.samples[2].rate, 22050);
  for (uint8_t k : s.instruments[1].keyboard) EXPECT_EQ(k, 3);
  EXPECT_EQ(cellAt(s, 0, 0, 1).instrument, 2);
}

// Frequency of a steady tone by its rising zero crossings.
double measuredFrequency(const std::vector<int16_t>& pcm, size_t from, size_t to) {
  long first = -1, last = -1, count = 0;
  for (size_t i = from + 1; i < to && i < pcm.size(); ++i)
    if (pcm[i - 1] < 0 && pcm[i] >= 0) {
      if (first < 0) first = long(i);
      last = long(i);
      ++count;
    }
  return count > 1 ? 22050.0 * double(count - 1) / double(last - first) : 0;
}

TEST(SongCompiler, NotesSoundAtTheirPitchThroughOurPlayer) {
  const struct {
    const char* note;
    double hz;
  } cases[] = {{"A2", 55}, {"E3", 82.41}, {"A4", 220}, {"C5", 261.63}, {"A5", 440}, {"E6", 659.26}};  // C5 is middle C
  for (const auto& k : cases) {
    SCOPED_TRACE(k.note);
    const songc::CompiledSong c =
        compile(std::string("pattern a 16\n  1 tone step 16: ") + k.note + "\nsection s at 0\n  a\n");
    const std::vector<uint8_t> file = songw::writeIt(c.song);
    AuImpulseTrackerSong song;
    ASSERT_EQ(song.loadMemory(file.data(), file.size()), 0);
    AuMixer mixer;
    mixer.setMixRate(22050);
    std::unique_ptr<AuSongPlayer> player(song.createPlayer());
    player->setSong(&song);
    player->attachMixer(&mixer);
    std::vector<int16_t> pcm(22050);
    mixer.render(pcm.data(), int(pcm.size()));
    // Within 6 cents: the player's integer pitch arithmetic and its period table allow that much.
    EXPECT_NEAR(measuredFrequency(pcm, 2205, 22050), k.hz, k.hz * 0.0035);
  }
}

TEST(SongCompiler, RefusesWhatItCannotBuildWithTheLine) {
  const struct {
    const char* body;
    const char* error;
  } cases[] = {
      {"pattern a 16\n  1 tone: C5\nsection s at 1\n  a\n", "line 14: section s must begin at order 1"},
      {"pattern a 16\n  1 flute: C5\n", "line 13: instrument flute is not defined"},
      {"pattern a 4\n  1 tone step 2: C5 D5 E5\n", "line 13: 3 steps of 2 rows run past the pattern's 4 rows"},
      {"pattern a 16\n  1 tone: H5\n", "line 13: bad token H5"},
      {"pattern a 16\n  1 tone: C5 # D5 is a comment\n  2 tone: F#5\nsection s at 0\n  a\n  b\n",
       "line 17: pattern b is not defined"},
      {"pattern a 16\n  5 tone: C5\n", "line 13: channels must lie in 1..4"},
      {"pattern a 16\n  1-2 tone chord: Cmaj13\nsection s at 0\n  a\n", "line 13: bad chord Cmaj13"},
      {"pattern a 16\n  1 kit: kx\nsection s at 0\n  a\n", "line 13: drum letter x is not in the kit"},
      {"pattern a 16 from z\n", "line 12: pattern z is not defined above"},
      {"define r $r\npattern a 16\n  1 tone: $r\nsection s at 0\n  a\n", "line 14: riffs nest too deep"},
      {"instrument x\n  envelope 5:64\n", "line 13: an envelope has 1 to 25 nodes and starts at tick 0"},
      {"tempo 120\n  stray\n", "line 13: an indented line belongs to no block"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.body);
    EXPECT_EQ(compileError(k.body).rfind(k.error, 0), 0u) << compileError(k.body);
  }
}

}  // namespace
