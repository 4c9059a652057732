// The library's settings record, its settings file, the legacy preference records and the record
// checksum (see kz_settings.h).
#include "kz_settings.h"

#include <cstring>

namespace {

kzUPrefs g_uPrefs;
kzSPrefs g_sPrefs;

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
