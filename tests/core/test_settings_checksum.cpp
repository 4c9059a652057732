// The record checksum: frozen values (records stored by earlier runs are compared against them),
// what it covers and what it ignores.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kz_settings.h"

namespace {

std::vector<uint8_t> bytesOf(const char* text, size_t n) { return std::vector<uint8_t>(text, text + n); }

TEST(RecordChecksum, FrozenVectors) {
  // Computed once by an independent script from the chosen constants; any change to the
  // constants or the per-byte term breaks every stored record, so these must never change.
  struct Case {
    std::vector<uint8_t> record;
    uint32_t expected;
  };
  std::vector<uint8_t> ramp(256);
  for (int i = 0; i < 256; ++i) ramp[i] = uint8_t(i);
  const Case cases[] = {
      {{}, 0x1166b8d0u},
      {bytesOf("\x01\x02\x03\x04" "a", 5), 0xf9d97f76u},
      {bytesOf("\0\0\0\0Glintfall", 13), 0x93d32c42u},
      {ramp, 0x3d275a3eu},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KZComputeRecordChecksum(c.record.data(), uint32_t(c.record.size())), c.expected);
}

TEST(RecordChecksum, ShortRecordsShareTheFixedValue) {
  const uint8_t four[4] = {9, 8, 7, 6};
  const uint8_t three[3] = {1, 2, 3};
  EXPECT_EQ(KZComputeRecordChecksum(four, 4), KZComputeRecordChecksum(three, 3));
  EXPECT_EQ(KZComputeRecordChecksum(nullptr, 0), KZComputeRecordChecksum(three, 3));
}

TEST(RecordChecksum, IgnoresTheStoredChecksumBytesAndSeesEveryLaterByte) {
  std::vector<uint8_t> record(300);
  for (size_t i = 0; i < record.size(); ++i) record[i] = uint8_t(i * 7 + 3);
  const uint32_t base = KZComputeRecordChecksum(record.data(), uint32_t(record.size()));
  for (size_t i = 0; i < record.size(); ++i) {
    for (int delta : {1, 128, 255}) {
      std::vector<uint8_t> changed = record;
      changed[i] = uint8_t(changed[i] + delta);
      uint32_t c = KZComputeRecordChecksum(changed.data(), uint32_t(changed.size()));
      if (i < 4)
        EXPECT_EQ(c, base) << "byte " << i;
      else
        EXPECT_NE(c, base) << "byte " << i << " delta " << delta;
    }
  }
  // Two bytes swapped are seen as well.
  std::vector<uint8_t> swapped = record;
  std::swap(swapped[10], swapped[11]);
  EXPECT_NE(KZComputeRecordChecksum(swapped.data(), uint32_t(swapped.size())), base);
}

}  // namespace
