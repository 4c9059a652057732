// Builders for the resource kinds the manager and the sources read ('aRIL', 'aGML', 'aSTH',
// 'aSTB'), written byte by byte in their big-endian layouts, a resource database file maker, and
// a resource's content as text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "byte_order.h"
#include "kz_database.h"
#include "kz_resource_manager.h"
#include "storage_test_support.h"

namespace resource_test {

using Bytes = std::vector<uint8_t>;

// A resource's bytes as text, or "(none)"; the resource is released.
inline std::string contentOf(std::unique_ptr<KZResource> r) {
  if (r == nullptr) return "(none)";
  return std::string(reinterpret_cast<const char*>(r->data), r->size);
}

struct Remap {
  uint16_t mode;
  KZTypeCode type;
  uint16_t language;
  uint16_t id;
  uint16_t replacement;
};

// An 'aRIL' with entries of `stride` bytes (12 and more; the rest is padding).
inline Bytes aRIL(const std::vector<Remap>& entries, uint16_t stride = 12) {
  Bytes b;
  wce::appendBE16(b, 0);
  wce::appendBE16(b, uint16_t(entries.size()));
  wce::appendBE16(b, stride);
  for (const Remap& e : entries) {
    wce::appendBE16(b, e.mode);
    wce::appendBE32(b, e.type);
    wce::appendBE16(b, e.language);
    wce::appendBE16(b, e.id);
    wce::appendBE16(b, e.replacement);
    for (int i = 12; i < stride; ++i) b.push_back(0xAA);
  }
  return b;
}

inline Bytes aGML(const std::vector<uint16_t>& modes) {
  Bytes b;
  for (uint16_t m : modes) {
    wce::appendBE16(b, m);
    for (int i = 0; i < 8; ++i) b.push_back(0x55);
  }
  return b;
}

struct Language {
  uint16_t language;
  uint8_t variant;
  uint16_t firstBlock;
};

inline Bytes aSTH(uint16_t blocks, const std::vector<Language>& languages) {
  Bytes b;
  wce::appendBE16(b, blocks);
  b.push_back(0);
  wce::appendBE16(b, uint16_t(languages.size()));
  for (const Language& l : languages) {
    wce::appendBE16(b, l.language);
    b.push_back(l.variant);
    wce::appendBE16(b, l.firstBlock);
  }
  return b;
}

// An 'aSTB' block; the entries must come sorted by id. Texts are ANSI bytes.
inline Bytes aSTB(const std::vector<std::pair<uint16_t, std::string>>& strings) {
  Bytes b;
  b.push_back(uint8_t(strings.size()));
  uint16_t offset = uint16_t(1 + 6 * strings.size());
  for (const auto& s : strings) {
    wce::appendBE16(b, s.first);
    wce::appendBE16(b, offset);
    wce::appendBE16(b, uint16_t(s.second.size()));
    offset = uint16_t(offset + s.second.size());
  }
  for (const auto& s : strings) b.insert(b.end(), s.second.begin(), s.second.end());
  return b;
}

struct Entry {
  KZTypeCode type;
  uint16_t id;
  Bytes data;
};

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline void putResourceDatabase(const std::filesystem::path& file, const WCHAR* name, KZTypeCode creator,
                                KZTypeCode type, const std::vector<Entry>& entries) {
  std::filesystem::create_directories(file.parent_path());
  KZDatabaseHeader h = KZNewDatabaseHeader(name, creator, type, 9);
  std::vector<KZDatabaseImageEntry> list;
  for (const Entry& e : entries) list.push_back({e.type, e.id, 0, e.data.data(), uint32_t(e.data.size())});
  Bytes image;
  ASSERT_EQ(KZBuildDatabaseImage(h, list.data(), list.size(), true, image), KZ_OK);
  storage_test::writeFile(file, image);
}

}  // namespace resource_test
