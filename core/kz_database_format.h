// The byte layout of a database file (the Palm database layout), as the database reader and
// writer and the storage search use it: a 78-byte header, a table of 10-byte resource entries or
// 8-byte record entries, two zero bytes, then the entries' data back to back. Every multi-byte
// field is big-endian. Only constants, so that any module or build tool can use the names.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t KZ_DATABASE_HEADER_SIZE = 78;
constexpr size_t KZ_RESOURCE_ENTRY_SIZE = 10;
constexpr size_t KZ_RECORD_ENTRY_SIZE = 8;
constexpr size_t KZ_DATABASE_GAP_SIZE = 2;

namespace KZDatabaseFormat {

// Header fields: byte offsets from the start of the file.
constexpr size_t kName = 0;  // 8-bit characters, zero-padded
constexpr size_t kNameSize = 32;
constexpr size_t kAttributes = 32;  // u16
constexpr size_t kVersion = 34;     // u16
constexpr size_t kCreationDate = 36;
constexpr size_t kModificationDate = 40;
constexpr size_t kLastBackupDate = 44;
constexpr size_t kModificationNumber = 48;
constexpr size_t kAppInfoId = 52;
constexpr size_t kSortInfoId = 56;
constexpr size_t kType = 60;     // four-character code
constexpr size_t kCreator = 64;  // four-character code
constexpr size_t kUniqueIdSeed = 68;
constexpr size_t kNextRecordListId = 72;
constexpr size_t kEntryCount = 76;  // u16
static_assert(kName + kNameSize == kAttributes && kEntryCount + 2 == KZ_DATABASE_HEADER_SIZE);

// Bits of the attributes word.
constexpr uint16_t kAttributeResource = 0x0001;
constexpr uint16_t kAttributeBackup = 0x0008;

// A resource entry: u32 type code, u16 id, u32 offset of the data in the file.
constexpr size_t kResourceType = 0;
constexpr size_t kResourceId = 4;
constexpr size_t kResourceOffset = 6;
static_assert(kResourceOffset + 4 == KZ_RESOURCE_ENTRY_SIZE);

// A record entry: u32 offset of the data, u8 attributes, 3 bytes of unique id.
constexpr size_t kRecordOffset = 0;
constexpr size_t kRecordAttributes = 4;
constexpr size_t kRecordUniqueId = 5;
static_assert(kRecordUniqueId + 3 == KZ_RECORD_ENTRY_SIZE);

}  // namespace KZDatabaseFormat

// Attributes that create writes: the resource-database bit and the backup bit.
constexpr uint16_t KZ_RESOURCE_DATABASE_ATTRIBUTES =
    KZDatabaseFormat::kAttributeResource | KZDatabaseFormat::kAttributeBackup;
constexpr uint16_t KZ_RECORD_DATABASE_ATTRIBUTES = KZDatabaseFormat::kAttributeBackup;
