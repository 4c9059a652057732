// High-score tables: ranking and inserting (ties below, the last entry dropping out), default
// texts and the reset from them, storage in the settings file with its checksum and the reads it
// refuses, the export code's refusals, and the vectors that fix every integrity value.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "graphics_test_support.h"
#include "highscore_test_support.h"
#include "kz_app_shell.h"
#include "kz_font.h"
#include "kz_highscores.h"
#include "kz_plane_surface.h"
#include "kz_savefile.h"
#include "kz_settings.h"
#include "storage_test_support.h"

namespace {

using namespace highscore_test;
using namespace storage_test;

// Builds a table with the given scores and otherwise the fields it was created with. The checksum
// comes last because it covers the scores; a table changed afterwards needs it computed again
// before it is stored.
std::unique_ptr<KZHighscoreTable> tableOf(const std::vector<uint32_t>& scores, uint8_t sortFlag = 0) {
  std::unique_ptr<KZHighscoreTable> t = KZCreateHighscoreTable(uint16_t(scores.size()), sortFlag);
  for (size_t i = 0; i < scores.size(); ++i) t->entries[i].score = scores[i];
  t->checksum = KZComputeHighscoreChecksum(t.get());
  return t;
}

// Copies the scores out in table order, so that whole tables can be compared in one expectation
// and a failure prints both lists.
std::vector<uint32_t> scoresOf(const KZHighscoreTable& t) {
  std::vector<uint32_t> s;
  for (uint16_t i = 0; i < t.length; ++i) s.push_back(t.entries[i].score);
  return s;
}

// Restores the configuration's high-score fields after a test changed them.
struct ConfigurationGuard {
  // The copy is taken when the guard is constructed and written back by its destructor, so the
  // shared configuration is restored even when a failed ASSERT leaves the test early. Declare the
  // guard before the first change.
  KZAppConfiguration saved = *KZGetConfiguration();
  ~ConfigurationGuard() { *KZGetConfiguration() = saved; }
};

// The rank is the index the new score would take, or -1 when it does not enter the table. With
// {100, 90, 90, 80}, a score of 90 goes below both equal entries to index 3, while 80 only equals
// the last entry and is refused. An empty table has no last entry to beat, so it takes nothing.
TEST(Highscores, RankingTakesTiesBelowAndMustBeatTheLast) {
  struct Case {
    std::vector<uint32_t> scores;
    // 0 ranks higher scores first, 1 lower scores first.
    uint8_t sortFlag;
    uint32_t score;
    int16_t rank;
  } cases[] = {
      {{100, 90, 90, 80}, 0, 90, 3},  {{100, 90, 90, 80}, 0, 80, -1}, {{100, 90, 90, 80}, 0, 81, 3},
      {{100, 90, 90, 80}, 0, 101, 0}, {{100, 90, 90, 80}, 0, 100, 1}, {{100, 90, 90, 80}, 0, 0, -1},
      // Lower scores first: 79 beats the last 80 and goes below the last entry that is 79 or less.
      {{50, 60, 70, 80}, 1, 79, 3},   {{50, 60, 79, 80}, 1, 79, 3},   {{50, 60, 70, 80}, 1, 80, -1},
      {{50, 60, 70, 80}, 1, 81, -1},  {{50, 60, 70, 80}, 1, 49, 0},   {{50, 60, 70, 80}, 1, 50, 1},
      {{}, 0, 5, -1},                 {{7}, 0, 8, 0},                 {{7}, 0, 7, -1},
  };
  for (const Case& c : cases) {
    std::unique_ptr<KZHighscoreTable> t = tableOf(c.scores, c.sortFlag);
    EXPECT_EQ(KZGetHighscorePosition(t.get(), c.score), c.rank)
        << "score " << c.score << " sort " << int(c.sortFlag) << " into " << c.scores.size() << " entries";
  }
  EXPECT_EQ(KZGetHighscorePosition(nullptr, 5), -1);
}

// Checks the insertion against a plain vector: the score is put in at its rank, the entries from
// there move down by one and the tenth falls off. The checksum must be brought up to date by the
// insertion itself.
TEST(Highscores, InsertAtEveryRankDropsTheLastEntry) {
  const std::vector<uint32_t> before = {1000, 900, 800, 700, 600, 500, 400, 300, 200, 100};
  for (int16_t rank = 0; rank < 10; ++rank) {
    std::unique_ptr<KZHighscoreTable> t = tableOf(before);
    const uint32_t oldChecksum = t->checksum;
    // Each score lies halfway between its neighbours: rank 0 gives 1050, above 1000; rank 3 gives
    // 750, between 800 and 700; rank 9 gives 150, which beats the last 100.
    const uint32_t score = 1050u - 100u * uint32_t(rank);
    ASSERT_EQ(KZInsertHighscore(t.get(), score, u"NEW", 40u + uint32_t(rank)), rank);
    std::vector<uint32_t> expected = before;
    expected.insert(expected.begin() + rank, score);
    expected.pop_back();  // 100 drops out
    EXPECT_EQ(scoresOf(*t), expected) << "rank " << rank;
    EXPECT_EQ(std::u16string(t->entries[rank].name), u"NEW");
    EXPECT_EQ(t->entries[rank].userData, 40u + uint32_t(rank));
    EXPECT_EQ(t->checksum, KZComputeHighscoreChecksum(t.get()));
    EXPECT_NE(t->checksum, oldChecksum);
    EXPECT_EQ(t->lastHighscorePosition, -1) << "inserting leaves the last position alone";
  }
  // Refused: equal to the last entry. Nothing changes.
  std::unique_ptr<KZHighscoreTable> t = tableOf(before);
  std::unique_ptr<KZHighscoreTable> copy = tableOf(before);
  EXPECT_EQ(KZInsertHighscore(t.get(), 100, u"NO", 1), -1);
  // Both tables were built by the same calls, so the entries can be compared as raw bytes, names
  // and user data included.
  EXPECT_EQ(std::memcmp(t->entries.get(), copy->entries.get(), 10 * sizeof(KZHighscoreEntry)), 0);
  EXPECT_EQ(t->checksum, copy->checksum);
  // A name of 15 characters is kept as its first 11.
  ASSERT_EQ(KZInsertHighscore(t.get(), 5000, u"ABCDEFGHIJKLMNO", 0), 0);
  // Eleven characters plus the terminator fill the name's twelve units.
  EXPECT_EQ(std::u16string(t->entries[0].name), u"ABCDEFGHIJK");
  // A null name is stored as an empty one. 4000 ranks right below the 5000 inserted before it,
  // hence position 1.
  ASSERT_EQ(KZInsertHighscore(t.get(), 4000, nullptr, 0), 1);
  EXPECT_EQ(std::u16string(t->entries[1].name), u"");
}

// The first line of a text is the number of entries, and the following lines hold name, score and
// user data separated by commas. Missing lines or fields become empty or 0, and lines beyond the
// count are ignored. Numbers too large for 32 bits stop at 4294967295 in an entry but make the
// text invalid as a count.
TEST(Highscores, DefaultTexts) {
  struct Entry {
    std::u16string name;
    uint32_t score, userData;
  };
  struct Case {
    std::u16string text;
    // The largest count the caller takes: with 10, a count of 10 is made and 11 is refused. The
    // last case allows 65535 and gives 4294967297, which is 2^32 + 1 and would look like 1 if the
    // count wrapped at 32 bits.
    uint16_t maxCount;
    bool made;
    std::vector<Entry> entries;  // all of them when made
  } cases[] = {
      {u"3\nA,5,7\nB,6\n", 10, true, {{u"A", 5, 7}, {u"B", 6, 0}, {u"", 0, 0}}},
      {u"2\nLONGERNAMETHANELEVEN,12\n,3\n", 10, true, {{u"LONGERNAMET", 12, 0}, {u"", 3, 0}}},
      {u"1\r\nA,3\r\n", 10, true, {{u"A", 3, 0}}},
      {u"1\nA,99999999999,4294967296\n", 10, true, {{u"A", 4294967295u, 4294967295u}}},
      {u"1\nNOCOMMA\n", 10, true, {{u"NOCOMMA", 0, 0}}},
      {u"2", 10, true, {{u"", 0, 0}, {u"", 0, 0}}},
      {u"0\nA,1\n", 10, true, {}},
      {u"10\n", 10, true, std::vector<Entry>(10, Entry{u"", 0, 0})},
      // Refused without allocating anything from the count.
      {u"x\nA,1\n", 10, false, {}},
      {u"\nA,1\n", 10, false, {}},
      {u"1 \nA,1\n", 10, false, {}},
      {u"-1\nA,1\n", 10, false, {}},
      {u"11\n", 10, false, {}},
      {u"65535\n", 10, false, {}},
      {u"4294967297\n", 65535, false, {}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<KZHighscoreTable> t = KZParseHighscoreText(c.text.c_str(), c.text.size(), c.maxCount);
    // Narrowed character by character for the failure message, which loses nothing because the
    // texts are plain ASCII.
    std::string shown(c.text.begin(), c.text.end());
    ASSERT_EQ(t != nullptr, c.made) << shown;
    if (!t) continue;
    ASSERT_EQ(t->length, c.entries.size()) << shown;
    EXPECT_EQ(t->sortFlag, 0);
    for (size_t i = 0; i < c.entries.size(); ++i) {
      EXPECT_EQ(std::u16string(t->entries[i].name), c.entries[i].name) << shown << " entry " << i;
      EXPECT_EQ(t->entries[i].score, c.entries[i].score) << shown << " entry " << i;
      EXPECT_EQ(t->entries[i].userData, c.entries[i].userData) << shown << " entry " << i;
    }
  }
  // A text of exactly 256 characters is taken; one more is refused.
  std::u16string longest = u"1\nA," + std::u16string(251, u'1') + u"\n";
  // 4 characters in front, 251 digits and the final newline make 256. The limit applies to the
  // length passed in, terminator not included.
  ASSERT_EQ(longest.size(), 256u);
  EXPECT_NE(KZParseHighscoreText(longest.c_str(), longest.size(), 10), nullptr);
  std::u16string tooLong = longest + u"\n";
  EXPECT_EQ(KZParseHighscoreText(tooLong.c_str(), tooLong.size(), 10), nullptr);
  EXPECT_EQ(KZParseHighscoreText(u"", 0, 10), nullptr);
  EXPECT_EQ(KZParseHighscoreText(nullptr, 4, 10), nullptr);
}

// A reset replaces the entries and brings the encoding version, version and checksum up to date.
// Sort flag, last position and default names belong to the table and stay. The starting values
// differ from what a fresh table holds, so a field overwritten by mistake shows up.
TEST(Highscores, ResetTakesTheDefaultEntriesAndKeepsTheRest) {
  ConfigurationGuard guard;
  // The table below starts with version 0, so finding 3 after the reset proves that the value came
  // from here.
  KZGetConfiguration()->highscoreTableVersion = 3;
  const std::u16string longText = u"1\nA," + std::u16string(260, u'1') + u"\n";
  ProgramStrings strings({{900, defaultText(0)},
                          {950, u"9\nA,1\n"},
                          {951, u"11\nA,1\n"},
                          {952, u"abc\n"},
                          {953, longText},
                          {954, u"65535\n"}});
  std::unique_ptr<KZHighscoreTable> t = tableOf({5, 4, 3, 2, 1, 0, 0, 0, 0, 0}, 1);
  t->lastHighscorePosition = 4;
  t->version = 0;
  std::memcpy(t->defaultName[0], u"KEPT", 5 * sizeof(WCHAR));
  // Refusals leave the table as it was.
  struct Refusal {
    uint16_t id;
    // The two codes tell the reasons apart. 950 holds a valid text, but its 9 entries do not fit a
    // table of 10: KZ_ERR_FAILED. The others yield no default table at all, because the string is
    // absent, too long, has no number in front or counts more than 10: KZ_ERR_NOT_FOUND.
    KZErrorCode status;
  } refusals[] = {{950, KZ_ERR_FAILED}, {951, KZ_ERR_NOT_FOUND}, {952, KZ_ERR_NOT_FOUND},
                  {953, KZ_ERR_NOT_FOUND}, {954, KZ_ERR_NOT_FOUND}, {999, KZ_ERR_NOT_FOUND}};
  for (const Refusal& r : refusals) {
    EXPECT_EQ(KZResetHighscoreTable(t.get(), r.id, 0), r.status) << r.id;
    EXPECT_EQ(scoresOf(*t), (std::vector<uint32_t>{5, 4, 3, 2, 1, 0, 0, 0, 0, 0})) << r.id;
    // A successful reset sets 1, so 0 shows that the refusal came before any field was written.
    EXPECT_EQ(t->encodingVersion, 0) << r.id;
  }
  ASSERT_EQ(KZResetHighscoreTable(t.get(), 900, 0), KZ_OK);
  EXPECT_TRUE(holdsDefaults(t.get(), 0));
  EXPECT_EQ(t->encodingVersion, 1);
  EXPECT_EQ(t->version, 3) << "the default table's version, the configured one";
  EXPECT_EQ(t->checksum, KZComputeHighscoreChecksum(t.get()));
  EXPECT_EQ(t->sortFlag, 1);
  EXPECT_EQ(t->lastHighscorePosition, 4);
  EXPECT_EQ(std::u16string(t->defaultName[0]), u"KEPT");
  EXPECT_EQ(KZResetHighscoreTable(nullptr, 900, 0), KZ_ERR_FAILED);

  std::unique_ptr<KZHighscoreTable> d = KZGetDefaultHighscoreTable(900, 77);
  EXPECT_TRUE(holdsDefaults(d.get(), 0));
  // Without a usable text the caller gets a null pointer, not an empty table.
  EXPECT_EQ(KZGetDefaultHighscoreTable(952, 0), nullptr);
  EXPECT_EQ(KZGetDefaultHighscoreTable(953, 0), nullptr);
}

// These vectors fix the integrity values: a checksum stored by an earlier run, or a code the web
// table accepts, stops matching when any of them changes.
TEST(Highscores, VectorsFixTheIntegrityValues) {
  ConfigurationGuard guard;
  EXPECT_EQ(KZEncipherCode(0), 0u);
  EXPECT_EQ(KZEncipherCode(1), 1u);
  EXPECT_EQ(KZEncipherCode(12345), 1026912955u);
  // The largest 29-bit value.
  EXPECT_EQ(KZEncipherCode((1u << 29) - 1), 308224878u);
  EXPECT_EQ(KZEncipherCodeAlias(12345), 1026912955u);
  // The argument is reduced by the modulus first, so adding the modulus once gives the result of
  // 12345 again.
  EXPECT_EQ(KZEncipherCode(KZ_HIGHSCORE_CIPHER_MODULUS + 12345), 1026912955u);

  std::unique_ptr<KZHighscoreTable> t = KZParseHighscoreText(defaultText(0).c_str(), defaultText(0).size(), 10);
  ASSERT_NE(t, nullptr);
  // The encoding version goes into the checksum: the same entries give one value for version 0 and
  // another for the rest. Set the version before computing the checksum, as the code below does.
  EXPECT_EQ(KZComputeHighscoreChecksum(t.get()), 539237139u);
  t->encodingVersion = 1;
  EXPECT_EQ(KZComputeHighscoreChecksum(t.get()), 599611605u);
  t->encodingVersion = 7;  // any version but 0 mixes alike
  EXPECT_EQ(KZComputeHighscoreChecksum(t.get()), 599611605u);
  std::unique_ptr<KZHighscoreTable> empty = KZCreateHighscoreTable(0, 0);
  EXPECT_EQ(KZComputeHighscoreChecksum(empty.get()), 33353202u);

  // The scrambling is keyed by the stored checksum and works only for encoding version 1.
  t->encodingVersion = 1;
  // The order matters: the scrambling reads the stored checksum as its key, so it has to be in
  // place before the entries move.
  t->checksum = KZComputeHighscoreChecksum(t.get());
  KZScrambleHighscoreEntries(t.get());
  const std::vector<uint32_t> defaults = {10000, 9000, 8000, 7000, 6000, 5000, 4000, 3000, 2000, 1000};
  // order[i] is the index of the default entry that ends up in slot i. Slot 0 receives
  // defaults[7], which is 3000, and slot 6 receives defaults[0], which is 10000.
  const int order[10] = {7, 5, 3, 6, 2, 1, 0, 4, 9, 8};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(t->entries[i].score, defaults[size_t(order[i])]) << i;
  std::unique_ptr<KZHighscoreTable> plain = tableOf(defaults);
  KZScrambleHighscoreEntries(plain.get());
  EXPECT_EQ(scoresOf(*plain), defaults) << "encoding version 0 is left alone";

  KZCodeAlphabet alphabet;
  KZInitCodeAlphabet(&alphabet);
  EXPECT_EQ(std::u16string(alphabet.symbols, 32), u"QRKXUGHB936P8DTFLVSZC5EA7W2YNMJ4");
  EXPECT_EQ(alphabet.values['Q'], 0);
  EXPECT_EQ(alphabet.values['q'], 0);
  EXPECT_EQ(alphabet.values['4'], 31);
  for (char c : {'0', 'O', 'o', '1', 'I', 'i', ' ', '-'})
    EXPECT_EQ(alphabet.values[uint8_t(c)], KZ_CODE_NOT_A_SYMBOL) << c;

  uint32_t word = 0, count = 0;
  // The count is the number of one bits, not the number of bits appended: 5 is 101, three bits
  // with two ones. As 101 reads the same both ways, the order of the bits is left to the next
  // check.
  KZAppendCodeBits(5, 3, &word, &count);
  EXPECT_EQ(word, 5u);
  EXPECT_EQ(count, 2u);
  word = count = 0;
  KZAppendCodeBits(0b1011, 4, &word, &count);
  // Earlier bits move up to make room: 1101 followed by 1 is 11011, which is 27. The count pointer
  // may be null, so the count stays at the three ones of 1011.
  KZAppendCodeBits(1, 1, &word, nullptr);
  EXPECT_EQ(word, 27u) << "lowest bit first: 1011 goes in as 1101";
  EXPECT_EQ(count, 3u);

  // On the default device (a Pocket PC of system 5, platform code 773).
  KZGetConfiguration()->highscoreExportScale = 1;
  // The expected codes belong to the default device and a scale of 1; on another device or scale
  // they need not match. The second row uses the largest value that every field can hold.
  struct Code {
    uint8_t version, table;
    uint32_t score, extraA, extraB;
    const char16_t* code;
  } codes[] = {
      {0, 3, 123456, 0, 0, u"XH5BRP 64UMWP ZG79QQ"},
      {255, 15, (1u << 25) - 1, 7, 3, u"TM6BXD TY9JG3 5G79QQ"},
      {0, 0, 1, 0, 0, u"XH5BRP SDF8W7 8G79QQ"},
  };
  for (const Code& c : codes) {
    KZHighscoreCode out;
    ASSERT_EQ(KZEncodeHighscore(KZ_HIGHSCORE_APP_ID, c.version, c.table, c.score, c.extraA, c.extraB, out), KZ_OK);
    EXPECT_EQ(std::u16string(out), c.code) << c.score;
  }
}

// A field that does not fit refuses the whole code instead of being cut off. Table goes up to 15,
// extraA up to 7 and extraB up to 3, and the score after division by the scale must lie between 1
// and 2^25 - 1 = 33554431.
TEST(Highscores, ACodeIsRefusedForWhatItCannotHold) {
  ConfigurationGuard guard;
  KZGetConfiguration()->highscoreExportScale = 0;
  struct Case {
    uint8_t table;
    uint32_t score, extraA, extraB;
    // The score is divided by this before the range check. 999999999 / 100 = 9999999 fits, while
    // 999999999 / 10 = 99999999 is still too large; 9 / 10 gives 0 and is refused like a score of
    // 0.
    uint16_t scale;
    bool made;
  } cases[] = {
      {0, 1, 0, 0, 1, true},          {0, (1u << 25) - 1, 0, 0, 1, true}, {0, 0, 0, 0, 1, false},
      {0, 1u << 25, 0, 0, 1, false},  {0, 999999999, 0, 0, 1, false},     {0, 999999999, 0, 0, 100, true},
      {0, 999999999, 0, 0, 10, false}, {0, 9, 0, 0, 10, false},            {16, 5, 0, 0, 1, false},
      {15, 5, 0, 0, 1, true},         {0, 5, 8, 0, 1, false},             {0, 5, 0, 4, 1, false},
  };
  for (const Case& c : cases) {
    KZGetConfiguration()->highscoreExportScale = c.scale;
    KZHighscoreCode out;
    // Filled with nonzero units first, so an empty string after a refusal proves that the call
    // wrote the terminator itself.
    std::memset(out, 0x41, sizeof(out));
    const KZErrorCode r = KZEncodeHighscore(KZ_HIGHSCORE_APP_ID, 0, c.table, c.score, c.extraA, c.extraB, out);
    EXPECT_EQ(r == KZ_OK, c.made) << "score " << c.score << " scale " << c.scale << " table " << int(c.table);
    // Three groups of six symbols and two spaces make 20 characters.
    EXPECT_EQ(std::u16string(out).size(), c.made ? 20u : 0u);
  }
  // A scale of 0 counts as 1 and is stored back as 1.
  KZGetConfiguration()->highscoreExportScale = 0;
  KZHighscoreCode out;
  ASSERT_EQ(KZEncodeHighscore(KZ_HIGHSCORE_APP_ID, 0, 3, 123456, 0, 0, out), KZ_OK);
  // The same code as for a scale of 1 in the vectors above.
  EXPECT_EQ(std::u16string(out), u"XH5BRP 64UMWP ZG79QQ");
  EXPECT_EQ(KZGetConfiguration()->highscoreExportScale, 1);
}

// ---------------------------------------------------------------------------------------------

class HighscoreStorage : public StorageTest {
 protected:
  void SetUp() override {
    // The base fixture has to be ready before the settings are opened; TearDown goes the other way
    // and closes them first.
    StorageTest::SetUp();
    ASSERT_EQ(KZOpenSettingsAs(u"Glintfall 2", 0, kCreator), KZ_OK);
  }
  void TearDown() override {
    KZCloseSettings();
    StorageTest::TearDown();
  }
  // A table of ten with something in every field.
  static std::unique_ptr<KZHighscoreTable> fullTable() {
    // The last score is 0, and the loop below gives that entry no name or user data, so one entry
    // is completely empty.
    std::unique_ptr<KZHighscoreTable> t = tableOf({900, 800, 700, 600, 500, 400, 300, 200, 100, 0});
    t->lastHighscorePosition = 2;
    t->encodingVersion = 1;
    std::memcpy(t->defaultName[1], u"ZO\u00CB", 4 * sizeof(WCHAR));
    for (int i = 0; i < 9; ++i) {
      std::u16string n = u"P" + std::u16string(1, char16_t(u'A' + i)) + u"\u00E9";
      std::memcpy(t->entries[i].name, n.c_str(), (n.size() + 1) * sizeof(WCHAR));
      t->entries[i].userData = i % 2 ? uint32_t(i) : 0u;
    }
    // Computed after the encoding version is set, since the version changes the result.
    t->checksum = KZComputeHighscoreChecksum(t.get());
    return t;
  }
  // The stored section of one table, as text.
  static std::string sectionText(uint16_t id) {
    // Walks root, KZL and hsTable-<id> with KZ_SECTION_FIND. A table that was never stored gives
    // an empty string, so a search in the result simply finds nothing.
    std::unique_ptr<KZSaveSection> root = KZGetSettingsFile()->getRootSection();
    std::unique_ptr<KZSaveSection> kzl = KZSaveSection::openSection(root.get(), "KZL", KZ_SECTION_FIND);
    std::string name = "hsTable-" + std::to_string(id);
    std::unique_ptr<KZSaveSection> s = KZSaveSection::openSection(kzl.get(), name.c_str(), KZ_SECTION_FIND);
    if (!s) return "";
    TiXmlPrinter printer;
    s->getElement()->Accept(&printer);
    // The returned string copies the text before the printer that owns it goes out of scope.
    return printer.CStr();
  }
  // A value of the stored table set through the section calls, as an edit of the file would.
  template <typename F>
  static void edit(uint16_t id, const char* child, F change) {
    // Opens the stored table's section and passes it to the callback. With a child name such as
    // "T3" the callback gets that row below "table" instead. The stored checksum is left as it is,
    // which is what lets the tests tell covered fields from the others.
    std::unique_ptr<KZSaveSection> root = KZGetSettingsFile()->getRootSection();
    std::unique_ptr<KZSaveSection> kzl = KZSaveSection::openSection(root.get(), "KZL", KZ_SECTION_FIND);
    std::string name = "hsTable-" + std::to_string(id);
    std::unique_ptr<KZSaveSection> s = KZSaveSection::openSection(kzl.get(), name.c_str(), KZ_SECTION_FIND);
    ASSERT_NE(s, nullptr);
    std::unique_ptr<KZSaveSection> table = KZSaveSection::openSection(s.get(), "table", KZ_SECTION_FIND);
    std::unique_ptr<KZSaveSection> row;
    if (child) row = KZSaveSection::openSection(table.get(), child, KZ_SECTION_FIND);
    KZSaveSection* target = child ? row.get() : s.get();
    ASSERT_NE(target, nullptr);
    // The serialize calls serve both directions; with this flag set they write the caller's value
    // into the section instead of reading it out.
    target->writing = 1;
    change(*target);
  }
};

// Goes through storage twice: by reading the table back, and by looking at the XML text, which
// fixes the names and number formats that existing files rely on.
TEST_F(HighscoreStorage, WhatIsWrittenReadsBackAndDefaultsAreLeftOut) {
  std::unique_ptr<KZHighscoreTable> t = fullTable();
  ASSERT_EQ(KZWriteHighscoreTable(t.get(), 26672), KZ_OK);
  std::unique_ptr<KZHighscoreTable> back = KZCreateHighscoreTable(10, 0);
  ASSERT_EQ(KZReadHighscoreTable(back.get(), 26672), KZ_OK);
  EXPECT_EQ(back->length, 10);
  EXPECT_EQ(back->lastHighscorePosition, 2);
  EXPECT_EQ(back->checksum, t->checksum);
  EXPECT_EQ(back->encodingVersion, 1);
  EXPECT_EQ(back->sortFlag, 0);
  EXPECT_EQ(std::u16string(back->defaultName[0]), u"");
  EXPECT_EQ(std::u16string(back->defaultName[1]), u"ZO\u00CB");
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(back->entries[i].score, t->entries[i].score) << i;
    EXPECT_EQ(back->entries[i].userData, t->entries[i].userData) << i;
    EXPECT_EQ(std::u16string(back->entries[i].name), std::u16string(t->entries[i].name)) << i;
  }
  const std::string text = sectionText(26672);
  // Numbers are stored as hexadecimal digits padded to the width of their type: a 16-bit 10
  // becomes 000a, an 8-bit 1 becomes 01.
  EXPECT_NE(text.find("<length value=\"000a\" ver=\"0\" />"), std::string::npos) << text;
  EXPECT_NE(text.find("<lastHighscorePosition value=\"0002\" ver=\"0\" />"), std::string::npos) << text;
  EXPECT_NE(text.find("<encodingVersion value=\"01\" ver=\"0\" />"), std::string::npos) << text;
  EXPECT_NE(text.find("<N1 ver=\"0\">ZO\xC3\x8B</N1>"), std::string::npos) << text;
  EXPECT_NE(text.find("<T0"), std::string::npos);
  EXPECT_NE(text.find("<T9"), std::string::npos);
  // Version 0, sort flag 0 and the empty first default name equal their defaults, so no element is
  // written for them. Reading has to supply those values itself.
  for (const char* absent : {"<version", "sortDescending", "<N0"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent << " in " << text;
  // Entry 0's user data is 0 and left out, entry 1's is there; the empty last entry holds nothing.
  auto entry = [&](int i) {
    // Cuts out the text from one row's tag to the next row's. The search is case-sensitive, so
    // "<T" does not match the enclosing "<table".
    const size_t from = text.find("<T" + std::to_string(i));
    return text.substr(from, text.find("<T" + std::to_string(i + 1), from) - from);
  };
  EXPECT_NE(entry(0).find("<scName ver=\"0\">PA\xC3\xA9</scName>"), std::string::npos) << entry(0);
  EXPECT_EQ(entry(0).find("userData"), std::string::npos) << entry(0);
  EXPECT_NE(entry(1).find("<userData value=\"00000001\""), std::string::npos) << entry(1);
  const std::string last = text.substr(text.find("<T9"));
  EXPECT_EQ(last.find("score"), std::string::npos) << last;
  EXPECT_EQ(last.find("scName"), std::string::npos) << last;

  // Writing again replaces the section instead of adding one.
  t->entries[0].score = 950;
  t->checksum = KZComputeHighscoreChecksum(t.get());
  ASSERT_EQ(KZWriteHighscoreTable(t.get(), 26672), KZ_OK);
  const std::string again = sectionText(26672);
  // 950 is 3b6 and the former 900 is 384 in hexadecimal. The old value must be gone, or two
  // sections would share one name.
  EXPECT_NE(again.find("000003b6"), std::string::npos);
  EXPECT_EQ(again.find("00000384"), std::string::npos);

  // A sort flag is stored as sortDescending.
  t->sortFlag = 1;
  ASSERT_EQ(KZWriteHighscoreTable(t.get(), 26673), KZ_OK);
  EXPECT_NE(sectionText(26673).find("<sortDescending value=\"1\""), std::string::npos);
  // The target was created with sort flag 0, so the 1 comes from the file.
  ASSERT_EQ(KZReadHighscoreTable(back.get(), 26673), KZ_OK);
  EXPECT_EQ(back->sortFlag, 1);
}

// A read must take the stored table completely or change nothing. Each case stores a good table,
// alters the file or the configuration and then reads into a table with other contents. Lengths,
// versions and missing sections report KZ_ERR_WRONG_LENGTH; entries that disagree with the
// checksum report KZ_ERR_CHECKSUM.
TEST_F(HighscoreStorage, RefusedReadsLeaveTheTableAsItWas) {
  ConfigurationGuard guard;
  for (uint16_t id = 26672; id < 26681; ++id) {
    std::unique_ptr<KZHighscoreTable> t = KZCreateHighscoreTable(10, 0);
    EXPECT_EQ(KZReadHighscoreTable(t.get(), id), KZ_ERR_WRONG_LENGTH) << "nothing stored as " << id;
  }
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas cannot capture anything and receive the table's id
    // as an argument.
    void (*change)(uint16_t id);  // after the table was written as 26672
    KZErrorCode status;
  } cases[] = {
      {"untouched", [](uint16_t) {}, KZ_OK},
      {"one score edited",
       [](uint16_t id) {
         edit(id, "T3", [](KZSaveSection& s) {
           // The stored score of this row is 600; a difference of one must be enough for the
           // checksum to disagree.
           uint32_t v = 601;
           ASSERT_EQ(s.serializeU32("score", &v, 0, 0), KZ_OK);
         });
       },
       KZ_ERR_CHECKSUM},
      {"a name edited (not covered)",
       [](uint16_t id) {
         edit(id, "T3", [](KZSaveSection& s) {
           WCHAR name[12] = u"CHEAT";
           ASSERT_EQ(s.serializeStringBuffer("scName", name, 12, nullptr, 0), KZ_OK);
         });
       },
       KZ_OK},
      {"a stored length of 9",
       [](uint16_t id) {
         edit(id, nullptr, [](KZSaveSection& s) {
           uint16_t v = 9;
           ASSERT_EQ(s.serializeU16("length", &v, 0, 0), KZ_OK);
         });
       },
       KZ_ERR_WRONG_LENGTH},
      {"another version",
       [](uint16_t id) {
         edit(id, nullptr, [](KZSaveSection& s) {
           uint8_t v = 2;
           ASSERT_EQ(s.serializeU8("version", &v, 0, 0), KZ_OK);
         });
       },
       KZ_ERR_WRONG_LENGTH},
      {"the configured version moved on", [](uint16_t) { KZGetConfiguration()->highscoreTableVersion = 1; },
       KZ_ERR_WRONG_LENGTH},
      {"an encoding version below the minimum", [](uint16_t) { KZGetConfiguration()->highscoreEncodingVersion = 2; },
       KZ_ERR_WRONG_LENGTH},
      {"the checksum gone",
       [](uint16_t id) {
         edit(id, nullptr, [](KZSaveSection& s) {
           uint32_t v = 0;
           ASSERT_EQ(s.serializeU32("cs", &v, 0, 0), KZ_OK);
         });
       },
       KZ_ERR_CHECKSUM},
      {"the section gone",
       [](uint16_t) { ASSERT_EQ(KZGetSettingsFile()->create(u"Glintfall 2-Settings", 0), KZ_OK); },
       KZ_ERR_WRONG_LENGTH},
  };
  for (const Case& c : cases) {
    *KZGetConfiguration() = guard.saved;
    // Stored anew for each case, because the previous one may have edited the section or replaced
    // the file.
    std::unique_ptr<KZHighscoreTable> stored = fullTable();
    ASSERT_EQ(KZWriteHighscoreTable(stored.get(), 26672), KZ_OK);
    c.change(26672);
    std::unique_ptr<KZHighscoreTable> t = tableOf({7, 6, 5, 4, 3, 2, 1, 0, 0, 0});
    // A twin of the target built by the same calls, which allows the byte comparison below.
    std::unique_ptr<KZHighscoreTable> before = tableOf({7, 6, 5, 4, 3, 2, 1, 0, 0, 0});
    EXPECT_EQ(KZReadHighscoreTable(t.get(), 26672), c.status) << c.what;
    if (c.status == KZ_OK) {
      EXPECT_EQ(scoresOf(*t), scoresOf(*stored)) << c.what;
    } else {
      EXPECT_EQ(std::memcmp(t->entries.get(), before->entries.get(), 10 * sizeof(KZHighscoreEntry)), 0) << c.what;
      EXPECT_EQ(t->checksum, before->checksum) << c.what;
      // The stored table holds 2 here and 1 as its encoding version. Finding the fresh table's -1
      // and 0 rules out a read that copied the header before it was refused.
      EXPECT_EQ(t->lastHighscorePosition, -1) << c.what;
      EXPECT_EQ(t->encodingVersion, 0) << c.what;
    }
  }
  // A table of another length reads nothing.
  std::unique_ptr<KZHighscoreTable> nine = KZCreateHighscoreTable(9, 0);
  *KZGetConfiguration() = guard.saved;
  // The temporary table lives until the end of the full expression, so the pointer stays valid
  // during the call.
  ASSERT_EQ(KZWriteHighscoreTable(fullTable().get(), 26672), KZ_OK);
  EXPECT_EQ(KZReadHighscoreTable(nine.get(), 26672), KZ_ERR_WRONG_LENGTH);
}

// A missing settings file reads like a table that was never stored, so callers can handle both
// alike. A write reports an error, because its scores would otherwise be lost unnoticed.
TEST_F(HighscoreStorage, WithoutASettingsFileNothingIsReadOrWritten) {
  ASSERT_EQ(KZCloseSettings(), KZ_OK);
  std::unique_ptr<KZHighscoreTable> t = fullTable();
  EXPECT_LT(KZWriteHighscoreTable(t.get(), 26672), 0) << "a write that cannot happen is not a success";
  EXPECT_EQ(KZReadHighscoreTable(t.get(), 26672), KZ_ERR_WRONG_LENGTH);
  EXPECT_EQ(KZWriteHighscoreTable(nullptr, 26672), KZ_ERR_FAILED);
}

// ---------------------------------------------------------------------------------------------

class HighscoreDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    gfxtest::freshDevice();
    ASSERT_EQ(KZStartGraphics(), 0);
    ASSERT_EQ(KZStartFont(), 0);
    ASSERT_EQ(KZCreatePlane(3, 240, 60, 0), 0);
    KZDrawToPlane(3);
    // Font and cleared target are set up here, so the tests can draw at once and treat any nonzero
    // pixel as text.
    ASSERT_EQ(KZPushFont(0), 0);
    ASSERT_EQ(KZClearDrawTarget(0), 0);
  }
  void TearDown() override {
    KZStopFont();
    KZStopGraphics();
  }
  // The inked columns [first, last] of the rows [top, bottom) of plane 3, or {-1, -1}.
  static std::pair<int, int> ink(int top, int bottom, int left = 0, int right = 240) {
    // Rows and columns are taken as half-open ranges and cut at the plane's size, but the returned
    // columns are both inclusive. Narrow column ranges let a test measure rank, name and score
    // separately.
    KZSurface16 s;
    EXPECT_TRUE(_PlaneSurface(KZGetPlane(3, 0), &s));
    int first = -1, last = -1;
    for (int y = top; y < bottom && y < s.height; ++y)
      for (int x = left; x < right && x < s.width; ++x)
        if (s.row(y)[x]) {
          if (first < 0 || x < first) first = x;
          last = std::max(last, x);
        }
    return {first, last};
  }
};

