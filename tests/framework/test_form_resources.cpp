// The built form resources and their compiler: the in-game screen's 'aFRM' from assets/forms
// opens as a full-screen form that covers the screen in every screen size, and the compiler
// refuses sources that would make a malformed or out-of-table form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "form_test_support.h"
#include "formc_test_support.h"
#include "kzf_form_core.h"

namespace {

using namespace form_test;
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty result and no error, so callers have to check the
// size or emptiness themselves.
Bytes readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class BuiltFormTest : public FormTest {};

TEST_F(BuiltFormTest, GameScreenCoversTheScreenInEveryMode) {
  Bytes bytes = readFile(fs::path(GLINTFALL_BINARY_DIR) / "forms" / "aFRM-1010.bin");
  // Stops here if the build did not produce the resource; otherwise each size below would fail for
  // the same reason.
  ASSERT_FALSE(bytes.empty());
  addForm(1010, bytes);
  const int sizes[10][2] = {{240, 240}, {240, 320}, {320, 240}, {320, 320}, {480, 640},
                            {640, 480}, {480, 800}, {800, 480}, {240, 400}, {400, 240}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]));
    // The size has to be set before the push, because the form works out its rectangles while it
    // opens.
    graphics->width = uint16_t(s[0]);
    graphics->height = uint16_t(s[1]);
    auto* f = new CKZFForm();
    ASSERT_EQ(stack().pushForm(1010, std::unique_ptr<CKZFForm>(f), 0), 0);
    EXPECT_NE(dynamic_cast<CKZFFormCoreIForm*>(f->m_pCore.get()), nullptr);
    EXPECT_EQ(f->m_formRect.x, 0);
    EXPECT_EQ(f->m_formRect.y, 0);
    EXPECT_EQ(f->m_formRect.width, s[0]);
    EXPECT_EQ(f->m_formRect.height, s[1]);
    EXPECT_EQ(f->m_contentWidth, s[0]);
    // Fully opaque, so nothing underneath shows through the game screen.
    EXPECT_EQ(f->m_backgroundAlpha, 255);
    // closeAll only marks the form and the update removes it, so the next size starts with an
    // empty stack. After the update f no longer points to a form.
    stack().closeAll();
    stack().update();
  }
}

