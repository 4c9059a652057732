// The headless harness; see game_harness.h.
#include "game_harness.h"

#include <algorithm>
#include <cstring>

#include "kzf_metrics.h"
#include "kzf_utils.h"
#include "platform/backend.h"
#include "platform/headless/headless.h"
#include "wce_system.h"

namespace {

constexpr uint16_t kHarnessModeId = 68;  // 240 x 320

struct LayoutValue {
  int16_t entry;
  int16_t value;
};

// Board geometry as the 240 x 320 mode fixes it (origin (27, 50), cells of 26), and values of
// the right size for the rest of what the engine reads.
constexpr LayoutValue kLayoutValues[] = {
    {157, 1},   {158, 1},   {159, 140}, {190, 20},  {191, 10},  {192, 8},   {193, 18},  {194, 4},
    {195, 4},   {196, 6},   {197, 4},   {198, 2},   {209, 40},  {210, 17},  {211, 263}, {212, 4},
    {213, 200}, {214, 4},   {215, 100}, {216, 4},   {217, 4},   {218, 4},   {219, 60},  {220, 200},
    {221, 130}, {222, 20},  {225, 270}, {226, 2},   {227, -3},  {228, -3},  {229, 6},   {230, 50},
    {231, 27},  {232, 6},   {233, 20},  {234, 0},   {235, 3},   {236, 3},   {237, 4},   {238, 180},
    {239, 50},  {240, 4},   {241, 290}, {242, 2},   {243, 4},   {244, 90},  {245, 4},   {246, 200},
    {247, 4},   {248, 150}, {249, 4},   {250, 30},  {321, 200}, {322, 1},   {323, 0},   {325, 26},
    {326, 26},  {327, 6},   {328, 3},   {366, 200}, {367, 16},  {374, 32},  {375, 32},  {376, 12},
    {377, 12},  {378, 26},  {379, 26},  {394, 20},  {396, 2},   {404, 320}, {405, 240}, {406, 0},
    {407, 0},
};

struct HarnessLayout {
  // Sized for the highest entry in the list, 407, since entries index this array without a bounds
  // check; a new entry above that needs a larger array. Entries missing from the list read as 0.
  int16_t values[408] = {};
  HarnessLayout() {
    for (const LayoutValue& v : kLayoutValues) values[v.entry] = v.value;
  }
};

}  // namespace

// The table is built on the first call and lives until the program ends, so each call returns the
// same pointer; the harness destructor relies on that to recognise its own layout.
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
  m_pMetrics = new CKZFMetrics(this);
  m_pMetrics->m_frameTicks = 2;
}

void CHarnessApp::playSound(SoundId id, uint8_t pan, int16_t pitch, uint16_t volume, uint8_t) {
  if (m_recordSounds) m_sounds.push_back(HarnessSound{id, pan, pitch, volume});
}

void CHarnessApp::showMessage(uint16_t, uint16_t textId, uint16_t) { m_messages.push_back(textId); }

void CHarnessApp::askQuestion(uint32_t kind, uint16_t, uint16_t, uint16_t, uint16_t) { m_questions.push_back(kind); }

void CHarnessApp::setMusic(uint32_t state, uint8_t) { m_music = state; }

// A wrong type counts as missing just like an unknown id, and in both cases `*size` is already 0.
KZFResult CHarnessApp::loadResource(uint32_t type, uint16_t id, uint8_t* buffer, uint32_t capacity, uint32_t* size) {
  *size = 0;
  auto it = m_resources.find(id);
  if (type != kPuzzleResourceType || it == m_resources.end()) return KZF_ERR_RESOURCE_MISSING;
  const uint32_t n = uint32_t(std::min<size_t>(it->second.size(), capacity));
  // An empty resource may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (n) std::memcpy(buffer, it->second.data(), n);
  *size = n;
  return KZF_OK;
}

