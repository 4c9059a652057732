// The headless harness; see game_harness.h.
#include "game_harness.h"

#include <algorithm>
#include <cstring>

#include "kzf_metrics.h"
#include "kzf_utils.h"
#include "backend.h"
#include "headless/headless.h"
#include "wce_system.h"

namespace {

constexpr uint16_t kHarnessModeId = 68;  // 240 x 320

struct LayoutValue {
  AppLayoutEntry entry;
  int16_t value;
};

// Board geometry as the 240 x 320 mode fixes it (origin (27, 50), cells of 26), and values of
// the right size for the rest of what the engine reads.
constexpr LayoutValue kLayoutValues[] = {
    {APP_LAYOUT_BOARD_SHAKE_Y, 1},
    {APP_LAYOUT_BOARD_SHAKE_X, 1},
    {APP_LAYOUT_BOUNCY_WORD_Y, 140},
    {APP_LAYOUT_HINT_TWINKLE3_Y, 20},
    {APP_LAYOUT_HINT_TWINKLE3_X, 10},
    {APP_LAYOUT_HINT_TWINKLE2_Y, 8},
    {APP_LAYOUT_HINT_TWINKLE2_X, 18},
    {APP_LAYOUT_HINT_TWINKLE1_Y, 4},
    {APP_LAYOUT_HINT_TWINKLE1_X, 4},
    {APP_LAYOUT_HINT_ARROW_BOUNCE, 6},
    {APP_LAYOUT_HINT_ARROW_REACH, 4},
    {APP_LAYOUT_LIGHTNING_DIRTY_MARGIN, 2},
    {APP_LAYOUT_BOARD_BACKGROUND_Y, 40},
    {APP_LAYOUT_BOARD_BACKGROUND_X, 17},
    {APP_LAYOUT_BOARD_SLIDE_START, 263},
    {APP_LAYOUT_WARNING3_Y, 4},
    {APP_LAYOUT_WARNING3_X, 200},
    {APP_LAYOUT_WARNING2_Y, 4},
    {APP_LAYOUT_WARNING2_X, 100},
    {APP_LAYOUT_WARNING1_Y, 4},
    {APP_LAYOUT_WARNING1_X, 4},
    {APP_LAYOUT_TUTORIAL_MARKER_TEXT_Y, 4},
    {APP_LAYOUT_BOARD_MESSAGE_HEIGHT, 60},
    {APP_LAYOUT_BOARD_MESSAGE_WIDTH, 200},
    {APP_LAYOUT_BOARD_MESSAGE_Y, 130},
    {APP_LAYOUT_BOARD_MESSAGE_X, 20},
    {APP_LAYOUT_UNDO_BUTTON_Y, 270},
    {APP_LAYOUT_UNDO_BUTTON_X, 2},
    {APP_LAYOUT_GEM_OVERLAY_Y, -3},
    {APP_LAYOUT_GEM_OVERLAY_X, -3},
    {APP_LAYOUT_PANEL_TEXT_Y, 6},
    {APP_LAYOUT_BOARD_Y, 50},
    {APP_LAYOUT_BOARD_X, 27},
    {APP_LAYOUT_BATTERY_BAR_HEIGHT, 6},
    {APP_LAYOUT_BATTERY_BAR_WIDTH, 20},
    {APP_LAYOUT_SPARE_234, 0},
    {APP_LAYOUT_BATTERY_BAR_Y, 3},
    {APP_LAYOUT_BATTERY_BAR_X, 3},
    {APP_LAYOUT_BATTERY_GAUGE_Y, 4},
    {APP_LAYOUT_BATTERY_GAUGE_X, 180},
    {APP_LAYOUT_TIME_BAR_Y, 50},
    {APP_LAYOUT_TIME_BAR_X, 4},
    {APP_LAYOUT_HINT_BUTTON_Y, 290},
    {APP_LAYOUT_HINT_BUTTON_X, 2},
    {APP_LAYOUT_LEVEL_PANEL_Y, 4},
    {APP_LAYOUT_LEVEL_PANEL_X, 90},
    {APP_LAYOUT_CLOCK_PANEL_Y, 4},
    {APP_LAYOUT_CLOCK_PANEL_X, 200},
    {APP_LAYOUT_BATTERY_PANEL_Y, 4},
    {APP_LAYOUT_BATTERY_PANEL_X, 150},
    {APP_LAYOUT_SCORE_PANEL_Y, 4},
    {APP_LAYOUT_SCORE_PANEL_X, 30},
    {APP_LAYOUT_BOUNCY_WORD_WIDTH, 200},
    {APP_LAYOUT_BOUNCY_SCORE_GAP, 1},
    {APP_LAYOUT_DROP_OFFSET, 0},
    {APP_LAYOUT_CELL_HEIGHT, 26},
    {APP_LAYOUT_CELL_WIDTH, 26},
    {APP_LAYOUT_DROP_SPREAD, 6},
    {APP_LAYOUT_DROP_LEAD, 3},
    {APP_LAYOUT_TIME_BAR_HEIGHT, 200},
    {APP_LAYOUT_TIME_BAR_WIDTH, 16},
    {APP_LAYOUT_GEM_OVERLAY_HEIGHT, 32},
    {APP_LAYOUT_GEM_OVERLAY_WIDTH, 32},
    {APP_LAYOUT_SPARKLE_HEIGHT, 12},
    {APP_LAYOUT_SPARKLE_WIDTH, 12},
    {APP_LAYOUT_GEM_HEIGHT, 26},
    {APP_LAYOUT_GEM_WIDTH, 26},
    {APP_LAYOUT_FONT146_SPACING, 20},
    {APP_LAYOUT_FONT1_SPARE_B, 2},
    {APP_LAYOUT_SCREEN_HEIGHT, 320},
    {APP_LAYOUT_SCREEN_WIDTH, 240},
    {APP_LAYOUT_SCREEN_Y, 0},
    {APP_LAYOUT_SCREEN_X, 0},
};

// Spreads the list into a table indexed by entry, so the list's order does not matter and entries
// it leaves out read 0.
struct HarnessLayout {
  int16_t values[kAppLayoutEntryCount] = {};
  HarnessLayout() {
    for (const LayoutValue& v : kLayoutValues) values[v.entry] = v.value;
  }
};

}  // namespace

