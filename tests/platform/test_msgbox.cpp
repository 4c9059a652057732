// Message boxes on the headless backend: the type's buttons and icon, the scripted answers taken in
// order (then the first button), and a button set that is not offered showing nothing.
#include "window_fixture.h"

using wce::BoxIcon;

TEST(MessageBox, TypeGivesButtonsAndIconAndTheChoiceGivesTheId) {
  struct Case {
    UINT type;
    int answer;  // button index the user chose; -1 closes the box
    int result;
    std::vector<std::string> buttons;
    BoxIcon icon;
  } cases[] = {
      {MB_OK, 0, IDOK, {"OK"}, BoxIcon::None},
      {MB_OK | MB_ICONHAND, -1, IDOK, {"OK"}, BoxIcon::Error},
      {MB_OKCANCEL | MB_ICONQUESTION, 0, IDOK, {"OK", "Cancel"}, BoxIcon::Question},
      {MB_OKCANCEL | MB_ICONQUESTION | MB_SETFOREGROUND | MB_TOPMOST, 1, IDCANCEL, {"OK", "Cancel"}, BoxIcon::Question},
      {MB_OKCANCEL, -1, IDCANCEL, {"OK", "Cancel"}, BoxIcon::None},
      {MB_YESNO | MB_ICONEXCLAMATION, 0, IDYES, {"Yes", "No"}, BoxIcon::Warning},
      {MB_YESNO | MB_ICONASTERISK, 1, IDNO, {"Yes", "No"}, BoxIcon::Information},
      {MB_YESNO, -1, 0, {"Yes", "No"}, BoxIcon::None},
  };
  for (const Case& c : cases) {
    wce::headless::reset();
    wce::headless::answerMessageBox(c.answer);
    EXPECT_EQ(MessageBoxW(nullptr, u"Text", u"Title", c.type), c.result) << c.type;
    ASSERT_EQ(wce::headless::messageBoxes().size(), 1u);
    const auto& shown = wce::headless::messageBoxes()[0];
    EXPECT_EQ(shown.title, u"Title");
    EXPECT_EQ(shown.text, u"Text");
    EXPECT_EQ(shown.buttons, c.buttons) << c.type;
    EXPECT_EQ(shown.icon, c.icon) << c.type;
  }
}

TEST(MessageBox, AnswersAreTakenInOrderAndThenTheFirstButton) {
  wce::headless::reset();
  wce::headless::answerMessageBox(1);
  wce::headless::answerMessageBox(1);
  EXPECT_EQ(MessageBoxW(nullptr, u"1", u"", MB_YESNO), IDNO);
  EXPECT_EQ(MessageBoxW(nullptr, u"2", u"", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBoxW(nullptr, u"3", u"", MB_YESNO), IDYES);
  EXPECT_EQ(wce::headless::messageBoxes().size(), 3u);
  EXPECT_EQ(wce::headless::messageBoxes()[2].answer, 0);
}

TEST(MessageBox, AnUnsupportedButtonSetShowsNothing) {
  wce::headless::reset();
  EXPECT_EQ(MessageBoxW(nullptr, u"Retry?", u"", 0x5 /* retry, cancel */), 0);
  EXPECT_TRUE(wce::headless::messageBoxes().empty());
}
