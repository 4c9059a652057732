// CGameHarness: plays the board's family without a window, forms or drawing, for the tests, the
// puzzle checker and the benchmark. It stands in for the application (unit scalers of the
// 240 x 320 mode, frame metrics with a fixed frame time, a small layout table holding the entries
// the engine reads, puzzle resources from memory) and for the in-game screen (the replay flag,
// a virtual move-stamp clock and a record of what the level asked of the screen). Effects, the
// profile and the canvas stay absent unless a caller plugs its own in. It draws nothing and
// saves nothing.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game_ports.h"
#include "kzf_application.h"
#include "level.h"

struct HarnessSound {
  SoundId id;
  uint8_t pan;
  int16_t pitch;
  uint16_t volume;
};

class CHarnessApp : public CKZFApplication, public CGameServicesPort {
 public:
  CHarnessApp();

  void playSound(SoundId id, uint8_t pan, int16_t pitch, uint16_t volume, uint8_t priority) override;
  void showMessage(uint16_t titleId, uint16_t textId, uint16_t buttonId) override;
  void showGameMessage(uint16_t titleId, uint16_t textId, uint16_t buttonId) override;
  void askQuestion(uint32_t kind, uint16_t titleId, uint16_t textId, uint16_t yesId, uint16_t noId) override;
  void setMusic(uint32_t state, uint8_t force) override;
  void saveGameInProgress() override { ++m_saves; }
  void saveCurrentUser() override {}
  void clearIdleFrames() override {}
  CGameCanvasPort* getCanvas() override { return m_pCanvas; }
  KZFResult loadResource(uint32_t type, uint16_t id, uint8_t* buffer, uint32_t capacity, uint32_t* size) override;
  bool loadString(uint16_t id, WCHAR* out, size_t capacity) override;

  bool m_recordSounds = true;
  std::vector<HarnessSound> m_sounds;
  std::vector<uint16_t> m_messages;   // text ids, of both kinds of message
  std::vector<uint16_t> m_gameMessages;  // text ids of the game messages
  std::vector<uint32_t> m_questions;  // kinds
  uint32_t m_music = 0xFFFFFFFF;
  uint32_t m_saves = 0;
  CGameCanvasPort* m_pCanvas = nullptr;  // the caller's, lent for the run
  std::map<uint16_t, std::vector<uint8_t>> m_resources;  // 'aBIN' by id
  std::map<uint16_t, std::u16string> m_strings;
};

class CHarnessScreen : public CKZFObject, public CGameScreenPort {
 public:
  explicit CHarnessScreen(CKZFObject* parent);

  uint8_t isReplaying() override { return m_replaying; }
  void setReplaying(uint8_t on) override { m_replaying = on; }
  uint32_t getReplayTick() override { return m_replayTick; }
  void setReplayTick(uint32_t tick) override { m_replayTick = tick; }
  uint32_t getMoveStamp() override { return m_replaying ? m_replayTick : m_clock; }
  CEffectsPort* getEffects() override { return m_pEffects; }
  CProfilePort* getProfile() override { return m_pProfile; }
  bool isSlideShow() override { return m_slideShow; }
  void startPuzzle(int16_t planet) override { m_backdrops.push_back(planet); }
  void gameOver() override { ++m_gameOvers; }
  void requestHint() override { ++m_hintRequests; }
  void undo() override { ++m_undos; }
  void openPuzzleRollout(int16_t animateIndex) override { m_rollouts.push_back(animateIndex); }
  void openLevelUp() override { ++m_levelUps; }
  void openPuzzleEnd() override { ++m_puzzleEnds; }
  void setPaused(uint8_t paused) override { m_paused = paused; }

  uint8_t m_replaying = 0;
  uint32_t m_replayTick = 0;
  uint32_t m_clock = 1;  // the virtual clock behind move stamps, in 1/100 s
  // The caller's, lent for the run.
  CEffectsPort* m_pEffects = nullptr;
  CProfilePort* m_pProfile = nullptr;
  bool m_slideShow = false;
  std::vector<int16_t> m_backdrops;
  uint32_t m_gameOvers = 0;
  uint32_t m_hintRequests = 0;
  uint32_t m_undos = 0;
  std::vector<int16_t> m_rollouts;
  uint32_t m_levelUps = 0;
  uint32_t m_puzzleEnds = 0;
  uint8_t m_paused = 0;
};

// The layout values the engine reads, for the 240 x 320 portrait mode (id 68).
const int16_t* harnessLayoutTable();

class CGameHarness {
 public:
  CGameHarness();
  ~CGameHarness();
  CGameHarness(const CGameHarness&) = delete;
  CGameHarness& operator=(const CGameHarness&) = delete;

  CBoard& board() { return m_level.m_board; }
  CLevel& level() { return m_level; }
  CHarnessApp& app() { return m_app; }
  CHarnessScreen& screen() { return m_screen; }

  // Every frame then lasts this long (1/100 s), and the move-stamp clock advances by it.
  void setFrameTicks(uint32_t ticks);
  // One frame: the level's update (which runs the board's).
  void frame();
  // A new game as the in-game screen starts one: level reset, mode, level start, board start.
  // Random numbers are seeded first. Runs until the board first comes to rest.
  void startGame(GameMode mode, uint32_t seed, uint16_t levelNumber = 0);
  // Frames until the board is Idle (true) or GameOver, or the frame budget runs out (false).
  bool runUntilIdle(uint32_t maxFrames = 200000);
  // The demonstration's move from the chosen hint cell, resolved until the board rests. False
  // when no move could be started or the game ended.
  bool playAutoMove();
  // Up to `count` automatic moves; the number played.
  uint32_t playMoves(uint32_t count);

  // Puzzle resources by id (little-endian 'aBIN' bytes).
  void addResource(uint16_t id, const uint8_t* bytes, size_t size);
  // Loads and builds a puzzle of a puzzle mode (PuzzleMix mirrors and permutes colours).
  bool startPuzzle(GameMode mode, uint8_t planet, uint8_t puzzle, bool tutorial = false);
  // Plays the loaded puzzle's stored solution (or, in a tutorial, its picks two by two) move by
  // move until the board rests; true when every move was accepted and the board is then empty.
  // `failedMove` gets the index of the first move that changed nothing (or -1).
  bool playSolution(int* failedMove = nullptr);

 private:
  const int16_t* m_previousLayout;
  CHarnessApp m_app;
  CHarnessScreen m_screen;
  CLevel m_level;
};
