// CAppUserForm: everything the game knows about one player, held by a form that stays at the
// bottom of the form stack (form 1190, tag "frmuser") while that player plays: the name, the
// unlocked variants, the per-player settings (hints, indicators, board opacity, screensaver),
// the statistics, the best level of every mode, the progress through the 80 puzzles, the game
// chosen last and one saved game for each of the modes 0-8. Because it is a form, the form-stack
// writer stores it, with the screens above it, in the player's database "<name>-G2User", as
// the first 'Afrm' record; its saved games follow there as nine 'apSV' records, one per mode
// (checksum, u16 size, the in-game screen's state), whether or not the mode has a game.
//
// The profile is never seen: it loads its form resource like any form, is always covered, and
// answers every hook as a form does, except that its update does nothing. It keeps its form
// through a change of language, so that a player's profile is never dropped by one.
//
// Reading trusts nothing it is given: the planet, puzzle, game mode, screensaver style and board
// opacity are held to their ranges and the name is always terminated; a saved-game record that
// is missing, too short, of a size other than its own count or of a wrong checksum loses that
// mode's saved game only, never the profile. Growing statistics stop near 0x40000000.
// Not here: the screens that change the settings or show the statistics, and the question and
// message screens that tips and unlocks open (the application's services).
#pragma once

#include <cstdint>
#include <memory>

#include "game_ports.h"
#include "game_types.h"
#include "kzf_form.h"

class CKZFFormHandler;
class CAppPreferences;

class CAppUserForm : public CKZFForm, public CProfilePort {
 public:
  static constexpr uint16_t kFormId = 1190;
  // Modes 0-8 each keep a saved game (and a best level); 9, the demonstration, does not.
  static constexpr uint32_t kSavedModes = 9;
  static constexpr int kPlanets = 16;
  static constexpr int kPuzzlesPerPlanet = 5;
  static constexpr uint16_t kPuzzleCount = kPlanets * kPuzzlesPerPlanet;
  static constexpr KZTypeCode kSavedGameRecord = 0x61705356;  // 'apSV'
  // A saved-game record: checksum, size, then the game.
  static constexpr uint32_t kSavedGameHeader = 6;
  // The profile's own state in a stream (the fields, without the saved games).
  static constexpr uint32_t kStateSize = 212;
  // Growing statistics stop here.
  static constexpr uint32_t kStatisticLimit = 0x40000000;
  // Board opacity is stored as percent minus this (0..40 for 60..100 %).
  static constexpr int kOpacityBase = 60;

  CAppUserForm();
  ~CAppUserForm() override;

  KZFResult open(uint16_t formId, uint32_t userData) override;
  KZFResult onUpdate() override { return KZF_OK; }
  KZFResult serializeState(KZFDataStream& stream) override;

  void reset();
  // Resets the profile, takes the name of player `index` from the preferences and saves it as
  // that player's new database. -1 when the preferences have no such player.
  KZFResult resetForUser(int16_t index);
  // Renames the player here and in the preferences, then saves. -1 when the preferences refuse.
  KZFResult setName(int16_t index, const WCHAR* name);
  // Writes the whole form stack into player `index`'s database. -1 without a database name.
  KZFResult saveUserState(int16_t index);

  // The in-game screen's state as the saved game of `mode` (0-8); the old one stays on failure.
  KZFResult saveGame(uint32_t mode, CKZFForm& game);
  // Reads the saved game of `mode` into the in-game screen; -1 when there is none. With
  // `deleteAfter`, a game that read is no longer kept.
  KZFResult restoreGame(uint32_t mode, CKZFForm& game, uint8_t deleteAfter);
  void deleteSavedGame(uint32_t mode) override;
  bool hasSavedGame(uint32_t mode) const { return mode < kSavedModes && m_savedGameSizes[mode] != 0; }
  uint16_t savedGameSize(uint32_t mode) const { return mode < kSavedModes ? m_savedGameSizes[mode] : 0; }
  const uint8_t* savedGame(uint32_t mode) const { return mode < kSavedModes ? m_savedGames[mode].get() : nullptr; }
  // The size (u16) and bytes of one saved game, in the stream's mode.
  KZFResult transferSavedGame(uint32_t mode, KZFDataStream& stream);

  void setGameMode(GameMode mode) { m_gameMode = uint32_t(mode); }
  uint8_t isResumeRequested() const { return m_resumeRequested; }
  void setResumeRequested(uint8_t on) { m_resumeRequested = on ? 1 : 0; }
  void unlockPuzzleMix(uint8_t loud);
  void setCurrentPuzzle(int8_t planet, int8_t puzzle);
  int16_t getBestLevel(uint32_t mode) const { return mode < kSavedModes ? m_bestLevel[mode] : 0; }

  // Title string ids for the statistics screen.
  uint16_t rankTitleId() const;
  uint16_t styleTitleId() const;

