// Database locations, the search by creator and type, the big-endian element operations, and the
// one place where stored files are named (see kz_database_locations.h).
#include "kz_database_locations.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "byte_order.h"
#include "kz_app_shell.h"
#include "kz_database_format.h"
#include "kz_savefile.h"
#include "kz_stored_file.h"
#include "kz_system.h"
#include "wce.h"

namespace {

// File names are cut to this, leaving room in a path for the folder and an extension.
constexpr size_t kMaxStorageNameLength = 250;

// The override set by KZSetProgramRegistryKey. An empty string means none is set, and
// KZGetProgramRegistryKey then falls back to the shell's key.
WCHAR g_registryKey[KZ_STORAGE_PATH_LENGTH];

// Counts UTF-16 units up to the terminator, so the text must be non-null and terminated.
size_t wideLength(const WCHAR* s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// Copies whole or not at all: text that does not fit leaves an empty string rather than a
// shortened path that could name another folder. A capacity of 256 takes at most 255 units, and
// capacity must be at least 1 for the empty result.
bool copyWide(WCHAR* out, size_t capacity, const WCHAR* text) {
  size_t n = wideLength(text);
  if (n + 1 > capacity) {
    out[0] = 0;
    return false;
  }
  std::memcpy(out, text, (n + 1) * sizeof(WCHAR));
  return true;
}

// A string value of the program's registry key, read into a 256-byte buffer as the device does;
// false when the key or value is missing, is not text or is empty.
bool readRegistryFolder(const WCHAR* valueName, WCHAR* out) {
  out[0] = 0;
  const WCHAR* keyName = KZGetProgramRegistryKey();
  // An empty subkey would open HKEY_CURRENT_USER itself, so it counts as no key.
  if (keyName[0] == 0) return false;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, keyName, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return false;
  BYTE buffer[256];
  DWORD type = 0;
  // In: the buffer's size; out: the bytes stored. A value longer than 256 bytes makes the query
  // fail, so it is refused and not cut.
  DWORD bytes = sizeof(buffer);
  LONG r = RegQueryValueExW(key, valueName, nullptr, &type, buffer, &bytes);
  // Closed before the result is looked at, so that the failing returns below do not leak the key.
  RegCloseKey(key);
  if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  // The stored text need not end in a terminator; the buffer holds at most 128 characters.
  size_t chars = bytes / sizeof(WCHAR);
  // Keeps one unit back for the terminator: 256 bytes give 128 units, cut to 127. An odd byte
  // count has already been rounded down by the division, 9 bytes giving 4 units.
  if (chars > sizeof(buffer) / sizeof(WCHAR) - 1) chars = sizeof(buffer) / sizeof(WCHAR) - 1;
  std::memcpy(out, buffer, chars * sizeof(WCHAR));
  out[chars] = 0;
  size_t n = wideLength(out);
  // An empty folder would turn "\name" into a path from the root.
  return n > 0;
}

// The program file's folder, ending in a backslash.
bool programFolder(WCHAR* out) {
  WCHAR folder[MAX_PATH];
  KZGetAppDirectory(folder);
  return folder[0] != 0 && copyWide(out, KZ_STORAGE_PATH_LENGTH, folder);
}

// Reads a file's header; true when all of it is there.
bool readHeaderBytes(const WCHAR* path, uint8_t* header) {
  FILE* f = _wfopen(path, u"rb");
  if (f == nullptr) return false;
  // With an element size of 1, fread returns the number of bytes read, so a file shorter than a
  // header shows up as a smaller count.
  size_t got = std::fread(header, 1, KZ_DATABASE_HEADER_SIZE, f);
  std::fclose(f);
  return got == KZ_DATABASE_HEADER_SIZE;
}

// The limit matches kSuffixedLength, so `out` must have that many units. A path of 255 units with
// ".bak" needs 255 + 4 + 1 = 260 of the 264. On failure `out` is not written.
bool withSuffix(WCHAR* out, const WCHAR* path, const WCHAR* suffix) {
  size_t a = wideLength(path);
  size_t b = wideLength(suffix);
  if (a + b + 1 > KZ_STORAGE_PATH_LENGTH + 8) return false;
  std::memcpy(out, path, a * sizeof(WCHAR));
  std::memcpy(out + a, suffix, (b + 1) * sizeof(WCHAR));
  return true;
}

// Room for a stored path and a suffix such as ".corrupt".
constexpr size_t kSuffixedLength = KZ_STORAGE_PATH_LENGTH + 8;

}  // namespace

// ---------------------------------------------------------------------------------------------

CKZCoreDatabase::~CKZCoreDatabase() = default;

// INVALID_HANDLE_VALUE marks that no search runs. With location 0 a first findDatabase starts at
// the beginning even without `restart`.
CKZCoreDatabaseWin32::CKZCoreDatabaseWin32() : m_search(INVALID_HANDLE_VALUE), m_location(0) { m_path[0] = 0; }

CKZCoreDatabaseWin32::~CKZCoreDatabaseWin32() { endSearch(); }

// Resetting the handle makes a second call harmless; findDatabase relies on this, as findNextFile
// may already have ended the search.
void CKZCoreDatabaseWin32::endSearch() {
  if (m_search != INVALID_HANDLE_VALUE) FindClose(m_search);
  m_search = INVALID_HANDLE_VALUE;
}

// The element operations do not check bounds: offset plus count must lie inside the buffer, which
// the caller ensures.
KZErrorCode CKZCoreDatabaseWin32::putBytes(uint8_t* buffer, const uint8_t* source, uint32_t offset, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) buffer[offset + i] = source[i];
  return KZ_OK;
}

