// The game's preferences: the 37-byte block and what a hostile one can do to the player slots, the
// player list's operations, and the one rule that decides which player names may exist.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "app_preferences.h"
#include "kzf_data_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes hex(const std::string& text) {
  Bytes b;
  for (size_t i = 0; i + 1 < text.size(); i += 2) b.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
  return b;
}

// The block as the store writes it: the lead, then the preference's own fields.
Bytes block(CAppPreferences& p) {
  KZFDataStream m = KZFMeasuringStream();
  uint32_t lead = 0;
  EXPECT_EQ(KZFTransferU32(m, &lead, 1, 1), KZF_OK);
  EXPECT_EQ(p.serialize(m), KZF_OK);
  Bytes b(m.position);
  KZFDataStream w = KZFMemoryWriter(b.data(), uint32_t(b.size()));
  EXPECT_EQ(KZFTransferU32(w, &lead, 1, 1), KZF_OK);
  EXPECT_EQ(p.serialize(w), KZF_OK);
  return b;
}

KZFResult read(CAppPreferences& p, const Bytes& b) {
  KZFDataStream r = KZFMemoryReader(b.data(), uint32_t(b.size()));
  uint32_t lead = 0;
  KZFResult result = KZFTransferU32(r, &lead, 1, 1);
  return result < 0 ? result : p.serialize(r);
}

void addPlayers(CAppPreferences& p, std::initializer_list<const char16_t*> names) {
  uint16_t index = 0;
  for (const char16_t* n : names) EXPECT_EQ(p.addUser(n, &index), 1) << std::u16string(n).size();
}

TEST(AppPreferences, TheBlockIs37BytesWithTheCurrentPlayersName) {
  CAppPreferences p(nullptr);
  addPlayers(p, {u"Ann", u"Bob"});
  p.m_reserved1 = 0x11;
  p.m_reserved2 = 0x2233;
  p.m_reserved3 = 0x44556677;
  p.setCurrentUser(1);
  p.setMusicState(4);  // kept for the run only
  const std::string name = "0042006f0062" + std::string(8 * 4, '0');
  EXPECT_EQ(block(p), hex("00000000" "11" "2233" "44556677" "0002" "0001" + name));
  EXPECT_EQ(block(p).size(), 37u);
  // No current player: 0xFFFF, and slot 0's name.
  p.setCurrentUser(-1);
  EXPECT_EQ(block(p), hex("00000000" "11" "2233" "44556677" "0002" "ffff" "0041006e006e" + std::string(8 * 4, '0')));

  CAppPreferences q(nullptr);
  ASSERT_EQ(read(q, block(p)), KZF_OK);
  EXPECT_EQ(q.m_reserved3, 0x44556677u);
  EXPECT_EQ(q.getMusicState(), CAppPreferences::kDefaultMusicState);
}