  // Settings.
  void setHintsOn(uint8_t on) { m_hintsOn = on ? 1 : 0; }
  void setIndicatorsShown(uint8_t on) { m_indicatorsShown = on ? 1 : 0; }
  // Percent, 60..100.
  int getBoardOpacity() const { return m_boardOpacity + kOpacityBase; }
  void setBoardOpacity(int percent);
  int8_t getScreensaverStyle() const { return m_screensaverStyle; }
  void setScreensaverStyle(int8_t style) { m_screensaverStyle = style; }
  uint8_t getTransitionStyle() const { return m_transitionStyle; }
  void setTransitionStyle(uint8_t style) { m_transitionStyle = style; }
  void setScreensaverSilent(uint8_t on) { m_screensaverSilent = on ? 1 : 0; }

  // CProfilePort
  void showTip(uint8_t tip) override;
  void clearTip(uint8_t tip) override;
  void unlockPlain(uint8_t loud) override;
  void unlockRapid(uint8_t loud) override;
  void unlockHazard(uint8_t loud) override;
  uint8_t markPuzzleSolved(int8_t planet, int8_t puzzle) override;
  bool isPuzzleSolved(int8_t planet, int8_t puzzle) override;
  uint8_t countSolved(int8_t planet) override;
  void setBestLevel(GameMode mode, uint16_t level) override;
  void recordBestScore(uint32_t score) override;
  void recordCascade(uint16_t length) override;
  void recordMovePoints(uint32_t points) override;
  void countGemsMatched(uint32_t count) override;
  void countBlastGem() override;
  void countPrism() override;
  bool getHintsOn() override { return m_hintsOn != 0; }
  bool getIndicatorsShown() override { return m_indicatorsShown != 0; }
  bool is12HourClock() override { return m_twelveHourClock == 1; }
  void set12HourClock(uint8_t on) override { m_twelveHourClock = on ? 1 : 0; }
  bool isBatteryAsNumber() override { return m_batteryAsNumber == 1; }
  void setBatteryAsNumber(uint8_t on) override { m_batteryAsNumber = on ? 1 : 0; }
  bool isScreensaverSilent() override { return m_screensaverSilent != 0; }
  GameMode getGameMode() override { return GameMode(m_gameMode); }
  int8_t getCurrentPlanet() override { return m_currentPlanet; }
  int8_t getCurrentPuzzle() override { return m_currentPuzzle; }
  bool isPlanetVisited(int8_t planet) override;
  void markPlanetVisited(int8_t planet) override;
  void addPlayTime(uint32_t seconds) override;

  CKZFApplication* m_pApp = nullptr;
  WCHAR m_name[11] = {};
  // Tips 8, 9, 10 and 11: 1 while the tip may still be shown.
  uint8_t m_tipFlags[4] = {1, 1, 1, 1};
  int8_t m_tip8Count = 0;
  int8_t m_tip9Count = 0;
  uint8_t m_plainUnlocked = 0;
  uint8_t m_rapidUnlocked = 0;
  uint8_t m_hazardUnlocked = 0;
  uint8_t m_puzzleMixUnlocked = 0;
  uint8_t m_reserved1 = 0;
  uint8_t m_hintsOn = 1;
  uint8_t m_indicatorsShown = 0;
  uint8_t m_helpSeen = 0;
  int8_t m_boardOpacity = 0;
  uint8_t m_reserved2 = 0;
  uint8_t m_reserved3 = 0;
  uint8_t m_twelveHourClock = 0;
  uint8_t m_batteryAsNumber = 0;
  int8_t m_screensaverStyle = 0;
  uint8_t m_reserved4[2] = {};
  uint8_t m_transitionStyle = 0;
  int32_t m_bestScore = 0;
  uint32_t m_playTime = 0;
  uint16_t m_puzzlesSolved = 0;
  uint32_t m_gemsMatched = 0;
  uint16_t m_bestCascade = 0;
  uint32_t m_bestMovePoints = 0;
  uint32_t m_blastGemsMade = 0;
  uint32_t m_prismsMade = 0;
  uint8_t m_firstVisitShown = 0;
  int16_t m_bestLevel[kSavedModes] = {};
  uint8_t m_puzzleSolved[kPlanets][kPuzzlesPerPlanet] = {};
  int8_t m_currentPlanet = 0;
  int8_t m_currentPuzzle = 0;
  uint8_t m_planetVisited[kPlanets] = {};
  uint32_t m_gameMode = 0;
  uint8_t m_resumeRequested = 0;
  uint8_t m_screensaverSilent = 0;
  uint32_t m_reservedWords[4] = {};
  uint16_t m_savedGameSizes[kSavedModes] = {};
  std::unique_ptr<uint8_t[]> m_savedGames[kSavedModes];

 private:
  CKZFFormHandler* formHandler() const;
  CAppPreferences* preferences() const;
  CGameServicesPort* services() const;
  // The profile's fields, in the stream's mode (the first 212 bytes of its state).
  KZFResult transferFields(KZFDataStream& stream);
  // Holds what was read to the ranges the game can use.
  void clampRead();
  // The nine saved-game records of the stream's database.
  KZFResult writeSavedGames(KZFDataStream& stream);
  KZFResult readSavedGames(KZFDataStream& stream);
  // The mode of the in-game screen when one is open, else Demo (no tips).
  GameMode gameInProgressMode() const;
  void unlock(uint8_t& flag, uint8_t loud, bool gameMessage);
  void report(int line, KZFResult code);
};
