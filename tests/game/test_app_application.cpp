// The game's application: its configuration block, the class tags that saved stacks name, the
// frame pacing between busy and quiet frames, the shared quit command, and the screen modes.
#include <gtest/gtest.h>

#include <cstring>

#include "../framework/form_test_support.h"
#include "app_application.h"
#include "app_form_user.h"
#include "app_load_screen.h"
#include "app_preferences.h"
#include "board.h"
#include "game_fakes.h"
#include "game_harness.h"
#include "kz_app_shell.h"
#include "kz_screen.h"
#include "kzf_audio_manager.h"
#include "kzf_bridge.h"
#include "player_test_support.h"

namespace {

struct Pacing {
  // The replacement lambda captures nothing, so the period it receives goes into this static. It
  // is shared by all instances and not cleared between them.
  static int16_t& period() {
    static int16_t p = 0;
    return p;
  }
  // This copy is made before the constructor body replaces the call, so the destructor can put the
  // whole table back.
  KZFLibraryCalls saved = KZFGetLibraryCalls();
  Pacing() {
    KZFGetLibraryCalls().setTimerPeriod = [](int16_t p) { period() = p; };
  }
  ~Pacing() { KZFGetLibraryCalls() = saved; }
};

TEST(AppApplication, ConfigurationBlock) {
  KZAppConfiguration c{};
  ASSERT_EQ(AppGetConfiguration(&c), 0);
  EXPECT_EQ(c.registryKeyIdA, 7423);
  EXPECT_EQ(c.registryKeyIdB, 7422);
  EXPECT_EQ(c.titleId, 7420);
  EXPECT_EQ(c.classNameId, 7421);
  EXPECT_EQ(c.menuBarId, 7800);
  EXPECT_EQ(c.creatorCode, KZMakeTypeCode("KzG2"));
  EXPECT_EQ(c.blobTableLength, 2000);
  EXPECT_EQ(c.blobSetTableLength, 50);
  EXPECT_EQ(c.planeTableLength, 35);
  // The assertion stops the test before a null pointer is called on the next line.
  ASSERT_NE(c.menuBarCallback, nullptr);
  EXPECT_EQ(c.menuBarCallback(nullptr), 0);
}

TEST(AppApplication, TagsCreateTheirClasses) {
  CAppApplication app;
  ASSERT_EQ(app.registerClasses(), 0);
  // Each tag is paired with a dynamic_cast, so a tag registered for the wrong class fails even
  // though create returned an object.
  struct Case {
    const char* tag;
    bool (*is)(CKZFObject*);
  } cases[] = {
      {"frmgame", [](CKZFObject* o) { return dynamic_cast<CAppGameForm*>(o) != nullptr; }},
      {"frmuser", [](CKZFObject* o) { return dynamic_cast<CAppUserForm*>(o) != nullptr; }},
      {"objbrd", [](CKZFObject* o) { return dynamic_cast<CBoard*>(o) != nullptr; }},
      {"objeman", [](CKZFObject* o) { return dynamic_cast<CEffectsManager*>(o) != nullptr; }},
      {"objlht", [](CKZFObject* o) { return dynamic_cast<CEffectLightning*>(o) != nullptr; }},
      {"objbscr", [](CKZFObject* o) { return dynamic_cast<CBouncyScore*>(o) != nullptr; }},
      {"objtwnk", [](CKZFObject* o) { return dynamic_cast<CLittleTwinkle*>(o) != nullptr; }},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<CKZFObject> o = app.m_classes.create(c.tag);
    EXPECT_TRUE(o && c.is(o.get())) << c.tag;
  }
  EXPECT_EQ(app.m_classes.create("frmnone"), nullptr);
}

TEST(AppApplication, FramePacingFollowsTheBoard) {
  Pacing pacing;
  CAppApplication app;
  // Frames 1 to 24 after a board step keep the period at 2, and the 25th changes it to 10.
  for (int i = 0; i < 24; ++i) app.paceFrame();
  EXPECT_EQ(Pacing::period(), 2);
  app.paceFrame();
  EXPECT_EQ(Pacing::period(), 10);
  app.paceFrame();
  // The 26th call leaves the counter at 25, so the idle count does not run on during a long quiet
  // spell.
  EXPECT_EQ(app.m_framesSinceLoadStep, 25u);
  app.clearIdleFrames();  // a board step
  app.paceFrame();
  EXPECT_EQ(Pacing::period(), 2);
}

TEST(AppApplication, QuitAndUnknownCommands) {
  CAppApplication app;
  // Quitting raises a flag and reports the command as handled; the application object stays usable
  // for the next call.
  EXPECT_EQ(app.handleCommand(1001), KZF_HANDLED);
  EXPECT_EQ(app.m_exitRequested, 1);
  EXPECT_EQ(app.handleCommand(4242), KZF_NOT_HANDLED);
}

// Each music state plays its own song order; the same state again restarts nothing unless forced.
// (Without a loaded song the manager only keeps the order it was asked for.)
TEST(AppApplication, MusicStatesPlayTheirSongOrders) {
  CAppApplication app;
  app.m_pPreferences = std::make_unique<CAppPreferences>(&app);
  auto* audio = new CKZFAudioManager(&app);
  app.m_pAudio.reset(audio);
  // The rows share one application, so their order matters: each call is judged against the state
  // the row before it left. Rows 2 and 3 repeat state 4, first unforced (77 stays), then forced
  // (back to order 0). The last row asks for state 4 again after state 1, and so it plays without
  // force.
  struct Case {
    uint32_t state;
    uint8_t force;
    int16_t before;  // the order the manager holds before the call
    int16_t after;
  } cases[] = {
      {4, 0, -1, 0},   {4, 0, 77, 77}, {4, 1, 77, 0},    {5, 0, -1, 120}, {2, 0, -1, 201},
      {3, 0, -1, 140}, {3, 0, 77, 77}, {0, 0, 77, -1}, {1, 0, 77, 77},  {4, 0, -1, 0},
  };
  for (const Case& c : cases) {
    // Planting a known order first shows whether setMusic touched the manager: 77 still there
    // afterwards means it did not.
    audio->playSongFrom(c.before);
    app.setMusic(c.state, c.force);
    EXPECT_EQ(audio->getSongPosition(), c.after) << "state " << c.state << " force " << int(c.force);
    EXPECT_EQ(app.getPreferences()->getMusicState(), c.state);
  }
  app.m_pAudio.reset();
}

// The demonstration plays its sounds unless the profile keeps the screensaver silent.
TEST(AppApplication, TheDemonstrationSoundsFollowTheSilentFlag) {
  // Declared outside the inner block, so that the resource manager and the layout table outlast
  // the application and its forms.
  player_test::MemoryForms forms;
  {
    CAppApplication app;
    auto* graphics = new form_test::Graphics();
    graphics->setParent(&app);
    app.m_pGraphics.reset(graphics);
    auto* ui = new CKZFUI(&app);
    app.m_pUI.reset(ui);
    ASSERT_EQ(ui->init(), 0);
    // The profile has to be on the stack first, because the game form refuses to open without one.
    ASSERT_EQ(ui->getFormHandler()->pushForm(1190, std::unique_ptr<CKZFForm>(new CAppUserForm()), 0), 0);
    auto* form = new CAppGameForm();
    ASSERT_EQ(ui->getFormHandler()->pushForm(1010, std::unique_ptr<CKZFForm>(form), 0), 0);
    fakes::Profile profile;
    // The form now asks this fake, whose silent flag the test can flip, in place of the profile
    // below it.
    form->m_pProfile = &profile;
    form->m_level.m_mode = GameMode::Demo;
    app.playSound(SoundId::Match, 8, 0, 256, 30);
    EXPECT_EQ(app.m_soundsAsked, 1u);
    profile.silent = true;
    app.playSound(SoundId::Match, 8, 0, 256, 30);
    EXPECT_EQ(app.m_soundsAsked, 1u);
    // The silent flag is still set here, yet the count goes from 1 to 2: the flag does not mute a
    // standard game.
    form->m_level.m_mode = GameMode::Standard;
    app.playSound(SoundId::Match, 8, 0, 256, 30);
    EXPECT_EQ(app.m_soundsAsked, 2u);
    // The fake profile was declared after the application and is destroyed before it, so the form
    // that points at it is removed now.
    app.m_pUI.reset();
    app.m_pGraphics.reset();
  }
}

TEST(AppApplication, ScreenModes) {
  CAppApplication app;
  const KZGraphicsModeEntry* table = nullptr;
  ASSERT_EQ(app.getScreenModeTable(&table), 10);
  EXPECT_EQ(table[7].modeId, 91);
  EXPECT_EQ(table[7].width, 800);
  EXPECT_EQ(table[7].height, 480);
  EXPECT_NE(app.selectScreenMode(68), nullptr);
  EXPECT_EQ(app.selectScreenMode(65), nullptr);  // the framework's mode, not the game's
}

}  // namespace

