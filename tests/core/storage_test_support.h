// Helpers for the storage tests: a fresh folder per test made the current folder, the program's
// registry key with its "SaveDir" values, the program file placed in a folder of its own, reading
// and writing files by host path, and the type codes of the game's database files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kz_database_locations.h"
#include "kz_stored_file.h"
#include "kz_types.h"
#include "wce.h"
#include "wce_device.h"

namespace storage_test {

namespace fs = std::filesystem;

// The game's creator code and the type codes its database files use.
constexpr KZTypeCode kCreator = KZMakeTypeCode("KzG2");
constexpr KZTypeCode kUser = KZMakeTypeCode("USER");
constexpr KZTypeCode kAres = KZMakeTypeCode("ARES");
constexpr KZTypeCode kBlob = KZMakeTypeCode("aBST");

// A key with no defaults of its own, so a test decides which values exist.
inline const WCHAR* kTestKey = u"Software\\GlintfallTest\\Storage";

inline std::u16string device(const fs::path& p) {
  std::u16string s = wce::fromUtf8(p.string());
  for (char16_t& c : s)
    if (c == u'/') c = u'\\';
  return s;
}

inline void setRegistryString(const WCHAR* name, const std::u16string& value) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kTestKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           DWORD((value.size() + 1) * sizeof(WCHAR))),
            ERROR_SUCCESS);
  RegCloseKey(k);
}

inline std::vector<uint8_t> readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Each test gets: <root>/cwd as the current folder, <root>/app holding the program file,
// <root>/save named by "SaveDir" (unless the test removes it), all under an empty registry.
class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "glintfall-storage-XXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    root = t;
    cwd = root / "cwd";
    app = root / "app";
    save = root / "save";
    fs::create_directories(cwd);
    fs::create_directories(app);
    fs::create_directories(save);
    previous = fs::current_path();
    fs::current_path(cwd);
    wce::useRegistryMemory();
    wce::setModulePath((app / "glintfall2").string());
    KZSetProgramRegistryKey(kTestKey);
    setRegistryString(u"SaveDir", device(save));
    KZSimulateStorageCrashAfter(-1);
    KZForgetStoredFiles();
  }
  void TearDown() override {
    KZSimulateStorageCrashAfter(-1);
    KZForgetStoredFiles();
    KZSetProgramRegistryKey(nullptr);
    wce::setModulePath("");
    wce::useRegistryMemory();
    fs::current_path(previous);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // Removes the "SaveDir" value (the whole test key).
  void dropSaveDir() {
    wce::useRegistryMemory();
    HKEY k = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, kTestKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    RegCloseKey(k);
  }

  fs::path root, cwd, app, save, previous;
};

}  // namespace storage_test
