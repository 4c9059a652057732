// UI routing: window message sequences into the key events a form sees, per device family, the
// program-wide keys, the volume keys, and the load screen that takes every key.
#include <gtest/gtest.h>

#include "form_test_support.h"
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
};

class UiTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    fakes::log().clear();
    addForm(1100, FormHeader().build());
    form = new Recorder();
    ASSERT_EQ(stack().pushForm(1100, std::unique_ptr<CKZFForm>(form), 0), 0);
  }
  void send(const std::vector<Msg>& msgs) {
    for (const Msg& m : msgs) {
      KZFWindowMessage w{nullptr, m.message, m.wParam, 0};
      ui->onWindowMessage(&w);
    }
  }
  fakes::Library library;
  Recorder* form = nullptr;
};

TEST_F(UiTest, MessageSequencesBecomeKeys) {
  constexpr uint32_t kPocketPC = 0x0305, kSmartphone = 0x0405;
  struct Case {
    const char* name;
    uint32_t platform;
    std::vector<Msg> msgs;
    std::vector<std::string> keys;
  };
  std::vector<Case> cases = {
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
  for (const Case& c : cases) {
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

}  // namespace
