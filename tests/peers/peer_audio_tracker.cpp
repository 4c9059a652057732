// Row timing and song length of our tracker players against openmpt123 rendering the same files:
// note onsets must fall on the same frames (within the rounding of the tick length) and the song
// must last as long. Not a comparison of the sound itself.
#include <cmath>
#include <memory>
#include <sstream>

#include "song_writer.h"
#include "au_song.h"
#include "au_song_player.h"
#include "peer_audio.h"

using namespace peer_audio;
using songw::Cell;

namespace {

// Short one-shot bursts on chosen rows, with tempo and speed changes, a skipped order entry and
// a pattern break; the song ends after its last order.
songw::Song timingSong() {
  songw::Song s;
  s.channels = 1;
  songw::Sample burst;
  for (int i = 0; i < 300; ++i) burst.pcm.push_back(int16_t((i / 6) % 2 ? 20000 : -20000));
  s.samples = {burst};
  songw::Pattern p0(16, 1), p1(16, 1), p2(8, 1);
  for (int r = 0; r < 16; r += 4) p0.at(r, 0) = Cell{60, 1, -1, 0, 0};
  p0.at(8, 0).command = 20;  // T80
  p0.at(8, 0).param = 80;
  p0.at(12, 0).command = 1;  // A4
  p0.at(12, 0).param = 4;
  p1.at(0, 0) = Cell{60, 1, -1, 0, 0};
  p1.at(3, 0) = Cell{60, 1, -1, 0, 0};
  p1.at(6, 0) = Cell{60, 1, -1, 3, 4};  // break to the next order's row 4
  p2.at(4, 0) = Cell{60, 1, -1, 0, 0};
  p2.at(6, 0) = Cell{60, 1, -1, 0, 0};
  s.patterns = {p0, p1, p2};
  s.orders = {0, 254, 1, 2};
  return s;
}

std::vector<long> onsets(const std::vector<int16_t>& pcm) {
  std::vector<long> out;
  long quiet = 1000;
  for (size_t i = 0; i < pcm.size(); ++i) {
    const int v = std::abs(int(pcm[i]));
    if (v > 1000 && quiet >= 200) out.push_back(long(i));
    quiet = v < 50 ? quiet + 1 : 0;
  }
  return out;
}

// Our rendering until the song comes back to its first order; returns the song's length in frames.
long renderOurs(AuSong& song, std::vector<int16_t>& pcm) {
  AuMixer mixer;
  mixer.setMixRate(22050);
  std::unique_ptr<AuSongPlayer> player(song.createPlayer());
  player->setSong(&song);
  player->attachMixer(&mixer);
  int16_t one;
  mixer.render(&one, 1);
  pcm.push_back(one);
  while (pcm.size() < 22050u * 60) {
    const int n = mixer.samplesToNextTick();
    const size_t at = pcm.size();
    pcm.resize(at + size_t(n));
    mixer.render(pcm.data() + at, n);
    mixer.render(&one, 1);
    if (player->order() == 0 && player->row() == 0 && player->tick() == 0) return long(pcm.size());
    pcm.push_back(one);
  }
  return -1;
}

double openmptSeconds(const std::string& file, const TempDir& dir) {
  if (!run("openmpt123 --info " + file + " > " + (dir / "info.txt") + " 2>&1")) return -1;
  const std::vector<uint8_t> text = readFile(dir / "info.txt");
  std::istringstream in(std::string(text.begin(), text.end()));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Duration", 0) != 0) continue;
    const size_t colon = line.find(':');
    int minutes = 0;
    double seconds = 0;
    if (std::sscanf(line.c_str() + colon + 1, "%d:%lf", &minutes, &seconds) == 2) return minutes * 60 + seconds;
  }
  return -1;
}

}  // namespace

TEST(PeerAudioTracker, RowTimingAndLengthMatchOpenmpt) {
  if (!haveProgram("openmpt123")) GTEST_SKIP() << "openmpt123 is not installed";
  TempDir dir;
  for (bool it : {true, false}) {
    SCOPED_TRACE(it ? "IT" : "S3M");
    const songw::Song s = timingSong();
    const std::vector<uint8_t> file = it ? songw::writeIt(s) : songw::writeS3m(s);
    const std::string path = dir / (it ? "song.it" : "song.s3m");
    writeFile(path, file);
    ASSERT_TRUE(run("openmpt123 --quiet --batch --stdout --samplerate 22050 --channels 1 --no-float --filter 1 "
                    "--ramping 0 " + path + " > " + (dir / "ref.raw") + " 2>/dev/null"));
    const std::vector<long> theirs = onsets(asS16(readFile(dir / "ref.raw")));
    const double seconds = openmptSeconds(path, dir);
    ASSERT_GT(seconds, 0);

    std::unique_ptr<AuSong> song;
    if (it) song = std::make_unique<AuImpulseTrackerSong>();
    else song = std::make_unique<AuScreamTrackerSong>();
    ASSERT_EQ(song->loadMemory(file.data(), file.size()), 0);
    std::vector<int16_t> pcm;
    const long length = renderOurs(*song, pcm);
    ASSERT_GT(length, 0);
    const std::vector<long> ours = onsets(pcm);

    ASSERT_GE(theirs.size(), 8u);
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t i = 0; i < ours.size(); ++i) {
      // Our ticks are whole frames (689 at tempo 80 where the exact length is 689.06).
      EXPECT_NEAR(double(ours[i]), double(theirs[i]), 8 + 0.002 * double(theirs[i])) << "onset " << i;
    }
    EXPECT_NEAR(double(length) / 22050.0, seconds, 0.01 + 0.002 * seconds);
  }
}
