// Recording stand-ins for the board's collaborators (canvas, effects, profile) and a helper that
// lays a board out from text, for the game tests.
//
// Board text: 8 strings, row 0 first, 8 characters each: '.' empty, 'a'..'g' colours 1..7,
// 'A'..'G' the same with the blast flag, '#' rock, '*' prism, '0'..'9' a bomb with that
// countdown.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "game_harness.h"

namespace fakes {

// One recorded drawBlob call. Equality covers all five arguments, so a test that looks for a draw
// must give the exact alpha and flags as well as the place.
struct BlobCall {
  uint16_t id;
  int16_t x, y;
  uint8_t alpha;
  uint16_t flags;
  bool operator==(const BlobCall& o) const {
    return id == o.id && x == o.x && y == o.y && alpha == o.alpha && flags == o.flags;
  }
};

// Lets a failed expectation print the call readably. Alpha is widened to int because a uint8_t
// would be streamed as a character: 65 would show as "A".
inline std::ostream& operator<<(std::ostream& os, const BlobCall& b) {
  return os << "{" << b.id << " @" << b.x << "," << b.y << " a" << int(b.alpha) << " f" << b.flags << "}";
}

struct Rect {
  int16_t x, y, w, h;
  bool operator==(const Rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

class Canvas : public CGameCanvasPort {
 public:
  // The same answer for whatever rectangle is asked about; a test sets the flag to choose between
  // the two paths.
  bool isDirty(int16_t, int16_t, int16_t, int16_t) override { return dirty; }
  void invalidate(int16_t x, int16_t y, int16_t w, int16_t h) override { invalidated.push_back({x, y, w, h}); }
  bool isFullRedraw() override { return fullRedraw; }
  // Only counts the request. isFullRedraw goes on answering from the fullRedraw flag, which the
  // test sets itself.
  void setFullRedraw() override { ++fullRedraws; }
  void drawBlob(uint16_t id, int16_t x, int16_t y, uint8_t alpha, uint16_t flags) override {
    blobs.push_back({id, x, y, alpha, flags});
  }
  // Digits are 8 wide, everything else 20 by 20.
  int16_t blobWidth(uint16_t id) override { return id >= 1670 && id <= 1679 ? 8 : 20; }
  // Same id range as blobWidth, both ends included: 1679 is 10 high, 1680 is 20.
  int16_t blobHeight(uint16_t id) override { return id >= 1670 && id <= 1679 ? 10 : 20; }
  void setClip(int16_t x, int16_t y, int16_t w, int16_t h) override { clips.push_back({x, y, w, h}); }
  // Counted apart from clips, so the records show how many resets came but not where they fell
  // between the setClip calls.
  void resetClip() override { ++clipResets; }
  void fillRect(int16_t, int16_t, int16_t, int16_t, uint16_t, uint8_t) override {}
  void drawText(uint16_t, const WCHAR* text, int16_t, int16_t, int16_t, int16_t, uint32_t) override {
    texts.push_back(std::u16string(text));
  }
  int16_t lineHeight(uint16_t) override { return 12; }

  bool dirty = true;
  bool fullRedraw = false;
  int fullRedraws = 0;
  int clipResets = 0;
  std::vector<BlobCall> blobs;
  std::vector<Rect> invalidated;
  std::vector<Rect> clips;
  std::vector<std::u16string> texts;
};

class Effects : public CEffectsPort {
 public:
  struct Score {
    int32_t x, y, points;
  };
  void addScore(int32_t x, int32_t y, int32_t points) override { scores.push_back({x, y, points}); }
  void addExplosion(int16_t, int16_t, uint32_t kind) override { explosions.push_back(kind); }
  void addLightning(int8_t c1, int8_t r1, int8_t c2, int8_t r2, uint32_t type) override {
    // Five values per bolt in the order column, row, column, row, type. The type is narrowed to
    // fit the row of int8_t, so it must stay within 127 to compare equal.
    bolts.push_back({c1, r1, c2, r2, int8_t(type)});
  }
  // Counts calls, and sums the centre argument: three calls with centre 1, 0 and 1 leave shards at
  // 3 and centres at 2.
  void addShards(uint32_t, uint8_t centre, int32_t, int32_t, int8_t, int8_t) override {
    ++shards;
    centres += centre;
  }
  // Keeps x, y and the delay, cut to 16 bits to share one vector; the last argument is dropped.
  void addTwinkle(int16_t x, int16_t y, int32_t delay, int32_t) override { twinkles.push_back({x, y, int16_t(delay)}); }
  void showWord(uint16_t id) override { words.push_back(id); }
  void showWordText(const WCHAR* text) override { wordTexts.push_back(text); }
  void showHintArrow(int32_t x, int32_t y) override { arrows.push_back({x, y}); }
  void clearHintArrow() override { ++arrowClears; }
  // Set by the test alone: adding effects does not make this true.
  bool isActive() override { return active; }

  std::vector<Score> scores;
  std::vector<uint32_t> explosions;
  std::vector<std::vector<int8_t>> bolts;
  int shards = 0, centres = 0;
  std::vector<std::vector<int16_t>> twinkles;
  std::vector<uint16_t> words;
  std::vector<std::u16string> wordTexts;
  std::vector<std::vector<int32_t>> arrows;
  int arrowClears = 0;
  bool active = false;
};

class Profile : public CProfilePort {
 public:
  void showTip(uint8_t tip) override { tips.push_back(tip); }
  void clearTip(uint8_t tip) override { cleared.push_back(tip); }
  // The three unlock calls share one list, so their relative order can be checked. The number
  // pushed tells which method was called; the argument is not kept.
  void unlockPlain(uint8_t) override { unlocks.push_back(4); }
  void unlockRapid(uint8_t) override { unlocks.push_back(5); }
  void unlockHazard(uint8_t) override { unlocks.push_back(7); }
  // Indexes the table unchecked: planet must be 0 to 15 and puzzle 0 to 4. The result is 0 even
  // when the puzzle was already solved.
  uint8_t markPuzzleSolved(int8_t planet, int8_t puzzle) override {
    solved[planet][puzzle] = true;
    return 0;
  }
  bool isPuzzleSolved(int8_t planet, int8_t puzzle) override { return solved[planet][puzzle]; }
  uint8_t countSolved(int8_t planet) override { return uint8_t(std::count(solved[planet], solved[planet] + 5, true)); }
  // The best values only rise: 5 followed by 3 leaves 5. The mode is ignored, so one maximum
  // serves all modes.
  void setBestLevel(GameMode, uint16_t level) override { bestLevel = std::max(bestLevel, level); }
  void recordBestScore(uint32_t s) override { bestScore = std::max(bestScore, s); }
  void recordCascade(uint16_t n) override { bestCascade = std::max(bestCascade, n); }
  void recordMovePoints(uint32_t p) override { bestMove = std::max(bestMove, p); }
  void countGemsMatched(uint32_t n) override { gemsMatched += n; }
  void countBlastGem() override { ++blastGems; }
  void countPrism() override { ++prisms; }
  bool getHintsOn() override { return hintsOn; }
  bool getIndicatorsShown() override { return indicators; }
  bool is12HourClock() override { return twelveHour; }
  void set12HourClock(uint8_t on) override { twelveHour = on; }
  bool isBatteryAsNumber() override { return batteryNumber; }
  void setBatteryAsNumber(uint8_t on) override { batteryNumber = on; }
  bool isScreensaverSilent() override { return silent; }
  GameMode getGameMode() override { return mode; }
  int8_t getCurrentPlanet() override { return planet; }
  int8_t getCurrentPuzzle() override { return puzzle; }
  bool isPlanetVisited(int8_t p) override { return visited[p]; }
  void markPlanetVisited(int8_t p) override { visited[p] = true; }
  void addPlayTime(uint32_t seconds) override { playTime += seconds; }
  void deleteSavedGame(uint32_t m) override { deleted.push_back(m); }

  std::vector<uint8_t> tips, cleared, unlocks;
  GameMode mode = GameMode::Standard;
  int8_t planet = 0, puzzle = 0;
  bool visited[16] = {};
  uint32_t playTime = 0;
  std::vector<uint32_t> deleted;
  bool solved[16][5] = {};
  uint16_t bestLevel = 0, bestCascade = 0;
  uint32_t bestScore = 0, bestMove = 0, gemsMatched = 0, blastGems = 0, prisms = 0;
  bool hintsOn = true, indicators = false, twelveHour = false, batteryNumber = false, silent = false;
};

// A harness with recording effects, profile and canvas plugged in.
struct Game {
  CGameHarness h;
  Effects effects;
  Profile profile;
  Canvas canvas;
  // The harness is given the addresses of this object's own members, so a Game must stay where it
  // was built: a copy's harness would still report to the first one's recorders.
  Game() {
    h.screen().m_pEffects = &effects;
    h.screen().m_pProfile = &profile;
    h.app().m_pCanvas = &canvas;
  }
  CBoard& board() { return h.board(); }
  CLevel& level() { return h.level(); }
  std::vector<SoundId> sounds() {
    std::vector<SoundId> out;
    for (const HarnessSound& s : h.app().m_sounds) out.push_back(s.id);
    return out;
  }
  // Assigning a new Effects also zeroes its counters and active flag, while its address, held by
  // the screen, stays the same. The profile and the canvas's clips, texts, counters and flags are
  // kept.
  void clearRecords() {
    h.app().m_sounds.clear();
    effects = Effects{};
    canvas.blobs.clear();
    canvas.invalidated.clear();
  }
  // A fresh level of the mode with the board laid out from text, at rest.
  void layout(GameMode mode, std::initializer_list<const char*> rows, uint16_t levelNumber = 0) {
    // The mode is set after the reset and is in place when startLevel runs.
    CLevel& l = level();
    l.reset();
    l.m_mode = mode;
    l.startLevel(levelNumber);
    CBoard& b = board();
    b.reset();
    int r = 0;
    for (const char* row : rows) {
      // A short row ends at its terminator and leaves its other cells empty: "ab" fills columns 0
      // and 1. Rows are not limited here, so pass at most eight.
      for (int c = 0; c < 8 && row[c]; ++c) {
        const char ch = row[c];
        if (ch == '.') continue;
        uint32_t type = 0;
        uint8_t blast = 0;
        int8_t countdown = 0;
        // Letters map by distance from the first: 'c' is 2 + 1 = 3, and 'C' is 3 with the blast
        // flag.
        if (ch >= 'a' && ch <= 'g') type = uint32_t(ch - 'a' + 1);
        else if (ch >= 'A' && ch <= 'G') type = uint32_t(ch - 'A' + 1), blast = 1;
        else if (ch == '#') type = 8;
        else if (ch == '*') type = 10;
        else if (ch >= '0' && ch <= '9') type = 9, countdown = int8_t(ch - '0');
        b.placeGem(c, r, type, blast, countdown);
      }
      ++r;
    }
    b.m_gravityInverted = mode == GameMode::Flip ? 1 : 0;
    // Snapshot and moves are worked out only once every gem and the gravity direction are in
    // place, since they describe the finished board.
    b.refreshSnapshot();
    b.findMoves();
    b.resetTurn();
    // Last, so that sounds, effects and draws recorded while setting up do not count in the test.
    clearRecords();
  }
  // The board as text (same notation, bombs by countdown clamped to 0..9).
  std::vector<std::string> text() {
    std::vector<std::string> rows(8, std::string(8, '.'));
    for (int c = 0; c < 8; ++c)
      for (int r = 0; r < 8; ++r) {
        // Cells are asked for by column then row, but the text is indexed by row then column. A
        // null gem leaves the '.' already there.
        const CGem* g = board().gemAt(c, r);
        if (!g) continue;
        // Stays for a type outside 1 to 10, so an unexpected gem shows up in a comparison with the
        // expected text.
        char ch = '?';
        if (g->m_type >= 1 && g->m_type <= 7) ch = char((g->m_blast ? 'A' : 'a') + g->m_type - 1);
        else if (g->m_type == 8) ch = '#';
        else if (g->m_type == 10) ch = '*';
        else if (g->m_type == 9) ch = char('0' + std::clamp<int>(g->m_countdown, 0, 9));
        rows[r][c] = ch;
      }
    return rows;
  }
};

}  // namespace fakes