TEST(FormCompiler, RefusesBadSources) {
  // The process id keeps test runs that go on at the same time out of each other's directories.
  fs::path dir = fs::temp_directory_path() / ("formc-test-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string formc = std::string(GLINTFALL_BINARY_DIR) + "/tools/formc/formc";
  struct Case {
    const char* name;
    const char* xml;
    // The expected exit code: 0 for a source that compiles, 1 for a refusal. A shell that cannot
    // find the compiler gives 127, so a missing tool does not pass as a refusal.
    int status;
  } cases[] = {
      {"a plain dialog", "<forms><form id='1100' width='10' height='none'/></forms>", 0},
      {"a width beyond the layout table", "<forms><form id='1100' width='408'/></forms>", 1},
      {"a byte field over 255", "<forms><form id='1100'><frame alpha='256'/></form></forms>", 1},
      {"a widget without an id", "<forms><form id='1100'><gadgets><button/></gadgets></form></forms>", 1},
      {"two forms with one id", "<forms><form id='7'/><form id='7'/></forms>", 1},
      {"a colour that is not one", "<forms><form id='1'><background colour='red'/></form></forms>", 1},
      {"broken XML", "<forms><form id='1'></forms>", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the compiler reads it.
    std::ofstream(dir / "f.xml") << c.xml;
    // The output directory comes first, then the source. Error text is dropped because this test
    // looks at the exit code alone.
    std::string cmd = formc + " " + dir.string() + " " + (dir / "f.xml").string() + " 2>/dev/null";
    int rc = std::system(cmd.c_str());
    // std::system returns a wait status, not the exit code itself, so the code has to be
    // extracted.
    EXPECT_EQ(WEXITSTATUS(rc), c.status);
  }
  // The dialog's header: 45 bytes of fields, then font, focus and no widgets.
  std::ofstream(dir / "f.xml") << "<forms><form id='1100' width='10' height='none' menu='20'/></forms>";
  ASSERT_EQ(std::system((formc + " " + dir.string() + " " + (dir / "f.xml").string()).c_str()), 0);
  Bytes b = readFile(dir / "aFRM-1100.bin");
  // 45 bytes of fields plus two bytes each for font, focus and widget count make 51.
  ASSERT_EQ(b.size(), 51u);
  // Big-endian pairs: width entry 10, then 0xFFFF for the height 'none', then menu 20, then zero.
  // 0xFFFF is the value that makes the form take its height from its widgets when it opens.
  EXPECT_EQ(Bytes(b.begin() + 37, b.begin() + 45), (Bytes{0, 10, 0xFF, 0xFF, 0, 20, 0, 0}));
  fs::remove_all(dir);
}

TEST(FormCompiler, RefusesBadWidgetsNamingThemAndWritesNothing) {
  std::string nine;
  // The groups get ids 20 to 28, each inside the one before. Group 28 is the ninth level, one more
  // than allowed, so it is the one the message has to name.
  for (int i = 0; i < 9; ++i) nine += "<group id='" + std::to_string(20 + i) + "' x='0' y='0'>";
  nine += "<label id='40' x='0' y='0'/>";
  for (int i = 0; i < 9; ++i) nine += "</group>";
  struct Case {
    const char* name;
    std::string gadgets;
    // The text expected after "form 1100, ". It starts with the id and type of the offending
    // widget, so a refusal for another reason or of another widget fails the case.
    std::string message;
  } cases[] = {
      {"an unknown type", "<slider id='1' x='0' y='0'/>", "gadget 1 (slider): unknown gadget type"},
      {"entry 408", "<label id='2' x='408' y='0'/>", "gadget 2 (label): attribute x names layout entry 408"},
      {"an entry name the layout does not have", "<label id='2' x='no_such_entry' y='0'/>",
       "gadget 2 (label): attribute x=\"no_such_entry\""},
      {"a navigation link to no gadget", "<button id='3' x='0' y='0' navDown='9'/>",
       "gadget 3 (button): navDown 9 names no gadget of the form"},
      {"a navigation link to a label", "<button id='3' x='0' y='0' navDown='4'/><label id='4' x='0' y='0'/>",
       "gadget 3 (button): navDown 4 names a gadget that can never take the focus"},
      {"groups nested nine deep", nine, "gadget 28 (group): groups are nested more than 8 deep"},
      {"an anchor to a later widget", "<label id='5' x='0' xAnchor='6' y='0'/><label id='6' x='0' y='0'/>",
       "gadget 5 (label): xAnchor 6 is no earlier widget of its group"},
      {"an unknown attribute", "<label id='7' x='0' y='0' colour='1,2,3'/>", "gadget 7 (label): unknown attribute colour"},
      {"two widgets of one id", "<label id='7' x='0' y='0'/><divider id='7' x='0' y='0'/>",
       "gadget 7 (divider): the id is taken"},
      {"a size that must be given", "<list id='8' x='0' y='0'/>", "gadget 8 (list): attribute width of <list> is missing"},
      {"a key outside a keyboard", "<label id='9' x='0' y='0'><key/></label>", "gadget 9 (label): <key> does not belong"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A good form comes first: it is not written either.
    formc_test::Compiled compiled = formc_test::compileForms(
        "<forms><form id='1000'/><form id='1100' width='10'><gadgets>" + c.gadgets + "</gadgets></form></forms>");
    EXPECT_EQ(compiled.status, 1);
    // A substring search, so the compiler may put more text before and after. The full message is
    // printed on a mismatch.
    EXPECT_NE(compiled.message.find("form 1100, " + c.message), std::string::npos) << compiled.message;
    // Form 1000 is valid and comes first, so this holds only if no output is written until the
    // whole source has been accepted.
    EXPECT_FALSE(compiled.wroteAnything);
  }
}

}  // namespace
