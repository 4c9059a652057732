// Resource and record database files in the Palm database layout: a 78-byte big-endian header,
// a table of 10-byte resource entries (type, id, offset) or 8-byte record entries (offset,
// attributes, unique id), two zero bytes, then the entries' data back to back. A database object
// holds the whole table in memory, and all data unless it was opened lazily; saving rewrites the
// whole file through KZReplaceFile, so a failed or interrupted save keeps the old file. A database
// opened whole (one that is saved again) that turns out damaged is kept aside and its backup read
// instead (kz_stored_file.h); one opened lazily (the program's content) is only ever read.
// Every offset read from a file is checked against the file's length before it is used.
// Not here: where the files lie and how they are found (kz_database_locations.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "kz_database_format.h"
#include "kz_database_locations.h"
#include "kz_types.h"

// Free slots that create gives the entry table and that each enlargement adds.
constexpr uint16_t KZ_DATABASE_TABLE_GROWTH = 40;
constexpr uint32_t KZ_DATABASE_MAX_ENTRIES = 65535;
// The largest file a database is read from; larger ones are refused rather than read.
constexpr uint64_t KZ_DATABASE_MAX_FILE_SIZE = 256u << 20;

// The `lazy` argument of CKZResourceDatabase::open: 0 reads the whole file, to be saved again at
// the close; 1 reads the header and table only, the data on first use, and never saves (the
// program's content). KZ_OPEN_READ_WHOLE reads the whole file as 0 does (a damaged file is kept
// aside and its backup read, a read error told apart) but never saves it, as 1: for a reader of
// the player's data that must not rewrite it.
constexpr uint8_t KZ_OPEN_READ_WHOLE = 2;

// The 78-byte header, field by field. The name holds up to 32 characters widened from the file's
// bytes and is always terminated.
struct KZDatabaseHeader {
  WCHAR name[33];
  uint16_t attributes;
  uint16_t version;
  uint32_t creationDate;
  uint32_t modificationDate;
  uint32_t lastBackupDate;
  uint32_t modificationNumber;
  uint32_t appInfoId;
  uint32_t sortInfoId;
  uint32_t type;
  uint32_t creator;
  uint32_t uniqueIdSeed;
  uint32_t nextRecordListId;
  uint16_t count;
};

// A header as create writes it: the name's low bytes, the attributes, version 1, zeros.
KZDatabaseHeader KZNewDatabaseHeader(const WCHAR* name, KZTypeCode creator, KZTypeCode type, uint16_t attributes);
void KZDecodeDatabaseHeader(const uint8_t* bytes, KZDatabaseHeader& header);
// Writes 78 bytes; the name as the low byte of each of at most 31 characters, zero-padded.
void KZEncodeDatabaseHeader(const KZDatabaseHeader& header, uint8_t* bytes);

// One entry as the file describes it.
struct KZDatabaseEntryInfo {
  KZTypeCode type;     // resource databases
  uint16_t id;         // resource databases
  uint8_t attributes;  // record databases
  uint32_t offset;
  uint32_t size;
};

// Decodes `count` entries from the table bytes and derives each size from the next offset (the
// last from the file length). -1 unless every offset lies at or after the end of the table, the
// offsets never descend and none lies past the end of the file.
KZErrorCode KZDecodeDatabaseTable(const uint8_t* table, uint16_t count, bool resource, uint64_t fileLength,
                                  std::vector<KZDatabaseEntryInfo>& entries);

// A whole database in memory, as save writes it and as a build tool makes one.
struct KZDatabaseImageEntry {
  KZTypeCode type;
  uint16_t id;
  uint8_t attributes;
  const uint8_t* data;
  uint32_t size;
};
// The file's bytes: header (with the entries' count), table with fresh offsets, gap, data.
// -1 for more than 65535 entries or a file beyond 4 GiB.
KZErrorCode KZBuildDatabaseImage(const KZDatabaseHeader& header, const KZDatabaseImageEntry* entries, size_t count,
                                 bool resource, std::vector<uint8_t>& out);
// Reads a whole file image; the entries point into `bytes`. -1 for a truncated or inconsistent
// image (clear errors, nothing read out of bounds).
KZErrorCode KZParseDatabaseImage(const uint8_t* bytes, size_t size, bool resource, KZDatabaseHeader& header,
                                 std::vector<KZDatabaseImageEntry>& entries);

