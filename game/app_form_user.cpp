// The player profile: its fields and their stream, the saved games and their records, tips,
// unlocks, puzzle progress, statistics and titles; see app_form_user.h.
#include "app_form_user.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "app_application.h"
#include "app_form_game.h"
#include "app_preferences.h"
#include "kz_settings.h"
#include "kzf_application.h"
#include "kzf_data_stream.h"
#include "kzf_database.h"
#include "kzf_form_handler.h"
#include "kzf_utils.h"

namespace {

// Holds one player's profile in plain fields and moves it through streams with a single field list
// that serves reading and writing alike. Saved games are kept as one byte block per mode, filled
// from a game form and turned back into one on request; on a player's database each block becomes
// a checksummed record of its own. Values read from a stream are clamped before use, because
// several of them index arrays. Game events update progress, unlocks and statistics in memory, and
// these reach the database only when the form is serialized.
constexpr const char* kSource = "app_form_user";

// Tips 8-11: the question's title and text; every tip answers "don't show again" or "OK".
struct Tip {
  // Title and text are string ids; the table is indexed by tip number minus 8.
  uint16_t title;
  uint16_t text;
};
constexpr Tip kTips[4] = {{3400, 3401}, {3402, 3403}, {3407, 3408}, {3409, 3410}};
constexpr uint16_t kTipYes = 3404;
constexpr uint16_t kTipNo = 3103;
// Showings of tips 8 and 9 after which the tip is switched off (so 11 and 6 at most).
constexpr int8_t kTip8Showings = 10;
constexpr int8_t kTip9Showings = 5;

constexpr uint16_t kUnlockTitle = 3440;
constexpr uint16_t kUnlockText = 3441;
constexpr uint16_t kOkLabel = 1012;

// Gems matched needed for each rank above the first.
constexpr uint32_t kRankThresholds[9] = {500, 1000, 2500, 5000, 10000, 25000, 50000, 100000, 250000};

// Memory and record streams have separate modes, so both are tested. A stream in neither group
// passes through serializeState without touching the saved-game records.
bool writingMode(const KZFDataStream& s) { return s.mode == KZF_STREAM_WRITE || s.mode == KZF_STREAM_RECORD_WRITE; }
bool readingMode(const KZFDataStream& s) { return s.mode == KZF_STREAM_READ || s.mode == KZF_STREAM_RECORD_READ; }

// A threshold and the points it gives; steps run from the highest threshold down, and a value
// scores the points of the first one it reaches.
struct Step {
  int32_t atLeast;
  uint16_t points;
};
template <size_t N>
uint16_t pointsFor(int32_t value, const Step (&steps)[N]) {
  // The first match wins, so in an ascending table a high value would stop at the lowest step. A
  // value below the last step scores 0.
  for (const Step& s : steps)
    if (value >= s.atLeast) return s.points;
  return 0;
}

}  // namespace

CAppUserForm::CAppUserForm() {
  setTag("frmuser");
  m_keepOnLanguageChange = 1;
}

CAppUserForm::~CAppUserForm() = default;

// Opening always starts from the defaults; a player's data has to be read in afterwards.
KZFResult CAppUserForm::open(uint16_t formId, uint32_t userData) {
  KZFResult r = CKZFForm::open(formId, userData);
  if (r < 0) return r;
  m_pApp = getApplication();
  if (!m_pApp) return KZF_ERR_MISSING;
  reset();
  return KZF_OK;
}

// Falls back to looking up the application, so that errors can be reported before open has stored
// it.
void CAppUserForm::report(int line, KZFResult code) {
  if (CKZFApplication* app = m_pApp ? m_pApp : getApplication()) app->reportError(kSource, line, code);
}

CKZFFormHandler* CAppUserForm::formHandler() const { return getAncestorAs<CKZFFormHandler>(KZF_KIND_FORM_HANDLER); }

// Null when the application is of another type or not yet known; callers treat that as a failure.
CAppPreferences* CAppUserForm::preferences() const {
  auto* app = dynamic_cast<CAppApplication*>(m_pApp);
  return app ? app->getPreferences() : nullptr;
}

CGameServicesPort* CAppUserForm::services() const { return dynamic_cast<CGameServicesPort*>(m_pApp); }

