// The library's settings record, its settings file, the legacy preference records and the record
// checksum (see kz_settings.h).
#include "kz_settings.h"

#include <cstring>
#include <memory>
#include <new>

#include "byte_order.h"
#include "kz_app_shell.h"
#include "kz_database.h"
#include "kz_savefile.h"
#include "wce.h"

namespace {

kzUPrefs g_uPrefs;
kzSPrefs g_sPrefs;
// Opened at start level 1 and closed by the stop.
std::unique_ptr<KZSaveFile> g_settingsFile;
std::unique_ptr<KZPrefDatabase> g_prefDatabase;

constexpr uint16_t kVersion = 0;
constexpr size_t kNameLength = 160;

bool settingsName(const WCHAR* title, WCHAR* out) {
  return title != nullptr && swprintf(out, kNameLength, u"%s-Settings", title) >= 0;
}

void setLoadDefaults() {
  std::memset(&g_uPrefs, 0, sizeof(g_uPrefs));
  std::memset(&g_sPrefs, 0, sizeof(g_sPrefs));
  g_uPrefs.eventTimeout = KZ_DEFAULT_EVENT_TIMEOUT;
  g_uPrefs.timerTimeout = KZ_DEFAULT_TIMER_TIMEOUT;
  g_uPrefs.currentState = KZ_DEFAULT_STATE;
  g_uPrefs.nextState = KZ_DEFAULT_STATE;
  g_sPrefs.loudness = KZ_DEFAULT_LOUDNESS;
}

// The sound and first-run fields, read or written; loudness is a u32 in memory and a u8 stored.
void transferSPrefs(KZSaveSection& s) {
  uint8_t loudness = uint8_t(g_sPrefs.loudness);
  s.serializeU8("loudness", &loudness, uint8_t(KZ_DEFAULT_LOUDNESS), kVersion);
  g_sPrefs.loudness = loudness;
  s.serializeBool("previouslyRun", &g_sPrefs.previouslyRun, 0, kVersion);
  s.serializeI8("greyPalette0", &g_sPrefs.greyPalette0, 0, kVersion);
  s.serializeI8("greyPalette1", &g_sPrefs.greyPalette1, 0, kVersion);
  s.serializeU8("trackerVolumeSet", &g_sPrefs.trackerVolumeSet, 0, kVersion);
  s.serializeU8("enhancedEnable", &g_sPrefs.enhancedEnable, 0, kVersion);
  s.serializeU16("trackerVolume0", &g_sPrefs.trackerVolume0, 0, kVersion);
  s.serializeU16("trackerVolume1", &g_sPrefs.trackerVolume1, 0, kVersion);
  s.serializeU8("trackerMuted0", &g_sPrefs.trackerMuted0, 0, kVersion);
  s.serializeU8("trackerMuted1", &g_sPrefs.trackerMuted1, 0, kVersion);
  s.serializeU16("language", &g_sPrefs.language, 0, kVersion);
  s.serializeI32Always("defaultLandscapeOrientation", &g_sPrefs.defaultLandscapeOrientation, 0, kVersion);
}

std::unique_ptr<KZSaveSection> librarySection(uint32_t writing) {
  if (g_settingsFile == nullptr) return nullptr;
  std::unique_ptr<KZSaveSection> root = g_settingsFile->getRootSection();
  if (!root) return nullptr;
  root->writing = writing;
  return KZSaveSection::openSection(root.get(), "KZL", KZ_SECTION_CREATE);
}

// The record checksum's constants. Chosen once and frozen: checksums stored by earlier runs are
// compared against these. The index factor is odd for every index, so that changing any single
// covered byte always changes the sum.
constexpr uint32_t kChecksumSeed = 0x4B5A2E31u;
constexpr uint32_t kChecksumByteBias = 0x35u;
constexpr uint32_t kChecksumIndexFactor = 0x9E3779B1u;
constexpr uint32_t kChecksumFinal = 0x5A3C96E1u;

}  // namespace

kzUPrefs* KZGetUPrefs() { return &g_uPrefs; }
kzSPrefs* KZGetSPrefs() { return &g_sPrefs; }
KZSaveFile* KZGetSettingsFile() { return g_settingsFile.get(); }

