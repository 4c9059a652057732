// Planes: off-screen drawing surfaces (16- or 32-bit DIB sections with an optional mask) known
// by 16-bit ids, the back-buffer record, the one current draw target and its clip rectangle,
// whole-target fills and the clipped copy of a plane into the draw target; graphics start and
// stop. Images that fill planes are kz_plane_image, sprites kz_blob, other drawing kz_fill;
// laying out and presenting the screen belongs to the screen module.
#pragma once

#include <cstdint>

#include "kz_types.h"
#include "wce_types.h"

// Where a bitmap's pixels are and how far they reach, taken from the bitmap's own description
// when the bitmap is set on a record. Drawing addresses rows by the record's row length and
// never reaches past these bounds, whatever size the record claims.
struct KZPlaneBits {
  void* bits = nullptr;
  int32_t strideBytes = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
};

struct KZPlaneRecord {
  uint8_t inUse;
  int16_t width;
  int16_t height;
  uint16_t rowLength;         // one pixel row in 16-bit units
  uint16_t transparentIndex;  // palette index an image declared transparent
  HBITMAP image;
  HBITMAP mask;
  KZPlaneBits imageBits;
  KZPlaneBits maskBits;
};

// The library's pixel depth: 16 in this program; the drawing routines also support 32.
int _GetPixelDepth();
void _SetPixelDepth(int bitsPerPixel);

// Start and stop (start level 3 and the library's stop). The table lengths come from the
// configuration block, the window from the shell.
KZErrorCode KZStartGraphics();
KZErrorCode KZStopGraphics();

// Table and records.
KZErrorCode _AllocPlaneTable();
KZErrorCode _FreePlaneTable();
uint16_t _GetPlaneTableLength();
KZPlaneRecord* KZGetPlane(uint16_t id, int anySlot);
void KZInitPlaneRecord(KZPlaneRecord* record);
void KZSetPlaneSize(KZPlaneRecord* record, int16_t width, int16_t height);
KZErrorCode KZSetPlaneImage(KZPlaneRecord* record, const HBITMAP* image);
KZErrorCode KZSetPlaneMask(KZPlaneRecord* record, const HBITMAP* mask);
KZErrorCode KZPlaneHook(uint16_t id, int32_t value);
// Pixel memory of the image (which = 0) or mask (1), or null.
void* KZGetPlanePixels(const KZPlaneRecord* record, int which);
// Points a record's image or mask at pixel memory that is not a bitmap (the bitmaps' own
// descriptions fill these when GDI makes them).
void _SetPlaneBits(KZPlaneRecord* record, int which, void* bits, int32_t strideBytes, int32_t width,
                   int32_t height, int32_t bitsPerPixel);
// The record of the back buffer (made by the screen module) and of the scaled buffer.
KZPlaneRecord* _GetBackBufferRecord();
KZPlaneRecord* _GetScaledBufferRecord();

// Bitmaps behind planes.
KZErrorCode _CreateOffscreenBitmap(int16_t width, int16_t height, HBITMAP* bitmap);
KZErrorCode _CreatePlaneBitmaps(KZPlaneRecord* record, int16_t width, int16_t height, int withMask);
void _DeletePlaneBitmaps(KZPlaneRecord* record);

// Creating, loading, deleting.
KZErrorCode KZCreatePlane(uint16_t id, int16_t width, int16_t height, int withMask);
KZErrorCode KZLoadPlane(uint16_t id);
KZErrorCode KZLoadPlaneFromTbmp(KZPlaneRecord* record, uint16_t bitmapId);
KZErrorCode KZLoadPlanes();
KZErrorCode KZDeletePlane(uint16_t id);
KZErrorCode KZDeleteAllPlanes();

// Draw target and clip.
KZErrorCode KZDrawToScreen();
KZErrorCode KZDrawToPlane(uint16_t id);
KZErrorCode _DrawToPlaneRecord(KZPlaneRecord* record);
KZPlaneRecord* KZGetDrawTarget();
HDC KZGetDrawingDC();
// The other memory contexts made at start, for presenting and the letterbox borders.
HDC _GetGeneralDC();
HDC _GetPresentDC();
HDC _GetBorderDC(int which);
KZErrorCode KZSetPaintDC(HDC dc);
HDC _GetPaintDC();
void KZSetClipRect(int16_t x, int16_t y, int16_t width, int16_t height);
void KZSetClipRectFromRect(const KZRect* rect);
void KZClearClipRect();
// The clip rectangle and whether it is enabled (read by the framework for its own fills).
int KZGetClipRect(KZRect* rect);

// Copies into the draw target.
KZErrorCode KZSpriteDraw(KZPlaneRecord* record, int16_t srcX, int16_t srcY, int16_t dstX, int16_t dstY,
                         int16_t width, int16_t height);
KZErrorCode KZDrawPlaneAtOrigin(KZPlaneRecord* record);
KZErrorCode KZDrawPlane(uint16_t id);
KZErrorCode KZSpriteDrawPlane(uint16_t id, int16_t srcX, int16_t srcY, int16_t dstX, int16_t dstY,
                              int16_t width, int16_t height);
KZErrorCode KZSpriteDrawPlaneRect(uint16_t id, const KZRect* source, int16_t dstX, int16_t dstY);
int KZClipCopy(const KZPlaneRecord* source, const KZPlaneRecord* target, int16_t* srcX, int16_t* srcY,
               int16_t* dstX, int16_t* dstY, int16_t* width, int16_t* height);

// Fills of the draw target through GDI (colour is a GDI colour), and a raw 16-bit clear.
KZErrorCode KZFillDrawTarget(COLORREF colour);
KZErrorCode KZFillDrawTargetRect(COLORREF colour, const KZRect* rect);
KZErrorCode KZFillDrawTargetIndex(uint8_t index);
KZErrorCode KZFillDrawTargetRectIndex(uint8_t index, const KZRect* rect);
KZErrorCode KZClearDrawTarget(uint16_t value);
void _FillPlaneWords(uint16_t value, int which);