void CAppUserForm::reset() {
  std::memset(m_name, 0, sizeof m_name);
  // Tips and hints start switched on, while the unlocks and statistics start at zero.
  std::fill(std::begin(m_tipFlags), std::end(m_tipFlags), uint8_t(1));
  m_tip8Count = m_tip9Count = 0;
  m_plainUnlocked = m_rapidUnlocked = m_hazardUnlocked = m_puzzleMixUnlocked = m_reserved1 = 0;
  m_hintsOn = 1;
  m_indicatorsShown = m_helpSeen = 0;
  m_boardOpacity = 0;
  m_reserved2 = m_reserved3 = m_twelveHourClock = m_batteryAsNumber = 0;
  m_screensaverStyle = 0;
  m_reserved4[0] = m_reserved4[1] = 0;
  m_transitionStyle = 0;
  m_firstVisitShown = 0;
  m_bestScore = 0;
  m_playTime = 0;
  m_puzzlesSolved = 0;
  m_gemsMatched = 0;
  m_bestCascade = 0;
  m_bestMovePoints = 0;
  m_blastGemsMade = m_prismsMade = 0;
  std::fill(std::begin(m_bestLevel), std::end(m_bestLevel), int16_t(0));
  std::memset(m_puzzleSolved, 0, sizeof m_puzzleSolved);
  std::memset(m_planetVisited, 0, sizeof m_planetVisited);
  m_currentPlanet = m_currentPuzzle = 0;
  m_gameMode = 0;
  m_resumeRequested = m_screensaverSilent = 0;
  std::fill(std::begin(m_reservedWords), std::end(m_reservedWords), 0u);
  // The saved games belong to the player too, so they go with the other fields.
  for (uint32_t mode = 0; mode < kSavedModes; ++mode) deleteSavedGame(mode);
}

// --- players and their databases ------------------------------------------------------------

KZFResult CAppUserForm::resetForUser(int16_t index) {
  // Comes before the name is fetched, because it clears the name. If the fetch then fails, the
  // profile is left empty and is not saved.
  reset();
  CAppPreferences* prefs = preferences();
  if (!prefs || !prefs->getUserName(index, m_name, sizeof m_name / sizeof m_name[0])) return KZF_ERR_FAILED;
  return saveUserState(index);
}

KZFResult CAppUserForm::setName(int16_t index, const WCHAR* name) {
  CAppPreferences* prefs = preferences();
  // The preferences take the new name first; if they refuse it, the profile keeps the old one.
  if (!prefs || !prefs->setUserName(index, name)) return KZF_ERR_FAILED;
  KZFStrCopy(m_name, sizeof m_name / sizeof m_name[0], name);
  return saveUserState(index);
}

KZFResult CAppUserForm::saveUserState(int16_t index) {
  CAppPreferences* prefs = preferences();
  WCHAR database[CAppPreferences::kRecordNameCapacity];
  // An empty database name counts as a failure, as there would be nowhere to save to.
  if (!prefs || !prefs->getUserRecordName(index, database, CAppPreferences::kRecordNameCapacity) || !database[0])
    return KZF_ERR_FAILED;
  CKZFFormHandler* handler = formHandler();
  if (!handler) return KZF_ERR_MISSING;
  return handler->saveStack(KZFGetCreatorCode(), database);
}

// --- saved games ------------------------------------------------------------------------------

void CAppUserForm::deleteSavedGame(uint32_t mode) {
  // Modes without a slot are ignored, so callers may pass any mode.
  if (mode >= kSavedModes) return;
  m_savedGames[mode].reset();
  m_savedGameSizes[mode] = 0;
}

KZFResult CAppUserForm::saveGame(uint32_t mode, CKZFForm& game) {
  if (mode >= kSavedModes) return KZF_ERR_FAILED;
  // The size is taken first so that the block fits exactly; the game's state must not change
  // between here and writeState.
  const uint32_t size = game.stateSize();
  // The size travels as a u16 in a record that also holds its header.
  if (size == 0 || size > KZF_DATABASE_MAX_RECORD - kSavedGameHeader) return KZF_ERR_OVERRUN;
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size]);
  if (!block) {
    report(__LINE__, KZF_ERR_NO_MEMORY);
    return KZF_ERR_NO_MEMORY;
  }
  KZFDataStream stream = KZFMemoryWriter(block.get(), size, KZF_STREAM_VERSION);
  const KZFResult r = game.writeState(stream);
  // The new block has not replaced anything yet, so a failed write leaves the earlier saved game
  // intact.
  if (r < 0) return r;
  m_savedGames[mode] = std::move(block);
  m_savedGameSizes[mode] = uint16_t(size);
  return KZF_OK;
}