// Whatever count, index and name a block holds, the name lands in a slot and ends there.
TEST(AppPreferences, AStoredBlockCannotWriteOutsideTheSlots) {
  const std::string ann = "0041006e006e" + std::string(8 * 4, '0');
  struct Case {
    const char* name;
    std::string countAndCurrent;
    std::string stored;
    int16_t count, current, slot;
  } cases[] = {
      {"player 1 of 2", "00020001", ann, 2, 1, 1},
      {"none (0xFFFF)", "0002ffff", ann, 2, -1, 0},
      {"count 7, current 6", "00070006", ann, 6, -1, 0},
      {"current 0xFFFE", "0003fffe", ann, 3, -1, 0},
      {"current beyond the count", "00020005", ann, 2, -1, 0},
      {"unterminated name", "00010000", "0041004200430044004500460047004800490041004b", 1, 0, 0},
      {"count 0xFFFF", "ffff0003", ann, 6, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CAppPreferences p(nullptr);
    for (int i = 0; i < CAppPreferences::kMaxUsers; ++i) std::memcpy(p.m_names[i], u"slot", 5 * sizeof(WCHAR));
    p.setMusicState(5);
    ASSERT_EQ(read(p, hex("00000000" "00" "0000" "00000000" + c.countAndCurrent + c.stored)), KZF_OK);
    EXPECT_EQ(p.getUserCount(), c.count);
    EXPECT_EQ(p.getCurrentUser(), c.current);
    EXPECT_EQ(p.getMusicState(), 5u);  // the field after the slots
    for (int i = 0; i < CAppPreferences::kMaxUsers; ++i) {
      EXPECT_EQ(p.m_names[i][CAppPreferences::kNameLength], 0) << i;
      if (i != c.slot) {
        EXPECT_EQ(std::u16string(p.m_names[i]), u"slot") << i;
      }
    }
    EXPECT_LE(std::u16string(p.m_names[c.slot]).size(), CAppPreferences::kNameLength);
  }
  // A block cut short is refused.
  CAppPreferences p(nullptr);
  EXPECT_EQ(read(p, hex("00000000" "00" "0000" "00000000" "0001")), KZF_ERR_OVERRUN);
}

TEST(AppPreferences, AddingRemovingAndFindingPlayers) {
  CAppPreferences p(nullptr);
  addPlayers(p, {u"Ann", u"Bob", u"Cy"});
  EXPECT_EQ(p.getCurrentUser(), 2);  // the last one added
  uint16_t index = 99;
  EXPECT_EQ(p.addUser(u"Bob", &index), 0);
  EXPECT_EQ(p.addUser(u"bOB", &index), 0);  // the same file on a device
  EXPECT_EQ(p.addUser(u"Abcdefghijk", &index), 0);  // 11 characters
  EXPECT_EQ(index, 99);
  EXPECT_EQ(p.addUser(u"Abcdefghij", &index), 1);  // 10
  EXPECT_EQ(index, 3);
  addPlayers(p, {u"Dee", u"Eve"});
  EXPECT_EQ(p.getUserCount(), 6);
  EXPECT_EQ(p.addUser(u"Fay", &index), 0);  // a seventh
  EXPECT_EQ(p.getUserCount(), 6);
  EXPECT_EQ(p.findUser(u"Cy"), 2);
  EXPECT_EQ(p.findUser(u"cy"), -1);
  EXPECT_EQ(p.findUserIgnoringCase(u"cy"), 2);

  // Removing player 1 of 3 while player 2 is current makes player 1 (the former 2) current.
  CAppPreferences q(nullptr);
  addPlayers(q, {u"Ann", u"Bob", u"Cy"});
  q.setCurrentUser(2);
  EXPECT_EQ(q.removeUser(1), 1);
  EXPECT_EQ(q.getCurrentUser(), 1);
  EXPECT_EQ(q.getUserCount(), 2);
  WCHAR name[CAppPreferences::kNameCapacity] = {};
  EXPECT_EQ(q.getUserName(1, name, CAppPreferences::kNameCapacity), 1);
  EXPECT_EQ(std::u16string(name), u"Cy");
  EXPECT_EQ(q.getUserName(2, name, CAppPreferences::kNameCapacity), 0);
  EXPECT_EQ(q.removeUser(2), 0);
  WCHAR record[CAppPreferences::kRecordNameCapacity] = {};
  EXPECT_EQ(q.getUserRecordName(0, record, CAppPreferences::kRecordNameCapacity), 1);
  EXPECT_EQ(std::u16string(record), u"Ann-G2User");
  EXPECT_EQ(q.getUserRecordName(-1, record, CAppPreferences::kRecordNameCapacity), 0);
  // A rename may change the case of its own name, not take another player's.
  EXPECT_EQ(q.setUserName(0, u"ANN"), 1);
  EXPECT_EQ(q.setUserName(0, u"cy"), 0);
  EXPECT_EQ(q.setUserName(0, u"a/b"), 0);
  EXPECT_EQ(q.clearUsers(), 1);
  EXPECT_EQ(q.getUserCount(), 0);
  EXPECT_EQ(q.getCurrentUser(), -1);
  EXPECT_EQ(q.findUser(u"Cy"), -1);
}

TEST(AppPreferences, TheNameRule) {
  struct Case {
    const char16_t* name;
    bool valid;
  } cases[] = {
      {u"Ann", true},          {u"Zo\u00EB", true},     {u"\u00FFves", true},   {u"Ann Lee", true},
      {u"Abcdefghij", true},   {u"", false},            {u"Abcdefghijk", false}, {u"../x", false},
      {u"a/b", false},         {u"a\\b", false},        {u"..", false},          {u".", false},
      {u"a.b", false},         {u"a:b", false},         {u"\u0178ves", false},   {u"tab\t", false},
      {u"x\u0085", false},     {u"Who?", false},        {u"a*b", false},         {u"\u007F", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CAppPreferences::isValidUserName(c.name), c.valid) << std::u16string(c.name).size();
  EXPECT_FALSE(CAppPreferences::isValidUserName(nullptr));
}

}  // namespace
