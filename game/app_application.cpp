// The game's application: configuration, class registration, start-up, frame pacing, deferred
// actions, shared menu commands and the services game objects ask for.
#include "app_application.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "app_canvas.h"
#include "app_form_user.h"
#include "app_layout.h"
#include "app_load_screen.h"
#include "app_preferences.h"
#include "board.h"
#include "effects_manager.h"
#include "gem.h"
#include "hint_arrow.h"
#include "hints.h"
#include "kz_app_shell.h"
#include "kz_database.h"
#include "kz_database_locations.h"
#include "kz_fill.h"
#include "kz_plane.h"
#include "kz_resource_manager.h"
#include "kz_screen.h"
#include "kz_stored_file.h"
#include "kz_system.h"
#include "kzf_audio_manager.h"
#include "kzf_database.h"
#include "kzf_form_handler.h"
#include "kzf_graphics.h"
#include "kzf_resource.h"
#include "kzf_ui.h"
#include "kzf_utils.h"
#include "level.h"
#include "move_log.h"
#include "puzzle_data.h"
#include "rgb565.h"

namespace {

// The blob sets of the interface and the game, in the order they load; a load-screen step follows
// every set but 5 and 1.
constexpr uint16_t kBlobSets[37] = {4,  5,  41, 6,  19, 20, 0,  1,  42, 2,  3,  25, 7,  8,  9,  11, 12, 13, 14,
                                    15, 16, 17, 18, 22, 23, 24, 26, 27, 29, 30, 32, 33, 34, 35, 36, 38, 36};

template <typename T>
std::unique_ptr<CKZFObject> make() {
  return std::unique_ptr<CKZFObject>(new (std::nothrow) T());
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

std::unique_ptr<CKZFApplication> AppCreateApplication() {
  return std::unique_ptr<CKZFApplication>(new (std::nothrow) CAppApplication());
}

CAppApplication::CAppApplication() { setKind(KZF_KIND_APPLICATION, this); }

CAppApplication::~CAppApplication() { shutdown(); }

int16_t CAppApplication::getScreenModeTable(const KZGraphicsModeEntry** table) {
  return AppGetScreenModeTable(table);
}

const int16_t* CAppApplication::selectScreenMode(uint16_t modeId) { return AppSelectScreenMode(this, modeId); }

KZFResult CAppApplication::newAudioManager(std::unique_ptr<CKZFAudioPort>& out) {
  out.reset(new (std::nothrow) CKZFAudioManager(this));
  return out ? KZF_OK : KZF_ERR_NO_MEMORY;
}

CKZFGraphics* CAppApplication::graphics() const { return CKZFGraphics::of(m_pGraphics.get()); }

CGameCanvasPort* CAppApplication::getCanvas() {
  CKZFGraphics* g = graphics();
  if (!g) return nullptr;
  m_canvas.m_pGraphics = g;
  m_canvas.m_pFonts = m_pFonts.get();
  return &m_canvas;
}

KZFResult CAppApplication::loadGraphics() {
  CKZFGraphics* g = graphics();
  if (!g) return KZF_OK;
  const uint16_t mode = g->getScreenModeId();
  KZFResult r = KZF_OK;
  for (uint16_t set : kBlobSets) {
    if ((r = g->loadBlobSet(set, mode, 0)) < 0) return r;
    if (set != 5 && set != 1 && m_pLoadScreen) m_pLoadScreen->step();
  }
  if ((r = g->loadPlane(3, 0)) < 0) return r;
  for (uint16_t plane : {7, 10, 4})
    r = KZCreatePlane(plane, gameLayout(APP_LAYOUT_SCREEN_WIDTH), gameLayout(APP_LAYOUT_SCREEN_HEIGHT), 0);
  return r;
}

KZFResult CAppApplication::newUI(std::unique_ptr<CKZFUIPort>& out) {
  out.reset(new (std::nothrow) CKZFUI(this));
  return out ? KZF_OK : KZF_ERR_NO_MEMORY;
}

KZFResult CAppApplication::registerClasses() {
  KZFResult r = CKZFApplication::registerClasses();
  if (r < 0) return r;
  // The tags are the identities stored in saved form stacks: one for each class of the game that a
  // saved stack can name: the in-game screen, the player's profile and the objects of the level,
  // board and effects.
  const KZFClassEntry entries[] = {
      {"frmgame", make<CAppGameForm>},   {"frmuser", make<CAppUserForm>}, {"objbrd", make<CBoard>},
      {"objgem", make<CGem>},            {"objbwd", make<CBouncyWord>},   {"objeman", make<CEffectsManager>},
      {"objexpl", make<CExplosion>},     {"objlev", make<CLevel>},        {"objlht", make<CEffectLightning>},
      {"objmlog", make<CMoveLog>},       {"objpuzz", make<CPuzzleData>},  {"objsprk", make<CSparkle>},
      {"objhint", make<CHints>},         {"objhtar", make<CHintArrow>},   {"objtwnk", make<CLittleTwinkle>},
      {"objbscr", make<CBouncyScore>},
  };

  for (const KZFClassEntry& e : entries)
    if ((r = m_classes.add(e)) < 0) return r;
  return KZF_OK;
}

CKZFFormHandler* CAppApplication::getFormHandler() const {
  auto* ui = dynamic_cast<CKZFUI*>(m_pUI.get());
  return ui ? ui->getFormHandler() : nullptr;
}

CAppGameForm* CAppApplication::findGameForm() const {
  CKZFFormHandler* h = getFormHandler();
  return h ? dynamic_cast<CAppGameForm*>(h->findForm(CAppGameForm::kFormId)) : nullptr;
}

CAppUserForm* CAppApplication::findUserForm() const {
  CKZFFormHandler* h = getFormHandler();
  return h ? dynamic_cast<CAppUserForm*>(h->findForm(CAppUserForm::kFormId)) : nullptr;
}

KZFResult CAppApplication::init() {
  m_saved = false;
  m_pLoadScreen.reset(new (std::nothrow) CAppLoadScreen(this));
  if (!m_pLoadScreen) {
    reportError("app_application", __LINE__, KZF_ERR_NO_MEMORY);
    return KZF_ERR_NO_MEMORY;
  }
  m_pLoadScreen->m_totalSteps = uint16_t(m_pLoadScreen->m_totalSteps + 36);
  KZFResult r = CKZFApplication::init();
  if (r < 0) return r;
  if ((r = loadGraphics()) < 0) return r;
  m_pFonts.reset(new (std::nothrow) CAppFontManager(this));
  if (!m_pFonts) {
    reportError("app_application", __LINE__, KZF_ERR_NO_MEMORY);
    return KZF_ERR_NO_MEMORY;
  }
  if ((r = m_pFonts->setGlyphString(kAppGlyphString)) < 0) return r;
  if (m_pLoadScreen) m_pLoadScreen->step();
  if (auto* audio = dynamic_cast<CKZFAudioManager*>(m_pAudio.get())) audio->loadImpulseTrackerSong(u"glintfall2-music.it");
  m_pMinimise.reset(new (std::nothrow) CAppMinimise(this));
  if (!m_pMinimise) {
    reportError("app_application", __LINE__, KZF_ERR_NO_MEMORY);
    return KZF_ERR_NO_MEMORY;
  }
  m_pHighscores.reset(new (std::nothrow) CKZFHighscores(this));
  if (!m_pHighscores) {
    reportError("app_application", __LINE__, KZF_ERR_NO_MEMORY);
    return KZF_ERR_NO_MEMORY;
  }
  if ((r = m_pHighscores->init(kHighscoreTables, kHighscoreEntries, kHighscoreDefaults, 0)) < 0) return r;
  if ((r = startPlayers()) < 0) return r;
  m_closeKeepsRunning = 1;
  return KZF_OK;
}

KZFResult CAppApplication::startPlayers() {
  m_pPreferences.reset(new (std::nothrow) CAppPreferences(this));
  if (!m_pPreferences) {
    reportError("app_application", __LINE__, KZF_ERR_NO_MEMORY);
    return KZF_ERR_NO_MEMORY;
  }
  const KZFResult loaded = m_pPreferences->load();
  if (loaded == KZF_ERR_NO_MEMORY) return loaded;
  // Nothing stored, or a block that does not read, leaves the defaults (they hold no current
  // player), so the start-up restores no one rather than refusing to start.
  bool restored = false;
  const KZFResult r = loadUsers(loaded >= 0, restored);
  if (r < 0) return r;
  // A restored game waits, paused, for the player.
  if (CAppGameForm* game = findGameForm(); game && restored) game->setPaused(1);
  return KZF_OK;
}

void CAppApplication::stopPlayers() {
  saveCurrentUser();
  if (m_pPreferences) {
    // Only the document changes here; the library writes the settings file at its stop and
    // answers for that write.
    (void)m_pPreferences->save();
    m_pPreferences.reset();
  }
}

KZFResult CAppApplication::pushFreshProfile() {
  CKZFFormHandler* h = getFormHandler();
  if (!h) return KZF_ERR_MISSING;
  h->closeAll();
  h->update();
  std::unique_ptr<CAppUserForm> profile(new (std::nothrow) CAppUserForm());
  if (!profile) {
    reportError("app_application", __LINE__, KZF_ERR_NO_MEMORY);
    return KZF_ERR_NO_MEMORY;
  }
  return h->pushForm(CAppUserForm::kFormId, std::move(profile), 0);
}

bool CAppApplication::restoreUser(int16_t index, KZFResult& result) {
  CKZFFormHandler* h = getFormHandler();
  WCHAR database[CAppPreferences::kRecordNameCapacity];
  result = KZF_ERR_FAILED;
  if (!h || !m_pPreferences->getUserRecordName(index, database, CAppPreferences::kRecordNameCapacity)) return false;
  result = h->restoreStack(KZFGetCreatorCode(), database, 0, CAppUserForm::kFormId);
  if (result < 0) {
    h->closeAll();
    h->update();
    result = h->restoreLegacyStack(KZFGetCreatorCode(), database, 0, CAppUserForm::kFormId);
  }
  if (result >= 0 && findUserForm()) return true;
  h->closeAll();
  h->update();
  return false;
}

void CAppApplication::keepDatabaseAside(int16_t index) {
  WCHAR database[CAppPreferences::kRecordNameCapacity];
  if (!m_pPreferences->getUserRecordName(index, database, CAppPreferences::kRecordNameCapacity)) return;
  // Where the database was found; a file too damaged to open is looked for in the save folder,
  // where the game writes its databases.
  WCHAR path[KZ_STORAGE_PATH_LENGTH] = {};
  {
    CKZFRsrcDatabase db;
    auto* core = dynamic_cast<CKZResourceDatabaseWin32*>(db.getDatabase());
    if (core && db.open(database, KZFGetCreatorCode(), KZF_USER_DATABASE, 0, 1) == KZ_OK) {
      KZFStrCopy(path, KZ_STORAGE_PATH_LENGTH, core->getPath());
      // Opened only to learn its path: a lazily opened database writes nothing when it closes.
      (void)db.close(0);
    }
  }
  if (!path[0]) {
    WCHAR folder[KZ_STORAGE_PATH_LENGTH];
    KZGetSaveFolder(folder);
    if (!KZJoinStoragePath(path, KZ_STORAGE_PATH_LENGTH, folder, database, u".pdb")) return;
  }
  if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return;
  // When it cannot be moved, nothing is saved over it this run; the player hears of it either way.
  (void)KZKeepStoredFileAside(path);
}

KZFResult CAppApplication::loadUsers(bool restore, bool& restored) {
  restored = false;
  CKZFFormHandler* h = getFormHandler();
  if (!h || !m_pPreferences) return KZF_ERR_MISSING;
  CAppPreferences& prefs = *m_pPreferences;
  WCHAR saved[CAppPreferences::kNameCapacity] = {};
  const bool haveSaved = restore && prefs.getUserName(prefs.getCurrentUser(), saved, CAppPreferences::kNameCapacity);

  // The players are the databases of the program's type whose names end in the suffix; names the
  // rule refuses, a seventh player and a second spelling of a name are left out.
  prefs.clearUsers();
  {
    CKZFRsrcDatabase finder;
    WCHAR found[KZ_DATABASE_NAME_LENGTH];
    const size_t suffix = KZFStrLen(CAppPreferences::kRecordSuffix);
    for (uint8_t restart = 1; finder.findDatabase(KZFGetCreatorCode(), KZF_USER_DATABASE, restart, found) == KZ_OK;
         restart = 0) {
      const size_t n = KZFStrLen(found);
      if (n <= suffix || KZFStrCompare(found + (n - suffix), CAppPreferences::kRecordSuffix) != 0) continue;
      found[n - suffix] = 0;
      uint16_t index = 0;
      // A refused name is skipped, as the rule says.
      (void)prefs.addUser(found, &index);
    }
  }
  prefs.setCurrentUser(-1);

  bool haveStack = false;
  int16_t tried = -1;
  KZFResult result = KZF_OK;
  if (haveSaved) {
    const int16_t current = prefs.findUser(saved);
    prefs.setCurrentUser(current);
    if (current >= 0) {
      tried = current;
      haveStack = restoreUser(current, result);
    }
  }
  KZFResult r = KZF_OK;
  if (!haveStack) {
    // STAND-IN until the title and player setup screens exist: where those would ask for a
    // player, the start-up plays for "Player" (made when missing; the first player when six
    // others fill the list), restoring that player's screens as a start with that player would.
    int16_t index = prefs.findUserIgnoringCase(kAppStandInPlayer);
    uint16_t added = 0;
    if (index < 0 && prefs.addUser(kAppStandInPlayer, &added)) index = int16_t(added);
    if (index < 0 && prefs.getUserCount() > 0) index = 0;
    prefs.setCurrentUser(index);
    if (index >= 0 && index != tried) haveStack = restoreUser(index, result);
    if (!haveStack) {
      if (index >= 0 && (result == KZF_ERR_NOTHING_STORED || result == KZF_ERR_FAILED)) keepDatabaseAside(index);
      if ((r = pushFreshProfile()) < 0) return r;
      // A save that fails keeps what was stored (files are replaced whole), and the next save
      // tries again.
      if (CAppUserForm* profile = findUserForm(); profile && index >= 0) (void)profile->resetForUser(index);
    }
  }

  // A demonstration does not come back; neither title nor choose-game screen is built, so a
  // new game takes its place.
  if (CAppGameForm* game = findGameForm(); game && game->m_level.m_mode == GameMode::Demo &&
                                          h->topFormId() == CAppGameForm::kFormId) {
    h->closeForm(CAppGameForm::kFormId);
    h->update();
  }
  restored = findGameForm() != nullptr;
  if (!restored) {
    // STAND-IN, as above: the in-game screen opens at once.
    h->closeFormsAbove(CAppUserForm::kFormId, 0);
    h->update();
    std::unique_ptr<CAppGameForm> made(new (std::nothrow) CAppGameForm());
    if (!made) {
      reportError("app_application", __LINE__, KZF_ERR_NO_MEMORY);
      return KZF_ERR_NO_MEMORY;
    }
    CAppGameForm* game = made.get();  // the stack owns it once pushed
    if ((r = h->pushForm(CAppGameForm::kFormId, std::move(made), 0)) < 0) return r;
    game->startNewGame();
  }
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
  // Nothing in the game queues a deferred action (a profile switch) or its error; whatever is
  // pending is cleared.
  if (m_pendingError) {
    m_pendingError = 0;
    m_pendingAction = 0;
  }
  m_pendingAction = 0;
  return KZF_OK;
}

KZFResult CAppApplication::shutdown() {
  if (m_pUI && !m_saved) {
    stopPlayers();
    m_saved = true;
  }
  m_pMinimise.reset();
  // The high scores reach storage here; a failure is the shutdown's result once the rest is done.
  KZFResult saved = KZF_OK;
  if (m_pHighscores) {
    saved = m_pHighscores->free();
    m_pHighscores.reset();
  }
  if (m_pFonts) m_pFonts->reset();
  m_pFonts.reset();
  const KZFResult r = CKZFApplication::shutdown();
  return r < 0 ? r : saved < 0 ? KZFResult(KZF_ERR_OVERRUN) : r;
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
      // The game has no settings, about, alert or help screens: their commands are not handled.
      return KZF_NOT_HANDLED;
  }
}

void CAppApplication::playSound(SoundId id, uint8_t pan, int16_t pitch, uint16_t volume, uint8_t priority) {
  CAppGameForm* game = findGameForm();
  if (game && game->isReplaying()) return;
  CProfilePort* profile = game ? game->getProfile() : nullptr;
  if (game && game->m_level.m_mode == GameMode::Demo && profile && profile->isScreensaverSilent()) return;
  ++m_soundsAsked;
  if (auto* audio = dynamic_cast<CKZFAudioManager*>(m_pAudio.get()))
    audio->playSound(uint16_t(id), pan, pitch, volume, priority, 0, 0);
}

KZFResult CAppApplication::prepareBackdrop(int16_t level) {
  CKZFGraphics* g = graphics();
  if (!g) return KZF_OK;
  const uint16_t picture = level < 0 ? 27 : uint16_t(11 + level % 17);
  KZFResult r = g->loadPlane(picture, 0);
  if (r >= 0) {
    g->setDrawTarget(4);
    g->drawPlaneNow(picture, 0, 0, gameLayout(APP_LAYOUT_SCREEN_WIDTH), gameLayout(APP_LAYOUT_SCREEN_HEIGHT),
                    gameLayout(APP_LAYOUT_SCREEN_X), gameLayout(APP_LAYOUT_SCREEN_Y));
    g->flush();
    KZDrawToScreen();
  }
  g->releasePlane(picture);
  return r;
}

void CAppApplication::drawBackdrop() {
  if (CKZFGraphics* g = graphics()) g->drawPlaneInUpdateRects(4);
}

void CAppApplication::drawBoardBackground(int16_t x, int16_t y, uint8_t force) {
  CKZFGraphics* g = graphics();
  if (!g) return;
  const int16_t cw = gameLayout(APP_LAYOUT_CELL_WIDTH), ch = gameLayout(APP_LAYOUT_CELL_HEIGHT);
  const int16_t width = int16_t(g->getBlobWidth(1760) + 2 * g->getBlobWidth(1762) + g->getBlobWidth(1761));
  const int16_t height = int16_t(g->getBlobHeight(1760) + 3 * g->getBlobHeight(1763) + g->getBlobHeight(1764));
  if (!force && !g->isDirty(x, y, width, height)) return;
  // The player's board opacity; full strength without a profile. 100 % would be 256, which the
  // 8-bit alpha wraps to nothing.
  const CAppUserForm* user = findUserForm();
  const uint8_t alpha = user ? uint8_t(std::min(255, user->getBoardOpacity() * 256 / 100)) : uint8_t(255);
  const int16_t bx = int16_t(x + gameLayout(APP_LAYOUT_BOARD_CHECKER_DX)),
                by = int16_t(y + gameLayout(APP_LAYOUT_BOARD_CHECKER_DY));
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      const int16_t cx = int16_t(bx + c * cw);
      if (cx + cw <= 0) continue;  // left of the screen
      const bool light = ((r + c) & 1) == 0;
      if (force) {
        // Baked into the backdrop plane at once, before the queue is drawn.
        const KZRect cell{cx, int16_t(by + r * ch), cw, ch};
        KZFillDrawTargetRect(light ? RGB(90, 88, 90) : RGB(54, 52, 54), &cell);
      } else {
        const uint16_t colour = light ? wce::packRgb565(90, 88, 90) : wce::packRgb565(54, 52, 54);
        g->fillRect(cx, int16_t(by + r * ch), cw, ch, 0, alpha, colour);
      }
    }
  // The frame: corners and edge pieces laid end to end clockwise from the top-left corner.
  auto w = [&](uint16_t id) { return int32_t(g->getBlobWidth(id)); };
  auto h = [&](uint16_t id) { return int32_t(g->getBlobHeight(id)); };
  auto blob = [&](uint16_t id, int32_t bx2, int32_t by2) { g->drawBlob(id, int16_t(bx2), int16_t(by2), 0, alpha); };
  const int32_t frameWidth = w(1760) + 2 * w(1762) + w(1761);
  blob(1760, x, y);
  blob(1762, x + w(1760), y);
  blob(1762, x + w(1760) + w(1762), y);
  blob(1761, x + w(1760) + 2 * w(1762), y);
  for (int i = 0; i < 3; ++i) blob(1763, x + gameLayout(APP_LAYOUT_BOARD_FRAME_LEFT_DX), y + h(1760) + i * h(1763));
  const int32_t bottomY = y + h(1760) + 3 * h(1763);
  blob(1764, x + gameLayout(APP_LAYOUT_BOARD_FRAME_BOTTOM_LEFT_DX), bottomY);
  for (int i = 0; i < 3; ++i) blob(1766, x + w(1764) + i * w(1766), bottomY + h(1764) - h(1766));
  for (int i = 0; i < 3; ++i)
    blob(1765, x - w(1765) + gameLayout(APP_LAYOUT_BOARD_FRAME_RIGHT_DX) + frameWidth, y + h(1761) + i * h(1765));
  blob(1767, x + frameWidth - w(1767) + gameLayout(APP_LAYOUT_BOARD_FRAME_BOTTOM_RIGHT_DX), y + h(1761) + 3 * h(1765));
  if (CAppGameForm* game = findGameForm(); game && game->m_level.isPuzzleMode())
    g->drawBlob(1394, int16_t(x + gameLayout(APP_LAYOUT_BOARD_UNDO_X)),
                int16_t(y + gameLayout(APP_LAYOUT_BOARD_UNDO_Y)), 0, alpha);
}

