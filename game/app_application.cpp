// The game's application: configuration, class registration, start-up, frame pacing, deferred
// actions, shared menu commands and the services game objects ask for.
#include "app_application.h"

#include <cstring>
#include <new>

#include "board.h"
#include "effects_manager.h"
#include "game_harness.h"
#include "gem.h"
#include "hint_arrow.h"
#include "hints.h"
#include "kz_app_shell.h"
#include "kz_fill.h"
#include "kz_resource_manager.h"
#include "kz_screen.h"
#include "kz_system.h"
#include "kzf_form_handler.h"
#include "kzf_ui.h"
#include "kzf_utils.h"
#include "level.h"
#include "move_log.h"
#include "puzzle_data.h"

namespace {

constexpr uint16_t kProfileForm = 1190;

// The game's screen modes: every one 16 bits, usable on any device.
constexpr KZGraphicsModeEntry kModes[10] = {
    {67, 16, 240, 240, 0, {}}, {68, 16, 240, 320, 0, {}}, {69, 16, 320, 240, 0, {}}, {70, 16, 320, 320, 0, {}},
    {74, 16, 480, 640, 0, {}}, {75, 16, 640, 480, 0, {}}, {90, 16, 480, 800, 0, {}}, {91, 16, 800, 480, 0, {}},
    {92, 16, 240, 400, 0, {}}, {93, 16, 400, 240, 0, {}},
};

// Seam until the graphics manager lands: the mode of the device's screen size (240 x 320 when
// none matches) with its size, and no drawing.
class CAppScreenSeam : public CKZFGraphicsPort {
 public:
  using CKZFGraphicsPort::CKZFGraphicsPort;
  KZFResult init(int16_t count, const KZGraphicsModeEntry* modes) override {
    const int16_t w = KZGetScreenWidth(), h = KZGetScreenHeight();
    m_mode = kModes[1];
    for (int16_t i = 0; modes && i < count; ++i)
      if (modes[i].width == w && modes[i].height == h) m_mode = modes[i];
    return KZF_OK;
  }
  KZFResult shutdown() override { return KZF_OK; }
  uint16_t getScreenModeId() override { return uint16_t(m_mode.modeId); }
  uint16_t getScreenWidth() override { return m_mode.width; }
  uint16_t getScreenHeight() override { return m_mode.height; }
  KZFResult beginFrame() override { return KZF_OK; }
  void buildUpdateRects() override {}
  KZFResult flush() override { return KZF_OK; }
  void blitUpdateRects() override {}
  void clearDirty() override {}
  void setFullRedraw() override {}
  void invalidate(int16_t, int16_t, int16_t, int16_t) override {}

 private:
  KZGraphicsModeEntry m_mode = kModes[1];
};

template <typename T>
CKZFObject* make() {
  return new (std::nothrow) T();
}

}  // namespace

KZFResult AppGetConfiguration(KZAppConfiguration* configuration) {
  configuration->registryKeyIdA = 7423;
  configuration->registryKeyIdB = 7422;
  configuration->iconId = 10;
  configuration->acceleratorId = 11;
  configuration->classNameId = 7421;
  configuration->titleId = 7420;
  configuration->menuBarId = 7800;
  configuration->creatorCode = KZMakeTypeCode("KzG2");
  configuration->blobTableLength = 2000;
  configuration->blobSetTableLength = 50;
  configuration->planeTableLength = 35;
  configuration->borderColour = KZGetNearestPaletteIndex(0, 0, 0);
  configuration->menuBarCallback = [](HWND) { return 0; };
  return KZF_OK;
}

CKZFApplication* AppCreateApplication() { return new (std::nothrow) CAppApplication(); }

CAppApplication::CAppApplication() { setKind(KZF_KIND_APPLICATION, this); }

CAppApplication::~CAppApplication() { shutdown(); }

int16_t CAppApplication::getScreenModeTable(const KZGraphicsModeEntry** table) {
  if (table) *table = kModes;
  return 10;
}

const int16_t* CAppApplication::selectScreenMode(uint16_t modeId) {
  installUnitScalers(modeId);
  for (const KZGraphicsModeEntry& m : kModes)
    // Seam until the screen modes' layout tables land: the board engine's 240 x 320 values.
    if (m.modeId == int16_t(modeId)) return harnessLayoutTable();
  return nullptr;
}

KZFResult CAppApplication::newGraphics(CKZFGraphicsPort*& out) {
  out = new (std::nothrow) CAppScreenSeam(this);
  return out ? KZF_OK : KZF_ERR_NO_MEMORY;
}

KZFResult CAppApplication::newUI(CKZFUIPort*& out) {
  out = new (std::nothrow) CKZFUI(this);
  return out ? KZF_OK : KZF_ERR_NO_MEMORY;
}

KZFResult CAppApplication::registerClasses() {
  KZFResult r = CKZFApplication::registerClasses();
  if (r < 0) return r;
  // The tags are the identities stored in saved form stacks; the screens and objects still to
  // come (title, choose game, score entry, profile, planet map, help, puzzle end, screensaver,
  // statistics, score table) register theirs as they arrive, in the same order.
  const KZFClassEntry entries[] = {
      {"frmgame", make<CAppGameForm>}, {"objbrd", make<CBoard>},          {"objgem", make<CGem>},
      {"objbwd", make<CBouncyWord>},   {"objeman", make<CEffectsManager>}, {"objexpl", make<CExplosion>},
      {"objlev", make<CLevel>},        {"objlht", make<CEffectLightning>}, {"objmlog", make<CMoveLog>},
      {"objpuzz", make<CPuzzleData>},  {"objsprk", make<CSparkle>},        {"objhint", make<CHints>},
      {"objhtar", make<CHintArrow>},   {"objtwnk", make<CLittleTwinkle>},  {"objbscr", make<CBouncyScore>},
  };
  for (const KZFClassEntry& e : entries)
    if ((r = m_classes.add(e)) < 0) return r;
  return KZF_OK;
}

