// The resource manager over real sources (program-file table, assets folder, database files):
// which resource a request finds for each set of sources, mode and language; 'aRIL' remapping;
// the language choice; strings; the mode change around the sound samples; the handles.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "kz_resource_manager.h"
#include "kz_resource_sources.h"
#include "resource_test_support.h"
#include "storage_test_support.h"

namespace {

using namespace storage_test;
using namespace resource_test;

// Checks which of several competing sources answers a request, by giving the same id different
// content in each. The fixture sets up a program table, an assets folder and two databases; a test
// adds the sources it wants to a manager, sets mode and language, and reads content back. Sources
// are searched from the last one added, and remap entries found in them can swap the requested id
// first. Most tests use a manager of their own, while the string test needs the global one because
// the KZ string functions take no manager.
const uint8_t kExe10[] = {'e', 'x', 'e', '1', '0'};
const uint8_t kExe20[] = {'e', 'x', 'e', '2', '0'};
const wce::ProgramResource kProgram[] = {
    {u"aBST", 0, nullptr, 10, kExe10, sizeof(kExe10)},
    {u"aBST", 0, nullptr, 20, kExe20, sizeof(kExe20)},
};
const wce::ProgramString kProgramStrings[] = {{500, u"program string"}, {501, u"only in the program"}};

// Id 10 exists in all four places, 20 only in the program and 30 and 42 only in the assets, so the
// text that comes back names the source that answered. Tests may overwrite the databases before
// they add them.
class ResourceManagerTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    wce::setProgramResources(kProgram, 2);
    wce::setProgramStrings(kProgramStrings, 2);
    fs::create_directories(app / "assets");
    writeFile(app / "assets" / "a10.bin", text("assets10"));
    writeFile(app / "assets" / "a30.bin", text("assets30"));
    writeFile(app / "assets" / "a42.bin", text("assets42"));
    writeFile(app / "assets" / "index.csv", text("aBST,10,a10.bin\naBST,30,a30.bin\naBST,42,a42.bin\n"));
    // Found first (SaveDir): carries the remap list.
    putResourceDatabase(save / "GraphicsA.pdb", u"GraphicsA", kCreator, kAres,
                        {{kBlob, 10, text("dbA10")},
                         {KZ_RESOURCE_REMAP, 1,
                          aRIL({{0, kBlob, 0, 40, 41},
                                {70, kBlob, 0, 10, 50},
                                {0, kBlob, 1031, 10, 60},
                                {0, kBlob, 0, 42, 43}})}});
    // Found last (the current folder): searched first.
    putResourceDatabase(cwd / "GraphicsB.pdb", u"GraphicsB", kCreator, kAres,
                        {{kBlob, 10, text("dbB10")},
                         {kBlob, 41, text("dbB41")},
                         {kBlob, 50, text("dbB50")},
                         {kBlob, 60, text("dbB60")}});
  }
  void TearDown() override {
    // Hooks go first so nothing later in the teardown can call into a finished test. The manager
    // follows, before the tables and files its sources read from.
    KZSetSampleReloadHooks(nullptr, nullptr);
    KZDestroyResourceManager();
    wce::setProgramResources(nullptr, 0);
    wce::setProgramStrings(nullptr, 0);
    StorageTest::TearDown();
  }
};

// Each row is one request and the content it must yield. For id 10 in mode 70 and language 1031
// two entries fit, 10 to 50 for the mode and 10 to 60 for the language; the mode entry is listed
// first, so dbB50 comes back. Id 42 maps to 43, which no source has: a plain request falls back to
// 42 itself, a remapped-only request gives nothing.
TEST_F(ResourceManagerTest, SearchOrderRemapsAndFallbacks) {
  enum Sources { ExeOnly, ExeAndAssets, All };
  struct Case {
    Sources sources;
    uint16_t id;
    uint16_t mode;
    LANGID language;
    uint8_t remappedOnly;
    const char* expected;
  };
  const Case cases[] = {
      {All, 10, 0, 0, 0, "dbB10"},  // the database found last wins
      {ExeAndAssets, 10, 0, 0, 0, "assets10"},
      {ExeOnly, 10, 0, 0, 0, "exe10"},
      {All, 30, 0, 0, 0, "assets30"},
      {All, 20, 0, 0, 0, "exe20"},
      {All, 40, 0, 0, 0, "dbB41"},  // replaced for any mode and language
      {All, 40, 0, 0, 1, "dbB41"},
      {All, 10, 70, 0, 0, "dbB50"},   // the mode-70 entry
      {All, 10, 67, 0, 0, "dbB10"},   // ignored in another mode
      {All, 10, 67, 1031, 0, "dbB60"},
      {All, 10, 70, 1031, 0, "dbB50"},  // the first matching entry
      {All, 42, 0, 0, 0, "assets42"},   // the replacement exists nowhere: the id itself
      {All, 42, 0, 0, 1, "(none)"},
      {All, 99, 0, 0, 0, "(none)"},
      {All, 99, 0, 0, 1, "(none)"},
      {All, 0xFFFF, 0, 0, 0, "(none)"},
  };
  for (const Case& c : cases) {
    // A new manager for each row, so no mode, language or cached data carries over.
    CKZResourceManager m;
    m.addSource(std::make_unique<CKZResourceSourceEXE>());
    if (c.sources != ExeOnly) m.addSource(std::make_unique<CKZResourceSourceAssets>(0));
    if (c.sources == All) {
      EXPECT_EQ(m.addSourceDatabases(kCreator, kAres), KZ_OK);
    }
    // Set after the sources are added, because the remap entries come out of those sources.
    m.setGraphicsModeAndLanguage(c.mode, c.language);
    EXPECT_EQ(contentOf(m.getResource(kBlob, c.id, c.remappedOnly)), c.expected)
        << "id " << c.id << " mode " << c.mode << " language " << c.language << " remapped only " << int(c.remappedOnly);
  }
}

