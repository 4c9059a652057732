// Save files: the exact text of every value kind, defaults and versions, strings and blocks, the
// plain and compressed forms, names, section checksums, and the backup rules.
#include <gtest/gtest.h>
#include <tinyxml.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>

#include "byte_order.h"
#include "kz_savefile.h"
#include "storage_test_support.h"

namespace {

using namespace storage_test;

// Stream printing leaves out line breaks and indentation, so an element comes back as one string
// that can be compared exactly.
std::string printed(TiXmlElement* e) {
  TiXmlPrinter p;
  p.SetStreamPrinting();
  e->Accept(&p);
  return p.CStr();
}

// Holds an uncompressed document named Test with one open section S under its root. Members are
// destroyed in reverse order, so both section handles go before the document they were opened on.
// A failed assertion in SetUp makes gtest skip the test body, which is why the bodies use root and
// section without checking them.
class SaveFileTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    ASSERT_EQ(file.create(u"Test", 0), KZ_OK);
    root = file.getRootSection();
    ASSERT_NE(root, nullptr);
    // This has to come before the section is opened, because a child section takes its parent's
    // mode at that moment. Opened first, S would start in reading mode and the serialize calls
    // would read instead of write.
    root->writing = 1;
    section = KZSaveSection::openSection(root.get(), "S", KZ_SECTION_CREATE);
    ASSERT_NE(section, nullptr);
  }
  // The section as text, without its own attributes.
  std::string body() {
    std::string s = printed(section->getElement());
    size_t start = s.find('>');
    size_t end = s.rfind("</");
    // The first > ends the start tag of S and the last </ begins its end tag, so the text between
    // them is what the section holds. A section without children prints as a single closed tag
    // with no </ in it, and the result is then the empty string. That is how the cases below
    // recognise that nothing was written.
    return start == std::string::npos || end == std::string::npos || end < start ? "" : s.substr(start + 1, end - start - 1);
  }

  KZSaveFile file;
  std::unique_ptr<KZSaveSection> root;
  std::unique_ptr<KZSaveSection> section;
};

// The third argument of a serialize call is the default and the fourth the version, which ends up
// in ver. Each case writes one value named v into an empty section and compares the whole content,
// so an extra element or attribute fails as well as a wrong one.
TEST_F(SaveFileTest, EachKindWritesItsExactText) {
  struct Case {
    const char* what;
    std::function<KZErrorCode(KZSaveSection&)> write;
    const char* expected;
  };
  // Integers are written as hex of a fixed width: two digits for 8 bits, four for 16, eight for
  // 32, negatives in two's complement, so -2 as int8_t is fe. A float is stored by its bits, 1.0f
  // as 3f800000, which avoids any rounding through decimal text. A value equal to its default
  // leaves no element at all; serializeI32Always is the exception. Strings and blocks go into the
  // element's text instead of a value attribute.
  const Case cases[] = {
      {"u16 10", [](KZSaveSection& s) { uint16_t v = 10; return s.serializeU16("v", &v, 0, 0); }, "<v value=\"000a\" ver=\"0\" />"},
      {"i16 -1", [](KZSaveSection& s) { int16_t v = -1; return s.serializeI16("v", &v, 0, 3); }, "<v value=\"ffff\" ver=\"3\" />"},
      {"i32 256", [](KZSaveSection& s) { int32_t v = 256; return s.serializeI32("v", &v, 0, 0); }, "<v value=\"00000100\" ver=\"0\" />"},
      {"u32", [](KZSaveSection& s) { uint32_t v = 0xDEADBEEF; return s.serializeU32("v", &v, 0, 65535); }, "<v value=\"deadbeef\" ver=\"65535\" />"},
      {"u8 255", [](KZSaveSection& s) { uint8_t v = 255; return s.serializeU8("v", &v, 3, 0); }, "<v value=\"ff\" ver=\"0\" />"},
      {"i8 -2", [](KZSaveSection& s) { int8_t v = -2; return s.serializeI8("v", &v, 0, 0); }, "<v value=\"fe\" ver=\"0\" />"},
      {"bool", [](KZSaveSection& s) { uint8_t v = 1; return s.serializeBool("v", &v, 0, 0); }, "<v value=\"1\" ver=\"0\" />"},
      {"bool false", [](KZSaveSection& s) { uint8_t v = 0; return s.serializeBool("v", &v, 1, 0); }, "<v value=\"0\" ver=\"0\" />"},
      {"float 1", [](KZSaveSection& s) { float v = 1.0f; return s.serializeFloat("v", &v, 0, 0); }, "<v value=\"3f800000\" ver=\"0\" />"},
      {"i32 always", [](KZSaveSection& s) { int32_t v = 0; return s.serializeI32Always("v", &v, 0, 0); }, "<v value=\"00000000\" ver=\"0\" />"},
      {"equal to default", [](KZSaveSection& s) { uint16_t v = 7; return s.serializeU16("v", &v, 7, 0); }, ""},
      {"string", [](KZSaveSection& s) { WCHAR t[] = u"Zo\u00EB & <x>"; WCHAR* p = t; return s.serializeString("v", &p, nullptr, 2); },
       "<v ver=\"2\">Zo\xC3\xAB &amp; &lt;x&gt;</v>"},
      {"string equal to default", [](KZSaveSection& s) { WCHAR t[] = u"same"; WCHAR* p = t; return s.serializeString("v", &p, u"same", 0); }, ""},
      {"missing string with a default", [](KZSaveSection& s) { WCHAR* p = nullptr; return s.serializeString("v", &p, u"d", 0); }, "<v ver=\"0\" />"},
      {"two missing strings", [](KZSaveSection& s) { WCHAR* p = nullptr; return s.serializeString("v", &p, nullptr, 0); }, ""},
      {"blob", [](KZSaveSection& s) { uint8_t b[] = {0x00, 0xAB, 0x10}; uint8_t* p = b; uint32_t n = 3; return s.serializeBlob("v", &p, &n, nullptr, 0, 1); },
       "<v ver=\"1\">00ab10</v>"},
  };
  for (const Case& c : cases) {
    // Recreating S drops the v of the previous case. With a plain create it would still be there,
    // and the cases that expect no output would see it.
    section = KZSaveSection::openSection(root.get(), "S", KZ_SECTION_RECREATE);
    EXPECT_EQ(c.write(*section), KZ_OK) << c.what;
    EXPECT_EQ(body(), c.expected) << c.what;
  }
}

