// The body of the tracker-song targets: a song of one format loaded from outside bytes, then
// played for a few seconds through a stereo mixer, with a restart part-way at an order position
// taken from the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "au_mixer.h"
#include "au_song.h"
#include "au_song_player.h"

template <class Song>
int FuzzSongBytes(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  Song song;
  if (song.loadMemory(data, size) != 0) return 0;
  AuMixer mixer;
  mixer.setMixRate(22050);
  mixer.setStereo(1);
  std::unique_ptr<AuSongPlayer> player(song.createPlayer());
  player->setSong(&song);
  player->attachMixer(&mixer);
  static int16_t out[2 * 2560];
  for (int i = 0; i < 26; ++i) {
    if (i == 13) {
      player->reset();
      player->setOrder(size > 200 ? data[200] : 0);
    }
    mixer.render(out, 2560);
  }
  return 0;
}