void CAppApplication::redrawBoardBackdrop() {
  CKZFGraphics* g = graphics();
  if (!g) return;
  g->setDrawTarget(4);
  drawBoardBackground(gameLayout(APP_LAYOUT_BOARD_BACKGROUND_X), gameLayout(APP_LAYOUT_BOARD_BACKGROUND_Y), 1);
  g->flush();
  KZDrawToScreen();
}

// The message and question screens are not built: these services open nothing yet.
void CAppApplication::showMessage(uint16_t, uint16_t, uint16_t) {}

void CAppApplication::showGameMessage(uint16_t, uint16_t, uint16_t) {}

void CAppApplication::askQuestion(uint32_t, uint16_t, uint16_t, uint16_t, uint16_t) {}

void CAppApplication::setMusic(uint32_t state, uint8_t force) {
  const uint32_t playing = m_pPreferences ? m_pPreferences->getMusicState() : CAppPreferences::kDefaultMusicState;
  if (state == playing && !force) return;
  // Song orders by music state: 0 stops, 1 plays nothing, then title, menus and the two game songs.
  static constexpr int16_t kOrders[6] = {-1, 0, 201, 140, 0, 120};
  if (state != 1 && state < 6)
    if (auto* audio = dynamic_cast<CKZFAudioManager*>(m_pAudio.get())) audio->playSongFrom(kOrders[state]);
  if (m_pPreferences) m_pPreferences->setMusicState(state);
}

