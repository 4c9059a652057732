// The three resource sources and the localized string tables they share: which table a language
// picks, where a string lives, the block search, the assets index, the program file's resources
// and the database source.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "byte_order.h"
#include "kz_resource_sources.h"
#include "resource_test_support.h"
#include "storage_test_support.h"

namespace {

using namespace storage_test;
using namespace resource_test;

// Exercises the string-table helpers on hand-built bytes, and then each source over real files or
// a program table. A string request first picks a table by language and variant, then a block by
// id, then searches that block, and the tests follow these steps in the same order. Resources come
// back as owned pointers; textOf here and contentOf elsewhere consume one and turn null into a
// readable word, so a miss shows up as an ordinary text mismatch.
std::u16string textOf(std::unique_ptr<KZResource> r) {
  if (r == nullptr) return u"(none)";
  return r->getText() ? r->getText() : u"(no text)";
}

TEST(StringTables, LanguageScoring) {
  struct Case {
    std::vector<Language> languages;
    LANGID language;
    uint8_t variant;
    int firstBlock;  // -1: no table
  };
  const Case cases[] = {
      {{{1033, 67, 10}, {1031, 0, 20}}, 1031, 67, 20},  // 18 against 33
      {{{1033, 67, 10}, {1031, 0, 20}}, 1036, 67, 10},  // 18 against 1
      {{{1031, 5, 30}}, 1036, 67, -1},                  // 0: no table
      {{{1036, 67, 1}, {1036, 67, 2}}, 1036, 67, 1},    // 34 stops the reading
      {{{1033, 0, 1}, {1036, 67, 2}, {1036, 0, 3}}, 1036, 67, 2},
      {{{1040, 67, 4}}, 1036, 67, 4},  // the right variant alone scores 2
      {{}, 1033, 0, -1},
  };
  for (const Case& c : cases) {
    Bytes h = aSTH(3, c.languages);
    uint16_t blocks = 0;
    uint16_t first = 0;
    bool found = KZSelectStringTable(h.data(), uint32_t(h.size()), c.language, c.variant, &blocks, &first);
    // The block number is widened to int so that -1 cannot be mistaken for a real 16-bit block.
    EXPECT_EQ(found ? int(first) : -1, c.firstBlock) << "language " << c.language << " variant " << int(c.variant);
    if (found) {
      EXPECT_EQ(blocks, 3);
    }
  }
  // A header that cannot be used: no blocks to spread the strings over, or entries cut off.
  Bytes noBlocks = aSTH(0, {{1033, 0, 1}});
  Bytes cut = aSTH(2, {{1033, 0, 1}, {1031, 0, 2}});
  cut.pop_back();
  uint16_t b, f;
  EXPECT_FALSE(KZSelectStringTable(noBlocks.data(), uint32_t(noBlocks.size()), 1033, 0, &b, &f));
  EXPECT_FALSE(KZSelectStringTable(cut.data(), uint32_t(cut.size()), 1033, 0, &b, &f));
  // Four bytes end before the first language entry is complete.
  EXPECT_FALSE(KZSelectStringTable(cut.data(), 4, 1033, 0, &b, &f));
}

TEST(StringTables, BlockSearchFindsEveryEntryAndChecksTheTexts) {
  std::vector<std::pair<uint16_t, std::string>> strings;
  // Ids run 1, 4, 7 up to 118. The loop below also asks for the gaps, for 0 before the first and
  // for 119 to 124 after the last.
  for (uint16_t i = 0; i < 40; ++i) strings.push_back({uint16_t(i * 3 + 1), "s" + std::to_string(i * 3 + 1)});
  Bytes block = aSTB(strings);
  for (uint16_t id = 0; id < 125; ++id) {
    const uint8_t* t = nullptr;
    uint16_t n = 0;
    bool found = KZFindStringInBlock(block.data(), uint32_t(block.size()), id, &t, &n);
    EXPECT_EQ(found, id % 3 == 1 && id <= 118) << id;
    if (found) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(t), n), "s" + std::to_string(id));
    }
  }
  const uint8_t* t;
  uint16_t n;
  Bytes one = aSTB({{7, "seven"}});
  Bytes late = one;
  // The text is only five characters long, so an offset of 200 here, like a length of 9 below,
  // points outside the block. The id still matches, which means the search must check the text's
  // range before returning it.
  late[4] = 200;  // its offset past the block
  Bytes longer = one;
  longer[6] = 9;  // its length past the block
  EXPECT_FALSE(KZFindStringInBlock(late.data(), uint32_t(late.size()), 7, &t, &n));
  EXPECT_FALSE(KZFindStringInBlock(longer.data(), uint32_t(longer.size()), 7, &t, &n));
  EXPECT_FALSE(KZFindStringInBlock(one.data(), 6, 7, &t, &n));  // entries cut off
  // A block with a count of 0: the search must not look for a first entry, even for id 0.
  Bytes none{0};
  EXPECT_FALSE(KZFindStringInBlock(none.data(), 1, 0, &t, &n));
}

