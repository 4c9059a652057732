// The assets folder's index file from hostile bytes: read line by line as text (UTF-8 or
// Windows-1252), each line parsed, and every record it lists fetched and released, so that no
// name leads outside the folder and no size read disagrees with the bytes handed out.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kz_resource_sources.h"
#include "wce.h"
#include "wce_device.h"

namespace fs = std::filesystem;

namespace {

// A program folder of our own, with an assets folder holding two small files the index may name
// and a file beside the folder that no index line may reach.
struct ProgramFolder {
  ProgramFolder() {
    std::string t = (fs::temp_directory_path() / "glintfall-fuzz-assets-XXXXXX").string();
    if (mkdtemp(t.data()) == nullptr) return;
    root = t;
    std::error_code ec;
    fs::create_directories(root / "app" / "assets", ec);
    write(root / "app" / "assets" / "a.bin", "GEMS");
    write(root / "app" / "assets" / "b.bin", "");
    write(root / "app" / "outside.bin", "OUT");
    wce::setModulePath((root / "app" / "glintfall2").string());
  }
  ~ProgramFolder() {
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
  static void write(const fs::path& p, const std::string& bytes) {
    if (FILE* f = std::fopen(p.c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }
  fs::path root;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ProgramFolder folder;
  if (folder.root.empty()) return 0;
  if (FILE* f = std::fopen((folder.root / "app" / "assets" / "index.csv").c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  CKZResourceSourceAssets source(0);
  for (size_t i = 0; i < source.getRecordCount(); ++i) {
    const KZAssetRecord& rec = source.getRecord(i);
    std::unique_ptr<KZResource> r = source.getResource(rec.type, rec.id);
    if (r == nullptr) continue;
    // Only the two files inside the folder have contents: "GEMS" is the only one with bytes.
    if (r->size != 4 || r->data == nullptr || static_cast<const uint8_t*>(r->data)[0] != 'G') std::abort();
  }
  source.unloadAll();
  return 0;
}
