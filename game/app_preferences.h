// CAppPreferences: the game's one preference (id 0x7072, saved area, so section SA_7072): the
// list of at most six players, the index of the current one and the music state. Only the current
// player's name is stored (a 37-byte block: the store's u32, three reserved fields, the count,
// the current index with 0xFFFF for none, and 11 characters of the name); the list itself is
// rebuilt at every start from the players' databases, "<name>-G2User". The music state is kept
// for the run only.
//
// Player names become file names, so one rule decides which names may exist: 1 to 10 characters,
// each at most U+00FF (the database header keeps one byte of each), none of them a control
// character, "/", "\", ":" or ".", and nothing the storage layer refuses in a file name. It holds
// where a name is added, renamed, read back from a file name and made into a database name. Two
// names that differ only in case would share a file, so the list never holds both. A stored
// block's count, index and name are checked before anything is written into the slots.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kzf_preferences.h"

class CAppPreferences : public CKZFPreferences {
 public:
  static constexpr uint16_t kId = 0x7072;
  static constexpr int16_t kMaxUsers = 6;
  // Characters of a name, and the slots that hold one with its terminator.
  static constexpr size_t kNameLength = 10;
  static constexpr size_t kNameCapacity = kNameLength + 1;
  static constexpr const WCHAR* kRecordSuffix = u"-G2User";
  // A database name: a name and the suffix, with the terminator.
  static constexpr size_t kRecordNameCapacity = kNameLength + 7 + 1;
  static constexpr uint32_t kDefaultMusicState = 1;

  explicit CAppPreferences(CKZFObject* owner);

  KZFResult serialize(KZFDataStream& stream) override;
  void setDefaults() override;

  // The one rule for player names (see above).
  static bool isValidUserName(const WCHAR* name);

  bool isValidUser(int16_t index) const { return index >= 0 && index < m_count; }
  void setCurrentUser(int16_t index) { m_current = index; }
  int16_t getCurrentUser() const { return m_current; }
  int16_t getUserCount() const { return m_count; }
  // 1 with the name copied (cut to the capacity), 0 for an invalid index (nothing copied).
  uint8_t getUserName(int16_t index, WCHAR* out, size_t capacity) const;
  // 1 when set; 0 for an invalid index, a name the rule refuses, or one another player has.
  uint8_t setUserName(int16_t index, const WCHAR* name);
  // 1 with "<name>-G2User"; 0 for an invalid index or a slot whose name the rule refuses.
  uint8_t getUserRecordName(int16_t index, WCHAR* out, size_t capacity) const;
  // 1 when added as the new current player (its index in `index`); 0, changing nothing, for a name
  // the rule refuses, a seventh player, or a name already present in any case.
  uint8_t addUser(const WCHAR* name, uint16_t* index);
  // 1 when removed; the names after it move down and a current index above it drops by one.
  uint8_t removeUser(int16_t index);
  uint8_t clearUsers();
  // The first player of exactly that name; -1 when absent.
  int16_t findUser(const WCHAR* name) const;
  // The player whose name equals this one without regard to case; -1 when none.
  int16_t findUserIgnoringCase(const WCHAR* name) const;

  uint32_t getMusicState() const { return m_musicState; }
  void setMusicState(uint32_t state) { m_musicState = state; }

  uint8_t m_reserved1 = 0;
  uint16_t m_reserved2 = 0;
  uint32_t m_reserved3 = 0;
  WCHAR m_names[kMaxUsers][kNameCapacity] = {};
  int16_t m_current = -1;
  int16_t m_count = 0;
  uint32_t m_musicState = kDefaultMusicState;
};
