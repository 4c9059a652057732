// The resource manager, the resource object and the handle functions (see kz_resource_manager.h).
#include "kz_resource_manager.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "byte_order.h"
#include "kz_database.h"
#include "kz_resource_sources.h"
#include "wce.h"

namespace {

// Answers resource, string and layout requests by asking a list of sources from front to back,
// after the id has gone through the remap entries gathered from those sources. The remap entries
// and the mode list are shared state derived from the sources: adding a source appends to them,
// while removing one or changing the mode or language clears and refills them. A resource that has
// an owner goes back to that source when it is released, so it must be given up before the source
// is destroyed. The lock and string functions at the end work on the one global manager and give
// null or 0 while there is none.
constexpr uint32_t kRemapHeader = 6;
// An entry's fields fill 12 bytes: mode 2, type 4, language 2, id 2, replacement 2. A longer
// stride is accepted and its extra bytes are stepped over.
constexpr uint32_t kRemapMinStride = 12;
constexpr uint32_t kModeEntry = 10;
constexpr uint16_t kRemapId = 1;
constexpr uint16_t kModeListId = 0;
constexpr uint16_t kLayoutId = 1;
// The low ten bits of a LANGID hold the primary language, so 0x0409 and 0x0809 both give 0x009 and
// count as the same language in two regions.
constexpr LANGID kPrimaryMask = 0x3FF;

// Made at start level 0 and destroyed last by the stop.
std::unique_ptr<CKZResourceManager> g_manager;
// Both hooks stay null until KZSetSampleReloadHooks is called, so each use tests them first.
void (*g_deleteAllSamples)() = nullptr;
KZErrorCode (*g_loadSampleResources)() = nullptr;

// A source's own 'aRIL' entries.
std::vector<KZRemapEntry> remapEntriesOf(CKZResourceSource* source) {
  // The source is asked directly rather than through the manager, so the table's own id is never
  // remapped. The entries are copies and outlive the resource, which is released on return; a
  // missing or malformed table gives an empty list.
  std::vector<KZRemapEntry> entries;
  std::unique_ptr<KZResource> r = source->getResource(KZ_RESOURCE_REMAP, kRemapId);
  if (r) KZParseRemapTable(r->data, r->size, entries);
  return entries;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

KZResource::~KZResource() { release(); }

// The first call settles textView and later calls return it unchanged. The pointer is valid until
// release, which frees the copy or gives back the data it points into.
const WCHAR* KZResource::getText() {
  if (textView) return textView;
  if (data == nullptr) return nullptr;
  if (type == KZ_RESOURCE_PROGRAM_STRING) {
    // 16-bit characters as they stand, when they are aligned and end within the resource;
    // otherwise a terminated copy of what is there.
    size_t chars = size / sizeof(WCHAR);
    bool aligned = (reinterpret_cast<uintptr_t>(data) % alignof(WCHAR)) == 0;
    bool terminated = false;
    // Reads go through memcpy, and the loop does not start at all on misaligned data. It stops at
    // the first zero character, so a terminator anywhere within the size is enough to use the data
    // in place.
    for (size_t i = 0; aligned && i < chars && !terminated; ++i) {
      WCHAR c;
      std::memcpy(&c, data + i * sizeof(WCHAR), sizeof(WCHAR));
      terminated = c == 0;
    }
    if (aligned && terminated) {
      textView = reinterpret_cast<const WCHAR*>(data);
      return textView;
    }
    // One character more than the data hold leaves room for the terminator. An odd last byte is
    // dropped: 5 bytes give 2 characters, so 4 bytes are copied into a buffer of 3.
    wideCopy = static_cast<WCHAR*>(LocalAlloc(LPTR, (chars + 1) * sizeof(WCHAR)));
    if (wideCopy == nullptr) return nullptr;
    if (chars) std::memcpy(wideCopy, data, chars * sizeof(WCHAR));
    wideCopy[chars] = 0;
  } else {
    // 8-bit text in the ANSI code page, terminated whether or not the data are.
    wideCopy = static_cast<WCHAR*>(LocalAlloc(LPTR, (size_t(size) + 1) * sizeof(WCHAR)));
    if (wideCopy == nullptr) return nullptr;
    // Given an explicit length, MultiByteToWideChar adds no terminator, so the next line writes it
    // at the returned count. Empty data or a failed conversion gives an empty string, not null.
    int n = size ? MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(data), int(size), wideCopy, int(size)) : 0;
    wideCopy[n > 0 ? n : 0] = 0;
  }
  // Marks the buffer as this object's own, which is what makes release free it.
  hasWideCopy = 1;
  textView = wideCopy;
  return textView;
}

uint16_t KZResource::getTextLength() {
  const WCHAR* t = getText();
  if (t == nullptr) return 0;
  size_t n = wcslen(t);
  // Longer text reports 65535 instead of wrapping to a small number.
  return n > 0xFFFF ? uint16_t(0xFFFF) : uint16_t(n);
}

uint16_t KZResource::copyText(uint16_t max, WCHAR* destination) {
  if (destination == nullptr || max == 0) return 0;
  // Written before the text is looked up, so the destination is an empty string when there is
  // none.
  destination[0] = 0;
  const WCHAR* t = getText();
  if (t == nullptr) return 0;
  size_t n = wcslen(t);
  // Keeps one place for the terminator: with max 8 and a text of 10 characters, 7 are copied and 7
  // is returned.
  if (n > size_t(max) - 1) n = size_t(max) - 1;
  std::memcpy(destination, t, n * sizeof(WCHAR));
  destination[n] = 0;
  return uint16_t(n);
}

// Runs from the destructor too, so it must bear being called twice: the pointers are cleared here
// and the sources clear owner and data, which leaves the second call nothing to do.
int32_t KZResource::release() {
  if (hasWideCopy && wideCopy) {
    // An ownerless localized string's data are its converted text.
    if (reinterpret_cast<uint8_t*>(wideCopy) == data) {
      data = nullptr;
      size = 0;
    }
    LocalFree(wideCopy);
  }
  wideCopy = nullptr;
  hasWideCopy = 0;
  // The view may point into the freed copy or into data about to be handed back, so it is dropped
  // in both cases.
  textView = nullptr;
  if (owner && data) return owner->releaseResource(this);
  return 0;
}

// ---------------------------------------------------------------------------------------------

bool KZParseRemapTable(const uint8_t* data, uint32_t size, std::vector<KZRemapEntry>& entries) {
  entries.clear();
  if (data == nullptr || size < kRemapHeader) return false;
  uint32_t count = wce::getBE16(data + 2);
  uint32_t stride = wce::getBE16(data + 4);
  // An empty table is valid whatever its stride says, since no entry will be read.
  if (count == 0) return true;
  // The product is taken in 64 bits so that it cannot wrap. Two entries of stride 12 need 6 + 24 =
  // 30 bytes; with 29 the whole table is refused rather than cut short.
  if (stride < kRemapMinStride || kRemapHeader + uint64_t(stride) * count > size) return false;
  entries.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = data + kRemapHeader + size_t(i) * stride;
    entries.push_back(
        {wce::getBE16(e), wce::getBE32(e + 2), wce::getBE16(e + 6), wce::getBE16(e + 8), wce::getBE16(e + 10)});
  }
  return true;
}

