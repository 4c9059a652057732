// Helpers for the tests of the game's song: reading the built song, and walking one section tick
// by tick through our player without mixing, to learn how long it plays before it comes back to
// its first order and which orders it passes.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <vector>

#include "au_song.h"
#include "au_song_player.h"

namespace song_walk {

inline std::filesystem::path builtSong() { return std::filesystem::path(GLINTFALL_BINARY_DIR) / "glintfall2-music.it"; }

inline std::vector<uint8_t> readBuiltSong() {
  std::ifstream in(builtSong(), std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Walk {
  long frames = -1;  // until the section is back at its start; -1 when it never came back
  std::set<int> orders;
  int tempo = 0;  // at the section's first row
};

// At most `limitSeconds` of playing from order `start` at 22050 Hz.
inline Walk walkSection(AuSong& song, int start, double limitSeconds = 1800) {
  Walk w;
  AuMixer mixer;
  mixer.setMixRate(22050);
  std::unique_ptr<AuSongPlayer> player(song.createPlayer());
  player->setSong(&song);
  player->attachMixer(&mixer);
  player->setOrder(start);
  int32_t n = player->runTick(0);
  w.tempo = player->tempo();
  long frames = 0;
  while (frames < long(limitSeconds * 22050)) {
    w.orders.insert(player->order());
    frames += n;
    n = player->runTick(n);
    if (player->order() == start && player->row() == 0 && player->tick() == 0) {
      w.frames = frames;
      break;
    }
  }
  return w;
}

}  // namespace song_walk
