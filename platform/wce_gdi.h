// GDI as this program draws with it (see wce.h): device contexts for windows and for memory, DIB
// sections whose pixels the program writes itself, compatible bitmaps, block copies, brush fills,
// one-pixel lines and rectangles, fonts and single lines of text.
// Written for this project from what the program relies on. Every surface is RGB565 (16 bits) or
// 0x00RRGGBB (32 bits), rows top-down. Rows are padded to 2 bytes, not 4, so that the program's
// own row length (width x depth rounded up to 16 bits) addresses any width. A window's device
// context draws into the emulated screen at the window's position; what it draws is shown when
// the call returns.
// Not here: mapping modes, regions, palettes, raster operations other than SRCCOPY, bottom-up
// DIBs, pens wider than one pixel, styled pens, bitmap resources (the program file has none),
// text on several lines, prefix characters and kerning.
#pragma once

#include "wce_types.h"

// Stock objects.
#define WHITE_BRUSH 0
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8

// GetDeviceCaps.
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14

// Bitmaps.
#define BI_RGB 0
#define BI_BITFIELDS 3
#define DIB_RGB_COLORS 0

// Raster operation of BitBlt.
#define SRCCOPY 0x00CC0020u

// Pen styles.
#define PS_SOLID 0
#define PS_NULL 5

// Text.
#define TRANSPARENT 1
#define OPAQUE 2
#define CLR_INVALID 0xFFFFFFFFu
#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_BOLD 700
#define LF_FACESIZE 32

#define DT_TOP 0x0000
#define DT_LEFT 0x0000
#define DT_CENTER 0x0001
#define DT_RIGHT 0x0002
#define DT_VCENTER 0x0004
#define DT_BOTTOM 0x0008
#define DT_SINGLELINE 0x0020
#define DT_NOCLIP 0x0100
#define DT_CALCRECT 0x0400
#define DT_NOPREFIX 0x0800

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;  // null when the bitmap's pixels are not the program's to write
};

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // negative: rows top-down
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

// With BI_BITFIELDS the red, green and blue masks follow the header as three DWORDs; three
// entries give them room, so a BITMAPINFO on the stack can hold them.
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[3];
};

// lfHeight > 0 is the cell height in pixels, < 0 the character height, 0 a default size. Every
// face is drawn with one sans-serif family; lfWeight of 600 or more is bold.
struct LOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
};

struct DIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3];
  HANDLE dshSection;
  DWORD dsOffset;
};

// Device contexts. GetDC(null) draws on the whole screen.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
int GetDeviceCaps(HDC dc, int index);

// Objects. SelectObject returns the object of the same kind that was selected before. An object
// deleted while selected goes when it is no longer selected anywhere. A bitmap may be selected
// into several memory contexts at once.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
int GetObjectW(HGDIOBJ object, int bytes, LPVOID out);
HGDIOBJ GetStockObject(int index);

// Bitmaps. A DIB section's pixels start zeroed. A compatible bitmap is 16-bit and drawable
// through GDI, but reports no pixel pointer.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);

// Drawing. Everything is clipped to the target (and, for BitBlt, read only inside the source).
BOOL BitBlt(HDC target, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD rop);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
HBRUSH CreateSolidBrush(COLORREF colour);
HPEN CreatePen(int style, int width, COLORREF colour);
// Each segment leaves out its end point, so joined segments draw each vertex once.
BOOL Polyline(HDC dc, const POINT* points, int count);
// The pen's outline on the rectangle's inner edge, the brush inside; right and bottom exclusive.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);

// Text. Counts are in UTF-16 units, -1 for a string ended by 0. The extent's height is the
// font's cell height; with `fit`, the units of whole characters that fit in `maxExtent`; `dx`
// (room for every unit) gets the width up to the end of each unit's character.
HFONT CreateFontIndirectW(const LOGFONTW* font);
COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF SetBkColor(HDC dc, COLORREF colour);
int SetBkMode(HDC dc, int mode);
BOOL GetTextExtentExPointW(HDC dc, LPCWSTR text, int count, int maxExtent, int* fit, int* dx, SIZE* size);
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size);
// One line in the rectangle, aligned by the DT_ flags; returns the text's height (with
// DT_VCENTER or DT_BOTTOM: from the rectangle's top to the text's bottom), 0 on failure.
int DrawTextW(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format);