void KZParseGraphicsModeList(const uint8_t* data, uint32_t size, std::vector<uint16_t>& modes) {
  modes.clear();
  if (data == nullptr) return;
  // Only whole entries count: 25 bytes give the modes at offsets 0 and 10, and the last 5 bytes
  // are ignored.
  for (uint32_t i = 0; i + kModeEntry <= size; i += kModeEntry) modes.push_back(wce::getBE16(data + i));
}

// ---------------------------------------------------------------------------------------------

CKZResourceManager::CKZResourceManager() : m_mode(0), m_language(0), m_layoutLoaded(false) {}

// The sources go from the front of the list to the back.
CKZResourceManager::~CKZResourceManager() {
  for (std::unique_ptr<CKZResourceSource>& s : m_sources) s.reset();
  m_sources.clear();
}

KZErrorCode CKZResourceManager::addSource(std::unique_ptr<CKZResourceSource> source) {
  if (source == nullptr) return KZ_ERR_FAILED;
  CKZResourceSource* added = source.get();
  m_sources.insert(m_sources.begin(), std::move(source));
  // The source goes to the front of the list, but its entries go to the end of m_remaps. Resources
  // are therefore looked for in the newest source first, while of two remap entries for the same
  // id the one from the older source decides.
  KZErrorCode r = loadRemapTable(added);
  if (r == KZ_OK) r = loadGraphicsModeList(added);
  return r;
}

