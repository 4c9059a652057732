// The game's screen-mode table and layout selection (see app_layout.h).
#include "app_layout.h"

#include "kzf_application.h"
#include "kzf_form.h"

// Pairs each screen mode with a layout table by position: the row of a mode id here is the index
// of its table in kAppLayoutTables. Changing the order of one list alone would hand a mode another
// mode's layout. The functions below offer these rows, look up a table by mode id, and combine
// that lookup with installing the unit scalers.
const KZGraphicsModeEntry kAppScreenModes[kAppScreenModeCount] = {
    {67, 16, 240, 240, 0, {}}, {68, 16, 240, 320, 0, {}}, {69, 16, 320, 240, 0, {}}, {70, 16, 320, 320, 0, {}},
    {74, 16, 480, 640, 0, {}}, {75, 16, 640, 480, 0, {}}, {90, 16, 480, 800, 0, {}}, {91, 16, 800, 480, 0, {}},
    {92, 16, 240, 400, 0, {}}, {93, 16, 400, 240, 0, {}},
};

static_assert(kAppLayoutTableCount == kAppScreenModeCount, "one layout table per screen mode");
static_assert(kAppLayoutEntryCount == KZF_LAYOUT_ENTRIES, "the framework bounds entries by the tables' length");
static_assert(uint16_t(KZF_LAYOUT_FORM_MARGIN) == APP_LAYOUT_FORM_MARGIN, "forms hand their widgets form_margin");

int16_t AppGetScreenModeTable(const KZGraphicsModeEntry** table) {
  if (table) *table = kAppScreenModes;
  return kAppScreenModeCount;
}

const int16_t* AppGetLayoutTable(uint16_t modeId) {
  for (int i = 0; i < kAppScreenModeCount; ++i)
    if (uint16_t(kAppScreenModes[i].modeId) == modeId) return kAppLayoutTables[i];
  return nullptr;
}

// The scalers are installed before the lookup, so an unknown mode id still reaches the application
// although null is returned.
const int16_t* AppSelectScreenMode(CKZFApplication* app, uint16_t modeId) {
  if (app) app->installUnitScalers(modeId);
  return AppGetLayoutTable(modeId);
}
