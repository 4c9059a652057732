// Application shell: the program's entry and outermost loop, and the two module-level records it
// owns, the configuration block and the shell state. (The shell itself is being built; until it
// lands, kz_app_shell.cpp opens a plain window.)
#pragma once

#include <cstdint>

#include "kz_types.h"
#include "wce.h"

// Filled by WinMain's defaults and then by the game's configuration callback.
struct KZAppConfiguration {
  void (*systemDialogCallback)(uint32_t ignored, int32_t phase);
  uint8_t highscoreTableVersion;
  uint8_t highscoreEncodingVersion;
  uint16_t highscoreExportScale;  // 0 is treated as 1
  uint16_t registryKeyIdA;        // string id of a registry key path, loaded and kept
  uint16_t registryKeyIdB;        // string id of the program's key under the current user
  uint16_t iconId;
  uint16_t acceleratorId;
  uint16_t classNameId;
  uint16_t titleId;
  uint16_t menuBarId;  // 0: no soft-key menu bar
  HWND menuBarHandles[10];
  KZTypeCode creatorCode;
  uint16_t blobTableLength;     // 0: default
  uint16_t blobSetTableLength;  // 0: default
  uint16_t planeTableLength;    // 0: default
  uint16_t borderColour;        // palette index of the letterbox bars
  int (*menuBarCallback)(HWND menuBar);
  WCHAR musicFolder[128];  // empty: the program folder
  uint8_t imeOff;
  uint8_t compressedSettings;
};

struct KZShellState {
  HINSTANCE instance;
  HWND mainWindow;
  HWND menuBar;
  int32_t menuBarHeight;
  WCHAR windowTitle[128];
  WCHAR className[128];
  WCHAR registryKeyA[256];
  WCHAR registryKeyB[256];
  uint8_t screenSuspended;  // no redraw and no tick while set
  uint8_t started;          // start level 5 recorded the start: the stop destroys the application
  uint32_t lastTick;        // library clock of the last tick that ran
  uint8_t quitRequested;
  uint8_t stopped;
  uint8_t restartGuard;
  uint16_t begun;  // KZ_BEGUN_* of every start that was tried, so the stop undoes only those
};

enum : uint16_t {
  KZ_BEGUN_RESOURCES = 1 << 0,
  KZ_BEGUN_SETTINGS = 1 << 1,
  KZ_BEGUN_GRAPHICS = 1 << 2,
  KZ_BEGUN_SOUND = 1 << 3,
  KZ_BEGUN_CONTROLS = 1 << 4,
  KZ_BEGUN_FONTS = 1 << 5,
};

KZAppConfiguration* KZGetConfiguration();
KZShellState* KZGetShellState();
HINSTANCE KZGetInstance();
HWND KZGetMainWindow();
HWND KZGetMenuBar();
