// The in-game screen: the session, the slide-in, pause, keys, pen, menu commands, drawing and the
// saved game; see app_form_game.h.
#include "app_form_game.h"

#include "game_stream.h"
#include "kzf_application.h"
#include "kzf_bridge.h"
#include "kzf_data_stream.h"
#include "kzf_form_handler.h"
#include "kzf_metrics.h"
#include "rgb565.h"
#include "wce_window.h"

namespace {

// Runs one play session: input and frame updates come in from the form framework, pass the pause,
// slide-in and game-over checks, and only then reach the level and its effects. Pausing stops
// updates altogether, and while the board slides in only its position advances. Opening finds the
// application, form handler and profile first, since the session reset and new games draw on them.
// A saved game is read into a freshly reset session, and the backdrop, menu and layout are then
// rebuilt around it.
constexpr const char* kSource = "app_form_game";
constexpr uint16_t kProfileForm = 1190;
// The longest a frame may add to the play time, in seconds.
constexpr uint32_t kMaxPlayTimeStep = 10;
constexpr uint8_t kPuzzlesPerPlanet = 5;

// Leaves code unset when it returns false, so callers must test the result before using it.
bool mapKey(uint16_t key, ControlCode& code) {
  switch (key) {
    case VK_UP: code = ControlCode::Up; return true;
    case VK_DOWN: code = ControlCode::Down; return true;
    case VK_LEFT: code = ControlCode::Left; return true;
    case VK_RIGHT: code = ControlCode::Right; return true;
    case VK_RETURN: code = ControlCode::Select; return true;
    default: return false;
  }
}

}  // namespace

CAppGameForm::CAppGameForm() : m_level(this), m_effects(this) {
  setTag("frmgame");
  m_level.m_board.setView(&m_view);
  m_view.m_pCursorShown = &m_cursorShown;
  m_effects.m_pLevel = &m_level;
}

// Members are destroyed in reverse order, so the view goes before the level whose board points to
// it; detaching it first keeps the board from holding a dead pointer.
CAppGameForm::~CAppGameForm() { m_level.m_board.setView(nullptr); }

uint16_t CAppGameForm::currentScreenMode() const { return m_pGraphics ? m_pGraphics->getScreenModeId() : 0; }

// Without metrics a frame counts as one tick, so the slide-in still advances.
int32_t CAppGameForm::frameTicks() const {
  return m_pApp && m_pApp->m_pMetrics ? int32_t(m_pApp->m_pMetrics->getFrameTicks(1, 20)) : 1;
}

// During a replay the stamp comes from the replay's own tick, so it does not depend on how fast
// the clock runs.
uint32_t CAppGameForm::getMoveStamp() { return m_replaying ? m_replayTick : KZFGetTicks(); }

bool CAppGameForm::isScoredMode() const {
  return m_level.m_mode != GameMode::Puzzle && m_level.m_mode != GameMode::Endless;
}

// The pause menu wins over the mode's own menu, and a demo has none. The answer depends on
// m_paused and the level's mode, so setMenuId must be called again after either changes.
uint16_t CAppGameForm::menuForState() const {
  if (m_paused) return 12;
  switch (m_level.m_mode) {
    case GameMode::Endless: return 5;
    case GameMode::Puzzle: return 6;
    case GameMode::Demo: return KZF_NONE;
    default: return 0;
  }
}