// No mode or language has been set. The entry for 40 asks for neither and applies; those for 10
// need mode 70 or language 1031, so the lookup returns 0xFFFF, its value for no replacement.
TEST_F(ResourceManagerTest, BeforeAnyModeOnlyEntriesForAnyModeApply) {
  CKZResourceManager m;
  m.addSourceDatabases(kCreator, kAres);
  EXPECT_EQ(m.lookupRemap(kBlob, 40), 41);
  EXPECT_EQ(m.lookupRemap(kBlob, 10), 0xFFFF);
  EXPECT_EQ(m.getSourceCount(), 2u);
  // With no database of that creator to add, the call reports failure.
  EXPECT_EQ(CKZResourceManager().addSourceDatabases(KZMakeTypeCode("none"), kAres), KZ_ERR_FAILED);
}

// Both databases are replaced before the manager opens them. The primary language is the low ten
// bits of the id: 0x0809, 0x0409 and 0x1009 all give 9, and 0x0807 and 0x0407 both give 7. An
// exact match is taken as it is, and a language with no relative in the lists comes back
// unchanged.
TEST_F(ResourceManagerTest, ChoosesTheLanguageFromTheRemapLists) {
  putResourceDatabase(save / "GraphicsA.pdb", u"GraphicsA", kCreator, kAres,
                      {{KZ_RESOURCE_REMAP, 1, aRIL({{0, kBlob, 0x0409, 1, 2}, {0, kBlob, 0x040C, 1, 3}})}});
  putResourceDatabase(cwd / "GraphicsB.pdb", u"GraphicsB", kCreator, kAres,
                      {{KZ_RESOURCE_REMAP, 1, aRIL({{0, kBlob, 0x1009, 1, 4}, {0, kBlob, 0x0407, 1, 5}})}});
  CKZResourceManager m;
  m.addSourceDatabases(kCreator, kAres);
  // Sources from the one added first: 0x0409 and then 0x1009 share primary language 9; the later wins.
  EXPECT_EQ(m.chooseLanguage(0x0809), 0x1009);
  EXPECT_EQ(m.chooseLanguage(0x040C), 0x040C);  // exact
  EXPECT_EQ(m.chooseLanguage(0x0410), 0x0410);  // no Italian at all
  EXPECT_EQ(m.chooseLanguage(0x0807), 0x0407);
}

