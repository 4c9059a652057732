// The library's settings record and its settings file: kzUPrefs (timing and state) and kzSPrefs
// (sound, first run, language, orientation), held in memory for the whole run, loaded from the
// settings file at start level 1 and stored into it at the stop. Also the legacy 'PREF' database
// of preference records, kept only until the first stop that could write the settings, and the
// record checksum that saved binary records carry in their first four bytes.
// Not here: the save-file format itself (kz_savefile.h), and the framework's own section of the
// same file (KZFOpenAppSection).
#pragma once

#include <cstdint>
#include <memory>

#include "kz_types.h"

class KZSaveFile;
class CKZResourceDatabase;

// Timing and state. The load defaults are 10, -1, 512, 512.
struct kzUPrefs {
  int16_t eventTimeout;  // 1/100 s; read by the framework only
  int16_t timerTimeout;  // frame period in 1/100 s; -1: no timer
  int32_t currentState;
  int32_t nextState;     // KZ_STATE_QUIT (256) asks the shell to stop
};

// Sound, first run, language and orientation.
struct kzSPrefs {
  uint32_t loudness;           // stored as u8; 1 silences the sound effects; default 3
  uint8_t previouslyRun;       // set on the first run
  int8_t greyPalette0;
  int8_t greyPalette1;
  uint8_t trackerVolumeSet;    // 1 once the tracker volumes were first set
  uint8_t enhancedEnable;
  uint16_t trackerVolume0;     // music volume 0 to 256
  uint16_t trackerVolume1;     // effects volume 0 to 256
  uint8_t trackerMuted0;
  uint8_t trackerMuted1;
  uint16_t language;           // a Windows language id
  int32_t defaultLandscapeOrientation;  // 1 to 4; the first run sets 2
};

constexpr int16_t KZ_DEFAULT_EVENT_TIMEOUT = 10;
constexpr int16_t KZ_DEFAULT_TIMER_TIMEOUT = -1;
constexpr int32_t KZ_DEFAULT_STATE = 512;
constexpr uint32_t KZ_DEFAULT_LOUDNESS = 3;

// The records themselves (module state, zeroed until KZLoadLibrarySettings).
kzUPrefs* KZGetUPrefs();
kzSPrefs* KZGetSPrefs();

// The settings file while it is open (start level 1 to the stop), else null. The framework keeps
// a section of its own in it.
KZSaveFile* KZGetSettingsFile();

// Start level 1: opens the settings file "<title>-Settings" (a new document when it is missing or
// unreadable; fails only when not even that can be made) and the legacy 'PREF' database when one
// exists. The name, compression flag and creator code come from the configuration block.
KZErrorCode KZOpenSettings();
// The same with the program's identity given, for callers that have no configuration block.
KZErrorCode KZOpenSettingsAs(const WCHAR* title, uint8_t compress, KZTypeCode creator);
// Zeroes both records and reads every field with its load default.
KZErrorCode KZLoadLibrarySettings();
// Stores both records into the document (not yet to storage).
KZErrorCode KZSaveLibrarySettings();
// Writes the settings file to storage and closes it. The legacy database is deleted only when
// that write succeeded, so that its records are never lost. Returns the write's status.
KZErrorCode KZCloseSettings();
// Writes the settings file when it is open.
KZErrorCode KZSaveSettingsFile();

// Legacy preference records: the 'PREF' database of the settings file's name. Each record is the
// resource of type (id << 16) | 'SA' (saved) or | 'UN' (unsaved), resource id 0.
constexpr KZTypeCode KZ_PREF_DATABASE_TYPE = 0x50524546;  // 'PREF'
constexpr KZTypeCode KZPrefRecordType(uint16_t id, uint8_t saved) {
  return (uint32_t(id) << 16) | (saved ? 0x5341u : 0x554Eu);
}

// Size of the legacy record, 0 when it or the database is missing.
uint16_t KZGetPrefRecordSize(uint16_t id, uint8_t saved);
// Copies the legacy record when it has exactly `size` bytes; when `checked`, the record checksum
// of bytes 4 onward must equal the u32 (machine byte order, little-endian) in bytes 0 to 3.
// 0, or -1 (also for a checked record shorter than 4 bytes).
KZErrorCode KZReadPrefRecord(uint16_t id, uint8_t saved, void* destination, uint16_t size, uint8_t checked);
// 0 when the record has exactly `size` bytes and all were copied, else -1.
KZErrorCode KZReadPrefRecordExact(uint16_t id, uint8_t saved, void* destination, uint16_t size);

// The legacy database holder.
class KZPrefDatabase {
 public:
  KZPrefDatabase();
  ~KZPrefDatabase();
  KZPrefDatabase(const KZPrefDatabase&) = delete;
  KZPrefDatabase& operator=(const KZPrefDatabase&) = delete;

  // Opens "<name>" with the creator and type 'PREF', fully read, exact name. -9 without a
  // database object.
  KZErrorCode open(const WCHAR* name, KZTypeCode creator);
  // Deletes the database file. -9 without a database object.
  KZErrorCode deleteFile();
  // Copies min(record size, maximum) bytes; returns the count, 0 when missing.
  uint32_t readRecord(uint16_t id, uint8_t saved, uint32_t maximum, void* destination);
  uint16_t getRecordSize(uint16_t id, uint8_t saved);
  // The record's full size.
  uint32_t getRecordLength(uint16_t id, uint8_t saved);

 private:
  std::unique_ptr<CKZResourceDatabase> m_pDatabase;
};

// The record checksum over bytes 4 to length - 1; a fixed value for records shorter than 5 bytes.
// Its constants are frozen: records written in earlier runs are compared against it.
uint32_t KZComputeRecordChecksum(const void* record, uint32_t length);
