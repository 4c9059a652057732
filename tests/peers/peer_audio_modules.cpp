// Our tracker players on real modules (the game's song, and the IT and S3M songs of a Debian game)
// against openmpt123 rendering the same files at 22050 Hz mono: each song lasts as long, its rows
// fall on the same ticks, and its loudness over time (RMS of 50 ms windows) follows theirs. Every
// song is also played for up to a minute, so that the sanitizers see every row it reaches.
//
// Time base. Both players make each tick a whole number of frames, but ours divides the rate by the
// truncated (2 * tempo) / 5, and so plays some tempos slower (112 by 1.8 %, 172 by 1.2 %). The walk
// below keeps, beside our frames, where each tick falls with openmpt123's tick of
// rate * 5 / (2 * tempo) frames; the length and the loudness are compared on that time base, so
// what is left to agree on is which row plays on which tick and how loud it is. Our own length is
// held to 2 % of theirs.
//
// Loudness. The correlation of the two envelopes over the first minute is 0.91 to 0.998 on the
// songs that use only what our player plays (each song's figure is beside it below). What keeps it
// below 1, found by playing the songs a channel at a time (each channel of the game's song alone
// correlates 0.98 to 1.000, at one level ratio within 3 %): two voices on one note add up or cancel
// differently, since our steps are 16.16 fixed point without interpolation and our loops restart
// exactly at their start; our loops run to the sample's end; our IT volume slides go on a doubled
// scale, half as steep (DF1 does nothing); our player leaves out sample, instrument and channel
// volumes. The level itself (ours / theirs 0.5 to 2.4 here, from the mixers' gains) does not
// count. Both renderings are deterministic, so each song is held to 0.03 below its own figure,
// room for another openmpt123 build. Measured with faults put in on purpose: no volume envelope
// takes the game's sections down by 0.05 to 0.12, sample loops played once by 0.05 to 0.35, an
// ignored IT volume column goin_march by 0.12 and the_big_march_in_space by 0.07; an ignored tempo
// effect fails the lengths.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "audio/song_walk.h"
#include "byte_order.h"
#include "peer_audio.h"

using namespace peer_audio;

namespace {

constexpr int kRate = 22050;
constexpr double kCompareSeconds = 60;
// openmpt123 renders a tenth of a second past the song's last tick.
constexpr long kTheirTail = kRate / 10;
const char* const kGameMusic = "/usr/share/games/pingus/data/music/";

// Where each tick of a song starts: in our frames, and with openmpt123's tick length.
struct Timeline {
  std::vector<long> ours, ref;
  long oursEnd = -1, refEnd = -1;  // where the song first comes back to a row it played