// Lossy above U+00FF: U+0141 is stored as 0x41. The count is given by the caller, so a terminator
// in the source does not stop the copy.
KZErrorCode CKZCoreDatabaseWin32::putString(uint8_t* buffer, const WCHAR* source, uint32_t offset, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) buffer[offset + i] = uint8_t(source[i]);
  return KZ_OK;
}

void CKZCoreDatabaseWin32::getBytes(uint8_t* destination, const uint8_t* buffer, uint32_t offset, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) destination[i] = buffer[offset + i];
}

void CKZCoreDatabaseWin32::getString(WCHAR* destination, const uint8_t* buffer, uint32_t offset, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) destination[i] = WCHAR(buffer[offset + i]);
}

// memmove allows source and buffer to overlap, unlike the byte loop of putBytes. The test on count
// keeps a null source with nothing to copy away from memmove.
KZErrorCode CKZCoreDatabaseWin32::putData(uint8_t* buffer, uint32_t offset, const void* source, uint32_t count) {
  if (count > 0) std::memmove(buffer + offset, source, count);
  return KZ_OK;
}

void CKZCoreDatabaseWin32::getData(void* destination, const uint8_t* buffer, uint32_t offset, uint32_t count) {
  if (count > 0) std::memmove(destination, buffer + offset, count);
}

KZErrorCode CKZCoreDatabaseWin32::putU8(uint8_t* buffer, uint32_t offset, uint8_t value) {
  buffer[offset] = value;
  return KZ_OK;
}

uint8_t CKZCoreDatabaseWin32::getU8(const uint8_t* buffer, uint32_t offset) { return buffer[offset]; }

// High byte first whatever the processor's own order: 0x1234 is stored as 12 34. Going through
// bytes also lets the offset be odd.
KZErrorCode CKZCoreDatabaseWin32::putU16(uint8_t* buffer, uint32_t offset, uint16_t value) {
  wce::putBE16(buffer + offset, value);
  return KZ_OK;
}

uint16_t CKZCoreDatabaseWin32::getU16(const uint8_t* buffer, uint32_t offset) { return wce::getBE16(buffer + offset); }

KZErrorCode CKZCoreDatabaseWin32::putU32(uint8_t* buffer, uint32_t offset, uint32_t value) {
  wce::putBE32(buffer + offset, value);
  return KZ_OK;
}

uint32_t CKZCoreDatabaseWin32::getU32(const uint8_t* buffer, uint32_t offset) { return wce::getBE32(buffer + offset); }

KZErrorCode CKZCoreDatabaseWin32::putU64(uint8_t* buffer, uint32_t offset, uint64_t value) {
  wce::putBE64(buffer + offset, value);
  return KZ_OK;
}

uint64_t CKZCoreDatabaseWin32::getU64(const uint8_t* buffer, uint32_t offset) { return wce::getBE64(buffer + offset); }

