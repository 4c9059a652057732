// Resource and record database files (see kz_database.h).
#include "kz_database.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "byte_order.h"
#include "kz_stored_file.h"
#include "wce.h"

namespace {

namespace F = KZDatabaseFormat;

constexpr size_t kMaxStoredNameLength = F::kNameSize - 1;

size_t wideLength(const WCHAR* s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

void clearHeader(KZDatabaseHeader& h) { std::memset(&h, 0, sizeof(h)); }

// A name that create can store faithfully: 31 characters at most, each within one byte, since the
// header keeps only the low byte of each character and open compares the stored name.
bool storableName(const WCHAR* name) {
  size_t n = wideLength(name);
  if (n == 0 || n > kMaxStoredNameLength) return false;
  for (size_t i = 0; i < n; ++i)
    if (name[i] > 0xFF) return false;
  return true;
}

// Allocates an entry's buffer; zero-length entries get one byte so that "loaded" stays non-null.
std::unique_ptr<uint8_t[]> allocate(uint32_t size) {
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size ? size : 1]());
}

// The file's length, with the position back at the start; -1 when it cannot be found.
int64_t fileLength(FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  long n = std::ftell(f);
  if (n < 0 || std::fseek(f, 0, SEEK_SET) != 0) return -1;
  return n;
}

bool readAt(FILE* f, uint64_t offset, uint8_t* out, size_t size) {
  if (size == 0) return true;
  if (offset > uint64_t(INT32_MAX) || std::fseek(f, long(offset), SEEK_SET) != 0) return false;
  return std::fread(out, 1, size, f) == size;
}

// The header's name compared with the requested one without regard to case.
bool nameMatches(const uint8_t* header, const WCHAR* name) {
  WCHAR stored[F::kNameSize + 1];
  for (size_t i = 0; i < F::kNameSize; ++i) stored[i] = WCHAR(header[F::kName + i]);
  stored[F::kNameSize] = 0;
  return _wcsicmp(stored, name) == 0;
}

// readImage's answer for a whole header of some other database under the name asked for.
constexpr KZErrorCode kOtherDatabase = KZ_ERR_WRONG_LENGTH;

// True when a header names the database asked for.
bool headerMatches(const uint8_t* header, const WCHAR* name, KZTypeCode creator, KZTypeCode type, uint8_t anyName) {
  if (wce::getBE32(header + F::kType) != type || wce::getBE32(header + F::kCreator) != creator) return false;
  return anyName || nameMatches(header, name);
}

// Finds the first location whose file is the database asked for. A lazy open (read-only use, as
// of the program's content) passes over a file of that name that is some other database. A full
// open (a database that is saved again) takes the first file of that name: one that does not read
// as the database asked for is damaged, and is dealt with as such rather than passed over, so that
// no later save of the name rotates it into the backup.
bool findInLocations(CKZCoreDatabaseWin32& core, const WCHAR* name, KZTypeCode creator, KZTypeCode type,
                     uint8_t anyName, uint8_t lazy, WCHAR* pathOut) {
  for (KZStorageLocation loc = 0; loc < KZ_LOCATION_COUNT; ++loc) {
    if (core.buildPath(pathOut, name, 1, loc, 0) == nullptr) continue;
    KZRestoreInterruptedReplace(pathOut);
    if (!lazy) {
      if (GetFileAttributesW(pathOut) != INVALID_FILE_ATTRIBUTES) return true;
      continue;
    }
    FILE* f = _wfopen(pathOut, u"rb");
    if (f == nullptr) continue;
    uint8_t header[KZ_DATABASE_HEADER_SIZE];
    bool read = std::fread(header, 1, sizeof(header), f) == sizeof(header);
    std::fclose(f);
    if (read && headerMatches(header, name, creator, type, anyName)) return true;
  }
  pathOut[0] = 0;
  return false;
}

// Reads a whole database file for a full open and checks that it is the one asked for: KZ_OK,
// KZ_ERR_DB_NOT_FOUND (gone meanwhile), KZ_ERR_READ_FAILED (a read error), KZ_ERR_CHECKSUM
// (damaged at the header or the entry table) or kOtherDatabase.
KZErrorCode readImage(const WCHAR* path, const WCHAR* name, KZTypeCode creator, KZTypeCode type, uint8_t anyName,
                      bool resource, std::vector<uint8_t>& image, KZDatabaseHeader& header,
                      std::vector<KZDatabaseImageEntry>& parsed) {
  KZErrorCode r = KZReadStoredFile(path, KZ_DATABASE_MAX_FILE_SIZE, image);
  if (r != KZ_OK) return r;
  if (image.size() < KZ_DATABASE_HEADER_SIZE) return KZ_ERR_CHECKSUM;
  if (!headerMatches(image.data(), name, creator, type, anyName)) return kOtherDatabase;
  if (KZParseDatabaseImage(image.data(), image.size(), resource, header, parsed) != KZ_OK) return KZ_ERR_CHECKSUM;
  return KZ_OK;
}