  // Our frame at reference frame r, linear within a tick.
  double oursAt(double r) const {
    const size_t i = size_t(std::upper_bound(ref.begin(), ref.end(), long(std::floor(r))) - ref.begin());
    if (i == 0) return 0;
    if (i >= ref.size()) return double(ours.back());
    const double f = (r - double(ref[i - 1])) / double(ref[i] - ref[i - 1]);
    return double(ours[i - 1]) + f * double(ours[i] - ours[i - 1]);
  }
};

std::unique_ptr<AuSongPlayer> startPlayer(AuSong& song, AuMixer& mixer, int start) {
  mixer.setMixRate(kRate);
  std::unique_ptr<AuSongPlayer> player(song.createPlayer());
  player->setSong(&song);
  player->attachMixer(&mixer);
  player->setOrder(start);
  return player;
}

// Steps the player tick by tick without mixing, from order `start` until a row comes round again
// (where openmpt123 ends a song too) or an hour has passed.
Timeline walk(AuSong& song, int start) {
  Timeline t;
  AuMixer mixer;
  std::unique_ptr<AuSongPlayer> player = startPlayer(song, mixer, start);
  std::set<std::pair<int, int>> rows;
  long ours = 0, ref = 0;
  int32_t n = player->runTick(0);
  while (ref < 3600L * kRate) {
    const bool again = player->tick() == 0 && !rows.insert({player->order(), player->row()}).second;
    t.ours.push_back(ours);
    t.ref.push_back(ref);
    if (again) {
      t.oursEnd = ours;
      t.refEnd = ref;
      break;
    }
    ours += n;
    ref += kRate * 5 / (2 * player->tempo());
    n = player->runTick(n);
  }
  return t;
}

std::vector<int16_t> renderOurs(AuSong& song, int start, long frames) {
  AuMixer mixer;
  std::unique_ptr<AuSongPlayer> player = startPlayer(song, mixer, start);
  std::vector<int16_t> pcm(size_t(std::max(frames, 0L)));
  for (size_t at = 0; at < pcm.size(); at += 4096)
    mixer.render(pcm.data() + at, int(std::min<size_t>(4096, pcm.size() - at)));
  return pcm;
}

// RMS of each window of `width` reference frames; ours is read through the timeline.
std::vector<double> envelope(const std::vector<int16_t>& pcm, double width, int windows, const Timeline* t) {
  std::vector<double> e;
  for (int k = 0; k < windows; ++k) {
    const double a = k * width, b = (k + 1) * width;
    long from = long(t ? t->oursAt(a) : a), to = long(t ? t->oursAt(b) : b);
    from = std::clamp(from, 0L, long(pcm.size()));
    to = std::clamp(to, from, long(pcm.size()));
    double sum = 0;
    for (long i = from; i < to; ++i) sum += double(pcm[size_t(i)]) * pcm[size_t(i)];
    e.push_back(to > from ? std::sqrt(sum / double(to - from)) : 0);
  }
  return e;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const size_t n = std::min(a.size(), b.size());
  if (n < 2) return 0;
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (size_t i = 0; i < n; ++i) {
    sa += a[i], sb += b[i], saa += a[i] * a[i], sbb += b[i] * b[i], sab += a[i] * b[i];
  }
  const double va = saa - sa * sa / double(n), vb = sbb - sb * sb / double(n);
  if (va <= 0 || vb <= 0) return 0;
  return (sab - sa * sb / double(n)) / std::sqrt(va * vb);
}

// The samples of an IT file whose data is compressed (flag 8), which our loader leaves empty.
std::vector<int> compressedSamples(const std::vector<uint8_t>& f) {
  auto u16 = [&](size_t at) { return at + 1 < f.size() ? unsigned(wce::getLE16(f.data() + at)) : 0u; };
  auto u32 = [&](size_t at) { return at + 3 < f.size() ? unsigned(wce::getLE32(f.data() + at)) : 0u; };
  std::vector<int> out;
  if (f.size() < 192 || std::string(f.begin(), f.begin() + 4) != "IMPM") return out;
  const size_t table = 192 + u16(32) + 4 * size_t(u16(34));
  for (unsigned i = 0; i < std::min(u16(36), unsigned(AuSong::kMaxSamples)); ++i) {
    const size_t at = u32(table + 4 * i);
    if (at + 18 < f.size() && (f[at + 18] & 8)) out.push_back(int(i));
  }
  return out;
}

enum Check {
  kPlay,    // loads and plays; its timing is not ours to match
  kTiming,  // also its length and the ticks its rows fall on
  kSound,   // also its loudness envelope
};

struct Module {
  std::string path;
  int subsong;  // openmpt123's number
  int start;    // the order where we start it
  Check check;
  double minCorrelation;
  const char* note;  // why a song is held to less
};

class PeerAudioModules : public ::testing::TestWithParam<Module> {};

TEST_P(PeerAudioModules, PlaysLikeOpenmpt) {
  const Module& m = GetParam();
  if (!haveProgram("openmpt123")) GTEST_SKIP() << "openmpt123 is not installed";
  // The game's song is ours to build; the others come with the Debian package pingus-data.
  if (m.path == song_walk::builtSong().string()) {
    ASSERT_TRUE(std::filesystem::exists(m.path)) << m.path;
  }
  if (!std::filesystem::exists(m.path)) GTEST_SKIP() << m.path << " is not installed (Debian package pingus-data)";
  const std::vector<uint8_t> bytes = readFile(m.path);
  const bool it = m.path.size() > 3 && m.path.compare(m.path.size() - 3, 3, ".it") == 0;
  std::unique_ptr<AuSong> song;
  if (it) song = std::make_unique<AuImpulseTrackerSong>();
  else song = std::make_unique<AuScreamTrackerSong>();
  ASSERT_EQ(song->loadMemory(bytes.data(), bytes.size()), 0);

  // Compressed samples are not decoded: each is left empty and plays as silence, never as noise.
  const std::vector<int> compressed = compressedSamples(bytes);
  for (int i : compressed) {
    EXPECT_EQ(song->m_samples[i].length, 0u) << "sample " << i + 1;
    EXPECT_EQ(song->m_samples[i].data, nullptr) << "sample " << i + 1;
  }
  bool anyPlayable = false;
  for (int i = 0; i < std::min<int>(song->m_sampleCount, AuSong::kMaxSamples); ++i)
    anyPlayable |= song->m_samples[i].length != 0;

  const Timeline t = walk(*song, m.start);
  TempDir dir;
  const std::string raw = dir / "theirs.raw";
  ASSERT_TRUE(run("openmpt123 --quiet --batch --stdout --samplerate 22050 --channels 1 --no-float --dither 0 --filter 1 "
                  "--ramping 0 --subsong " + std::to_string(m.subsong) + " '" + m.path + "' > " + raw + " 2>/dev/null"));
  const long theirEnd = long(std::filesystem::file_size(raw) / 2) - kTheirTail;
  ASSERT_GT(theirEnd, 0);

  // A bounded stretch of both, on the reference time base.
  const long span = std::min({long(kCompareSeconds * kRate), theirEnd, t.refEnd > 0 ? t.refEnd : theirEnd});
  const std::vector<int16_t> ours = renderOurs(*song, m.start, long(std::ceil(t.oursAt(double(span)))));
  std::vector<int16_t> theirs = asS16(readFile(raw));
  theirs.resize(size_t(span));
  const double window = 0.05 * kRate;
  const double corr = correlation(envelope(theirs, window, int(span / window), nullptr),
                                  envelope(ours, window, int(span / window), &t));
  int peak = 0;
  for (int16_t v : ours) peak = std::max(peak, std::abs(int(v)));
  std::printf("%s #%d: theirs %.3f s, ours %.3f s (%.3f s on their ticks), envelope correlation %.3f, peak %d\n",
              std::filesystem::path(m.path).filename().c_str(), m.subsong, double(theirEnd) / kRate,
              double(t.oursEnd) / kRate, double(t.refEnd) / kRate, corr, peak);

  if (!anyPlayable) {
    EXPECT_EQ(peak, 0);
  }
  if (m.check == kPlay) return;
  ASSERT_GT(t.refEnd, 0) << "our player never came back to a row it played";
  EXPECT_NEAR(double(t.refEnd) / kRate, double(theirEnd) / kRate, 0.01);
  EXPECT_NEAR(double(t.oursEnd) / double(theirEnd), 1.0, 0.02);
  if (m.check == kSound && compressed.empty()) {
    EXPECT_GE(corr, m.minCorrelation) << m.note;
  }
}

std::vector<Module> modules() {
  std::vector<Module> out;
  // The game's song: its four sections loop on their own, so openmpt123 sees four sub-songs.
  // Measured 0.957, 0.969, 0.992, 0.910.
  const std::string game = song_walk::builtSong().string();
  const int sections[] = {0, 120, 140, 201};
  const double floors[] = {0.92, 0.93, 0.96, 0.88};
  for (int s = 0; s < 4; ++s) out.push_back({game, s, sections[s], kSound, floors[s], ""});
  struct Entry {
    const char* file;
    Check check;
    double minCorrelation;
    const char* note;
  };
  // The songs whose samples are compressed are compared on their timing only (see above).
  const Entry entries[] = {
      {"gd-cancn.it", kTiming, 0, ""},
      {"gd-giirm.s3m", kSound, 0.92, ""},  // 0.952
      {"gd-ite.it", kTiming, 0, ""},
      {"gd-matth.it", kTiming, 0, ""},
      {"gd-myla.it", kTiming, 0, ""},
      {"goin_march.it", kSound, 0.96, ""},  // 0.996
      {"pingus-1.it", kTiming, 0, ""},
      // Tempo slides (T01, T18): our player takes T's parameter as the tempo, at least 32, so this
      // song plays 393 s where openmpt123 plays 92 s.
      {"pingus-2.it", kPlay, 0, ""},
      {"pingus-3.it", kTiming, 0, ""},
      {"pingus-4.it", kTiming, 0, ""},
      {"pingus-5.it", kTiming, 0, ""},
      {"pingus-6.it", kTiming, 0, ""},
      {"pingus-7.it", kTiming, 0, ""},
      {"pingus-8.it", kTiming, 0, ""},
      {"pingus-9.it", kTiming, 0, ""},
      {"rough_journey.it", kSound, 0.93, ""},  // 0.964
      {"sorcerer.it", kTiming, 0, ""},
      {"success_1.it", kSound, 0.96, ""},  // 0.998
      // 0.793: its samples' global volumes (24 to 64) set its balance, and our player does not
      // apply sample global volume.
      {"success_2.it", kSound, 0.76, "this song leans on sample global volumes"},
      {"the_big_march_in_space.it", kSound, 0.96, ""},  // 0.998
  };
  for (const Entry& e : entries)
    out.push_back({std::string(kGameMusic) + e.file, 0, 0, e.check, e.minCorrelation, e.note});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Songs, PeerAudioModules, ::testing::ValuesIn(modules()), [](const auto& info) {
  std::string n = std::filesystem::path(info.param.path).stem().string() + "_" + std::to_string(info.param.subsong);
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

}  // namespace