// Returns `out` itself, so a caller can test and use the result at once. A null result means the
// path must not be used.
WCHAR* CKZCoreDatabaseWin32::buildPath(WCHAR* out, const WCHAR* name, uint8_t appendPdb, KZStorageLocation location,
                                       uint8_t createDir) {
  out[0] = 0;
  WCHAR folder[KZ_STORAGE_PATH_LENGTH];
  if (!KZGetStorageFolder(location, folder)) return nullptr;
  if (createDir) KZCreateDirectoryPath(folder);
  // With appendPdb zero the name is used as given, which findDatabase needs because its names
  // already end in ".pdb".
  const WCHAR* extension = appendPdb ? u".pdb" : u"";
  if (!KZJoinStoragePath(out, KZ_STORAGE_PATH_LENGTH, folder, name, extension)) return nullptr;
  return out;
}

// Continues the running search unless told to restart; the location matters only when a new search
// begins, so a caller changing location must restart.
KZErrorCode CKZCoreDatabaseWin32::findNextFile(uint8_t restart, KZStorageLocation location, WCHAR* nameOut) {
  nameOut[0] = 0;
  WIN32_FIND_DATAW data;
  if (restart || m_search == INVALID_HANDLE_VALUE) {
    endSearch();
    // The search pattern is ours, so it is formed here rather than checked as a name.
    WCHAR folder[KZ_STORAGE_PATH_LENGTH];
    // swprintf gives a negative result when the pattern does not fit, and the location then counts
    // as having no files.
    if (!KZGetStorageFolder(location, folder) || swprintf(m_path, KZ_STORAGE_PATH_LENGTH, u"%s\\*.pdb", folder) < 0) {
      m_path[0] = 0;
      return KZ_ERR_FAILED;
    }
    // A replacement cut off between its renames leaves only the backup; put such files back
    // first so that the search sees them.
    WCHAR backups[kSuffixedLength];
    // The pattern becomes "<folder>\*.pdb.bak", which finds only backups of database files.
    if (withSuffix(backups, m_path, u".bak")) {
      WIN32_FIND_DATAW b;
      HANDLE h = FindFirstFileW(backups, &b);
      if (h != INVALID_HANDLE_VALUE) {
        do {
          size_t n = wideLength(b.cFileName);
          if (n > 4) {
            WCHAR original[MAX_PATH];
            // Drops ".bak": "Scores.pdb.bak" has 14 units, the first 10 are kept, and "Scores.pdb"
            // is the file to restore.
            std::memcpy(original, b.cFileName, (n - 4) * sizeof(WCHAR));
            original[n - 4] = 0;
            WCHAR folder[KZ_STORAGE_PATH_LENGTH];
            WCHAR path[KZ_STORAGE_PATH_LENGTH];
            if (KZGetStorageFolder(location, folder) &&
                KZJoinStoragePath(path, KZ_STORAGE_PATH_LENGTH, folder, original, u""))
              KZRestoreInterruptedReplace(path);
          }
        } while (FindNextFileW(h, &b));
        FindClose(h);
      }
    }
    // Opened only after the backups are dealt with, since a directory search need not show files
    // that appear once it is running.
    m_search = FindFirstFileW(m_path, &data);
    if (m_search == INVALID_HANDLE_VALUE) return KZ_ERR_FAILED;
  } else if (!FindNextFileW(m_search, &data)) {
    // Closing at the end means that a further call without `restart` would begin anew, which is
    // why findDatabase moves on to the next location.
    endSearch();
    return KZ_ERR_FAILED;
  }
  m_location = location;
  copyWide(nameOut, MAX_PATH, data.cFileName);
  return KZ_OK;
}