// A stored value is used only if its element exists and its ver equals the version asked for;
// otherwise the caller's default is returned, whatever the element holds.
TEST_F(SaveFileTest, ReadingTakesTheDefaultUnlessTheVersionMatches) {
  uint16_t v = 0x1234;
  ASSERT_EQ(section->serializeU16("n", &v, 0, 1), KZ_OK);
  // The same call serves both directions; only the mode of the handle decides whether &v is the
  // source or the target.
  section->writing = 0;
  uint16_t got = 0;
  section->serializeU16("n", &got, 99, 1);
  EXPECT_EQ(got, 0x1234);
  // The element still holds 1234 under version 1. Asking for version 2 gives 99, so raising the
  // version number in the program discards old values.
  section->serializeU16("n", &got, 99, 2);
  EXPECT_EQ(got, 99);
  section->serializeU16("missing", &got, 42, 1);
  EXPECT_EQ(got, 42);

  // Values as other writers may have left them: digits in either case, stray characters as 0,
  // a text that ends early, a version that is not a number.
  struct Raw {
    const char* value;
    const char* ver;
    uint32_t expected;
  };
  // Digits fill the number from the left, and a text that ends early counts as zeros from there
  // on: ab gives AB000000, not 000000AB. A stray character takes its place as a zero digit, so
  // 12zz5678 gives 12005678. An empty value under the right version is therefore 0, not the
  // default. The last two rows have a readable value, but their ver does not count as version 0,
  // so they give 77.
  const Raw raws[] = {{"DEADBEEF", "0", 0xDEADBEEF}, {"dEaDbEeF", "0", 0xDEADBEEF}, {"12zz5678", "0", 0x12005678},
                      {"ab", "0", 0xAB000000}, {"", "0", 0}, {"00000001", "0x0", 77}, {"00000001", "", 77}};
  for (const Raw& r : raws) {
    TiXmlElement* e = section->getElement()->FirstChildElement("raw");
    // The first row creates the element and later rows overwrite its attributes. LinkEndChild
    // takes ownership of the new element, so nothing here deletes it.
    if (e == nullptr) e = section->getElement()->LinkEndChild(new TiXmlElement("raw"))->ToElement();
    e->SetAttribute("value", r.value);
    e->SetAttribute("ver", r.ver);
    // No row expects 1, so a call that left the variable untouched would fail.
    uint32_t u = 1;
    section->serializeU32("raw", &u, 77, 0);
    EXPECT_EQ(u, r.expected) << r.value << " ver " << r.ver;
  }
}

TEST_F(SaveFileTest, StringsAreUtf8BothWays) {
  struct Case {
    std::u16string text;
    std::string utf8;
  };
  // The texts cover sequences of two, three and four bytes, and spaces at both ends and in runs,
  // which an XML parser set to condense white space would lose.
  const Case cases[] = {
      {u"\u00EB", "\xC3\xAB"},
      {u"A\u20ACz", "A\xE2\x82\xAC" "z"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},  // a surrogate pair is one four-byte sequence
      {u"  spaced  out ", "  spaced  out "},
  };
  for (const Case& c : cases) {
    // serializeString takes a pointer to a writable text, so the constant case is copied first.
    // The copy has to outlive the call, as p points into it.
    std::u16string t = c.text;
    WCHAR* p = t.data();
    section->writing = 1;
    // The element s is written again in each round without emptying the section. Since the lookup
    // by name below must find the new text, a write has to replace an earlier element of that name
    // and not add a second one behind it.
    ASSERT_EQ(section->serializeString("s", &p, nullptr, 0), KZ_OK);
    TiXmlElement* e = section->getElement()->FirstChildElement("s");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(e->GetText() ? e->GetText() : ""), c.utf8);
    section->writing = 0;
    // Reading frees whatever the pointer held and puts a new array there, so it must start out
    // null or as an array from new[]. The caller owns the result and releases it with delete[].
    WCHAR* back = nullptr;
    section->serializeString("s", &back, nullptr, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::u16string(back), c.text);
    delete[] back;
  }
  // An unpaired surrogate cannot be written as UTF-8; it becomes the replacement character.
  EXPECT_EQ(KZEncodeUtf8(u"a\xD800" "b"), "a\xEF\xBF\xBD" "b");
  // Older files hold each surrogate as three bytes; they read back as the pair.
  EXPECT_EQ(KZDecodeUtf8("\xED\xA0\xBD\xED\xB8\x80", 6), std::u16string(u"\U0001F600"));
  // Sequences cut short never read past the text.
  EXPECT_EQ(KZDecodeUtf8("a\xC3", 2), std::u16string(u"a\xFFFD"));
  // Two bytes of an unfinished three-byte sequence become one replacement character together, not
  // one each.
  EXPECT_EQ(KZDecodeUtf8("\xE2\x82", 2), std::u16string(u"\xFFFD"));

  // Four bytes hold the longest sequence. The encoder returns the number of bytes it stored, and
  // the checks rely on that count and not on a terminating zero.
  char unit[4];
  EXPECT_EQ(KZEncodeUtf8Char(0, unit), 2u);  // 0 as C0 80
  EXPECT_EQ(uint8_t(unit[0]), 0xC0);
  // A two-byte sequence carries 11 bits, so 0x7FF is the last code that fits and 0x800 the first
  // that needs three bytes.
  EXPECT_EQ(KZEncodeUtf8Char(0x7FF, unit), 2u);
  EXPECT_EQ(KZEncodeUtf8Char(0x800, unit), 3u);
}

