// Wide strings: the device's swprintf conversions, flags and sizes, copies and appends with their
// termination rules, case rules over Latin-1 and Extended-A, numbers parsed and printed,
// Windows-1252 on every machine, UTF-8 round trips and refusals, the save files' UTF-8 form, and
// local memory.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "wce_system.h"

namespace {

// Checks the wide-character layer by comparing exact results: text, return values, flags and last
// errors. The formatting cases are rows of a table, each with a lambda that makes its own swprintf
// call, because rows differ in the number and types of their arguments; one loop runs them against
// a buffer with guard elements. The remaining tests call the functions directly and share no state
// apart from the last error.
struct FormatCase {
  const char* what;
  // Passed to swprintf as the buffer size in WCHARs, terminator included; the real buffer is 8
  // elements longer.
  size_t count;
  std::function<int(WCHAR*, size_t)> call;
  std::u16string expected;
  // Characters written without the terminator, or -1 when the text was cut or the format refused.
  // `expected` then holds the part written before that point.
  int result;
};

// Gives UTF-8 for the comparison and its failure messages. A raw buffer passed here becomes a
// string that ends at its first NUL, so elements after the terminator are not compared.
std::string narrow(const std::u16string& s) { return wce::toUtf8(s); }

}  // namespace

TEST(WideFormat, DeviceConversionsFlagsAndSizes) {
  // Typed as LONG so that %ld gets the layer's own type and not the host's long, which may be 64
  // bits wide.
  const LONG minusSeven = -7;
  // Some rows worked out: %hd keeps the low 16 bits, so 65535 (0xFFFF) prints -1 and 0x12345
  // becomes 0x2345, which is 9029. The two bytes C3 A9 under %hs are one character in UTF-8, so
  // that row returns 5, not 6. %8d with a count of 4 leaves three blanks and the terminator. A
  // precision of 0 prints nothing for the value 0. When a conversion is refused, the text before
  // it stays in the buffer.
  const std::vector<FormatCase> cases = {
      {"wide %s", 64, [](WCHAR* b, size_t n) { return swprintf(b, n, u"%s\\%s.save", u"dir", u"name"); }, u"dir\\name.save", 13},
      {"%ls", 64, [](WCHAR* b, size_t n) { return swprintf(b, n, u"[%ls]", u"x"); }, u"[x]", 3},
      {"narrow %S", 64, [](WCHAR* b, size_t n) { return swprintf(b, n, u"%S-%hs", "abc", "\xC3\xA9"); }, u"abc-\u00e9", 5},
      {"%c takes a WCHAR", 64, [](WCHAR* b, size_t n) { return swprintf(b, n, u"%c%c", WCHAR(0x20AC), WCHAR('a')); }, u"\u20aca", 2},
      {"width", 64, [](WCHAR* b, size_t n) { return swprintf(b, n, u"%5d|%-5d|", 42, 42); }, u"   42|42   |", 12},
      {"zero pad keeps the sign first", 64, [](WCHAR* b, size_t n) { return swprintf(b, n, u"%05d", -42); }, u"-0042", 5},
      {"plus and space", 64, [](WCHAR* b, size_t n) { return swprintf(b, n, u"%+d% d", 5, 5); }, u"+5 5", 4},
      {"hex", 64, [](WCHAR* b, size_t n) { return swprintf(b, n, u"%x %X %#x %02x", 255, 255, 255, 10); }, u"ff FF 0xff 0a", 13},
      {"octal", 64, [](WCHAR* b, size_t n) { return swprintf(b, n, u"%o %#o", 8, 8); }, u"10 010", 6},
      {"unsigned", 64, [](WCHAR* b, size_t n) { return swprintf(b, n, u"%u", 0xFFFFFFFFu); }, u"4294967295", 10},
      {"h cuts to 16 bits", 64, [](WCHAR* b, size_t n) { return swprintf(b, n, u"%hd %hu", 65535, 0x12345); }, u"-1 9029", 7},
      {"l is the device's 32-bit long", 64, [=](WCHAR* b, size_t n) { return swprintf(b, n, u"%ld %lu", minusSeven, DWORD(7)); }, u"-7 7", 4},
      {"64-bit", 64, [](WCHAR* b, size_t n) { return swprintf(b, n, u"%lld %I64d", 1LL << 40, -(1LL << 40)); }, u"1099511627776 -1099511627776", 28},
      {"star width and precision", 64, [](WCHAR* b, size_t n) { return swprintf(b, n, u"%*d|%.*s", 4, 7, 2, u"abc"); }, u"   7|ab", 7},
      {"negative star width aligns left", 64, [](WCHAR* b, size_t n) { return swprintf(b, n, u"%*d|", -3, 7); }, u"7  |", 4},
      {"precision of integers", 64, [](WCHAR* b, size_t n) { return swprintf(b, n, u"%.3d[%.0d]", 7, 0); }, u"007[]", 5},
      {"percent", 64, [](WCHAR* b, size_t n) { return swprintf(b, n, u"100%%"); }, u"100%", 4},
      {"preference key", 64, [](WCHAR* b, size_t n) { return swprintf(b, n, u"%s_%x", u"SA", 0x7072); }, u"SA_7072", 7},
      {"null strings", 64, [](WCHAR* b, size_t n) { return swprintf(b, n, u"%s%S", (const WCHAR*)nullptr, (const char*)nullptr); }, u"(null)(null)", 12},
      {"exact fit", 5, [](WCHAR* b, size_t n) { return swprintf(b, n, u"%d", 1234); }, u"1234", 4},
      {"cut to the count", 5, [](WCHAR* b, size_t n) { return swprintf(b, n, u"%s", u"abcdefgh"); }, u"abcd", -1},
      {"cut inside padding", 4, [](WCHAR* b, size_t n) { return swprintf(b, n, u"%8d", 1); }, u"   ", -1},
      {"count of one holds only the terminator", 1, [](WCHAR* b, size_t n) { return swprintf(b, n, u"x"); }, u"", -1},
      {"unknown conversion", 64, [](WCHAR* b, size_t n) { return swprintf(b, n, u"a%qb", 1); }, u"a", -1},
      {"format ends inside a conversion", 64, [](WCHAR* b, size_t n) { return swprintf(b, n, u"a%"); }, u"a", -1},
  };
  for (const auto& c : cases) {
    // Sentinels after the count show any write past it.
    std::vector<WCHAR> buffer(c.count + 8, WCHAR(0x7777));
    int r = c.call(buffer.data(), c.count);
    EXPECT_EQ(r, c.result) << c.what;
    EXPECT_EQ(narrow(buffer.data()), narrow(c.expected)) << c.what;
    // Index c.count is the first element that swprintf must leave alone.
    for (size_t i = c.count; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0x7777) << c.what << " wrote past the count";
  }
}