KZFResult CAppGameForm::open(uint16_t formId, uint32_t userData) {
  m_pApp = getApplication();
  if (!m_pApp) return KZF_ERR_MISSING;
  // The services may be missing without failing the open, which is why each use tests the pointer;
  // the form handler and the profile are required.
  m_pServices = dynamic_cast<CGameServicesPort*>(m_pApp);
  m_pFormHandler = getAncestorAs<CKZFFormHandler>(KZF_KIND_FORM_HANDLER);
  if (!m_pFormHandler) {
    m_pApp->reportError(kSource, 19, KZF_ERR_MISSING);
    return KZF_ERR_MISSING;
  }
  m_pProfile = dynamic_cast<CProfilePort*>(m_pFormHandler->findForm(kProfileForm));
  if (!m_pProfile) {
    m_pApp->reportError(kSource, 20, KZF_ERR_MISSING);
    return KZF_ERR_MISSING;
  }
  m_menuRefresh = 1;
  // Must come before resetSession, which reads the screen mode through this pointer and would
  // record 0 without it.
  m_pGraphics = m_pApp->m_pGraphics.get();
  resetSession();
  m_level.reset();
  KZFResult r = CKZFForm::open(formId, userData);
  if (r < 0) return r;
  // The session reset chose a menu from the mode held before the level was reset, so it is chosen
  // again here.
  setMenuId(menuForState());
  return KZF_OK;
}

// The position is kept in the application's finer units, not pixels, so that small steps per frame
// are not lost to rounding.
void CAppGameForm::startSlideIn() {
  m_slideX = m_pApp ? m_pApp->xToUnits(gameLayout(APP_LAYOUT_BOARD_SLIDE_START)) : 0;
  m_sliding = 1;
}

void CAppGameForm::resetSession() {
  m_menuRefresh = 1;
  m_replaying = 0;
  m_replayTick = 0;
  m_settings[0] = 20;
  m_settings[1] = 0;
  m_settings[2] = 255;
  m_cursorShown = 0;
  startSlideIn();
  m_screenMode = currentScreenMode();
  setPaused(0);
  m_effects.clear();
  m_over = 0;
}

void CAppGameForm::setPaused(uint8_t paused) {
  // Stored before the menu is chosen, because menuForState reads it.
  m_paused = paused ? 1 : 0;
  setMenuId(menuForState());
}

// setPaused asks for no redraw itself; without this one the veil and the pause panel would stay on
// the screen.
void CAppGameForm::unpause() {
  setPaused(0);
  if (CGameCanvasPort* c = canvas()) c->setFullRedraw();
}

// The order matters: the level is reset before its mode is set, and the planet and puzzle are
// filled in after the board's puzzle is reset and before the board starts. Without a profile the
// game is a standard one at planet 0, puzzle 0.
void CAppGameForm::startNewGame() {
  if (CGameCanvasPort* c = canvas()) c->setFullRedraw();
  m_over = 0;
  m_level.reset();
  const GameMode mode = m_pProfile ? m_pProfile->getGameMode() : GameMode::Standard;
  const int8_t planet = m_pProfile ? m_pProfile->getCurrentPlanet() : 0;
  m_level.m_mode = mode;
  if (CAppBackdropPort* b = backdrop()) b->prepareBackdrop(mode == GameMode::Puzzle ? planet : 0);
  m_level.startLevel(0);
  startSlideIn();
  setMenuId(menuForState());
  CBoard& board = m_level.m_board;
  board.reset();
  board.m_puzzle.reset();
  board.m_puzzle.m_planet = uint8_t(planet);
  board.m_puzzle.m_puzzle = uint8_t(m_pProfile ? m_pProfile->getCurrentPuzzle() : 0);
  if (mode == GameMode::PuzzleMix) {
    // The mix plays the puzzles in the level's shuffled order, in shuffled colours.
    m_level.shuffleColours();
    // An entry numbers the puzzles straight through the planets: 13 gives planet 13 / 5 = 2 and
    // puzzle 13 % 5 = 3.
    const uint8_t first = m_level.m_puzzleOrder[0];
    board.m_puzzle.m_planet = uint8_t(first / kPuzzlesPerPlanet);
    board.m_puzzle.m_puzzle = uint8_t(first % kPuzzlesPerPlanet);
  }
  // A planet's tutorial is offered on the first visit only.
  m_level.m_tutorial = 0;
  if (mode == GameMode::Puzzle && m_pProfile && !m_pProfile->isPlanetVisited(planet)) {
    // The visit is marked as soon as the tutorial is offered, not when it is finished.
    m_level.m_tutorial = 1;
    m_pProfile->markPlanetVisited(planet);
  }
  board.startLevel(0, 0);
  if (m_pServices) m_pServices->playSound(SoundId::GameStart, 8, 0, 256, 30);
  m_level.selectMusic();
  m_level.m_startMessagePending = 1;
}