// ---------------------------------------------------------------------------------------------

class CKZResourceDatabase {
 public:
  CKZResourceDatabase();
  virtual ~CKZResourceDatabase();
  CKZResourceDatabase(const CKZResourceDatabase&) = delete;
  CKZResourceDatabase& operator=(const CKZResourceDatabase&) = delete;

  virtual KZErrorCode create(const WCHAR* name, KZTypeCode creator, KZTypeCode type) = 0;
  virtual KZErrorCode open(const WCHAR* name, KZTypeCode creator, KZTypeCode type, uint8_t lazy, uint8_t anyName) = 0;
  virtual KZErrorCode save() = 0;
  virtual KZErrorCode close() = 0;
  virtual KZErrorCode deleteDatabase() = 0;
  virtual KZErrorCode addResource(KZTypeCode type, uint16_t id, uint32_t size, const void* data) = 0;
  virtual KZErrorCode resizeResource(KZTypeCode type, uint16_t id, uint32_t newSize) = 0;
  virtual KZErrorCode removeResource(KZTypeCode type, uint16_t id) = 0;
  virtual uint8_t* getResource(KZTypeCode type, uint16_t id) = 0;
  virtual int32_t readResource(KZTypeCode type, uint16_t id, uint32_t max, void* destination) = 0;
  virtual uint16_t getResourceSize(KZTypeCode type, uint16_t id) = 0;
  virtual KZErrorCode releaseResource(KZTypeCode type, uint16_t id) = 0;
  virtual KZErrorCode loadResource(KZTypeCode type, uint16_t id) = 0;
  virtual KZErrorCode unloadResource(KZTypeCode type, uint16_t id) = 0;
  virtual KZErrorCode loadAllResources() = 0;
  virtual KZErrorCode unloadAllResources() = 0;

  // The entry's full size (getResourceSize reports at most 65535); 0 when missing.
  virtual uint32_t getResourceLength(KZTypeCode type, uint16_t id) = 0;
  // The storage side that builds the paths, runs the search and reads and writes the fields.
  virtual CKZCoreDatabase* getCoreDatabase() = 0;
  // The open database's content failed a check of its reader (a record's checksum): it is closed
  // without saving, its file kept aside as ".corrupt" and the backup put in its place. KZ_OK when
  // a backup now stands there (open again), KZ_ERR_DB_NOT_FOUND when none does; KZ_ERR_FAILED for
  // a database opened lazily (the program's content, which is never moved) or not open.
  virtual KZErrorCode setAsideAsDamaged() = 0;
};

// One entry of a resource database's table.
struct KZDatabaseEntry {
  KZTypeCode type;
  uint16_t id;
  uint32_t size;
  uint32_t offset;
  std::unique_ptr<uint8_t[]> data;  // null while not loaded
};

class CKZResourceDatabaseWin32 : public CKZResourceDatabase {
 public:
  CKZResourceDatabaseWin32();
  ~CKZResourceDatabaseWin32() override;

  KZErrorCode create(const WCHAR* name, KZTypeCode creator, KZTypeCode type) override;
  KZErrorCode open(const WCHAR* name, KZTypeCode creator, KZTypeCode type, uint8_t lazy, uint8_t anyName) override;
  KZErrorCode save() override;
  KZErrorCode close() override;
  KZErrorCode deleteDatabase() override;
  KZErrorCode addResource(KZTypeCode type, uint16_t id, uint32_t size, const void* data) override;
  KZErrorCode resizeResource(KZTypeCode type, uint16_t id, uint32_t newSize) override;
  KZErrorCode removeResource(KZTypeCode type, uint16_t id) override;
  uint8_t* getResource(KZTypeCode type, uint16_t id) override;
  int32_t readResource(KZTypeCode type, uint16_t id, uint32_t max, void* destination) override;
  uint16_t getResourceSize(KZTypeCode type, uint16_t id) override;
  KZErrorCode releaseResource(KZTypeCode type, uint16_t id) override;
  KZErrorCode loadResource(KZTypeCode type, uint16_t id) override;
  KZErrorCode unloadResource(KZTypeCode type, uint16_t id) override;
  KZErrorCode loadAllResources() override;
  KZErrorCode unloadAllResources() override;
  uint32_t getResourceLength(KZTypeCode type, uint16_t id) override;
  CKZCoreDatabase* getCoreDatabase() override { return m_pCore.get(); }
  KZErrorCode setAsideAsDamaged() override;

