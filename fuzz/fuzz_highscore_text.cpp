// Fuzz target for the default high-score texts: the bytes as 16-bit characters parsed with the
// game's table length and with the largest count a text may give; a table that is made has the
// length its count gave and every name terminated within its field.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kz_highscores.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<WCHAR> text(size / 2);
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * sizeof(WCHAR));
  for (uint16_t maxCount : {uint16_t(10), KZ_HIGHSCORE_MAX_DEFAULT_COUNT}) {
    std::unique_ptr<KZHighscoreTable> t = KZParseHighscoreText(text.data(), text.size(), maxCount);
    if (!t) continue;
    if (t->length > maxCount) std::abort();
    for (uint16_t i = 0; i < t->length; ++i) {
      const KZHighscoreEntry& e = t->entries[i];
      bool terminated = false;
      for (WCHAR c : e.name) terminated = terminated || c == 0;
      if (!terminated) std::abort();
    }
  }
  return 0;
}
