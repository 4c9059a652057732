// The storage side of the database files: the thirteen folders where database files may lie,
// building their paths, finding database files by creator and type, and the big-endian fields
// of headers, entries and records (CKZCoreDatabase, implemented over the platform's registry,
// files and directory search by CKZCoreDatabaseWin32).
// Also the one place where names become paths (KZJoinStoragePath): a name from outside can never
// lead out of its folder. Not here: the database layout (kz_database.h and kz_database_format.h),
// and how stored files are read and replaced (kz_stored_file.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kz_types.h"

// The folders where database files lie, in the order open and the search try them.
typedef int16_t KZStorageLocation;
enum : KZStorageLocation {
  KZ_LOCATION_SAVE_DIR = 0,     // the registry value "SaveDir"
  KZ_LOCATION_APP_DIR = 1,      // the program file's folder
  KZ_LOCATION_SAVE_DIR_0 = 2,   // "SaveDir0" to "SaveDir9" are 2 to 11
  KZ_LOCATION_CURRENT = 12,     // the current folder "."
  KZ_LOCATION_COUNT = 13,
};

// Capacity of database and save-file paths, terminator included.
constexpr size_t KZ_STORAGE_PATH_LENGTH = 256;
// Capacity of a database name as the search reports it (31 characters and a terminator).
constexpr size_t KZ_DATABASE_NAME_LENGTH = 32;

// ---------------------------------------------------------------------------------------------

class CKZCoreDatabase {
 public:
  virtual ~CKZCoreDatabase();

  // The next database file of a creator and type over all locations; `restart` begins again at
  // location 0. nameOut (KZ_DATABASE_NAME_LENGTH characters) receives the file's name without
  // ".pdb", cut to 31 characters. 0 found, -1 no more.
  virtual KZErrorCode findDatabase(KZTypeCode creator, KZTypeCode type, uint8_t restart, WCHAR* nameOut) = 0;

  // Element operations on a buffer (a header, an entry or a record in memory); every multi-byte
  // value is big-endian in the buffer. The put operations return 0.
  virtual KZErrorCode putBytes(uint8_t* buffer, const uint8_t* source, uint32_t offset, uint16_t count) = 0;
  // Stores the low byte of each UTF-16 unit.
  virtual KZErrorCode putString(uint8_t* buffer, const WCHAR* source, uint32_t offset, uint16_t count) = 0;
  virtual void getBytes(uint8_t* destination, const uint8_t* buffer, uint32_t offset, uint16_t count) = 0;
  // Widens each byte; writes no terminator.
  virtual void getString(WCHAR* destination, const uint8_t* buffer, uint32_t offset, uint16_t count) = 0;
  virtual KZErrorCode putData(uint8_t* buffer, uint32_t offset, const void* source, uint32_t count) = 0;
  virtual void getData(void* destination, const uint8_t* buffer, uint32_t offset, uint32_t count) = 0;
  virtual KZErrorCode putU8(uint8_t* buffer, uint32_t offset, uint8_t value) = 0;
  virtual uint8_t getU8(const uint8_t* buffer, uint32_t offset) = 0;
  virtual KZErrorCode putU16(uint8_t* buffer, uint32_t offset, uint16_t value) = 0;
  virtual uint16_t getU16(const uint8_t* buffer, uint32_t offset) = 0;
  virtual KZErrorCode putU32(uint8_t* buffer, uint32_t offset, uint32_t value) = 0;
  virtual uint32_t getU32(const uint8_t* buffer, uint32_t offset) = 0;
  virtual KZErrorCode putU64(uint8_t* buffer, uint32_t offset, uint64_t value) = 0;
  virtual uint64_t getU64(const uint8_t* buffer, uint32_t offset) = 0;
};

class CKZCoreDatabaseWin32 : public CKZCoreDatabase {
 public:
  CKZCoreDatabaseWin32();
  ~CKZCoreDatabaseWin32() override;
  CKZCoreDatabaseWin32(const CKZCoreDatabaseWin32&) = delete;
  CKZCoreDatabaseWin32& operator=(const CKZCoreDatabaseWin32&) = delete;

