// Resource sources: the places resources come from, which the resource manager asks in turn. The
// program file's own resources (on this platform, the table the build embeds), an assets folder
// beside the program indexed by "assets/index.csv", and resource databases. Every source can also
// carry localized string tables ('aSTH' header, 'aSTB' blocks) and picks one language from them.
// Every table read from a resource is checked against the bytes that are there; asset file names
// from the index can never leave the assets folder.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kz_resource_manager.h"
#include "kz_types.h"

class CKZResourceDatabase;

constexpr KZTypeCode KZ_RESOURCE_STRING_HEADER = 0x61535448;  // 'aSTH'
constexpr KZTypeCode KZ_RESOURCE_STRING_BLOCK = 0x61535442;   // 'aSTB'

// What preload asks for.
struct KZResourceRequest {
  KZTypeCode type;
  uint16_t id;
  const KZResourceRequest* next;
};

// The string table an 'aSTH' header offers for a language and variant (a graphics mode's low
// byte). False when there is none: no entry scores above 0, the block count is 0, or the header
// is cut short.
bool KZSelectStringTable(const uint8_t* header, uint32_t size, LANGID language, uint8_t variant, uint16_t* blockCount,
                         uint16_t* firstBlock);
// The text of string `id` in an 'aSTB' block: its bytes (ANSI) and length. False when the block
// has no such entry or its entries or texts do not fit the block.
bool KZFindStringInBlock(const uint8_t* block, uint32_t size, uint16_t id, const uint8_t** text, uint16_t* length);

class CKZResourceSource {
 public:
  CKZResourceSource();
  virtual ~CKZResourceSource();
  CKZResourceSource(const CKZResourceSource&) = delete;
  CKZResourceSource& operator=(const CKZResourceSource&) = delete;

  // A new resource, or null; null for id 65535 in every source.
  virtual std::unique_ptr<KZResource> getResource(KZTypeCode type, uint16_t id) = 0;
  virtual int32_t releaseResource(KZResource* resource) = 0;
  virtual int32_t preload(const KZResourceRequest* requests) = 0;
  virtual int32_t loadAll() = 0;
  virtual int32_t unloadAll() = 0;

  // Picks this source's string table for a language and variant from its 'aSTH' id 0.
  void selectStringLanguage(LANGID language, uint8_t variant);
  // A new ownerless 'aSTR' resource holding the string's converted text, or null.
  std::unique_ptr<KZResource> getLocalizedString(uint16_t id);

  uint8_t hasStringTable() const { return m_hasStringTable; }
  uint16_t getBlockCount() const { return m_blockCount; }
  uint16_t getFirstBlock() const { return m_firstBlock; }
  // Resources handed out and not yet taken back. While any are out, the manager leaves this
  // source's cache alone on a mode change, so that their data stay valid.
  uint32_t getOutstanding() const { return m_outstanding; }

 protected:
  std::unique_ptr<KZResource> handOut(std::unique_ptr<KZResource> r) {
    if (r) ++m_outstanding;
    return r;
  }
  void takeBack() {
    if (m_outstanding) --m_outstanding;
  }

  uint8_t m_hasStringTable;
  uint16_t m_blockCount;
  uint16_t m_firstBlock;
  uint32_t m_outstanding;
};

// The program file's resources: string table entries by id ('tSTR') and other types by their
// four-character name and id.
class CKZResourceSourceEXE : public CKZResourceSource {
 public:
  CKZResourceSourceEXE();
  ~CKZResourceSourceEXE() override;
  std::unique_ptr<KZResource> getResource(KZTypeCode type, uint16_t id) override;
  int32_t releaseResource(KZResource* resource) override;
  int32_t preload(const KZResourceRequest* requests) override;
  int32_t loadAll() override;
  int32_t unloadAll() override;
};

struct KZAssetRecord {
  KZTypeCode type;
  uint16_t id;
  WCHAR fileName[257];
  uint32_t size;
  std::unique_ptr<uint8_t[]> data;  // null until loaded
};

// One index line: "TYPE,id,file name" and its line end. False for a line without three fields or
// with a file name that would leave the assets folder.
bool KZParseAssetIndexLine(const WCHAR* line, KZTypeCode* type, uint16_t* id, WCHAR* fileName, size_t capacity);

// The assets folder "<program folder>assets", indexed by its "index.csv".
class CKZResourceSourceAssets : public CKZResourceSource {
 public:
  explicit CKZResourceSourceAssets(uint8_t preloadAll);
  ~CKZResourceSourceAssets() override;
  std::unique_ptr<KZResource> getResource(KZTypeCode type, uint16_t id) override;
  int32_t releaseResource(KZResource* resource) override;
  int32_t preload(const KZResourceRequest* requests) override;
  int32_t loadAll() override;
  int32_t unloadAll() override;

  void readIndex();
  size_t getRecordCount() const { return m_records.size(); }
  const KZAssetRecord& getRecord(size_t index) const { return m_records[index]; }

 private:
  bool load(KZAssetRecord& record);
  bool assetPath(const WCHAR* fileName, WCHAR* out);

  std::vector<KZAssetRecord> m_records;
};

// A resource database, opened lazily unless loadNow.
class CKZResourceSourcePDB : public CKZResourceSource {
 public:
  CKZResourceSourcePDB(const WCHAR* name, KZTypeCode creator, KZTypeCode type, uint8_t loadNow);
  ~CKZResourceSourcePDB() override;
  std::unique_ptr<KZResource> getResource(KZTypeCode type, uint16_t id) override;
  int32_t releaseResource(KZResource* resource) override;
  int32_t preload(const KZResourceRequest* requests) override;
  int32_t loadAll() override;
  int32_t unloadAll() override;

  bool hasDatabase() const { return m_pDatabase != nullptr; }

 private:
  std::unique_ptr<CKZResourceDatabase> m_pDatabase;
};