// True when "<path>.bak" begins with the header of the database asked for.
bool backupMatches(const WCHAR* path, const WCHAR* name, KZTypeCode creator, KZTypeCode type, uint8_t anyName) {
  std::u16string backup = std::u16string(path) + u".bak";
  FILE* f = _wfopen(backup.c_str(), u"rb");
  if (f == nullptr) return false;
  uint8_t header[KZ_DATABASE_HEADER_SIZE];
  bool read = std::fread(header, 1, sizeof(header), f) == sizeof(header);
  std::fclose(f);
  return read && headerMatches(header, name, creator, type, anyName);
}

// A full open: the checked image goes to `use`. A damaged file is kept aside and its backup, put in
// its place, is read instead; only what loaded counts as a good copy. KZ_OK, KZ_ERR_DB_NOT_FOUND,
// KZ_ERR_READ_FAILED (the file is left as it is), KZ_ERR_CHECKSUM (damaged, with no readable
// backup: the damaged copy is kept aside) or the failure of `use` (no memory).
template <typename Use>
KZErrorCode openWhole(const WCHAR* path, const WCHAR* name, KZTypeCode creator, KZTypeCode type, uint8_t anyName,
                      bool resource, Use use) {
  // The file, then its backup; a third copy appears only if something else wrote one meanwhile.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::vector<uint8_t> image;
    KZDatabaseHeader header;
    std::vector<KZDatabaseImageEntry> parsed;
    KZErrorCode r = readImage(path, name, creator, type, anyName, resource, image, header, parsed);
    if (r == KZ_OK) {
      r = use(image, header, parsed);
      if (r == KZ_OK) KZMarkStoredFileGood(path);
      return r;
    }
    if (r == kOtherDatabase) {
      // Some other database under this name. Beside a backup of the one asked for, it is that
      // one damaged in its header. Without one it is left alone, but it never becomes a backup:
      // a save under this name keeps it aside first.
      if (!backupMatches(path, name, creator, type, anyName)) {
        KZMarkStoredFileUnusable(path);
        return KZ_ERR_DB_NOT_FOUND;
      }
      r = KZ_ERR_CHECKSUM;
    }
    if (r != KZ_ERR_CHECKSUM) return r;
    if (KZSetDamagedFileAside(path) != KZ_OK) return KZ_ERR_CHECKSUM;
  }
  return KZ_ERR_CHECKSUM;
}

