// CAppApplication: the game's application object. It fills the configuration block, registers
// every game class tag (the identities of saved forms and objects), starts the game behind the
// framework's start-up, paces the frame timer (a frame every 20 ms while something moves, every
// 100 ms after 25 quiet frames), runs deferred actions at a safe point of the tick, handles the
// menu commands every screen shares, and offers the game objects their services (sounds,
// messages, strings and resources, the canvas, saving the player).
//
// The game has no title, player or high-score screens and keeps no high scores or preferences:
// the start-up goes straight to the in-game screen, restored or in a new standard game, for the
// one built-in player, whose form stack is kept in "Player-G2User".
#pragma once

#include <cstdint>

#include "app_canvas.h"
#include "app_form_game.h"
#include "game_ports.h"
#include "kzf_application.h"
#include "kzf_form.h"

class CKZFFormHandler;
class CKZFGraphics;
struct KZGraphicsModeEntry;

// The database of the built-in player, the only player there is.
inline constexpr const WCHAR* kAppBuiltInPlayerDatabase = u"Player-G2User";

class CAppApplication : public CKZFApplication, public CGameServicesPort, public CAppBackdropPort {
 public:
  CAppApplication();
  ~CAppApplication() override;

  int16_t getScreenModeTable(const KZGraphicsModeEntry** table) override;
  const int16_t* selectScreenMode(uint16_t modeId) override;
  void paceFrame() override;
  KZFResult updateGame() override;
  KZFResult registerClasses() override;
  KZFResult init() override;
  KZFResult shutdown() override;
  KZFResult handleCommand(uint32_t command) override;
  KZFResult newAudioManager(CKZFAudioPort*& out) override;
  KZFResult newUI(CKZFUIPort*& out) override;

  // CGameServicesPort
  void playSound(SoundId id, uint8_t pan, int16_t pitch, uint16_t volume, uint8_t priority) override;
  void showMessage(uint16_t titleId, uint16_t textId, uint16_t buttonId) override;
  void askQuestion(uint32_t kind, uint16_t titleId, uint16_t textId, uint16_t yesId, uint16_t noId) override;
  void setMusic(uint32_t state, uint8_t force) override;
  void saveGameInProgress() override;
  void saveCurrentUser() override;
  void clearIdleFrames() override { m_framesSinceLoadStep = 0; }
  CGameCanvasPort* getCanvas() override;
  KZFResult loadResource(uint32_t type, uint16_t id, uint8_t* buffer, uint32_t capacity, uint32_t* size) override;
  bool loadString(uint16_t id, WCHAR* out, size_t capacity) override;

  // CAppBackdropPort: the backdrop plane 4 and the board's background in it.
  KZFResult prepareBackdrop(int16_t level) override;
  void drawBackdrop() override;
  void drawBoardBackground(int16_t x, int16_t y, uint8_t force) override;
  void redrawBoardBackdrop() override;
  KZFResult handleMenuCommand(KZFMenuCommand* command) override;

  CKZFFormHandler* getFormHandler() const;
  CAppGameForm* findGameForm() const;

  uint32_t m_pendingAction = 0;
  uint16_t m_actionUserIndex = 0;
  WCHAR m_actionName[11] = {};
  uint16_t m_actionFormToKeep = 0;
  uint16_t m_actionPreviousIndex = 0;
  uint32_t m_pendingError = 0;
  // The sounds asked for, in order, while no audio manager plays them (headless checks).
  uint32_t m_soundsAsked = 0;
  // The music playing, kept for the run only (no preferences store it): 1, none, at start.
  uint32_t m_musicState = 1;

 private:
  CKZFGraphics* graphics() const;
  KZFResult loadGraphics();
  CAppCanvas m_canvas;
  // At start-up: restores the built-in player's screens, or opens a new standard game.
  KZFResult restoreScreens(bool& restored);
  bool m_saved = false;
};

KZFResult AppGetConfiguration(KZAppConfiguration* configuration);
CKZFApplication* AppCreateApplication();
