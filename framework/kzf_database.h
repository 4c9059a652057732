// The framework's door to the core's database files: CKZFRsrcDatabase over a resource database
// and CKZFRecDatabase over a record database. One object both manages a database file (find,
// create, open, close, remove, entries) and reads and writes big-endian fields inside an entry's
// data, which is what the data stream's record modes use. Results pass through unchanged.
// The element operations take a locked entry and an offset and do not know the entry's size:
// the caller (the data stream) keeps every access inside it.
#pragma once

#include <cstdint>
#include <memory>

#include "kz_types.h"

class CKZCoreDatabase;
class CKZResourceDatabase;
class CKZRecordDatabase;

// Entries that the framework handles hold at most this many bytes (sizes are 16-bit).
constexpr uint32_t KZF_DATABASE_MAX_RECORD = 65535;

class CKZFDatabase {
 public:
  virtual ~CKZFDatabase();
  CKZFDatabase(const CKZFDatabase&) = delete;
  CKZFDatabase& operator=(const CKZFDatabase&) = delete;

  virtual KZErrorCode writeBytes(uint8_t* record, const uint8_t* source, uint32_t offset, uint16_t count);
  // The low byte of each character.
  virtual KZErrorCode writeNarrowChars(uint8_t* record, const WCHAR* characters, uint32_t offset, uint16_t count);
  virtual void readBytes(uint8_t* destination, const uint8_t* record, uint32_t offset, uint16_t count);
  // Each byte widened.
  virtual void readWideChars(WCHAR* destination, const uint8_t* record, uint32_t offset, uint16_t count);
  virtual KZErrorCode writeBlock(uint8_t* record, uint32_t offset, const void* source, uint32_t length);
  virtual void readBlock(void* destination, const uint8_t* record, uint32_t offset, uint32_t length);
  virtual KZErrorCode writeU8(uint8_t* record, uint32_t offset, uint8_t value);
  virtual uint8_t readU8(const uint8_t* record, uint32_t offset);
  virtual KZErrorCode writeU16(uint8_t* record, uint32_t offset, uint16_t value);
  virtual uint16_t readU16(const uint8_t* record, uint32_t offset);
  virtual KZErrorCode writeU32(uint8_t* record, uint32_t offset, uint32_t value);
  virtual uint32_t readU32(const uint8_t* record, uint32_t offset);
  // The high word's four bytes first.
  virtual KZErrorCode writeU64(uint8_t* record, uint32_t offset, uint32_t low, uint32_t high);
  virtual uint64_t readU64(const uint8_t* record, uint32_t offset);

 protected:
  explicit CKZFDatabase(CKZCoreDatabase* core);
  // The inner database's storage side; null when the factory had no memory.
  CKZCoreDatabase* m_pCore;
};

class CKZFRsrcDatabase : public CKZFDatabase {
 public:
  CKZFRsrcDatabase();
  ~CKZFRsrcDatabase() override;

  KZErrorCode findDatabase(KZTypeCode creator, KZTypeCode type, uint8_t restart, WCHAR* nameOut);
  KZErrorCode create(const WCHAR* name, KZTypeCode creator, KZTypeCode type);
  // Note the order of the flags: anyName, then lazy.
  KZErrorCode open(const WCHAR* name, KZTypeCode creator, KZTypeCode type, uint8_t anyName, uint8_t lazy);
  KZErrorCode close(uint32_t flag);
  KZErrorCode save();
  KZErrorCode remove();
  // The open database's content failed a check (see CKZResourceDatabase::setAsideAsDamaged).
  KZErrorCode setAsideAsDamaged();
  // Entries larger than KZF_DATABASE_MAX_RECORD are refused (-1): their sizes would not fit.
  KZErrorCode newRecord(KZTypeCode type, uint16_t id, uint32_t size, const void* initialData);
  KZErrorCode resizeRecord(KZTypeCode type, uint16_t id, uint32_t size);
  KZErrorCode removeRecord(KZTypeCode type, uint16_t id);
  uint8_t* lockRecord(KZTypeCode type, uint16_t id);
  uint16_t recordSize(KZTypeCode type, uint16_t id);
  KZErrorCode releaseRecord(KZTypeCode type, uint16_t id);

  CKZResourceDatabase* getDatabase() { return m_pDatabase.get(); }

 private:
  explicit CKZFRsrcDatabase(std::unique_ptr<CKZResourceDatabase> database);
  std::unique_ptr<CKZResourceDatabase> m_pDatabase;
};

class CKZFRecDatabase : public CKZFDatabase {
 public:
  CKZFRecDatabase();
  ~CKZFRecDatabase() override;

  KZErrorCode findDatabase(KZTypeCode creator, KZTypeCode type, uint8_t restart, WCHAR* nameOut);
  KZErrorCode create(const WCHAR* name, KZTypeCode creator, KZTypeCode type);
  KZErrorCode open(const WCHAR* name, KZTypeCode creator, KZTypeCode type, uint8_t anyName);
  KZErrorCode close(uint32_t flag);
  KZErrorCode save();
  KZErrorCode remove();
  uint16_t recordCount();
  uint8_t* lockRecord(uint16_t index);
  uint16_t recordSize(uint16_t index);
  uint8_t* newRecord(uint32_t size, uint16_t* indexOut);
  KZErrorCode releaseRecord(uint16_t index);

 private:
  explicit CKZFRecDatabase(std::unique_ptr<CKZRecordDatabase> database);
  std::unique_ptr<CKZRecordDatabase> m_pDatabase;
};
