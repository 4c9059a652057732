// Runs the form compiler on an XML source in a folder of its own and hands back its status, its
// message and the bytes of the forms it wrote.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace formc_test {

namespace fs = std::filesystem;

struct Compiled {
  int status = -1;
  std::string message;
  // aFRM-<id>.bin of the first form, empty when none was written.
  std::vector<uint8_t> bytes;
  bool wroteAnything = false;
};

inline Compiled compileForms(const std::string& xml, uint16_t formId = 1100) {
  static int serial = 0;
  const fs::path dir = fs::temp_directory_path() / ("formc-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
  fs::create_directories(dir / "out");
  std::ofstream(dir / "f.xml") << xml;
  const std::string cmd = std::string(GLINTFALL_BINARY_DIR) + "/tools/formc/formc --layout " + GLINTFALL_SOURCE_DIR +
                          "/assets/layout/layout.csv " + (dir / "out").string() + " " + (dir / "f.xml").string() +
                          " 2>" + (dir / "err.txt").string();
  Compiled c;
  const int rc = std::system(cmd.c_str());
  c.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  std::ifstream err(dir / "err.txt");
  c.message.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  std::ifstream in(dir / "out" / ("aFRM-" + std::to_string(formId) + ".bin"), std::ios::binary);
  c.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  c.wroteAnything = !fs::is_empty(dir / "out");
  fs::remove_all(dir);
  return c;
}

// A dialog form 1100 whose widgets are the given elements.
inline std::string dialogWith(const std::string& gadgets) {
  return "<forms><form id='1100' width='10' height='11' font='12'><gadgets>" + gadgets + "</gadgets></form></forms>";
}

// The bytes of a dialog form's header without extension data: 45 fields, then font, focus and the
// widget count.
constexpr size_t kDialogHeaderSize = 51;

}  // namespace formc_test
