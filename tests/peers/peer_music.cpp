// The game's song against openmpt123: it finds the same four sections (as sub-songs, since each
// loops on its own) and each lasts as long in its player as in ours.
#include <sstream>

#include "audio/song_walk.h"
#include "peer_audio.h"

using namespace peer_audio;

namespace {

// "Duration...: 16:00.000" of one sub-song, in seconds; -1 when openmpt123 has none.
double subsongSeconds(const std::string& file, int subsong, const TempDir& dir, int* subsongs) {
  const std::string out = dir / "info.txt";
  if (!run("openmpt123 --info --subsong " + std::to_string(subsong) + " " + file + " > " + out + " 2>&1")) return -1;
  const std::vector<uint8_t> text = readFile(out);
  std::istringstream in(std::string(text.begin(), text.end()));
  std::string line;
  double seconds = -1;
  while (std::getline(in, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    int minutes = 0, count = 0;
    double s = 0;
    if (line.rfind("Duration", 0) == 0 && std::sscanf(line.c_str() + colon + 1, "%d:%lf", &minutes, &s) == 2)
      seconds = minutes * 60 + s;
    if (line.rfind("Subsongs", 0) == 0 && std::sscanf(line.c_str() + colon + 1, "%d", &count) == 1 && subsongs) *subsongs = count;
  }
  return seconds;
}

}  // namespace

TEST(PeerMusic, SectionsLastAsLongAsInOpenmpt) {
  if (!haveProgram("openmpt123")) GTEST_SKIP() << "openmpt123 is not installed";
  const std::vector<uint8_t> bytes = song_walk::readBuiltSong();
  ASSERT_FALSE(bytes.empty());
  AuImpulseTrackerSong song;
  ASSERT_EQ(song.loadMemory(bytes.data(), bytes.size()), 0);
  TempDir dir;
  const int starts[] = {0, 120, 140, 201};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(starts[i]);
    int subsongs = 0;
    const double theirs = subsongSeconds(song_walk::builtSong().string(), i, dir, &subsongs);
    EXPECT_EQ(subsongs, 4);
    ASSERT_GT(theirs, 0);
    const song_walk::Walk ours = song_walk::walkSection(song, starts[i]);
    ASSERT_GT(ours.frames, 0);
    // Our ticks are whole frames (459 at tempo 120 where the exact length is 459.375).
    EXPECT_NEAR(double(ours.frames) / 22050.0, theirs, 0.05 + 0.0025 * theirs);
  }
}
