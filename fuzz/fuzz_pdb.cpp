// Fuzz target for database files: the whole-file parser with a rebuild that must parse back to
// the same entries, and the file-based open, whole and lazy, reading every entry.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "byte_order.h"
#include "fuzz_folder.h"
#include "kz_database.h"

namespace {

void checkParse(const uint8_t* data, size_t size, bool resource) {
  KZDatabaseHeader header;
  std::vector<KZDatabaseImageEntry> entries;
  if (KZParseDatabaseImage(data, size, resource, header, entries) != KZ_OK) return;
  uint64_t sum = 0;
  for (const KZDatabaseImageEntry& e : entries) {
    // Every entry lies within the input.
    if (e.data < data || e.data + e.size > data + size) std::abort();
    for (uint32_t i = 0; i < e.size; ++i) sum += e.data[i];
  }
  std::vector<uint8_t> rebuilt;
  if (KZBuildDatabaseImage(header, entries.data(), entries.size(), resource, rebuilt) != KZ_OK) std::abort();
  KZDatabaseHeader again;
  std::vector<KZDatabaseImageEntry> back;
  if (KZParseDatabaseImage(rebuilt.data(), rebuilt.size(), resource, again, back) != KZ_OK) std::abort();
  if (back.size() != entries.size()) std::abort();
  for (size_t i = 0; i < back.size(); ++i) {
    if (back[i].size != entries[i].size || back[i].type != entries[i].type || back[i].id != entries[i].id ||
        (back[i].size && std::memcmp(back[i].data, entries[i].data, back[i].size) != 0))
      std::abort();
  }
  (void)sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The current folder is one of the places open searches; the input is put there as a file.
  static FuzzFolder folder("pdb");
  checkParse(data, size, true);
  checkParse(data, size, false);
  if (!folder.ok() || size < KZDatabaseFormat::kCreator + 4) return 0;

  FILE* f = std::fopen("Fuzz.pdb", "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  KZTypeCode type = wce::getBE32(data + KZDatabaseFormat::kType);
  KZTypeCode creator = wce::getBE32(data + KZDatabaseFormat::kCreator);
  for (uint8_t lazy : {0, 1}) {
    CKZResourceDatabaseWin32 db;
    if (db.open(u"Fuzz", creator, type, lazy, 1) != KZ_OK) continue;
    for (uint16_t i = 0; i < db.getEntryCount(); ++i) {
      const KZDatabaseEntry& e = db.getEntry(i);
      uint8_t* d = db.getResource(e.type, e.id);
      uint32_t n = db.getResourceLength(e.type, e.id);
      if (d != nullptr && n > 0) {
        volatile uint8_t last = d[n - 1];
        (void)last;
      }
    }
    db.unloadAllResources();
    db.close();
  }
  CKZRecordDatabaseWin32 records;
  if (records.open(u"Fuzz", creator, type, 1) == KZ_OK) {
    for (uint16_t i = 0; i < records.getRecordCount(); ++i) {
      uint8_t* d = records.getRecord(i);
      uint16_t n = records.getRecordSize(i);
      if (d != nullptr && n > 0) {
        volatile uint8_t last = d[n - 1];
        (void)last;
      }
    }
    records.deleteDatabase();
  }
  std::remove("Fuzz.pdb");
  std::remove("Fuzz.pdb.bak");
  return 0;
}