// A new database file: the header with no entries, then the gap.
KZErrorCode writeNewFile(CKZCoreDatabaseWin32& core, const WCHAR* name, KZTypeCode creator, KZTypeCode type,
                         uint16_t attributes, WCHAR* pathOut) {
  if (!storableName(name)) return KZ_ERR_FAILED;
  if (core.buildPath(pathOut, name, 1, KZ_LOCATION_SAVE_DIR, 1) == nullptr &&
      core.buildPath(pathOut, name, 1, KZ_LOCATION_CURRENT, 1) == nullptr)
    return KZ_ERR_FAILED;
  KZDatabaseHeader header = KZNewDatabaseHeader(name, creator, type, attributes);
  std::vector<uint8_t> image;
  if (KZBuildDatabaseImage(header, nullptr, 0, attributes == KZ_RESOURCE_DATABASE_ATTRIBUTES, image) != KZ_OK)
    return KZ_ERR_FAILED;
  KZErrorCode r = KZReplaceFile(pathOut, image.data(), image.size());
  // An empty database is no copy worth keeping: the first save replaces it without a backup.
  if (r == KZ_OK) KZMarkStoredFileNew(pathOut);
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

KZDatabaseHeader KZNewDatabaseHeader(const WCHAR* name, KZTypeCode creator, KZTypeCode type, uint16_t attributes) {
  KZDatabaseHeader h;
  clearHeader(h);
  size_t n = name ? wideLength(name) : 0;
  if (n > kMaxStoredNameLength) n = kMaxStoredNameLength;
  for (size_t i = 0; i < n; ++i) h.name[i] = WCHAR(uint8_t(name[i]));
  h.attributes = attributes;
  h.version = 1;
  h.type = type;
  h.creator = creator;
  return h;
}

void KZDecodeDatabaseHeader(const uint8_t* b, KZDatabaseHeader& h) {
  clearHeader(h);
  for (size_t i = 0; i < F::kNameSize && b[F::kName + i] != 0; ++i) h.name[i] = WCHAR(b[F::kName + i]);
  h.attributes = wce::getBE16(b + F::kAttributes);
  h.version = wce::getBE16(b + F::kVersion);
  h.creationDate = wce::getBE32(b + F::kCreationDate);
  h.modificationDate = wce::getBE32(b + F::kModificationDate);
  h.lastBackupDate = wce::getBE32(b + F::kLastBackupDate);
  h.modificationNumber = wce::getBE32(b + F::kModificationNumber);
  h.appInfoId = wce::getBE32(b + F::kAppInfoId);
  h.sortInfoId = wce::getBE32(b + F::kSortInfoId);
  h.type = wce::getBE32(b + F::kType);
  h.creator = wce::getBE32(b + F::kCreator);
  h.uniqueIdSeed = wce::getBE32(b + F::kUniqueIdSeed);
  h.nextRecordListId = wce::getBE32(b + F::kNextRecordListId);
  h.count = wce::getBE16(b + F::kEntryCount);
}

void KZEncodeDatabaseHeader(const KZDatabaseHeader& h, uint8_t* b) {
  std::memset(b, 0, KZ_DATABASE_HEADER_SIZE);
  for (size_t i = 0; i < kMaxStoredNameLength && h.name[i] != 0; ++i) b[F::kName + i] = uint8_t(h.name[i]);
  wce::putBE16(b + F::kAttributes, h.attributes);
  wce::putBE16(b + F::kVersion, h.version);
  wce::putBE32(b + F::kCreationDate, h.creationDate);
  wce::putBE32(b + F::kModificationDate, h.modificationDate);
  wce::putBE32(b + F::kLastBackupDate, h.lastBackupDate);
  wce::putBE32(b + F::kModificationNumber, h.modificationNumber);
  wce::putBE32(b + F::kAppInfoId, h.appInfoId);
  wce::putBE32(b + F::kSortInfoId, h.sortInfoId);
  wce::putBE32(b + F::kType, h.type);
  wce::putBE32(b + F::kCreator, h.creator);
  wce::putBE32(b + F::kUniqueIdSeed, h.uniqueIdSeed);
  wce::putBE32(b + F::kNextRecordListId, h.nextRecordListId);
  wce::putBE16(b + F::kEntryCount, h.count);
}

KZErrorCode KZDecodeDatabaseTable(const uint8_t* table, uint16_t count, bool resource, uint64_t length,
                                  std::vector<KZDatabaseEntryInfo>& entries) {
  entries.clear();
  const size_t entrySize = resource ? KZ_RESOURCE_ENTRY_SIZE : KZ_RECORD_ENTRY_SIZE;
  const uint64_t tableEnd = KZ_DATABASE_HEADER_SIZE + uint64_t(entrySize) * count;
  if (tableEnd > length) return KZ_ERR_FAILED;
  try {
    entries.resize(count);
  } catch (const std::bad_alloc&) {
    return KZ_ERR_FAILED;
  }
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* e = table + size_t(i) * entrySize;
    KZDatabaseEntryInfo& info = entries[i];
    if (resource) {
      info.type = wce::getBE32(e + F::kResourceType);
      info.id = wce::getBE16(e + F::kResourceId);
      info.offset = wce::getBE32(e + F::kResourceOffset);
      info.attributes = 0;
    } else {
      info.type = 0;
      info.id = 0;
      info.offset = wce::getBE32(e + F::kRecordOffset);
      info.attributes = e[F::kRecordAttributes];
    }
    // Data never overlap the table, never run backwards, and never start past the file's end.
    if (info.offset < tableEnd || info.offset > length || (i > 0 && info.offset < entries[i - 1].offset)) {
      entries.clear();
      return KZ_ERR_FAILED;
    }
  }
  for (uint16_t i = 0; i < count; ++i) {
    uint64_t end = (i + 1 < count) ? entries[i + 1].offset : length;
    entries[i].size = uint32_t(end - entries[i].offset);
  }
  return KZ_OK;
}

