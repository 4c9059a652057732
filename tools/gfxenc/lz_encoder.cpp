// Encoder of the three-stream LZ format that the runtime's decompress() reads. The format can
// reach back only 508 bytes (two short forms) or to an absolute position in the first 64 KiB,
// plus byte runs and literal runs; the encoder picks, at each position, whichever form saves the
// most bytes. Greedy parsing: fast enough for whole screens at build time.
#include "gfxenc.h"

#include <algorithm>
#include <cstring>

#include "byte_order.h"
#include "kz_lz.h"

namespace gfxenc {

namespace {

// Turns a byte buffer into one packed block by greedy parsing. lzEncode walks the input, looks up
// earlier positions that share the next three bytes in hash chains, and keeps the candidate with
// the largest gain in a Choice. Bytes that no form improves stay pending until a winner or the end
// of the input flushes them through Streams, which spreads every operation over three byte
// vectors. The header and the three vectors are joined only at the end, because the header holds
// their lengths.
constexpr size_t kNearWindow = 508;
constexpr size_t kAbsoluteLimit = 65536;
constexpr int kHashBits = 15;
// Bounds the candidates tried per chain and position, so repetitive input cannot make the search
// walk a whole chain.
constexpr int kChainDepth = 48;

// Keeps the top 15 bits of the product as the table slot. Different triples can share a slot, so a
// chain entry is only a hint until matchLength has compared the bytes.
inline uint32_t hash3(const uint8_t* p) {
  uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
  return (v * 2654435761u) >> (32 - kHashBits);
}

// The first byte in a selects the form: 0 a single literal, 1 a literal run or byte run, 2 an
// absolute copy, 3 and up a near or mid copy. Operands must be pushed in exactly this order, as
// nothing else marks where an operation ends.
struct Streams {
  std::vector<uint8_t> a, b, c;