TEST_F(SaveFileTest, StringReadingDefaultsAndBuffers) {
  section->writing = 0;
  WCHAR* s = nullptr;
  // The default comes back as an allocated copy, not as the literal itself. It must, because the
  // next read into the same pointer frees it.
  section->serializeString("none", &s, u"dflt", 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::u16string(s), u"dflt");
  section->serializeString("none", &s, nullptr, 0);  // frees the old one
  EXPECT_EQ(s, nullptr);

  section->writing = 1;
  WCHAR longName[] = u"Abcdefghijkl";
  // The size counts characters, not bytes, and includes the terminator: twelve letters and a zero
  // make 13.
  ASSERT_EQ(section->serializeStringBuffer("name", longName, 13, nullptr, 0), KZ_OK);
  section->writing = 0;
  WCHAR buffer[6];
  // Reading into a caller's buffer cuts the text to fit and still terminates it: six places hold
  // Abcde and the zero. The version without a buffer allocates instead, so this one has nothing to
  // free.
  section->serializeStringBuffer("name", buffer, 6, nullptr, 0);
  EXPECT_EQ(std::u16string(buffer), u"Abcde");
  // The default goes through the same buffer and replaces what the previous read left there.
  section->serializeStringBuffer("absent", buffer, 6, u"xy", 0);
  EXPECT_EQ(std::u16string(buffer), u"xy");
}

TEST_F(SaveFileTest, BlocksRoundTripAndRefuseTheOversized) {
  std::vector<uint8_t> block(300);
  // Multiplying by 13 runs through all 256 byte values before repeating, so a shifted, swapped or
  // shortened block would not compare equal.
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 13);
  uint8_t* p = block.data();
  uint32_t n = uint32_t(block.size());
  ASSERT_EQ(section->serializeBlob("b", &p, &n, nullptr, 0, 4), KZ_OK);
  section->writing = 0;
  uint8_t* back = nullptr;
  uint32_t size = 0;
  section->serializeBlob("b", &back, &size, nullptr, 0, 4);
  ASSERT_EQ(size, block.size());
  EXPECT_EQ(std::vector<uint8_t>(back, back + size), block);
  const uint8_t dflt[2] = {1, 2};
  // The stored block has version 4, so asking for 5 gives the two default bytes, and size drops
  // from 300 to 2 with them. Data and size change together; using an old size with the new pointer
  // would read past its end.
  section->serializeBlob("b", &back, &size, dflt, 2, 5);  // another version
  ASSERT_EQ(size, 2u);
  EXPECT_EQ(back[1], 2);
  // With neither an element nor a default the result is a null pointer and size 0, so a caller has
  // to allow for null.
  section->serializeBlob("gone", &back, &size, nullptr, 0, 0);
  EXPECT_EQ(back, nullptr);
  EXPECT_EQ(size, 0u);

  section->writing = 1;
  std::vector<uint8_t> big(KZ_SAVEFILE_MAX_BLOB + 1);
  uint8_t* bp = big.data();
  uint32_t bn = uint32_t(big.size());
  // One byte above the limit is refused before anything reaches the document: the failed write
  // leaves no empty or partial element behind.
  EXPECT_EQ(section->serializeBlob("big", &bp, &bn, nullptr, 0, 0), KZ_ERR_FAILED);
  EXPECT_EQ(section->getElement()->FirstChildElement("big"), nullptr);
}