KZFResult CAppUserForm::restoreGame(uint32_t mode, CKZFForm& game, uint8_t deleteAfter) {
  // Guards the index as well as the empty slot, since both are needed for the reads below.
  if (!hasSavedGame(mode)) return KZF_ERR_FAILED;
  KZFDataStream stream = KZFMemoryReader(m_savedGames[mode].get(), m_savedGameSizes[mode], KZF_STREAM_VERSION);
  KZFResult r = game.readState(stream);
  if (r < 0) {
    // The failed attempt may have consumed part of the first stream, so the older format gets a
    // new one from the first byte.
    KZFDataStream legacy = KZFMemoryReader(m_savedGames[mode].get(), m_savedGameSizes[mode], KZF_STREAM_VERSION);
    r = game.readLegacyState(legacy);
  }
  // A game is dropped only once it has been read successfully; otherwise its bytes stay for
  // another try.
  if (r >= 0 && deleteAfter) deleteSavedGame(mode);
  return r;
}

// Moves a 16-bit length followed by that many bytes. The same code measures, writes and reads, so
// the three cannot disagree on the layout.
KZFResult CAppUserForm::transferSavedGame(uint32_t mode, KZFDataStream& stream) {
  if (mode >= kSavedModes) return KZF_ERR_FAILED;
  uint16_t size = m_savedGameSizes[mode];
  KZFResult r = KZFTransferU16(stream, &size, 1, 1);
  if (r < 0) return r;
  // A block of the right size is reused and overwritten; only a different length needs a new one.
  if (readingMode(stream) && size != m_savedGameSizes[mode]) {
    // Sets the size to 0 along with freeing the block, so if the allocation below fails the slot
    // is consistently empty.
    deleteSavedGame(mode);
    if (size > 0) {
      m_savedGames[mode].reset(new (std::nothrow) uint8_t[size]);
      if (!m_savedGames[mode]) {
        report(__LINE__, KZF_ERR_NO_MEMORY);
        return KZF_ERR_NO_MEMORY;
      }
      m_savedGameSizes[mode] = size;
    }
  }
  r = KZFTransferBytes(stream, size, m_savedGames[mode].get(), 1);
  // A game whose bytes did not all arrive is no game.
  if (r < 0 && readingMode(stream)) deleteSavedGame(mode);
  return r < 0 ? r : KZF_OK;
}

KZFResult CAppUserForm::writeSavedGames(KZFDataStream& stream) {
  auto* db = dynamic_cast<CKZFRsrcDatabase*>(stream.database);
  // A stream without a resource database, such as one over memory, carries only the profile
  // fields, and that is not an error.
  if (!db) return KZF_OK;
  for (uint32_t mode = 0; mode < kSavedModes; ++mode) {
    // A dry run through the same transfers gives the record's size: a game of 100 bytes needs 4
    // for the checksum, 2 for the length and 100 for the data, 106 in all. A mode without a game
    // still gets a record, with length 0.
    KZFDataStream measure = KZFMeasuringStream(KZF_STREAM_VERSION);
    uint32_t checksum = 0;
    KZFResult r = KZFTransferU32(measure, &checksum, 1, 1);
    if (r >= 0) r = transferSavedGame(mode, measure);
    if (r < 0) return r;
    const uint32_t size = measure.position;
    const uint16_t id = uint16_t(mode);
    // A record left from an earlier write of this stack is replaced, not added beside.
    if (db->recordSize(kSavedGameRecord, id) != 0 && db->removeRecord(kSavedGameRecord, id) != KZ_OK)
      return KZF_ERR_FAILED;
    if (db->newRecord(kSavedGameRecord, id, size, nullptr) != KZ_OK) return KZF_ERR_FAILED;
    uint8_t* record = db->lockRecord(kSavedGameRecord, id);
    if (!record) return KZF_ERR_FAILED;
    KZFDataStream out = KZFRecordWriter(db, record, size, KZF_STREAM_VERSION);
    r = KZFTransferU32(out, &checksum, 1, 1);
    if (r >= 0) r = transferSavedGame(mode, out);
    // The checksum can be computed only once the rest of the record is in place; it then replaces
    // the zero written at offset 0.
    if (r >= 0 && db->writeU32(record, 0, KZComputeRecordChecksum(record, size)) != KZ_OK) r = KZF_ERR_FAILED;
    // The resource database keeps its entries loaded; releasing one has nothing to undo.
    (void)db->releaseRecord(kSavedGameRecord, id);
    // Checked after the release, so that a failed write does not leave the record locked.
    if (r < 0) return r;
  }
  return KZF_OK;
}

