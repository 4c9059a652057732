// songc: compiles a song from our text form into an IT module.
//   songc SONG.txt OUT.it
// Prints the orders, sections, patterns and samples it made; exits 1 with "file:line: what" when
// the text is wrong, leaving no output file behind.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "song_text.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: songc SONG.txt OUT.it\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "songc: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  songc::CompiledSong song;
  std::string error;
  if (!songc::compileSong(text, song, error)) {
    std::fprintf(stderr, "%s:%s\n", argv[1], error.c_str() + (error.rfind("line ", 0) == 0 ? 4 : 0));
    return 1;
  }
  const std::vector<uint8_t> bytes = songw::writeIt(song.song);
  // Written beside the target and renamed over it, so a failed build never leaves half a song.
  const std::string temp = std::string(argv[2]) + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out.flush()) {
      std::fprintf(stderr, "songc: cannot write %s\n", temp.c_str());
      return 1;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, argv[2], ec);
  if (ec) {
    std::fprintf(stderr, "songc: cannot write %s\n", argv[2]);
    return 1;
  }
  size_t sampleBytes = 0;
  for (const auto& s : song.song.samples) sampleBytes += s.pcm.size() * 2;
  std::printf("songc: %s: %zu orders, %zu patterns, %zu instruments, %zu samples (%zu bytes), %zu bytes\n", argv[2],
              song.song.orders.size(), song.song.patterns.size(), song.song.instruments.size(), song.song.samples.size(),
              sampleBytes, bytes.size());
  for (const auto& s : song.sections) std::printf("songc:   section %s at order %d, %d orders\n", s.name.c_str(), s.start, s.length);
  return 0;
}
