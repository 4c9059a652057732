// CHints: the board's list of movable cells, at most 10 distinct ones in the order the move
// search found them, and the one chosen for the next hint or demonstration move. It only keeps
// cells; the board searches and shows them.
#pragma once

#include <cstdint>

#include "kzf_object.h"

class CHints : public CKZFObject {
 public:
  static constexpr int16_t kCapacity = 10;

  CHints();
  explicit CHints(CKZFObject* parent);

  // Ignored when the list is full or holds the cell already.
  void add(int8_t column, int8_t row);
  bool contains(int8_t column, int8_t row) const;
  void getChosen(int8_t& column, int8_t& row) const;
  // A random index among the cells (0 for an empty list).
  void chooseRandom();
  void clear();
  int16_t getCount() const { return m_count; }
  int8_t columnAt(int16_t i) const { return m_columns[i]; }
  int8_t rowAt(int16_t i) const { return m_rows[i]; }

  int16_t m_count = 0;
  int16_t m_chosen = 0;
  int8_t m_columns[kCapacity] = {};
  int8_t m_rows[kCapacity] = {};
};