TEST_F(HighscoreDrawing, RowsUpToTheFirstEmptyScore) {
  // The 70 after the empty entry is there on purpose: if empty scores were skipped instead of
  // ending the table, it would move up into the row at 40.
  std::unique_ptr<KZHighscoreTable> t = tableOf({90000, 800, 0, 70});
  std::memcpy(t->entries[0].name, u"AB", 3 * sizeof(WCHAR));
  std::memcpy(t->entries[1].name, u"CD", 3 * sizeof(WCHAR));
  std::memcpy(t->entries[3].name, u"EF", 3 * sizeof(WCHAR));
  // Rank, name and score columns are at 12, 40 and 200; the first row starts at 0 and the next
  // ones follow 20 pixels apart.
  ASSERT_EQ(KZDrawHighscoreTable(t.get(), 12, 40, 200, 0, 20, 5), KZ_OK);
  const int h = KZGetFontHeight();
  // Taller text would reach into the next row's band and spoil the checks by row.
  ASSERT_LE(h, 20);
  EXPECT_NE(ink(0, 20).first, -1);
  EXPECT_NE(ink(20, 40).first, -1);
  EXPECT_EQ(ink(40, 60).first, -1) << "the third entry has no score: drawing stops there";
  // The rank is centred at 12, the name starts at 40 and the score ends at 200.
  std::pair<int, int> rank = ink(0, 20, 0, 30);
  EXPECT_LT(rank.first, 12);
  EXPECT_GT(rank.second, 12);
  EXPECT_GE(ink(0, 20, 30, 120).first, 40);
  EXPECT_LE(ink(0, 20, 120, 240).second, 200);
  // An upper bound alone would also accept a score placed far too left; together the two checks
  // put its end within ten columns of 200.
  EXPECT_GT(ink(0, 20, 120, 240).second, 190);
  // Without a rank column nothing is drawn left of the names.
  ASSERT_EQ(KZClearDrawTarget(0), 0);
  // A rank position of -1 turns the rank column off. The target was cleared first, as the ranks of
  // the earlier drawing would still be there.
  ASSERT_EQ(KZDrawHighscoreTable(t.get(), -1, 40, 200, 0, 20, 5), KZ_OK);
  // Stops at column 38, two short of the name position, to leave room for a glyph that starts
  // slightly early.
  EXPECT_EQ(ink(0, 60, 0, 38).first, -1);
  EXPECT_NE(ink(0, 20, 38, 240).first, -1);
  EXPECT_EQ(KZDrawHighscoreTable(nullptr, 0, 0, 0, 0, 0, 0), KZ_ERR_FAILED);
}

}  // namespace