KZErrorCode KZBuildDatabaseImage(const KZDatabaseHeader& header, const KZDatabaseImageEntry* entries, size_t count,
                                 bool resource, std::vector<uint8_t>& out) {
  out.clear();
  if (count > KZ_DATABASE_MAX_ENTRIES || (count > 0 && entries == nullptr)) return KZ_ERR_FAILED;
  const size_t entrySize = resource ? KZ_RESOURCE_ENTRY_SIZE : KZ_RECORD_ENTRY_SIZE;
  uint64_t total = KZ_DATABASE_HEADER_SIZE + uint64_t(entrySize) * count + KZ_DATABASE_GAP_SIZE;
  for (size_t i = 0; i < count; ++i) {
    if (entries[i].data == nullptr && entries[i].size > 0) return KZ_ERR_FAILED;
    total += entries[i].size;
  }
  if (total > UINT32_MAX) return KZ_ERR_FAILED;
  try {
    out.assign(size_t(total), 0);
  } catch (const std::bad_alloc&) {
    return KZ_ERR_FAILED;
  }
  KZDatabaseHeader h = header;
  h.count = uint16_t(count);
  KZEncodeDatabaseHeader(h, out.data());
  uint32_t offset = uint32_t(KZ_DATABASE_HEADER_SIZE + entrySize * count + KZ_DATABASE_GAP_SIZE);
  uint8_t* e = out.data() + KZ_DATABASE_HEADER_SIZE;
  for (size_t i = 0; i < count; ++i, e += entrySize) {
    if (resource) {
      wce::putBE32(e + F::kResourceType, entries[i].type);
      wce::putBE16(e + F::kResourceId, entries[i].id);
      wce::putBE32(e + F::kResourceOffset, offset);
    } else {
      wce::putBE32(e + F::kRecordOffset, offset);
      e[F::kRecordAttributes] = entries[i].attributes;
      // The unique id stays zero.
    }
    if (entries[i].size > 0) std::memcpy(out.data() + offset, entries[i].data, entries[i].size);
    offset += entries[i].size;
  }
  return KZ_OK;
}

KZErrorCode KZParseDatabaseImage(const uint8_t* bytes, size_t size, bool resource, KZDatabaseHeader& header,
                                 std::vector<KZDatabaseImageEntry>& entries) {
  entries.clear();
  clearHeader(header);
  if (bytes == nullptr || size < KZ_DATABASE_HEADER_SIZE) return KZ_ERR_FAILED;
  KZDecodeDatabaseHeader(bytes, header);
  std::vector<KZDatabaseEntryInfo> infos;
  if (KZDecodeDatabaseTable(bytes + KZ_DATABASE_HEADER_SIZE, header.count, resource, size, infos) != KZ_OK)
    return KZ_ERR_FAILED;
  entries.resize(infos.size());
  for (size_t i = 0; i < infos.size(); ++i)
    entries[i] = {infos[i].type, infos[i].id, infos[i].attributes, bytes + infos[i].offset, infos[i].size};
  return KZ_OK;
}

// ---------------------------------------------------------------------------------------------

CKZResourceDatabase::CKZResourceDatabase() = default;
CKZResourceDatabase::~CKZResourceDatabase() = default;
CKZRecordDatabase::CKZRecordDatabase() = default;
CKZRecordDatabase::~CKZRecordDatabase() = default;

CKZResourceDatabaseWin32::CKZResourceDatabaseWin32()
    : m_pCore(new CKZCoreDatabaseWin32()), m_open(0), m_noSave(0), m_readWhole(0), m_unsavedChanges(0) {
  m_path[0] = 0;
  clearHeader(m_header);
}

CKZResourceDatabaseWin32::~CKZResourceDatabaseWin32() {
  if (m_open) close();
}

void CKZResourceDatabaseWin32::freeAll() {
  m_entries.clear();
  m_entries.shrink_to_fit();
}

KZDatabaseEntry* CKZResourceDatabaseWin32::find(KZTypeCode type, uint16_t id) {
  for (KZDatabaseEntry& e : m_entries)
    if (e.type == type && e.id == id) return &e;
  return nullptr;
}

KZErrorCode CKZResourceDatabaseWin32::loadEntry(KZDatabaseEntry& entry) {
  if (entry.data) return KZ_OK;
  // Entries added in memory have no place in the file to come back from.
  if (entry.offset < KZ_DATABASE_HEADER_SIZE || m_path[0] == 0) return KZ_ERR_FAILED;
  std::unique_ptr<uint8_t[]> data = allocate(entry.size);
  if (!data) return KZ_ERR_FAILED;
  FILE* f = _wfopen(m_path, u"rb");
  if (f == nullptr) return KZ_ERR_FAILED;
  bool ok = readAt(f, entry.offset, data.get(), entry.size);
  std::fclose(f);
  if (!ok) return KZ_ERR_FAILED;
  entry.data = std::move(data);
  return KZ_OK;
}