void CAppApplication::saveGameInProgress() {
  CAppUserForm* user = findUserForm();
  CAppGameForm* game = findGameForm();
  if (!user || !game) return;
  const GameMode mode = game->m_level.m_mode;
  if (mode == GameMode::Puzzle || mode == GameMode::Demo) return;
  // A game that cannot be kept leaves the one kept before; running out of memory is reported.
  (void)user->saveGame(uint32_t(mode), *game);
}

void CAppApplication::saveCurrentUser() {
  CAppUserForm* user = findUserForm();
  if (!m_pUI || !user || !m_pPreferences) return;
  // A save that fails keeps what was stored (files are replaced whole), and the next save tries
  // again.
  (void)user->saveUserState(m_pPreferences->getCurrentUser());
}

KZFResult CAppApplication::loadResource(uint32_t type, uint16_t id, uint8_t* buffer, uint32_t capacity,
                                        uint32_t* size) {
  if (size) *size = 0;
  CKZResourceManager* rm = KZGetResourceManager();
  std::unique_ptr<KZResource> r = rm ? rm->getResource(type, id, 0) : nullptr;
  if (!r) return KZF_ERR_RESOURCE_MISSING;
  uint32_t n = r->size < capacity ? r->size : capacity;
  if (buffer && n) std::memcpy(buffer, r->data, n);
  if (size) *size = n;
  return KZF_OK;
}

bool CAppApplication::loadString(uint16_t id, WCHAR* out, size_t capacity) {
  if (!out || capacity == 0) return false;
  out[0] = 0;
  return KZCopyString(id, out, uint16_t(capacity > 0xFFFF ? 0xFFFF : capacity)) != 0;
}