TEST_F(SaveFileTest, SectionModes) {
  section->writing = 0;
  // FIND does not create a missing child, so null here simply means that it does not exist. A mode
  // of 3 and a null parent are also answered with null, so callers have to check the result before
  // using it.
  EXPECT_EQ(KZSaveSection::openSection(section.get(), "child", KZ_SECTION_FIND), nullptr);
  EXPECT_EQ(KZSaveSection::openSection(section.get(), "child", 3), nullptr);
  EXPECT_EQ(KZSaveSection::openSection(nullptr, "child", KZ_SECTION_CREATE), nullptr);
  std::unique_ptr<KZSaveSection> c(KZSaveSection::openSection(section.get(), "child", KZ_SECTION_CREATE));
  ASSERT_NE(c, nullptr);
  // Opening with CREATE puts the dty mark on the element, even though this section is in reading
  // mode. The mark lives only in memory; the tests on rendered text check that it is left out
  // there.
  EXPECT_STREQ(c->getElement()->Attribute("dty"), "1");
  EXPECT_EQ(c->writing, 0u);  // takes the parent's mode
  c->writing = 1;
  uint8_t v = 5;
  c->serializeU8("v", &v, 0, 0);
  // A second open returns another handle on the same element. Handles are small views with their
  // own mode, while the content belongs to the document.
  std::unique_ptr<KZSaveSection> same(KZSaveSection::openSection(section.get(), "child", KZ_SECTION_FIND));
  EXPECT_EQ(same->getElement(), c->getElement());
  // RECREATE gives an empty element, so the v written above is gone. The handles c and same were
  // opened on the earlier content and are not used again after this.
  std::unique_ptr<KZSaveSection> fresh(KZSaveSection::openSection(section.get(), "child", KZ_SECTION_RECREATE));
  EXPECT_EQ(fresh->getElement()->FirstChildElement(), nullptr);
  // This takes the element out of the document but does not free the handle passed in; the
  // unique_ptr still does that.
  KZSaveSection::deleteSection(section.get(), fresh.get());
  EXPECT_EQ(section->getElement()->FirstChildElement("child"), nullptr);

  // The walk that nothing in the program uses.
  for (const char* n : {"a", "b", "c"}) KZSaveSection::openSection(section.get(), n, KZ_SECTION_CREATE);
  // The loop dropped its handles at once, yet the three elements are found here, because
  // destroying a handle does not remove its element.
  std::unique_ptr<KZSaveSection> first(section->firstChild(nullptr));
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->getTag(), "a");
  // nextSibling is called on the parent, not on first: the parent handle remembers where the walk
  // stands. firstChild has to be called before it to set that position.
  std::unique_ptr<KZSaveSection> second(section->nextSibling());
  EXPECT_STREQ(second->getTag(), "b");
  second->setTag("renamed");
  EXPECT_NE(section->getElement()->FirstChildElement("renamed"), nullptr);
}

// ---------------------------------------------------------------------------------------------

// Writes every kind into a document.
void writeEverything(KZSaveFile& f) {
  // The values sit two levels below the root, so nested sections are written and found again too.
  // expectEverything has to use the same names, versions and nesting.
  std::unique_ptr<KZSaveSection> r(f.getRootSection());
  r->writing = 1;
  std::unique_ptr<KZSaveSection> s(KZSaveSection::openSection(r.get(), "KZL", KZ_SECTION_CREATE));
  std::unique_ptr<KZSaveSection> t(KZSaveSection::openSection(s.get(), "values", KZ_SECTION_CREATE));
  // Marks the section so that the rendered text carries sc and scval on it, which the layout test
  // looks for.
  t->setChecksummed(1);
  uint8_t b = 1;
  // The unsigned values lie above the signed range of their width, such as 200 over 127 and 60000
  // over 32767, and the signed ones are negative. A mix-up of sign or width would therefore change
  // the number.
  int8_t i8 = -100;
  uint8_t u8 = 200;
  int16_t i16 = -30000;
  uint16_t u16 = 60000;
  int32_t i32 = -2000000000;
  uint32_t u32 = 4000000000u;
  float fl = -2.5f;
  int32_t always = 0;
  // One text with a two-byte letter, characters that XML must escape and a surrogate pair.
  WCHAR text[] = u"Rock \u00E9 <&> \U0001F48E";
  WCHAR* str = text;
  // The block starts with a zero byte, which would end it at once if it were handled as a C
  // string.
  uint8_t blk[] = {0, 1, 2, 0xFE, 0xFF};
  uint8_t* bp = blk;
  uint32_t bn = 5;
  t->serializeBool("b", &b, 0, 1);
  t->serializeI8("i8", &i8, 0, 1);
  t->serializeU8("u8", &u8, 0, 1);
  t->serializeI16("i16", &i16, 0, 1);
  t->serializeU16("u16", &u16, 0, 1);
  t->serializeI32("i32", &i32, 0, 1);
  t->serializeU32("u32", &u32, 0, 1);
  t->serializeFloat("f", &fl, 0, 1);
  // The value equals its default and is still written. The reader asks with a default of 7, so the
  // 0 it expects can only have come from the file.
  t->serializeI32Always("always", &always, 0, 1);
  t->serializeString("str", &str, nullptr, 1);
  t->serializeBlob("blk", &bp, &bn, nullptr, 0, 1);
}

