// Helpers for the high-score tests: the game's nine default tables as the program states them
// (the same ten gems, five score columns), their default texts as the program's string table
// would hold them, a resource manager that finds such strings, the settings file's text, and a
// folder made read-only for a while, also for a test run as root.
#pragma once

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "byte_order.h"
#include "kz_highscores.h"
#include "kz_resource_manager.h"
#include "kz_resource_sources.h"
#include "wce_device.h"

namespace highscore_test {

inline const std::array<const char16_t*, 10> kGems = {u"RUBY",    u"DIAMOND", u"PEARL",    u"AGATE",   u"EMERALD",
                                                      u"JADE",    u"GARNET",  u"SAPPHIRE", u"PERIDOT", u"CITRINE"};

// The scores of the default tables 900 to 908, rank 0 first.
inline std::array<uint32_t, 10> defaultScores(int table) {
  switch (table) {
    case 1:
    case 5: return {30000, 25000, 20000, 15000, 10000, 5000, 4000, 3000, 2000, 1000};
    case 2:
    case 3: return {30000, 25000, 20000, 15000, 10000, 5000, 3000, 2000, 1000, 500};
    case 4: return {20000, 17500, 15000, 10000, 7500, 5000, 4000, 3000, 2000, 1000};
    case 7: return {20000, 15000, 12500, 10000, 7500, 5000, 4000, 3000, 2000, 1000};
    default: return {10000, 9000, 8000, 7000, 6000, 5000, 4000, 3000, 2000, 1000};
  }
}

inline std::u16string defaultText(int table) {
  std::u16string t = u"10\n";
  const std::array<uint32_t, 10> scores = defaultScores(table);
  for (size_t i = 0; i < 10; ++i) {
    std::string n = std::to_string(scores[i]);
    t += std::u16string(kGems[i]) + u"," + std::u16string(n.begin(), n.end()) + u"\n";
  }
  return t;
}

// Whether the table holds the default gems and scores of `table`.
inline ::testing::AssertionResult holdsDefaults(const KZHighscoreTable* t, int table) {
  if (t == nullptr || t->length != 10) return ::testing::AssertionFailure() << "no table of 10";
  const std::array<uint32_t, 10> scores = defaultScores(table);
  for (size_t i = 0; i < 10; ++i) {
    if (t->entries[i].score != scores[i] || std::u16string(t->entries[i].name) != kGems[i]) {
      std::string name;
      for (const WCHAR* c = t->entries[i].name; *c; ++c) name.push_back(char(*c));
      return ::testing::AssertionFailure() << "table " << table << " rank " << i << ": " << name << " "
                                           << t->entries[i].score;
    }
  }
  return ::testing::AssertionSuccess();
}

// The program's string table holds the given strings (kept alive here) while this lives, with a
// resource manager that finds them.
class ProgramStrings {
 public:
  explicit ProgramStrings(std::vector<std::pair<uint16_t, std::u16string>> strings) : m_texts(std::move(strings)) {
    for (const auto& s : m_texts) m_table.push_back({s.first, s.second.c_str()});
    wce::setProgramStrings(m_table.data(), m_table.size());
    KZDestroyResourceManager();
    CKZResourceManager* rm = KZCreateResourceManager();
    EXPECT_NE(rm, nullptr);
    if (rm) {
      EXPECT_EQ(rm->addSource(std::make_unique<CKZResourceSourceEXE>()), KZ_OK);
    }
  }
  ~ProgramStrings() {
    KZDestroyResourceManager();
    wce::setProgramStrings(nullptr, 0);
  }
  // The game's nine defaults from id 900.
  static std::vector<std::pair<uint16_t, std::u16string>> gameDefaults() {
    std::vector<std::pair<uint16_t, std::u16string>> s;
    for (int i = 0; i < 9; ++i) s.push_back({uint16_t(900 + i), defaultText(i)});
    return s;
  }

 private:
  std::vector<std::pair<uint16_t, std::u16string>> m_texts;
  std::vector<wce::ProgramString> m_table;
};

// A stored save file's text: inflated when it is in the "COMPR" form.
inline std::string saveFileText(const std::vector<uint8_t>& b) {
  if (b.size() < 10 || std::memcmp(b.data(), "COMPR", 5) != 0) return std::string(b.begin(), b.end());
  uLongf n = wce::getBE32(b.data() + 6);
  std::vector<char> text(n + 1, 0);
  if (uncompress(reinterpret_cast<Bytef*>(text.data()), &n, b.data() + 10, uLong(b.size() - 10)) != Z_OK) return "";
  return std::string(text.data());
}

// The folder is read-only while this lives. A process running as root writes anywhere, so this
// thread also gives up the capability that overrides file permissions, and takes it back after.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const std::filesystem::path& folder) : m_folder(folder) {
    struct stat st{};
    EXPECT_EQ(stat(folder.c_str(), &st), 0);
    m_mode = st.st_mode & 07777;
    EXPECT_EQ(chmod(folder.c_str(), 0555), 0);
    if (geteuid() == 0) {
      m_header.version = _LINUX_CAPABILITY_VERSION_3;
      m_header.pid = 0;
      EXPECT_EQ(syscall(SYS_capget, &m_header, m_saved), 0);
      __user_cap_data_struct lowered[2];
      std::memcpy(lowered, m_saved, sizeof(lowered));
      lowered[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
      m_lowered = syscall(SYS_capset, &m_header, lowered) == 0;
      EXPECT_TRUE(m_lowered);
    }
  }
  ~ReadOnlyFolder() {
    if (m_lowered) syscall(SYS_capset, &m_header, m_saved);
    chmod(m_folder.c_str(), m_mode);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

 private:
  std::filesystem::path m_folder;
  mode_t m_mode = 0755;
  __user_cap_header_struct m_header{};
  __user_cap_data_struct m_saved[2]{};
  bool m_lowered = false;
};

}  // namespace highscore_test
