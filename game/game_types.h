// Numbers the game's objects share: the modes, gem types and states, board states, control codes,
// sound ids and the object kinds of the board's family. Only values live here; the rules that use
// them are in the objects' own modules.
#pragma once

#include <cstdint>

enum class GameMode : uint32_t {
  Standard = 0,
  Timed = 1,
  Puzzle = 2,
  Endless = 3,
  Plain = 4,
  Rapid = 5,
  PuzzleMix = 6,
  Hazard = 7,
  Flip = 8,
  Demo = 9,
};
constexpr uint32_t kGameModeCount = 10;

// Gem types as the board's snapshot holds them; 0 is an empty cell.
enum class GemType : uint32_t {
  None = 0,
  Colour1 = 1,
  Colour2 = 2,
  Colour3 = 3,
  Colour4 = 4,
  Colour5 = 5,
  Colour6 = 6,
  Colour7 = 7,
  Rock = 8,
  Bomb = 9,
  Prism = 10,
};
constexpr uint32_t kGemColours = 7;
constexpr uint32_t kGemTypeMax = 10;

inline constexpr uint32_t gemTypeValue(GemType t) { return uint32_t(t); }
inline constexpr bool isColourType(uint32_t t) { return t >= 1 && t <= kGemColours; }

// One state at a time; the values are bits because saved games store them so.
enum class GemState : uint32_t {
  Idle = 0,
  Falling = 1,
  Detonating = 2,
  Zapped = 4,
  Exploding = 8,
  Kicked = 32,
  Hinted = 64,
};
bool isKnownGemState(uint32_t value);

enum class BoardState : uint32_t {
  Idle = 0,
  Swapping = 1,
  SwappingBack = 2,
  Exploding = 3,
  PrismClearing = 4,
  Falling = 5,
  Blasting = 6,
  GameOver = 7,
};
constexpr uint32_t kBoardStateMax = 7;

enum class ControlCode : uint32_t {
  Up = 0,
  Down = 1,
  Left = 2,
  Right = 3,
  Select = 8,
};

// Resource ids of the sound samples.
enum class SoundId : uint16_t {
  LowTimeTick = 4001,
  GameOver = 4002,
  SwapBack = 4003,
  Explosion = 4004,
  Cascade = 4005,
  PrismActivated = 4006,
  PrismZap = 4007,
  PrismClear = 4008,
  NoMoreMoves = 4009,
  GemLanding = 4010,
  Match = 4011,
  MultiMatch = 4012,
  BlastGemMade = 4013,
  PrismMade = 4014,
  Praise2 = 4015,
  Praise1 = 4016,
  Praise3 = 4017,
  LevelComplete = 4018,
  GameStart = 4019,
  PlanetComplete = 4021,
  PlanetPerfect = 4023,
  GemSelected = 4026,
};

// Object kinds of the game objects in this family.
enum : uint16_t {
  GAME_KIND_BOARD = 4098,
  GAME_KIND_GEM = 4099,
  GAME_KIND_LEVEL = 4104,
  GAME_KIND_MOVE_LOG = 4106,
  GAME_KIND_PUZZLE_DATA = 4107,
  GAME_KIND_HINTS = 4113,
  GAME_KIND_HINT_ARROW = 4114,
};

// The in-game screen's form id, the form the board's family belongs to.
constexpr uint16_t kGameFormId = 1010;

// Swap directions of the move log, the solutions and the demonstration.
enum : uint8_t { DIR_LEFT = 0, DIR_UP = 1, DIR_RIGHT = 2, DIR_DOWN = 3 };

// The type code of puzzle resources ('aBIN').
constexpr uint32_t kPuzzleResourceType = 0x6142494E;
