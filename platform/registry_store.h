// Internal to the platform layer: the registry's keys and values in memory, and the text form of
// its store file. The text is line-based and readable:
//   glintfall2-registry 1
//   key "HKEY_CURRENT_USER\\Software\\Kestrine\\Glintfall2"
//   sz "SaveDir" "\\home\\ann\\.local\\share\\glintfall2"
//   dword "TextInputMode" 5
//   raw 3 "Blob" 01ff
// Strings are UTF-8 in quotes with \\, \", \xHH (control bytes) and \uHHHH (unpaired surrogates)
// escapes. A damaged line is skipped; a file without the first line is not a store.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "wce_types.h"

namespace wce::registry {

struct Value {
  std::u16string name;
  DWORD type = 0;
  std::string data;  // the value's bytes as RegQueryValueExW returns them
};

struct Key {
  std::u16string path;  // as first created, components separated by '\'
  std::vector<Value> values;

  Value* find(std::u16string_view name);
  void set(std::u16string_view name, DWORD type, std::string data);
  bool remove(std::u16string_view name);
};

// Names compare without regard to case, as on the device.
std::u16string fold(std::u16string_view text);

struct Store {
  std::map<std::u16string, Key> keys;  // by folded path

  Key* find(std::u16string_view path);
  // The key and every key above it, created as needed.
  Key& ensure(std::u16string_view path);
};

std::string serialize(const Store& store);
// False when the text is not a store (the first line is missing); damaged lines are skipped.
bool parse(std::string_view text, Store& store);

}  // namespace wce::registry
