// The seams between the board's family (gem, board, hints, puzzle data, move log, level) and the
// parts of the game that surround it: the application's services, the in-game screen, its effects
// manager, the player's profile, the graphics manager's drawing and the board's input and drawing
// view. Each is a small interface that the surrounding class implements; game objects look the
// implementations up through their parent chain (the application as the ancestor of kind 1, the
// in-game screen as the nearest form) and skip a step whose collaborator is absent, so a board
// with no effects manager starts no effect and one with no sound service plays nothing.
// Nothing here has behaviour of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game_types.h"
#include "kzf_types.h"

class CBoard;

// Drawing as the graphics manager offers it: blobs by id, the dirty-region grid, a clip rectangle,
// fills and bitmap-font text. Coordinates are screen pixels; alpha 0..255 (255 opaque).
class CGameCanvasPort {
 public:
  virtual ~CGameCanvasPort() = default;
  virtual bool isDirty(int16_t x, int16_t y, int16_t width, int16_t height) = 0;
  virtual void invalidate(int16_t x, int16_t y, int16_t width, int16_t height) = 0;
  virtual bool isFullRedraw() = 0;
  virtual void setFullRedraw() = 0;
  // `flags` is the blob draw word (0x800 vertical flip, 0x1000 horizontal flip, 0x2000 no
  // clipping, 0x4000 additive).
  virtual void drawBlob(uint16_t id, int16_t x, int16_t y, uint8_t alpha, uint16_t flags) = 0;
  virtual int16_t blobWidth(uint16_t id) = 0;
  virtual int16_t blobHeight(uint16_t id) = 0;
  virtual void setClip(int16_t x, int16_t y, int16_t width, int16_t height) = 0;
  virtual void resetClip() = 0;
  virtual void fillRect(int16_t x, int16_t y, int16_t width, int16_t height, uint16_t rgb565, uint8_t alpha) = 0;
  // Text in a bitmap font (named by its base blob id) inside the rectangle; TEXT_* flags.
  virtual void drawText(uint16_t font, const WCHAR* text, int16_t x, int16_t y, int16_t width, int16_t height,
                        uint32_t flags) = 0;
  // The height of one line of the font.
  virtual int16_t lineHeight(uint16_t font) = 0;
};

enum : uint32_t {
  TEXT_CENTRED = 1,  // each line centred in the rectangle's width
  TEXT_WRAPPED = 2,  // word-wrapped into the rectangle
};

// What game objects ask of the game's application object.
class CGameServicesPort {
 public:
  virtual ~CGameServicesPort() = default;
  // Pan 0..15 (8 centre), pitch in semitones, volume 256 full. The service itself stays silent
  // while the move log replays and in the demonstration.
  virtual void playSound(SoundId id, uint8_t pan, int16_t pitch, uint16_t volume, uint8_t priority) = 0;
  virtual void showMessage(uint16_t titleId, uint16_t textId, uint16_t buttonId) = 0;
  // The same for a message about the game in progress (in the puzzle mode, closing it opens the
  // puzzle panel).
  virtual void showGameMessage(uint16_t titleId, uint16_t textId, uint16_t buttonId) = 0;
  // Label ids of 0 keep the question screen's own labels.
  virtual void askQuestion(uint32_t kind, uint16_t titleId, uint16_t textId, uint16_t yesId, uint16_t noId) = 0;
  virtual void setMusic(uint32_t state, uint8_t force) = 0;
  virtual void saveGameInProgress() = 0;
  virtual void saveCurrentUser() = 0;
  // Keeps the frame period short while the board animates.
  virtual void clearIdleFrames() = 0;
  // Null when nothing draws (headless play).
  virtual CGameCanvasPort* getCanvas() = 0;
  // Copies at most `capacity` bytes of the resource into `buffer` and sets `size` to the number
  // copied. KZF_ERR_RESOURCE_MISSING when there is no such resource.
  virtual KZFResult loadResource(uint32_t type, uint16_t id, uint8_t* buffer, uint32_t capacity, uint32_t* size) = 0;
  // A string resource, cut to the capacity (terminator included). False when it is missing.
  virtual bool loadString(uint16_t id, WCHAR* out, size_t capacity) = 0;
};

