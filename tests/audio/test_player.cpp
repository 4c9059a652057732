// The tracker players stepped tick by tick: samples per tick from the tempo, a table of effect
// cases in both formats, the order flow (jumps, breaks, skipped entries), an order list with
// nothing playable, instruments and virtual channels, the volume envelope and its sustain, the
// player's volume and a change of song, and pattern channels that have no player channel.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "au_song.h"
#include "au_song_player.h"
#include "byte_order.h"
#include "song_writer.h"

namespace {

using songw::Cell;

// Effect letters count from 1, which leaves 0 free for a cell that has no effect, as in note60.
enum Cmd { A = 1, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V };

// A square wave of 16 samples a cycle, low half first. The lengths 256 and 2048 are whole cycles,
// so the wave repeats without a jump at the loop.
songw::Sample square(size_t n = 256, uint8_t volume = 64) {
  songw::Sample s;
  for (size_t i = 0; i < n; ++i) s.pcm.push_back(int16_t((i / 8) % 2 ? 12000 : -12000));
  // Looping keeps a started voice sounding, so an idle voice in a check means that the song
  // stopped it and not that the data ran out.
  s.loop = true;
  s.volume = volume;
  return s;
}

// The smallest song the tests build on: one sample, empty patterns, and an order list that plays
// the patterns once through in turn. Tests change it before handing it to a Rig, which writes it
// out at once.
songw::Song song(int channels = 2, int rows = 64, size_t patterns = 1) {
  songw::Song s;
  s.channels = channels;
  // Cells count samples from 1, so this one is sample 1 and a 0 in a cell names none.
  s.samples = {square()};
  for (size_t i = 0; i < patterns; ++i) s.patterns.push_back(songw::Pattern(rows, channels));
  for (size_t i = 0; i < patterns; ++i) s.orders.push_back(uint8_t(i));
  return s;
}

// A song loaded from its bytes and a player on a 22050 Hz mono mixer, stepped tick by tick.
struct Rig {
  // Members are destroyed in reverse order, so the player goes before the song and the mixer whose
  // addresses it was given. Keep this order when adding members.
  AuMixer mixer;
  std::unique_ptr<AuSong> song;
  std::unique_ptr<AuSongPlayer> player;
  bool it;

  // The song goes through the real file format instead of being handed over as a structure, so the
  // loader is tested too. The file bytes last only until the constructor returns, so later ticks
  // rely on loadMemory keeping no pointer into them.
  Rig(const songw::Song& s, bool isIt) : it(isIt) {
    mixer.setMixRate(22050);
    std::vector<uint8_t> file = it ? songw::writeIt(s) : songw::writeS3m(s);
    if (it) song = std::make_unique<AuImpulseTrackerSong>();
    else song = std::make_unique<AuScreamTrackerSong>();
    EXPECT_EQ(song->loadMemory(file.data(), file.size()), 0);
    player = song->createPlayer();
    player->setSong(song.get());  // before any mixer is attached
    EXPECT_EQ(player->attachMixer(&mixer), 0);
  }
  // Runs exactly `n` more ticks of the song.
  void ticks(int n) {
    int16_t out[4096];
    for (int i = 0; i < n; ++i) {
      // Rendering just the frames that are left stops short of the tick, because the mixer calls
      // back only when another frame is wanted. At 441 frames a tick, one was rendered by the
      // previous round, so 440 remain here.
      int rest = mixer.samplesToNextTick();
      while (rest > 0) {
        int k = std::min(rest, 4096);
        mixer.render(out, k);
        rest -= k;
      }
      // This one frame sets off the tick, so whatever a test reads afterwards is the state right
      // after the nth tick, with one frame of it mixed.
      mixer.render(out, 1);
    }
  }
  const AuPlayerChannel& ch(int c) const { return player->channelState(c); }
  // The music's voices start at mixer channel 4, after the four effect channels that stay when the
  // song is taken away.
  AuMixerChannel& voice(int c) { return mixer.channel(4 + c); }
};

}  // namespace

