// Error reports: each start-up failure shows its own message resource, a message without its four
// fields shows nothing, the fields choose the icon, buttons and result, an application that
// handles the error silences it; and the facade's replace-all within its buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless/headless.h"
#include "kz_app_shell.h"
#include "kz_error.h"
#include "wce.h"
#include "wce_device.h"

namespace {

using wce::BoxIcon;
using wce::headless::messageBoxes;

class ErrorReports : public ::testing::Test {
 protected:
  void SetUp() override {
    wce::headless::reset();
    KZRegisterProgramStrings();
  }
  void TearDown() override {
    KZSetAppCallbacks(KZGetNoAppCallbacks());
    KZRegisterProgramStrings();
  }
};

TEST_F(ErrorReports, EachStartUpFailureShowsItsMessage) {
  struct Case {
    KZErrorCode code;
    const char16_t* title;  // null: nothing is shown
    int16_t result;
  } cases[] = {
      {KZ_ERR_OTHER_INSTANCE, nullptr, 1},
      {KZ_ERR_SILENT_STOP, nullptr, 1},
      {KZ_ERR_TABLE_FULL, u"More memory required", 1},
      {KZ_ERR_NO_MEMORY, u"More memory required", 1},
      {KZ_ERR_NO_STORAGE, u"More memory required", 1},
      {KZ_ERR_GRAPHICS_DB, u"Graphics database failed", 1},
      {KZ_ERR_DEPTH_UNSUPPORTED, u"Display not supported", 1},
      {KZ_ERR_NO_PLANE, u"Application Error", 2},
      {KZ_ERR_FAILED, u"Application Error", 2},
  };
  for (const Case& c : cases) {
    wce::headless::reset();
    EXPECT_EQ(KZOnError(c.code), c.result) << c.code;
    if (c.title == nullptr) {
      EXPECT_TRUE(messageBoxes().empty()) << c.code;
      continue;
    }
    ASSERT_EQ(messageBoxes().size(), 1u) << c.code;
    EXPECT_EQ(messageBoxes()[0].title, c.title) << c.code;
    EXPECT_EQ(messageBoxes()[0].icon, BoxIcon::Error);
    EXPECT_EQ(messageBoxes()[0].buttons, std::vector<std::string>{"OK"});  // "Exit" gives one OK
  }
  // The heap message is the one about hacks and network connections, not the free-memory one.
  wce::headless::reset();
  KZOnError(KZ_ERR_NO_MEMORY);
  ASSERT_EQ(messageBoxes().size(), 1u);
  EXPECT_NE(messageBoxes()[0].text.find(u"heap memory"), std::u16string::npos);
}

TEST_F(ErrorReports, AMessageWithoutItsFourFieldsShowsNothing) {
  // The heap-memory message as a three-field string (no title): nothing can be shown.
  static const wce::ProgramString threeFields[] = {
      {KZ_MSG_NO_HEAP_MEMORY, u"ERROR|This game requires more free heap memory.|Exit"}};
  wce::setProgramStrings(threeFields, 1);
  EXPECT_EQ(KZOnError(KZ_ERR_NO_MEMORY), 1);
  EXPECT_TRUE(messageBoxes().empty());
  EXPECT_EQ(KZShowMessage(KZ_MSG_NO_HEAP_MEMORY), 0xFFFF);

  static const wce::ProgramString fourFields[] = {
      {KZ_MSG_NO_HEAP_MEMORY, u"ERROR|More memory required|This game requires more free heap memory.|Exit"}};
  wce::setProgramStrings(fourFields, 1);
  EXPECT_EQ(KZOnError(KZ_ERR_NO_MEMORY), 1);
  ASSERT_EQ(messageBoxes().size(), 1u);
  EXPECT_EQ(messageBoxes()[0].text, u"This game requires more free heap memory.");
}

TEST_F(ErrorReports, MessageFieldsChooseIconButtonsAndResult) {
  static const wce::ProgramString strings[] = {
      {1, u"WARNING|Careful|Really?|YesNo"},
      {2, u"ERROR|Broken|It broke.|Exit"},
      {3, u"confirmation|Sure|Go on?|OKCancel"},
      {4, u"information|Note|Noted.|OK"},
      {5, u"NOTICE|Plain|No icon.|okcancel"},  // unknown type: no icon; button words are exact
      {6, u"ERROR|Only two"},
      {7, u"INFORMATION|Empty text||OK"},
  };
  wce::setProgramStrings(strings, sizeof(strings) / sizeof(strings[0]));
  struct Case {
    uint16_t id;
    int answer;
    uint16_t result;
    BoxIcon icon;
    std::vector<std::string> buttons;
  } cases[] = {
      {1, 0, 0, BoxIcon::Warning, {"Yes", "No"}},
      {1, 1, 1, BoxIcon::Warning, {"Yes", "No"}},
      {1, -1, 0xFFFF, BoxIcon::Warning, {"Yes", "No"}},
      {2, 0, 0, BoxIcon::Error, {"OK"}},
      {3, 1, 1, BoxIcon::Question, {"OK", "Cancel"}},
      {4, 0, 0, BoxIcon::Information, {"OK"}},
      {5, 0, 0, BoxIcon::None, {"OK"}},
      {7, 0, 0, BoxIcon::Information, {"OK"}},
  };
  for (const Case& c : cases) {
    wce::headless::reset();
    wce::headless::answerMessageBox(c.answer);
    EXPECT_EQ(KZShowMessage(c.id), c.result) << c.id << " answer " << c.answer;
    ASSERT_EQ(messageBoxes().size(), 1u);
    EXPECT_EQ(messageBoxes()[0].icon, c.icon) << c.id;
    EXPECT_EQ(messageBoxes()[0].buttons, c.buttons) << c.id;
  }
  wce::headless::reset();
  EXPECT_EQ(KZShowMessage(6), 0xFFFF);
  EXPECT_EQ(KZShowMessage(99), 0xFFFF);  // no such string
  EXPECT_TRUE(messageBoxes().empty());
}

TEST_F(ErrorReports, AnApplicationThatHandlesTheErrorSilencesIt) {
  KZAppCallbacks app = KZGetNoAppCallbacks();
  app.appOnError = [](int32_t) -> KZAppResult { return KZ_APP_HANDLED; };
  KZSetAppCallbacks(app);
  EXPECT_EQ(KZOnError(KZ_ERR_FAILED), 1);
  EXPECT_TRUE(messageBoxes().empty());
}

// The content build registers the program's strings before WinMain, which puts the library's own
// table in their place: the high-score defaults among them stay readable.
TEST_F(ErrorReports, TheHighscoreDefaultsStayBesideTheLibrarysStrings) {
  const wce::ProgramString content[] = {
      {900, u"10\nRUBY,10000\n"}, {908, u"1\nA,1\n"}, {909, u"not a default"}, {KZ_MSG_NO_STORAGE, u"content"}};
  wce::setProgramStrings(content, 4);
  for (int registration = 0; registration < 2; ++registration) {
    KZRegisterProgramStrings();
    WCHAR text[64];
    ASSERT_GT(LoadStringW(nullptr, 900, text, 64), 0) << registration;
    EXPECT_EQ(std::u16string(text), u"10\nRUBY,10000\n");
    ASSERT_GT(LoadStringW(nullptr, 908, text, 64), 0) << registration;
    EXPECT_EQ(std::u16string(text), u"1\nA,1\n");
    EXPECT_EQ(LoadStringW(nullptr, 909, text, 64), 0) << registration;
    ASSERT_GT(LoadStringW(nullptr, KZ_MSG_NO_STORAGE, text, 64), 0);
    EXPECT_EQ(std::u16string(text).substr(0, 6), u"ERROR|") << "the library's own message";
    ASSERT_GT(LoadStringW(nullptr, 7420, text, 64), 0);
  }
  wce::setProgramStrings(nullptr, 0);
}

TEST(Facade, ReplaceAllTurnsSpacesIntoUnderscoresWithinItsBuffer) {
  WCHAR name[32] = u"Ann Lee Smith";
  EXPECT_EQ(KZReplaceAll(name, 32, u" ", u"_"), 2);
  EXPECT_EQ(std::u16string(name), u"Ann_Lee_Smith");

  WCHAR loop[32] = u"a a";
  EXPECT_EQ(KZReplaceAll(loop, 32, u" ", u"  "), 1);  // a replacement holding the needle still ends
  EXPECT_EQ(std::u16string(loop), u"a  a");

  WCHAR small[8] = u"a b c";
  EXPECT_EQ(KZReplaceAll(small, 8, u" ", u"___"), -1);
  EXPECT_EQ(std::u16string(small), u"a b c");  // left whole rather than cut
  EXPECT_EQ(KZStrNCompare(u"abcd", u"abce", 3), 0);
  EXPECT_EQ(KZStrNCompare(u"abcd", u"abce", 4), -1);
}

}  // namespace
