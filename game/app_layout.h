// The game's screen modes and layout tables: the ten modes it offers the graphics manager, and
// for the chosen mode its table of 408 layout values (compiled from assets/layout/layout.csv, whose
// entry names app_layout_tables.h gives). The game application offers the mode table from its
// getScreenModeTable and selects the layout in its selectScreenMode; this module chooses nothing.
#pragma once

#include <cstdint>

#include "app_layout_tables.h"
#include "kz_screen.h"

class CKZFApplication;

constexpr int kAppScreenModeCount = 10;

// The mode table in the order the game offers it; row i uses layout table i.
extern const KZGraphicsModeEntry kAppScreenModes[kAppScreenModeCount];

// The mode table and its row count (10).
int16_t AppGetScreenModeTable(const KZGraphicsModeEntry** table);
// The layout table of a mode of the table, or null for any other mode id.
const int16_t* AppGetLayoutTable(uint16_t modeId);
// What the game application's selectScreenMode does: installs the application's unit scalers
// for the mode, then gives the mode's layout table (null for a mode outside the table).
const int16_t* AppSelectScreenMode(CKZFApplication* app, uint16_t modeId);