TEST(AuSongPlayer, SamplesPerTickFromTempo) {
  // The expected counts fit a whole number of ticks a second, tempo * 2 / 5 rounded down. Tempo
  // 125 gives 50, and 22050 / 50 = 441; 255 gives 102 and 216. Tempo 20 is first raised to 32,
  // which gives 12 and so 1837, where an exact division would give 1722.
  for (auto [tempo, spt] : {std::pair{125, 441}, std::pair{20, 1837}, std::pair{255, 216}}) {
    songw::Song s = song();
    s.tempo = uint8_t(tempo);
    Rig r(s, true);
    EXPECT_EQ(r.player->samplesPerTick(), spt) << tempo;
    EXPECT_EQ(r.player->tempo(), std::max(tempo, 32));
  }
}

// One table for the effects: a song, the format, the ticks to run and what must hold then.
TEST(AuSongPlayer, EffectCases) {
  struct Case {
    const char* name;
    bool it;
    std::function<void(songw::Song&)> build;
    int ticks;
    std::function<void(Rig&)> check;
  };
  // Note 60 on sample 1, with -1 for no volume and no effect. Its period is 856 in these cases,
  // and note 72, an octave up, has half of that, 428. Rows last six ticks unless a case changes
  // the speed: the row tick and five later ones.
  const Cell note60{60, 1, -1, 0, 0};
  const std::vector<Case> cases = {
      {"S3M D05 slides 5 on each later tick", false,
       [&](songw::Song& s) { s.patterns[0].at(0, 0) = Cell{60, 1, -1, D, 0x05}; }, 6,
       [](Rig& r) { EXPECT_EQ(r.ch(0).volume, 64 - 25); }},
      {"S3M D05 with fast slides also on the row tick", false,
       [&](songw::Song& s) {
         // Flag 64 makes the row tick slide as well, so six slides of 5 leave 34, where the case
         // above has five slides and ends at 39.
         s.s3mFlags = 64;
         s.patterns[0].at(0, 0) = Cell{60, 1, -1, D, 0x05};
       },
       6, [](Rig& r) { EXPECT_EQ(r.ch(0).volume, 64 - 30); }},
      {"S3M D slides stop at 0", false,
       [&](songw::Song& s) {
         // Only row 0 carries a note and a sample, since naming them again would bring the volume
         // back to 64. Five slides of 15 already pass 0 within that row; the other three rows show
         // that the volume stays there and does not wrap.
         for (int row = 0; row < 4; ++row) s.patterns[0].at(row, 0) = Cell{row == 0 ? 60 : -1, row == 0 ? 1 : 0, -1, D, 0x0F};
       },
       24, [](Rig& r) { EXPECT_EQ(r.ch(0).volume, 0); }},
      {"S3M D00 repeats the last slide", false,
       [&](songw::Song& s) {
         s.patterns[0].at(0, 0) = Cell{60, 1, -1, D, 0x02};
         // No note and no sample, so the volume goes on from 54, where five slides of 2 left it,
         // and five more end at 44.
         s.patterns[0].at(1, 0) = Cell{-1, 0, -1, D, 0x00};
       },
       12, [](Rig& r) { EXPECT_EQ(r.ch(0).volume, 64 - 20); }},
      {"S3M fine slide DF3 acts once on the row tick", false,
       [&](songw::Song& s) { s.patterns[0].at(0, 0) = Cell{60, 1, -1, D, 0xF3}; }, 6,
       [](Rig& r) { EXPECT_EQ(r.ch(0).volume, 61); }},
      {"IT D40 adds 2 on every tick, row tick included", true,
       [&](songw::Song& s) {
         // A start at 10 leaves room below the limit of 64: six ticks of 2 give 22.
         s.samples[0].volume = 10;
         s.patterns[0].at(0, 0) = Cell{60, 1, -1, D, 0x40};
       },
       6, [](Rig& r) { EXPECT_EQ(r.ch(0).volume, 22); }},
      {"IT D30 adds 2 and 1 on alternate ticks", true,
       [&](songw::Song& s) {
         // Five ticks add 2, 1, 2, 1, 2, which is 8 in all. An odd number of ticks shows that the
         // larger step comes first.
         s.samples[0].volume = 10;
         s.patterns[0].at(0, 0) = Cell{60, 1, -1, D, 0x30};
       },
       5, [](Rig& r) { EXPECT_EQ(r.ch(0).volume, 18); }},
      {"IT D40 stops at 64", true,
       [&](songw::Song& s) {
         // Two ticks reach 64, and the other four must not go past it.
         s.samples[0].volume = 60;
         s.patterns[0].at(0, 0) = Cell{60, 1, -1, D, 0x40};
       },
       6, [](Rig& r) { EXPECT_EQ(r.ch(0).volume, 64); }},
      {"S3M E10 raises the period by 64 per later tick", false,
       [&](songw::Song& s) { s.patterns[0].at(0, 0) = Cell{60, 1, -1, E, 0x10}; }, 6,
       [](Rig& r) {
         // The parameter counts four times over: 0x10 is 16, so 64 on each of the five later
         // ticks, giving 1176.
         EXPECT_EQ(r.ch(0).period, 856 + 5 * 64);
         EXPECT_EQ(r.voice(0).halfPeriod(), 856 + 5 * 64);
       }},
      {"S3M EE5 (a fine slide) does nothing", false,
       [&](songw::Song& s) { s.patterns[0].at(0, 0) = Cell{60, 1, -1, E, 0xE5}; }, 6,
       [](Rig& r) { EXPECT_EQ(r.ch(0).period, 856); }},
      {"S3M F08 lowers the period by 32 per later tick", false,
       [&](songw::Song& s) { s.patterns[0].at(0, 0) = Cell{60, 1, -1, F, 0x08}; }, 3,
       [](Rig& r) { EXPECT_EQ(r.ch(0).period, 856 - 64); }},
      {"IT E01 is a linear slide by table[0]", true,
       [&](songw::Song& s) { s.patterns[0].at(0, 0) = Cell{60, 1, -1, E, 0x01}; }, 2,
       [](Rig& r) { EXPECT_EQ(r.ch(0).period, 856 + 59 * 856 / 8192); }},
      {"IT F01 divides by 1 + table[0]", true,
       [&](songw::Song& s) { s.patterns[0].at(0, 0) = Cell{60, 1, -1, F, 0x01}; }, 2,
       [](Rig& r) { EXPECT_EQ(r.ch(0).period, 856 * 8192 / (8192 + 59)); }},
      {"IT E00 before any slide does nothing", true,
       [&](songw::Song& s) { s.patterns[0].at(0, 0) = Cell{60, 1, -1, E, 0x00}; }, 6,
       [](Rig& r) { EXPECT_EQ(r.ch(0).period, 856); }},
      {"S3M G slides to the target and stops exactly there", false,
       [&](songw::Song& s) {
         s.patterns[0].at(0, 0) = note60;
         // With G the note is a target and does not restart the voice. 0x20 is 32, times 4 is 128
         // a later tick; after the row tick and three slides the period is 856 - 384 = 472, still
         // short of 428.
         s.patterns[0].at(1, 0) = Cell{72, 0, -1, G, 0x20};
       },
       6 + 4, [](Rig& r) { EXPECT_EQ(r.ch(0).period, 472); }},
      {"S3M G reaches the target", false,
       [&](songw::Song& s) {
         s.patterns[0].at(0, 0) = note60;
         s.patterns[0].at(1, 0) = Cell{72, 0, -1, G, 0x20};
       },
       12, [](Rig& r) {
         // The fourth slide would give 344, past the target, so it is held at 428, and the fifth
         // leaves it there.
         EXPECT_EQ(r.ch(0).period, 428);
         EXPECT_EQ(r.voice(0).halfPeriod(), 428);
       }},
      {"IT volume column 194 is a tone portamento of speed 1", true,
       [&](songw::Song& s) {
         s.patterns[0].at(0, 0) = note60;
         s.patterns[0].at(1, 0) = Cell{72, 0, 194, 0, 0};
       },
       6 + 2, [](Rig& r) {
         // Both ticks of row 1 slide, the row tick included, and each division rounds down: 856
         // becomes 849, then 842. Computing it in two steps keeps the rounding the same as the
         // player's.
         const int first = 856 * 8192 / (8192 + 59);
         EXPECT_EQ(r.ch(0).period, first * 8192 / (8192 + 59));
         EXPECT_EQ(r.ch(0).portamentoTarget, 428);
       }},
      {"IT H vibrato offsets the pitch, not the period", true,
       [&](songw::Song& s) { s.patterns[0].at(0, 0) = Cell{60, 1, -1, H, 0x44}; }, 2,
       [](Rig& r) {
         // H44 becomes speed 4, depth 1 (x 4); the row tick moves to position 4, then
         // table[4] * 4 >> 7 = 3.
         EXPECT_EQ(r.ch(0).period, 856);
         EXPECT_EQ(r.voice(0).halfPeriod(), 859);
         // The position moves by 4 a tick, so after two ticks it is 8, although the offset just
         // heard was read at 4.
         EXPECT_EQ(r.ch(0).vibratoPosition, 8);
       }},
      {"S3M O02 starts 512 samples in", false,
       [&](songw::Song& s) {
         // O counts in blocks of 256 samples, so O02 starts at 512 and the default 256 samples
         // would be too short. The check is "at least" because a frame has already been mixed when
         // it looks.
         s.samples[0] = square(2048);
         s.patterns[0].at(0, 0) = Cell{60, 1, -1, O, 0x02};
       },
       1, [](Rig& r) { EXPECT_GE(r.voice(0).current() - r.voice(0).start(), 512); }},
      {"S3M O past the end idles the voice", false,
       [&](songw::Song& s) {
         s.samples[0] = square(300);
         // O40 asks for sample 16384 of 300. Without a loop there is no place to go back to, so
         // the voice has to stop.
         s.samples[0].loop = false;
         s.patterns[0].at(0, 0) = Cell{60, 1, -1, O, 0x40};
       },
       2, [](Rig& r) { EXPECT_FALSE(r.voice(0).isPlaying()); }},
      {"S8F pans the next note", false,
       [&](songw::Song& s) {
         // The pan is set in a row without a note, and the seventh tick is the row tick of row 1,
         // so the check shows that the channel remembers it.
         s.patterns[0].at(0, 0) = Cell{-1, 0, -1, S, 0x8F};
         s.patterns[0].at(1, 0) = note60;
       },
       7, [](Rig& r) { EXPECT_EQ(r.voice(0).pan(), 15); }},
      {"S3M SC2 cuts on tick 2", false,
       [&](songw::Song& s) { s.patterns[0].at(0, 0) = Cell{60, 1, -1, S, 0xC2}; }, 3,
       [](Rig& r) { EXPECT_EQ(r.voice(0).volume(), 0); }},
      {"IT SC2 cuts on tick 2", true,
       [&](songw::Song& s) { s.patterns[0].at(0, 0) = Cell{60, 1, -1, S, 0xC2}; }, 3,
       [](Rig& r) { EXPECT_EQ(r.voice(0).volume(), 0); }},
      {"S3M V sets the global volume of later notes", false,
       [&](songw::Song& s) {
         s.patterns[0].at(0, 0) = Cell{-1, 0, -1, V, 0x20};
         s.patterns[0].at(1, 0) = note60;
       },
       7, [](Rig& r) {
         EXPECT_EQ(r.player->globalVolume(), 32);
         // Full note volume 64 times global volume 32 out of 64 is 32.
         EXPECT_EQ(r.voice(0).volume(), 32);
       }},
      {"A sets the speed, A00 is ignored", true,
       [&](songw::Song& s) {
         s.patterns[0].at(0, 0) = Cell{-1, 0, -1, A, 3};
         s.patterns[0].at(1, 0) = Cell{-1, 0, -1, A, 0};
       },
       6 + 3 + 1, [](Rig& r) {
         EXPECT_EQ(r.player->speed(), 3);
         // The new speed holds from the row that sets it, so rows 0 to 2 take nine ticks and the
         // tenth starts row 3. Had A00 been obeyed, the rows would not go on at three ticks.
         EXPECT_EQ(r.player->row(), 3);
       }},
      {"T sets the tempo, at least 32", false,
       [&](songw::Song& s) { s.patterns[0].at(0, 0) = Cell{-1, 0, -1, T, 20}; }, 1,
       [](Rig& r) { EXPECT_EQ(r.player->samplesPerTick(), 1837); }},
      {"IT volume column sets the volume", true,
       [&](songw::Song& s) { s.patterns[0].at(0, 0) = Cell{60, 1, 33, 0, 0}; }, 1,
       [](Rig& r) {
         EXPECT_EQ(r.ch(0).volume, 33);
         EXPECT_EQ(r.voice(0).volume(), 33);
       }},
      {"IT note cut and note off", true,
       [&](songw::Song& s) {
         s.patterns[0].at(0, 0) = note60;
         s.patterns[0].at(0, 1) = note60;
         // In the note column 254 cuts and 255 releases. Two channels start alike so that the
         // results differ only by this: the cut stops the voice, while the release marks keyOff
         // and lets it sound on.
         s.patterns[0].at(1, 0) = Cell{254, 0, -1, 0, 0};
         s.patterns[0].at(1, 1) = Cell{255, 0, -1, 0, 0};
       },
       7, [](Rig& r) {
         EXPECT_FALSE(r.voice(0).isPlaying());
         EXPECT_TRUE(r.voice(1).isPlaying());
         EXPECT_TRUE(r.ch(1).keyOff);
       }},
  };
  // A fresh song and Rig for each case, so no remembered effect value or volume passes from one to
  // the next.
  for (const Case& c : cases) {
    songw::Song s = song();
    c.build(s);
    Rig r(s, c.it);
    r.ticks(c.ticks);
    SCOPED_TRACE(c.name);
    c.check(r);
  }
}

