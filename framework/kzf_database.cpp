// The framework database wrappers (see kzf_database.h).
#include "kzf_database.h"

#include "kz_database.h"

namespace {
// The status that the wrappers answer themselves when there is no inner object to call; other
// statuses come from the inner database.
constexpr KZErrorCode kFailed = KZ_ERR_FAILED;
}

// The core pointer is borrowed. The derived class owns the inner database it came from, and this
// class never deletes it.
CKZFDatabase::CKZFDatabase(CKZCoreDatabase* core) : m_pCore(core) {}
// Runs after the derived class has destroyed its inner database, so m_pCore may already dangle
// here and must not be used.
CKZFDatabase::~CKZFDatabase() = default;

KZErrorCode CKZFDatabase::writeBytes(uint8_t* record, const uint8_t* source, uint32_t offset, uint16_t count) {
  return m_pCore ? m_pCore->putBytes(record, source, offset, count) : kFailed;
}
KZErrorCode CKZFDatabase::writeNarrowChars(uint8_t* record, const WCHAR* characters, uint32_t offset, uint16_t count) {
  return m_pCore ? m_pCore->putString(record, characters, offset, count) : kFailed;
}
// Reads carry no status. Without a core the destination keeps its former content, so a caller that
// must tell the difference has to fill it beforehand.
void CKZFDatabase::readBytes(uint8_t* destination, const uint8_t* record, uint32_t offset, uint16_t count) {
  if (m_pCore) m_pCore->getBytes(destination, record, offset, count);
}
void CKZFDatabase::readWideChars(WCHAR* destination, const uint8_t* record, uint32_t offset, uint16_t count) {
  if (m_pCore) m_pCore->getString(destination, record, offset, count);
}
// The argument order differs from writeBytes: the offset comes before the source, and the length
// is 32-bit instead of 16-bit.
KZErrorCode CKZFDatabase::writeBlock(uint8_t* record, uint32_t offset, const void* source, uint32_t length) {
  return m_pCore ? m_pCore->putData(record, offset, source, length) : kFailed;
}
void CKZFDatabase::readBlock(void* destination, const uint8_t* record, uint32_t offset, uint32_t length) {
  if (m_pCore) m_pCore->getData(destination, record, offset, length);
}
KZErrorCode CKZFDatabase::writeU8(uint8_t* record, uint32_t offset, uint8_t value) {
  return m_pCore ? m_pCore->putU8(record, offset, value) : kFailed;
}
// The 0 given without a core cannot be told from a stored 0. The wider reads below behave the same
// way.
uint8_t CKZFDatabase::readU8(const uint8_t* record, uint32_t offset) {
  return m_pCore ? m_pCore->getU8(record, offset) : 0;
}
KZErrorCode CKZFDatabase::writeU16(uint8_t* record, uint32_t offset, uint16_t value) {
  return m_pCore ? m_pCore->putU16(record, offset, value) : kFailed;
}
uint16_t CKZFDatabase::readU16(const uint8_t* record, uint32_t offset) {
  return m_pCore ? m_pCore->getU16(record, offset) : 0;
}
KZErrorCode CKZFDatabase::writeU32(uint8_t* record, uint32_t offset, uint32_t value) {
  return m_pCore ? m_pCore->putU32(record, offset, value) : kFailed;
}
uint32_t CKZFDatabase::readU32(const uint8_t* record, uint32_t offset) {
  return m_pCore ? m_pCore->getU32(record, offset) : 0;
}
// Joins the halves that the data stream's recordWrite splits: high 1 and low 2 give
// 0x0000000100000002. The cast must come before the shift, because shifting a 32-bit value by 32
// is undefined.
KZErrorCode CKZFDatabase::writeU64(uint8_t* record, uint32_t offset, uint32_t low, uint32_t high) {
  return m_pCore ? m_pCore->putU64(record, offset, (uint64_t(high) << 32) | low) : kFailed;
}
uint64_t CKZFDatabase::readU64(const uint8_t* record, uint32_t offset) {
  return m_pCore ? m_pCore->getU64(record, offset) : 0;
}

// ---------------------------------------------------------------------------------------------

CKZFRsrcDatabase::CKZFRsrcDatabase() : CKZFRsrcDatabase(KZNewResourceDatabase()) {}

// The base is initialised before m_pDatabase, so getCoreDatabase is called while the parameter
// still holds the object; the move then empties it. Moving the unique_ptr does not relocate the
// database, so the pointer in m_pCore stays valid.
CKZFRsrcDatabase::CKZFRsrcDatabase(std::unique_ptr<CKZResourceDatabase> database)
    : CKZFDatabase(database ? database->getCoreDatabase() : nullptr), m_pDatabase(std::move(database)) {}

// Deleting the inner database closes it, which saves an open one.
CKZFRsrcDatabase::~CKZFRsrcDatabase() = default;

