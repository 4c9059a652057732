// Helpers for the system-area tests: a scratch folder addressed by device paths, and a fake
// backend with a clock the test sets.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "backend.h"
#include "wce_system.h"

namespace systest {

// A fresh folder for one test, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "glintfall2-sys-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no scratch folder";
    m_host = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_host, ignored);
  }
  const std::string& host() const { return m_host; }
  // The folder as a device path: '\' separators, UTF-16.
  std::u16string device(std::u16string_view below = {}) const {
    std::u16string d = wce::fromUtf8(m_host);
    for (auto& c : d)
      if (c == u'/') c = u'\\';
    if (!below.empty()) d += u"\\" + std::u16string(below);
    return d;
  }

 private:
  std::string m_host;
};

inline std::string readHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeHostFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A backend with nothing but a clock the test sets and a record of sleeps.
struct FakeClock {
  static inline uint64_t now = 0;
  static inline uint64_t slept = 0;
  static uint64_t ticks() { return now; }
  static void sleep(uint32_t ms) {
    slept += ms;
    now += ms;
  }
  static wce::Backend make() {
    wce::Backend b{};
    b.name = "fake-clock";
    b.ticks = ticks;
    b.sleep = sleep;
    return b;
  }
};

}  // namespace systest