TEST(AuSongPlayer, OrderFlow) {
  struct Step {
    int order, pattern, row;
  };
  // Two-row patterns at speed 1: each tick is a row.
  {
    songw::Song s = song(2, 2, 2);
    s.speed = 1;
    // Order entry 254 is skipped and 255 ends the list, after which play starts again at the first
    // order. Neither takes up a tick, so eight ticks cover patterns 0 and 1 twice.
    s.orders = {0, 254, 1, 255};
    Rig r(s, true);
    std::vector<int> patterns;
    for (int i = 0; i < 8; ++i) {
      r.ticks(1);
      patterns.push_back(r.player->pattern());
    }
    EXPECT_EQ(patterns, (std::vector<int>{0, 0, 1, 1, 0, 0, 1, 1}));
  }
  // C16 continues the next order's pattern at row 16; B jumps to an order at row 0.
  {
    songw::Song s = song(2, 64, 3);
    s.speed = 1;
    s.orders = {0, 1, 2};
    // At one tick a row, the third tick is the first after the break: row 1 is heard out, then
    // order 1 opens at row 16. Row 17 holds the jump, so two ticks later the song is at order 0,
    // row 0.
    s.patterns[0].at(1, 0) = Cell{-1, 0, -1, C, 16};
    s.patterns[1].at(17, 0) = Cell{-1, 0, -1, B, 0};
    Rig r(s, true);
    r.ticks(3);
    EXPECT_EQ(r.player->order(), 1);
    EXPECT_EQ(r.player->pattern(), 1);
    EXPECT_EQ(r.player->row(), 16);
    r.ticks(2);
    EXPECT_EQ(r.player->row(), 0);
    EXPECT_EQ(r.player->order(), 0);
  }
  // The rows a break skips are still unpacked, so remembered values carry into the target row.
  {
    songw::Song s = song(2, 64, 2);
    s.speed = 1;
    s.patterns[0].at(0, 0) = Cell{-1, 0, -1, C, 2};
    s.patterns[1].at(1, 0) = Cell{48, 1, 20, 0, 0};
    s.patterns[1].at(2, 0) = Cell{48, 1, 20, 0, 0};  // written with the remembered-value masks
    Rig r(s, true);
    r.ticks(2);
    EXPECT_EQ(r.player->row(), 2);
    // Volume 20 can come only from the cell; a player that jumped over row 1 unread would have no
    // remembered value to use here.
    EXPECT_EQ(r.ch(0).volume, 20);
    EXPECT_TRUE(r.voice(0).isPlaying());
  }
}

