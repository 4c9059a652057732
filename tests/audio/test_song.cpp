// The tracker song loaders on songs our writer makes: the S3M and IT headers, channels, samples and
// instruments, offsets outside the file left empty, wrong and short files refused, every
// truncation of a song loading only what lies in its bytes and playing safely, and a load from a
// file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "au_song.h"
#include "au_song_player.h"
#include "byte_order.h"
#include "song_writer.h"

namespace {

songw::Sample square(size_t n = 64, bool sixteen = false) {
  songw::Sample s;
  s.sixteen = sixteen;
  for (size_t i = 0; i < n; ++i) s.pcm.push_back(int16_t((i / 8) % 2 ? 12000 : -12000));
  return s;
}

songw::Song basicSong(int channels = 4) {
  songw::Song s;
  s.channels = channels;
  s.samples = {square()};
  s.patterns = {songw::Pattern(64, channels)};
  s.orders = {0};
  return s;
}

// True when everything the loaded song points at lies within the first `n` bytes of its image:
// the order list, each pattern with its size, and each sample's data, end and loop start. Each
// pointer that lies outside is reported.
bool pointsOnlyInto(const AuSong& song, size_t n) {
  const uint8_t* begin = song.m_image.get();
  const uint8_t* end = song.m_image.get() + n;
  auto inside = [&](const uint8_t* from, size_t bytes) { return from >= begin && bytes <= size_t(end - from); };
  bool ok = true;
  if (song.m_orderList && !inside(song.m_orderList, song.m_orderCount)) {
    ADD_FAILURE() << "orders past the image, prefix " << n;
    ok = false;
  }
  for (int i = 0; i < AuSong::kMaxPatterns; ++i) {
    if (song.m_patterns[i] && !inside(song.m_patterns[i], song.m_patternSizes[i])) {
      ADD_FAILURE() << "pattern " << i << " past the image, prefix " << n;
      ok = false;
    }
  }
  for (int i = 0; i < AuSong::kMaxSamples; ++i) {
    const AuSongSample& sm = song.m_samples[i];
    if (sm.data == nullptr) continue;
    const bool dataInside = sm.end >= sm.data && inside(sm.data, size_t(sm.end - sm.data)) &&
                            size_t(sm.end - sm.data) == sm.length;
    const bool loopInside = sm.loopStart == nullptr || (sm.loopStart >= sm.data && sm.loopStart < sm.end);
    if (!dataInside || !loopInside) {
      ADD_FAILURE() << "sample " << i << " past the image, prefix " << n;
      ok = false;
    }
  }
  return ok;
}

}  // namespace

TEST(AuSong, ScreamTrackerChannelsAndHeader) {
  songw::Song s = basicSong(4);
  s.title = "a title that is longer than twenty-seven characters";
  s.pans = {0, 0, 64, 64};  // channel settings 0, 1, 8, 9
  s.speed = 5;
  s.tempo = 140;
  std::vector<uint8_t> file = songw::writeS3m(s);
  ASSERT_EQ(file[64], 0);
  ASSERT_EQ(file[66], 8);
  AuScreamTrackerSong song;
  ASSERT_EQ(song.loadMemory(file.data(), file.size()), 0);
  EXPECT_EQ(song.countChannels(), 4);
  const int pans[4] = {0, 0, 15, 15};
  for (int c = 0; c < 4; ++c) EXPECT_EQ(song.m_channels[c].pan, pans[c]) << c;
  EXPECT_FALSE(song.m_channels[4].enabled);
  EXPECT_EQ(std::string(song.m_title), std::string(s.title, 0, 27));
  EXPECT_EQ(song.m_initialSpeed, 5);
  EXPECT_EQ(song.m_initialTempo, 140);
  EXPECT_EQ(song.m_stereo, 1);
  EXPECT_EQ(song.m_fastVolumeSlides, 0u);
  EXPECT_EQ(song.m_samples[0].rateFactor, 4055u);  // C2Spd 8363
  EXPECT_EQ(song.m_samples[0].format, 0);
  EXPECT_EQ(song.m_samples[0].length, 64u);
  ASSERT_NE(song.m_patterns[0], nullptr);

  s.s3mFlags = 64;
  file = songw::writeS3m(s);
  ASSERT_EQ(song.loadMemory(file.data(), file.size()), 0);
  EXPECT_EQ(song.m_fastVolumeSlides, 1u);
}