KZErrorCode CKZResourceDatabaseWin32::create(const WCHAR* name, KZTypeCode creator, KZTypeCode type) {
  if (name == nullptr) return KZ_ERR_FAILED;
  // A failure to write says why (a full or read-only folder, a file this run could not read).
  if (KZErrorCode r = writeNewFile(*m_pCore, name, creator, type, KZ_RESOURCE_DATABASE_ATTRIBUTES, m_path); r != KZ_OK) {
    m_path[0] = 0;
    return r;
  }
  freeAll();
  m_entries.reserve(KZ_DATABASE_TABLE_GROWTH);
  return KZ_OK;
}

KZErrorCode CKZResourceDatabaseWin32::openLazily(const WCHAR* path) {
  // Only the header and the table; the data are read on first use.
  KZDatabaseHeader header;
  FILE* f = _wfopen(path, u"rb");
  if (f == nullptr) return KZ_ERR_FAILED;
  int64_t length = fileLength(f);
  uint8_t headerBytes[KZ_DATABASE_HEADER_SIZE];
  bool ok = length >= 0 && uint64_t(length) <= KZ_DATABASE_MAX_FILE_SIZE && readAt(f, 0, headerBytes, sizeof(headerBytes));
  std::vector<uint8_t> table;
  std::vector<KZDatabaseEntryInfo> infos;
  if (ok) {
    KZDecodeDatabaseHeader(headerBytes, header);
    uint64_t tableBytes = uint64_t(header.count) * KZ_RESOURCE_ENTRY_SIZE;
    ok = KZ_DATABASE_HEADER_SIZE + tableBytes <= uint64_t(length);
    if (ok) {
      table.resize(size_t(tableBytes));
      ok = readAt(f, KZ_DATABASE_HEADER_SIZE, table.data(), table.size()) &&
           KZDecodeDatabaseTable(table.data(), header.count, true, uint64_t(length), infos) == KZ_OK;
    }
  }
  std::fclose(f);
  if (!ok) return KZ_ERR_FAILED;
  std::vector<KZDatabaseEntry> entries;
  entries.reserve(infos.size() + KZ_DATABASE_TABLE_GROWTH);
  for (const KZDatabaseEntryInfo& i : infos) entries.push_back(KZDatabaseEntry{i.type, i.id, i.size, i.offset, nullptr});
  m_entries = std::move(entries);
  m_header = header;
  std::memcpy(m_path, path, (wideLength(path) + 1) * sizeof(WCHAR));
  m_open = 1;
  return KZ_OK;
}

KZErrorCode CKZResourceDatabaseWin32::open(const WCHAR* name, KZTypeCode creator, KZTypeCode type, uint8_t lazy,
                                           uint8_t anyName) {
  if (m_open) return KZ_ERR_DB_NOT_FOUND;
  if (name == nullptr) return KZ_ERR_DB_NOT_FOUND;
  m_noSave = lazy ? 1 : 0;
  m_unsavedChanges = 0;
  m_readWhole = lazy == 1 ? 0 : 1;
  if (lazy == KZ_OPEN_READ_WHOLE) lazy = 0;
  clearHeader(m_header);
  WCHAR path[KZ_STORAGE_PATH_LENGTH];
  if (!findInLocations(*m_pCore, name, creator, type, anyName, lazy, path)) {
    freeAll();
    return KZ_ERR_DB_NOT_FOUND;
  }
  KZErrorCode r = KZ_OK;
  if (lazy) {
    // The program's content is only read: a damaged file fails the open and stays as it is.
    r = openLazily(path);
  } else {
    r = openWhole(path, name, creator, type, anyName, true,
                  [&](const std::vector<uint8_t>& image, const KZDatabaseHeader& header,
                      const std::vector<KZDatabaseImageEntry>& parsed) -> KZErrorCode {
                    std::vector<KZDatabaseEntry> entries;
                    entries.reserve(parsed.size() + KZ_DATABASE_TABLE_GROWTH);
                    for (const KZDatabaseImageEntry& p : parsed) {
                      KZDatabaseEntry e{p.type, p.id, p.size, uint32_t(p.data - image.data()), allocate(p.size)};
                      if (!e.data) return KZ_ERR_FAILED;
                      if (p.size) std::memcpy(e.data.get(), p.data, p.size);
                      entries.push_back(std::move(e));
                    }
                    m_entries = std::move(entries);
                    m_header = header;
                    std::memcpy(m_path, path, (wideLength(path) + 1) * sizeof(WCHAR));
                    m_open = 1;
                    return KZ_OK;
                  });
  }
  if (r == KZ_OK) return KZ_OK;
  freeAll();
  clearHeader(m_header);
  return r;
}