TEST(WideFormat, ArrayOverloadTakesTheCountFromTheArray) {
  WCHAR small[4];
  // "K12345" needs 7 elements and the array has 4, so three characters and the terminator remain
  // and the result is -1.
  EXPECT_EQ(swprintf(small, u"K%d", 12345), -1);
  EXPECT_EQ(std::u16string(small), u"K12");
  WCHAR name[32];
  EXPECT_EQ(swprintf(name, u"hsTable-%d", 3), 9);
  EXPECT_EQ(std::u16string(name), u"hsTable-3");
}

TEST(WideStrings, CopyAndAppendKeepTheirOwnTerminationRules) {
  WCHAR b[8];
  // With every element nonzero, written NULs and untouched elements can be told apart.
  std::fill(std::begin(b), std::end(b), WCHAR(0x7777));
  wcsncpy(b, u"ab", 5);
  // The length is given because a string built from the bare pointer would stop at the first NUL
  // and hide the padding.
  EXPECT_EQ(std::u16string(b, 5), std::u16string(u"ab\0\0\0", 5));  // padded
  // The padding above set this element to 0. Marking it again lets the next copy show that it
  // writes three elements and no terminator.
  b[3] = 0x7777;
  wcsncpy(b, u"abcdef", 3);
  EXPECT_EQ(std::u16string(b, 3), u"abc");
  EXPECT_EQ(b[3], 0x7777);  // a long source is not terminated
  WCHAR c[8] = u"ab";
  // Unlike wcsncpy, wcsncat adds a terminator after the units it appends, so a count of 2 writes
  // three elements.
  wcsncat(c, u"cdef", 2);
  EXPECT_EQ(std::u16string(c), u"abcd");
  wcscat(c, u"e");
  EXPECT_EQ(std::u16string(c), u"abcde");
  const WCHAR* s = u"a\\b\\c";
  EXPECT_EQ(wcsrchr(s, u'\\'), s + 3);
  // Searching for 0 finds the terminator itself, at index 5, and does not return null.
  EXPECT_EQ(wcschr(s, 0), s + 5);
  EXPECT_EQ(wcsstr(s, u"b\\"), s + 2);
  EXPECT_EQ(wcsstr(s, u"x"), nullptr);
  EXPECT_LT(wcscmp(u"a", u"\u00e9"), 0);  // code units compare unsigned
  EXPECT_EQ(wcsncmp(u"abc", u"abd", 2), 0);
}

