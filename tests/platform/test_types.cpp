// The layer's base types: 16-bit wide characters, the word and resource macros, and type codes
// with their first character in the high byte.
#include <gtest/gtest.h>

#include "kz_types.h"
#include "wce.h"

// Stored formats and string resources hold 16-bit characters; the host's wchar_t is 32-bit.
TEST(PlatformTypes, WideCharactersAreSixteenBit) {
  static_assert(sizeof(WCHAR) == 2);
  const WCHAR text[] = u"Glintfall";
  EXPECT_EQ(sizeof(text), 20u);
}

TEST(PlatformTypes, WordAndResourceMacros) {
  LPARAM l = MAKELPARAM(320, 240);
  EXPECT_EQ(LOWORD(l), 320);
  EXPECT_EQ(HIWORD(l), 240);
  EXPECT_TRUE(IS_INTRESOURCE(MAKEINTRESOURCE(1010)));
  EXPECT_EQ(RGB(1, 2, 3), 0x030201u);
}

TEST(PlatformTypes, TypeCodesHaveTheFirstCharacterHigh) {
  EXPECT_EQ(KZMakeTypeCode("aFRM"), 0x6146524Du);
  EXPECT_EQ(KZMakeTypeCode("KzG2"), 0x4B7A4732u);
}
