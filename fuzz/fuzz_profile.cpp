// Fuzz target for the player profile as its database holds it: hostile bytes become the profile's
// state (its 'Afrm' record, without the record's header) and its nine 'apSV' saved-game records,
// which the profile reads through a record stream as the form-stack reader does. What a read
// leaves must then be safe to write, and reading what was written must give it back unchanged.
//
// Input: up to ten chunks, each a big-endian u16 length and that many bytes (cut at the end of
// the input): the profile's state, then the records of modes 0 to 8; a chunk that is not there
// leaves its record missing.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app_form_user.h"
#include "fuzz_folder.h"
#include "kz_database.h"
#include "kz_database_locations.h"
#include "kzf_data_stream.h"
#include "kzf_database.h"
#include "kzf_form_handler.h"
#include "wce_device.h"

namespace {

constexpr KZTypeCode kCreator = KZMakeTypeCode("KzG2");

// An open player database in a folder of its own (the current folder, where databases go when
// no save folder is named).
struct World {
  World() {
    if (!folder.ok()) return;
    wce::useRegistryMemory();
    KZSetProgramRegistryKey(u"Software\\GlintfallFuzz\\Profile");
    ok = db.create(u"Fuzz-G2User", kCreator, KZF_USER_DATABASE) == KZ_OK &&
         db.open(u"Fuzz-G2User", kCreator, KZF_USER_DATABASE, 0, 0) == KZ_OK;
  }
  void clear() {
    auto* core = dynamic_cast<CKZResourceDatabaseWin32*>(db.getDatabase());
    while (core && core->getEntryCount() > 0) {
      const KZDatabaseEntry& e = core->getEntry(0);
      if (db.removeRecord(e.type, e.id) != KZ_OK) std::abort();
    }
  }
  FuzzFolder folder{"profile"};
  CKZFRsrcDatabase db;
  bool ok = false;
};

// Reads (or writes) the profile through a record stream over 'Afrm' record 0.
KZFResult transfer(World& w, CAppUserForm& profile, bool writing) {
  uint8_t* record = w.db.lockRecord(KZF_FORM_RECORD, 0);
  const uint16_t size = w.db.recordSize(KZF_FORM_RECORD, 0);
  if (record == nullptr) return KZF_ERR_FAILED;
  KZFDataStream s = writing ? KZFRecordWriter(&w.db, record, size) : KZFRecordReader(&w.db, record, size);
  return profile.serializeState(s);
}

// The profile's fields and saved games, as comparable bytes.
std::vector<uint8_t> contents(CAppUserForm& p) {
  std::vector<uint8_t> out(CAppUserForm::kStateSize);
  KZFDataStream s = KZFMemoryWriter(out.data(), uint32_t(out.size()));
  if (p.serializeState(s) != KZF_OK) std::abort();
  for (uint32_t m = 0; m < CAppUserForm::kSavedModes; ++m) {
    out.push_back(uint8_t(p.savedGameSize(m) >> 8));
    out.push_back(uint8_t(p.savedGameSize(m)));
    if (p.savedGameSize(m) && p.savedGame(m) == nullptr) std::abort();
    out.insert(out.end(), p.savedGame(m), p.savedGame(m) + p.savedGameSize(m));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (!world.ok) return 0;
  world.clear();
  size_t at = 0;
  for (uint16_t chunk = 0; chunk < 10 && at + 2 <= size; ++chunk) {
    size_t length = size_t(data[at] << 8 | data[at + 1]);
    at += 2;
    if (length > size - at) length = size - at;
    const KZTypeCode type = chunk == 0 ? KZF_FORM_RECORD : CAppUserForm::kSavedGameRecord;
    const uint16_t id = chunk == 0 ? 0 : uint16_t(chunk - 1);
    // A record the database refuses is a missing one.
    (void)world.db.newRecord(type, id, uint32_t(length), data + at);
    at += length;
  }

  CAppUserForm read;
  if (transfer(world, read, false) != KZF_OK) return 0;
  // Held to the ranges the game uses.
  if (read.getCurrentPlanet() < 0 || read.getCurrentPlanet() > 15 || read.getCurrentPuzzle() < 0 ||
      read.getCurrentPuzzle() > 4 || uint32_t(read.getGameMode()) > 8 || read.getBoardOpacity() < 60 ||
      read.getBoardOpacity() > 100 || read.getScreensaverStyle() < 0 || read.getScreensaverStyle() > 2 ||
      read.m_name[10] != 0)
    std::abort();
  const std::vector<uint8_t> before = contents(read);

  // Written as the form-stack writer would, then read back.
  world.clear();
  KZFDataStream measure = KZFMeasuringStream();
  if (read.serializeState(measure) != KZF_OK) std::abort();
  if (world.db.newRecord(KZF_FORM_RECORD, 0, measure.position, nullptr) != KZ_OK) std::abort();
  if (transfer(world, read, true) != KZF_OK) std::abort();
  CAppUserForm again;
  if (transfer(world, again, false) != KZF_OK) std::abort();
  if (contents(again) != before) std::abort();
  return 0;
}
