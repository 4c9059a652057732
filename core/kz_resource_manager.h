// The resource manager: the core library's one door to resources. Graphics, layouts, menus,
// strings and sounds are fetched by type code and 16-bit id from a list of resource sources asked
// in a fixed order (the source added last first). 'aRIL' lists replace an id by another for a
// graphics mode and language, 'aGML' lists name the graphics modes the sources carry, and strings
// try each source's localized string tables first. A mode or language change rebuilds these lists
// and empties every source's cache, so resources handed out earlier must be released before it.
// Also KZResource, the resource object handed out, and the handle functions over the one manager.
// Not here: the sources themselves (kz_resource_sources.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "kz_types.h"

class CKZResourceSource;

constexpr KZTypeCode KZ_RESOURCE_REMAP = 0x6152494C;          // 'aRIL'
constexpr KZTypeCode KZ_RESOURCE_MODE_LIST = 0x61474D4C;      // 'aGML'
constexpr KZTypeCode KZ_RESOURCE_LAYOUT = 0x61534341;         // 'aSCA'
constexpr KZTypeCode KZ_RESOURCE_STRING = 0x61535452;         // 'aSTR'
constexpr KZTypeCode KZ_RESOURCE_PROGRAM_STRING = 0x74535452; // 'tSTR'
constexpr uint16_t KZ_NO_RESOURCE_ID = 0xFFFF;

// One resource as a source or the manager hands it out; deleting it releases it.
struct KZResource {
  CKZResourceSource* owner = nullptr;  // the source that takes it back, or none
  uint8_t* data = nullptr;
  uint32_t size = 0;
  KZTypeCode type = 0;
  uint16_t id = 0;
  uint8_t hasWideCopy = 0;             // the text view is a converted copy that release frees
  const WCHAR* textView = nullptr;
  void* handleOrBuffer = nullptr;      // what the program-file source frees or unlocks
  WCHAR* wideCopy = nullptr;
  uint8_t freeBuffer = 1;              // handleOrBuffer is a buffer the program-file source frees

  KZResource() = default;
  ~KZResource();
  KZResource(const KZResource&) = delete;
  KZResource& operator=(const KZResource&) = delete;

  uint8_t* getData() { return data; }
  // 'tSTR' data are 16-bit characters; any other type is 8-bit text in the ANSI code page,
  // converted on first use. The text is always terminated within what the resource holds.
  const WCHAR* getText();
  uint16_t getTextLength();
  // At most max - 1 characters and a terminator; the count copied.
  uint16_t copyText(uint16_t max, WCHAR* destination);
  // Frees the converted text and hands the resource back to its source.
  int32_t release();
};

// One 'aRIL' entry: in graphics mode `mode` (0 any) and language `language` (0 any), resource
// (type, id) is replaced by (type, replacement).
struct KZRemapEntry {
  uint16_t mode;
  KZTypeCode type;
  uint16_t language;
  uint16_t id;
  uint16_t replacement;
};

// Decodes an 'aRIL' resource. False (and no entries) when its count and stride do not fit the
// bytes that are there or the stride is below 12.
bool KZParseRemapTable(const uint8_t* data, uint32_t size, std::vector<KZRemapEntry>& entries);
// Decodes an 'aGML' resource: a mode id per 10 bytes.
void KZParseGraphicsModeList(const uint8_t* data, uint32_t size, std::vector<uint16_t>& modes);

class CKZResourceManager {
 public:
  CKZResourceManager();
  ~CKZResourceManager();
  CKZResourceManager(const CKZResourceManager&) = delete;
  CKZResourceManager& operator=(const CKZResourceManager&) = delete;

  // Puts the source in front and loads its remap entries and graphics modes.
  KZErrorCode addSource(std::unique_ptr<CKZResourceSource> source);
  // One database source per database file of the creator and type, the one found last in front.
  // The last load status, or -1 when none was found.
  KZErrorCode addSourceDatabases(KZTypeCode creator, KZTypeCode type);
  // Removes and deletes the source.
  KZErrorCode removeSource(CKZResourceSource* source);

  std::unique_ptr<KZResource> getResource(KZTypeCode type, uint16_t id, uint8_t remappedOnly);
  std::unique_ptr<KZResource> getString(uint16_t id);
  // The replacement of the first matching remap entry, or 65535.
  uint16_t lookupRemap(KZTypeCode type, uint16_t id);
  uint8_t hasGraphicsMode(uint16_t mode);
  KZErrorCode setGraphicsModeAndLanguage(uint16_t mode, LANGID language);
  LANGID chooseLanguage(LANGID wanted);
  // The 'aSCA' id 1 values as native numbers, cached until the next mode change; null when no
  // source has them.
  const uint16_t* getLayoutTable();
  size_t getLayoutTableLength();

  KZErrorCode loadRemapTable(CKZResourceSource* source);
  KZErrorCode loadGraphicsModeList(CKZResourceSource* source);
  KZErrorCode rebuild();

  uint16_t getGraphicsMode() const { return m_mode; }
  LANGID getLanguage() const { return m_language; }
  size_t getSourceCount() const { return m_sources.size(); }
  // Sources from the front (searched first).
  CKZResourceSource* getSource(size_t index) const {
    return index < m_sources.size() ? m_sources[index].get() : nullptr;
  }

 private:
  // m_sources[0] is the front.
  std::vector<std::unique_ptr<CKZResourceSource>> m_sources;
  std::vector<uint16_t> m_modes;
  std::vector<KZRemapEntry> m_remaps;
  uint16_t m_mode;
  LANGID m_language;
  std::vector<uint16_t> m_layout;
  bool m_layoutLoaded;
};

// The sound module's sample table is deleted before and reloaded after a mode or language change,
// since its samples point into the sources' caches. The sound module registers the two
// operations when it starts; until then a change reloads nothing.
void KZSetSampleReloadHooks(void (*deleteAllSamples)(), KZErrorCode (*loadSampleResources)());

// The library's one manager: made at start level 0, destroyed last at the stop.
CKZResourceManager* KZCreateResourceManager();
CKZResourceManager* KZGetResourceManager();
void KZDestroyResourceManager();

// A single held resource, released when the handle is reused, released or destroyed.
struct KZResourceHandle {
  std::unique_ptr<KZResource> resource;
  KZResourceHandle() = default;
  ~KZResourceHandle();
  KZResourceHandle(const KZResourceHandle&) = delete;
  KZResourceHandle& operator=(const KZResourceHandle&) = delete;
};

uint8_t* KZLockResource(KZResourceHandle* handle, KZTypeCode type, uint16_t id);
const WCHAR* KZLockString(KZResourceHandle* handle, uint16_t id);
uint16_t KZGetStringLength(KZResourceHandle* handle, uint16_t id);
void KZReleaseResourceHandle(KZResourceHandle* handle);
// 1 when string `id` was found and copied (at most max - 1 characters and a terminator), else 0.
uint8_t KZCopyString(uint16_t id, WCHAR* destination, uint16_t max);