TEST(AuSongPlayer, NothingPlayableStaysSilentAndReturns) {
  // Lists with only skip and end marks, with just an end mark, and with no entry at all. A search
  // for the next pattern that kept wrapping round would never return from render.
  for (std::vector<uint8_t> orders : {std::vector<uint8_t>{254, 255, 254}, std::vector<uint8_t>{255}, std::vector<uint8_t>{}}) {
    songw::Song s = song();
    s.orders = orders;
    for (bool it : {true, false}) {
      Rig r(s, it);
      std::vector<int16_t> out(22050);
      r.mixer.render(out.data(), int(out.size()));
      EXPECT_TRUE(r.player->isStalled());
      for (int16_t v : out) ASSERT_EQ(v, 0);
    }
  }
}

TEST(AuSongPlayer, InstrumentsAndVirtualChannels) {
  songw::Song s = song(2);
  s.instrumentMode = true;
  // Different volumes tell the samples apart: 40 proves that instrument 2 led to sample 2.
  s.samples = {square(256, 20), square(256, 40)};
  songw::Instrument one, two;
  one.sample = 1;
  two.sample = 2;
  s.instruments = {one, two};
  s.patterns[0].at(0, 0) = Cell{60, 2, -1, 0, 0};  // the last instrument plays
  s.patterns[0].at(1, 0) = Cell{62, 0, -1, 0, 0};  // 0 keeps it
  s.patterns[0].at(2, 0) = Cell{64, 3, -1, 0, 0};  // beyond the count: ignored
  Rig r(s, true);
  r.ticks(1);
  // A note may land on a player channel other than its pattern channel, so the mapping is asked
  // for again after each row. The cast holds because this Rig was made for the IT format.
  const int c0 = static_cast<AuImpulseTrackerPlayer*>(r.player.get())->mappedChannel(0);
  ASSERT_GE(c0, 0);
  ASSERT_LT(c0, 2);
  EXPECT_EQ(r.ch(c0).instrument, 2);
  EXPECT_EQ(r.ch(c0).sample, 2);
  EXPECT_EQ(r.ch(c0).volume, 40);
  EXPECT_TRUE(r.voice(c0).isPlaying());
  r.ticks(6);
  const int c1 = static_cast<AuImpulseTrackerPlayer*>(r.player.get())->mappedChannel(0);
  EXPECT_EQ(r.ch(c1).instrument, 2);
  // 62 is five octaves of 12 and 2 over.
  EXPECT_EQ(r.ch(c1).semitone, 2);
  r.ticks(6);
  const int c2 = static_cast<AuImpulseTrackerPlayer*>(r.player.get())->mappedChannel(0);
  EXPECT_EQ(r.ch(c2).instrument, 2);
  EXPECT_EQ(r.ch(c2).sample, 2);
}