KZErrorCode CKZResourceManager::addSourceDatabases(KZTypeCode creator, KZTypeCode type) {
  std::unique_ptr<CKZResourceDatabase> search = KZNewResourceDatabase();
  if (!search) return KZ_ERR_FAILED;
  // The core database is reached through the search object, which therefore stays alive for the
  // whole loop.
  CKZCoreDatabase* core = search->getCoreDatabase();
  KZErrorCode result = KZ_ERR_FAILED;
  std::vector<std::u16string> seen;
  WCHAR name[KZ_DATABASE_NAME_LENGTH];
  // Restart is 1 for the first call only; the later calls carry the same search on, also after a
  // skipped duplicate.
  for (uint8_t restart = 1; core->findDatabase(creator, type, restart, name) == KZ_OK; restart = 0) {
    // A folder that two locations name lists its databases twice; opening by name finds the
    // same file both times, so one source is enough.
    std::u16string n(name);
    bool duplicate = false;
    // Names are compared without regard to case, so "Skin" and "skin" count as one database.
    for (const std::u16string& s : seen) duplicate = duplicate || _wcsicmp(s.c_str(), n.c_str()) == 0;
    if (duplicate) continue;
    seen.push_back(n);
    std::unique_ptr<CKZResourceSource> source(new (std::nothrow) CKZResourceSourcePDB(name, creator, type, 0));
    if (source == nullptr) break;
    CKZResourceSource* added = source.get();
    m_sources.insert(m_sources.begin(), std::move(source));
    result = loadRemapTable(added);
    if (result == KZ_OK) result = loadGraphicsModeList(added);
    if (result != KZ_OK) break;
  }
  return result;
}

KZErrorCode CKZResourceManager::removeSource(CKZResourceSource* source) {
  for (size_t i = 0; i < m_sources.size(); ++i) {
    if (m_sources[i].get() != source) continue;
    m_sources.erase(m_sources.begin() + long(i));
    if (g_deleteAllSamples) g_deleteAllSamples();
    KZErrorCode r = rebuild();
    if (g_loadSampleResources) g_loadSampleResources();
    return r;
  }
  // Reached only for a pointer that is not in the list; sources, remap entries and samples are
  // then left as they were.
  return KZ_ERR_FAILED;
}

std::unique_ptr<KZResource> CKZResourceManager::getResource(KZTypeCode type, uint16_t id, uint8_t remappedOnly) {
  // Suppose 1000 is remapped to 1100. Every source is asked for 1100 before any is asked for 1000,
  // so a replacement in the last source beats an original in the first. If no source has 1100, the
  // original id is tried, unless remappedOnly is set.
  uint16_t r = lookupRemap(type, id);
  if (r != KZ_NO_RESOURCE_ID) {
    for (const std::unique_ptr<CKZResourceSource>& s : m_sources)
      if (std::unique_ptr<KZResource> res = s->getResource(type, r)) return res;
  }
  if (id == KZ_NO_RESOURCE_ID || remappedOnly) return nullptr;
  for (const std::unique_ptr<CKZResourceSource>& s : m_sources)
    if (std::unique_ptr<KZResource> res = s->getResource(type, id)) return res;
  return nullptr;
}