// The table is built on the first call; later calls return the same pointer, which the harness's
// destructor relies on when it compares.
const int16_t* harnessLayoutTable() {
  static const HarnessLayout layout;
  return layout.values;
}

// --- application ---------------------------------------------------------------------------------

CHarnessApp::CHarnessApp() {
  // Headless by nature: without a chosen backend, the clock and the rest come from the
  // platform's headless one.
  if (!wce::hasBackend()) wce::headless::reset();
  installUnitScalers(kHarnessModeId);
  m_pMetrics = std::make_unique<CKZFMetrics>(this);
  m_pMetrics->m_frameTicks = 2;
}

void CHarnessApp::playSound(SoundId id, uint8_t pan, int16_t pitch, uint16_t volume, uint8_t) {
  if (m_recordSounds) m_sounds.push_back(HarnessSound{id, pan, pitch, volume});
}

void CHarnessApp::showMessage(uint16_t, uint16_t textId, uint16_t) { m_messages.push_back(textId); }

void CHarnessApp::showGameMessage(uint16_t, uint16_t textId, uint16_t) {
  m_messages.push_back(textId);
  m_gameMessages.push_back(textId);
}

void CHarnessApp::askQuestion(uint32_t kind, uint16_t, uint16_t, uint16_t, uint16_t) { m_questions.push_back(kind); }

void CHarnessApp::setMusic(uint32_t state, uint8_t) { m_music = state; }

KZFResult CHarnessApp::loadResource(uint32_t type, uint16_t id, uint8_t* buffer, uint32_t capacity, uint32_t* size) {
  *size = 0;
  auto it = m_resources.find(id);
  if (type != kPuzzleResourceType || it == m_resources.end()) return KZF_ERR_RESOURCE_MISSING;
  // A resource larger than the buffer is cut, not refused: 100 bytes into a capacity of 64 copies
  // 64, reports 64 and returns KZF_OK.
  const uint32_t n = uint32_t(std::min<size_t>(it->second.size(), capacity));
  // An empty vector may have a null data pointer, which memcpy must not be given even for 0 bytes.
  if (n) std::memcpy(buffer, it->second.data(), n);
  *size = n;
  return KZF_OK;
}

bool CHarnessApp::loadString(uint16_t id, WCHAR* out, size_t capacity) {
  auto it = m_strings.find(id);
  if (it == m_strings.end() || capacity == 0) return false;
  KZFStrCopy(out, capacity, it->second.c_str());
  return true;
}

// --- screen --------------------------------------------------------------------------------------

CHarnessScreen::CHarnessScreen(CKZFObject* parent) : CKZFObject(parent) { setKind(KZF_KIND_FORM, this); }

// --- harness -------------------------------------------------------------------------------------

namespace {

// Installs the harness's layout before any member reads it; returns the one it replaces.
const int16_t* installHarnessLayout() {
  const int16_t* previous = kzfLayout;
  kzfLayout = harnessLayoutTable();
  return previous;
}

}  // namespace

// Members are built in the order the class declares them, so m_previousLayout must stay first: its
// initializer swaps the layout in before the application, screen and level are built.
CGameHarness::CGameHarness() : m_previousLayout(installHarnessLayout()), m_screen(&m_app), m_level(&m_screen) {
  m_level.reset();
}

// Restores the former layout only while the harness's own is still installed, so a table set by
// other code meanwhile survives. With two nested harnesses the inner one puts back the harness
// table and the outer one the original.
CGameHarness::~CGameHarness() {
  if (kzfLayout == harnessLayoutTable()) kzfLayout = m_previousLayout;
}

void CGameHarness::setFrameTicks(uint32_t ticks) { m_app.m_pMetrics->m_frameTicks = ticks; }

// The clock moves before the update, so a stamp read from it during this frame is the new one. The
// step is held to 1 to 20 ticks: a frame time of 0 still advances it by 1, and 50 by 20.
void CGameHarness::frame() {
  m_screen.m_clock += std::clamp<uint32_t>(m_app.m_pMetrics->m_frameTicks, 1, 20);
  m_level.update();
}

