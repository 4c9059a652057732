// IT songs from outside bytes, loaded and played (see fuzz_song.h).
#include "fuzz_song.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzSongBytes<AuImpulseTrackerSong>(data, size);
}
