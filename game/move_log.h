// CMoveLog: the player's swaps in a puzzle (at most 30, with an overflow mark for more) so that
// they can be undone by replaying all but the last, compared with the stored solution, and
// replayed after a rewind. During a tutorial it records the player's picks instead, so that its
// count tells which tutorial cell comes next. It plays nothing itself: replay drives the board
// through the level's update.
#pragma once

#include <cstdint>

#include "game_links.h"
#include "kzf_object.h"
#include "puzzle_data.h"

class CMoveLog : public CKZFObject {
 public:
  static constexpr int16_t kCapacity = 30;
  // Updates a replayed move may take before the replay gives up on it.
  static constexpr uint32_t kMaxUpdatesPerMove = 20000;

  CMoveLog();
  explicit CMoveLog(CKZFObject* parent);

  KZFResult serializeState(KZFDataStream& stream) override;

  void clear();
  void append(int column1, int row1, int column2, int row2);
  bool matchesSolution(int32_t index) const;
  void replay(int32_t count);
  void undo();
  void restart();
  bool checkSolution(bool rewind);
  int16_t getCount() const { return m_count; }

  CGameLinks m_links;
  PuzzleMove m_moves[kCapacity];
  int16_t m_count = 0;
  uint8_t m_overflow = 0;
};
