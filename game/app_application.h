// CAppApplication: the game's application object. It fills the configuration block, registers
// every game class tag (the identities of saved forms and objects), starts the game behind the
// framework's start-up, paces the frame timer (a frame every 20 ms while something moves, every
// 100 ms after 25 quiet frames), runs deferred actions at a safe point of the tick, handles the
// menu commands every screen shares, and offers the game objects their services (sounds,
// messages, strings and resources, the canvas, saving the player).
//
// It keeps the nine high-score tables for the whole run (loaded at start-up, stored at
// shutdown) and the game's preferences (the current player and the music state) and, at start-up,
// rebuilds the list of players from their databases and restores the current player's screens
// over the player's profile (form 1190). The title, choose-game and player screens are not
// built: without a player to restore, the start-up plays for the player "Player" (created when
// missing) and opens the in-game screen, restored or in a new game. The message and question
// services open nothing yet.
#pragma once

#include <cstdint>
#include <memory>

#include "app_canvas.h"
#include "app_form_game.h"
#include "game_ports.h"
#include "kzf_application.h"
#include "kzf_form.h"
#include "kzf_highscores.h"

class CKZFFormHandler;
class CKZFGraphics;
class CAppPreferences;
class CAppUserForm;
struct KZGraphicsModeEntry;

// The player the start-up plays for while no screen lets one choose or create a player.
inline constexpr const WCHAR* kAppStandInPlayer = u"Player";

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
  KZFResult newAudioManager(std::unique_ptr<CKZFAudioPort>& out) override;
  KZFResult newUI(std::unique_ptr<CKZFUIPort>& out) override;

  // CGameServicesPort
  void playSound(SoundId id, uint8_t pan, int16_t pitch, uint16_t volume, uint8_t priority) override;
  void showMessage(uint16_t titleId, uint16_t textId, uint16_t buttonId) override;
  void showGameMessage(uint16_t titleId, uint16_t textId, uint16_t buttonId) override;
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
  CAppUserForm* findUserForm() const;
  CAppPreferences* getPreferences() const { return m_pPreferences.get(); }
  // Start-up: the preferences are made and loaded, then the players and their screens come back
  // (loadUsers). Shutdown: the current player and the preferences are saved.
  KZFResult startPlayers();
  void stopPlayers();
  // The start-up's player list and screens: the players are read from their databases, and the
  // current player's stack is restored when `restore` is set (the preferences named one). Sets
  // `restored` when a stack with the in-game screen came back.
  KZFResult loadUsers(bool restore, bool& restored);

  uint32_t m_pendingAction = 0;
  uint16_t m_actionUserIndex = 0;
  WCHAR m_actionName[11] = {};
  uint16_t m_actionFormToKeep = 0;
  uint16_t m_actionPreviousIndex = 0;
  uint32_t m_pendingError = 0;
  // The sounds asked for, in order, while no audio manager plays them (headless checks).
  uint32_t m_soundsAsked = 0;
  // The high-score tables: 9 tables of 10, their defaults the string resources 900 to 908.
  std::unique_ptr<CKZFHighscores> m_pHighscores;
  static constexpr uint16_t kHighscoreTables = 9;
  static constexpr uint16_t kHighscoreEntries = 10;
  static constexpr uint16_t kHighscoreDefaults = 900;
  std::unique_ptr<CAppPreferences> m_pPreferences;

 private:
  CKZFGraphics* graphics() const;
  KZFResult loadGraphics();
  CAppCanvas m_canvas;
  // Restores player `index`'s stack over nothing (legacy records as the fallback); true when the
  // player's profile came back. `result` gets the last restore's result.
  bool restoreUser(int16_t index, KZFResult& result);
  // An empty stack but for a fresh profile.
  KZFResult pushFreshProfile();
  // Keeps a player database that did not read aside before a fresh profile replaces it.
  void keepDatabaseAside(int16_t index);
  bool m_saved = false;
};

KZFResult AppGetConfiguration(KZAppConfiguration* configuration);
std::unique_ptr<CKZFApplication> AppCreateApplication();
