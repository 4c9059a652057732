// The preferences store: the "DataStream" block of KZF / prefs / SA_<id> in the settings file,
// with the legacy 'PREF' record as the fallback when loading; see kzf_preferences.h.
#include "kzf_preferences.h"

#include <cstdio>
#include <memory>
#include <new>

#include "kz_savefile.h"
#include "kz_settings.h"
#include "kzf_application.h"
#include "kzf_data_stream.h"

namespace {

constexpr const char* kSource = "kzf_preferences";
constexpr const char* kBlockName = "DataStream";

// KZF / prefs (checksummed) under the settings file's root, found or created; null without a
// settings file.
std::unique_ptr<KZSaveSection> openPrefsSection() {
  KZSaveFile* file = KZGetSettingsFile();
  if (file == nullptr) return nullptr;
  const std::unique_ptr<KZSaveSection> root = file->getRootSection();
  const std::unique_ptr<KZSaveSection> kzf = KZSaveSection::openSection(root.get(), "KZF", KZ_SECTION_CREATE);
  std::unique_ptr<KZSaveSection> prefs = KZSaveSection::openSection(kzf.get(), "prefs", KZ_SECTION_CREATE);
  if (prefs) prefs->setChecksummed(1);
  return prefs;
}

// The leading u32: written as 0, ignored when read (a legacy record holds its checksum there).
KZFResult transferLead(KZFDataStream& stream) {
  uint32_t lead = 0;
  return KZFTransferU32(stream, &lead, 1, 1);
}

}  // namespace

CKZFPreferences::CKZFPreferences(CKZFObject* owner, uint16_t id, uint8_t savedArea)
    : CKZFObject(owner), m_savedArea(savedArea ? 1 : 0), m_id(id) {
  setKind(KZF_KIND_PREFERENCES, this);
}

CKZFPreferences::~CKZFPreferences() = default;

KZFResult CKZFPreferences::serializeState(KZFDataStream&) { return KZF_OK; }

KZFResult CKZFPreferences::serialize(KZFDataStream&) { return KZF_OK; }

void CKZFPreferences::setDefaults() {}

void CKZFPreferences::sectionName(char* out, size_t capacity) const {
  std::snprintf(out, capacity, "%s_%x", m_savedArea ? "SA" : "UN", unsigned(m_id));
}

void CKZFPreferences::report(KZFResult code) {
  if (CKZFApplication* app = getAncestorAs<CKZFApplication>(KZF_KIND_APPLICATION)) app->reportError(kSource, __LINE__, code);
}

KZFResult CKZFPreferences::load() {
  char name[16];
  sectionName(name, sizeof name);
  const std::unique_ptr<KZSaveSection> prefs = openPrefsSection();
  const std::unique_ptr<KZSaveSection> key = KZSaveSection::openSection(prefs.get(), name, KZ_SECTION_CREATE);
  KZFResult result = KZF_ERR_NOTHING_STORED;
  if (key) {
    key->writing = 0;
    if (serializeXml(key.get()) != KZF_ERR_NOT_HERE) return KZF_OK;
  }
  setDefaults();

  uint8_t* block = nullptr;
  uint32_t size = 0;
  // Reading hands out a new[] block (or none).
  if (key && key->serializeBlob(kBlockName, &block, &size, nullptr, 0, kValueVersion) != KZ_OK) size = 0;
  std::unique_ptr<uint8_t[]> bytes(block);
  if (!bytes || size == 0) {
    // No block: the record an older version kept in the legacy database, when its checksum holds.
    bytes.reset();
    size = KZGetPrefRecordSize(m_id, m_savedArea);
    if (size > 0) {
      bytes.reset(new (std::nothrow) uint8_t[size]);
      if (!bytes) {
        report(KZF_ERR_NO_MEMORY);
        result = KZF_ERR_NO_MEMORY;
        size = 0;
      } else if (KZReadPrefRecord(m_id, m_savedArea, bytes.get(), uint16_t(size), 1) != KZ_OK) {
        size = 0;
      }
    }
  }
  if (size > 0) {
    KZFDataStream stream = KZFMemoryReader(bytes.get(), size, KZF_STREAM_VERSION);
    result = transferLead(stream);
    if (result >= 0) result = serialize(stream);
  }
  if (result < 0) setDefaults();
  return result;
}

KZFResult CKZFPreferences::save() {
  char name[16];
  sectionName(name, sizeof name);
  const std::unique_ptr<KZSaveSection> prefs = openPrefsSection();
  if (!prefs) return KZF_ERR_FAILED;
  {
    // A subclass that stores itself as XML writes its values into the section as it stands.
    const std::unique_ptr<KZSaveSection> key = KZSaveSection::openSection(prefs.get(), name, KZ_SECTION_CREATE);
    if (!key) return KZF_ERR_FAILED;
    key->writing = 1;
    const KZFResult xml = serializeXml(key.get());
    if (xml != KZF_ERR_NOT_HERE) return xml < 0 ? xml : KZF_OK;
  }

  KZFDataStream measure = KZFMeasuringStream(KZF_STREAM_VERSION);
  KZFResult r = transferLead(measure);
  if (r >= 0) r = serialize(measure);
  if (r < 0) return r;
  uint32_t size = measure.position;
  if (size <= 4) return KZF_ERR_NOTHING_STORED;
  if (size > KZ_SAVEFILE_MAX_BLOB) return KZF_ERR_OVERRUN;
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size]);
  if (!bytes) {
    report(KZF_ERR_NO_MEMORY);
    return KZF_ERR_NO_MEMORY;
  }
  KZFDataStream stream = KZFMemoryWriter(bytes.get(), size, KZF_STREAM_VERSION);
  r = transferLead(stream);
  if (r >= 0) r = serialize(stream);
  if (r < 0) return r;
  // Only now, with the new bytes in hand, does the old block go.
  const std::unique_ptr<KZSaveSection> key = KZSaveSection::openSection(prefs.get(), name, KZ_SECTION_RECREATE);
  if (!key) return KZF_ERR_FAILED;
  key->writing = 1;
  uint8_t* data = bytes.get();
  return key->serializeBlob(kBlockName, &data, &size, nullptr, 0, kValueVersion) == KZ_OK ? KZF_OK : KZF_ERR_FAILED;
}
