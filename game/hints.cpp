// The hint list; see hints.h.
#include "hints.h"

#include "game_types.h"
#include "kzf_utils.h"

CHints::CHints() { setKind(GAME_KIND_HINTS, this); }

CHints::CHints(CKZFObject* parent) : CKZFObject(parent) {
  setKind(GAME_KIND_HINTS, this);
  setTag("objhint");
}

bool CHints::contains(int8_t column, int8_t row) const {
  for (int16_t i = 0; i < m_count; ++i)
    if (m_columns[i] == column && m_rows[i] == row) return true;
  return false;
}

void CHints::add(int8_t column, int8_t row) {
  if (m_count >= kCapacity || contains(column, row)) return;
  m_columns[m_count] = column;
  m_rows[m_count] = row;
  ++m_count;
}

void CHints::getChosen(int8_t& column, int8_t& row) const {
  // An index outside the array falls back to slot 0, so an empty list yields whatever slot 0
  // holds; callers who must tell that from a real cell check getCount() first.
  int16_t i = (m_chosen >= 0 && m_chosen < kCapacity) ? m_chosen : 0;
  column = m_columns[i];
  row = m_rows[i];
}

void CHints::chooseRandom() { m_chosen = int16_t(KZFRandom(uint32_t(m_count))); }

void CHints::clear() {
  m_count = 0;
  m_chosen = 0;
  // Slot 0 is zeroed because getChosen() reads it even when the list is empty.
  m_columns[0] = 0;
  m_rows[0] = 0;
}