// The program tables are global, so they are unset after each test, whether or not it set them.
class SourcesTest : public StorageTest {
 protected:
  void TearDown() override {
    wce::setProgramResources(nullptr, 0);
    wce::setProgramStrings(nullptr, 0);
    StorageTest::TearDown();
  }
};

// With 4 blocks starting at 100, string 10 belongs in block 100 + 10 % 4 = 102. Block 101 also
// holds an id 10 as a decoy, which would be found if the blocks were simply searched in turn.
TEST_F(SourcesTest, AStringLivesInTheBlockOfItsIdModTheBlockCount) {
  putResourceDatabase(save / "Strings.pdb", u"Strings", kCreator, kAres,
                      {{KZ_RESOURCE_STRING_HEADER, 0, aSTH(4, {{1033, 0, 100}})},
                       {KZ_RESOURCE_STRING_BLOCK, 102, aSTB({{2, "two"}, {10, "ten \x80"}})},
                       {KZ_RESOURCE_STRING_BLOCK, 101, aSTB({{10, "wrong block"}})}});
  CKZResourceSourcePDB source(u"Strings", kCreator, kAres, 0);
  EXPECT_EQ(source.getLocalizedString(10), nullptr);  // no language chosen yet
  source.selectStringLanguage(1033, 67);
  ASSERT_EQ(source.hasStringTable(), 1);
  std::unique_ptr<KZResource> r = source.getLocalizedString(10);
  ASSERT_NE(r, nullptr);
  // A localized string belongs to no source, unlike a database entry, whose owner is the source
  // that gave it out.
  EXPECT_EQ(r->owner, nullptr);
  EXPECT_EQ(r->type, KZ_RESOURCE_STRING);
  EXPECT_EQ(r->id, 10);
  EXPECT_EQ(textOf(std::move(r)), u"ten \u20AC");
  EXPECT_EQ(textOf(source.getLocalizedString(2)), u"two");
  // 6 % 4 is 2, so the right block is searched and has no such entry; 3 % 4 is 3, which leads to a
  // block that was not stored.
  EXPECT_EQ(source.getLocalizedString(6), nullptr);  // block 102 has no string 6
  EXPECT_EQ(source.getLocalizedString(3), nullptr);  // block 103 does not exist
}

// A name with a slash or backslash is refused, so an index line cannot point outside the assets
// folder. A type shorter than four letters is filled up with zero bytes.
TEST_F(SourcesTest, AssetIndexLines) {
  struct Case {
    const WCHAR* line;
    bool ok;
    const char* type;
    uint16_t id;
    const WCHAR* name;
  };
  const Case cases[] = {
      {u"aBST,1000,gems.bin\n", true, "aBST", 1000, u"gems.bin"},
      {u"aBST,1000,gems.bin", true, "aBST", 1000, u"gems.bin"},  // a last line without its line end
      {u"aBST,1000,gems.bin\r\n", true, "aBST", 1000, u"gems.bin"},
      {u"WAVE,4001,sound one.wav\n", true, "WAVE", 4001, u"sound one.wav"},
      {u"ab,7,x.bin\n", true, "ab\0\0", 7, u"x.bin"},
      {u"aPLN,1,../../etc/passwd\n", false, "", 0, u""},
      {u"aPLN,1,sub\\x.bin\n", false, "", 0, u""},
      {u"aPLN,1,/abs.bin\n", false, "", 0, u""},
      {u"aPLN,1,\n", false, "", 0, u""},
      {u"aPLN,1\n", false, "", 0, u""},
      {u"\n", false, "", 0, u""},
  };
  for (const Case& c : cases) {
    KZTypeCode type = 0;
    uint16_t id = 0;
    WCHAR name[257];
    bool ok = KZParseAssetIndexLine(c.line, &type, &id, name, 257);
    EXPECT_EQ(ok, c.ok) << wce::toUtf8(c.line);
    // Rejected rows carry placeholder values, and their type is an empty string too short for the
    // four-byte read below, so they must stop here.
    if (!ok || !c.ok) continue;
    // A type code is its four letters read high byte first.
    KZTypeCode want = wce::getBE32(reinterpret_cast<const uint8_t*>(c.type));
    EXPECT_EQ(type, want);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(std::u16string(name), c.name);
  }
}