// The root handle is left in its initial mode, which is reading, and both sections below inherit
// it. The asserts return from this function only, not from the calling test.
void expectEverything(KZSaveFile& f) {
  std::unique_ptr<KZSaveSection> r(f.getRootSection());
  ASSERT_NE(r, nullptr);
  std::unique_ptr<KZSaveSection> s(KZSaveSection::openSection(r.get(), "KZL", KZ_SECTION_FIND));
  ASSERT_NE(s, nullptr);
  std::unique_ptr<KZSaveSection> t(KZSaveSection::openSection(s.get(), "values", KZ_SECTION_FIND));
  ASSERT_NE(t, nullptr);
  // The variables start with values other than the expected ones, so a read that does nothing is
  // noticed.
  uint8_t b = 9;
  int8_t i8 = 0;
  uint8_t u8 = 0;
  int16_t i16 = 0;
  uint16_t u16 = 0;
  int32_t i32 = 0;
  uint32_t u32 = 0;
  float fl = 0;
  int32_t always = 5;
  WCHAR* str = nullptr;
  uint8_t* bp = nullptr;
  uint32_t bn = 0;
  t->serializeBool("b", &b, 0, 1);
  t->serializeI8("i8", &i8, 0, 1);
  t->serializeU8("u8", &u8, 0, 1);
  t->serializeI16("i16", &i16, 0, 1);
  t->serializeU16("u16", &u16, 0, 1);
  t->serializeI32("i32", &i32, 0, 1);
  t->serializeU32("u32", &u32, 0, 1);
  t->serializeFloat("f", &fl, 0, 1);
  t->serializeI32Always("always", &always, 7, 1);
  t->serializeString("str", &str, nullptr, 1);
  t->serializeBlob("blk", &bp, &bn, nullptr, 0, 1);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(i8, -100);
  EXPECT_EQ(u8, 200);
  EXPECT_EQ(i16, -30000);
  EXPECT_EQ(u16, 60000);
  EXPECT_EQ(i32, -2000000000);
  EXPECT_EQ(u32, 4000000000u);
  EXPECT_EQ(fl, -2.5f);
  EXPECT_EQ(always, 0);
  ASSERT_NE(str, nullptr);
  EXPECT_EQ(std::u16string(str), u"Rock \u00E9 <&> \U0001F48E");
  ASSERT_EQ(bn, 5u);
  EXPECT_EQ(std::vector<uint8_t>(bp, bp + 5), (std::vector<uint8_t>{0, 1, 2, 0xFE, 0xFF}));
  delete[] str;
  delete[] bp;
}

// Has no document of its own, unlike SaveFileTest: the tests here create, write and reopen their
// own files in the directories that StorageTest supplies.
class SaveFileOnDiskTest : public StorageTest {};

TEST_F(SaveFileOnDiskTest, EveryKindReadsBackEqualPlainAndCompressed) {
  for (uint8_t compress : {0, 1}) {
    {
      // The writer lives in its own scope and is gone before the reader opens the file, so what g
      // finds can only come from disk.
      KZSaveFile f;
      ASSERT_EQ(f.create(u"Round Trip", compress), KZ_OK);
      writeEverything(f);
      ASSERT_EQ(f.write(0), KZ_OK);
    }
    // The space in the name becomes an underscore in the file name. Both passes use the same file,
    // the second replacing the plain text with the compressed form.
    std::vector<uint8_t> bytes = readFile(save / "Round_Trip.save");
    ASSERT_GT(bytes.size(), 10u);
    EXPECT_EQ(std::memcmp(bytes.data(), "COMPR", 5) == 0, compress == 1);
    std::string text(bytes.begin(), bytes.end());
    if (!compress) {
      // rfind with position 0 looks only at the start of the text, so this is a test for a prefix.
      EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>", 0), 0u);
      EXPECT_EQ(text.find("dty"), std::string::npos);
    }
    KZSaveFile g;
    ASSERT_EQ(g.open(u"Round Trip", compress), KZ_OK);
    expectEverything(g);
  }
}

TEST_F(SaveFileOnDiskTest, CompressedLayout) {
  KZSaveFile f;
  ASSERT_EQ(f.create(u"Packed", 1), KZ_OK);
  writeEverything(f);
  std::vector<uint8_t> plain;
  // The first argument asks for plain text and overrides the compression chosen in create.
  ASSERT_EQ(f.render(1, plain), KZ_OK);  // plain only, though compression is set
  EXPECT_NE(std::memcmp(plain.data(), "COMPR", 5), 0);
  std::vector<uint8_t> packed;
  ASSERT_EQ(f.render(0, packed), KZ_OK);
  ASSERT_GT(packed.size(), 10u);
  EXPECT_EQ(std::string(packed.begin(), packed.begin() + 6), std::string("COMPR\0", 6));
  // The header takes ten bytes: the letters COMPR, a zero, and the length of the unpacked text as
  // a big-endian 32-bit number at offset 6. The zlib stream starts at offset 10. The length
  // includes the text's terminating zero.
  uint32_t n = wce::getBE32(packed.data() + 6);
  std::vector<uint8_t> text(n);
  uLongf got = n;
  ASSERT_EQ(uncompress(text.data(), &got, packed.data() + 10, uLong(packed.size() - 10)), Z_OK);
  ASSERT_EQ(got, n);
  EXPECT_EQ(text.back(), 0);  // the text and its terminating zero
  std::string xml(text.begin(), text.end() - 1);
  EXPECT_EQ(xml.find('\n'), std::string::npos);  // no indentation, no line breaks
  EXPECT_EQ(xml.find("dty"), std::string::npos);
  EXPECT_NE(xml.find("<values sc=\"1\" scval=\""), std::string::npos);
}

