// Fuzz target for the game's preferences block: hostile bytes read as the stored block (the
// store's lead, then the player count, the current index and the current player's name), or
// given as the text of the settings file's "DataStream" value and loaded through the store. The
// player slots must hold what they can (a count of at most six, an index of a player in use or
// none, every name ended in its slot), and what was read must write and read back the same.
//
// Input: the first byte picks the way in (even: the block itself; odd: the value's text); the
// rest is the block or the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tinyxml.h>
#include <vector>

#include "app_preferences.h"
#include "fuzz_folder.h"
#include "kz_database_locations.h"
#include "kz_savefile.h"
#include "kz_settings.h"
#include "kzf_data_stream.h"
#include "wce_device.h"

namespace {

constexpr KZTypeCode kCreator = KZMakeTypeCode("KzG2");

// A settings file in a folder of its own, with the game's preference stored once so that its
// section and value exist.
struct World {
  World() {
    if (!folder.ok()) return;
    wce::useRegistryMemory();
    KZSetProgramRegistryKey(u"Software\\GlintfallFuzz\\Preferences");
    if (KZOpenSettingsAs(u"Glintfall2", 0, kCreator) != KZ_OK) return;
    CAppPreferences p(nullptr);
    if (p.save() != KZF_OK) return;
    TiXmlElement* root = KZGetSettingsFile()->getDocument()->RootElement();
    TiXmlElement* kzf = root ? root->FirstChildElement("KZF") : nullptr;
    TiXmlElement* prefs = kzf ? kzf->FirstChildElement("prefs") : nullptr;
    TiXmlElement* key = prefs ? prefs->FirstChildElement("SA_7072") : nullptr;
    value = key ? key->FirstChildElement("DataStream") : nullptr;
  }
  FuzzFolder folder{"prefs"};
  TiXmlElement* value = nullptr;
};

void check(const CAppPreferences& p) {
  if (p.getUserCount() < 0 || p.getUserCount() > CAppPreferences::kMaxUsers) std::abort();
  if (p.getCurrentUser() < -1 || p.getCurrentUser() >= p.getUserCount()) std::abort();
  for (int i = 0; i < CAppPreferences::kMaxUsers; ++i)
    if (p.m_names[i][CAppPreferences::kNameLength] != 0) std::abort();
}

std::vector<uint8_t> block(CAppPreferences& p) {
  KZFDataStream m = KZFMeasuringStream();
  if (p.serialize(m) != KZF_OK) std::abort();
  std::vector<uint8_t> out(m.position);
  KZFDataStream w = KZFMemoryWriter(out.data(), uint32_t(out.size()));
  if (p.serialize(w) != KZF_OK) std::abort();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size == 0 || world.value == nullptr) return 0;
  CAppPreferences p(nullptr);
  if (data[0] % 2 == 0) {
    KZFDataStream s = KZFMemoryReader(data + 1, uint32_t(size - 1));
    uint32_t lead = 0;
    if (KZFTransferU32(s, &lead, 1, 1) != KZF_OK || p.serialize(s) != KZF_OK) return 0;
  } else {
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    world.value->Clear();
    world.value->LinkEndChild(new TiXmlText(text.c_str()));
    // Whatever does not load leaves the defaults, which are checked like the rest.
    (void)p.load();
  }
  check(p);
  const std::vector<uint8_t> stored = block(p);
  CAppPreferences q(nullptr);
  KZFDataStream s = KZFMemoryReader(stored.data(), uint32_t(stored.size()));
  if (q.serialize(s) != KZF_OK) std::abort();
  check(q);
  if (block(q) != stored || q.getCurrentUser() != p.getCurrentUser() || q.getUserCount() != p.getUserCount())
    std::abort();
  return 0;
}