namespace {

TEST(AppFontManager, MetricsComeFromTheLayoutPerFont) {
  int16_t layout[408] = {};
  // Each entry holds its own index, so a metric that comes back names the layout slot it was read
  // from.
  for (int e = 380; e < 400; ++e) layout[e] = int16_t(e);
  const int16_t* previous = kzfLayout;
  kzfLayout = layout;
  CAppFontManager fonts(nullptr);
  struct Case {
    uint16_t font;
    int16_t b, a, width, spacing;
  } cases[] = {{1, 396, 397, 398, 399},   {146, 391, 392, 393, 394}, {291, 385, 386, 387, 388},
               {1800, 385, 386, 387, 388}, {436, 380, 381, 382, 383}, {437, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(fonts.getSpareMetricB(c.font), c.b) << c.font;
    EXPECT_EQ(fonts.getSpareMetricA(c.font), c.a) << c.font;
    EXPECT_EQ(fonts.getGlyphWidth(c.font), c.width) << c.font;
    EXPECT_EQ(fonts.getCharSpacing(c.font), c.spacing) << c.font;
  }
  // The table is a local array, so the global pointer must not keep pointing at it once the test
  // returns.
  kzfLayout = previous;
  // The glyph string: 144 characters, with the second 'î' at position 133 never found first.
  EXPECT_EQ(std::u16string(kAppGlyphString).size(), 144u);
  EXPECT_EQ(kAppGlyphString[133], u'\u00EE');
  EXPECT_EQ(std::u16string(kAppGlyphString).find(u'\u00EE'), 108u);
}

// Records the gadget ids and answers handled for event code 1 alone, so the key test can tell
// which keys became events.
struct Shoulder : CAppShoulderForm {
  std::vector<uint16_t> gadgets;
  KZFResult onGadgetEvent(KZFGadgetEvent* e) override {
    gadgets.push_back(e->gadgetId);
    return e->code == 1 ? KZF_HANDLED : KZF_NOT_HANDLED;
  }
};

TEST(AppShoulderForm, SoftKeysBecomeButtonEvents) {
  Shoulder form;
  KZFKeyEvent left{112, 0, 1}, right{113, 0, 1}, typed{112, 0, 0}, other{13, 0, 1};
  EXPECT_EQ(form.onKey(&left), KZF_HANDLED);
  EXPECT_EQ(form.onKey(&right), KZF_HANDLED);
  EXPECT_EQ(form.onKey(&typed), KZF_NOT_HANDLED);  // a character 'p', not the soft key
  EXPECT_EQ(form.onKey(&other), KZF_NOT_HANDLED);
  // Four keys went in and two ids came out, so the refused keys raised no gadget event at all.
  EXPECT_EQ(form.gadgets, (std::vector<uint16_t>{7, 8}));
}

}  // namespace