KZErrorCode CKZResourceDatabaseWin32::setAsideAsDamaged() {
  // Only a database read whole is the player's; the program's content is left alone.
  if (!m_open || !m_readWhole) return KZ_ERR_FAILED;
  WCHAR path[KZ_STORAGE_PATH_LENGTH];
  std::memcpy(path, m_path, sizeof(path));
  m_open = 0;
  freeAll();
  clearHeader(m_header);
  return KZSetDamagedFileAside(path);
}

KZErrorCode CKZResourceDatabaseWin32::save() {
  if (!m_open || m_noSave) return KZ_ERR_FAILED;
  std::vector<KZDatabaseImageEntry> list;
  list.reserve(m_entries.size());
  for (KZDatabaseEntry& e : m_entries) {
    if (!e.data) return KZ_ERR_FAILED;
    list.push_back({e.type, e.id, 0, e.data.get(), e.size});
  }
  std::vector<uint8_t> image;
  if (KZBuildDatabaseImage(m_header, list.data(), list.size(), true, image) != KZ_OK) return KZ_ERR_FAILED;
  if (KZErrorCode r = KZReplaceFile(m_path, image.data(), image.size()); r != KZ_OK) return r;
  // The entries now lie at their fresh offsets in the new file.
  uint32_t offset = uint32_t(KZ_DATABASE_HEADER_SIZE + KZ_RESOURCE_ENTRY_SIZE * m_entries.size() + KZ_DATABASE_GAP_SIZE);
  for (KZDatabaseEntry& e : m_entries) {
    e.offset = offset;
    offset += e.size;
  }
  m_header.count = uint16_t(m_entries.size());
  return KZ_OK;
}

KZErrorCode CKZResourceDatabaseWin32::close() {
  if (!m_open) {
    freeAll();
    return KZ_ERR_FAILED;
  }
  KZErrorCode r = KZ_OK;
  if (!m_noSave)
    r = save();
  else if (m_unsavedChanges)
    // A fully read database that an unload made unsavable: its changes are not stored.
    r = KZ_ERR_FAILED;
  m_open = 0;
  freeAll();
  return r;
}

KZErrorCode CKZResourceDatabaseWin32::deleteDatabase() {
  if (m_open) {
    freeAll();
    KZDeleteStoredFile(m_path);
    m_open = 0;
    m_path[0] = 0;
    clearHeader(m_header);
  }
  return KZ_OK;
}

KZErrorCode CKZResourceDatabaseWin32::addResource(KZTypeCode type, uint16_t id, uint32_t size, const void* data) {
  if (getResource(type, id) != nullptr || find(type, id) != nullptr) return KZ_ERR_FAILED;
  if (m_entries.size() >= KZ_DATABASE_MAX_ENTRIES) return KZ_ERR_FAILED;
  std::unique_ptr<uint8_t[]> copy = allocate(size);
  if (!copy) return KZ_ERR_FAILED;
  if (data != nullptr && size > 0) std::memcpy(copy.get(), data, size);
  try {
    if (m_entries.size() == m_entries.capacity()) m_entries.reserve(m_entries.size() + KZ_DATABASE_TABLE_GROWTH);
    m_entries.push_back(KZDatabaseEntry{type, id, size, 0, std::move(copy)});
  } catch (const std::bad_alloc&) {
    return KZ_ERR_FAILED;
  }
  return KZ_OK;
}

KZErrorCode CKZResourceDatabaseWin32::resizeResource(KZTypeCode type, uint16_t id, uint32_t newSize) {
  KZDatabaseEntry* e = find(type, id);
  if (e == nullptr) return KZ_ERR_FAILED;
  KZErrorCode r = loadEntry(*e);
  if (r != KZ_OK) return r;
  // Zero-filled, so that no stale heap bytes reach the file.
  std::unique_ptr<uint8_t[]> data = allocate(newSize);
  if (!data) return KZ_ERR_FAILED;
  uint32_t keep = e->size < newSize ? e->size : newSize;
  if (keep) std::memcpy(data.get(), e->data.get(), keep);
  e->data = std::move(data);
  e->size = newSize;
  return KZ_OK;
}