void CAppGameForm::startPuzzle(int16_t planet) {
  if (CGameCanvasPort* c = canvas()) c->setFullRedraw();
  if (CAppBackdropPort* b = backdrop()) b->prepareBackdrop(planet == int16_t(KZF_NONE) ? -1 : planet);
  startSlideIn();
}

void CAppGameForm::gameOver() {
  // No score screen follows: the finished board stays and the next key or tap starts a new game.
  m_over = 1;
  // Deleted before the user is saved, so that what is saved no longer holds the finished game.
  if (m_pProfile) m_pProfile->deleteSavedGame(uint32_t(m_level.m_mode));
  if (m_pServices) m_pServices->saveCurrentUser();
}

// In the puzzle mix, a question is asked while no hint has been used, and nothing is shown yet.
// Otherwise the puzzle modes reveal the next step of the solution, while the other modes charge
// for the hint and note that one was used.
void CAppGameForm::requestHint() {
  CBoard& board = m_level.m_board;
  if (m_level.m_mode == GameMode::PuzzleMix && !m_level.isHintUsed()) {
    if (m_pServices) m_pServices->askQuestion(12, 3447, 3448, 1012, 1013);
    return;
  }
  if (!m_level.isPuzzleMode()) {
    m_level.chargeHint();
    board.showHint(false, 0, 0);
    m_level.m_hintUsed = 1;
  } else {
    board.showNextSolutionStep();
  }
}

void CAppGameForm::undo() { m_level.m_board.m_moveLog.undo(); }

void CAppGameForm::setAppActive(uint8_t active) {
  CKZFForm::setAppActive(active);
  // Coming back to the application does not resume the game; the player does that with a key, a
  // tap or the menu.
  if (!active) setPaused(1);
}

// Only notes that the menu is due and leaves the event to others; the next unpaused onUpdate sets
// the menu.
KZFResult CAppGameForm::onEvent(KZFFormEvent* event) {
  if (event->type == KZF_FORM_ACTIVATED) m_menuRefresh = 1;
  return KZF_NOT_HANDLED;
}

KZFResult CAppGameForm::onKey(KZFKeyEvent* event) {
  ControlCode code;
  bool mapped = mapKey(event->key, code);
  if (m_paused) {
    // The key that resumes is used up here and does not also move the cursor; other keys are
    // swallowed too.
    if (mapped) unpause();
    return KZF_HANDLED;
  }
  if (!mapped) return KZF_NOT_HANDLED;
  if (m_over) {
    startNewGame();
    return KZF_HANDLED;
  }
  m_level.onControl(code);
  // The first key makes the cursor visible. Its place is invalidated after the level has handled
  // the key, since setting the flag alone would not get it drawn.
  if (!m_cursorShown) {
    m_cursorShown = 1;
    m_level.m_board.invalidateCursor();
  }
  return KZF_HANDLED;
}

KZFResult CAppGameForm::onPen(KZFPenEvent* event) {
  if (event->type > KZF_PEN_MOVE) return KZF_NOT_HANDLED;
  if (m_paused) {
    // Resuming waits for the pen to lift. Resuming on the press would let the rest of the same tap
    // reach the board.
    if (event->type == KZF_PEN_UP) unpause();
    return KZF_HANDLED;
  }
  if (m_sliding) return KZF_HANDLED;
  if (m_over) {
    if (event->type == KZF_PEN_UP) startNewGame();
    return KZF_HANDLED;
  }
  m_level.onPen(event->type, event->x, event->y);
  return KZF_HANDLED;
}