// The search goes through the core, while the operations below go through m_pDatabase.
KZErrorCode CKZFRsrcDatabase::findDatabase(KZTypeCode creator, KZTypeCode type, uint8_t restart, WCHAR* nameOut) {
  return m_pCore ? m_pCore->findDatabase(creator, type, restart, nameOut) : kFailed;
}
KZErrorCode CKZFRsrcDatabase::create(const WCHAR* name, KZTypeCode creator, KZTypeCode type) {
  return m_pDatabase ? m_pDatabase->create(name, creator, type) : kFailed;
}
KZErrorCode CKZFRsrcDatabase::open(const WCHAR* name, KZTypeCode creator, KZTypeCode type, uint8_t anyName,
                                   uint8_t lazy) {
  // The two flags change places here: a call with anyName 1 and lazy 0 passes 0, then 1. Both are
  // uint8_t, so the compiler would not notice a wrong order.
  return m_pDatabase ? m_pDatabase->open(name, creator, type, lazy, anyName) : kFailed;
}
// The flag is accepted but has no effect on the close.
KZErrorCode CKZFRsrcDatabase::close(uint32_t) { return m_pDatabase ? m_pDatabase->close() : kFailed; }
KZErrorCode CKZFRsrcDatabase::save() { return m_pDatabase ? m_pDatabase->save() : kFailed; }
KZErrorCode CKZFRsrcDatabase::remove() { return m_pDatabase ? m_pDatabase->deleteDatabase() : kFailed; }
KZErrorCode CKZFRsrcDatabase::setAsideAsDamaged() { return m_pDatabase ? m_pDatabase->setAsideAsDamaged() : kFailed; }
KZErrorCode CKZFRsrcDatabase::newRecord(KZTypeCode type, uint16_t id, uint32_t size, const void* initialData) {
  // Exactly 65535 bytes still passes. 65536 is refused before the inner database is touched,
  // because recordSize returns 16 bits and would report such an entry as 0.
  if (!m_pDatabase || size > KZF_DATABASE_MAX_RECORD) return KZ_ERR_FAILED;
  return m_pDatabase->addResource(type, id, size, initialData);
}
KZErrorCode CKZFRsrcDatabase::resizeRecord(KZTypeCode type, uint16_t id, uint32_t size) {
  // The same limit as in newRecord, so an entry cannot grow past it later. A refused call leaves
  // the entry at its present size.
  if (!m_pDatabase || size > KZF_DATABASE_MAX_RECORD) return KZ_ERR_FAILED;
  return m_pDatabase->resizeResource(type, id, size);
}
KZErrorCode CKZFRsrcDatabase::removeRecord(KZTypeCode type, uint16_t id) {
  return m_pDatabase ? m_pDatabase->removeResource(type, id) : kFailed;
}
// The pointer is what the element operations above and the stream's record modes take as their
// record. It carries no length, so get that from recordSize, and check for null first.
uint8_t* CKZFRsrcDatabase::lockRecord(KZTypeCode type, uint16_t id) {
  return m_pDatabase ? m_pDatabase->getResource(type, id) : nullptr;
}
// A size of 0 used as a stream limit makes the first element transfer fail with KZF_ERR_OVERRUN,
// so nothing is read or written through the record.
uint16_t CKZFRsrcDatabase::recordSize(KZTypeCode type, uint16_t id) {
  return m_pDatabase ? m_pDatabase->getResourceSize(type, id) : 0;
}
// Takes the same type and id as lockRecord, not the pointer, so the caller has to keep both until
// the release.
KZErrorCode CKZFRsrcDatabase::releaseRecord(KZTypeCode type, uint16_t id) {
  return m_pDatabase ? m_pDatabase->releaseResource(type, id) : kFailed;
}

// ---------------------------------------------------------------------------------------------

CKZFRecDatabase::CKZFRecDatabase() : CKZFRecDatabase(KZNewRecordDatabase()) {}

// Relies on the same order as the resource constructor: the core is fetched for the base before
// the move empties the parameter.
CKZFRecDatabase::CKZFRecDatabase(std::unique_ptr<CKZRecordDatabase> database)
    : CKZFDatabase(database ? database->getCoreDatabase() : nullptr), m_pDatabase(std::move(database)) {}

CKZFRecDatabase::~CKZFRecDatabase() = default;

KZErrorCode CKZFRecDatabase::findDatabase(KZTypeCode creator, KZTypeCode type, uint8_t restart, WCHAR* nameOut) {
  return m_pCore ? m_pCore->findDatabase(creator, type, restart, nameOut) : kFailed;
}
KZErrorCode CKZFRecDatabase::create(const WCHAR* name, KZTypeCode creator, KZTypeCode type) {
  return m_pDatabase ? m_pDatabase->create(name, creator, type) : kFailed;
}
// Unlike the resource form there is no lazy flag, and the arguments pass on in the order given.
KZErrorCode CKZFRecDatabase::open(const WCHAR* name, KZTypeCode creator, KZTypeCode type, uint8_t anyName) {
  return m_pDatabase ? m_pDatabase->open(name, creator, type, anyName) : kFailed;
}
// As in the resource class, the flag is ignored.
KZErrorCode CKZFRecDatabase::close(uint32_t) { return m_pDatabase ? m_pDatabase->close() : kFailed; }
KZErrorCode CKZFRecDatabase::save() { return m_pDatabase ? m_pDatabase->save() : kFailed; }
KZErrorCode CKZFRecDatabase::remove() { return m_pDatabase ? m_pDatabase->deleteDatabase() : kFailed; }
// Without an inner database the count is 0, so a loop over the entries simply makes no pass.
uint16_t CKZFRecDatabase::recordCount() { return m_pDatabase ? m_pDatabase->getRecordCount() : 0; }
// Entries are addressed by index here, not by type and id; releaseRecord takes the same index.
uint8_t* CKZFRecDatabase::lockRecord(uint16_t index) { return m_pDatabase ? m_pDatabase->getRecord(index) : nullptr; }
uint16_t CKZFRecDatabase::recordSize(uint16_t index) { return m_pDatabase ? m_pDatabase->getRecordSize(index) : 0; }
// Without an inner database the result is null and indexOut is not written, so test the pointer
// before using the index.
uint8_t* CKZFRecDatabase::newRecord(uint32_t size, uint16_t* indexOut) {
  return m_pDatabase ? m_pDatabase->newRecord(size, indexOut) : nullptr;
}
KZErrorCode CKZFRecDatabase::releaseRecord(uint16_t index) {
  return m_pDatabase ? m_pDatabase->releaseRecord(index) : kFailed;
}