  KZErrorCode findDatabase(KZTypeCode creator, KZTypeCode type, uint8_t restart, WCHAR* nameOut) override;
  KZErrorCode putBytes(uint8_t* buffer, const uint8_t* source, uint32_t offset, uint16_t count) override;
  KZErrorCode putString(uint8_t* buffer, const WCHAR* source, uint32_t offset, uint16_t count) override;
  void getBytes(uint8_t* destination, const uint8_t* buffer, uint32_t offset, uint16_t count) override;
  void getString(WCHAR* destination, const uint8_t* buffer, uint32_t offset, uint16_t count) override;
  KZErrorCode putData(uint8_t* buffer, uint32_t offset, const void* source, uint32_t count) override;
  void getData(void* destination, const uint8_t* buffer, uint32_t offset, uint32_t count) override;
  KZErrorCode putU8(uint8_t* buffer, uint32_t offset, uint8_t value) override;
  uint8_t getU8(const uint8_t* buffer, uint32_t offset) override;
  KZErrorCode putU16(uint8_t* buffer, uint32_t offset, uint16_t value) override;
  uint16_t getU16(const uint8_t* buffer, uint32_t offset) override;
  KZErrorCode putU32(uint8_t* buffer, uint32_t offset, uint32_t value) override;
  uint32_t getU32(const uint8_t* buffer, uint32_t offset) override;
  KZErrorCode putU64(uint8_t* buffer, uint32_t offset, uint64_t value) override;
  uint64_t getU64(const uint8_t* buffer, uint32_t offset) override;

  // "<folder>\<name>" (with ".pdb" when appendPdb) in `out` (KZ_STORAGE_PATH_LENGTH characters),
  // or null when the location has no folder, the name is not a safe database name or the path
  // does not fit. createDir creates the folder first (its failure is ignored).
  WCHAR* buildPath(WCHAR* out, const WCHAR* name, uint8_t appendPdb, KZStorageLocation location, uint8_t createDir);
  // The next "*.pdb" file of a location (a new search when `restart` or when none runs). 0 with
  // the file name (without folder) in nameOut (MAX_PATH characters), -1 when there is no folder
  // or no further file.
  KZErrorCode findNextFile(uint8_t restart, KZStorageLocation location, WCHAR* nameOut);

 private:
  void endSearch();

  HANDLE m_search;
  KZStorageLocation m_location;
  WCHAR m_path[KZ_STORAGE_PATH_LENGTH];
};

// ---------------------------------------------------------------------------------------------
// Folders, names and paths.

// The folder of a location in `out` (KZ_STORAGE_PATH_LENGTH characters). False when the location
// has none (a registry location whose key or value is missing).
bool KZGetStorageFolder(KZStorageLocation location, WCHAR* out);
// The save folder: the registry value "SaveDir", else the current folder ".".
void KZGetSaveFolder(WCHAR* out);

// The program's registry key under HKEY_CURRENT_USER, where "SaveDir" and "SaveDir0" to
// "SaveDir9" live: the one the shell loaded from its string resource at start, unless one was set
// here (tools and tests; null goes back to the shell's).
void KZSetProgramRegistryKey(const WCHAR* key);
const WCHAR* KZGetProgramRegistryKey();

// True when `name` may stand as a stored file's name inside its folder: 1 to 250 characters,
// not beginning with '.', and free of separators, ':', wildcards and control characters.
bool KZIsSafeStorageName(const WCHAR* name);
// "<folder>\<name><extension>" in `out` (capacity in characters), or false (out empty) when the
// name is not a safe storage name or the path does not fit. Every stored file's path is built
// here, so that no name can lead out of its folder.
bool KZJoinStoragePath(WCHAR* out, size_t capacity, const WCHAR* folder, const WCHAR* name, const WCHAR* extension);