KZErrorCode CKZResourceDatabaseWin32::removeResource(KZTypeCode type, uint16_t id) {
  if (m_entries.empty()) return KZ_ERR_FAILED;
  for (size_t i = 0; i < m_entries.size(); ++i) {
    if (m_entries[i].type == type && m_entries[i].id == id) {
      m_entries.erase(m_entries.begin() + long(i));
      return KZ_OK;
    }
  }
  return KZ_ERR_FAILED;
}

uint8_t* CKZResourceDatabaseWin32::getResource(KZTypeCode type, uint16_t id) {
  if (id == 0xFFFF) return nullptr;
  KZDatabaseEntry* e = find(type, id);
  if (e == nullptr || loadEntry(*e) != KZ_OK) return nullptr;
  return e->data.get();
}

int32_t CKZResourceDatabaseWin32::readResource(KZTypeCode type, uint16_t id, uint32_t max, void* destination) {
  KZDatabaseEntry* e = find(type, id);
  if (e == nullptr) return 0;
  KZErrorCode r = loadEntry(*e);
  if (r != KZ_OK) return r;
  uint32_t n = e->size < max ? e->size : max;
  if (n > uint32_t(INT32_MAX)) n = uint32_t(INT32_MAX);
  if (n > 0) std::memcpy(destination, e->data.get(), n);
  return int32_t(n);
}

uint16_t CKZResourceDatabaseWin32::getResourceSize(KZTypeCode type, uint16_t id) {
  KZDatabaseEntry* e = find(type, id);
  if (e == nullptr) return 0;
  // Larger entries report the most that fits, never a wrapped small size.
  return e->size > 0xFFFF ? uint16_t(0xFFFF) : uint16_t(e->size);
}

uint32_t CKZResourceDatabaseWin32::getResourceLength(KZTypeCode type, uint16_t id) {
  KZDatabaseEntry* e = find(type, id);
  return e ? e->size : 0;
}

KZErrorCode CKZResourceDatabaseWin32::releaseResource(KZTypeCode, uint16_t) { return KZ_ERR_FAILED; }

KZErrorCode CKZResourceDatabaseWin32::loadResource(KZTypeCode type, uint16_t id) {
  KZDatabaseEntry* e = find(type, id);
  if (e == nullptr) return KZ_ERR_NOT_FOUND;
  return loadEntry(*e);
}

KZErrorCode CKZResourceDatabaseWin32::unloadResource(KZTypeCode type, uint16_t id) {
  if (!m_noSave) m_unsavedChanges = 1;
  m_noSave = 1;
  KZDatabaseEntry* e = find(type, id);
  if (e == nullptr) return KZ_ERR_NOT_FOUND;
  e->data.reset();
  return KZ_OK;
}

KZErrorCode CKZResourceDatabaseWin32::loadAllResources() {
  FILE* f = _wfopen(m_path, u"rb");
  if (f == nullptr) return KZ_OK;
  KZErrorCode r = KZ_OK;
  for (KZDatabaseEntry& e : m_entries) {
    if (e.data) continue;
    std::unique_ptr<uint8_t[]> data = allocate(e.size);
    if (!data || e.offset < KZ_DATABASE_HEADER_SIZE || !readAt(f, e.offset, data.get(), e.size)) {
      r = KZ_ERR_FAILED;
      break;
    }
    e.data = std::move(data);
  }
  std::fclose(f);
  return r;
}

KZErrorCode CKZResourceDatabaseWin32::unloadAllResources() {
  if (!m_noSave) m_unsavedChanges = 1;
  m_noSave = 1;
  for (KZDatabaseEntry& e : m_entries) e.data.reset();
  return KZ_OK;
}

// ---------------------------------------------------------------------------------------------

CKZRecordDatabaseWin32::CKZRecordDatabaseWin32() : m_pCore(new CKZCoreDatabaseWin32()), m_open(0) {
  m_path[0] = 0;
  clearHeader(m_header);
}

CKZRecordDatabaseWin32::~CKZRecordDatabaseWin32() {
  if (m_open) close();
}

KZErrorCode CKZRecordDatabaseWin32::create(const WCHAR* name, KZTypeCode creator, KZTypeCode type) {
  if (name == nullptr) return KZ_ERR_FAILED;
  // A failure to write says why (a full or read-only folder, a file this run could not read).
  if (KZErrorCode r = writeNewFile(*m_pCore, name, creator, type, KZ_RECORD_DATABASE_ATTRIBUTES, m_path); r != KZ_OK) {
    m_path[0] = 0;
    return r;
  }
  return KZ_OK;
}

