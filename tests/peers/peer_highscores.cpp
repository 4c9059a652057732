// High scores against code no one wrote with the game's: every score the game encodes decodes back
// exactly in tools/scorecode and in an independent decoder written in Python from the chosen
// values alone, both refuse what a one-symbol typing error makes of a code, and xmllint accepts
// the settings file that holds the nine tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/highscore_test_support.h"
#include "core/storage_test_support.h"
#include "kz_app_shell.h"
#include "kz_highscores.h"
#include "kz_settings.h"
#include "kz_system.h"
#include "peer_storage.h"

namespace {

using namespace highscore_test;
using namespace peer_storage;
using namespace storage_test;

// Scores go through KZEncodeHighscore(), are written as text one code a line, and are read by two
// separate decoders whose answers are compared with the codes by line number. The first test
// expects exact answers, the second changes one symbol in each code and counts refusals. The last
// test takes another path: it stores nine tables in a settings file, closes it, then checks the
// file with xmllint and by text search. The largest score is 33554431, the highest value that 25
// bits hold.
constexpr uint32_t kLargestScore = (1u << 25) - 1;

// Keeps the low byte of each unit up to the terminating zero, which is enough for codes made of
// ASCII symbols and spaces. Other text would be mangled, and a null pointer is not allowed.
std::string narrow(const WCHAR* s) {
  std::string out;
  for (; *s; ++s) out.push_back(char(*s));
  return out;
}

class ScoreCodePeer : public ::testing::Test {
 protected:
  // A missing program fails the test here instead of skipping it, and a failed assertion in SetUp
  // keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(haveProgram("python3")) << "python3 is needed for the second decoder";
    ASSERT_TRUE(fs::exists(tool())) << tool() << " is not built";
    // The lines built by accepted() carry the score as it was passed in, so the scale is set to 1
    // before any code is made.
    KZGetConfiguration()->highscoreExportScale = 1;
    std::string t = (fs::temp_directory_path() / "glintfall-scorecode-XXXXXX").string();
    // mkdtemp writes the unique ending over the six X's in place, so it needs the string's own
    // buffer. The folder is recorded only once it exists, since TearDown deletes whatever the
    // field names.
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    folder = t;
  }
  void TearDown() override { fs::remove_all(folder); }

  static std::string tool() { return std::string(GLINTFALL_BINARY_DIR) + "/tools/scorecode/scorecode"; }
  static std::string python() { return std::string(GLINTFALL_SOURCE_DIR) + "/tests/peers/score_code_decoder.py"; }

  // Each decoder's lines for the codes, one a line.
  void decodeBoth(const std::vector<std::string>& codes, std::vector<std::string>& ours,
                  std::vector<std::string>& theirs, const std::string& options = "") {
    fs::path input = folder / "codes.txt";
    {
      // The inner block closes the stream, so that the codes are on disk before the shell opens
      // the file as input.
      std::ofstream out(input);
      for (const std::string& c : codes) out << c << "\n";
    }
    std::string a, b;
    // Both answer 1 when a code was refused; only their output counts here.
    capture("'" + tool() + "' " + options + " < '" + input.string() + "'; true", a);
    // capture() fills its string before it looks at the exit status, so refusals do not lose the
    // output. The options go to the C++ tool alone.
    capture("python3 '" + python() + "' < '" + input.string() + "'", b);
    ours = lines(a);
    theirs = lines(b);
  }
  // The newline at the end of the output adds no empty last line, so the number of lines equals
  // the number of answers. A decoder that printed nothing gives an empty list, which the size
  // checks in the tests catch.
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  static std::string encode(uint8_t table, uint32_t score) {
    KZHighscoreCode code;
    EXPECT_EQ(KZEncodeHighscore(KZ_HIGHSCORE_APP_ID, 0, table, score, 0, 0, code), KZ_OK) << score;
    return narrow(code);
  }
  // The whole line must match, so a wrong table or platform fails as surely as a wrong score. The
  // platform is not an argument of encode(), so it is asked for here.
  static std::string accepted(uint8_t table, uint32_t score) {
    return "accepted app=" + std::to_string(KZ_HIGHSCORE_APP_ID) + " version=0 table=" + std::to_string(table) +
           " score=" + std::to_string(score) + " extra=0,0 platform=" + std::to_string(KZGetPlatformCode());
  }

