// CKZFPreferences: the base of an application's persistent preferences. A subclass owns the
// fields and says how to reset them (setDefaults) and how to stream them (serialize); the base
// keeps them in the library's settings file, in the section KZF / prefs / "SA_<id>" (a saved
// preference) or "UN_<id>" (id in lower-case hexadecimal), as one byte block "DataStream": a u32
// written as 0, then the subclass's fields, big-endian, at stream version 4. A preference that
// has no block there is carried over from the record of the same id in the legacy 'PREF'
// database, when that record's checksum holds.
//
// Saving serialises first and replaces the stored block only when that succeeded, so a failed
// save leaves the block of the last good save. Loading that fails leaves the defaults.
// Not here: what the fields are (the subclass), and writing the settings file to storage (the
// library does that at its stop).
#pragma once

#include <cstdint>

#include "kzf_object.h"
#include "kzf_types.h"

class KZSaveSection;

class CKZFPreferences : public CKZFObject {
 public:
  // The version of the "DataStream" value in the settings file.
  static constexpr uint16_t kValueVersion = 1;

  CKZFPreferences(CKZFObject* owner, uint16_t id, uint8_t savedArea);
  ~CKZFPreferences() override;

  KZFResult serializeState(KZFDataStream& stream) override;
  // The subclass transfers its fields in the stream's mode; the base has none.
  virtual KZFResult serialize(KZFDataStream& stream);
  // The subclass resets its fields; the base has none.
  virtual void setDefaults();

  // 0 loaded, KZF_ERR_NOTHING_STORED (-4) when nothing is stored, KZF_ERR_NO_MEMORY, or the
  // subclass's stream error; on any failure the fields hold their defaults.
  KZFResult load();
  // 0 stored, KZF_ERR_NOTHING_STORED when the subclass writes nothing, KZF_ERR_NO_MEMORY, or the
  // subclass's stream error (the stored block then stays as it was). KZF_ERR_FAILED without a
  // settings file.
  KZFResult save();

  // "SA_7072" and the like, into `out` (at least 12 characters).
  void sectionName(char* out, size_t capacity) const;

  uint8_t m_savedArea;
  uint16_t m_id;

 private:
  void report(KZFResult code);
};
