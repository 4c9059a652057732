// pdbmake: builds a resource database file from a manifest, through the core's database writer,
// so that the program reads exactly the layout it writes itself.
//
//   pdbmake --name NAME --creator CODE --type CODE --output FILE.pdb MANIFEST
//
// The manifest holds one entry per line: a four-character type code, a decimal id (0 to 65534)
// and a file name relative to the manifest's folder, separated by white space. Empty lines and
// lines starting with '#' are skipped. Entries keep the manifest's order. A (type, id) given twice,
// a missing file or a database too large for the program to read is an error. The output is
// written beside its final name and renamed into place only once it has been read back.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "byte_order.h"
#include "kz_database.h"
#include "wce.h"

namespace fs = std::filesystem;

namespace {

struct Item {
  KZTypeCode type;
  uint16_t id;
  std::vector<uint8_t> data;
};

int fail(const std::string& message) {
  std::fprintf(stderr, "pdbmake: %s\n", message.c_str());
  return 1;
}

bool typeCode(const std::string& text, KZTypeCode& out) {
  if (text.size() != 4) return false;
  for (char c : text)
    if (uint8_t(c) < 0x20 || uint8_t(c) > 0x7E) return false;
  out = wce::getBE32(reinterpret_cast<const uint8_t*>(text.data()));
  return true;
}

bool readFile(const fs::path& p, std::vector<uint8_t>& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

int usage() {
  return fail("usage: pdbmake --name NAME --creator CODE --type CODE --output FILE.pdb MANIFEST");
}

}  // namespace

int main(int argc, char** argv) {
  std::string name, creatorText, typeText, output, manifest;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (a == "--name") {
      if (!value(name)) return usage();
    } else if (a == "--creator") {
      if (!value(creatorText)) return usage();
    } else if (a == "--type") {
      if (!value(typeText)) return usage();
    } else if (a == "--output") {
      if (!value(output)) return usage();
    } else if (!a.empty() && a[0] != '-' && manifest.empty()) {
      manifest = a;
    } else {
      return usage();
    }
  }
  KZTypeCode creator = 0, type = 0;
  if (output.empty() || manifest.empty() || !typeCode(creatorText, creator) || !typeCode(typeText, type)) return usage();
  if (name.empty()) name = fs::path(output).stem().string();
  std::u16string wideName = wce::fromUtf8(name);
  if (wideName.size() > 31) return fail("the name has more than 31 characters: " + name);
  for (char16_t c : wideName)
    if (c > 0xFF) return fail("the name has characters beyond one byte: " + name);

  std::ifstream in(manifest);
  if (!in) return fail("cannot read " + manifest);
  fs::path base = fs::path(manifest).parent_path();
  std::vector<Item> items;
  std::set<std::pair<KZTypeCode, uint16_t>> seen;
  uint64_t total = KZ_DATABASE_HEADER_SIZE + KZ_DATABASE_GAP_SIZE;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream fields(line);
    std::string t, idText, file;
    fields >> t >> idText;
    std::getline(fields >> std::ws, file);
    std::string where = manifest + ":" + std::to_string(number) + ": ";
    Item item;
    if (!typeCode(t, item.type)) return fail(where + "a type code has four printable characters: " + t);
    char* end = nullptr;
    unsigned long id = std::strtoul(idText.c_str(), &end, 10);
    if (idText.empty() || *end != 0 || id >= 0xFFFF) return fail(where + "ids run from 0 to 65534: " + idText);
    item.id = uint16_t(id);
    if (file.empty()) return fail(where + "no file named");
    if (!seen.insert({item.type, item.id}).second) return fail(where + "given twice: " + t + " " + idText);
    if (!readFile(base / file, item.data)) return fail(where + "cannot read " + (base / file).string());
    total += KZ_RESOURCE_ENTRY_SIZE + item.data.size();
    if (total > KZ_DATABASE_MAX_FILE_SIZE) return fail("the database would be larger than the program reads");
    items.push_back(std::move(item));
  }
  if (items.size() > KZ_DATABASE_MAX_ENTRIES) return fail("more than 65535 entries");

  KZDatabaseHeader header = KZNewDatabaseHeader(wideName.c_str(), creator, type, KZ_RESOURCE_DATABASE_ATTRIBUTES);
  std::vector<KZDatabaseImageEntry> entries;
  for (const Item& i : items) entries.push_back({i.type, i.id, 0, i.data.data(), uint32_t(i.data.size())});
  std::vector<uint8_t> image;
  if (KZBuildDatabaseImage(header, entries.data(), entries.size(), true, image) != KZ_OK)
    return fail("the database cannot be laid out");
  KZDatabaseHeader check;
  std::vector<KZDatabaseImageEntry> back;
  if (KZParseDatabaseImage(image.data(), image.size(), true, check, back) != KZ_OK || back.size() != items.size())
    return fail("the database does not read back");

  fs::path out(output);
  if (out.has_parent_path()) fs::create_directories(out.parent_path());
  fs::path temp = out;
  temp += ".tmp";
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    f.close();
    if (!f) return fail("cannot write " + temp.string());
  }
  std::vector<uint8_t> written;
  if (!readFile(temp, written) || written != image) return fail("what was written does not read back: " + temp.string());
  std::error_code ec;
  fs::rename(temp, out, ec);
  if (ec) return fail("cannot put " + out.string() + " in place: " + ec.message());
  return 0;
}
