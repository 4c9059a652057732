// The song compiler's text form from outside bytes: compiled, and when that succeeds written as IT
// and loaded back by our loader.
#include <cstdint>
#include <string>

#include "au_song.h"
#include "song_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  songc::CompiledSong song;
  std::string error;
  if (!songc::compileSong(std::string(reinterpret_cast<const char*>(data), size), song, error)) return 0;
  const std::vector<uint8_t> file = songw::writeIt(song.song);
  AuImpulseTrackerSong loaded;
  loaded.loadMemory(file.data(), file.size());
  return 0;
}
