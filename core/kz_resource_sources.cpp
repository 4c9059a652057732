// Resource sources: the program file, the assets folder and resource databases, with their
// localized string tables (see kz_resource_sources.h).
#include "kz_resource_sources.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "byte_order.h"
#include "kz_app_shell.h"
#include "kz_database.h"
#include "kz_database_locations.h"
#include "kz_system.h"
#include "wce.h"

namespace {

// Finds resources by type and id in three kinds of store and wraps each in a KZResource that names
// the source to give it back to. Program resources are fetched per request, assets come from files
// listed in an index and are cached in their records, and database entries stay with the database.
// Localized strings work on top of any of these: selectStringLanguage reads a header and keeps a
// block range, and getLocalizedString then picks a block and searches it. That selection must be
// made before localized strings can be found. Asset and database resources pass through handOut
// and must come back through releaseResource, because unloading a cache frees the bytes they point
// to.
constexpr uint32_t kStringHeaderFixed = 5;
constexpr uint32_t kLanguageEntry = 5;
constexpr uint32_t kBlockEntry = 6;
constexpr LANGID kEnglishUS = 1033;
constexpr uint32_t kProgramStringBytes = 2048;
// Files larger than this are not taken into memory as one asset.
constexpr uint32_t kMaxAssetSize = 64u << 20;
constexpr int kIndexLineLength = 256;

// Converts ANSI text to a new terminated wide buffer (LocalAlloc), or null.
WCHAR* convertAnsi(const uint8_t* text, uint32_t length) {
  // LPTR zeroes the memory, and the extra character holds the terminator, which
  // MultiByteToWideChar does not write when given an explicit length.
  WCHAR* buffer = static_cast<WCHAR*>(LocalAlloc(LPTR, (size_t(length) + 1) * sizeof(WCHAR)));
  if (buffer == nullptr) return nullptr;
  int n = length ? MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(text), int(length), buffer, int(length))
                 : 0;
  // A conversion that fails gives an empty string; null means only that memory ran out.
  buffer[n > 0 ? n : 0] = 0;
  return buffer;
}

// With owner and data cleared, a later release or the destructor does not hand the resource back a
// second time.
void clearResource(KZResource* r) {
  r->owner = nullptr;
  r->data = nullptr;
  r->size = 0;
  r->type = 0;
  r->id = 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

bool KZSelectStringTable(const uint8_t* header, uint32_t size, LANGID language, uint8_t variant, uint16_t* blockCount,
                         uint16_t* firstBlock) {
  // The header is the block count (2 bytes), one byte that is not read, and the entry count (2
  // bytes). Entries of 5 bytes follow: language 2, variant 1, first block 2.
  if (header == nullptr || size < kStringHeaderFixed) return false;
  uint16_t blocks = wce::getBE16(header);
  uint16_t count = wce::getBE16(header + 3);
  // Strings are spread over the blocks by id mod the count, so there must be at least one.
  if (blocks == 0 || kStringHeaderFixed + uint64_t(count) * kLanguageEntry > size) return false;
  int best = 0;
  uint16_t chosen = 0;
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* e = header + kStringHeaderFixed + size_t(i) * kLanguageEntry;
    LANGID lang = wce::getBE16(e);
    uint8_t v = e[2];
    // Language weighs more than variant. For a wanted language other than US English, an entry in
    // it scores 34 with the wanted variant, 33 with variant 0 and 32 otherwise; US English scores
    // 18, 17 or 16 in the same way; any other language scores 2, 1 or 0.
    int score;
    if (v == variant)
      score = lang == language ? 34 : lang == kEnglishUS ? 18 : 2;
    else
      score = (lang == language ? 32 : lang == kEnglishUS ? 16 : 0) + (v == 0 ? 1 : 0);
    // Only a higher score replaces the choice, so the first of equal entries stays. 34 is the
    // highest score and ends the search.
    if (score > best) {
      best = score;
      chosen = wce::getBE16(e + 3);
      if (score == 34) break;
    }
  }
  // Entries that match in neither language nor variant score 0 and are never chosen. The outputs
  // are then left unwritten.
  if (best == 0) return false;
  *blockCount = blocks;
  *firstBlock = chosen;
  return true;
}