TEST(WideStrings, CaseRulesCoverLatin1AndExtendedA) {
  EXPECT_EQ(_wcsicmp(u"ABIN", u"abin"), 0);
  EXPECT_EQ(_wcsicmp(u"\u00c9cole-G2User", u"\u00e9COLE-g2user"), 0);
  EXPECT_NE(_wcsicmp(u"abc", u"abd"), 0);
  // Only the seven letters of "SaveDir" are compared; the digits that differ come after them.
  EXPECT_EQ(_wcsnicmp(u"SaveDir0", u"savedir9", 7), 0);
  // The capital lies outside Latin-1. The usual step of 0x20 would give 0xDF, the sharp s.
  EXPECT_EQ(towupper(WCHAR(0xFF)), 0x178);   // y with diaeresis
  EXPECT_EQ(towupper(WCHAR(0x153)), 0x152);  // oe
  EXPECT_EQ(towlower(WCHAR(0x152)), 0x153);
  EXPECT_EQ(towupper(WCHAR(0xF7)), 0xF7);    // division sign has no case
  // Here the capital has the odd code, while in the pair 0x152/0x153 it has the even one, so one
  // parity rule cannot serve all of Extended-A.
  EXPECT_EQ(towupper(WCHAR(0x17E)), 0x17D);
  // An array and not a pointer to a literal, because _wcsupr changes the text in place. The sharp
  // s stays as it is, so the length does not change.
  WCHAR word[] = u"gr\u00f6\u00dfe \u0142\u00f3d\u017a";
  EXPECT_EQ(std::u16string(_wcsupr(word)), u"GR\u00d6\u00dfE \u0141\u00d3D\u0179");
}

TEST(WideStrings, NumbersParseAndPrint) {
  EXPECT_EQ(_wtoi(u"  -12x"), -12);
  EXPECT_EQ(_wtol(u"+1000"), 1000);
  // Values beyond 32 bits stop at the limit instead of wrapping.
  EXPECT_EQ(_wtol(u"99999999999"), INT32_MAX);
  EXPECT_EQ(_wtol(u"-99999999999"), INT32_MIN);
  // Text without digits gives 0, so a caller cannot tell it from a real zero.
  EXPECT_EQ(_wtoi(u"x1"), 0);
  WCHAR b[40];
  EXPECT_EQ(std::u16string(_itow(-5, b, 10)), u"-5");
  // Only base 10 writes a minus sign here; base 16 shows the 32 bits as an unsigned number.
  EXPECT_EQ(std::u16string(_itow(-1, b, 16)), u"ffffffff");
  EXPECT_EQ(std::u16string(_itow(INT32_MIN, b, 10)), u"-2147483648");
  // The longest result: 32 digits and a terminator, which the 40 elements hold.
  EXPECT_EQ(std::u16string(_ultow(0xFFFFFFFFu, b, 2)), std::u16string(32, u'1'));
  EXPECT_EQ(std::u16string(_ultow(0, b, 10)), u"0");
}