CKZFFormHandler* CAppApplication::getFormHandler() const {
  auto* ui = dynamic_cast<CKZFUI*>(m_pUI);
  return ui ? ui->getFormHandler() : nullptr;
}

CAppGameForm* CAppApplication::findGameForm() const {
  CKZFFormHandler* h = getFormHandler();
  return h ? dynamic_cast<CAppGameForm*>(h->findForm(CAppGameForm::kFormId)) : nullptr;
}

KZFResult CAppApplication::init() {
  m_saved = false;
  KZFResult r = CKZFApplication::init();
  if (r < 0) return r;
  bool restored = false;
  if ((r = restoreScreens(restored)) < 0) return r;
  // A restored game waits, paused, for the player.
  if (CAppGameForm* game = findGameForm(); game && restored) game->setPaused(1);
  m_closeKeepsRunning = 1;
  return KZF_OK;
}

// Seam until the title, choose-game and player screens exist: the built-in player's stack comes
// back when it was saved, else a standard game starts.
KZFResult CAppApplication::restoreScreens(bool& restored) {
  CKZFFormHandler* h = getFormHandler();
  if (!h) return KZF_ERR_MISSING;
  KZFResult r = h->restoreStack(KZFGetCreatorCode(), kAppBuiltInPlayerDatabase, 0, CAppGameForm::kFormId);
  restored = r == KZF_OK && findGameForm();
  if (restored) return KZF_OK;
  h->closeAll();
  h->update();
  auto* game = new (std::nothrow) CAppGameForm();
  if (!game) {
    reportError("app_application", __LINE__, KZF_ERR_NO_MEMORY);
    return KZF_ERR_NO_MEMORY;
  }
  if ((r = h->pushForm(CAppGameForm::kFormId, game, 0)) < 0) return r;
  game->startNewGame(GameMode::Standard);
  return KZF_OK;
}

void CAppApplication::paceFrame() {
  if (m_framesSinceLoadStep < 25) ++m_framesSinceLoadStep;
  if (m_framesSinceLoadStep >= 25)
    setFramePacing(10, 10);
  else
    setFramePacing(2, 2);
}

KZFResult CAppApplication::updateGame() {
  // Profile switches and their errors are queued here by the player screens once they exist.
  if (m_pendingError) {
    m_pendingError = 0;
    m_pendingAction = 0;
  }
  m_pendingAction = 0;
  return KZF_OK;
}

KZFResult CAppApplication::shutdown() {
  if (m_pUI && !m_saved) {
    saveCurrentUser();
    m_saved = true;
  }
  return CKZFApplication::shutdown();
}

KZFResult CAppApplication::handleCommand(uint32_t command) {
  KZFMenuCommand c;
  c.chosen = 1;
  c.commandId = uint16_t(command);
  return handleMenuCommand(&c);
}

KZFResult CAppApplication::handleMenuCommand(KZFMenuCommand* command) {
  CKZFFormHandler* h = getFormHandler();
  if (!command->chosen) {
    if (h && h->topForm()) h->topForm()->setMenuItemState(1016, 512);
    return KZF_NOT_HANDLED;
  }
  switch (command->commandId) {
    case 1001:
      requestExit();
      return KZF_HANDLED;
    case 1033:
      showMessage(3548, 3545, 1012);
      return KZF_HANDLED;
    case 1034:
      showMessage(3547, 3546, 1012);
      return KZF_HANDLED;
    default:
      // The settings, about, alert and help screens open here once they exist.
      return KZF_NOT_HANDLED;
  }
}

void CAppApplication::playSound(SoundId, uint8_t, int16_t, uint16_t, uint8_t) {
  CAppGameForm* game = findGameForm();
  if (game && game->isReplaying()) return;
  if (game && game->m_level.m_mode == GameMode::Demo && !game->getProfile()->isScreensaverSilent()) return;
  // The audio manager plays it once it exists.
  ++m_soundsAsked;
}

void CAppApplication::showMessage(uint16_t, uint16_t, uint16_t) {}

void CAppApplication::askQuestion(uint32_t, uint16_t, uint16_t, uint16_t, uint16_t) {}

void CAppApplication::setMusic(uint32_t, uint8_t) {}

void CAppApplication::saveGameInProgress() {}

void CAppApplication::saveCurrentUser() {
  CKZFFormHandler* h = getFormHandler();
  if (!h || !findGameForm()) return;
  h->saveStack(KZFGetCreatorCode(), kAppBuiltInPlayerDatabase);
}

KZFResult CAppApplication::loadResource(uint32_t type, uint16_t id, uint8_t* buffer, uint32_t capacity,
                                        uint32_t* size) {
  if (size) *size = 0;
  CKZResourceManager* rm = KZGetResourceManager();
  KZResource* r = rm ? rm->getResource(type, id, 0) : nullptr;
  if (!r) return KZF_ERR_RESOURCE_MISSING;
  uint32_t n = r->size < capacity ? r->size : capacity;
  if (buffer && n) std::memcpy(buffer, r->data, n);
  if (size) *size = n;
  r->release();
  delete r;
  return KZF_OK;
}

bool CAppApplication::loadString(uint16_t id, WCHAR* out, size_t capacity) {
  if (!out || capacity == 0) return false;
  out[0] = 0;
  return KZCopyString(id, out, uint16_t(capacity > 0xFFFF ? 0xFFFF : capacity)) != 0;
}
