// soundgen: synthesises the game's sound effects from their recipes into sample resources.
//   soundgen RECIPES OUTDIR
// Writes one file per sound into OUTDIR and OUTDIR/sounds.manifest with a line "TYPE ID FILE"
// per sound, the manifest form the resource-database tool reads. Exits 1 with "file:line: what"
// when a recipe is wrong.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "effects.h"
#include "encoders.h"

namespace fs = std::filesystem;

namespace {

struct SoundResource {
  const char* type;  // 'WAVE', 'aPCM' or 'OGGV'
  std::string file;  // ID-NAME.wav / .apcm / .ogg
  std::vector<uint8_t> bytes;
};

bool encodeSound(const soundgen::SoundRecipe& r, SoundResource& out) {
  using namespace soundgen;
  const std::vector<int16_t> pcm = renderSound(r);
  const std::string base = std::to_string(r.id) + "-" + r.name;
  switch (r.format) {
    case Format::Wave16:
    case Format::Wave8:
      out.type = "WAVE";
      out.file = base + ".wav";
      out.bytes = encodeWav(pcm, r.rate, r.format == Format::Wave8 ? 8 : 16);
      break;
    case Format::Adpcm:
      out.type = "aPCM";
      out.file = base + ".apcm";
      out.bytes = encodeAdpcm(pcm);
      break;
    case Format::Ogg:
      out.type = "OGGV";
      out.file = base + ".ogg";
      out.bytes = encodeVorbis(pcm, r.rate, 0.4f);
      break;
  }
  return !out.bytes.empty();
}

// Written beside its name and renamed over it, so a failed run leaves no half file.
bool writeFile(const fs::path& p, const void* data, size_t size) {
  const fs::path temp = p.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    if (!out.flush()) return false;
  }
  std::error_code ec;
  fs::rename(temp, p, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: soundgen RECIPES OUTDIR\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "soundgen: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<soundgen::SoundRecipe> recipes;
  std::string error;
  if (!soundgen::parseSounds(text, recipes, error)) {
    std::fprintf(stderr, "%s:%s\n", argv[1], error.c_str() + (error.rfind("line ", 0) == 0 ? 4 : 0));
    return 1;
  }
  std::error_code ec;
  fs::create_directories(argv[2], ec);
  std::string manifest = "# Sample resources made by soundgen from " + fs::path(argv[1]).filename().string() + "\n";
  for (const soundgen::SoundRecipe& r : recipes) {
    SoundResource res;
    if (!encodeSound(r, res)) {
      std::fprintf(stderr, "%s:%d: sound %s could not be encoded\n", argv[1], r.line, r.name.c_str());
      return 1;
    }
    if (!writeFile(fs::path(argv[2]) / res.file, res.bytes.data(), res.bytes.size())) {
      std::fprintf(stderr, "soundgen: cannot write %s\n", res.file.c_str());
      return 1;
    }
    manifest += std::string(res.type) + " " + std::to_string(r.id) + " " + res.file + "\n";
  }
  if (!writeFile(fs::path(argv[2]) / "sounds.manifest", manifest.data(), manifest.size())) {
    std::fprintf(stderr, "soundgen: cannot write the manifest\n");
    return 1;
  }
  std::printf("soundgen: %zu sounds into %s\n", recipes.size(), argv[2]);
  return 0;
}
