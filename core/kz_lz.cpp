// Decoder of the three-stream LZ format (see kz_lz.h). Every read is checked against its stream
// and every copy against the bytes already written and the unpacked size, so hostile data can
// only fail, never reach outside the buffers.
#include "kz_lz.h"

#include <cstring>

#include "byte_order.h"

namespace {

// Copies `n` bytes that start `back` bytes before `out`; byte by byte when the two overlap, so
// that a short distance repeats what was just written.
inline void copyBack(uint8_t* out, size_t back, size_t n) {
  const uint8_t* from = out - back;
  if (back >= n) {
    std::memcpy(out, from, n);
  } else {
    for (size_t i = 0; i < n; ++i) out[i] = from[i];
  }
}

}  // namespace

bool KZReadLzHeader(const uint8_t* source, size_t length, KZLzHeader* header) {
  if (!source || length < kKZLzHeaderBytes) return false;
  KZLzHeader h;
  h.headerLength = source[KZLzFormat::kHeaderLength];
  h.unpackedSize = wce::getBE32(source + KZLzFormat::kUnpackedSize);
  h.lengthA = wce::getBE32(source + KZLzFormat::kLengthA);
  h.lengthB = wce::getBE32(source + KZLzFormat::kLengthB);
  h.lengthC = wce::getBE32(source + KZLzFormat::kLengthC);
  if (h.headerLength < kKZLzHeaderBytes) return false;
  uint64_t end = uint64_t(h.headerLength) + h.lengthA + h.lengthB + h.lengthC;
  if (end > length) return false;
  if (header) *header = h;
  return true;
}

int32_t decompress(const uint8_t* source, uint8_t* destination, size_t sourceLength, size_t capacity) {
  KZLzHeader h;
  if (!KZReadLzHeader(source, sourceLength, &h)) return -1;
  if (h.unpackedSize > capacity || h.unpackedSize > 0x7FFFFFFFu) return -1;
  if (h.unpackedSize > 0 && !destination) return -1;

  const uint8_t* a = source + h.headerLength;
  const uint8_t* const endA = a + h.lengthA;
  const uint8_t* b = endA;
  const uint8_t* const endB = b + h.lengthB;
  const uint8_t* c = endB;
  const uint8_t* const endC = c + h.lengthC;
  uint8_t* out = destination;
  uint8_t* const end = destination + h.unpackedSize;

  auto roomFor = [&](size_t n) { return size_t(end - out) >= n; };

  while (a < endA) {
    const uint8_t k = *a++;
    if (k == 0) {
      if (c >= endC || !roomFor(1)) return -1;
      *out++ = *c++;
    } else if (k == 1) {
      if (a >= endA) return -1;
      const uint8_t n = *a++;
      if (n >= 3) {
        if (size_t(endC - c) < n || !roomFor(n)) return -1;
        std::memcpy(out, c, n);
        out += n;
        c += n;
      } else if (n == 0) {
        if (a >= endA) return -1;
        const uint8_t m = *a++;
        if (m >= 4) {
          if (c >= endC || !roomFor(m)) return -1;
          std::memset(out, *c++, m);
          out += m;
        }
      }
      // n of 1 or 2 is a no-op in the format.
    } else if (k == 2) {
      if (a >= endA) return -1;
      const uint8_t n = *a++;
      size_t length = n;
      if (n < 3) {
        if (endA - a < 2) return -1;
        length = wce::getBE16(a);
        a += 2;
      }
      if (endB - b < 2) return -1;
      const size_t offset = wce::getBE16(b);
      b += 2;
      // The offset counts from the start of the output and must name bytes already written.
      const size_t written = size_t(out - destination);
      if (offset >= written && length > 0) return -1;
      if (!roomFor(length)) return -1;
      if (length > 0) copyBack(out, written - offset, length);
      out += length;
    } else {
      if (b >= endB) return -1;
      const uint8_t d = *b++;
      size_t back, length;
      if (k <= d) {
        back = d;
        length = k;
      } else {
        back = 511 - k;
        length = d;
      }
      if (length > 0) {
        if (back > size_t(out - destination) || !roomFor(length)) return -1;
        copyBack(out, back, length);
        out += length;
      }
    }
  }
  if (out != end) return -1;
  return int32_t(h.unpackedSize);
}