bool KZFindStringInBlock(const uint8_t* block, uint32_t size, uint16_t id, const uint8_t** text, uint16_t* length) {
  if (block == nullptr || size < 1) return false;
  // The count is one byte, so the table takes at most 1 + 255 * 6 = 1531 bytes. Each entry holds
  // an id, an offset and a length, 2 bytes each.
  uint32_t count = block[0];
  if (count == 0 || 1 + count * kBlockEntry > size) return false;
  auto idAt = [&](uint32_t i) { return wce::getBE16(block + 1 + i * kBlockEntry); };
  uint32_t low = 0;
  uint32_t high = count - 1;
  int32_t found = -1;
  // Halving needs the ids in ascending order. It stops once at most six entries remain, so mid
  // always lies strictly between the ends and the range shrinks although both ends are kept. With
  // 20 entries and an id near the middle, 0..19 becomes 0..9, then 4..9.
  while (high > low + 5) {
    uint32_t mid = (low + high) / 2;
    uint16_t m = idAt(mid);
    if (m == id) {
      found = int32_t(mid);
      break;
    }
    if (id < m)
      high = mid;
    else
      low = mid;
  }
  // The remaining entries are tried one by one, both ends included; the loop is skipped when the
  // halving already hit the id.
  for (uint32_t i = low; found < 0 && i <= high; ++i)
    if (idAt(i) == id) found = int32_t(i);
  if (found < 0) return false;
  const uint8_t* e = block + 1 + uint32_t(found) * kBlockEntry;
  uint16_t offset = wce::getBE16(e + 2);
  uint16_t n = wce::getBE16(e + 4);
  // Offsets count from the start of the block, not from the end of the table. The sum of two
  // 16-bit values cannot wrap in 32 bits.
  if (uint32_t(offset) + n > size) return false;
  *text = block + offset;
  *length = n;
  return true;
}

// ---------------------------------------------------------------------------------------------

CKZResourceSource::CKZResourceSource() : m_hasStringTable(0), m_blockCount(0), m_firstBlock(0), m_outstanding(0) {}
CKZResourceSource::~CKZResourceSource() = default;

void CKZResourceSource::selectStringLanguage(LANGID language, uint8_t variant) {
  // The old choice is dropped first, so a source without a header or a matching entry ends up with
  // no string table.
  m_hasStringTable = 0;
  m_blockCount = 0;
  m_firstBlock = 0;
  // The header is needed only during this call; three numbers are kept from it and it is released
  // on return.
  std::unique_ptr<KZResource> header = getResource(KZ_RESOURCE_STRING_HEADER, 0);
  if (header == nullptr) return;
  uint16_t blocks = 0;
  uint16_t first = 0;
  if (KZSelectStringTable(header->data, header->size, language, variant, &blocks, &first)) {
    m_hasStringTable = 1;
    m_blockCount = blocks;
    m_firstBlock = first;
  }
}

std::unique_ptr<KZResource> CKZResourceSource::getLocalizedString(uint16_t id) {
  if (!m_hasStringTable || m_blockCount == 0) return nullptr;
  // The id picks the block by remainder: with 16 blocks starting at 100, string 1234 is in block
  // 102, since 1234 mod 16 is 2.
  uint16_t blockId = uint16_t(m_firstBlock + id % m_blockCount);
  std::unique_ptr<KZResource> block = getResource(KZ_RESOURCE_STRING_BLOCK, blockId);
  if (block == nullptr) return nullptr;
  const uint8_t* text = nullptr;
  uint16_t length = 0;
  std::unique_ptr<KZResource> result;
  if (KZFindStringInBlock(block->data, block->size, id, &text, &length)) {
    // The text found points into the block, which is released on return, so the result gets a
    // converted copy of its own.
    WCHAR* buffer = convertAnsi(text, length);
    if (buffer != nullptr) {
      result.reset(new (std::nothrow) KZResource());
      if (result == nullptr) {
        LocalFree(buffer);
      } else {
        // No owner: release frees the buffer as the resource's converted text.
        result->data = reinterpret_cast<uint8_t*>(buffer);
        // Size is in bytes and includes the terminator, counted up to the first zero character.
        result->size = uint32_t((wcslen(buffer) + 1) * sizeof(WCHAR));
        result->type = KZ_RESOURCE_STRING;
        result->id = id;
        // With the view already set, getText returns the buffer at once and does not convert data
        // that are wide already.
        result->textView = buffer;
        result->wideCopy = buffer;
        result->hasWideCopy = 1;
      }
    }
  }
  return result;
}

// ---------------------------------------------------------------------------------------------