KZFResult CAppGameForm::onCommand(KZFMenuCommand* command) {
  if (!m_pApp) {
    if (CKZFApplication* app = getApplication()) app->reportError(kSource, 166, KZF_ERR_MISSING);
    return KZF_ERR_MISSING;
  }
  const bool demo = m_level.m_mode == GameMode::Demo;
  // When nothing is chosen yet, menuId names the menu concerned; otherwise commandId names the
  // picked item.
  if (!command->chosen) {
    switch (command->menuId) {
      case 30:
        if (!m_paused) setPaused(1);
        return KZF_HANDLED;
      case 20: {
        const uint16_t hidden[] = {1028, 1031, 1035, 1005, 1015, 1016};
        if (demo)
          for (uint16_t id : {1025, 1026, 1030, 1020}) setMenuItemState(id, 512);
        setMenuItemState(1036, 1);
        for (uint16_t id : hidden) setMenuItemState(id, 512);
        if (m_level.m_mode != GameMode::Puzzle) setMenuItemState(1020, 512);
        if (m_level.m_mode != GameMode::Endless) setMenuItemState(1019, 512);
        if (!m_level.isPuzzleMode()) setMenuItemState(1026, 512);
        if (m_level.m_mode != GameMode::Puzzle) setMenuItemState(1030, 512);
        setPaused(1);
        if (CGameCanvasPort* c = canvas()) c->setFullRedraw();
        return KZF_HANDLED;
      }
      case 22:
        setMenuItemState(1032, 512);
        return KZF_HANDLED;
      default:
        break;
    }
  } else {
    switch (command->commandId) {
      case 1018:
        if (m_pServices) {
          m_pServices->saveGameInProgress();
          m_pServices->saveCurrentUser();
        }
        return KZF_HANDLED;
      case 1019:
      case 1020:
        setPaused(1);
        if (CGameCanvasPort* c = canvas()) c->setFullRedraw();
        return KZF_HANDLED;
      case 1025:
        // Opening menu 20 paused the game, and nothing updates during a pause, so the game resumes
        // before the hint is shown.
        if (m_paused) unpause();
        requestHint();
        return KZF_HANDLED;
      case 1026:
        undo();
        return KZF_HANDLED;
      case 1036:
        unpause();
        return KZF_HANDLED;
      default:
        break;
    }
  }
  // Whatever the screen does not handle itself goes on to the application.
  CAppBackdropPort* b = backdrop();
  return b ? b->handleMenuCommand(command) : KZF_NOT_HANDLED;
}

KZFResult CAppGameForm::onUpdate() {
  if (!hasInputFocus() || m_paused) return KZF_OK;
  if (m_menuRefresh) {
    setMenuId(menuForState());
    m_menuRefresh = 0;
  }
  // Play time also counts during the slide-in, but not during a pause or without input focus.
  if (m_pProfile && m_pApp && m_pApp->m_pMetrics)
    m_pProfile->addPlayTime(m_pApp->m_pMetrics->getFrameSeconds(0, kMaxPlayTimeStep));
  const int32_t t = frameTicks();
  if (m_sliding && m_pApp) {
    int16_t before = int16_t(m_pApp->unitsToX(m_slideX));
    // A frame of 2 ticks moves the board 512 units to the left.
    m_slideX -= 256 * t;
    int16_t end = gameLayout(APP_LAYOUT_BOARD_BACKGROUND_X);
    // A long frame can overshoot, so the position is set exactly to the end before the slide is
    // declared over.
    if (m_pApp->unitsToX(m_slideX) <= end) {
      m_slideX = m_pApp->xToUnits(end);
      m_sliding = 0;
      if (CAppBackdropPort* b = backdrop()) b->redrawBoardBackdrop();
    }
    // A redraw is needed only when the board moved by a whole pixel or has just arrived.
    if (int16_t(m_pApp->unitsToX(m_slideX)) != before || !m_sliding)
      if (CGameCanvasPort* c = canvas()) c->setFullRedraw();
    return KZF_OK;
  }
  // Rapid runs two full steps per frame, which doubles its speed.
  const int passes = m_level.m_mode == GameMode::Rapid ? 2 : 1;
  for (int i = 0; i < passes; ++i) {
    m_level.update();
    // Follows the level's update, because it passes on the step flag as that update left it.
    m_effects.update(m_level.m_board.m_stepFlag != 0);
  }
  return KZF_OK;
}

