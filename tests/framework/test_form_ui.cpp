// UI routing: window message sequences into the key events a form sees, per device family, the
// program-wide keys, the volume keys, and the load screen that takes every key; the same sequences
// through a real form to a focused widget of its gadget handler, with the input method's
// composition text.
#include <gtest/gtest.h>

#include "form_test_support.h"
#include "gadget_test_support.h"
#include "headless/headless.h"
#include "kz_app_shell.h"
#include "test_application_fakes.h"
#include "backend.h"
#include "wce_audio.h"
#include "wce_window.h"

namespace {

using namespace form_test;

struct Recorder : CKZFForm {
  std::vector<std::string> keys;
  KZFResult answer = KZF_HANDLED;
  KZFResult onKey(KZFKeyEvent* e) override {
    keys.push_back(std::to_string(e->key) + (e->navigation ? "n" : "c"));
    return answer;
  }
};

struct Msg {
  uint32_t message;
  uint32_t wParam;
  uint32_t lParam = 0;
};

constexpr uint32_t kPocketPC = 0x0305, kSmartphone = 0x0405;

struct RoutingCase {
  const char* name;
  uint32_t platform;
  std::vector<Msg> msgs;
  std::vector<std::string> keys;
};

// Message sequences and the keys they make, as "<code>n" for a navigation key and "<code>c" for
// a character.
std::vector<RoutingCase> routingCases() {
  return {
      {"Enter and its character reach the form once", kPocketPC,
       {{WM_KEYDOWN, 13}, {WM_CHAR, 13}, {WM_KEYUP, 13}}, {"13n"}},
      {"arrows are navigation keys", kPocketPC, {{WM_KEYDOWN, 37}, {WM_KEYDOWN, 40}}, {"37n", "40n"}},
      {"a letter arrives as its character", kPocketPC, {{WM_KEYDOWN, 65}, {WM_CHAR, 97}}, {"97c"}},
      {"soft keys act on release; their character is swallowed", kPocketPC,
       {{WM_KEYDOWN, 112}, {WM_CHAR, 112}, {WM_KEYUP, 112}}, {"112n"}},
      {"the Pocket PC action key then Enter", kPocketPC, {{WM_KEYDOWN, 134}, {WM_KEYDOWN, 13}, {WM_CHAR, 13}},
       {"13n"}},
      {"on Smartphone any character after Enter is swallowed", kSmartphone,
       {{WM_KEYDOWN, 13}, {WM_CHAR, 97}, {WM_CHAR, 98}}, {"13n", "98c"}},
      {"Delete reaches the form as a character key", kPocketPC, {{WM_KEYDOWN, 46}}, {"46c"}},
      {"volume keys do not reach the form", kPocketPC, {{WM_KEYDOWN, 117}, {WM_KEYDOWN, 118}}, {}},
  };
}

void sendTo(CKZFUI* ui, const std::vector<Msg>& msgs) {
  for (const Msg& m : msgs) {
    KZFWindowMessage w{nullptr, m.message, m.wParam, m.lParam};
    // Each message's own answer is not what these tests look at; what reached the form is.
    (void)ui->onWindowMessage(&w);
  }
}

class UiTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    fakes::log().clear();
    addForm(1100, FormHeader().build());
    form = new Recorder();
    ASSERT_EQ(stack().pushForm(1100, std::unique_ptr<CKZFForm>(form), 0), 0);
  }
  void send(const std::vector<Msg>& msgs) { sendTo(ui, msgs); }
  fakes::Library library;
  Recorder* form = nullptr;
};

TEST_F(UiTest, MessageSequencesBecomeKeys) {
  for (const RoutingCase& c : routingCases()) {
    SCOPED_TRACE(c.name);
    form->keys.clear();
    ui->m_enterPressed = ui->m_softKeyPressed = 0;
    ui->m_platformCode = c.platform;
    send(c.msgs);
    EXPECT_EQ(form->keys, c.keys);
  }
}

TEST_F(UiTest, ProgramWideKeys) {
  send({{WM_KEYDOWN, 27}});
  EXPECT_EQ(fakes::countOf("lib.closeMainWindow"), 1);
  EXPECT_TRUE(form->keys.empty());
  send({{WM_KEYDOWN, 115}});
  EXPECT_EQ(fakes::countOf("lib.closeMainWindow"), 2);

  // A release of key 92 offers Escape to the form first.
  send({{WM_KEYUP, 92}});
  EXPECT_EQ(form->keys, (std::vector<std::string>{"27n"}));
  EXPECT_EQ(fakes::countOf("lib.closeMainWindow"), 2);
  form->answer = KZF_NOT_HANDLED;
  send({{WM_KEYUP, 92}});
  EXPECT_EQ(fakes::countOf("lib.closeMainWindow"), 3);
}

