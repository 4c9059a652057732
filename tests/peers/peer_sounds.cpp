// The game's sound effects as other programs read them: sox takes every WAV and Ogg Vorbis effect
// the build made as mono at its rate, as long as our device plays it.
#include <fstream>
#include <sstream>

#include "peer_audio.h"

using namespace peer_audio;

TEST(PeerSounds, SoxReadsEveryWavAndVorbisEffect) {
  if (!haveProgram("soxi")) GTEST_SKIP() << "sox is not installed";
  const std::filesystem::path dir = std::filesystem::path(GLINTFALL_BINARY_DIR) / "sounds";
  std::ifstream in(dir / "sounds.manifest");
  ASSERT_TRUE(in);
  TempDir tmp;
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    std::string type, file;
    int id = 0;
    if (line.empty() || line[0] == '#' || !(w >> type >> id >> file) || type == "aPCM") continue;
    SCOPED_TRACE(file);
    // Our own renders of the same effects, through the device, lie beside them.
    const std::string path = (dir / file).string(), ours = (dir.parent_path() / "sounds-rendered" / file).replace_extension(".wav").string();
    ASSERT_TRUE(run("soxi -c " + path + " > " + (tmp / "c.txt") + " && soxi -D " + path + " > " + (tmp / "d.txt")));
    const std::vector<uint8_t> c = readFile(tmp / "c.txt"), d = readFile(tmp / "d.txt");
    EXPECT_EQ(std::string(c.begin(), c.end()), "1\n");
    const double seconds = std::atof(std::string(d.begin(), d.end()).c_str());
    EXPECT_GT(seconds, 0.03);
    if (std::filesystem::exists(ours)) {
      ASSERT_TRUE(run("soxi -D " + ours + " > " + (tmp / "o.txt")));
      const std::vector<uint8_t> o = readFile(tmp / "o.txt");
      EXPECT_NEAR(std::atof(std::string(o.begin(), o.end()).c_str()), seconds, 0.015 + 0.01 * seconds);
    }
    ++checked;
  }
  EXPECT_GE(checked, 10);
}