TEST(AuSong, ImpulseTrackerChannelsSamplesAndInstruments) {
  songw::Song s = basicSong(8);
  s.pans = std::vector<uint8_t>(8, 32);
  s.samples = {square(1000, true)};
  s.samples[0].loop = true;
  s.samples[0].loopBegin = 500;
  s.instrumentMode = true;
  songw::Instrument ins;
  ins.envelope.flags = 1 | 4;
  ins.envelope.nodes = {{64, 0}, {32, 10}};
  ins.envelope.sustainBegin = 1;
  ins.envelope.sustainEnd = 5;  // beyond the nodes: the sustain loop is dropped
  s.instruments = {ins};
  std::vector<uint8_t> file = songw::writeIt(s);
  for (int c = 8; c < 32; ++c) file[size_t(64 + c)] = 128;
  // A keyboard entry naming sample 200 and an envelope claiming 30 nodes.
  const size_t insAt = wce::getLE32(file.data() + 192 + 1);
  file[insAt + 65] = 200;
  AuImpulseTrackerSong song;
  ASSERT_EQ(song.loadMemory(file.data(), file.size()), 0);
  EXPECT_EQ(song.countChannels(), 8);
  for (int c = 0; c < 8; ++c) EXPECT_EQ(song.m_channels[c].pan, 8) << c;
  EXPECT_EQ(song.m_instrumentMode, 1u);
  EXPECT_EQ(song.m_instrumentCount, 1);
  const AuSongSample& sm = song.m_samples[0];
  EXPECT_EQ(sm.format, 3);
  EXPECT_EQ(sm.length, 2000u);
  EXPECT_EQ(sm.loopStart - sm.data, 1000);
  EXPECT_EQ(sm.end - sm.data, 2000);
  const AuSongInstrument& in = song.m_instruments[0];
  EXPECT_EQ(in.keyboard[0], 0);  // out of range
  EXPECT_EQ(in.keyboard[1], 1);
  EXPECT_EQ(in.envelope.nodeCount, 2);
  EXPECT_EQ(in.envelope.flags & 4, 0);

  file[insAt + 304 + 1] = 30;
  ASSERT_EQ(song.loadMemory(file.data(), file.size()), 0);
  EXPECT_EQ(song.m_instruments[0].envelope.nodeCount, 25);
}

TEST(AuSong, OffsetsOutsideTheFileLeaveThingsEmpty) {
  songw::Song s = basicSong(2);
  s.patterns.push_back(songw::Pattern(32, 2));
  s.orders = {0, 1};
  std::vector<uint8_t> file = songw::writeIt(s);
  const size_t table = 192 + s.orders.size();
  wce::putLE32(file.data() + table + 4, 0xFFFFFF00u);  // pattern 0
  const size_t sampleHeader = wce::getLE32(file.data() + table);
  wce::putLE32(file.data() + sampleHeader + 72, uint32_t(file.size()) - 10);  // sample data runs off the end
  AuImpulseTrackerSong song;
  ASSERT_EQ(song.loadMemory(file.data(), file.size()), 0);
  EXPECT_EQ(song.m_patterns[0], nullptr);
  EXPECT_NE(song.m_patterns[1], nullptr);
  EXPECT_EQ(song.m_samples[0].length, 10u);

  wce::putLE32(file.data() + table, 0xFFFFFFF0u);  // the sample header itself
  ASSERT_EQ(song.loadMemory(file.data(), file.size()), 0);
  EXPECT_EQ(song.m_samples[0].length, 0u);
  EXPECT_EQ(song.m_samples[0].data, nullptr);
}

TEST(AuSong, WrongOrShortFilesAreRefused) {
  const std::vector<uint8_t> it = songw::writeIt(basicSong());
  const std::vector<uint8_t> s3m = songw::writeS3m(basicSong());
  AuImpulseTrackerSong a;
  AuScreamTrackerSong b;
  EXPECT_EQ(a.loadMemory(s3m.data(), s3m.size()), -1);
  EXPECT_EQ(b.loadMemory(it.data(), it.size()), -1);
  EXPECT_EQ(a.loadMemory(it.data(), 100), -1);
  EXPECT_EQ(b.loadMemory(s3m.data(), 50), -1);
  EXPECT_FALSE(a.m_loaded);
  EXPECT_EQ(a.load(u"/nonexistent/folder/song.it"), -1);
}