TEST_F(UiTest, VolumeKeysStepAndClampBothChannels) {
  wce::Backend backend{};
  backend.name = "volume";
  backend.audioDevices = [] { return 1; };
  wce::setBackend(&backend);
  struct Case {
    DWORD start;
    uint32_t key;
    DWORD expected;
  } cases[] = {{60000, 117, 65535}, {10000, 118, 0}, {20000, 117, 36384}};
  for (const Case& c : cases) {
    waveOutSetVolume(nullptr, c.start | (c.start << 16));
    send({{WM_KEYUP, c.key}});
    DWORD v = 0;
    waveOutGetVolume(nullptr, &v);
    EXPECT_EQ(v & 0xFFFF, c.expected);
    EXPECT_EQ(v >> 16, c.expected);
  }
  waveOutSetVolume(nullptr, 0xFFFFFFFF);
  wce::setBackend(nullptr);
}

TEST_F(UiTest, LoadScreenTakesEveryKey) {
  app.m_pLoadScreen = std::make_unique<fakes::LoadScreen>(&app);
  send({{WM_KEYDOWN, 13}, {WM_KEYDOWN, 38}, {WM_CHAR, 97}});
  EXPECT_EQ(ui->handleKey(40, 0, 1), KZF_HANDLED);
  EXPECT_TRUE(form->keys.empty());
  app.m_pLoadScreen.reset();
}

// A real form whose only widget, a focused recording gadget, sees every key that reaches the form,
// and a main window whose input method holds the composition text.
class UiWidgetTest : public gadget_test::GadgetTest {
 public:
  static LRESULT CALLBACK plainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }
  void SetUp() override {
    wce::headless::reset();
    GadgetTest::SetUp();
    WNDCLASSW wc{};
    wc.lpfnWndProc = plainProc;
    wc.lpszClassName = u"UiWidgetTest";
    RegisterClassW(&wc);
    window = CreateWindowExW(0, u"UiWidgetTest", u"Ui", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    KZGetShellState()->mainWindow = window;
    probe = add(gadget_test::definition(1, gadget_test::absoluteAt(0), gadget_test::absoluteAt(0)));
    root().setFocus(1);
  }
  void TearDown() override {
    KZGetShellState()->mainWindow = nullptr;
    if (window && IsWindow(window)) DestroyWindow(window);
    GadgetTest::TearDown();
    wce::headless::reset();
  }
  // The keys the gadget saw, in the routing table's notation.
  std::vector<std::string> keys() {
    std::vector<std::string> out;
    for (const std::string& s : gadget_test::seen())
      if (s.rfind("key1:", 0) == 0) out.push_back(s.substr(5));
    return out;
  }
  void reset(uint32_t platform) {
    gadget_test::seen().clear();
    probe->texts.clear();
    ui->m_enterPressed = ui->m_softKeyPressed = ui->m_textStarted = 0;
    ui->m_platformCode = platform;
  }
  fakes::Library library;
  HWND window = nullptr;
  gadget_test::Probe* probe = nullptr;
};

TEST_F(UiWidgetTest, MessageSequencesReachTheFocusedWidget) {
  for (const RoutingCase& c : routingCases()) {
    SCOPED_TRACE(c.name);
    reset(c.platform);
    sendTo(ui, c.msgs);
    EXPECT_EQ(keys(), c.keys);
  }
}

TEST_F(UiWidgetTest, CompositionTextIsCutTo99AndItsPlaceholderTakenBackOnSmartphone) {
  std::u16string composed;
  for (int i = 0; i < 150; ++i) composed += char16_t(u'a' + i % 26);
  const std::u16string cut = composed.substr(0, 99);
  struct Case {
    const char* name;
    uint32_t platform;
    std::vector<std::string> keysAfterCharacter;
  } cases[] = {
      // A placeholder space goes first; on Smartphone with Windows CE 5 the next character takes it
      // back with a backspace.
      {"Smartphone, Windows CE 5", kSmartphone, {"32c", "8c", "120c"}},
      {"Smartphone, Windows CE 4", 0x0404, {"32c", "120c"}},
      {"Pocket PC", kPocketPC, {"32c", "120c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset(c.platform);
    wce::headless::composition(composed);
    sendTo(ui, {{WM_IME_COMPOSITION, composed.back(), GCS_COMPSTR}, {WM_IME_COMPOSITION, composed.back(), GCS_COMPSTR}});
    ASSERT_EQ(probe->texts.size(), 2u);
    EXPECT_EQ(probe->texts[0], cut);
    EXPECT_EQ(keys(), (std::vector<std::string>{"32c"}));  // one placeholder for the whole composition
    // The end of the composition hands the text over once more, after a null.
    sendTo(ui, {{WM_IME_ENDCOMPOSITION, 0}});
    ASSERT_EQ(probe->texts.size(), 4u);
    EXPECT_EQ(probe->texts[2], u"(null)");
    EXPECT_EQ(probe->texts[3], cut);
    sendTo(ui, {{WM_CHAR, 'x'}});
    EXPECT_EQ(keys(), c.keysAfterCharacter);
  }
}

}  // namespace