bool CHarnessApp::loadString(uint16_t id, WCHAR* out, size_t capacity) {
  auto it = m_strings.find(id);
  // With no capacity there is no room even for the terminator.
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

// Members initialise in declaration order, not in the order written here, so `m_previousLayout`
// has to stay declared ahead of the others for the layout to be in place when they are built.
CGameHarness::CGameHarness() : m_previousLayout(installHarnessLayout()), m_screen(&m_app), m_level(&m_screen) {
  m_level.reset();
}

CGameHarness::~CGameHarness() {
  // A layout that someone else installed meanwhile is left alone. With nested harnesses the inner
  // one saved this same table, so destroying it first keeps the outer one's layout.
  if (kzfLayout == harnessLayoutTable()) kzfLayout = m_previousLayout;
}

void CGameHarness::setFrameTicks(uint32_t ticks) { m_app.m_pMetrics->m_frameTicks = ticks; }

void CGameHarness::frame() {
  // Uses the same 1..20 limits as the default of `frameTicks`, so 0 ticks still moves the clock by
  // 1 and 50 moves it by 20. The clock advances before the update, which therefore sees the new
  // time.
  m_screen.m_clock += std::clamp<uint32_t>(m_app.m_pMetrics->m_frameTicks, 1, 20);
  m_level.update();
}

void CGameHarness::startGame(GameMode mode, uint32_t seed, uint16_t levelNumber) {
  // Seeding comes before any set-up, so that random draws made from here on repeat for the same
  // seed.
  wce::srand(seed);
  m_level.reset();
  m_level.m_mode = mode;
  m_level.startLevel(levelNumber);
  m_level.m_board.reset();
  m_level.m_tutorial = 0;
  m_level.m_board.startLevel(0, 0);
  m_level.m_startMessagePending = 1;
  runUntilIdle();
}

// False means either game over or frames used up. The state is tested before each frame, so an
// idle board costs none, and with `maxFrames` 1 a board that settles during that frame still gives
// false.
bool CGameHarness::runUntilIdle(uint32_t maxFrames) {
  for (uint32_t i = 0; i < maxFrames; ++i) {
    const BoardState s = board().m_state;
    if (s == BoardState::Idle) return true;
    if (s == BoardState::GameOver) return false;
    frame();
  }
  return false;
}

bool CGameHarness::playAutoMove() {
  if (board().m_state != BoardState::Idle) return false;
  if (!board().autoMove()) return false;
  return runUntilIdle();
}

uint32_t CGameHarness::playMoves(uint32_t count) {
  uint32_t played = 0;
  // A move that ends the game makes `playAutoMove` return false, so it is played but not counted.
  while (played < count && playAutoMove()) {
    ++played;
    // Keeps the record from growing without limit over long runs; afterwards it holds only the
    // sounds since the last clearing.
    if (m_app.m_sounds.size() > 4096) m_app.m_sounds.clear();
  }
  return played;
}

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
  b.m_puzzle.m_planet = planet;
  b.m_puzzle.m_puzzle = puzzle;
  b.startLevel(0, 0);
  // The tutorial flag is read again because starting the board may have dropped it; a requested
  // tutorial that did not survive counts as failure.
  return b.m_gemCount > 0 && (!tutorial || m_level.m_tutorial);
}

// `failedMove` receives the index of the move, not of the solution entry. It stays -1 when all
// moves succeed, even if gems remain and the result is false.
bool CGameHarness::playSolution(int* failedMove) {
  if (failedMove) *failedMove = -1;
  CBoard& b = board();
  const bool tutorial = m_level.m_tutorial != 0;
  const int total = b.m_puzzle.m_solutionLength;
  // A tutorial stores two cells per move, so 6 entries make 3 moves.
  const int moves = tutorial ? total / 2 : total;
  for (int i = 0; i < moves; ++i) {
    int8_t c = 0, r = 0, c2 = 0, r2 = 0;
    uint8_t d = 0, unused = 0;
    bool ok;
    if (tutorial) {
      ok = b.m_puzzle.getSolutionMove(2 * i, c, r, unused) && b.m_puzzle.getSolutionMove(2 * i + 1, c2, r2, unused);
      if (ok) {
        // The second cell must be a direct neighbour: (3,4) then (4,4) gives right, while a
        // diagonal or repeated cell fails the move.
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
      // A refused swap also ends in Idle, so it has to be noticed while it runs.
      if (b.m_state == BoardState::SwappingBack) swappedBack = true;
      if (b.m_state == BoardState::GameOver) ok = false;
      frame();
    }
    // Each move must remove at least one gem: 20 before and 20 after is a failure, as is a board
    // still busy after 200000 frames.
    if (!ok || swappedBack || b.m_gemCount >= before || b.m_state != BoardState::Idle) {
      if (failedMove) *failedMove = i;
      return false;
    }
  }
  return b.m_gemCount == 0;
}
