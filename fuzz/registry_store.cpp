// Feeds arbitrary bytes to the registry store's text reader; whatever it accepts must write back
// to a text that reads the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "registry_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace wce::registry;
  Store store;
  if (!parse(std::string_view(reinterpret_cast<const char*>(data), size), store)) return 0;
  std::string text = serialize(store);
  Store again;
  if (!parse(text, again) || serialize(again) != text) std::abort();
  return 0;
}