TEST_F(ResourceManagerTest, StringsComeFromLocalizedTablesFirst) {
  // The header spreads strings over 2 blocks, from 100 for English and from 200 for German. Id 500
  // is even and lies in the first block of a table, 501 in the second, so German 501 is in block
  // 201. English would need block 101, which does not exist.
  putResourceDatabase(cwd / "GraphicsB.pdb", u"GraphicsB", kCreator, kAres,
                      {{KZ_RESOURCE_STRING_HEADER, 0, aSTH(2, {{1033, 0, 100}, {1031, 0, 200}})},
                       {KZ_RESOURCE_STRING_BLOCK, 100, aSTB({{500, "localized \xE9"}})},
                       {KZ_RESOURCE_STRING_BLOCK, 201, aSTB({{501, "deutsch"}})},
                       {KZ_RESOURCE_STRING, 500, text("from aSTR")},
                       {KZ_RESOURCE_STRING, 502, text("only aSTR")}});
  // KZCopyString and KZLockString work on the global manager, so a local one would not be seen.
  // TearDown destroys it.
  KZCreateResourceManager();
  CKZResourceManager& m = *KZGetResourceManager();
  m.addSource(std::make_unique<CKZResourceSourceEXE>());
  m.addSourceDatabases(kCreator, kAres);
  m.setGraphicsModeAndLanguage(67, 1033);
  WCHAR out[64];
  // Id 500 also exists as a plain string resource and in the program table; the localized text
  // wins over both.
  ASSERT_EQ(KZCopyString(500, out, 64), 1);
  EXPECT_EQ(std::u16string(out), u"localized \u00E9");
  ASSERT_EQ(KZCopyString(502, out, 64), 1);
  EXPECT_EQ(std::u16string(out), u"only aSTR");
  ASSERT_EQ(KZCopyString(501, out, 64), 1);  // not in the English table: the program's string
  EXPECT_EQ(std::u16string(out), u"only in the program");
  // Room for 5 characters includes the terminator, so the text is cut to four and the call still
  // returns 1.
  ASSERT_EQ(KZCopyString(501, out, 5), 1);
  EXPECT_EQ(std::u16string(out), u"only");
  EXPECT_EQ(KZCopyString(999, out, 64), 0);

  // Changing the language on the live manager switches the table: 501 now comes from block 201 and
  // no longer from the program.
  m.setGraphicsModeAndLanguage(67, 1031);
  KZResourceHandle h;
  const WCHAR* s = KZLockString(&h, 501);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::u16string(s), u"deutsch");
  EXPECT_EQ(KZGetStringLength(&h, 501), 7);
  // Releasing clears the handle, which is then used again for the next lock.
  KZReleaseResourceHandle(&h);
  EXPECT_EQ(h.resource, nullptr);
  uint8_t* d = KZLockResource(&h, KZ_RESOURCE_STRING, 502);
  ASSERT_NE(d, nullptr);
  // KZLockResource gives the raw bytes as stored, so the comparison covers 9 ANSI characters and
  // no terminator.
  EXPECT_EQ(std::memcmp(d, "only aSTR", 9), 0);
}

TEST_F(ResourceManagerTest, AModeChangeReloadsTheSamplesAroundTheRebuild) {
  // The hooks are lambdas without captures, so the log and the source pointer must be static.
  // Static data also survives a repeated run, hence the clear.
  static std::vector<std::string> calls;
  static CKZResourceSourceAssets* assets;
  calls.clear();
  KZSetSampleReloadHooks([] { calls.push_back("delete"); },
                         []() -> KZErrorCode {
                           // The caches were emptied before the samples come back.
                           calls.push_back(assets->getRecord(0).data ? "load (cache full)" : "load");
                           return KZ_OK;
                         });
  CKZResourceManager m;
  assets = new CKZResourceSourceAssets(1);
  // The manager takes ownership; the raw pointer stays usable only while m lives.
  m.addSource(std::unique_ptr<CKZResourceSource>(assets));
  // Proves the cache was full before the change; otherwise an empty one inside the hook would show
  // nothing.
  ASSERT_NE(assets->getRecord(0).data, nullptr);
  m.setGraphicsModeAndLanguage(70, 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"delete", "load"}));
  EXPECT_EQ(m.getGraphicsMode(), 70);
  KZSetSampleReloadHooks(nullptr, nullptr);
  m.setGraphicsModeAndLanguage(67, 0);  // no sound module: nothing to reload
  EXPECT_EQ(calls.size(), 2u);
}

// A mode change normally empties the caches, but data behind a resource somebody still holds must
// stay. The test holds one resource from each kind of source across a change, gives both back and
// changes the mode again.
TEST_F(ResourceManagerTest, ResourcesStillHeldSurviveAModeChange) {
  CKZResourceManager m;
  m.addSource(std::make_unique<CKZResourceSourceAssets>(0));
  m.addSourceDatabases(kCreator, kAres);
  std::unique_ptr<KZResource> fromAssets = m.getResource(kBlob, 30, 0);
  std::unique_ptr<KZResource> fromDatabase = m.getResource(kBlob, 10, 0);
  ASSERT_NE(fromAssets, nullptr);
  ASSERT_NE(fromDatabase, nullptr);
  m.setGraphicsModeAndLanguage(70, 0);
  // Still readable (the sanitizer sees any read of freed data).
  EXPECT_EQ(std::string(reinterpret_cast<char*>(fromAssets->data), fromAssets->size), "assets30");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(fromDatabase->data), fromDatabase->size), "dbB10");
  // contentOf takes over the pointer, so the resource is given back when the call is done.
  EXPECT_EQ(contentOf(std::move(fromAssets)), "assets30");
  EXPECT_EQ(contentOf(std::move(fromDatabase)), "dbB10");
  // Once everything is back, the next change empties the caches.
  m.setGraphicsModeAndLanguage(67, 0);
  // getSource counts in search order, the last added first. The assets source was added before two
  // databases, so it is number 2, and id 30 is its record 1.
  CKZResourceSourceAssets* assets = static_cast<CKZResourceSourceAssets*>(m.getSource(2));
  EXPECT_EQ(assets->getOutstanding(), 0u);
  EXPECT_EQ(assets->getRecord(1).data, nullptr);
}