TEST_F(SourcesTest, AssetsFolder) {
  fs::create_directories(app / "assets");
  writeFile(app / "assets" / "gems.bin", text("GEMS"));
  writeFile(app / "assets" / "big.bin", Bytes(70000, 7));
  // The name is longer than the 256 characters the line parser is given room for, so this line is
  // dropped.
  std::string longLine = "aBST,3," + std::string(300, 'x') + ".bin\n";
  // The file really exists, so a null result for id 5 comes from refusing the path and not from a
  // missing file.
  writeFile(root / "secret.bin", text("outside"));
  writeFile(app / "assets" / "index.csv",
            text("aBST,1000,gems.bin\naBST,1001,missing.bin\r\n" + longLine +
                 "aBST,5,../../secret.bin\naPLN,2,big.bin\naBST,1000,second.bin\naBST,9,gems.bin"));
  CKZResourceSourceAssets source(0);
  // Of seven lines the overlong one and the one with a path are dropped. The rest keep their
  // order: gems, missing, big, second, and gems again under id 9.
  ASSERT_EQ(source.getRecordCount(), 5u);
  EXPECT_EQ(source.getRecord(0).size, 4u);
  EXPECT_EQ(source.getRecord(0).data, nullptr);  // not loaded ahead
  // A missing file still takes a record, with size 0, so later records keep their numbers.
  EXPECT_EQ(source.getRecord(1).size, 0u);
  EXPECT_EQ(contentOf(source.getResource(kBlob, 1000)), "GEMS");  // the first record of the id
  EXPECT_NE(source.getRecord(0).data, nullptr);                   // cached after release
  EXPECT_EQ(source.getResource(kBlob, 1001), nullptr);            // its file does not exist
  EXPECT_EQ(source.getResource(kBlob, 5), nullptr);
  EXPECT_EQ(contentOf(source.getResource(kBlob, 9)), "GEMS");
  std::unique_ptr<KZResource> big = source.getResource(KZMakeTypeCode("aPLN"), 2);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->size, 70000u);
  // Given back before unloadAll, so that no resource is still held when the cache is emptied.
  big.reset();
  source.unloadAll();
  EXPECT_EQ(source.getRecord(0).data, nullptr);
  // Requests form a linked list, so the second is built first for the other to point to.
  // Preloading follows the chain and fills records 0 and 4.
  KZResourceRequest second{kBlob, 9, nullptr};
  KZResourceRequest first{kBlob, 1000, &second};
  source.preload(&first);
  EXPECT_NE(source.getRecord(0).data, nullptr);
  EXPECT_NE(source.getRecord(4).data, nullptr);

  // With 1 the constructor reads the files itself; no request is needed before the data is there.
  CKZResourceSourceAssets preloaded(1);
  EXPECT_NE(preloaded.getRecord(2).data, nullptr);
  EXPECT_EQ(preloaded.getRecord(3).data, nullptr);  // second.bin does not exist
  // Without an index there are no records, even though the files are still in the folder.
  fs::remove(app / "assets" / "index.csv");
  CKZResourceSourceAssets empty(0);
  EXPECT_EQ(empty.getRecordCount(), 0u);
}

