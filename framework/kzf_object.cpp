// The framework's object model, class registry and the save-file fallback for object state.
#include "kzf_object.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "kz_savefile.h"
#include "kzf_data_stream.h"

CKZFObject::CKZFObject() = default;

CKZFObject::CKZFObject(CKZFObject* parent) : m_pParent(parent) {}

CKZFObject::~CKZFObject() = default;

KZFResult CKZFObject::serializeXml(KZSaveSection*) { return KZF_ERR_NOT_HERE; }

KZFResult CKZFObject::serializeState(KZFDataStream&) { return KZF_OK; }

void CKZFObject::setKind(KZFObjectKind kind, CKZFObject* self) {
  m_kind = kind;
  m_pSelf = self ? self : this;
}

CKZFObject* CKZFObject::getParentSelf() const { return m_pParent ? m_pParent->m_pSelf : nullptr; }

CKZFObject* CKZFObject::getAncestor(KZFObjectKind kind) const {
  for (const CKZFObject* p = m_pParent; p; p = p->m_pParent)
    if (p->m_kind == kind) return p->m_pSelf;
  return nullptr;
}

void CKZFObject::setTag(const char* tag) {
  std::memset(m_tag, 0, sizeof m_tag);
  if (!tag) return;
  for (int i = 0; i < kTagSize - 1 && tag[i]; ++i) m_tag[i] = tag[i];
}

namespace {
// Version of the "dataStream" block: the layout of the stream inside it.
constexpr uint16_t kDataStreamBlockVersion = KZF_STREAM_VERSION;
}  // namespace

KZFResult CKZFObject::serializeObjectXml(KZSaveSection* node, uint32_t index) {
  if (!node || m_tag[0] == 0) return KZF_ERR_FAILED;
  char name[kTagSize + 12];
  std::snprintf(name, sizeof name, "%s%u", m_tag, unsigned(index));
  const std::unique_ptr<KZSaveSection> child = KZSaveSection::openSection(node, name, KZ_SECTION_CREATE);
  if (!child) return KZF_ERR_NO_MEMORY;
  child->writing = node->writing;

  if (!child->writing) {
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    child->serializeBlob("dataStream", &bytes, &size, nullptr, 0, kDataStreamBlockVersion);
    // Reading hands out a new[] block.
    const std::unique_ptr<uint8_t[]> owned(bytes);
    if (bytes) return KZFLoadState(*this, bytes, size);
  }

  KZFResult r = serializeXml(child.get());
  if (r == KZF_ERR_NOT_HERE && child->writing) {
    uint32_t needed = 0;
    r = KZFMeasureState(*this, needed);
    if (r == KZF_OK) {
      // Out of memory leaves the block unwritten with the measuring pass's result.
      std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[needed == 0 ? 1 : needed]);
      if (bytes) {
        KZFDataStream s = KZFMemoryWriter(bytes.get(), needed);
        r = serializeState(s);
        if (r == KZF_OK) {
          uint8_t* data = bytes.get();
          // A block the save file cannot hold is a failed save, not a silent one.
          if (child->serializeBlob("dataStream", &data, &needed, nullptr, 0, kDataStreamBlockVersion) < 0)
            r = KZF_ERR_OVERRUN;
        }
      }
    }
  }
  return r;
}

KZFResult KZFClassRegistry::add(const KZFClassEntry& entry) {
  return m_entries.pushBack(entry) ? KZF_OK : KZF_ERR_NO_MEMORY;
}

KZFResult KZFClassRegistry::add(const char* tag, std::unique_ptr<CKZFObject> (*factory)()) {
  KZFClassEntry entry{};
  for (int i = 0; tag && i < KZFClassEntry::kSignificant && tag[i]; ++i) entry.tag[i] = tag[i];
  entry.factory = factory;
  return add(entry);
}

namespace {
// Equal in all compared characters, and either 10 were compared or both end at the same place.
bool tagsMatch(const char* entryTag, const char* tag) {
  for (int i = 0; i < KZFClassEntry::kSignificant; ++i) {
    if (entryTag[i] != tag[i]) return false;
    if (entryTag[i] == 0) return true;
  }
  return true;
}
}  // namespace

std::unique_ptr<CKZFObject> KZFClassRegistry::create(const char* tag) {
  if (!m_entries.ensureEnd() || !tag) return nullptr;
  for (const KZFClassEntry& e : m_entries)
    if (tagsMatch(e.tag, tag)) return e.factory ? e.factory() : nullptr;
  return nullptr;
}
