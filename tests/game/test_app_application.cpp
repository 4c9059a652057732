// The game's application: its configuration block, the class tags that saved stacks name, the
// frame pacing between busy and quiet frames, the shared quit command, and the screen modes.
#include <gtest/gtest.h>

#include <cstring>

#include "app_application.h"
#include "board.h"
#include "kz_app_shell.h"
#include "kz_screen.h"
#include "kzf_bridge.h"

namespace {

struct Pacing {
  static int16_t& period() {
    static int16_t p = 0;
    return p;
  }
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
  ASSERT_NE(c.menuBarCallback, nullptr);
  EXPECT_EQ(c.menuBarCallback(nullptr), 0);
}

TEST(AppApplication, TagsCreateTheirClasses) {
  CAppApplication app;
  ASSERT_EQ(app.registerClasses(), 0);
  struct Case {
    const char* tag;
    bool (*is)(CKZFObject*);
  } cases[] = {
      {"frmgame", [](CKZFObject* o) { return dynamic_cast<CAppGameForm*>(o) != nullptr; }},
      {"objbrd", [](CKZFObject* o) { return dynamic_cast<CBoard*>(o) != nullptr; }},
      {"objeman", [](CKZFObject* o) { return dynamic_cast<CEffectsManager*>(o) != nullptr; }},
      {"objlht", [](CKZFObject* o) { return dynamic_cast<CEffectLightning*>(o) != nullptr; }},
      {"objbscr", [](CKZFObject* o) { return dynamic_cast<CBouncyScore*>(o) != nullptr; }},
      {"objtwnk", [](CKZFObject* o) { return dynamic_cast<CLittleTwinkle*>(o) != nullptr; }},
  };
  for (const Case& c : cases) {
    CKZFObject* o = app.m_classes.create(c.tag);
    EXPECT_TRUE(o && c.is(o)) << c.tag;
    delete o;
  }
  EXPECT_EQ(app.m_classes.create("frmnone"), nullptr);
}

TEST(AppApplication, FramePacingFollowsTheBoard) {
  Pacing pacing;
  CAppApplication app;
  for (int i = 0; i < 24; ++i) app.paceFrame();
  EXPECT_EQ(Pacing::period(), 2);
  app.paceFrame();
  EXPECT_EQ(Pacing::period(), 10);
  app.paceFrame();
  EXPECT_EQ(app.m_framesSinceLoadStep, 25u);
  app.clearIdleFrames();  // a board step
  app.paceFrame();
  EXPECT_EQ(Pacing::period(), 2);
}

TEST(AppApplication, QuitAndUnknownCommands) {
  CAppApplication app;
  EXPECT_EQ(app.handleCommand(1001), KZF_HANDLED);
  EXPECT_EQ(app.m_exitRequested, 1);
  EXPECT_EQ(app.handleCommand(4242), KZF_NOT_HANDLED);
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
