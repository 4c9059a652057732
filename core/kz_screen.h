// The screen: lays the logical screen of the chosen screen mode out in the device's window (menu
// bar, input panel, centring and letterbox bars), scales the picture when the two sizes differ by
// more than a small tolerance, presents the back buffer (or a rectangle of it) to the window,
// chooses the screen mode from a program's mode table, turns the display for a mode of the other
// orientation and back at the end, and switches full screen.
// Main thread only. It draws nothing into the back buffer itself; planes and the draw target are
// kz_plane's, and the choice of layout table for a mode is the program's.
#pragma once

#include <cstdint>

#include "kz_types.h"
#include "wce_types.h"

// One row of a program's screen-mode table.
struct KZGraphicsModeEntry {
  int16_t modeId;
  uint16_t bitsPerPixel;
  uint16_t width;
  uint16_t height;
  int32_t requirement;  // 0 any device; -1 sound device type 1 or 4; else the device model code
  uint8_t reserved[16];
};

// Display orientations as this library numbers them (the platform's 0, 1, 2 and 4).
constexpr uint8_t KZ_ORIENTATION_UNKNOWN = 0;
constexpr uint8_t KZ_ORIENTATION_0 = 1;
constexpr uint8_t KZ_ORIENTATION_90 = 2;
constexpr uint8_t KZ_ORIENTATION_180 = 3;
constexpr uint8_t KZ_ORIENTATION_270 = 4;
constexpr uint8_t KZ_ORIENTATION_ANY = 5;  // square modes fit either way

constexpr int32_t KZ_SCALE_ONE = 2048;
constexpr uint16_t KZ_NO_BORDER_PLANE = 65535;

struct KZScreenLayout {
  int16_t originX;        // zero or negative: the picture shows at (-originX, -originY)
  int16_t originY;
  int16_t deviceWidth;
  int16_t visibleHeight;
  KZRect logical;         // (0, 0, 240, 268) until a screen mode is set
  int32_t scale;          // 2048 = 1.0
  uint8_t scaled;         // the picture goes through the scaled buffer
  KZRect output;          // the logical rectangle scaled, at (0, 0) when scaled
  KZRect bars[4];         // letterbox bars: left, right, top, bottom
  COLORREF borderColour;
  uint16_t borderPlanes[2];
  uint8_t fullScreen;
  uint8_t fullScreenRequested;
  uint8_t savedOrientation;   // found before the program changed it; 0 none
  uint8_t wantedOrientation;  // for the current mode; 0 none yet
  uint8_t backBufferHasPixels;  // the back buffer is a 16-bit DIB whose pixels are ours
};

const KZScreenLayout* KZGetScreenLayout();

// Graphics start and stop with the screen: the library's graphics, then the layout for the
// default logical size; at the stop the display orientation is turned back.
KZErrorCode KZStartScreen();
KZErrorCode KZStopScreen();

// Layout and presenting.
KZRect KZLayoutScreen(uint8_t onlyIfUnset);
KZErrorCode KZSetScreenMode(uint16_t bitsPerPixel, uint16_t width, uint16_t height);
uint8_t KZScreenSupportsMode(uint16_t bitsPerPixel, uint16_t width, uint16_t height);
KZErrorCode KZCreateBackBuffer(int16_t width, int16_t height);
KZErrorCode KZDeleteBackBuffer();
KZErrorCode _CreateScaledBuffer(int16_t width, int16_t height);
void _DeleteScaledBuffer();
KZErrorCode KZPresentScreen(const KZRect* rect);
KZErrorCode KZPresentScreenRect(int16_t x, int16_t y, int16_t width, int16_t height);
// Nearest-neighbour scaling of the back buffer into the scaled buffer over the output pixels
// (left, top) to (right, bottom), both included.
void _ScaleNearest16(int left, int top, int right, int bottom);
KZErrorCode KZPaintBorders();
KZErrorCode KZSetBorderPlanes(uint16_t first, uint16_t second);
void KZSetBorderColour(COLORREF colour);
uint8_t KZIsLandscapeScreen();

// Graphics modes.
KZErrorCode KZChooseGraphicsMode(int16_t count, const KZGraphicsModeEntry* table, int16_t* modeId, int16_t* index,
                                 int16_t* firstSupported, int16_t* firstWithDatabase);
uint8_t KZHasGraphicsDatabase(uint16_t modeId);
KZErrorCode KZSetGraphicsMode(uint16_t modeId);
uint16_t KZGetGraphicsMode();
// The sound device's type as the sound module reports it (0 without a device); the requirement
// -1 of a mode row asks for type 1 or 4. The sound module registers its query when it starts.
void KZSetSoundDeviceTypeQuery(int (*query)());

// Orientation.
uint8_t KZGetDisplayOrientation();
uint8_t KZSupportsRotation();
KZErrorCode KZSetDisplayOrientation(uint8_t orientation, uint8_t restoring);
KZErrorCode KZRestoreDisplayOrientation();
void KZRememberOrientation();
uint8_t KZGetRememberedOrientation();
uint8_t KZOrientationMatchesPreference();
KZErrorCode KZRotateForMode(uint16_t width, uint16_t height);

// Full screen.
uint8_t KZIsFullScreen();
uint8_t KZIsFullScreenRequested();
uint8_t KZSetFullScreen(uint8_t on);