std::unique_ptr<KZResource> CKZResourceManager::getString(uint16_t id) {
  // The string tables are asked with the id as given, without remapping. Only the two fallbacks
  // below go through getResource and so through the remap entries.
  for (const std::unique_ptr<CKZResourceSource>& s : m_sources)
    if (s->hasStringTable())
      if (std::unique_ptr<KZResource> res = s->getLocalizedString(id)) return res;
  if (std::unique_ptr<KZResource> res = getResource(KZ_RESOURCE_STRING, id, 0)) return res;
  return getResource(KZ_RESOURCE_PROGRAM_STRING, id, 0);
}

// The first match in load order wins. A replacement of 65535 reads the same as no match.
uint16_t CKZResourceManager::lookupRemap(KZTypeCode type, uint16_t id) {
  for (const KZRemapEntry& e : m_remaps)
    if (e.type == type && e.id == id) return e.replacement;
  return KZ_NO_RESOURCE_ID;
}

uint8_t CKZResourceManager::hasGraphicsMode(uint16_t mode) {
  for (uint16_t m : m_modes)
    if (m == mode) return 1;
  return 0;
}

KZErrorCode CKZResourceManager::setGraphicsModeAndLanguage(uint16_t mode, LANGID language) {
  // Mode and language must be in place before the rebuild, because loadRemapTable filters by them.
  m_mode = mode;
  m_language = chooseLanguage(language);
  // The samples point into the sources' caches, which the rebuild empties.
  if (g_deleteAllSamples) g_deleteAllSamples();
  // The samples are loaded again only after this, so that they are found through the new remap
  // entries.
  KZErrorCode r = rebuild();
  if (g_loadSampleResources) g_loadSampleResources();
  // The layout resource is itself found through the remap entries, so another mode may select a
  // different one. It is read again on next use.
  m_layout.clear();
  m_layoutLoaded = false;
  return r;
}

LANGID CKZResourceManager::chooseLanguage(LANGID wanted) {
  bool haveCandidate = false;
  LANGID candidate = 0;
  // The sources' full tables are read here because m_remaps holds only what passed the filter for
  // the previous language.
  for (size_t i = m_sources.size(); i-- > 0;) {
    for (const KZRemapEntry& e : remapEntriesOf(m_sources[i].get())) {
      if (e.language == wanted) return wanted;
      if ((e.language & kPrimaryMask) == (wanted & kPrimaryMask)) {
        // A later match overwrites an earlier one, and the walk ends at the front source, so the
        // front source's last match is kept. With 0x0C0C wanted and only 0x040C present, 0x040C is
        // chosen; an exact match found later still returns at once.
        candidate = e.language;
        haveCandidate = true;
      }
    }
  }
  return haveCandidate ? candidate : wanted;
}

const uint16_t* CKZResourceManager::getLayoutTable() {
  if (!m_layoutLoaded) {
    m_layout.clear();
    if (std::unique_ptr<KZResource> r = getResource(KZ_RESOURCE_LAYOUT, kLayoutId, 0)) {
      for (uint32_t i = 0; i + 2 <= r->size; i += 2) m_layout.push_back(wce::getBE16(r->data + i));
      // Set only when the resource was found, so a failed lookup is tried again on the next call.
      m_layoutLoaded = true;
    }
  }
  return m_layoutLoaded && !m_layout.empty() ? m_layout.data() : nullptr;
}

// Asking for the length loads the table if need be, so the two getters can be called in either
// order.
size_t CKZResourceManager::getLayoutTableLength() { return getLayoutTable() ? m_layout.size() : 0; }

KZErrorCode CKZResourceManager::loadRemapTable(CKZResourceSource* source) {
  if (source == nullptr) return KZ_OK;
  // An entry is kept when its mode and its language each equal the current one or are 0.
  for (const KZRemapEntry& e : remapEntriesOf(source))
    if ((e.mode == m_mode || e.mode == 0) && (e.language == m_language || e.language == 0)) m_remaps.push_back(e);
  // The string table is chosen for the same language. Its variant is a single byte, so only the
  // mode's low byte is passed: mode 0x0108 gives 8.
  source->selectStringLanguage(m_language, uint8_t(m_mode & 0xFF));
  return KZ_OK;
}