CKZResourceSourceEXE::CKZResourceSourceEXE() = default;
CKZResourceSourceEXE::~CKZResourceSourceEXE() = default;

std::unique_ptr<KZResource> CKZResourceSourceEXE::getResource(KZTypeCode type, uint16_t id) {
  if (id == KZ_NO_RESOURCE_ID) return nullptr;
  HINSTANCE instance = KZGetInstance();
  if (type == KZ_RESOURCE_PROGRAM_STRING) {
    WCHAR* buffer = static_cast<WCHAR*>(LocalAlloc(LPTR, kProgramStringBytes));
    if (buffer == nullptr) return nullptr;
    // LoadStringW takes the buffer size in characters, here 1024 including the terminator. It
    // returns 0 for a missing string, and so does an empty one, so both give null.
    int n = LoadStringW(instance, id, buffer, int(kProgramStringBytes / sizeof(WCHAR)));
    std::unique_ptr<KZResource> r(n > 0 ? new (std::nothrow) KZResource() : nullptr);
    if (r == nullptr) {
      LocalFree(buffer);
      return nullptr;
    }
    r->owner = this;
    r->data = reinterpret_cast<uint8_t*>(buffer);
    // The size is that of the whole buffer, not of the text. The terminator lies within it, so
    // getText can use the buffer without another copy.
    r->size = kProgramStringBytes;
    r->type = type;
    r->id = id;
    r->handleOrBuffer = buffer;
    r->freeBuffer = 1;
    return r;
  }
  // The type code's four bytes, high byte first, name the resource type ("ABIN").
  uint8_t typeBytes[4];
  wce::putBE32(typeBytes, type);
  WCHAR typeName[5] = {WCHAR(typeBytes[0]), WCHAR(typeBytes[1]), WCHAR(typeBytes[2]), WCHAR(typeBytes[3]), 0};
  HRSRC found = FindResourceW(instance, MAKEINTRESOURCE(id), typeName);
  // Id 0 turned into a resource name is a null pointer, so such a resource is looked up again by
  // the name "0".
  if (found == nullptr && id == 0) found = FindResourceW(instance, u"0", typeName);
  if (found == nullptr) return nullptr;
  HGLOBAL loaded = LoadResource(instance, found);
  DWORD size = SizeofResource(instance, found);
  void* data = loaded ? LockResource(loaded) : nullptr;
  if (data == nullptr) return nullptr;
  std::unique_ptr<KZResource> r(new (std::nothrow) KZResource());
  if (r == nullptr) return nullptr;
  r->owner = this;
  r->data = static_cast<uint8_t*>(data);
  r->size = size;
  r->type = type;
  r->id = id;
  r->handleOrBuffer = loaded;
  // The bytes belong to the loaded module, so there is nothing to free on release.
  r->freeBuffer = 0;
  return r;
}

int32_t CKZResourceSourceEXE::releaseResource(KZResource* r) {
  if (r == nullptr) return 0;
  // Type and buffer are tested before clearResource, which sets the type to 0.
  if (r->type == KZ_RESOURCE_PROGRAM_STRING && r->freeBuffer && r->handleOrBuffer) LocalFree(r->handleOrBuffer);
  r->handleOrBuffer = nullptr;
  clearResource(r);
  return 0;
}

// This source keeps no cache: strings are loaded for each request and other resources lie in the
// module. The three cache operations therefore have nothing to do.
int32_t CKZResourceSourceEXE::preload(const KZResourceRequest*) { return 0; }
int32_t CKZResourceSourceEXE::loadAll() { return 0; }
int32_t CKZResourceSourceEXE::unloadAll() { return 0; }

// ---------------------------------------------------------------------------------------------