// Program data for the last part of the tests: one entry found by number and one that also has the
// name 0, plus a normal and an empty string.
const uint8_t kPuzzles[] = {1, 2, 3, 4};
const uint8_t kZero[] = {9};
const wce::ProgramResource kProgram[] = {
    {u"ABIN", 0, nullptr, 7, kPuzzles, sizeof(kPuzzles)},
    {u"ABIN", 0, u"0", 0, kZero, sizeof(kZero)},
};
const wce::ProgramString kStrings[] = {{900, u"10\nRUBY,10000\n"}, {901, u""}};

TEST_F(SourcesTest, ProgramFileResources) {
  wce::setProgramResources(kProgram, 2);
  wce::setProgramStrings(kStrings, 2);
  CKZResourceSourceEXE source;
  std::unique_ptr<KZResource> s = source.getResource(KZ_RESOURCE_PROGRAM_STRING, 900);
  ASSERT_NE(s, nullptr);
  // The text has 14 characters, so the size does not tell its length.
  EXPECT_EQ(s->size, 2048u);
  EXPECT_EQ(std::u16string(s->getText()), u"10\nRUBY,10000\n");
  // Releasing clears the data pointer, but the object itself lives until the reset.
  EXPECT_EQ(s->release(), 0);
  EXPECT_EQ(s->data, nullptr);
  s.reset();
  // An empty string is treated like a missing one, so a caller sees null for both.
  EXPECT_EQ(source.getResource(KZ_RESOURCE_PROGRAM_STRING, 901), nullptr);  // empty
  EXPECT_EQ(source.getResource(KZ_RESOURCE_PROGRAM_STRING, 902), nullptr);  // missing
  EXPECT_EQ(contentOf(source.getResource(KZMakeTypeCode("ABIN"), 7)), std::string("\1\2\3\4"));
  // The type matches without regard to letter case.
  EXPECT_EQ(contentOf(source.getResource(KZMakeTypeCode("abin"), 7)), std::string("\1\2\3\4"));
  EXPECT_EQ(contentOf(source.getResource(KZMakeTypeCode("ABIN"), 0)), std::string("\x09"));  // by the name "0"
  EXPECT_EQ(source.getResource(KZMakeTypeCode("ABIN"), 8), nullptr);
  EXPECT_EQ(source.getResource(KZMakeTypeCode("ABIN"), 0xFFFF), nullptr);
}

TEST_F(SourcesTest, DatabaseSource) {
  putResourceDatabase(save / "Art.pdb", u"Art", kCreator, kAres,
                      {{kBlob, 1, text("small")}, {kBlob, 2, Bytes(100000, 3)}});
  CKZResourceSourcePDB source(u"Art", kCreator, kAres, 0);
  ASSERT_TRUE(source.hasDatabase());
  std::unique_ptr<KZResource> big = source.getResource(kBlob, 2);
  ASSERT_NE(big, nullptr);
  // 100000 is above 65535, so a 16-bit size would come back as 34464.
  EXPECT_EQ(big->size, 100000u);  // the whole entry, not a 16-bit size
  EXPECT_EQ(big->owner, &source);
  EXPECT_EQ(big->release(), 0);
  // Release also clears the owner, so the object no longer refers to the source when it is
  // destroyed.
  EXPECT_EQ(big->owner, nullptr);
  big.reset();
  EXPECT_EQ(contentOf(source.getResource(kBlob, 1)), "small");
  EXPECT_EQ(source.getResource(kBlob, 3), nullptr);
  EXPECT_EQ(source.unloadAll(), 0);
  EXPECT_EQ(contentOf(source.getResource(kBlob, 1)), "small");  // read again from the file
  // Read-only: the source never writes the database back.
  std::vector<uint8_t> before = readFile(save / "Art.pdb");
  { CKZResourceSourcePDB again(u"Art", kCreator, kAres, 1); }
  // Compared byte for byte after a second source, created with 1 as its last argument, was opened
  // and closed on the same file.
  EXPECT_EQ(readFile(save / "Art.pdb"), before);

  // Constructing a source for an absent database is allowed: hasDatabase tells the caller,
  // requests give null and loadAll still returns 0.
  CKZResourceSourcePDB missing(u"NoSuch", kCreator, kAres, 0);
  EXPECT_FALSE(missing.hasDatabase());
  EXPECT_EQ(missing.getResource(kBlob, 1), nullptr);
  EXPECT_EQ(missing.loadAll(), 0);
}

}  // namespace