KZErrorCode CKZResourceManager::loadGraphicsModeList(CKZResourceSource* source) {
  if (source == nullptr) return KZ_OK;
  std::unique_ptr<KZResource> r = source->getResource(KZ_RESOURCE_MODE_LIST, kModeListId);
  // A source without a mode list is normal and not an error.
  if (r == nullptr) return KZ_OK;
  std::vector<uint16_t> modes;
  KZParseGraphicsModeList(r->data, r->size, modes);
  r.reset();
  // Several sources may name the same mode; each is stored once.
  for (uint16_t m : modes)
    if (!hasGraphicsMode(m)) m_modes.push_back(m);
  return KZ_OK;
}

KZErrorCode CKZResourceManager::rebuild() {
  m_remaps.clear();
  m_modes.clear();
  // In the order the sources were added: from the back of the list to the front.
  for (size_t i = m_sources.size(); i-- > 0;) {
    // Both loads release what they fetch before they return, so the outstanding count tested below
    // reflects only resources held elsewhere.
    loadRemapTable(m_sources[i].get());
    loadGraphicsModeList(m_sources[i].get());
    // An entry's bytes do not depend on the mode, so a source whose resources are still held
    // keeps its cache rather than pull the data from under them.
    if (m_sources[i]->getOutstanding() == 0) m_sources[i]->unloadAll();
  }
  return KZ_OK;
}

// ---------------------------------------------------------------------------------------------

void KZSetSampleReloadHooks(void (*deleteAllSamples)(), KZErrorCode (*loadSampleResources)()) {
  g_deleteAllSamples = deleteAllSamples;
  g_loadSampleResources = loadSampleResources;
}

CKZResourceManager* KZCreateResourceManager() {
  // A second call returns the existing manager. If the allocation fails the result is null, and a
  // later call tries again.
  if (g_manager == nullptr) g_manager.reset(new (std::nothrow) CKZResourceManager());
  return g_manager.get();
}

CKZResourceManager* KZGetResourceManager() { return g_manager.get(); }

void KZDestroyResourceManager() { g_manager.reset(); }

KZResourceHandle::~KZResourceHandle() { KZReleaseResourceHandle(this); }

void KZReleaseResourceHandle(KZResourceHandle* handle) {
  if (handle == nullptr) return;
  handle->resource.reset();
}

uint8_t* KZLockResource(KZResourceHandle* handle, KZTypeCode type, uint16_t id) {
  if (handle == nullptr) return nullptr;
  // The previous resource is given up before the new one is looked up, so pointers from an earlier
  // lock end here even when this lookup fails.
  KZReleaseResourceHandle(handle);
  if (g_manager) handle->resource = g_manager->getResource(type, id, 0);
  return handle->resource ? handle->resource->data : nullptr;
}

const WCHAR* KZLockString(KZResourceHandle* handle, uint16_t id) {
  if (handle == nullptr) return nullptr;
  KZReleaseResourceHandle(handle);
  if (g_manager) handle->resource = g_manager->getString(id);
  // The text belongs to the resource in the handle and lasts until the handle is reused, released
  // or destroyed.
  return handle->resource ? handle->resource->getText() : nullptr;
}

uint16_t KZGetStringLength(KZResourceHandle* handle, uint16_t id) {
  // The string stays locked in the handle afterwards, and a null return covers a null handle as
  // well, so the next line can use both.
  if (KZLockString(handle, id) == nullptr) return 0;
  return handle->resource->getTextLength();
}

uint8_t KZCopyString(uint16_t id, WCHAR* destination, uint16_t max) {
  if (g_manager == nullptr || destination == nullptr || max == 0) return 0;
  std::unique_ptr<KZResource> r = g_manager->getString(id);
  if (r == nullptr) return 0;
  // The copy is made while the resource is held; it is released on return. A text cut to fit still
  // counts as success.
  r->copyText(max, destination);
  return 1;
}