bool KZParseAssetIndexLine(const WCHAR* line, KZTypeCode* type, uint16_t* id, WCHAR* fileName, size_t capacity) {
  if (line == nullptr || capacity == 0) return false;
  fileName[0] = 0;
  // Only the first two commas separate fields, so a file name may contain commas. The line
  // "aSTR,12,hello.txt" gives type 0x61535452, id 12 and the name "hello.txt".
  const WCHAR* comma1 = wcschr(line, u',');
  if (comma1 == nullptr) return false;
  const WCHAR* comma2 = wcschr(comma1 + 1, u',');
  if (comma2 == nullptr) return false;
  // The first four characters of the field, the first in the high byte.
  uint8_t codeBytes[4];
  // A field shorter than four characters is filled up with zero bytes, and characters after the
  // fourth are ignored.
  for (int i = 0; i < 4; ++i) codeBytes[i] = uint8_t(line + i < comma1 ? line[i] : 0);
  const KZTypeCode code = wce::getBE32(codeBytes);
  std::u16string idText(comma1 + 1, size_t(comma2 - comma1 - 1));
  // Only the line end goes: "\n", "\r\n" or a stray "\r"; a last line without one keeps its
  // whole name.
  std::u16string name(comma2 + 1);
  while (!name.empty() && (name.back() == u'\n' || name.back() == u'\r')) name.pop_back();
  // A name that does not fit is refused rather than cut. Type and id are written only after this
  // test, while fileName is already empty by then.
  if (name.size() + 1 > capacity || !KZIsSafeStorageName(name.c_str())) return false;
  *type = code;
  *id = uint16_t(_wtol(idText.c_str()));
  std::memcpy(fileName, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
  return true;
}

CKZResourceSourceAssets::CKZResourceSourceAssets(uint8_t preloadAll) {
  // The index has to be read first, since loadAll goes through the records it makes. Without
  // preloading, each file is read on its first request.
  readIndex();
  if (preloadAll) loadAll();
}

CKZResourceSourceAssets::~CKZResourceSourceAssets() {
  unloadAll();
  m_records.clear();
}

// The out buffer must hold KZ_STORAGE_PATH_LENGTH characters. The result is false when the
// application directory is unknown or either join fails.
bool CKZResourceSourceAssets::assetPath(const WCHAR* fileName, WCHAR* out) {
  WCHAR app[MAX_PATH];
  KZGetAppDirectory(app);
  if (app[0] == 0) return false;
  WCHAR folder[KZ_STORAGE_PATH_LENGTH];
  return KZJoinStoragePath(folder, KZ_STORAGE_PATH_LENGTH, app, u"assets", u"") &&
         KZJoinStoragePath(out, KZ_STORAGE_PATH_LENGTH, folder, fileName, u"");
}

void CKZResourceSourceAssets::readIndex() {
  m_records.clear();
  WCHAR path[KZ_STORAGE_PATH_LENGTH];
  if (!assetPath(u"index.csv", path)) return;
  FILE* f = _wfopen(path, u"rt");
  if (f == nullptr) return;
  WCHAR line[kIndexLineLength];
  while (fgetws(line, kIndexLineLength, f) != nullptr) {
    size_t n = wcslen(line);
    bool complete = n > 0 && line[n - 1] == u'\n';
    // A line without a line end is accepted only at the end of the file, where the last line may
    // lack one.
    if (!complete && !std::feof(f)) {
      // Longer than a line may be: the rest of it is not a line of its own.
      WCHAR rest[kIndexLineLength];
      while (fgetws(rest, kIndexLineLength, f) != nullptr) {
        size_t r = wcslen(rest);
        if (r > 0 && rest[r - 1] == u'\n') break;
      }
      continue;
    }
    KZAssetRecord record{};
    if (!KZParseAssetIndexLine(line, &record.type, &record.id, record.fileName, 257)) continue;
    WCHAR file[KZ_STORAGE_PATH_LENGTH];
    // A file that is missing, empty or over the limit keeps size 0. Its record is still added, but
    // load refuses it.
    record.size = 0;
    if (assetPath(record.fileName, file)) {
      FILE* a = _wfopen(file, u"rb");
      if (a != nullptr) {
        if (std::fseek(a, 0, SEEK_END) == 0) {
          long size = std::ftell(a);
          if (size > 0 && uint64_t(size) <= kMaxAssetSize) record.size = uint32_t(size);
        }
        std::fclose(a);
      }
    }
    m_records.push_back(std::move(record));
  }
  std::fclose(f);
}

bool CKZResourceSourceAssets::load(KZAssetRecord& record) {
  // Cached data are used again, so repeated requests for an asset share one buffer.
  if (record.data) return true;
  if (record.size == 0) return false;
  WCHAR file[KZ_STORAGE_PATH_LENGTH];
  if (!assetPath(record.fileName, file)) return false;
  FILE* f = _wfopen(file, u"rb");
  if (f == nullptr) return false;
  std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[record.size]);
  // Exactly the size the index found; a file that changed since is not taken.
  bool ok = data && std::fread(data.get(), 1, record.size, f) == record.size;
  std::fclose(f);
  if (!ok) return false;
  record.data = std::move(data);
  return true;
}