KZErrorCode KZOpenSettings() {
  const KZShellState* state = KZGetShellState();
  const KZAppConfiguration* config = KZGetConfiguration();
  return KZOpenSettingsAs(state->windowTitle, config->compressedSettings, config->creatorCode);
}

KZErrorCode KZOpenSettingsAs(const WCHAR* title, uint8_t compress, KZTypeCode creator) {
  WCHAR name[kNameLength];
  if (!settingsName(title, name)) return KZ_ERR_FAILED;
  g_settingsFile.reset();
  g_prefDatabase.reset();
  g_settingsFile.reset(new (std::nothrow) KZSaveFile());
  if (g_settingsFile == nullptr) return KZ_ERR_NO_MEMORY;
  if (g_settingsFile->open(name, compress) != KZ_OK) {
    KZErrorCode r = g_settingsFile->create(name, compress);
    if (r != KZ_OK) {
      g_settingsFile.reset();
      return r;
    }
  }
  // The legacy preference records, readable until a stop that writes the settings deletes them;
  // nothing in the program reads them.
  g_prefDatabase.reset(new (std::nothrow) KZPrefDatabase());
  if (g_prefDatabase != nullptr && g_prefDatabase->open(name, creator) != KZ_OK) g_prefDatabase.reset();
  return KZ_OK;
}

KZErrorCode KZLoadLibrarySettings() {
  setLoadDefaults();
  std::unique_ptr<KZSaveSection> kzl = librarySection(0);
  if (!kzl) return KZ_OK;
  std::unique_ptr<KZSaveSection> u = KZSaveSection::openSection(kzl.get(), "kzUPrefs", KZ_SECTION_CREATE);
  if (u) {
    u->writing = 0;
    u->serializeI16("eventTimeout", &g_uPrefs.eventTimeout, KZ_DEFAULT_EVENT_TIMEOUT, kVersion);
    u->serializeI16("timerTimeout", &g_uPrefs.timerTimeout, KZ_DEFAULT_TIMER_TIMEOUT, kVersion);
    u->serializeI32("currentState", &g_uPrefs.currentState, KZ_DEFAULT_STATE, kVersion);
    u->serializeI32("nextState", &g_uPrefs.nextState, KZ_DEFAULT_STATE, kVersion);
  }
  std::unique_ptr<KZSaveSection> sp = KZSaveSection::openSection(kzl.get(), "kzSPrefs", KZ_SECTION_CREATE);
  if (sp) {
    sp->writing = 0;
    transferSPrefs(*sp);
  }
  return KZ_OK;
}

KZErrorCode KZSaveLibrarySettings() {
  std::unique_ptr<KZSaveSection> kzl = librarySection(1);
  if (!kzl) return KZ_OK;
  std::unique_ptr<KZSaveSection> u = KZSaveSection::openSection(kzl.get(), "kzUPrefs", KZ_SECTION_RECREATE);
  if (u) {
    u->writing = 1;
    // Stored with default 0: a period of 0 is left out and loads as its load default.
    u->serializeI16("eventTimeout", &g_uPrefs.eventTimeout, 0, kVersion);
    u->serializeI16("timerTimeout", &g_uPrefs.timerTimeout, 0, kVersion);
    u->serializeI32Always("currentState", &g_uPrefs.currentState, 0, kVersion);
    u->serializeI32Always("nextState", &g_uPrefs.nextState, 0, kVersion);
  }
  std::unique_ptr<KZSaveSection> sp = KZSaveSection::openSection(kzl.get(), "kzSPrefs", KZ_SECTION_CREATE);
  if (sp) {
    sp->writing = 1;
    sp->setChecksummed(1);
    transferSPrefs(*sp);
  }
  return KZ_OK;
}

KZErrorCode KZCloseSettings() {
  KZErrorCode r = KZ_OK;
  if (g_settingsFile != nullptr) {
    r = g_settingsFile->write(0);
    g_settingsFile.reset();
  } else {
    r = KZ_ERR_FAILED;
  }
  if (g_prefDatabase != nullptr) {
    // Its records now live in the settings file, but only once that file was really written.
    if (r == KZ_OK) g_prefDatabase->deleteFile();
    g_prefDatabase.reset();
  }
  return r;
}