KZFResult CAppUserForm::readSavedGames(KZFDataStream& stream) {
  auto* db = dynamic_cast<CKZFRsrcDatabase*>(stream.database);
  if (!db) return KZF_OK;
  for (uint32_t mode = 0; mode < kSavedModes; ++mode) {
    const uint16_t id = uint16_t(mode);
    const uint16_t size = db->recordSize(kSavedGameRecord, id);
    // A record too short for its header is not locked at all and falls through to the deletion
    // below.
    uint8_t* record = size >= kSavedGameHeader ? db->lockRecord(kSavedGameRecord, id) : nullptr;
    // A record that is missing, cut short, damaged or of another size than it says loses this
    // mode's saved game and nothing else.
    bool good = record != nullptr;
    if (good) {
      KZFDataStream in = KZFRecordReader(db, record, size, KZF_STREAM_VERSION);
      uint32_t stored = 0;
      // All checks are made before the current slot is touched. The length at offset 4 must match
      // the record: 106 bytes with a header of 6 must say 100. Reading the checksum leaves the
      // stream at that length, where transferSavedGame begins.
      good = KZFTransferU32(in, &stored, 1, 1) >= 0 && stored == KZComputeRecordChecksum(record, size) &&
             db->readU16(record, 4) == size - kSavedGameHeader;
      if (good) {
        const KZFResult r = transferSavedGame(mode, in);
        // Running out of memory says nothing about the record, so it ends the read with an error
        // instead of passing for damage.
        if (r == KZF_ERR_NO_MEMORY) {
          (void)db->releaseRecord(kSavedGameRecord, id);  // nothing to undo, as above
          return r;
        }
        good = r >= 0;
      }
      (void)db->releaseRecord(kSavedGameRecord, id);  // nothing to undo, as above
    }
    // Also clears a game left in memory when the database has none for this mode.
    if (!good) deleteSavedGame(mode);
  }
  return KZF_OK;
}

// --- the stream -------------------------------------------------------------------------------

