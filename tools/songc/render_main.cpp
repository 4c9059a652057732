// songrender: plays an IT or S3M song through our own player and mixer into a WAV file, the way
// the game hears it (22050 Hz, four effect channels before the music, the music volume of a
// device at full volume), for listening and for inspection with other tools.
//   songrender SONG OUT.wav [--order N] [--seconds S] [--stereo] [--volume V]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "au_song.h"
#include "au_song_player.h"
#include "byte_order.h"

namespace {


}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: songrender SONG OUT.wav [--order N] [--seconds S] [--stereo] [--volume V]\n");
    return 2;
  }
  int order = 0, volume = 64;
  double seconds = 60;
  bool stereo = false;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--stereo") stereo = true;
    else if (a == "--order" && i + 1 < argc) order = std::atoi(argv[++i]);
    else if (a == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
    else if (a == "--volume" && i + 1 < argc) volume = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr, "songrender: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t n = std::strlen(argv[1]);
  std::unique_ptr<AuSong> song;
  if (n > 4 && std::strcmp(argv[1] + n - 4, ".s3m") == 0) song = std::make_unique<AuScreamTrackerSong>();
  else song = std::make_unique<AuImpulseTrackerSong>();
  if (file.empty() || song->loadMemory(file.data(), file.size()) != 0) {
    std::fprintf(stderr, "songrender: cannot load %s\n", argv[1]);
    return 1;
  }
  AuMixer mixer;
  mixer.setMixRate(22050);
  mixer.setStereo(stereo ? 1 : 0);
  std::unique_ptr<AuSongPlayer> player(song->createPlayer());
  player->setSong(song.get());
  player->setFirstMusicChannel(4);
  player->attachMixer(&mixer);
  player->setVolume(uint16_t(volume));
  player->setOrder(order);
  const int width = stereo ? 2 : 1;
  const size_t frames = size_t(std::max(seconds, 0.0) * 22050);
  std::vector<int16_t> pcm(frames * size_t(width));
  mixer.render(pcm.data(), int(frames));

  std::vector<uint8_t> out;
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  wce::appendLE32(out, uint32_t(36 + pcm.size() * 2));
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  wce::appendLE32(out, 16);
  wce::appendLE16(out, 1);
  wce::appendLE16(out, uint16_t(width));
  wce::appendLE32(out, 22050);
  wce::appendLE32(out, uint32_t(22050 * 2 * width));
  wce::appendLE16(out, uint16_t(2 * width));
  wce::appendLE16(out, 16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  wce::appendLE32(out, uint32_t(pcm.size() * 2));
  for (int16_t v : pcm) wce::appendLE16(out, uint16_t(v));
  std::ofstream(argv[2], std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  return 0;
}