  bool isOpen() const { return m_open != 0; }
  const WCHAR* getPath() const { return m_path; }
  const KZDatabaseHeader& getHeader() const { return m_header; }
  uint16_t getEntryCount() const { return uint16_t(m_entries.size()); }
  const KZDatabaseEntry& getEntry(uint16_t index) const { return m_entries[index]; }

 private:
  KZDatabaseEntry* find(KZTypeCode type, uint16_t id);
  KZErrorCode loadEntry(KZDatabaseEntry& entry);
  KZErrorCode openLazily(const WCHAR* path);
  void freeAll();

  std::unique_ptr<CKZCoreDatabaseWin32> m_pCore;
  std::vector<KZDatabaseEntry> m_entries;
  uint8_t m_open;
  WCHAR m_path[KZ_STORAGE_PATH_LENGTH];
  KZDatabaseHeader m_header;
  // Set by a lazy open and by every unload: save is refused and close does not save.
  uint8_t m_noSave;
  // Set when the open read the whole file, as a database of the player's (not a lazy one).
  uint8_t m_readWhole;
  // Set when an unload made a fully read database unsavable, so that close can say so.
  uint8_t m_unsavedChanges;
};

// ---------------------------------------------------------------------------------------------

class CKZRecordDatabase {
 public:
  CKZRecordDatabase();
  virtual ~CKZRecordDatabase();
  CKZRecordDatabase(const CKZRecordDatabase&) = delete;
  CKZRecordDatabase& operator=(const CKZRecordDatabase&) = delete;

  virtual KZErrorCode create(const WCHAR* name, KZTypeCode creator, KZTypeCode type) = 0;
  virtual KZErrorCode open(const WCHAR* name, KZTypeCode creator, KZTypeCode type, uint8_t anyName) = 0;
  virtual KZErrorCode save() = 0;
  virtual KZErrorCode close() = 0;
  virtual KZErrorCode deleteDatabase() = 0;
  virtual uint16_t getRecordCount() = 0;
  virtual uint8_t* getRecord(uint16_t index) = 0;
  virtual uint16_t getRecordSize(uint16_t index) = 0;
  virtual uint8_t* newRecord(uint32_t size, uint16_t* indexOut) = 0;
  virtual KZErrorCode releaseRecord(uint16_t index) = 0;

  virtual CKZCoreDatabase* getCoreDatabase() = 0;
};

struct KZRecordNode {
  uint8_t attributes;
  uint32_t size;
  std::unique_ptr<uint8_t[]> data;
};

class CKZRecordDatabaseWin32 : public CKZRecordDatabase {
 public:
  CKZRecordDatabaseWin32();
  ~CKZRecordDatabaseWin32() override;

  KZErrorCode create(const WCHAR* name, KZTypeCode creator, KZTypeCode type) override;
  KZErrorCode open(const WCHAR* name, KZTypeCode creator, KZTypeCode type, uint8_t anyName) override;
  KZErrorCode save() override;
  KZErrorCode close() override;
  KZErrorCode deleteDatabase() override;
  uint16_t getRecordCount() override { return uint16_t(m_records.size()); }
  uint8_t* getRecord(uint16_t index) override;
  uint16_t getRecordSize(uint16_t index) override;
  uint8_t* newRecord(uint32_t size, uint16_t* indexOut) override;
  KZErrorCode releaseRecord(uint16_t index) override;
  CKZCoreDatabase* getCoreDatabase() override { return m_pCore.get(); }

  bool isOpen() const { return m_open != 0; }
  const WCHAR* getPath() const { return m_path; }
  const KZDatabaseHeader& getHeader() const { return m_header; }
  uint8_t getRecordAttributes(uint16_t index) const { return index < m_records.size() ? m_records[index].attributes : 0; }

 private:
  std::unique_ptr<CKZCoreDatabaseWin32> m_pCore;
  uint8_t m_open;
  WCHAR m_path[KZ_STORAGE_PATH_LENGTH];
  KZDatabaseHeader m_header;
  std::vector<KZRecordNode> m_records;
};

// The library's factories: new database objects, or null when memory runs out.
std::unique_ptr<CKZResourceDatabase> KZNewResourceDatabase();
std::unique_ptr<CKZRecordDatabase> KZNewRecordDatabase();