TEST_F(ResourceManagerTest, GraphicsModesAndTheLayoutTable) {
  Bytes layout;
  // Stored high byte first but returned as native numbers. Read the wrong way round, 240 would
  // show as 61440 and 513 as 258.
  for (uint16_t v : {1, 240, 0xFFFF, 513}) wce::appendBE16(layout, v);
  Bytes modes = aGML({67, 70, 67});
  // The list is 30 bytes with 10 to an entry, so the cut removes half of the third entry, and the
  // parser keeps the two whole ones.
  modes.resize(modes.size() - 5);  // 25 bytes: two whole entries
  putResourceDatabase(cwd / "GraphicsB.pdb", u"GraphicsB", kCreator, kAres,
                      {{KZ_RESOURCE_MODE_LIST, 0, modes}, {KZ_RESOURCE_LAYOUT, 1, layout}});
  CKZResourceManager m;
  m.addSourceDatabases(kCreator, kAres);
  EXPECT_EQ(m.hasGraphicsMode(67), 1);
  EXPECT_EQ(m.hasGraphicsMode(70), 1);
  EXPECT_EQ(m.hasGraphicsMode(71), 0);
  const uint16_t* t = m.getLayoutTable();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(m.getLayoutTableLength(), 4u);
  EXPECT_EQ(t[1], 240);
  EXPECT_EQ(t[2], 0xFFFF);
  EXPECT_EQ(t[3], 513);
  std::vector<uint16_t> parsed;
  KZParseGraphicsModeList(modes.data(), uint32_t(modes.size()), parsed);
  EXPECT_EQ(parsed, (std::vector<uint16_t>{67, 70}));
  EXPECT_EQ(CKZResourceManager().getLayoutTable(), nullptr);
}

// Unlike the mode list, a remap table with a cut last entry is dropped whole: two entries less one
// byte give 0 and not 1. A stride above 12 is accepted, with the extra bytes skipped, while 11
// cannot hold an entry.
TEST_F(ResourceManagerTest, RemapTablesThatDoNotFitAreIgnored) {
  struct Case {
    const char* what;
    Bytes table;
    size_t entries;
  };
  Bytes cut = aRIL({{0, kBlob, 0, 1, 2}, {0, kBlob, 0, 3, 4}});
  cut.pop_back();
  const Case cases[] = {
      {"two entries", aRIL({{0, kBlob, 0, 1, 2}, {0, kBlob, 0, 3, 4}}), 2},
      {"a wider stride", aRIL({{0, kBlob, 0, 1, 2}}, 20), 1},
      {"stride below 12", aRIL({{0, kBlob, 0, 1, 2}}, 11), 0},
      {"last entry cut short", cut, 0},
      {"header only", Bytes{0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    std::vector<KZRemapEntry> e;
    KZParseRemapTable(c.table.data(), uint32_t(c.table.size()), e);
    EXPECT_EQ(e.size(), c.entries) << c.what;
  }
}

TEST(ResourceText, AnsiAndProgramStringsAreAlwaysTerminated) {
  // ANSI text without a terminator, and 'tSTR' text of odd size and without one.
  uint8_t ansi[3] = {'a', 0x80, 'c'};  // 0x80 is the euro sign in the ANSI code page
  KZResource a;
  a.data = ansi;
  a.size = 3;
  a.type = KZ_RESOURCE_STRING;
  ASSERT_NE(a.getText(), nullptr);
  EXPECT_EQ(std::u16string(a.getText()), u"a\u20ACc");
  EXPECT_EQ(a.getTextLength(), 3);

  // Aligned because the bytes are read as 16-bit characters. Seven bytes make three whole
  // characters, and the odd last byte must not show up in the text.
  alignas(2) uint8_t wide[7] = {'h', 0, 'i', 0, '!', 0, 'x'};
  KZResource w;
  w.data = wide;
  w.size = 7;
  w.type = KZ_RESOURCE_PROGRAM_STRING;
  EXPECT_EQ(std::u16string(w.getText()), u"hi!");
  WCHAR out[3];
  // Room for 3 leaves two characters and the terminator; the result counts the characters copied,
  // here 2.
  EXPECT_EQ(w.copyText(3, out), 2);
  EXPECT_EQ(std::u16string(out), u"hi");
  a.release();
  w.release();
  KZResource empty;
  EXPECT_EQ(empty.getText(), nullptr);
  EXPECT_EQ(empty.copyText(3, out), 0);
  // Even without any text the buffer is terminated, so a caller can use it after a result of 0.
  EXPECT_EQ(out[0], 0);
}

}  // namespace