// Walks the locations in order, keeping its place in m_location and m_search between calls. One
// object therefore runs one search at a time, and a new creator or type should begin with
// `restart`.
KZErrorCode CKZCoreDatabaseWin32::findDatabase(KZTypeCode creator, KZTypeCode type, uint8_t restart, WCHAR* nameOut) {
  nameOut[0] = 0;
  bool newSearch = false;
  if (restart) {
    endSearch();
    m_location = 0;
    newSearch = true;
  }
  WCHAR file[MAX_PATH];
  while (m_location < KZ_LOCATION_COUNT) {
    if (findNextFile(newSearch ? 1 : 0, m_location, file) != KZ_OK) {
      // No folder, no files and no more files are all treated alike: go to the next location with
      // a fresh search. At 13 the loop ends, and later calls fail at once until `restart`.
      ++m_location;
      newSearch = true;
      endSearch();
      continue;
    }
    newSearch = false;
    size_t n = wideLength(file);
    // The name is what open will be asked for, so it must be one that open accepts.
    if (n <= 4) continue;
    WCHAR name[MAX_PATH];
    std::memcpy(name, file, (n - 4) * sizeof(WCHAR));
    name[n - 4] = 0;
    // An unsuitable file is skipped with the search still open, so the next turn of the loop takes
    // the file after it.
    if (!KZIsSafeStorageName(name)) continue;
    WCHAR path[KZ_STORAGE_PATH_LENGTH];
    if (buildPath(path, file, 0, m_location, 0) == nullptr) continue;
    uint8_t header[KZ_DATABASE_HEADER_SIZE];
    if (!readHeaderBytes(path, header)) continue;
    // Creator and type must both match. They are read as big-endian values, the order in which the
    // header stores them.
    if (wce::getBE32(header + KZDatabaseFormat::kCreator) != creator ||
        wce::getBE32(header + KZDatabaseFormat::kType) != type)
      continue;
    size_t keep = n - 4;
    if (keep > KZ_DATABASE_NAME_LENGTH - 1) keep = KZ_DATABASE_NAME_LENGTH - 1;
    std::memcpy(nameOut, file, keep * sizeof(WCHAR));
    nameOut[keep] = 0;
    // The search stays open here, so that the next call without `restart` goes on after this file.
    return KZ_OK;
  }
  endSearch();
  return KZ_ERR_FAILED;
}

// ---------------------------------------------------------------------------------------------

void KZSetProgramRegistryKey(const WCHAR* key) {
  // Null and a key too long for the buffer both clear the override.
  if (key == nullptr || !copyWide(g_registryKey, KZ_STORAGE_PATH_LENGTH, key)) g_registryKey[0] = 0;
}

const WCHAR* KZGetProgramRegistryKey() {
  if (g_registryKey[0] != 0) return g_registryKey;
  // The key the shell loaded from its string resource at start.
  return KZGetShellState()->registryKeyB;
}

// Empties `out` first, so a location outside 0 to 12 yields false and an empty folder.
bool KZGetStorageFolder(KZStorageLocation location, WCHAR* out) {
  out[0] = 0;
  if (location == KZ_LOCATION_SAVE_DIR) return readRegistryFolder(u"SaveDir", out);
  if (location == KZ_LOCATION_APP_DIR) return programFolder(out);
  // Locations 2 to 11 map to the digits 0 to 9: location 5 reads "SaveDir3".
  if (location >= KZ_LOCATION_SAVE_DIR_0 && location < KZ_LOCATION_CURRENT) {
    WCHAR value[16];
    swprintf(value, u"SaveDir%d", int(location - KZ_LOCATION_SAVE_DIR_0));
    return readRegistryFolder(value, out);
  }
  if (location == KZ_LOCATION_CURRENT) return copyWide(out, KZ_STORAGE_PATH_LENGTH, u".");
  return false;
}

void KZGetSaveFolder(WCHAR* out) {
  if (!KZGetStorageFolder(KZ_LOCATION_SAVE_DIR, out)) copyWide(out, KZ_STORAGE_PATH_LENGTH, u".");
}

bool KZIsSafeStorageName(const WCHAR* name) {
  // Refusing a leading dot rules out "." and ".." as well as names such as ".pdb".
  if (name == nullptr || name[0] == 0 || name[0] == u'.') return false;
  size_t n = wideLength(name);
  if (n > kMaxStorageNameLength) return false;
  for (size_t i = 0; i < n; ++i) {
    WCHAR c = name[i];
    if (c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>' || c == u'|') return false;
  }
  return wce::isSafeFileName(std::u16string_view(name, n));
}

// Only the name is checked; folder and extension are taken as the caller gives them. The check
// comes before the extension is added, so the 250-unit limit applies to the name alone.
bool KZJoinStoragePath(WCHAR* out, size_t capacity, const WCHAR* folder, const WCHAR* name, const WCHAR* extension) {
  if (out == nullptr || capacity == 0) return false;
  out[0] = 0;
  if (folder == nullptr || folder[0] == 0 || !KZIsSafeStorageName(name)) return false;
  std::u16string file(name);
  if (extension != nullptr) file.append(extension);
  return wce::joinPath(out, capacity, folder, file);
}

// ---------------------------------------------------------------------------------------------