// Every prefix of a song loads or is refused: a prefix too short for the header is refused, the
// whole song loads with its orders, pattern and sample, and whatever loads points only into the
// bytes it was given (orders, patterns, samples and their loops). What loads then plays a while;
// the image is an exact heap copy, so a read outside it is caught.
TEST(AuSong, EveryTruncationIsSafeToLoadAndPlay) {
  songw::Song s = basicSong(3);
  s.instrumentMode = true;
  songw::Instrument ins;
  ins.envelope.flags = 1;
  ins.envelope.nodes = {{64, 0}, {0, 30}};
  s.instruments = {ins};
  for (int r = 0; r < 64; r += 2) {
    s.patterns[0].at(r, r % 3) = songw::Cell{48 + r % 24, 1, 40, 4, 0x12};
  }
  s.samples[0].loop = true;
  const std::vector<uint8_t> files[2] = {songw::writeIt(s), songw::writeS3m(s)};
  const size_t headers[2] = {192, 96};
  const char* names[2] = {"IT", "S3M"};
  for (int kind = 0; kind < 2; ++kind) {
    SCOPED_TRACE(names[kind]);
    const std::vector<uint8_t>& whole = files[kind];
    std::vector<size_t> lengths;
    for (size_t n = 0; n < whole.size(); n += (n < 400 ? 1 : 7)) lengths.push_back(n);
    lengths.push_back(whole.size());
    int loaded = 0;
    for (size_t n : lengths) {
      std::unique_ptr<AuSong> song;
      if (kind == 0) song = std::make_unique<AuImpulseTrackerSong>();
      else song = std::make_unique<AuScreamTrackerSong>();
      const bool complete = n == whole.size();
      if (song->loadMemory(whole.data(), n) != 0) {
        EXPECT_FALSE(complete) << "the whole song is refused";
        EXPECT_FALSE(song->m_loaded) << n;
        continue;
      }
      ++loaded;
      EXPECT_GE(n, headers[kind]) << "a prefix shorter than the header loaded";
      ASSERT_EQ(song->m_imageSize, n);
      if (!pointsOnlyInto(*song, n)) continue;  // not played: it would read outside its bytes
      if (complete) {
        EXPECT_EQ(song->countChannels(), 3);
        EXPECT_EQ(song->orderAt(0), 0);
        EXPECT_NE(song->m_patterns[0], nullptr);
        EXPECT_EQ(song->m_samples[0].length, 64u);
        EXPECT_NE(song->m_samples[0].loopStart, nullptr);
      }
      AuMixer mixer;
      mixer.setMixRate(22050);
      std::unique_ptr<AuSongPlayer> player(song->createPlayer());
      ASSERT_NE(player, nullptr);
      player->setSong(song.get());
      player->attachMixer(&mixer);
      int16_t out[2000];
      int peak = 0;
      for (int i = 0; i < 4; ++i) {
        mixer.render(out, 2000);
        for (int16_t v : out) peak = std::max(peak, std::abs(int(v)));
      }
      if (complete) {
        EXPECT_GT(peak, 0) << "the whole song's first notes are silent";
      }
    }
    EXPECT_GT(loaded, 1) << "no prefix but the whole song loads";
  }
}

TEST(AuSong, LoadsFromAFile) {
  const std::vector<uint8_t> file = songw::writeIt(basicSong());
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "glintfall-au-song-test.it";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  }
  std::u16string wide;
  for (char c : path.string()) wide += char16_t(c);
  AuImpulseTrackerSong song;
  EXPECT_EQ(song.load(wide.c_str()), 0);
  EXPECT_TRUE(song.m_loaded);
  EXPECT_EQ(song.m_imageSize, file.size());
  EXPECT_EQ(song.unload(), 0);
  EXPECT_FALSE(song.m_loaded);
  EXPECT_EQ(song.m_orderList, nullptr);
  std::filesystem::remove(path);
}
