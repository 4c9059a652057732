// The framework's string and number helpers: comparison, copies and appends that never pass the
// capacity, replace-first and replace-all within their buffers, decimal text of every width, the
// leading number and upper case, and narrow formatting cut and terminated.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "kzf_utils.h"

namespace {
std::u16string S(const WCHAR* s) { return std::u16string(s); }
}  // namespace

TEST(FrameworkUtils, CompareDecidesByFirstDifferingUnit) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int16_t expected;
  } cases[] = {
      {u"ab", u"abc", -1},  // the terminator is the smallest unit
      {u"abc", u"ab", 1},   {u"abc", u"abc", 0}, {u"", u"", 0},
      {u"b", u"a", 1},      {u"a", u"\u00e9", -1},  // units compare unsigned
  };
  for (const Case& c : cases) EXPECT_EQ(KZFStrCompare(c.a, c.b), c.expected) << (int)c.expected;
  EXPECT_EQ(KZFStrCompare("ab", "abc"), -1);
  EXPECT_EQ(KZFStrCompare("\xff", "a"), 1);
  EXPECT_EQ(KZFStrNCompare(u"abcX", u"abcY", 3), 0);
  EXPECT_EQ(KZFStrNCompare(u"abcX", u"abcY", 4), -1);
}

TEST(FrameworkUtils, CopiesAndAppendsNeverPassTheCapacity) {
  WCHAR buf[8];
  std::fill(std::begin(buf), std::end(buf), WCHAR(0xAAAA));
  KZFStrCopy(buf, 5, u"Glintfall");
  EXPECT_EQ(S(buf), u"Glin");
  EXPECT_EQ(buf[5], 0xAAAA);  // nothing written past the capacity

  KZFStrCopy(buf, 8, u"ab");
  KZFStrCat(buf, 6, u"cdefgh");
  EXPECT_EQ(S(buf), u"abcde");
  EXPECT_EQ(buf[6], 0xAAAA);

  // A bounded copy of a longer source is still terminated.
  KZFStrNCopy(buf, 8, u"abcdef", 3);
  EXPECT_EQ(S(buf), u"abc");
  char tag[4];
  KZFStrNCopy(tag, sizeof(tag), "frmgame", 10);
  EXPECT_STREQ(tag, "frm");

  // A destination not terminated within its capacity gains a terminator and nothing else.
  WCHAR full[3] = {u'x', u'y', u'z'};
  KZFStrCat(full, 3, u"q");
  EXPECT_EQ(full[2], 0);
}

TEST(FrameworkUtils, ReplaceFirstKeepsBothSidesAndLeavesTextWithoutNeedle) {
  WCHAR text[64];
  KZFStrCopy(text, 64, u"Time: #TIMER# left");
  EXPECT_EQ(KZFReplaceFirst(text, 64, u"#TIMER#", u"1:05"), 1);
  EXPECT_EQ(S(text), u"Time: 1:05 left");

  EXPECT_EQ(KZFReplaceFirst(text, 64, u"#TIMER#", u"x"), 0);
  EXPECT_EQ(S(text), u"Time: 1:05 left");

  KZFStrCopy(text, 64, u"#a and #a");
  EXPECT_EQ(KZFReplaceFirst(text, 64, u"#a", u"Kim"), 1);
  EXPECT_EQ(S(text), u"Kim and #a");
  EXPECT_EQ(KZFReplaceFirst(nullptr, 64, u"#a", u"x"), 0);
  EXPECT_EQ(KZFReplaceFirst(text, 64, nullptr, u"x"), 0);
}

TEST(FrameworkUtils, ReplaceAllSearchesTheOriginalAndNeverOverflows) {
  WCHAR text[16];
  KZFStrCopy(text, 16, u"a b c");
  EXPECT_EQ(KZFReplaceAll(text, 16, u" ", u"_"), 2);
  EXPECT_EQ(S(text), u"a_b_c");

  // A replacement that holds the needle is not replaced again, and the call ends.
  KZFStrCopy(text, 16, u"aXa");
  EXPECT_EQ(KZFReplaceAll(text, 16, u"a", u"aa"), 2);
  EXPECT_EQ(S(text), u"aaXaa");

  // Too long for the buffer: the text is left as it was, and the guard after it untouched.
  WCHAR guarded[12];
  std::fill(std::begin(guarded), std::end(guarded), WCHAR(0xAAAA));
  KZFStrCopy(guarded, 8, u"x x x");
  EXPECT_EQ(KZFReplaceAll(guarded, 8, u" ", u"---"), -1);
  EXPECT_EQ(S(guarded), u"x x x");
  EXPECT_EQ(guarded[8], 0xAAAA);

  // An empty needle replaces nothing rather than looping.
  EXPECT_EQ(KZFReplaceAll(text, 16, u"", u"z"), 0);
}

TEST(FrameworkUtils, DecimalTextOfEveryWidth) {
  WCHAR w[24];
  char n[24];
  struct Case {
    int64_t value;
    const char* text;
  } cases[] = {{0, "0"}, {-12, "-12"}, {7, "7"}, {INT64_MIN, "-9223372036854775808"},
               {INT64_MAX, "9223372036854775807"}};
  for (const Case& c : cases) {
    KZFIntToStr(n, sizeof(n), c.value);
    EXPECT_STREQ(n, c.text);
    KZFIntToStr(w, 24, c.value);
    EXPECT_EQ(S(w), std::u16string(c.text, c.text + std::strlen(c.text)));
  }
  KZFIntToStr(n, sizeof(n), uint64_t(UINT64_MAX));
  EXPECT_STREQ(n, "18446744073709551615");
  KZFIntToStr(n, sizeof(n), int16_t(-32768));
  EXPECT_STREQ(n, "-32768");
  KZFIntToStr(n, sizeof(n), uint8_t(255));
  EXPECT_STREQ(n, "255");
  KZFIntToStr(n, sizeof(n), INT32_MIN);
  EXPECT_STREQ(n, "-2147483648");
  // Cut to the capacity, still terminated.
  EXPECT_EQ(KZFIntToStr(n, 3, int32_t(12345)), 2);
  EXPECT_STREQ(n, "12");
}

TEST(FrameworkUtils, LeadingNumberAndUpperCase) {
  EXPECT_EQ(KZFStrToInt(u"  -42abc"), -42);
  EXPECT_EQ(KZFStrToInt(u"x1"), 0);
  EXPECT_EQ(KZFStrToInt(u"99999999999"), INT32_MAX);
  EXPECT_EQ(KZFStrToInt(u"-2147483648"), INT32_MIN);
  WCHAR text[] = u"abz\u00e9\u00ff\u00f7!";
  KZFStrUpper(text);
  EXPECT_EQ(S(text), u"ABZ\u00c9\u0178\u00f7!");
  const WCHAR* hello = u"hello";
  EXPECT_EQ(KZFStrFind(hello, u"ll"), hello + 2);
  EXPECT_EQ(KZFStrFind(hello, u"lx"), nullptr);
}

TEST(FrameworkUtils, NarrowFormatIsCutAndTerminated) {
  char out[6];
  EXPECT_EQ(KZFFormat(out, sizeof(out), "%s_%x", "SA", 0x7072u), 5);
  EXPECT_STREQ(out, "SA_70");
  EXPECT_EQ(KZFFormat(out, sizeof(out), "%d", 42), 2);
  EXPECT_STREQ(out, "42");
}
