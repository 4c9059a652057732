// The game's application: a placeholder until the game's own application module lands. It fills
// the configuration block as the game does (string and resource ids, creator code, table sizes)
// and creates an application with the framework's behaviour and managers, the game's screen
// modes and layout tables, and no screens, so that the program starts, paces its frame timer and
// stops through the library's fixed order. Not here: CAppApplication and everything it builds; the border colour stays the
// block's 0 until the graphics can name the palette's black.
#include <new>

#include "app_layout.h"
#include "kz_app_shell.h"
#include "kzf_application.h"
#include "kzf_bridge.h"

namespace {

class CAppPlaceholder : public CKZFApplication {
 public:
  // The game's screen modes and layout tables.
  int16_t getScreenModeTable(const KZGraphicsModeEntry** table) override { return AppGetScreenModeTable(table); }
  const int16_t* selectScreenMode(uint16_t modeId) override { return AppSelectScreenMode(this, modeId); }
};

}  // namespace

KZFResult AppGetConfiguration(KZAppConfiguration* configuration) {
  configuration->registryKeyIdA = 7423;
  configuration->registryKeyIdB = 7422;
  configuration->iconId = 10;
  configuration->acceleratorId = 11;
  configuration->classNameId = 7421;
  configuration->titleId = 7420;
  configuration->menuBarId = 7800;
  configuration->creatorCode = KZMakeTypeCode("KzG2");
  configuration->blobTableLength = 2000;
  configuration->blobSetTableLength = 50;
  configuration->planeTableLength = 35;
  configuration->menuBarCallback = [](HWND) { return 0; };
  return KZF_OK;
}

CKZFApplication* AppCreateApplication() { return new (std::nothrow) CAppPlaceholder(); }
