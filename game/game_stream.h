// A field-by-field walker over the framework's data stream for the game objects' saved state:
// each call transfers one element (since version 1) in the stream's mode and stops at the first
// failure, which it keeps, so a serializeState reads as the list of its fields. Signed and enum
// fields travel as the unsigned element of their width.
#pragma once

#include <cstdint>

#include "kzf_data_stream.h"

inline bool isReadingStream(const KZFDataStream& s) {
  return s.mode == KZF_STREAM_READ || s.mode == KZF_STREAM_RECORD_READ;
}

struct GameStreamIO {
  explicit GameStreamIO(KZFDataStream& stream) : s(stream) {}
  KZFDataStream& s;
  KZFResult r = KZF_OK;

  bool reading() const { return isReadingStream(s); }
  bool ok() const { return r == KZF_OK; }
  // Marks the record refused (a value out of range on reading).
  void refuse() {
    if (r == KZF_OK) r = KZF_ERR_FAILED;
  }

  void u8(uint8_t& v) {
    if (r == KZF_OK) r = KZFTransferU8(s, &v, 1, 1);
  }
  void i8(int8_t& v) {
    uint8_t t = uint8_t(v);
    u8(t);
    v = int8_t(t);
  }
  void u16(uint16_t& v) {
    if (r == KZF_OK) r = KZFTransferU16(s, &v, 1, 1);
  }
  void i16(int16_t& v) {
    uint16_t t = uint16_t(v);
    u16(t);
    v = int16_t(t);
  }
  void u32(uint32_t& v) {
    if (r == KZF_OK) r = KZFTransferU32(s, &v, 1, 1);
  }
  void i32(int32_t& v) {
    uint32_t t = uint32_t(v);
    u32(t);
    v = int32_t(t);
  }
  // A timer, position or speed: no game stores one beyond 2^24 either way, and counting on from a
  // stored extreme would wrap, so a record holding one is refused.
  void bounded32(int32_t& v) {
    i32(v);
    if (r == KZF_OK && reading() && (v > kBound || v < -kBound)) refuse();
  }
  static constexpr int32_t kBound = 1 << 24;
  void i64(int64_t& v) {
    uint64_t t = uint64_t(v);
    if (r == KZF_OK) r = KZFTransferU64(s, &t, 1, 1);
    v = int64_t(t);
  }
  template <typename E>
  void e32(E& v) {
    uint32_t t = uint32_t(v);
    u32(t);
    v = E(t);
  }
  void bytes(uint8_t* data, uint16_t count) {
    if (r == KZF_OK) r = KZFTransferBytes(s, count, data, 1);
  }
};