KZFResult CAppUserForm::transferFields(KZFDataStream& stream) {
  KZFResult r;
  if ((r = KZFTransferChars(stream, 11, m_name, 1)) < 0) return r;
  // Gathers the single-byte fields in stored order; signed ones are passed as raw bytes, which
  // keeps their value.
  uint8_t* const bytes[22] = {
      &m_tipFlags[0],
      &m_tipFlags[1],
      &m_tipFlags[2],
      &m_tipFlags[3],
      reinterpret_cast<uint8_t*>(&m_tip8Count),
      reinterpret_cast<uint8_t*>(&m_tip9Count),
      &m_plainUnlocked,
      &m_rapidUnlocked,
      &m_hazardUnlocked,
      &m_puzzleMixUnlocked,
      &m_reserved1,
      &m_hintsOn,
      &m_indicatorsShown,
      &m_helpSeen,
      reinterpret_cast<uint8_t*>(&m_boardOpacity),
      &m_reserved2,
      &m_reserved3,
      &m_twelveHourClock,
      &m_batteryAsNumber,
      reinterpret_cast<uint8_t*>(&m_screensaverStyle),
      &m_reserved4[0],
      &m_reserved4[1],
  };
  for (uint8_t* b : bytes)
    if ((r = KZFTransferU8(stream, b, 1, 1)) < 0) return r;
  if ((r = KZFTransferU32(stream, &m_gameMode, 1, 1)) < 0) return r;
  if ((r = KZFTransferU8(stream, &m_resumeRequested, 1, 1)) < 0) return r;
  if ((r = KZFTransferU8(stream, &m_transitionStyle, 1, 1)) < 0) return r;
  if ((r = KZFTransferU8(stream, &m_screensaverSilent, 1, 1)) < 0) return r;
  if ((r = KZFTransferU32(stream, m_reservedWords, 4, 1)) < 0) return r;
  if ((r = KZFTransferU8(stream, &m_firstVisitShown, 1, 1)) < 0) return r;
  if ((r = KZFTransferU32(stream, reinterpret_cast<uint32_t*>(&m_bestScore), 1, 1)) < 0) return r;
  if ((r = KZFTransferU32(stream, &m_playTime, 1, 1)) < 0) return r;
  if ((r = KZFTransferU16(stream, &m_puzzlesSolved, 1, 1)) < 0) return r;
  if ((r = KZFTransferU32(stream, &m_gemsMatched, 1, 1)) < 0) return r;
  if ((r = KZFTransferU16(stream, &m_bestCascade, 1, 1)) < 0) return r;
  if ((r = KZFTransferU32(stream, &m_bestMovePoints, 1, 1)) < 0) return r;
  if ((r = KZFTransferU32(stream, &m_blastGemsMade, 1, 1)) < 0) return r;
  if ((r = KZFTransferU32(stream, &m_prismsMade, 1, 1)) < 0) return r;
  if ((r = KZFTransferU16(stream, reinterpret_cast<uint16_t*>(m_bestLevel), kSavedModes, 1)) < 0) return r;
  // Each planet is stored as its visited flag followed by its puzzle flags, not as two separate
  // tables.
  for (int planet = 0; planet < kPlanets; ++planet) {
    if ((r = KZFTransferU8(stream, &m_planetVisited[planet], 1, 1)) < 0) return r;
    if ((r = KZFTransferU8(stream, m_puzzleSolved[planet], kPuzzlesPerPlanet, 1)) < 0) return r;
  }
  if ((r = KZFTransferU8(stream, reinterpret_cast<uint8_t*>(&m_currentPlanet), 1, 1)) < 0) return r;
  return KZFTransferU8(stream, reinterpret_cast<uint8_t*>(&m_currentPuzzle), 1, 1);
}

void CAppUserForm::clampRead() {
  // The eleven characters come from the stream unchecked, so the last is forced to end the string.
  m_name[10] = 0;
  // The planet and puzzle index the progress tables directly, so they must be within range before
  // anything uses them.
  m_currentPlanet = std::clamp<int8_t>(m_currentPlanet, 0, kPlanets - 1);
  m_currentPuzzle = std::clamp<int8_t>(m_currentPuzzle, 0, kPuzzlesPerPlanet - 1);
  if (m_gameMode >= kSavedModes) m_gameMode = 0;
  m_screensaverStyle = std::clamp<int8_t>(m_screensaverStyle, 0, 2);
  // Opacity is held as the distance above kOpacityBase, so its upper end is 100 minus that base.
  m_boardOpacity = std::clamp<int8_t>(m_boardOpacity, 0, 100 - kOpacityBase);
}

KZFResult CAppUserForm::serializeState(KZFDataStream& stream) {
  KZFResult r = transferFields(stream);
  // Runs even after a failed transfer, because some fields may already hold unchecked values.
  if (readingMode(stream)) clampRead();
  if (r < 0) return r;
  // Only a stream over a player's database carries the saved games, as records of their own.
  if (writingMode(stream)) return writeSavedGames(stream);
  if (readingMode(stream)) return readSavedGames(stream);
  return KZF_OK;
}

// --- tips and unlocks -------------------------------------------------------------------------

GameMode CAppUserForm::gameInProgressMode() const {
  CKZFFormHandler* handler = formHandler();
  auto* game = handler ? dynamic_cast<CAppGameForm*>(handler->findForm(CAppGameForm::kFormId)) : nullptr;
  return game ? game->m_level.m_mode : GameMode::Demo;
}

