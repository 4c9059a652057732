// The application's callbacks: the one way the shell, the window procedure and the error report
// reach the application, without naming it. The program's entry hands the library a table of them
// at start-up (the framework's bridge); until then, and for any entry a table leaves empty, each
// callback gives the answer the bridge gives when no application exists. Also the two records the
// callbacks carry: the configuration block the application fills and the window-message record.
#pragma once

#include <cstdint>

#include "kz_types.h"
#include "wce_types.h"

// Answer of a callback: 0 done, 1 handled (consumed), 2 not handled; negative failures.
typedef int32_t KZAppResult;

enum : KZAppResult {
  KZ_APP_OK = 0,
  KZ_APP_HANDLED = 1,
  KZ_APP_NOT_HANDLED = 2,
};

// The record the window procedure builds on the stack for every message.
struct KZWindowMessage {
  HWND window;
  uint32_t message;
  uint32_t wParam;
  uint32_t lParam;
};

// Filled by WinMain's defaults and then by the application's configuration callback.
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

struct KZAppCallbacks {
  KZAppResult (*appOnConfigure)(KZAppConfiguration* configuration);  // WinMain, before anything else
  KZAppResult (*appOnFirstRun)();                                   // start level 5, first run only
  KZAppResult (*appOnCreate)();                                     // start level 5
  KZAppResult (*appOnDestroy)();                                    // the stop, once level 5 ran
  KZAppResult (*appOnTick)();                                       // a frame is due
  KZAppResult (*appOnRedraw)();
  KZAppResult (*appOnRestart)();
  KZAppResult (*appOnActivate)(uint32_t active);
  KZAppResult (*appOnWindowMessage)(KZWindowMessage* message);  // 1: consumed
  KZAppResult (*appOnPen)(uint32_t type, int16_t x, int16_t y, uint32_t flags);
  KZAppResult (*appOnChar)(uint32_t character);
  KZAppResult (*appOnCommand)(uint32_t command);
  KZAppResult (*appOnMessageDone)(KZWindowMessage* message);
  KZAppResult (*appOnError)(int32_t code);  // 2: the library shows its own message
};

// Puts a table in use (a copy; its empty entries answer as without an application).
void KZSetAppCallbacks(const KZAppCallbacks& callbacks);
// The table in use.
const KZAppCallbacks& KZGetAppCallbacks();
// The answers without an application, the table in use until one is handed over.
const KZAppCallbacks& KZGetNoAppCallbacks();
