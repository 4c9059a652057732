// The sound-effect recipes from outside bytes: parsed, and when that succeeds rendered (short
// sounds only, to keep each input quick).
#include <cstdint>
#include <string>

#include "effects.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::vector<soundgen::SoundRecipe> recipes;
  std::string error;
  if (!soundgen::parseSounds(std::string(reinterpret_cast<const char*>(data), size), recipes, error)) return 0;
  for (soundgen::SoundRecipe& r : recipes) {
    if (r.length * r.rate * double(r.voices.size()) > 400000) continue;
    soundgen::renderSound(r);
  }
  return 0;
}