void CAppUserForm::showTip(uint8_t tip) {
  if (tip < 8 || tip > 11) return;
  uint8_t& flag = m_tipFlags[tip - 8];
  const GameMode mode = gameInProgressMode();
  // A tip needs its own flag, the general hint setting and a running game outside the puzzle and
  // demo modes.
  if (flag != 1 || !m_hintsOn || mode == GameMode::Puzzle || mode == GameMode::Demo) return;
  if (CGameServicesPort* s = services()) s->askQuestion(tip, kTips[tip - 8].title, kTips[tip - 8].text, kTipYes, kTipNo);
  // The tip number is tested first, so that showing one tip does not advance the other's count.
  // With a limit of 10, the eleventh showing makes the count 11 and switches the tip off.
  if (tip == 8 && ++m_tip8Count > kTip8Showings) flag = 0;
  if (tip == 9 && ++m_tip9Count > kTip9Showings) flag = 0;
}

void CAppUserForm::clearTip(uint8_t tip) {
  if (tip >= 8 && tip <= 11) m_tipFlags[tip - 8] = 0;
}

// The flag is set whether or not a message follows, and a flag already set returns at once, so the
// message appears at most once. With loud at 0 the unlock is silent.
void CAppUserForm::unlock(uint8_t& flag, uint8_t loud, bool gameMessage) {
  if (flag) return;
  flag = 1;
  if (!loud) return;
  CGameServicesPort* s = services();
  if (!s) return;
  if (gameMessage)
    s->showGameMessage(kUnlockTitle, kUnlockText, kOkLabel);
  else
    s->showMessage(kUnlockTitle, kUnlockText, kOkLabel);
}

void CAppUserForm::unlockPlain(uint8_t loud) { unlock(m_plainUnlocked, loud, false); }
void CAppUserForm::unlockRapid(uint8_t loud) { unlock(m_rapidUnlocked, loud, false); }
void CAppUserForm::unlockHazard(uint8_t loud) { unlock(m_hazardUnlocked, loud, false); }
void CAppUserForm::unlockPuzzleMix(uint8_t loud) { unlock(m_puzzleMixUnlocked, loud, true); }

// --- progress and statistics --------------------------------------------------------------------

uint8_t CAppUserForm::markPuzzleSolved(int8_t planet, int8_t puzzle) {
  if (planet == -1) planet = m_currentPlanet;
  if (puzzle == -1) puzzle = m_currentPuzzle;
  if (planet < 0 || planet >= kPlanets || puzzle < 0 || puzzle >= kPuzzlesPerPlanet) return 0;
  uint8_t& solved = m_puzzleSolved[planet][puzzle];
  // Only a newly solved puzzle counts, so replaying one does not bring the unlock nearer.
  if (!solved && m_puzzlesSolved < kPuzzleCount) ++m_puzzlesSolved;
  solved = 1;
  if (m_puzzlesSolved < kPuzzleCount) return 0;
  unlockPuzzleMix(1);
  return 1;
}

bool CAppUserForm::isPuzzleSolved(int8_t planet, int8_t puzzle) {
  if (planet == -1) planet = m_currentPlanet;
  if (puzzle == -1) puzzle = m_currentPuzzle;
  if (planet < 0 || planet >= kPlanets || puzzle < 0 || puzzle >= kPuzzlesPerPlanet) return false;
  return m_puzzleSolved[planet][puzzle] != 0;
}

// Counts from the flags rather than a stored total; an unknown planet has 0.
uint8_t CAppUserForm::countSolved(int8_t planet) {
  if (planet == -1) planet = m_currentPlanet;
  if (planet < 0 || planet >= kPlanets) return 0;
  uint8_t n = 0;
  for (uint8_t solved : m_puzzleSolved[planet]) n = uint8_t(n + (solved ? 1 : 0));
  return n;
}

// The two values are independent: one that is -1 or out of range keeps its current setting while
// the other is still applied.
void CAppUserForm::setCurrentPuzzle(int8_t planet, int8_t puzzle) {
  if (planet != -1 && planet >= 0 && planet < kPlanets) m_currentPlanet = planet;
  if (puzzle != -1 && puzzle >= 0 && puzzle < kPuzzlesPerPlanet) m_currentPuzzle = puzzle;
}

bool CAppUserForm::isPlanetVisited(int8_t planet) {
  if (planet == -1) planet = m_currentPlanet;
  return planet >= 0 && planet < kPlanets && m_planetVisited[planet] != 0;
}

