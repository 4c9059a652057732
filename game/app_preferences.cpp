// The game's preferences: the player list, the current player and the music state; see
// app_preferences.h.
#include "app_preferences.h"

#include <cstring>

#include "kz_database_locations.h"
#include "kzf_data_stream.h"
#include "kzf_utils.h"
#include "wce_system.h"

namespace {

// Stands in the stored block for a current index of -1. On reading it can't be below a count of at
// most 6, so it turns back into -1 without a test of its own.
constexpr uint16_t kNoUser = 0xFFFF;

bool isControl(WCHAR c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

CAppPreferences::CAppPreferences(CKZFObject* owner) : CKZFPreferences(owner, kId, 1) { setDefaults(); }

// Also run by the constructor, so a new object and one put back to its defaults hold the same
// values. The index -1 goes with the count 0: isValidUser then refuses every index.
void CAppPreferences::setDefaults() {
  m_reserved1 = 0;
  m_reserved2 = 0;
  m_reserved3 = 0;
  std::memset(m_names, 0, sizeof m_names);
  m_count = 0;
  m_current = -1;
  m_musicState = kDefaultMusicState;
}

bool CAppPreferences::isValidUserName(const WCHAR* name) {
  if (name == nullptr) return false;
  size_t n = 0;
  for (; name[n] != 0; ++n) {
    // Tested after the terminator check, so a tenth character passes (n is 9) and an eleventh is
    // refused (n is 10). Refusing here also means the copy below can't cut a name short.
    if (n >= kNameLength) return false;
    const WCHAR c = name[n];
    if (c > 0xFF || isControl(c) || c == u'/' || c == u'\\' || c == u':' || c == u'.') return false;
  }
  if (n == 0) return false;
  // And nothing the storage layer would refuse as the database's file name.
  WCHAR record[kRecordNameCapacity];
  KZFStrCopy(record, kRecordNameCapacity, name);
  KZFStrCat(record, kRecordNameCapacity, kRecordSuffix);
  return KZIsSafeStorageName(record);
}

KZFResult CAppPreferences::serialize(KZFDataStream& stream) {
  // Two modes read; any other mode takes the writing path and returns before the members are
  // changed from the transferred values.
  const bool reading = stream.mode == KZF_STREAM_READ || stream.mode == KZF_STREAM_RECORD_READ;
  KZFResult r;
  if ((r = KZFTransferU8(stream, &m_reserved1, 1, 1)) < 0) return r;
  if ((r = KZFTransferU16(stream, &m_reserved2, 1, 1)) < 0) return r;
  if ((r = KZFTransferU32(stream, &m_reserved3, 1, 1)) < 0) return r;
  uint16_t count = uint16_t(m_count);
  uint16_t current = isValidUser(m_current) ? uint16_t(m_current) : kNoUser;
  WCHAR name[kNameCapacity] = {};
  if (!reading && isValidUser(m_current)) std::memcpy(name, m_names[m_current], sizeof name);
  // With no current player, slot 0's name is written instead. Reading puts it back into slot 0 in
  // the same case, so the two directions match.
  if (!reading && !isValidUser(m_current)) std::memcpy(name, m_names[0], sizeof name);
  if ((r = KZFTransferU16(stream, &count, 1, 1)) < 0) return r;
  if ((r = KZFTransferU16(stream, &current, 1, 1)) < 0) return r;
  if ((r = KZFTransferChars(stream, kNameCapacity, name, 1)) < 0) return r;
  // Count, index and name were read into locals, so a transfer that fails above leaves the list
  // and the current index as they were.
  if (!reading) return KZF_OK;
  // The stored numbers come from a file: a count beyond the slots is cut, an index that names no
  // player in use is none, and the name always ends in its slot.
  m_count = int16_t(count > uint16_t(kMaxUsers) ? kMaxUsers : count);
  // With a stored count of 9 and an index of 7, the count becomes 6 and the index -1; with an
  // index of 2, slot 2 receives the name.
  m_current = current < uint16_t(m_count) ? int16_t(current) : int16_t(-1);
  name[kNameLength] = 0;
  std::memcpy(m_names[m_current >= 0 ? m_current : 0], name, sizeof name);
  return KZF_OK;
}

uint8_t CAppPreferences::getUserName(int16_t index, WCHAR* out, size_t capacity) const {
  if (!isValidUser(index) || out == nullptr || capacity == 0) return 0;
  KZFStrCopy(out, capacity, m_names[index]);
  return 1;
}

uint8_t CAppPreferences::setUserName(int16_t index, const WCHAR* name) {
  if (!isValidUser(index) || !isValidUserName(name)) return 0;
  // A match at the same index is allowed, so a player can change the case of their own name,
  // "anna" to "Anna", while another player's name in any case is refused.
  const int16_t other = findUserIgnoringCase(name);
  if (other >= 0 && other != index) return 0;
  KZFStrCopy(m_names[index], kNameCapacity, name);
  return 1;
}

uint8_t CAppPreferences::getUserRecordName(int16_t index, WCHAR* out, size_t capacity) const {
  if (out == nullptr || capacity == 0) return 0;
  out[0] = 0;
  // The rule is applied again here because a slot may have been filled from a stored block, where
  // only the length was bounded.
  if (!isValidUser(index) || !isValidUserName(m_names[index])) return 0;
  // Refuses rather than cuts: a record name without its full suffix would name another file. Ten
  // characters need 10 + 7 + 1 = 18 slots.
  if (KZFStrLen(m_names[index]) + KZFStrLen(kRecordSuffix) + 1u > capacity) return 0;
  KZFStrCopy(out, capacity, m_names[index]);
  KZFStrCat(out, capacity, kRecordSuffix);
  return 1;
}

uint8_t CAppPreferences::addUser(const WCHAR* name, uint16_t* index) {
  if (!isValidUserName(name) || m_count >= kMaxUsers || findUserIgnoringCase(name) >= 0) return 0;
  KZFStrCopy(m_names[m_count], kNameCapacity, name);
  // The old count is the new player's index, so it is used for the slot, the current index and the
  // result before it is raised.
  m_current = m_count;
  if (index) *index = uint16_t(m_count);
  ++m_count;
  return 1;
}

uint8_t CAppPreferences::removeUser(int16_t index) {
  if (!isValidUser(index)) return 0;
  for (int16_t i = index; i + 1 < m_count; ++i) std::memcpy(m_names[i], m_names[i + 1], sizeof m_names[i]);
  std::memset(m_names[m_count - 1], 0, sizeof m_names[0]);
  // Keeps the same player current after the shift: removing player 1 while 3 is current makes it
  // 2, where that name now stands.
  if (m_current > index) --m_current;
  --m_count;
  return 1;
}

uint8_t CAppPreferences::clearUsers() {
  std::memset(m_names, 0, sizeof m_names);
  m_current = -1;
  m_count = 0;
  return 1;
}

int16_t CAppPreferences::findUser(const WCHAR* name) const {
  if (name == nullptr) return -1;
  for (int16_t i = 0; i < m_count; ++i)
    if (KZFStrCompare(m_names[i], name) == 0) return i;
  return -1;
}

int16_t CAppPreferences::findUserIgnoringCase(const WCHAR* name) const {
  if (name == nullptr) return -1;
  // The comparison the storage layer matches database names with.
  for (int16_t i = 0; i < m_count; ++i)
    if (_wcsicmp(m_names[i], name) == 0) return i;
  return -1;
}