// The effects manager of the in-game screen. Positions in layout units unless they say pixels.
class CEffectsPort {
 public:
  virtual ~CEffectsPort() = default;
  virtual void addScore(int32_t x, int32_t y, int32_t points) = 0;
  virtual void addExplosion(int16_t pixelX, int16_t pixelY, uint32_t kind) = 0;
  virtual void addLightning(int8_t column1, int8_t row1, int8_t column2, int8_t row2, uint32_t gemType) = 0;
  virtual void addShards(uint32_t gemType, uint8_t centre, int32_t x, int32_t y, int8_t directionX,
                         int8_t directionY) = 0;
  virtual void addTwinkle(int16_t pixelX, int16_t pixelY, int32_t delay, int32_t parameter) = 0;
  virtual void showWord(uint16_t stringId) = 0;
  virtual void showWordText(const WCHAR* text) = 0;
  virtual void showHintArrow(int32_t x, int32_t y) = 0;
  virtual void clearHintArrow() = 0;
  virtual bool isActive() = 0;
};

// The player's profile (form 1190): tips, unlocks, statistics and the settings the board reads.
class CProfilePort {
 public:
  virtual ~CProfilePort() = default;
  virtual void showTip(uint8_t tip) = 0;   // 8..11
  virtual void clearTip(uint8_t tip) = 0;  // switches a tip off for good
  virtual void unlockPlain(uint8_t loud) = 0;
  virtual void unlockRapid(uint8_t loud) = 0;
  virtual void unlockHazard(uint8_t loud) = 0;
  // 1 when this solve made the 80th distinct one.
  virtual uint8_t markPuzzleSolved(int8_t planet, int8_t puzzle) = 0;
  virtual bool isPuzzleSolved(int8_t planet, int8_t puzzle) = 0;
  virtual uint8_t countSolved(int8_t planet) = 0;
  virtual void setBestLevel(GameMode mode, uint16_t level) = 0;
  virtual void recordBestScore(uint32_t score) = 0;
  virtual void recordCascade(uint16_t length) = 0;
  virtual void recordMovePoints(uint32_t points) = 0;
  virtual void countGemsMatched(uint32_t count) = 0;
  virtual void countBlastGem() = 0;
  virtual void countPrism() = 0;
  virtual bool getHintsOn() = 0;
  virtual bool getIndicatorsShown() = 0;
  virtual bool is12HourClock() = 0;
  virtual void set12HourClock(uint8_t on) = 0;
  virtual bool isBatteryAsNumber() = 0;
  virtual void setBatteryAsNumber(uint8_t on) = 0;
  virtual bool isScreensaverSilent() = 0;
  // What a new game starts from: the game chosen last, the planet and puzzle last played, and
  // whether a planet was visited before (its tutorial is offered on the first visit only).
  virtual GameMode getGameMode() = 0;
  virtual int8_t getCurrentPlanet() = 0;
  virtual int8_t getCurrentPuzzle() = 0;
  virtual bool isPlanetVisited(int8_t planet) = 0;
  virtual void markPlanetVisited(int8_t planet) = 0;
  // Whole seconds of play.
  virtual void addPlayTime(uint32_t seconds) = 0;
  // A game of that mode ended: its saved game is no longer kept.
  virtual void deleteSavedGame(uint32_t mode) = 0;
};

// The in-game screen (form 1010) as the level, the board and the move log need it.
class CGameScreenPort {
 public:
  virtual ~CGameScreenPort() = default;
  virtual uint8_t isReplaying() = 0;
  virtual void setReplaying(uint8_t on) = 0;
  virtual uint32_t getReplayTick() = 0;
  virtual void setReplayTick(uint32_t tick) = 0;
  // The replay tick while replaying, else the clock tick.
  virtual uint32_t getMoveStamp() = 0;
  virtual CEffectsPort* getEffects() = 0;
  virtual CProfilePort* getProfile() = 0;
  // True in the demonstration with the screensaver's slide show (no board).
  virtual bool isSlideShow() = 0;
  // Draws the "before" picture and prepares the backdrop of the planet (or level).
  virtual void startPuzzle(int16_t planet) = 0;
  virtual void gameOver() = 0;
  virtual void requestHint() = 0;
  virtual void undo() = 0;
  // Opens the puzzle panel; `animateIndex` names a newly solved puzzle (-1 none).
  virtual void openPuzzleRollout(int16_t animateIndex) = 0;
  virtual void openLevelUp() = 0;    // form 1300
  virtual void openPuzzleEnd() = 0;  // form 1410
  virtual void setPaused(uint8_t paused) = 0;
};

// The board's input and drawing: the pen and key rules, the gem passes, cursor, glint, message,
// tutorial marker and buttons. The board forwards to it and does nothing without one.
class CBoardViewPort {
 public:
  virtual ~CBoardViewPort() = default;
  virtual void draw(CBoard& board) = 0;
  virtual KZFResult onPen(CBoard& board, uint32_t type, int16_t x, int16_t y) = 0;
  virtual KZFResult onControl(CBoard& board, ControlCode code) = 0;
};