// A "COMPR" file around a text of our choosing, with the length it claims.
std::vector<uint8_t> compressed(const std::string& text, uint32_t claimed, bool withZero = true) {
  std::vector<uint8_t> body(text.begin(), text.end());
  if (withZero) body.push_back(0);
  // compressBound gives the worst case, so the buffer is made that large first. compress then puts
  // the real length into bound, and the buffer is cut to it. The claimed length is stored as
  // given, which lets the cases below pair a sound stream with a wrong header.
  uLongf bound = compressBound(uLong(body.size()));
  std::vector<uint8_t> out(10 + bound);
  std::memcpy(out.data(), "COMPR", 5);
  out[5] = 0;
  wce::putBE32(out.data() + 6, claimed);
  compress(out.data() + 10, &bound, body.data(), uLong(body.size()));
  out.resize(10 + bound);
  return out;
}

TEST_F(SaveFileOnDiskTest, CompressedLengthsAreChecked) {
  KZSaveFile f;
  ASSERT_EQ(f.create(u"Len", 1), KZ_OK);
  // A 1000-byte text including its zero, padded with spaces inside the root.
  std::string xml = "<?xml version=\"1.0\" ?><Len>";
  std::string close = "</Len>";
  // The markup takes 27 + 6 characters, so 966 spaces bring the text to 999, and the terminating
  // zero makes 1000. That is the only claimed length that fits this stream.
  std::string text = xml + std::string(999 - xml.size() - close.size(), ' ') + close;
  ASSERT_EQ(text.size(), 999u);
  EXPECT_EQ(f.loadFromMemory(compressed(text, 1000).data(), compressed(text, 1000).size()), KZ_OK);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> corrupt = compressed(text, 1000);
  // Flips bits in the middle of the zlib stream, while the cut below removes its end, including
  // the four bytes of the Adler-32 checksum that closes it.
  corrupt[corrupt.size() / 2] ^= 0x55;
  std::vector<uint8_t> cut = compressed(text, 1000);
  cut.resize(cut.size() - 5);
  // The claimed length has to match exactly: one more or one less than 1000 is refused. The
  // header-only case claims 0x03E8, which is 1000, with no stream behind it. The other root has a
  // correct length, 8 characters and a zero, and fails only because the document was created as
  // Len.
  const Case cases[] = {
      {"claims more than the stream holds", compressed(text, 1001)},
      {"claims less than the stream holds", compressed(text, 999)},
      {"claims zero", compressed(text, 0)},
      {"claims beyond the cap", compressed(text, KZ_SAVEFILE_MAX_TEXT + 1)},
      {"damaged stream", corrupt},
      {"stream cut short", cut},
      {"header only", std::vector<uint8_t>{'C', 'O', 'M', 'P', 'R', 0, 0, 0, 3, 0xE8}},
      {"shorter than a header", std::vector<uint8_t>{'C', 'O', 'M', 'P', 'R'}},
      {"other root", compressed("<Other/>", 9)},
      {"plain garbage", std::vector<uint8_t>(40, 'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(f.loadFromMemory(c.bytes.data(), c.bytes.size()), KZ_ERR_FAILED) << c.what;
  EXPECT_EQ(f.loadFromMemory(nullptr, 0), KZ_ERR_FAILED);
  // A text stored without its zero is terminated here before it is parsed.
  std::vector<uint8_t> unterminated = compressed(text + " ", 1000, false);
  // The added space makes up for the absent zero, so the stream holds exactly the 1000 bytes
  // claimed. It also shows that f can load again after the refusals above.
  EXPECT_EQ(f.loadFromMemory(unterminated.data(), unterminated.size()), KZ_OK);
}

TEST_F(SaveFileOnDiskTest, BrokenUtf8IsMadeWellFormedSoTheFileStillReadsBackAfterWriting) {
  KZSaveFile f;
  ASSERT_EQ(f.create(u"Test", 0), KZ_OK);
  // A lead byte without its continuation bytes, once in a text and once at an attribute's end.
  std::string text = "<Test><s ver=\"0\">a\xC3</s><v value=\"1\xE2\" ver=\"0\" /></Test>";
  // A parser that goes by the lead byte alone would take the < of the end tag, or the closing
  // quote, as part of the letter. Loading has to succeed here, with the damaged sequence turned
  // into U+FFFD.
  ASSERT_EQ(f.loadFromMemory(reinterpret_cast<const uint8_t*>(text.data()), text.size()), KZ_OK);
  std::unique_ptr<KZSaveSection> r(f.getRootSection());
  WCHAR* s = nullptr;
  r->serializeString("s", &s, nullptr, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::u16string(s), u"a\uFFFD");
  delete[] s;
  // Both values of the argument are rendered, and each result must load into a second document.
  // That one is also created as Test, because loading compares the root name.
  for (uint8_t plain : {0, 1}) {
    std::vector<uint8_t> out;
    ASSERT_EQ(f.render(plain, out), KZ_OK);
    KZSaveFile g;
    ASSERT_EQ(g.create(u"Test", 0), KZ_OK);
    EXPECT_EQ(g.loadFromMemory(out.data(), out.size()), KZ_OK);
  }
  // Nesting far beyond any saved document is refused before it is parsed.
  std::string deep = "<Test>";
  // TinyXML parses nested elements by recursion, so each level costs stack space.
  for (int i = 0; i < 5000; ++i) deep += "<a>";
  EXPECT_EQ(f.loadFromMemory(reinterpret_cast<const uint8_t*>(deep.data()), deep.size()), KZ_ERR_FAILED);
}

TEST_F(SaveFileOnDiskTest, NamesBecomeFileAndRootNames) {
  KZSaveFile f;
  ASSERT_EQ(f.create(u"My Game!-Settings", 0), KZ_OK);
  // Root and file names differ: the exclamation mark may stand in a file name but not in an XML
  // name, so only the root drops it. The space becomes an underscore in both, and getName returns
  // the file's form.
  EXPECT_STREQ(f.getRootName(), "My_Game-Settings");
  ASSERT_EQ(f.write(0), KZ_OK);
  EXPECT_TRUE(fs::exists(save / "My_Game!-Settings.save"));
  EXPECT_EQ(std::u16string(f.getName()), u"My_Game!-Settings");

  // The list covers path separators and parent directories, names starting with a dot or a digit,
  // characters with a meaning in XML, the reserved prefix xml, and the empty name. A refused name
  // leaves the object without a document, so the root is null and a write fails.
  const WCHAR* bad[] = {u"..\\up", u"a/b", u"..", u".dot", u"1digit", u"amp&", u"xmlName", u"", u"co:lon"};
  for (const WCHAR* name : bad) {
    KZSaveFile g;
    EXPECT_EQ(g.create(name, 0), KZ_ERR_FAILED) << wce::toUtf8(name);
    EXPECT_EQ(g.getRootSection(), nullptr);
    EXPECT_EQ(g.write(0), KZ_ERR_FAILED);
  }
  // Without the save directory the file goes into the current directory instead.
  dropSaveDir();
  KZSaveFile h;
  ASSERT_EQ(h.create(u"Here", 0), KZ_OK);
  ASSERT_EQ(h.write(0), KZ_OK);
  EXPECT_TRUE(fs::exists(cwd / "Here.save"));
}

TEST_F(SaveFileOnDiskTest, SectionChecksumsAreStableAndFollowTheContent) {
  // Builds a new document each time, with one string in a checksummed section, and returns the
  // eight digits of its checksum from the rendered text. If the attribute is absent the result is
  // empty, which the size check below catches.
  auto scval = [&](const std::u16string& value) {
    KZSaveFile f;
    EXPECT_EQ(f.create(u"Sum", 0), KZ_OK);
    std::unique_ptr<KZSaveSection> r(f.getRootSection());
    r->writing = 1;
    std::unique_ptr<KZSaveSection> s(KZSaveSection::openSection(r.get(), "prefs", KZ_SECTION_CREATE));
    s->setChecksummed(1);
    std::u16string v = value;
    WCHAR* p = v.data();
    s->serializeString("name", &p, nullptr, 0);
    std::vector<uint8_t> out;
    EXPECT_EQ(f.render(1, out), KZ_OK);
    std::string text(out.begin(), out.end());
    EXPECT_EQ(text.find("dty"), std::string::npos);
    size_t at = text.find("scval=\"");
    // The searched text scval=" is seven characters long, so the digits begin at at + 7.
    return at == std::string::npos ? std::string() : text.substr(at + 7, 8);
  };
  std::string a = scval(u"Ann");
  EXPECT_EQ(a.size(), 8u);
  EXPECT_EQ(scval(u"Ann"), a);
  EXPECT_NE(scval(u"Anne"), a);
  // Not computed over the marks: the same content opened twice gives the same value.
  KZSaveFile f;
  ASSERT_EQ(f.create(u"Sum", 0), KZ_OK);
  std::unique_ptr<KZSaveSection> r(f.getRootSection());
  r->writing = 1;
  std::unique_ptr<KZSaveSection> s(KZSaveSection::openSection(r.get(), "prefs", KZ_SECTION_CREATE));
  s->setChecksummed(1);
  // Taken directly from the element, which carries its dty mark. The second call must give the
  // same number, so the first may not leave anything in the element that the sum counts.
  uint32_t withMark = KZComputeSectionChecksum(s->getElement());
  EXPECT_EQ(KZComputeSectionChecksum(s->getElement()), withMark);
}

TEST_F(SaveFileOnDiskTest, WritesRotateTheBackupAndOpenKeepsTheFile) {
  // Works as a program would: open the existing file, or create the document if there is none,
  // then change the value and write.
  auto writeValue = [&](uint16_t v) {
    KZSaveFile f;
    if (f.open(u"Rot", 1) != KZ_OK) {
      EXPECT_EQ(f.create(u"Rot", 1), KZ_OK);
    }
    std::unique_ptr<KZSaveSection> r(f.getRootSection());
    r->writing = 1;
    r->serializeU16("v", &v, 0, 0);
    EXPECT_EQ(f.write(0), KZ_OK);
  };
  // Loads the bytes of one given file directly. open would not do, because it falls back to the
  // backup and moves damaged files away. create comes first because loading needs the root name to
  // compare with; -1 stands for a file that does not load.
  auto valueIn = [&](const fs::path& p) {
    KZSaveFile f;
    f.create(u"Rot", 1);
    std::vector<uint8_t> b = readFile(p);
    if (f.loadFromMemory(b.data(), b.size()) != KZ_OK) return -1;
    std::unique_ptr<KZSaveSection> r(f.getRootSection());
    uint16_t v = 0;
    r->serializeU16("v", &v, 0, 0);
    return int(v);
  };
  writeValue(1);
  // The first write has no earlier file to keep, so no backup appears until the second.
  EXPECT_FALSE(fs::exists(save / "Rot.save.bak"));
  writeValue(2);
  EXPECT_EQ(valueIn(save / "Rot.save"), 2);
  EXPECT_EQ(valueIn(save / "Rot.save.bak"), 1);
  writeValue(3);
  EXPECT_EQ(valueIn(save / "Rot.save"), 3);
  EXPECT_EQ(valueIn(save / "Rot.save.bak"), 2);  // the previous good copy, not the first ever

  // Opening leaves the file where it is.
  KZSaveFile f;
  ASSERT_EQ(f.open(u"Rot", 1), KZ_OK);
  EXPECT_TRUE(fs::exists(save / "Rot.save"));

  // A damaged file is kept aside and the backup loaded.
  std::vector<uint8_t> damaged = readFile(save / "Rot.save");
  // The third byte from the end lies in the zlib stream's closing checksum, so the damage shows
  // only when the unpacked data is checked against it.
  damaged[damaged.size() - 3] ^= 0xFF;
  writeFile(save / "Rot.save", damaged);
  KZSaveFile g;
  ASSERT_EQ(g.open(u"Rot", 1), KZ_OK);
  std::unique_ptr<KZSaveSection> r(g.getRootSection());
  uint16_t v = 0;
  r->serializeU16("v", &v, 0, 0);
  // The file held 3 and the backup 2. open reports success although the main file was damaged, and
  // the value is one write older.
  EXPECT_EQ(v, 2);
  EXPECT_EQ(readFile(save / "Rot.save.corrupt"), damaged);
  // Writing again keeps that backup: the damaged file never becomes one.
  ASSERT_EQ(g.write(0), KZ_OK);
  // The backup still loads as 2. Had the write rotated the damaged file into its place, the only
  // good copy would have been lost.
  EXPECT_EQ(valueIn(save / "Rot.save.bak"), 2);

  // Neither loads: the document is cleared and the name forgotten; both copies are kept aside.
  std::vector<uint8_t> damagedBackup = damaged;
  // A second, different change makes the two damaged files unequal, so the checks below can tell
  // which one went where.
  damagedBackup[damagedBackup.size() - 4] ^= 0x01;
  writeFile(save / "Rot.save", damaged);
  writeFile(save / "Rot.save.bak", damagedBackup);
  KZSaveFile h;
  EXPECT_EQ(h.open(u"Rot", 1), KZ_ERR_CHECKSUM);
  EXPECT_EQ(h.getRootSection(), nullptr);
  EXPECT_EQ(h.write(0), KZ_ERR_FAILED);
  // The name ending in .corrupt is still taken from the first damage, so the next free numbers are
  // used and nothing kept earlier is overwritten. The main file is set aside first, then the
  // backup.
  EXPECT_EQ(readFile(save / "Rot.save.corrupt2"), damaged);
  EXPECT_EQ(readFile(save / "Rot.save.corrupt3"), damagedBackup);
  // Both are moved, not copied, so the next open does not meet the same damaged files again.
  EXPECT_FALSE(fs::exists(save / "Rot.save"));
  EXPECT_FALSE(fs::exists(save / "Rot.save.bak"));
}

TEST_F(SaveFileOnDiskTest, AWriteCutOffAnywhereLeavesOldOrNew) {
  auto content = [&](const char* word) {
    KZSaveFile f;
    f.create(u"Cut", 1);
    std::unique_ptr<KZSaveSection> r(f.getRootSection());
    r->writing = 1;
    std::u16string w = wce::fromUtf8(word);
    WCHAR* p = w.data();
    r->serializeString("word", &p, nullptr, 0);
    return f.write(0);
  };
  // Reads through open, as the program does, so a value recovered from the backup counts as old.
  // The two texts in brackets match neither word and make the check fail.
  auto read = [&]() -> std::string {
    KZSaveFile f;
    if (f.open(u"Cut", 1) != KZ_OK) return "(nothing)";
    std::unique_ptr<KZSaveSection> r(f.getRootSection());
    WCHAR* p = nullptr;
    r->serializeString("word", &p, nullptr, 0);
    std::string s = p ? wce::toUtf8(p) : "(none)";
    delete[] p;
    return s;
  };
  std::set<std::string> seen;
  // Each round lets the write get one step further before the simulated crash, so every point of
  // interruption is tried in turn. The first round that completes ends the loop; 10000 only keeps
  // it from running on.
  for (int64_t units = 0; units < 10000; ++units) {
    std::error_code ec;
    // Empties the directory so that leftovers of the previous interrupted write cannot influence
    // this round.
    for (auto& e : fs::directory_iterator(save)) fs::remove_all(e.path(), ec);
    ASSERT_EQ(content("old"), KZ_OK);
    ASSERT_EQ(content("old"), KZ_OK);  // and a backup
    KZSimulateStorageCrashAfter(units);
    KZErrorCode r = content("new");
    bool crashed = KZStorageCrashHappened();
    // Switched off before reading, or the recovery itself could be cut short. Whether the crash
    // happened is asked before this.
    KZSimulateStorageCrashAfter(-1);
    std::string now = read();
    EXPECT_TRUE(now == "old" || now == "new") << "after " << units << " steps: " << now;
    seen.insert(now);
    if (!crashed) {
      EXPECT_EQ(r, KZ_OK);
      EXPECT_EQ(now, "new");
      break;
    }
  }
  // Both outcomes have to occur. If only new had been seen, no interruption would have come early
  // enough to test the old file's survival.
  EXPECT_EQ(seen, (std::set<std::string>{"old", "new"}));
}

}  // namespace
