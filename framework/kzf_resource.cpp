// The framework resource manager and the resource handle (see kzf_resource.h).
#include "kzf_resource.h"

#include "kz_blob.h"
#include "kz_plane.h"
#include "kzf_application.h"

CKZFResourceManager::CKZFResourceManager(CKZFObject* parent) : CKZFResourceManager(parent, KZGetResourceManager()) {}

CKZFResourceManager::CKZFResourceManager(CKZFObject* parent, CKZResourceManager* core)
    : CKZFResourcesPort(parent), m_pCore(core) {
  setKind(KZF_KIND_RESOURCES, this);
}

CKZFResourceManager::~CKZFResourceManager() { m_records.clear(); }

const int16_t* CKZFResourceManager::layoutTable() {
  // The library keeps the values as 16-bit numbers; entries are read signed.
  return m_pCore ? reinterpret_cast<const int16_t*>(m_pCore->getLayoutTable()) : nullptr;
}

// The fetched resource lives only for this call: its unique_ptr lets it go on return, and just the
// length leaves. Without a core manager the answer is 0 too.
uint16_t CKZFResourceManager::stringLength(uint16_t stringId) {
  const std::unique_ptr<KZResource> r = m_pCore ? m_pCore->getString(stringId) : nullptr;
  return r ? r->getTextLength() : 0;
}

// A missing string leaves the buffer exactly as it was, so a caller that shows it regardless must
// empty it first. KZFResourceHandle::loadString differs: it writes a terminator in that case.
void CKZFResourceManager::loadString(uint16_t stringId, WCHAR* buffer, uint16_t capacity) {
  if (!buffer || capacity == 0) return;
  if (const std::unique_ptr<KZResource> r = m_pCore ? m_pCore->getString(stringId) : nullptr)
    r->copyText(capacity, buffer);
}

// A linear scan on the pair, so a plane and a blob set with the same id have separate records and
// counts.
KZFResourceRecord* CKZFResourceManager::find(KZTypeCode type, uint16_t id) const {
  for (KZFResourceRecord& r : m_records)
    if (r.type == type && r.id == id) return &r;
  return nullptr;
}

const KZFResourceRecord* CKZFResourceManager::findRecord(KZTypeCode type, uint16_t id) const { return find(type, id); }

KZFResourceRecord* CKZFResourceManager::findOrCreate(KZTypeCode type, uint16_t id) {
  if (KZFResourceRecord* r = find(type, id)) return r;
  m_records.pushBack(KZFResourceRecord{type, id, 0, 0});
  // The second lookup yields the address of the list's own element and also shows whether pushBack
  // managed to add one.
  if (KZFResourceRecord* r = find(type, id)) return r;
  if (CKZFApplication* app = getAncestorAs<CKZFApplication>(KZF_KIND_APPLICATION))
    app->reportError("kzf_resource", __LINE__, KZF_ERR_NO_MEMORY);
  return nullptr;
}

KZFResult CKZFResourceManager::loadPlanes(uint16_t planeId) {
  KZFResourceRecord* rec = findOrCreate(kKZFPlaneType, planeId);
  if (!rec) return KZF_ERR_NO_MEMORY;
  ++rec->count;
  // The flag alone is not enough: the library is asked too, so a plane that went away without
  // releasePlanes is loaded again. With the plane present, a second caller only raises the count
  // from 1 to 2 and nothing is loaded twice.
  if (rec->loaded && KZGetPlane(planeId, 0)) return KZF_OK;
  rec->loaded = 0;
  // A failure keeps the count raised: the caller's matching release takes it back down.
  const KZErrorCode r = KZLoadPlane(planeId);
  if (r < 0) return r;
  rec->loaded = 1;
  return KZF_OK;
}

void CKZFResourceManager::releasePlanes(uint16_t planeId) {
  KZFResourceRecord* rec = find(kKZFPlaneType, planeId);
  if (!rec) return;
  if (rec->count > 0) --rec->count;
  if (rec->count > 0) return;
  // Reached at count 0. After a failed load there may be nothing to delete, but a plane the
  // library does hold is deleted even though the flag is 0.
  if (!rec->loaded && !KZGetPlane(planeId, 0)) return;
  KZDeletePlane(planeId);
  rec->loaded = 0;
}

namespace {

// Takes a reference on a blob set's record and, when the set is not loaded yet, makes it with
// `make`. A release of a set that is not loaded changes nothing, so a failed load must not keep
// its reference: the set would never be unloaded again.
template <typename Make>
KZFResult referenceBlobSet(KZFResourceRecord* rec, Make make) {
  if (!rec) return KZF_ERR_NO_MEMORY;
  ++rec->count;
  if (rec->loaded) return KZF_OK;
  const KZErrorCode r = make();
  if (r < 0) {
    --rec->count;
    return r;
  }
  rec->loaded = 1;
  return KZF_OK;
}

}  // namespace

KZFResult CKZFResourceManager::loadBlobSet(uint16_t setId, uint16_t graphicsMode, uint8_t exactOnly) {
  // Mode and exactness matter only in the call that really loads: while the set is loaded, later
  // calls add a reference and their arguments go unused.
  return referenceBlobSet(findOrCreate(kKZFBlobSetType, setId),
                          [&] { return KZLoadBlobSet(setId, graphicsMode, exactOnly); });
}

// Only the new set is counted; the source gets no reference here. The copy is let go through
// releaseBlobSet(newSetId).
KZFResult CKZFResourceManager::duplicateBlobSet(uint16_t sourceSetId, uint16_t newSetId, uint16_t newBlobBase) {
  return referenceBlobSet(findOrCreate(kKZFBlobSetType, newSetId),
                          [&] { return KZDuplicateBlobSet(sourceSetId, newSetId, newBlobBase); });
}

void CKZFResourceManager::releaseBlobSet(uint16_t setId) {
  KZFResourceRecord* rec = find(kKZFBlobSetType, setId);
  if (!rec || !rec->loaded) return;
  if (rec->count > 0) --rec->count;
  if (rec->count > 0) return;
  KZUnloadBlobSet(setId);
  rec->loaded = 0;
}

// ---------------------------------------------------------------------------------------------

void KZFResourceHandle::release() { m_pCurrent.reset(); }

// The pointer is meant for use while m_pCurrent holds the resource: the next fetch, release() or
// the handle's end lets it go. The size is zeroed first, so a failed fetch leaves 0 in it.
const uint8_t* KZFResourceHandle::get(KZTypeCode type, uint16_t id, uint8_t flags, uint32_t* size) {
  release();
  if (size) *size = 0;
  if (!m_pCore) return nullptr;
  m_pCurrent = m_pCore->getResource(type, id, flags);
  if (!m_pCurrent) return nullptr;
  if (size) *size = m_pCurrent->size;
  return m_pCurrent->data;
}

uint16_t KZFResourceHandle::getStringLength(uint16_t stringId) {
  release();
  if (!m_pCore) return 0;
  m_pCurrent = m_pCore->getString(stringId);
  return m_pCurrent ? m_pCurrent->getTextLength() : 0;
}

uint8_t KZFResourceHandle::loadString(uint16_t stringId, WCHAR* buffer, uint16_t capacity) {
  release();
  if (!m_pCore || !buffer || capacity == 0) return 0;
  m_pCurrent = m_pCore->getString(stringId);
  if (!m_pCurrent) {
    buffer[0] = 0;
    return 0;
  }
  return m_pCurrent->copyText(capacity, buffer) > 0 ? 1 : 0;
}