  fs::path folder;
};

TEST_F(ScoreCodePeer, RandomScoresDecodeBackInBothDecoders) {
  // The fixed seed makes the run repeatable with the same standard library; the distribution's
  // results may differ between libraries.
  std::mt19937 random(2024);
  std::uniform_int_distribution<uint32_t> scores(1, kLargestScore);
  std::vector<std::string> codes, expected;
  for (int k = 0; k < 1000; ++k) {
    // Tables 0 to 8 come round in turn, so each gets over a hundred of the random scores.
    const uint8_t table = uint8_t(k % 9);
    const uint32_t score = scores(random);
    codes.push_back(encode(table, score));
    expected.push_back(accepted(table, score));
  }
  // Random draws would hardly ever hit the two ends of the range, 1 and 33554431, so they are
  // added by hand with the highest table number.
  for (uint32_t score : {1u, kLargestScore}) {
    codes.push_back(encode(8, score));
    expected.push_back(accepted(8, score));
  }
  // Typed in lower case and without the spaces, a code still reads.
  std::string typed = codes[0];
  // The cast matters because tolower is undefined for negative char values.
  for (char& c : typed) c = char(std::tolower(static_cast<unsigned char>(c)));
  typed.erase(std::remove(typed.begin(), typed.end(), ' '), typed.end());
  codes.push_back(typed);
  expected.push_back(expected[0]);

  std::vector<std::string> ours, theirs;
  decodeBoth(codes, ours, theirs);
  // The loop below indexes all lists by the same number, so a short answer has to stop the test
  // first.
  ASSERT_EQ(ours.size(), codes.size());
  ASSERT_EQ(theirs.size(), codes.size());
  for (size_t i = 0; i < codes.size(); ++i) {
    EXPECT_EQ(ours[i], expected[i]) << codes[i];
    EXPECT_EQ(theirs[i], expected[i]) << codes[i];
  }
  // Scores the code cannot hold get none.
  KZHighscoreCode code;
  // 33554432 is the first value that needs a 26th bit. Cutting 999999999 down to 25 bits would
  // give the believable score 26921471, so an error is required instead.
  EXPECT_EQ(KZEncodeHighscore(KZ_HIGHSCORE_APP_ID, 0, 0, kLargestScore + 1, 0, 0, code), KZ_ERR_FAILED);
  EXPECT_EQ(KZEncodeHighscore(KZ_HIGHSCORE_APP_ID, 0, 0, 999999999, 0, 0, code), KZ_ERR_FAILED);
  // Another game's code is refused by a table that expects this game's id.
  decodeBoth({codes[0]}, ours, theirs, "--app-id 4660");
  // Only the tool was given the other id, so the Python answer is not checked here.
  EXPECT_EQ(ours, std::vector<std::string>{"refused: application id"});
}