KZFResult CAppGameForm::onDrawBackground() {
  CAppBackdropPort* b = backdrop();
  if (!b) return KZF_OK;
  b->drawBackdrop();
  // The board's background is drawn separately only while it moves; on arrival redrawBoardBackdrop
  // takes over.
  if (m_sliding && m_pApp)
    b->drawBoardBackground(int16_t(m_pApp->unitsToX(m_slideX)), gameLayout(APP_LAYOUT_BOARD_BACKGROUND_Y), 0);
  return KZF_OK;
}

KZFResult CAppGameForm::onDraw() {
  // The board stays hidden while the clock of a timed game is stopped.
  if (!m_sliding && !(m_paused && m_level.isTimedMode())) {
    m_level.draw();
    m_effects.draw();
  }
  CGameCanvasPort* c = canvas();
  if (m_paused && c) {
    c->fillRect(gameLayout(APP_LAYOUT_SCREEN_X), gameLayout(APP_LAYOUT_SCREEN_Y), gameLayout(APP_LAYOUT_SCREEN_WIDTH),
                gameLayout(APP_LAYOUT_SCREEN_HEIGHT), wce::packRgb565(90, 88, 90), 100);
    int16_t w = c->blobWidth(kPausePanel), h = c->blobHeight(kPausePanel);
    // Centres the panel over the eight columns: board at 80, gems 40 wide and a panel of 200 give
    // 80 + (320 - 200) / 2 = 140.
    int16_t x = int16_t(gameLayout(APP_LAYOUT_BOARD_X) + (8 * gameLayout(APP_LAYOUT_GEM_WIDTH) - w) / 2);
    // A third of the spare height goes above the panel: 320 and 80 give 80.
    int16_t y = int16_t((gameLayout(APP_LAYOUT_SCREEN_HEIGHT) - h) / 3);
    c->drawBlob(kPausePanel, x, y, 255, 0);
    WCHAR text[64] = {};
    if (m_pServices && m_pServices->loadString(3602, text, 64)) c->drawText(291, text, x, y, w, h, TEXT_CENTRED);
  }
  return KZF_OK;
}

KZFResult CAppGameForm::serializeState(KZFDataStream& stream) {
  GameStreamIO io(stream);
  const bool reading = io.reading();
  // Reset before anything is read, so a failed read leaves a fresh session rather than a mixture
  // of two games.
  if (reading) resetSession();
  uint8_t sliding = m_sliding;
  uint16_t savedMode = m_screenMode;
  io.u8(sliding);
  io.u16(savedMode);
  // Both fields are read into locals and checked first; a slide flag other than 0 or 1 refuses the
  // whole game.
  if (reading && sliding > 1) io.refuse();
  if (!io.ok()) return io.r;
  KZFResult r = m_level.serializeState(stream);
  if (r != KZF_OK) return r;
  if (!reading) return KZF_OK;
  m_sliding = sliding;
  if (CAppBackdropPort* b = backdrop()) b->prepareBackdrop(int16_t(m_level.m_level));
  // The slide position is not saved, so an interrupted slide-in starts again from the beginning.
  if (m_sliding)
    startSlideIn();
  else if (CAppBackdropPort* b = backdrop())
    b->redrawBoardBackdrop();
  m_effects.clear();
  setPaused(0);
  m_screenMode = currentScreenMode();
  // Gems go to their cells of the layout the game is read into.
  if (savedMode != m_screenMode) m_level.relayout();
  m_level.selectMusic();
  return KZF_OK;
}
