// CAppGameForm: the in-game screen, form 1010. It owns the level (with its board), the effects
// manager and the board's view, forwards the frame's update, drawing, keys, pen and menu commands
// to them, slides the board in at the start of a game, pauses under a veil and resumes, and hands
// the end of a game on. Its saved state is the saved game: the slide-in flag and the screen mode
// it was saved in, then the level and the board, every field range-checked on reading.
//
// Not here: the screensaver overlay, the high-score screens after a game over, the planet map and
// the puzzle and endless panels; the menus only keep their ids. The game is played for the
// player's profile (form 1190), which must be open below it: it starts new games in the mode,
// planet and puzzle the profile holds, and gathers the player's play time and statistics.
#pragma once

#include <cstdint>

#include "app_board_view.h"
#include "effects_manager.h"
#include "game_ports.h"
#include "kzf_form.h"
#include "level.h"

class CKZFFormHandler;

// What the in-game screen needs of the application beyond the board's services: the backdrop
// plane and the board's background in it (drawn by the application's graphics).
class CAppBackdropPort {
 public:
  virtual ~CAppBackdropPort() = default;
  virtual KZFResult prepareBackdrop(int16_t level) = 0;
  virtual void drawBackdrop() = 0;
  virtual void drawBoardBackground(int16_t x, int16_t y, uint8_t force) = 0;
  virtual void redrawBoardBackdrop() = 0;
  virtual KZFResult handleMenuCommand(KZFMenuCommand* command) = 0;
};

class CAppGameForm : public CKZFForm, public CGameScreenPort {
 public:
  static constexpr uint16_t kFormId = 1010;
  static constexpr uint16_t kPausePanel = 1436;

  CAppGameForm();
  ~CAppGameForm() override;

  KZFResult serializeState(KZFDataStream& stream) override;
  KZFResult open(uint16_t formId, uint32_t userData) override;
  void setAppActive(uint8_t active) override;
  KZFResult onGadgetEvent(KZFGadgetEvent*) override { return KZF_NOT_HANDLED; }
  KZFResult onKey(KZFKeyEvent* event) override;
  KZFResult onPen(KZFPenEvent* event) override;
  KZFResult onEvent(KZFFormEvent* event) override;
  KZFResult onCommand(KZFMenuCommand* command) override;
  KZFResult onUpdate() override;
  KZFResult onDrawBackground() override;
  KZFResult onDraw() override;

  // CGameScreenPort
  uint8_t isReplaying() override { return m_replaying; }
  void setReplaying(uint8_t on) override { m_replaying = on; }
  uint32_t getReplayTick() override { return m_replayTick; }
  void setReplayTick(uint32_t tick) override { m_replayTick = tick; }
  uint32_t getMoveStamp() override;
  CEffectsPort* getEffects() override { return &m_effects; }
  CProfilePort* getProfile() override { return m_pProfile; }
  bool isSlideShow() override { return false; }
  void startPuzzle(int16_t planet) override;
  void gameOver() override;
  void requestHint() override;
  void undo() override;
  void openPuzzleRollout(int16_t) override {}
  void openLevelUp() override {}
  void openPuzzleEnd() override {}
  void setPaused(uint8_t paused) override;

  void resetSession();
  // A new game of the profile's chosen mode, at its planet and puzzle in the puzzle modes.
  void startNewGame();
  bool isScoredMode() const;
  void relayout() { m_level.relayout(); }
  uint16_t menuForState() const;
  // Saved-game bytes (what the profile stores per mode) written into `out`, and read back.
  KZFResult storeGame(std::vector<uint8_t>& out);
  KZFResult restoreGame(const uint8_t* bytes, uint32_t size);

  // The application (the bridge's) with its services and the form handler (the UI's), found
  // when the screen opens; the profile is the player screen's or this screen's own.
  CKZFApplication* m_pApp = nullptr;
  CGameServicesPort* m_pServices = nullptr;
  CKZFFormHandler* m_pFormHandler = nullptr;
  CProfilePort* m_pProfile = nullptr;
  uint8_t m_paused = 0;
  uint16_t m_screenMode = 0;
  uint32_t m_settings[3] = {20, 0, 255};
  uint8_t m_cursorShown = 0;
  int32_t m_slideX = 0;
  uint8_t m_sliding = 0;
  uint8_t m_replaying = 0;
  uint32_t m_replayTick = 0;
  uint8_t m_menuRefresh = 0;
  // Set when the board's game ended: the finished board stays, and the next key or tap starts a
  // new game.
  uint8_t m_over = 0;
  CLevel m_level;
  CEffectsManager m_effects;
  CAppBoardView m_view;

 private:
  CGameCanvasPort* canvas() const { return m_pServices ? m_pServices->getCanvas() : nullptr; }
  CAppBackdropPort* backdrop() const { return dynamic_cast<CAppBackdropPort*>(m_pApp); }
  uint16_t currentScreenMode() const;
  int32_t frameTicks() const;
  void startSlideIn();
  void unpause();
  void afterRead();
};