TEST(AuSongPlayer, VolumeEnvelopeInterpolatesAndSustains) {
  // With a single channel the note lands on player channel 0, so the checks read it without asking
  // for the mapping.
  songw::Song s = song(1);
  s.instrumentMode = true;
  songw::Instrument fall, hold;
  fall.envelope.flags = 1;
  // Nodes are value and tick. Flag 1 turns the envelope on, and flag 4 below adds the sustain.
  fall.envelope.nodes = {{64, 0}, {32, 10}, {0, 20}};
  hold.envelope.flags = 1 | 4;
  hold.envelope.nodes = {{64, 0}, {40, 4}, {40, 8}, {0, 12}};
  // Sustain bounds are node indexes, not ticks: nodes 1 to 2 hold the value 40 from tick 4 to tick
  // 8 until the note is released.
  hold.envelope.sustainBegin = 1;
  hold.envelope.sustainEnd = 2;
  s.instruments = {fall, hold};
  {
    songw::Song a = s;
    a.patterns[0].at(0, 0) = Cell{60, 1, -1, 0, 0};
    Rig r(a, true);
    r.ticks(6);  // envelope ticks 0..5
    // Five tenths of the way from 64 down to 32 is 48. The sample's full volume leaves the voice
    // at the same 48.
    EXPECT_EQ(r.ch(0).envelopeValue, 64 + (-32 * 5) / 10);
    EXPECT_EQ(r.voice(0).volume(), 48);
    r.ticks(30);
    EXPECT_EQ(r.ch(0).envelopeValue, 0);
    EXPECT_TRUE(r.ch(0).finished);
  }
  {
    songw::Song b = s;
    b.patterns[0].at(0, 0) = Cell{60, 2, -1, 0, 0};
    b.patterns[0].at(8, 0) = Cell{255, 0, -1, 0, 0};  // note off at tick 48
    Rig r(b, true);
    // The last node is at tick 12, so without the sustain the envelope would long have finished by
    // now.
    r.ticks(40);
    EXPECT_EQ(r.ch(0).envelopeValue, 40);
    EXPECT_FALSE(r.ch(0).finished);
    // Twelve of these ticks follow the note off. Even from tick 4 of the envelope, 8 are enough to
    // reach the last node.
    r.ticks(20);
    EXPECT_EQ(r.ch(0).envelopeValue, 0);
    EXPECT_TRUE(r.ch(0).finished);
  }
}