void CGameHarness::startGame(GameMode mode, uint32_t seed, uint16_t levelNumber) {
  wce::srand(seed);
  m_level.reset();
  m_level.m_mode = mode;
  m_level.startLevel(levelNumber);
  m_level.m_board.reset();
  m_level.m_tutorial = 0;
  m_level.m_board.startLevel(0, 0);
  m_level.m_startMessagePending = 1;
  // The result is dropped, so a game that ends or stalls here shows only in the board's state.
  runUntilIdle();
}

// The state is tested before each frame, so a resting board returns true without running one. The
// state after the last frame is not tested: with maxFrames 1, a board that comes to rest in that
// frame still gives false.
bool CGameHarness::runUntilIdle(uint32_t maxFrames) {
  for (uint32_t i = 0; i < maxFrames; ++i) {
    const BoardState s = board().m_state;
    if (s == BoardState::Idle) return true;
    if (s == BoardState::GameOver) return false;
    frame();
  }
  return false;
}

// A move that was started but ended the game also returns false, so playMoves() stops there and
// does not count it.
bool CGameHarness::playAutoMove() {
  if (board().m_state != BoardState::Idle) return false;
  if (!board().autoMove()) return false;
  return runUntilIdle();
}

uint32_t CGameHarness::playMoves(uint32_t count) {
  uint32_t played = 0;
  while (played < count && playAutoMove()) {
    ++played;
    // Keeps long runs from growing the record without bound; after many moves m_sounds may hold
    // only the latest part.
    if (m_app.m_sounds.size() > 4096) m_app.m_sounds.clear();
  }
  return played;
}

// Copies the bytes, so the caller's buffer may go afterwards; a second call with the same id
// replaces the first.
void CGameHarness::addResource(uint16_t id, const uint8_t* bytes, size_t size) {
  m_app.m_resources[id].assign(bytes, bytes + size);
}

bool CGameHarness::startPuzzle(GameMode mode, uint8_t planet, uint8_t puzzle, bool tutorial) {
  m_level.reset();
  m_level.m_mode = mode;
  m_level.startLevel(0);
  if (mode == GameMode::PuzzleMix) m_level.shuffleColours();
  m_level.m_tutorial = tutorial ? 1 : 0;
  CBoard& b = board();
  b.m_puzzle.reset();
  // Set after the reset, so that it cannot wipe them, and before the board's start, which builds
  // the puzzle.
  b.m_puzzle.m_planet = planet;
  b.m_puzzle.m_puzzle = puzzle;
  b.startLevel(0, 0);
  // The tutorial flag was set to 1 above, so finding it 0 means the start turned the tutorial off,
  // and that counts as failure. No frame has been run here, unlike in startGame().
  return b.m_gemCount > 0 && (!tutorial || m_level.m_tutorial);
}

bool CGameHarness::playSolution(int* failedMove) {
  if (failedMove) *failedMove = -1;
  CBoard& b = board();
  const bool tutorial = m_level.m_tutorial != 0;
  const int total = b.m_puzzle.m_solutionLength;
  // A tutorial stores two picks per move: 10 entries make 5 moves, and an odd last entry is left
  // out.
  const int moves = tutorial ? total / 2 : total;
  for (int i = 0; i < moves; ++i) {
    int8_t c = 0, r = 0, c2 = 0, r2 = 0;
    uint8_t d = 0, unused = 0;
    bool ok;
    if (tutorial) {
      ok = b.m_puzzle.getSolutionMove(2 * i, c, r, unused) && b.m_puzzle.getSolutionMove(2 * i + 1, c2, r2, unused);
      if (ok) {
        // The second pick must be a direct neighbour of the first: (3, 4) then (4, 4) gives
        // DIR_RIGHT, while (3, 4) then (5, 4) fails the move.
        if (c2 == c + 1 && r2 == r) d = DIR_RIGHT;
        else if (c2 == c - 1 && r2 == r) d = DIR_LEFT;
        else if (r2 == r + 1 && c2 == c) d = DIR_DOWN;
        else if (r2 == r - 1 && c2 == c) d = DIR_UP;
        else ok = false;
      }
    } else {
      ok = b.m_puzzle.getSolutionMove(i, c, r, d);
    }
    const uint16_t before = b.m_gemCount;
    if (ok) ok = b.swapInDirection(c, r, d);
    bool swappedBack = false;
    for (uint32_t n = 0; ok && n < 200000 && b.m_state != BoardState::Idle; ++n) {
      // Noted while it lasts, because the state is lost once the board is Idle again.
      if (b.m_state == BoardState::SwappingBack) swappedBack = true;
      if (b.m_state == BoardState::GameOver) ok = false;
      frame();
    }
    // A move counts only if it removed gems and the board came to rest within the frame limit.
    if (!ok || swappedBack || b.m_gemCount >= before || b.m_state != BoardState::Idle) {
      if (failedMove) *failedMove = i;
      return false;
    }
  }
  // Gems left over after a full run of accepted moves give false while failedMove stays -1.
  return b.m_gemCount == 0;
}
