// Fuzz target for the high-score tables stored in a settings file: the file's bytes (plain or
// "COMPR") loaded as the document, every one of the game's table ids read into tables of the
// game's length and of a length the input picks, and a table that reads is written and must read
// back the same.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "kz_highscores.h"
#include "kz_savefile.h"

namespace {

void readBack(KZSaveSection* root, const KZHighscoreTable& t, uint16_t id) {
  if (KZWriteHighscoreTableTo(root, &t, id) != KZ_OK) std::abort();
  std::unique_ptr<KZHighscoreTable> again = KZCreateHighscoreTable(t.length, 0);
  if (!again || KZReadHighscoreTableFrom(root, again.get(), id) != KZ_OK) std::abort();
  if (again->checksum != t.checksum || again->lastHighscorePosition != t.lastHighscorePosition ||
      again->sortFlag != t.sortFlag || again->encodingVersion != t.encodingVersion)
    std::abort();
  for (uint16_t i = 0; i < t.length; ++i)
    if (again->entries[i].score != t.entries[i].score || again->entries[i].userData != t.entries[i].userData)
      std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks a second table length; the rest is the file.
  const uint16_t otherLength = data[0];
  KZSaveFile file;
  if (file.create(u"Glintfall2-Settings", 1) != KZ_OK) std::abort();
  if (file.loadFromMemory(data + 1, size - 1) != KZ_OK) return 0;
  std::unique_ptr<KZSaveSection> root = file.getRootSection();
  if (!root) std::abort();
  for (uint16_t id = 0x6830; id < 0x6830 + 9; ++id) {
    for (uint16_t length : {uint16_t(10), otherLength}) {
      std::unique_ptr<KZHighscoreTable> t = KZCreateHighscoreTable(length, 0);
      if (!t) std::abort();
      const KZErrorCode r = KZReadHighscoreTableFrom(root.get(), t.get(), id);
      if (r != KZ_OK && r != KZ_ERR_CHECKSUM && r != KZ_ERR_WRONG_LENGTH) std::abort();
      if (r != KZ_OK) continue;
      // What was read ranks and takes scores like any table.
      volatile int16_t rank = KZGetHighscorePosition(t.get(), 12345);
      (void)rank;
      readBack(root.get(), *t, uint16_t(id + 100));
    }
  }
  return 0;
}