KZErrorCode KZSaveSettingsFile() {
  if (g_settingsFile == nullptr) return KZ_OK;
  return g_settingsFile->write(0);
}

// ---------------------------------------------------------------------------------------------

KZPrefDatabase::KZPrefDatabase() : m_pDatabase(KZNewResourceDatabase()) {}

KZPrefDatabase::~KZPrefDatabase() {
  // Never written back: the database is only read, and then deleted.
  if (m_pDatabase) m_pDatabase->unloadAllResources();
}

KZErrorCode KZPrefDatabase::open(const WCHAR* name, KZTypeCode creator) {
  if (m_pDatabase == nullptr) return KZ_ERR_NO_MEMORY;
  return m_pDatabase->open(name, creator, KZ_PREF_DATABASE_TYPE, 0, 0);
}

KZErrorCode KZPrefDatabase::deleteFile() {
  if (m_pDatabase == nullptr) return KZ_ERR_NO_MEMORY;
  return m_pDatabase->deleteDatabase();
}

uint32_t KZPrefDatabase::readRecord(uint16_t id, uint8_t saved, uint32_t maximum, void* destination) {
  if (m_pDatabase == nullptr || destination == nullptr) return 0;
  int32_t n = m_pDatabase->readResource(KZPrefRecordType(id, saved), 0, maximum, destination);
  m_pDatabase->releaseResource(KZPrefRecordType(id, saved), 0);
  return n > 0 ? uint32_t(n) : 0;
}

uint16_t KZPrefDatabase::getRecordSize(uint16_t id, uint8_t saved) {
  return m_pDatabase ? m_pDatabase->getResourceSize(KZPrefRecordType(id, saved), 0) : 0;
}

uint32_t KZPrefDatabase::getRecordLength(uint16_t id, uint8_t saved) {
  return m_pDatabase ? m_pDatabase->getResourceLength(KZPrefRecordType(id, saved), 0) : 0;
}

uint16_t KZGetPrefRecordSize(uint16_t id, uint8_t saved) {
  return g_prefDatabase ? g_prefDatabase->getRecordSize(id, saved) : 0;
}

KZErrorCode KZReadPrefRecordExact(uint16_t id, uint8_t saved, void* destination, uint16_t size) {
  if (g_prefDatabase == nullptr || destination == nullptr) return KZ_ERR_FAILED;
  // The full length, so that a record longer than 16 bits can never pass as a shorter one.
  if (g_prefDatabase->getRecordLength(id, saved) != size) return KZ_ERR_FAILED;
  return g_prefDatabase->readRecord(id, saved, size, destination) == size ? KZ_OK : KZ_ERR_FAILED;
}

KZErrorCode KZReadPrefRecord(uint16_t id, uint8_t saved, void* destination, uint16_t size, uint8_t checked) {
  if (KZReadPrefRecordExact(id, saved, destination, size) != KZ_OK) return KZ_ERR_FAILED;
  if (!checked) return KZ_OK;
  if (size < 4) return KZ_ERR_FAILED;
  const uint8_t* b = static_cast<const uint8_t*>(destination);
  // Stored in the machine's byte order, little-endian here.
  uint32_t stored = wce::getLE32(b);
  return stored == KZComputeRecordChecksum(destination, size) ? KZ_OK : KZ_ERR_FAILED;
}

uint32_t KZComputeRecordChecksum(const void* record, uint32_t length) {
  uint32_t sum = kChecksumSeed;
  if (record != nullptr && length > 4) {
    const uint8_t* bytes = static_cast<const uint8_t*>(record);
    for (uint32_t i = 4; i < length; ++i) {
      uint32_t indexTerm = ((i << 1) | 1u) * kChecksumIndexFactor;
      sum += (uint32_t(bytes[i]) + kChecksumByteBias) * indexTerm;
    }
  }
  return sum ^ kChecksumFinal;
}