TEST(AuSongPlayer, PlayerVolumeAndSongChange) {
  songw::Song s = song();
  s.patterns[0].at(0, 0) = Cell{60, 1, -1, 0, 0};
  Rig r(s, true);
  r.ticks(1);
  EXPECT_EQ(r.voice(0).volume(), 64);
  r.player->setVolume(128);
  // 64 * 128 / 256 is 32, and it reaches the voice at once, without waiting for a tick.
  EXPECT_EQ(r.voice(0).volume(), 32);
  // No song: the music falls silent, the tick asks again in 8000 frames, effect channels remain.
  r.player->setSong(nullptr);
  EXPECT_FALSE(r.voice(0).isPlaying());
  EXPECT_EQ(r.mixer.channelCount(), 4);
  EXPECT_EQ(r.player->runTick(0), 8000);
}

TEST(AuSongPlayer, PatternChannelsWithoutAPlayerChannelAreDropped) {
  // Cells for pattern channels 40..63 and a packed length that claims more than the file has.
  songw::Song s = song(2);
  s.patterns[0].at(0, 0) = Cell{60, 1, -1, 0, 0};
  std::vector<uint8_t> file = songw::writeIt(s);
  // The pattern's offset follows the 192-byte header, one order byte and one 4-byte sample offset.
  // This holds only while the song has one order, one sample and no instruments.
  const size_t patAt = wce::getLE32(file.data() + 192 + 1 + 4);
  std::vector<uint8_t> rows = {0xA9, 0x01, 0x3C, 0xFF, 0x01, 0xC0, 0x0F, 0x40, 0x01, 0x05};
  // Keeps the 8-byte pattern header and drops the packed rows, the note written above among them,
  // so the bytes put in next are all the pattern has.
  file.resize(patAt + 8);
  file.insert(file.end(), rows.begin(), rows.end());
  // Claims 65535 bytes where 10 follow, so the end of the file has to bound the reading.
  wce::putLE16(file.data() + patAt, 0xFFFF);  // packed length
  for (bool instruments : {false, true}) {
    // Turns on instrument mode in the header flags. The bit is never cleared, so the pass without
    // instruments must come first.
    if (instruments) file[44] |= 4;
    AuImpulseTrackerSong song;
    ASSERT_EQ(song.loadMemory(file.data(), file.size()), 0);
    AuMixer mixer;
    mixer.setMixRate(22050);
    AuImpulseTrackerPlayer player;
    player.setSong(&song);
    player.attachMixer(&mixer);
    int16_t out[4096];
    // About 3.7 seconds, enough to play well past the rows that were put in.
    for (int i = 0; i < 20; ++i) mixer.render(out, 4096);
    // A period of 0 on all 32 player channels means that no cell was folded onto a lower channel.
    for (int c = 0; c < 32; ++c) EXPECT_EQ(player.channelState(c).period, 0) << c;
  }
}