  void literals(const uint8_t* p, size_t n) {
    while (n >= 3) {
      // With n = 256 the leftover would be 1, so k drops from 255 to 253 and three bytes remain
      // for a second run. k never falls below 3, which leaves a count of 0 free to mark a byte
      // run.
      size_t k = std::min<size_t>(n, 255);
      size_t rem = n - k;
      // One or two literals left over would cost two bytes each; leave three for another run.
      if (rem == 1 || rem == 2) k -= 3 - rem;
      a.push_back(1);
      a.push_back(uint8_t(k));
      c.insert(c.end(), p, p + k);
      p += k;
      n -= k;
    }
    while (n > 0) {
      a.push_back(0);
      c.push_back(*p++);
      --n;
    }
  }
  void run(uint8_t value, size_t n) {  // 4..255
    a.push_back(1);
    a.push_back(0);
    a.push_back(uint8_t(n));
    c.push_back(value);
  }
  void nearCopy(size_t distance, size_t n) {  // distance >= n, 3 <= n <= 255, distance <= 255
    a.push_back(uint8_t(n));
    b.push_back(uint8_t(distance));
  }
  // Shares its two-byte shape with nearCopy, and only the order of the values tells them apart: a
  // near copy has b >= a, a mid copy has b < a. At distance 300, a is 211 and the length may be at
  // most 210.
  void midCopy(size_t distance, size_t n) {  // 256 <= distance <= 508, n < 511 - distance
    a.push_back(uint8_t(511 - distance));
    b.push_back(uint8_t(n));
  }
  void absoluteCopy(size_t offset, size_t n) {  // offset < 65536
    a.push_back(2);
    if (n >= 3 && n <= 255) {
      a.push_back(uint8_t(n));
    } else {
      a.push_back(0);
      wce::appendBE16(a, uint16_t(n));
    }
    wce::appendBE16(b, uint16_t(offset));
  }
};

struct Choice {
  enum Kind { None, Run, Near, Mid, Absolute } kind = None;
  size_t length = 0;
  size_t where = 0;  // distance or absolute offset
  long gain = 0;     // bytes saved against literals
};

// Literals are valued at one byte each, without their control bytes. The comparison is strict, so
// a tie keeps the earlier candidate and a gain of 0 is never taken: a byte run of 4 costs 4 and
// loses, one of 5 wins.
inline void consider(Choice& best, Choice::Kind kind, size_t length, size_t where, long cost) {
  long gain = long(length) - cost;
  if (gain > best.gain) best = Choice{kind, length, where, gain};
}

}  // namespace

std::vector<uint8_t> lzEncode(const uint8_t* data, size_t n) {
  Streams s;
  std::vector<int32_t> nearHead(size_t(1) << kHashBits, -1), nearPrev(n, -1);
  std::vector<int32_t> absHead(size_t(1) << kHashBits, -1), absPrev(std::min(n, kAbsoluteLimit), -1);
  // The last two positions have no full triple to hash and are left out. Positions past the first
  // 64 KiB enter only the near chains, since an absolute offset has 16 bits.
  auto insert = [&](size_t i) {
    if (i + 3 > n) return;
    uint32_t h = hash3(data + i);
    nearPrev[i] = nearHead[h];
    nearHead[h] = int32_t(i);
    if (i < kAbsoluteLimit) {
      absPrev[i] = absHead[h];
      absHead[h] = int32_t(i);
    }
  };
  auto matchLength = [&](size_t from, size_t at, size_t limit) {
    size_t l = 0;
    while (l < limit && data[from + l] == data[at + l]) ++l;
    return l;
  };

  size_t i = 0, literalStart = 0;
  while (i < n) {
    Choice best;
    size_t rest = n - i;
    size_t r = 1;
    while (r < rest && r < 255 && data[i + r] == data[i]) ++r;
    if (r >= 4) consider(best, Choice::Run, r, 0, 4);
    if (rest >= 3) {
      uint32_t h = hash3(data + i);
      int depth = 0;
      for (int32_t j = nearHead[h]; j >= 0 && depth < kChainDepth; j = nearPrev[j], ++depth) {
        size_t d = i - size_t(j);
        // Chains run from newest to oldest, so distances only grow and the first one outside the
        // window ends the search.
        if (d > kNearWindow) break;
        if (d <= 255) {
          size_t lim = std::min({rest, size_t(255), d});
          if (lim >= 3) {
            size_t l = matchLength(size_t(j), i, lim);
            if (l >= 3) consider(best, Choice::Near, l, d, 2);
          }
        } else {
          size_t lim = std::min({rest, size_t(510 - d), size_t(255)});
          if (lim >= 3) {
            size_t l = matchLength(size_t(j), i, lim);
            if (l >= 3) consider(best, Choice::Mid, l, d, 2);
          }
        }
      }
      depth = 0;
      // The long form stores its length in 16 bits. The length is not capped by the distance, so a
      // copy may overlap its own output: at position 3 of "abcabcabc" the near form stops at 3
      // bytes and gains 1, while the absolute form takes 6 and gains 2.
      size_t absLimit = std::min(rest, size_t(65535));
      for (int32_t j = absHead[h]; j >= 0 && depth < kChainDepth; j = absPrev[j], ++depth) {
        if (size_t(j) >= i) continue;
        size_t l = matchLength(size_t(j), i, absLimit);
        if (l >= 3) consider(best, Choice::Absolute, l, size_t(j), l <= 255 ? 4 : 6);
      }
    }
    if (best.kind == Choice::None || best.gain <= 0) {
      insert(i);
      ++i;
      continue;
    }
    s.literals(data + literalStart, i - literalStart);
    switch (best.kind) {
      case Choice::Run: s.run(data[i], best.length); break;
      case Choice::Near: s.nearCopy(best.where, best.length); break;
      case Choice::Mid: s.midCopy(best.where, best.length); break;
      case Choice::Absolute: s.absoluteCopy(best.where, best.length); break;
      case Choice::None: break;
    }
    // Every covered position is entered, not just the first, so later matches can start inside
    // this one.
    for (size_t t = 0; t < best.length; ++t) insert(i + t);
    i += best.length;
    literalStart = i;
  }
  s.literals(data + literalStart, n - literalStart);

  std::vector<uint8_t> out(kKZLzHeaderBytes, 0);
  out.reserve(kKZLzHeaderBytes + s.a.size() + s.b.size() + s.c.size());
  out[KZLzFormat::kHeaderLength] = uint8_t(kKZLzHeaderBytes);
  wce::putBE32(&out[KZLzFormat::kUnpackedSize], uint32_t(n));
  wce::putBE32(&out[KZLzFormat::kLengthA], uint32_t(s.a.size()));
  wce::putBE32(&out[KZLzFormat::kLengthB], uint32_t(s.b.size()));
  wce::putBE32(&out[KZLzFormat::kLengthC], uint32_t(s.c.size()));
  out.insert(out.end(), s.a.begin(), s.a.end());
  out.insert(out.end(), s.b.begin(), s.b.end());
  out.insert(out.end(), s.c.begin(), s.c.end());
  return out;
}

}  // namespace gfxenc