KZErrorCode CKZRecordDatabaseWin32::open(const WCHAR* name, KZTypeCode creator, KZTypeCode type, uint8_t anyName) {
  if (m_open) return KZ_ERR_DB_NOT_FOUND;
  if (name == nullptr) return KZ_ERR_DB_NOT_FOUND;
  clearHeader(m_header);
  WCHAR path[KZ_STORAGE_PATH_LENGTH];
  if (!findInLocations(*m_pCore, name, creator, type, anyName, 0, path)) {
    m_records.clear();
    return KZ_ERR_DB_NOT_FOUND;
  }
  KZErrorCode r = openWhole(path, name, creator, type, anyName, false,
                            [&](const std::vector<uint8_t>&, const KZDatabaseHeader& header,
                                const std::vector<KZDatabaseImageEntry>& parsed) -> KZErrorCode {
                              std::vector<KZRecordNode> records;
                              records.reserve(parsed.size());
                              for (const KZDatabaseImageEntry& p : parsed) {
                                KZRecordNode node{p.attributes, p.size, allocate(p.size)};
                                if (!node.data) return KZ_ERR_FAILED;
                                if (p.size) std::memcpy(node.data.get(), p.data, p.size);
                                records.push_back(std::move(node));
                              }
                              m_records = std::move(records);
                              m_header = header;
                              std::memcpy(m_path, path, (wideLength(path) + 1) * sizeof(WCHAR));
                              m_open = 1;
                              return KZ_OK;
                            });
  if (r == KZ_OK) return KZ_OK;
  m_records.clear();
  clearHeader(m_header);
  return r;
}

KZErrorCode CKZRecordDatabaseWin32::save() {
  if (!m_open) return KZ_ERR_FAILED;
  std::vector<KZDatabaseImageEntry> list;
  list.reserve(m_records.size());
  for (KZRecordNode& r : m_records) list.push_back({0, 0, r.attributes, r.data.get(), r.size});
  std::vector<uint8_t> image;
  if (KZBuildDatabaseImage(m_header, list.data(), list.size(), false, image) != KZ_OK) return KZ_ERR_FAILED;
  return KZReplaceFile(m_path, image.data(), image.size());
}

KZErrorCode CKZRecordDatabaseWin32::close() {
  if (!m_open) {
    m_records.clear();
    return KZ_ERR_FAILED;
  }
  KZErrorCode r = save();
  m_open = 0;
  m_records.clear();
  return r;
}

KZErrorCode CKZRecordDatabaseWin32::deleteDatabase() {
  if (m_open) {
    KZDeleteStoredFile(m_path);
    m_open = 0;
    m_path[0] = 0;
    clearHeader(m_header);
    m_records.clear();
  }
  return KZ_OK;
}

uint8_t* CKZRecordDatabaseWin32::getRecord(uint16_t index) {
  return index < m_records.size() ? m_records[index].data.get() : nullptr;
}

uint16_t CKZRecordDatabaseWin32::getRecordSize(uint16_t index) {
  if (index >= m_records.size()) return 0;
  uint32_t s = m_records[index].size;
  return s > 0xFFFF ? uint16_t(0xFFFF) : uint16_t(s);
}

uint8_t* CKZRecordDatabaseWin32::newRecord(uint32_t size, uint16_t* indexOut) {
  if (m_records.size() >= KZ_DATABASE_MAX_ENTRIES) return nullptr;
  // Zero-filled, so that no stale heap bytes reach the file.
  KZRecordNode node{0, size, allocate(size)};
  if (!node.data) return nullptr;
  uint8_t* data = node.data.get();
  try {
    m_records.push_back(std::move(node));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (indexOut) *indexOut = uint16_t(m_records.size() - 1);
  return data;
}

KZErrorCode CKZRecordDatabaseWin32::releaseRecord(uint16_t) { return KZ_OK; }

// ---------------------------------------------------------------------------------------------

std::unique_ptr<CKZResourceDatabase> KZNewResourceDatabase() {
  return std::unique_ptr<CKZResourceDatabase>(new (std::nothrow) CKZResourceDatabaseWin32());
}
std::unique_ptr<CKZRecordDatabase> KZNewRecordDatabase() {
  return std::unique_ptr<CKZRecordDatabase>(new (std::nothrow) CKZRecordDatabaseWin32());
}
