// A folder of the fuzz target's own under the system's temporary folder, made the current folder
// (one of the places databases and save files are looked for and written when no save folder is
// named) for the target's whole run, and removed with everything in it at the end.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

struct FuzzFolder {
  // `name` tells the folders of the targets apart.
  explicit FuzzFolder(const char* name) {
    std::string t = (std::filesystem::temp_directory_path() / ("glintfall-fuzz-" + std::string(name) + "-XXXXXX")).string();
    if (mkdtemp(t.data()) == nullptr) return;
    path = t;
    std::filesystem::current_path(path);
  }
  ~FuzzFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  FuzzFolder(const FuzzFolder&) = delete;
  FuzzFolder& operator=(const FuzzFolder&) = delete;
  bool ok() const { return !path.empty(); }
  std::string path;
};