TEST(CodePages, AnsiIsWindows1252OnEveryMachine) {
  // 0x80 and 0x9f map to characters outside Latin-1, 0xe9 keeps its value, and 0x81, which has no
  // character in Windows-1252, comes through as U+0081.
  const char bytes[] = "\x80\xe9\x81\x9f";
  WCHAR out[8];
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, bytes, -1, out, 8), 5);  // with the terminator
  EXPECT_EQ(std::u16string(out), u"\u20ac\u00e9\u0081\u0178");
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, bytes, 2, nullptr, 0), 2);  // size only
  SetLastError(0);
  // Five elements are needed with the terminator and four are offered, so the call returns 0
  // instead of a shortened text.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, bytes, -1, out, 4), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));

  char back[8];
  BOOL usedDefault = FALSE;
  // Five units go in, the last two being a surrogate pair, and four bytes come out. With an
  // explicit length no terminator is written, so the next check gives the length too.
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u20ac\u00e9\u4e2d\U0001F600", 5, back, 8, nullptr, &usedDefault), 4);
  EXPECT_EQ(std::string(back, 4), "\x80\xe9??");  // one '?' per character, also for a pair
  EXPECT_TRUE(usedDefault);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u20ac\u00e9", 2, nullptr, 0, nullptr, nullptr), 2);  // size only
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u20ac\u00e9", 2, back, 1, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

TEST(CodePages, Utf8RoundTripsAndRejectsOnRequest) {
  const std::u16string text = u"Gl\u00efntfall \u20ac \U0001F600";
  char utf8[64];
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8, 64, nullptr, nullptr);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(utf8), "Gl\xc3\xafntfall \xe2\x82\xac \xf0\x9f\x98\x80");
  WCHAR wide[64];
  // size() counts UTF-16 units, so the last character counts as two; the extra one is the
  // terminator.
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, 64), int(text.size()) + 1);
  EXPECT_EQ(std::u16string(wide), text);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xff", 2, wide, 64), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
  // Without the flag the bad byte becomes U+FFFD and the call succeeds.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xff", 2, wide, 64), 2);
  EXPECT_EQ(wide[1], 0xFFFD);
}

TEST(Utf8Helpers, MalformedInputAndTheSaveFilesModifiedForm) {
  EXPECT_EQ(wce::toUtf8(u"\U0001F600"), "\xf0\x9f\x98\x80");
  EXPECT_EQ(wce::toUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");  // unpaired
  // Surrogates written one by one and NUL as C0 80, as the save files write them.
  EXPECT_EQ(wce::fromUtf8("\xed\xa0\xbd\xed\xb8\x80"), u"\U0001F600");
  // C0 80 becomes a real NUL inside the string, so the expected value needs its length of 3.
  EXPECT_EQ(wce::fromUtf8(std::string("a\xc0\x80z", 4)), std::u16string(u"a\0z", 3));
  // One replacement character for each byte, not one for the whole broken sequence.
  EXPECT_EQ(wce::fromUtf8("\xe2\x82"), u"\ufffd\ufffd");  // cut short
  EXPECT_EQ(wce::fromUtf8("\xc1\xbf"), u"\ufffd\ufffd");  // overlong
  // E9 followed by a blank is not valid UTF-8 and is read as a single-byte character, while C3 A9
  // in the same string is read as UTF-8.
  EXPECT_EQ(wce::fromHostText("caf\xe9 \xc3\xa9"), u"caf\u00e9 \u00e9");
}

TEST(LocalMemory, ZeroInitAndFree) {
  auto* p = static_cast<unsigned char*>(LocalAlloc(LPTR, 64));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0);
  // LocalFree returns null on success.
  EXPECT_EQ(LocalFree(p), nullptr);
  // A request for zero bytes still gives a block, which has to be freed.
  void* empty = LocalAlloc(LMEM_FIXED, 0);
  EXPECT_NE(empty, nullptr);
  LocalFree(empty);
}
