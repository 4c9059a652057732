// Byte order in one place: 16-, 32- and 64-bit values read from and written to byte pointers,
// big- or little-endian whatever the host's own order, and appended to byte vectors. Every
// reader and writer of a file format, in the libraries and in the build tools, goes through
// these, field by field. Header-only and free of the rest of the platform layer, so that a tool
// which links no library can use it too. The caller has checked that the bytes are there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wce {

constexpr uint16_t getLE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
constexpr uint32_t getLE32(const uint8_t* p) { return uint32_t(getLE16(p)) | (uint32_t(getLE16(p + 2)) << 16); }
constexpr uint16_t getBE16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
constexpr uint32_t getBE32(const uint8_t* p) { return (uint32_t(getBE16(p)) << 16) | getBE16(p + 2); }
constexpr uint64_t getBE64(const uint8_t* p) { return (uint64_t(getBE32(p)) << 32) | getBE32(p + 4); }

constexpr void putLE16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
constexpr void putLE32(uint8_t* p, uint32_t v) {
  putLE16(p, uint16_t(v));
  putLE16(p + 2, uint16_t(v >> 16));
}
constexpr void putBE16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
constexpr void putBE32(uint8_t* p, uint32_t v) {
  putBE16(p, uint16_t(v >> 16));
  putBE16(p + 2, uint16_t(v));
}
constexpr void putBE64(uint8_t* p, uint64_t v) {
  putBE32(p, uint32_t(v >> 32));
  putBE32(p + 4, uint32_t(v));
}

// Appending adds the value's bytes one by one, so that the optimiser's bounds checks can follow
// every write.
template <size_t N>
inline void appendBytes(std::vector<uint8_t>& out, const uint8_t (&bytes)[N]) {
  for (uint8_t b : bytes) out.push_back(b);
}
inline void appendLE16(std::vector<uint8_t>& out, uint16_t v) {
  uint8_t b[2] = {};
  putLE16(b, v);
  appendBytes(out, b);
}
inline void appendLE32(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t b[4] = {};
  putLE32(b, v);
  appendBytes(out, b);
}
inline void appendBE16(std::vector<uint8_t>& out, uint16_t v) {
  uint8_t b[2] = {};
  putBE16(b, v);
  appendBytes(out, b);
}
inline void appendBE32(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t b[4] = {};
  putBE32(b, v);
  appendBytes(out, b);
}

}  // namespace wce