void CAppUserForm::markPlanetVisited(int8_t planet) {
  if (planet == -1) planet = m_currentPlanet;
  if (planet >= 0 && planet < kPlanets) m_planetVisited[planet] = 1;
}

void CAppUserForm::setBestLevel(GameMode mode, uint16_t level) {
  const uint32_t m = uint32_t(mode);
  if (m >= kSavedModes) return;
  // Compared in 32 bits and capped when stored, as the field is a signed 16-bit one: level 40000
  // is kept as 32767 rather than turning negative.
  if (int32_t(level) > m_bestLevel[m]) m_bestLevel[m] = int16_t(std::min<uint32_t>(level, INT16_MAX));
}

void CAppUserForm::recordBestScore(uint32_t score) {
  // The comparison is made in 64 bits because a score of 3000000000 would look negative as a
  // signed 32-bit value; it is stored as 2147483647.
  if (int64_t(score) > m_bestScore) m_bestScore = int32_t(std::min<uint32_t>(score, INT32_MAX));
}

void CAppUserForm::recordCascade(uint16_t length) { m_bestCascade = std::max(m_bestCascade, length); }

void CAppUserForm::recordMovePoints(uint32_t points) { m_bestMovePoints = std::max(m_bestMovePoints, points); }

void CAppUserForm::addPlayTime(uint32_t seconds) {
  // The sum is made in 64 bits so that it cannot wrap. A step that would reach the limit is
  // dropped whole, which keeps the total below it.
  if (uint64_t(m_playTime) + seconds < kStatisticLimit) m_playTime += seconds;
}

void CAppUserForm::countGemsMatched(uint32_t count) {
  // Here the last addition may pass the limit, after which counting stops; the cap keeps even a
  // huge count from wrapping to a small number.
  if (m_gemsMatched < kStatisticLimit) m_gemsMatched = uint32_t(std::min<uint64_t>(uint64_t(m_gemsMatched) + count, UINT32_MAX));
}

void CAppUserForm::countBlastGem() {
  if (m_blastGemsMade < kStatisticLimit) ++m_blastGemsMade;
}

void CAppUserForm::countPrism() {
  if (m_prismsMade < kStatisticLimit) ++m_prismsMade;
}

void CAppUserForm::setBoardOpacity(int percent) {
  // Clamped before the subtraction, so the stored value stays within the range clampRead accepts;
  // a percentage at or below the base is stored as 0.
  m_boardOpacity = int8_t(std::clamp(percent, kOpacityBase, 100) - kOpacityBase);
}

// The title ids follow one another from 3320: 3000 gems reach 500, 1000 and 2500, giving 3323, and
// all nine thresholds give 3329.
uint16_t CAppUserForm::rankTitleId() const {
  uint16_t reached = 0;
  for (uint32_t t : kRankThresholds)
    if (m_gemsMatched >= t) ++reached;
  return uint16_t(3320 + reached);
}

// Adds points from four areas of play and uses the sum as an offset from 3330. With 45 puzzles
// (3), Endless level 50 (2), Standard level 7 (1) and Timed level 2 (0) the title is 3336. The
// highest sum is 5 + 3 + 3 + 4 = 15, so the titles must run to 3345; a larger table needs more
// strings.
uint16_t CAppUserForm::styleTitleId() const {
  static constexpr Step kPuzzles[] = {{80, 5}, {70, 4}, {40, 3}, {20, 2}, {1, 1}};
  static constexpr Step kEndless[] = {{100, 3}, {50, 2}, {10, 1}};
  static constexpr Step kStandard[] = {{20, 3}, {10, 2}, {5, 1}};
  static constexpr Step kTimed[] = {{12, 4}, {9, 3}, {6, 2}, {3, 1}};
  const uint16_t g = uint16_t(pointsFor(m_puzzlesSolved, kPuzzles) +
                              pointsFor(m_bestLevel[uint32_t(GameMode::Endless)], kEndless) +
                              pointsFor(m_bestLevel[uint32_t(GameMode::Standard)], kStandard) +
                              pointsFor(m_bestLevel[uint32_t(GameMode::Timed)], kTimed));
  return uint16_t(3330 + g);
}
