// The three-stream LZ decoder: the format's odd forms, malformed streams, and round trips
// through the tool's encoder.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "byte_order.h"
#include "gfxenc.h"
#include "kz_lz.h"

namespace {

// Packed streams, encoded images and unpacked output are all passed around as this byte vector.
typedef std::vector<uint8_t> Bytes;

// Builds a packed stream by hand, so a test can choose each byte the decoder sees. The 28-byte
// header gives its own length in bytes 0 and 1, then big-endian sizes at 8 (unpacked), 12, 16 and
// 20. The control bytes a, the distances and offsets b and the literals c follow in that order,
// which has to match the order of their sizes.
Bytes stream(uint32_t unpacked, const Bytes& a, const Bytes& b, const Bytes& c) {
  Bytes s(28, 0);
  s.reserve(28 + a.size() + b.size() + c.size());
  // The low byte of the header length. The high byte at s[0] stays 0, and the last test lowers
  // this one to make the header too short.
  s[1] = 28;
  wce::putBE32(s.data() + 8, unpacked);
  wce::putBE32(s.data() + 12, uint32_t(a.size()));
  wce::putBE32(s.data() + 16, uint32_t(b.size()));
  wce::putBE32(s.data() + 20, uint32_t(c.size()));
  s.insert(s.end(), a.begin(), a.end());
  s.insert(s.end(), b.begin(), b.end());
  s.insert(s.end(), c.begin(), c.end());
  return s;
}

Bytes str(const std::string& t) { return Bytes(t.begin(), t.end()); }

struct Good {
  const char* name;
  Bytes a, b, c;
  std::string expect;
};

// A control byte 0 takes one literal, 1 takes a counted run and 2 copies from an absolute offset.
// In the overlapping case "ab" is written, then four bytes are copied from offset 1. Each byte
// read after the first was written by the same copy, so "b" repeats and the result is "abbbbb".
TEST(Lz, FormsOfTheFormat) {
  // The far copy's control byte is 5, which reaches 511 - 5 = 506 bytes back. With 506 literals
  // written first, that is the very start of the output, where "pq" stands. The literals take two
  // runs, 255 + 251, since a count byte ends at 255.
  Bytes far(506, '.');
  far[0] = 'p';
  far[1] = 'q';
  std::string farExpect(far.begin(), far.end());
  farExpect += "pq";
  const Good cases[] = {
      {"near copy repeats the last bytes", {1, 3, 3}, {3}, str("abc"), "abcabc"},
      {"absolute copy overlaps itself", {0, 0, 2, 4}, {0, 1}, str("ab"), "abbbbb"},
      {"absolute copy with a two-byte length", {0, 0, 2, 0, 0, 5}, {0, 0}, str("xy"), "xyxyxyx"},
      {"count 1 and 2 copy nothing", {1, 1, 1, 2, 0}, {}, str("z"), "z"},
      {"byte run below 4 writes nothing", {1, 0, 3, 0}, {}, str("x"), "x"},
      {"byte run", {1, 0, 4}, {}, str("x"), "xxxx"},
      {"far copy from 511 - k back", {1, 255, 1, 251, 5}, {2}, far, farExpect},
      {"empty", {}, {}, {}, ""},
  };
  for (const Good& g : cases) {
    SCOPED_TRACE(g.name);
    Bytes s = stream(uint32_t(g.expect.size()), g.a, g.b, g.c);
    // The spare bytes hold a marker that shows a write past the end. They also give the empty case
    // a real buffer.
    Bytes out(g.expect.size() + 8, 0xEE);
    ASSERT_EQ(decompress(s.data(), out.data(), s.size(), g.expect.size()), int32_t(g.expect.size()));
    EXPECT_EQ(std::string(out.begin(), out.begin() + g.expect.size()), g.expect);
    EXPECT_EQ(out[g.expect.size()], 0xEE);
  }
}

// Each stream breaks one rule, and the decoder must answer -1. The absolute copy from offset 2
// fails because two bytes have been written so far, which makes offset 2 the first one not yet
// filled.
TEST(Lz, MalformedStreamsFailWithoutTouchingPastTheBuffer) {
  struct Bad {
    const char* name;
    uint32_t unpacked;
    Bytes a, b, c;
  };
  const Bad cases[] = {
      {"literal stream ends", 2, {0, 0}, {}, str("a")},
      {"literal run longer than the stream", 5, {1, 5}, {}, str("abc")},
      {"control stream ends inside an op", 3, {1}, {}, str("abc")},
      {"run without its count", 4, {1, 0}, {}, str("a")},
      {"distance stream ends", 6, {0, 0, 0, 3}, {}, str("abc")},
      {"offset stream ends", 6, {0, 0, 2, 4}, {0}, str("ab")},
      {"distance before the start", 5, {0, 0, 3}, {3}, str("ab")},
      {"far copy before the start", 4, {0, 0, 5}, {2}, str("ab")},
      {"absolute copy of bytes not yet written", 6, {0, 0, 2, 4}, {0, 2}, str("ab")},
      {"output longer than the unpacked size", 2, {1, 3}, {}, str("abc")},
      {"output shorter than the unpacked size", 5, {1, 3}, {}, str("abc")},
  };
  for (const Bad& bad : cases) {
    SCOPED_TRACE(bad.name);
    Bytes s = stream(bad.unpacked, bad.a, bad.b, bad.c);
    Bytes out(bad.unpacked, 0);
    EXPECT_EQ(decompress(s.data(), out.data(), s.size(), out.size()), -1);
  }
  // This stream is well formed and unpacks to six bytes, so the refusals below come from the sizes
  // passed in or from the changed header.
  Bytes s = stream(6, {1, 3, 3}, {3}, str("abc"));
  Bytes out(5);
  EXPECT_EQ(decompress(s.data(), out.data(), s.size(), 5), -1) << "unpacked size above the capacity";
  EXPECT_EQ(decompress(s.data(), out.data(), s.size() - 1, 5), -1) << "streams past the data";
  // A header of 20 bytes would end just before the literal size stored at bytes 20 to 23.
  s[1] = 20;
  EXPECT_EQ(decompress(s.data(), out.data(), s.size(), 6), -1) << "header length inside the header";
}

TEST(Lz, EncoderRoundTrips) {
  // A fixed seed makes the inputs the same in every run.
  std::mt19937 rng(7);
  std::vector<Bytes> inputs;
  inputs.push_back({});
  inputs.push_back({42});
  inputs.push_back(Bytes(300000, 9));  // runs, and copies from the first 64 KiB
  Bytes noise(5000);
  for (auto& b : noise) b = uint8_t(rng());
  inputs.push_back(noise);
  // Picture-like indices: rows with repeats at short, middle and far distances.
  Bytes pic;
  // Cells 7 wide and 5 high repeat along a row and from the row above, 500 bytes back. About one
  // pixel in 17 may be raised by up to 3, which breaks the matches at irregular places.
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 500; ++x) pic.push_back(uint8_t(((x / 7) ^ (y / 5)) + (rng() % 17 == 0 ? rng() % 4 : 0)));
  inputs.push_back(pic);
  Bytes mixed;
  for (int i = 0; i < 2000; ++i) {
    size_t n = rng() % 300;
    uint8_t v = uint8_t(rng() % 3);
    if (i % 3 == 0 && mixed.size() > 600) {
      // The source lies 256 to 505 bytes back, and the size test above keeps the subtraction from
      // going below zero. At most 199 bytes are copied, so the copy does not run into its own
      // output.
      size_t from = mixed.size() - 256 - rng() % 250;
      for (size_t k = 0; k < n % 200; ++k) mixed.push_back(mixed[from + k]);
    } else {
      mixed.insert(mixed.end(), n, v);
    }
  }
  inputs.push_back(mixed);
  for (const Bytes& in : inputs) {
    SCOPED_TRACE(in.size());
    Bytes packed = gfxenc::lzEncode(in.data(), in.size());
    Bytes out(in.size());
    // The return value is the unpacked length, so the empty input must give 0 and not -1.
    ASSERT_EQ(decompress(packed.data(), out.data(), packed.size(), out.size()), int32_t(in.size()));
    EXPECT_EQ(out, in);
    // Copies of 255 bytes would need 1177 operations here, so staying under 200 bytes requires far
    // longer copies.
    if (in.size() == 300000) {
      EXPECT_LT(packed.size(), 200u);
    }
  }
}

}  // namespace
