// The byte-order helpers: every width in both orders against fixed bytes whose high bits are set
// (so that a sign-extended or swapped byte shows), writes that touch no byte beyond their width,
// and appends after what a vector holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "byte_order.h"

namespace {

constexpr uint8_t kBytes[8] = {0xF1, 0x82, 0x73, 0xE4, 0x05, 0x96, 0xA7, 0x38};

// The helpers are usable where a constant is needed.
static_assert(wce::getBE32(kBytes) == 0xF18273E4u && wce::getLE16(kBytes + 6) == 0x38A7u);

}  // namespace

TEST(ByteOrder, ReadsEachWidthInItsOrder) {
  EXPECT_EQ(wce::getLE16(kBytes), 0x82F1u);
  EXPECT_EQ(wce::getBE16(kBytes), 0xF182u);
  EXPECT_EQ(wce::getLE32(kBytes), 0xE47382F1u);
  EXPECT_EQ(wce::getBE32(kBytes), 0xF18273E4u);
  EXPECT_EQ(wce::getBE64(kBytes), 0xF18273E40596A738ull);
}

TEST(ByteOrder, WritesTheBytesOfItsWidthOnly) {
  struct Case {
    const char* what;
    size_t width;
    std::function<void(uint8_t*)> put;
  };
  const Case cases[] = {
      {"LE16", 2, [](uint8_t* p) { wce::putLE16(p, 0x82F1); }},
      {"BE16", 2, [](uint8_t* p) { wce::putBE16(p, 0xF182); }},
      {"LE32", 4, [](uint8_t* p) { wce::putLE32(p, 0xE47382F1u); }},
      {"BE32", 4, [](uint8_t* p) { wce::putBE32(p, 0xF18273E4u); }},
      {"BE64", 8, [](uint8_t* p) { wce::putBE64(p, 0xF18273E40596A738ull); }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> buffer(10, 0xCC);
    c.put(buffer.data() + 1);
    std::vector<uint8_t> expected(10, 0xCC);
    std::copy(kBytes, kBytes + c.width, expected.begin() + 1);
    EXPECT_EQ(buffer, expected) << c.what;
  }
}

TEST(ByteOrder, AppendsAfterWhatIsThere) {
  std::vector<uint8_t> v = {0xAA};
  wce::appendBE16(v, 0x0102);
  wce::appendLE16(v, 0x0304);
  wce::appendBE32(v, 0x05060708u);
  wce::appendLE32(v, 0x090A0B0Cu);
  EXPECT_EQ(v, (std::vector<uint8_t>{0xAA, 0x01, 0x02, 0x04, 0x03, 0x05, 0x06, 0x07, 0x08, 0x0C, 0x0B, 0x0A, 0x09}));
}