TEST_F(ScoreCodePeer, BothRefuseCodesWithOneSymbolChanged) {
  std::mt19937 random(7);
  std::uniform_int_distribution<uint32_t> scores(1, kLargestScore);
  std::uniform_int_distribution<int> symbolAt(0, 17), symbol(0, 31), tables(0, 8);
  std::vector<std::string> codes;
  for (int k = 0; k < 10000; ++k) {
    std::string code = encode(uint8_t(tables(random)), scores(random));
    const int p = symbolAt(random);
    // A code has three groups of six symbols with a space between them, at indexes 6 and 13.
    // Symbol 5 stays at 5, symbol 6 moves to 7 and symbol 17 to 19.
    const size_t at = size_t(p + p / 6);  // past the spaces
    char changed;
    // Draws again until the symbol differs; otherwise about one code in 32 would stay valid and
    // lower the share of refusals.
    do changed = KZ_HIGHSCORE_CODE_ALPHABET[symbol(random)];
    while (changed == code[at]);
    code[at] = changed;
    codes.push_back(code);
  }
  std::vector<std::string> ours, theirs;
  decodeBoth(codes, ours, theirs);
  ASSERT_EQ(ours.size(), codes.size());
  ASSERT_EQ(theirs.size(), codes.size());
  size_t bothRefuse = 0, disagree = 0;
  for (size_t i = 0; i < codes.size(); ++i) {
    // Whole lines are compared, so the decoders must also agree on the reason for a refusal, or on
    // the values when a changed code is accepted.
    if (ours[i] != theirs[i]) ++disagree;
    if (ours[i].rfind("refused", 0) == 0 && theirs[i].rfind("refused", 0) == 0) ++bothRefuse;
  }
  const double share = double(bothRefuse) / double(codes.size());
  std::printf("codes with one symbol changed that both decoders refuse: %zu of %zu (%.2f %%)\n", bothRefuse,
              codes.size(), 100.0 * share);
  RecordProperty("refused_share_percent", std::to_string(100.0 * share));
  EXPECT_EQ(disagree, 0u) << "the two decoders answer alike";
  // A changed code may still happen to be valid, so a few are tolerated: at least 9000 of the
  // 10000 must be refused by both.
  EXPECT_GE(share, 0.90);
}

class HighscoreFilePeer : public StorageTest {};

TEST_F(HighscoreFilePeer, XmllintAcceptsTheStoredTablesWithoutTheirDefaultValues) {
  ASSERT_TRUE(haveProgram("xmllint")) << "xmllint (libxml2-utils) is needed";
  ProgramStrings strings(ProgramStrings::gameDefaults());
  ASSERT_EQ(KZOpenSettingsAs(u"Glintfall 2", 0, kCreator), KZ_OK);
  for (uint16_t i = 0; i < 9; ++i) {
    std::unique_ptr<KZHighscoreTable> t = KZCreateHighscoreTable(10, 0);
    ASSERT_EQ(KZResetHighscoreTable(t.get(), uint16_t(900 + i), 0), KZ_OK);
    if (i == 0) {
      // The name mixes a letter outside ASCII with three characters that XML must escape, so both
      // encoding and escaping are tested.
      ASSERT_EQ(KZInsertHighscore(t.get(), 12000, u"Zo\u00EB <&>", 0), 0);
    }
    // The ids run from 0x6830, which is 26672, to 26680; the last one is looked for in the text
    // below.
    ASSERT_EQ(KZWriteHighscoreTable(t.get(), uint16_t(0x6830 + i)), KZ_OK);
  }
  ASSERT_EQ(KZCloseSettings(), KZ_OK);
  const fs::path file = save / "Glintfall_2-Settings.save";
  std::string out;
  // xmllint reports problems on standard error, which capture() does not read, so it is merged
  // into the output. The next check then fails on a mere warning too.
  EXPECT_TRUE(capture("xmllint --noout '" + file.string() + "' 2>&1", out)) << out;
  EXPECT_TRUE(out.empty()) << out;
  // The values at 0 or empty are not there: user data, sort flag, version, default names.
  const std::string text = saveFileText(readFile(file));
  // The opening bracket in "<version" keeps the version attribute of an XML declaration from
  // counting as a match.
  for (const char* absent : {"userData", "sortDescending", "<version", "<N0", "<N1"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  // The length 000a is the 10 places of the table in hexadecimal, and the bytes C3 AB are U+00EB
  // in UTF-8.
  for (const char* present : {"<length value=\"000a\"", "<encodingVersion value=\"01\"",
                              "<lastHighscorePosition value=\"ffff\"",
                              "<scName ver=\"0\">Zo\xC3\xAB &lt;&amp;&gt;</scName>", "<hsTable-26680"})
    EXPECT_NE(text.find(present), std::string::npos) << present;
}

}  // namespace