std::unique_ptr<KZResource> CKZResourceSourceAssets::getResource(KZTypeCode type, uint16_t id) {
  if (id == KZ_NO_RESOURCE_ID) return nullptr;
  for (KZAssetRecord& rec : m_records) {
    if (rec.type != type || rec.id != id) continue;
    // The first record with this type and id decides. If its file cannot be loaded the result is
    // null, and a later duplicate is not tried.
    if (!load(rec)) return nullptr;
    std::unique_ptr<KZResource> r(new (std::nothrow) KZResource());
    if (r == nullptr) return nullptr;
    r->owner = this;
    // The pointer leads straight into the record's cache and is valid only until unloadAll or the
    // end of the source.
    r->data = rec.data.get();
    r->size = rec.size;
    r->type = type;
    r->id = id;
    return handOut(std::move(r));
  }
  return nullptr;
}

int32_t CKZResourceSourceAssets::releaseResource(KZResource* r) {
  // The data stay cached in the record.
  if (r) {
    clearResource(r);
    // Matches the handOut in getResource, so each resource handed out must come back exactly once.
    takeBack();
  }
  return 0;
}

int32_t CKZResourceSourceAssets::preload(const KZResourceRequest* requests) {
  for (const KZResourceRequest* q = requests; q; q = q->next)
    for (KZAssetRecord& rec : m_records)
      if (rec.type == q->type && rec.id == q->id) {
        // A file that fails to load is passed over; getResource tries it again when it is asked
        // for.
        load(rec);
        break;
      }
  return 0;
}

int32_t CKZResourceSourceAssets::loadAll() {
  for (KZAssetRecord& rec : m_records) load(rec);
  return 0;
}

int32_t CKZResourceSourceAssets::unloadAll() {
  // Frees the bytes without looking at what is still handed out, so the caller must first see that
  // nothing is outstanding, as the manager's rebuild does.
  for (KZAssetRecord& rec : m_records) rec.data.reset();
  return 0;
}

// ---------------------------------------------------------------------------------------------

CKZResourceSourcePDB::CKZResourceSourcePDB(const WCHAR* name, KZTypeCode creator, KZTypeCode type, uint8_t loadNow)
    : m_pDatabase(KZNewResourceDatabase()) {
  // A database that does not open is dropped and the source stays usable but empty: getResource
  // gives null and the cache operations give 0.
  if (m_pDatabase != nullptr && m_pDatabase->open(name, creator, type, loadNow ? 0 : 1, 0) != KZ_OK) m_pDatabase.reset();
}

CKZResourceSourcePDB::~CKZResourceSourcePDB() = default;

std::unique_ptr<KZResource> CKZResourceSourcePDB::getResource(KZTypeCode type, uint16_t id) {
  if (m_pDatabase == nullptr || id == KZ_NO_RESOURCE_ID) return nullptr;
  uint8_t* data = m_pDatabase->getResource(type, id);
  if (data == nullptr) return nullptr;
  std::unique_ptr<KZResource> r(new (std::nothrow) KZResource());
  if (r == nullptr) return nullptr;
  r->owner = this;
  r->data = data;
  // The full size: graphics entries may be larger than a 16-bit size says.
  r->size = m_pDatabase->getResourceLength(type, id);
  r->type = type;
  r->id = id;
  return handOut(std::move(r));
}

int32_t CKZResourceSourcePDB::releaseResource(KZResource* r) {
  if (r == nullptr) return 0;
  // The database is told by type and id, so this comes before clearResource sets both to 0.
  if (m_pDatabase) m_pDatabase->releaseResource(r->type, r->id);
  clearResource(r);
  takeBack();
  return 0;
}

int32_t CKZResourceSourcePDB::preload(const KZResourceRequest* requests) {
  if (m_pDatabase == nullptr) return 0;
  // Entries are loaded by the database itself; no KZResource is made, so there is nothing to hand
  // back.
  for (const KZResourceRequest* q = requests; q; q = q->next) m_pDatabase->loadResource(q->type, q->id);
  return 0;
}

int32_t CKZResourceSourcePDB::loadAll() { return m_pDatabase ? m_pDatabase->loadAllResources() : 0; }

// Passes on the database's own status, or 0 when there is no open database.
int32_t CKZResourceSourcePDB::unloadAll() { return m_pDatabase ? m_pDatabase->unloadAllResources() : 0; }
