// The screen (see kz_screen.h): layout, scaling, presenting, the letterbox, the screen-mode
// choice, orientation and full screen. Every rectangle is worked out in int and only stored as
// 16-bit values, so no intermediate sum can wrap.
#include "kz_screen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kz_app_shell.h"
#include "kz_error.h"
#include "kz_fill.h"
#include "kz_pipe.h"
#include "kz_plane.h"
#include "kz_resource_manager.h"
#include "kz_system.h"
#include "wce.h"

namespace {

// Ratios here are device size over logical size in steps of 1/2048. For a 240-wide picture, a
// 240-wide device gives 2048 and a 288-wide one 2457, both left unscaled; 289 gives 2466 and is
// scaled.
constexpr int kScaleLow = 2040;   // ratios in [kScaleLow, kScaleHigh) leave the picture unscaled
constexpr int kScaleHigh = 2458;
// Stands for "no row" in the results of KZChooseGraphicsMode, and is also its starting bound, so a
// table row whose mode id is 99 or more is never considered.
constexpr int kNoRow = 99;

KZScreenLayout g_layout;
// Set by KZLayoutScreen and cleared on start and stop; it only matters to callers that pass
// onlyIfUnset.
bool g_laidOut = false;
uint16_t g_graphicsMode = 0;
int (*g_soundDeviceType)() = nullptr;

// Everything not named here starts at zero, including the full-screen flags and the saved
// orientation. The height of 268 is what a 320-high screen leaves after two bars of 26.
KZScreenLayout defaultLayout() {
  KZScreenLayout l{};
  l.logical = KZRect{0, 0, 240, 268};
  l.scale = KZ_SCALE_ONE;
  l.output = l.logical;
  l.borderPlanes[0] = l.borderPlanes[1] = KZ_NO_BORDER_PLANE;
  return l;
}

int menuBarHeight(int screenHeight) {
  if (g_layout.fullScreen) return 0;
  return screenHeight > 320 ? 52 : 26;
}

// Gives 0 when no device context can be had, so that no mode with a real depth matches.
int deviceBitsPerPixel() {
  HWND window = KZGetMainWindow();
  HDC dc = GetDC(window);
  if (!dc) return 0;
  const int bits = GetDeviceCaps(dc, BITSPIXEL);
  ReleaseDC(window, dc);
  return bits;
}

// The platform numbers its orientations 0, 1, 2 and 4 (0, 90, 180, 270 degrees).
uint8_t fromPlatform(DWORD o) {
  switch (o) {
    case DMDO_0: return KZ_ORIENTATION_0;
    case DMDO_90: return KZ_ORIENTATION_90;
    case DMDO_180: return KZ_ORIENTATION_180;
    case DMDO_270: return KZ_ORIENTATION_270;
    default: return KZ_ORIENTATION_UNKNOWN;
  }
}

// Indexed by the program's orientations 1 to 4; 0 and anything above 4 fall back to the unrotated
// position.
DWORD toPlatform(uint8_t o) {
  static const DWORD kMap[] = {DMDO_0, DMDO_0, DMDO_90, DMDO_180, DMDO_270};
  return o <= 4 ? kMap[o] : DMDO_0;
}

// An orientation that is neither portrait nor landscape, such as a failed query, makes both this
// and landscape() false, so callers cannot treat one as the negation of the other.
bool portrait(uint8_t o) { return o == KZ_ORIENTATION_0 || o == KZ_ORIENTATION_180; }
bool landscape(uint8_t o) { return o == KZ_ORIENTATION_90 || o == KZ_ORIENTATION_270; }

// 0 asks for nothing, -1 asks for sound device type 1 or 4, and any other value must equal the
// device model. Without a registered query the type counts as 0, so -1 is refused.
bool requirementMet(int32_t requirement) {
  if (requirement == 0) return true;
  if (requirement == -1) {
    const int type = g_soundDeviceType ? g_soundDeviceType() : 0;
    return type == 1 || type == 4;
  }
  return uint32_t(requirement) == _GetDeviceModel();
}

KZRect rect(int x, int y, int w, int h) { return KZRect{int16_t(x), int16_t(y), int16_t(w), int16_t(h)}; }

// The window's device context for presenting: the paint in progress, else the main window's.
struct PresentTarget {
  HWND window = nullptr;
  HDC dc = nullptr;
  bool owned = false;
  // A paint in progress already has its own context, which is used but not released here. Only a
  // context obtained through GetDC is marked as owned and given back by the destructor.
  PresentTarget() {
    dc = _GetPaintDC();
    if (!dc) {
      window = KZGetMainWindow();
      dc = GetDC(window);
      owned = dc != nullptr;
    }
  }
  ~PresentTarget() {
    if (owned) ReleaseDC(window, dc);
  }
};

// Copies a rectangle of a record's image into the window, at its position minus the origin.
void blitToWindow(HDC window, const KZPlaneRecord* source, int x, int y, int w, int h) {
  // The same x and y address the source and, less the origin, the window. The origin is zero or
  // negative, so with originX at -40 picture column 0 lands in window column 40.
  HDC from = _GetPresentDC();
  if (!window || !from || !source || !source->image || w <= 0 || h <= 0) return;
  HGDIOBJ before = SelectObject(from, source->image);
  BitBlt(window, x - g_layout.originX, y - g_layout.originY, w, h, from, x, y, SRCCOPY);
  // Puts the earlier bitmap back, because GDI lets a bitmap be selected into only one device
  // context at a time.
  if (before) SelectObject(from, before);
}

}  // namespace

const KZScreenLayout* KZGetScreenLayout() { return &g_layout; }

// The logical size is published before the graphics start, and the layout runs after them because
// it may create the scaled buffer. If the graphics fail to start, the screen stays without a
// layout.
KZErrorCode KZStartScreen() {
  g_layout = defaultLayout();
  g_laidOut = false;
  KZSetLogicalScreenSize(g_layout.logical.w, g_layout.logical.h);
  const KZErrorCode r = KZStartGraphics();
  if (r < 0) return r;
  KZLayoutScreen(0);
  return KZ_OK;
}

KZErrorCode KZStopScreen() {
  KZStopGraphics();
  KZRestoreDisplayOrientation();
  g_laidOut = false;
  return KZ_OK;
}

// ---------------------------------------------------------------------------------------------
// Layout

KZRect KZLayoutScreen(uint8_t onlyIfUnset) {
  // A nonzero onlyIfUnset keeps an existing layout; zero always measures again, which is needed
  // after the mode, the full-screen state or the window sizes change.
  if (onlyIfUnset && g_laidOut) return g_layout.logical;
  KZScreenLayout& l = g_layout;
  const int W = GetSystemMetrics(SM_CXSCREEN), H = GetSystemMetrics(SM_CYSCREEN);
  const int m = menuBarHeight(H);
  l.originX = l.originY = 0;
  // Reads the visible height left by the previous layout, so it must stay ahead of the assignment
  // further down. In full screen m is 0, and the side bars start at the top either way.
  const int y0 = l.visibleHeight >= H ? m : 0;

  int V;
  if (l.fullScreen) {
    V = H;
  } else {
    SIPINFO sip;
    std::memset(&sip, 0, sizeof sip);
    sip.cbSize = sizeof sip;
    if (SHSipInfo(SPI_GETSIPINFO, 0, &sip, 0)) {
      V = sip.rcVisibleDesktop.bottom - sip.rcVisibleDesktop.top;
      // If the input panel begins where the visible desktop ends, the height needs no deduction.
      // Otherwise the menu bar is taken off: a desktop from 26 to 320 is 294 high and leaves 268.
      if (sip.rcSipRect.top != sip.rcVisibleDesktop.bottom) V -= m;
    } else {
      // Without panel information two bars are assumed, so a 320-high screen gives 320 - 52 = 268,
      // the same as the usual result above.
      V = H - 2 * m;
    }
  }
  V = std::max(V, 0);

  for (KZRect& b : l.bars) b = KZRect{0, 0, 0, 0};
  l.deviceWidth = int16_t(W);
  l.visibleHeight = int16_t(V);
  KZSetScreenSize(int16_t(W), int16_t(V));
  // An empty logical size, for example from a mode of width or height 0, takes on the device's
  // visible size, which also keeps the divisions below away from zero.
  if (l.logical.w <= 0 || l.logical.h <= 0) l.logical = rect(0, 0, W, V);
  KZSetLogicalScreenSize(l.logical.w, l.logical.h);

  const int lw = l.logical.w, lh = l.logical.h;
  l.output = l.logical;
  l.scale = KZ_SCALE_ONE;
  l.scaled = 0;
  if ((lw != W || lh != V) && lw > 0 && lh > 0) {
    const int rx = (W << 11) / lw, ry = (V << 11) / lh;
    // Both ratios must lie in the range; if only one does, the picture is scaled.
    const bool near = rx >= kScaleLow && rx < kScaleHigh && ry >= kScaleLow && ry < kScaleHigh;
    if (!near) {
      // The smaller ratio keeps the proportions and fits both directions. A 240 by 268 picture on
      // 480 by 640 has ratios 4096 and 4890; 4096 gives 480 by 536, and the remaining rows become
      // letterbox.
      const int scale = std::min(rx, ry);
      const int ow = int(int64_t(lw) * scale / KZ_SCALE_ONE), oh = int(int64_t(lh) * scale / KZ_SCALE_ONE);
      // The buffer's width is rounded up to a multiple of 4 (481 becomes 484), while the output
      // rectangle keeps the exact width. If the buffer cannot be made, the layout stays unscaled.
      if (ow > 0 && oh > 0 && _CreateScaledBuffer(int16_t((ow + 3) & ~3), int16_t(oh)) == KZ_OK) {
        l.scale = scale;
        l.scaled = 1;
        l.output = rect(0, 0, ow, oh);
      }
    }
  }

  const int ow = l.output.w, oh = l.output.h;
  if (ow < W) {
    // Centres the picture with a negative origin. An output 240 wide on a 320-wide screen gives
    // -40: the picture covers columns 40 to 279, the left bar is 41 wide and the right one starts
    // at 279, each overlapping the picture's edge by one column.
    l.originX = int16_t((ow - W) / 2);
    l.bars[0] = rect(0, y0, 1 - l.originX, V + 1);
    l.bars[1] = rect(ow - 1 - l.originX, y0, 2 - l.originX, V + 1);
  }
  if (oh < V) {
    l.originY = int16_t((oh - V) / 2);
    l.bars[2] = rect(0, 0, W, 2 - l.originY);
    l.bars[3] = rect(0, oh - l.originY, W, 2 - l.originY);
  }
  g_laidOut = true;
  return l.logical;
}

// The border colour is updated even when the depth is refused; the logical size and layout change
// only when it matches.
KZErrorCode KZSetScreenMode(uint16_t bitsPerPixel, uint16_t width, uint16_t height) {
  g_layout.borderColour = KZGetPaletteColour(uint8_t(KZGetConfiguration()->borderColour));
  if (int(bitsPerPixel) != deviceBitsPerPixel()) return KZ_ERR_DEPTH_UNSUPPORTED;
  g_layout.logical = rect(0, 0, width, height);
  KZLayoutScreen(0);
  return KZ_OK;
}

// Only the depth decides. The size is ignored, since KZLayoutScreen fits a picture of another size
// to the device.
uint8_t KZScreenSupportsMode(uint16_t bitsPerPixel, uint16_t, uint16_t) {
  return int(bitsPerPixel) == deviceBitsPerPixel() ? 1 : 0;
}

KZErrorCode KZCreateBackBuffer(int16_t width, int16_t height) {
  KZDeleteBackBuffer();
  KZPlaneRecord* back = _GetBackBufferRecord();
  const KZErrorCode r = _CreatePlaneBitmaps(back, width, height, 0);
  if (r < 0) return r;
  // Set only when the pixels can be reached directly and are 16-bit. After a failed creation it
  // stays 0, because the deletion above has cleared it.
  g_layout.backBufferHasPixels = back->imageBits.bits && back->imageBits.bitsPerPixel == 16 ? 1 : 0;
  KZDrawToScreen();
  return KZ_OK;
}

KZErrorCode KZDeleteBackBuffer() {
  KZPlaneRecord* back = _GetBackBufferRecord();
  // Anything still queued for the back buffer runs while its pixels exist.
  _FlushPipesReferencing(back, back + 1);
  _DeletePlaneBitmaps(back);
  g_layout.backBufferHasPixels = 0;
  return KZ_OK;
}

// The previous buffer goes first, so after a failure there is none, and KZLayoutScreen then falls
// back to the unscaled picture.
KZErrorCode _CreateScaledBuffer(int16_t width, int16_t height) {
  _DeleteScaledBuffer();
  return _CreatePlaneBitmaps(_GetScaledBufferRecord(), width, height, 0);
}

void _DeleteScaledBuffer() { _DeletePlaneBitmaps(_GetScaledBufferRecord()); }

// All four edges are inclusive and given in scaled pixels. Each target pixel looks up the one back
// buffer pixel it came from; if either image lacks 16-bit pixels, the scaled buffer is left
// unchanged.
void _ScaleNearest16(int left, int top, int right, int bottom) {
  const KZPlaneRecord* back = _GetBackBufferRecord();
  const KZPlaneRecord* scaled = _GetScaledBufferRecord();
  const KZPlaneBits& s = back->imageBits;
  const KZPlaneBits& d = scaled->imageBits;
  if (!s.bits || !d.bits || s.bitsPerPixel != 16 || d.bitsPerPixel != 16 || g_layout.scale <= 0) return;
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, d.width - 1);
  bottom = std::min(bottom, d.height - 1);
  // The smaller of the record's size and the bitmap's size bounds the source, so reads stay within
  // both.
  const int sw = std::min<int>(back->width, s.width), sh = std::min<int>(back->height, s.height);
  for (int oy = top; oy <= bottom; ++oy) {
    const int sy = int(int64_t(oy) * KZ_SCALE_ONE / g_layout.scale);
    if (sy < 0 || sy >= sh) continue;
    const uint16_t* in = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(s.bits) + ptrdiff_t(sy) * s.strideBytes);
    uint16_t* out = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(d.bits) + ptrdiff_t(oy) * d.strideBytes);
    for (int ox = left; ox <= right; ++ox) {
      // At a scale of 4096, target columns 4 and 5 both read source column 2. The 64-bit product
      // keeps the multiplication from overflowing.
      const int sx = int(int64_t(ox) * KZ_SCALE_ONE / g_layout.scale);
      if (sx >= 0 && sx < sw) out[ox] = in[sx];
    }
  }
}

// Queued drawing is carried out first so that the back buffer is up to date. Unscaled, the
// rectangle is copied straight from it; scaled, only the affected part is resampled and then
// copied. Null means the whole logical screen.
KZErrorCode KZPresentScreen(const KZRect* r) {
  PresentTarget target;
  KZDrawToScreen();
  const KZScreenLayout& l = g_layout;
  const KZRect whole = l.logical;
  const KZRect& in = r ? *r : whole;
  if (!l.scaled) {
    blitToWindow(target.dc, _GetBackBufferRecord(), in.x, in.y, in.w, in.h);
    return KZ_OK;
  }
  const int64_t s = l.scale;
  // Rounding up finds the first scaled pixel that reads from the rectangle. At scale 3072, x = 1
  // and w = 3 give left 2 and width 4, so pixels 2 to 5 read source columns 1, 2, 2 and 3.
  const int left0 = int((in.x * s + 2047) / 2048), top0 = int((in.y * s + 2047) / 2048);
  const int left = std::max<int>(left0, l.output.x), top = std::max<int>(top0, l.output.y);
  const int right = std::min<int>(l.output.x + l.output.w - 1, left0 + int(in.w * s / 2048) - 1);
  const int bottom = std::min<int>(l.output.y + l.output.h - 1, top0 + int(in.h * s / 2048) - 1);
  // Nothing remains after cutting to the output, as for an empty rectangle or one outside the
  // picture.
  if (right < left || bottom < top) return KZ_OK;
  _ScaleNearest16(left, top, right, bottom);
  if (r)
    blitToWindow(target.dc, _GetScaledBufferRecord(), left, top, right - left + 1, bottom - top + 1);
  else
    blitToWindow(target.dc, _GetScaledBufferRecord(), l.output.x, l.output.y, l.output.w, l.output.h);
  return KZ_OK;
}

KZErrorCode KZPresentScreenRect(int16_t x, int16_t y, int16_t width, int16_t height) {
  const KZRect r{x, y, width, height};
  return KZPresentScreen(&r);
}

KZErrorCode KZPaintBorders() {
  const KZScreenLayout& l = g_layout;
  bool any = false;
  for (const KZRect& b : l.bars) any = any || b.w > 0;
  if (!any) return KZ_OK;
  PresentTarget target;
  if (!target.dc) return KZ_OK;
  HBRUSH brush = CreateSolidBrush(l.borderColour);
  HPEN pen = CreatePen(PS_SOLID, 1, l.borderColour);
  HGDIOBJ oldBrush = SelectObject(target.dc, brush);
  HGDIOBJ oldPen = SelectObject(target.dc, pen);
  RECT window{0, 0, l.deviceWidth, l.visibleHeight};
  if (HWND main = KZGetMainWindow()) GetClientRect(main, &window);
  // Fills from the origin to the window's far corner, the picture's area included, so the picture
  // has to be presented again after the borders are painted.
  Rectangle(target.dc, l.originX, l.originY, window.right, window.bottom);
  // The old brush and pen go back before the deletions, because GDI objects must not be deleted
  // while selected into a context.
  if (oldBrush) SelectObject(target.dc, oldBrush);
  if (oldPen) SelectObject(target.dc, oldPen);
  DeleteObject(brush);
  DeleteObject(pen);
  for (const KZRect& b : l.bars) {
    if (b.w <= 0 || b.h <= 0) continue;
    // The bar in the top left corner, whether left or top, takes the first plane, and the right
    // bar the second. The bottom bar, and side bars that start below row 0, show only the colour.
    const int which = (b.x == 0 && b.y == 0) ? 0 : (b.x > 0 && b.y == 0) ? 1 : -1;
    if (which < 0 || l.borderPlanes[which] == KZ_NO_BORDER_PLANE) continue;
    const KZPlaneRecord* plane = KZGetPlane(l.borderPlanes[which], 0);
    HDC from = _GetBorderDC(which);
    if (!plane || !plane->image || !from) continue;
    HGDIOBJ before = SelectObject(from, plane->image);
    BitBlt(target.dc, which == 0 ? 0 : b.x, which == 0 ? 0 : b.y, plane->width, plane->height, from, 0, 0, SRCCOPY);
    if (before) SelectObject(from, before);
  }
  return KZ_OK;
}

KZErrorCode KZSetBorderPlanes(uint16_t first, uint16_t second) {
  g_layout.borderPlanes[0] = first;
  g_layout.borderPlanes[1] = second;
  return KZPaintBorders();
}

void KZSetBorderColour(COLORREF colour) { g_layout.borderColour = colour; }

// Compares the width with the visible height, not with the platform's orientation; equal sides
// count as landscape.
uint8_t KZIsLandscapeScreen() { return g_layout.deviceWidth >= g_layout.visibleHeight ? 1 : 0; }

// ---------------------------------------------------------------------------------------------
// Graphics modes

KZErrorCode KZChooseGraphicsMode(int16_t count, const KZGraphicsModeEntry* table, int16_t* modeId, int16_t* index,
                                 int16_t* firstSupported, int16_t* firstWithDatabase) {
  const int W = GetSystemMetrics(SM_CXSCREEN), H = GetSystemMetrics(SM_CYSCREEN);
  int bestDeviation = 204800, bestScore = 0;
  int chosenId = kNoRow, chosen = kNoRow, supported = kNoRow, withDatabase = kNoRow;
  int bound = kNoRow;
  // Walks from the last row to the first and accepts only ids below the last supported one. The
  // table is therefore expected in ascending order, and of several supported rows with the same id
  // the last one counts.
  for (int i = int(count) - 1; table && i >= 0; --i) {
    const KZGraphicsModeEntry& row = table[i];
    if (!(row.modeId < bound) || !requirementMet(row.requirement)) continue;
    if (!KZScreenSupportsMode(row.bitsPerPixel, row.width, row.height)) continue;
    bound = row.modeId;
    if (supported == kNoRow) supported = i;
    if (row.width == 0 || row.height == 0) continue;
    const int ratio = std::min((W << 11) / row.width, (H << 11) / row.height);
    // Only a mode with stored graphics can be chosen; the rows that merely pass the depth and
    // requirement tests are still reported through firstSupported.
    if (!KZHasGraphicsDatabase(uint16_t(row.modeId))) continue;
    if (withDatabase == kNoRow) withDatabase = i;
    int score = 0;
    if (row.width == W && row.height == H)
      score = 3;
    else if (row.width == H && row.height == W && KZSupportsRotation())
      score = 2;
    else if (row.width == row.height && (row.width == W || row.width == H))
      score = 1;
    // A worse class of match never replaces a better one: exact size beats rotated size, which
    // beats a square sharing one side, which beats the rest.
    if (score < bestScore) continue;
    bestScore = score;
    const int deviation = std::abs(ratio - KZ_SCALE_ONE);
    // Exact and rotated matches win outright; others must be strictly closer to scale one. On a
    // 240 by 320 screen, 176 by 220 has a smaller ratio of 2792 and deviates by 744, while 320 by
    // 320 has 1536 and deviates by 512.
    if (score > 1 || deviation < bestDeviation) {
      bestDeviation = deviation;
      chosenId = row.modeId;
      chosen = i;
    }
  }
  if (modeId) *modeId = int16_t(chosenId);
  if (index) *index = int16_t(chosen);
  if (firstSupported) *firstSupported = int16_t(supported);
  if (firstWithDatabase) *firstWithDatabase = int16_t(withDatabase);
  // Only a rotated match turns the display; the result of the turn does not affect the choice.
  if (chosen != kNoRow && bestScore == 2) KZRotateForMode(table[chosen].width, table[chosen].height);
  if (chosen != kNoRow) return KZ_OK;
  return withDatabase != kNoRow ? KZ_ERR_NO_STORAGE : KZ_ERR_DEPTH_UNSUPPORTED;
}

// Without a resource manager every mode counts as missing, so KZChooseGraphicsMode finds nothing
// until the manager exists.
uint8_t KZHasGraphicsDatabase(uint16_t modeId) {
  CKZResourceManager* resources = KZGetResourceManager();
  return resources ? resources->hasGraphicsMode(modeId) : 0;
}

// The id is remembered even when there is no resource manager to receive it.
KZErrorCode KZSetGraphicsMode(uint16_t modeId) {
  g_graphicsMode = modeId;
  if (CKZResourceManager* resources = KZGetResourceManager())
    resources->setGraphicsModeAndLanguage(modeId, KZGetLanguage());
  return KZ_OK;
}

uint16_t KZGetGraphicsMode() { return g_graphicsMode; }

// Register the query before KZChooseGraphicsMode runs, or rows with requirement -1 are passed
// over.
void KZSetSoundDeviceTypeQuery(int (*query)()) { g_soundDeviceType = query; }

// ---------------------------------------------------------------------------------------------
// Orientation

uint8_t KZGetDisplayOrientation() {
  DEVMODEW mode;
  std::memset(&mode, 0, sizeof mode);
  mode.dmSize = sizeof mode;
  mode.dmFields = DM_DISPLAYORIENTATION;
  // CDS_TEST makes this a question: the platform fills in the current orientation and changes
  // nothing. A failure gives 0.
  if (ChangeDisplaySettingsEx(nullptr, &mode, nullptr, CDS_TEST, nullptr) != DISP_CHANGE_SUCCESSFUL) return 0;
  return fromPlatform(mode.dmDisplayOrientation);
}

uint8_t KZSupportsRotation() {
  const KZPlatformCode code = KZGetPlatformCode();
  if (code == KZ_PLATFORM_POCKETPC_3 || code == KZ_PLATFORM_SMARTPHONE_3) return 0;
  DEVMODEW mode;
  std::memset(&mode, 0, sizeof mode);
  mode.dmSize = sizeof mode;
  mode.dmFields = DM_DISPLAYQUERYORIENTATION;
  if (ChangeDisplaySettingsEx(nullptr, &mode, nullptr, CDS_TEST, nullptr) != DISP_CHANGE_SUCCESSFUL) return 0;
  // The platform answers with the set of angles it can turn to; zero means it cannot rotate.
  return mode.dmDisplayOrientation != 0 ? 1 : 0;
}

// Returns 2 for a value outside 1 to 4. A normal turn requires the main window to be active, so
// the display is not turned under another program; restoring skips that test and does not record
// the orientation.
KZErrorCode KZSetDisplayOrientation(uint8_t orientation, uint8_t restoring) {
  if (orientation < 1 || orientation > 4) return 2;
  const uint8_t current = KZGetDisplayOrientation();
  if (current == orientation) return KZ_OK;
  if (!restoring && GetActiveWindow() != KZGetMainWindow()) return KZ_ERR_FAILED;
  DEVMODEW mode;
  std::memset(&mode, 0, sizeof mode);
  mode.dmSize = sizeof mode;
  mode.dmFields = DM_DISPLAYORIENTATION;
  mode.dmDisplayOrientation = toPlatform(orientation);
  if (ChangeDisplaySettingsEx(nullptr, &mode, nullptr, CDS_RESET, nullptr) != DISP_CHANGE_SUCCESSFUL)
    return KZ_ERR_FAILED;
  // The first orientation found is the one the user had; a later turn must not replace it.
  if (!restoring && g_layout.savedOrientation == 0) g_layout.savedOrientation = current;
  return KZ_OK;
}

KZErrorCode KZRestoreDisplayOrientation() {
  if (g_layout.savedOrientation == 0) return 2;
  KZSetDisplayOrientation(g_layout.savedOrientation, 1);
  // Forgotten even if the turn back fails, so a second call returns 2 and does nothing.
  g_layout.savedOrientation = 0;
  return KZ_OK;
}

// Unlike KZSetDisplayOrientation, this overwrites an orientation saved earlier. A landscape one
// also becomes the default that KZRotateForMode turns to.
void KZRememberOrientation() {
  const uint8_t current = KZGetDisplayOrientation();
  g_layout.savedOrientation = current;
  if (landscape(current)) KZSetDefaultLandscapeOrientation(current);
}

uint8_t KZGetRememberedOrientation() { return g_layout.savedOrientation; }

uint8_t KZOrientationMatchesPreference() {
  const uint8_t current = KZGetDisplayOrientation(), wanted = g_layout.wantedOrientation;
  if (portrait(current) && (portrait(wanted) || wanted == KZ_ORIENTATION_ANY)) return 1;
  if (landscape(current) && (landscape(wanted) || wanted == KZ_ORIENTATION_ANY)) return 1;
  return 0;
}

// Returns 2 when the present orientation already suits the mode, and 1 when a turn was attempted,
// even if it was refused. A 320 by 240 mode on a portrait display turns to the default landscape;
// a square mode never turns.
KZErrorCode KZRotateForMode(uint16_t width, uint16_t height) {
  const uint8_t defaultLandscape = uint8_t(KZGetDefaultLandscapeOrientation());
  uint8_t wanted;
  if (width == height)
    wanted = KZ_ORIENTATION_ANY;
  else if (height > width)
    wanted = KZ_ORIENTATION_0;
  else
    wanted = defaultLandscape;
  g_layout.wantedOrientation = wanted;
  const uint8_t current = KZGetDisplayOrientation();
  if (wanted == KZ_ORIENTATION_ANY || (wanted == KZ_ORIENTATION_0 && portrait(current)) ||
      (landscape(wanted) && landscape(current)))
    return 2;
  if (g_layout.savedOrientation == 0) g_layout.savedOrientation = current;
  const uint8_t target = portrait(current) ? defaultLandscape : KZ_ORIENTATION_0;
  if (KZSetDisplayOrientation(target, 0) != KZ_OK) g_layout.wantedOrientation = target;
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Full screen

uint8_t KZIsFullScreen() { return g_layout.fullScreen; }
uint8_t KZIsFullScreenRequested() { return g_layout.fullScreenRequested; }

// Returns the state before the call. Switching off does nothing unless full screen was requested,
// whereas switching on repeats all the window moves each time.
uint8_t KZSetFullScreen(uint8_t on) {
  on = on ? 1 : 0;
  const uint8_t previous = g_layout.fullScreen;
  if (on) g_layout.fullScreenRequested = 1;
  if (!g_layout.fullScreenRequested) return previous;
  // The flags change first, so that the layouts the window moves cause already see the new state.
  g_layout.fullScreen = on;
  g_layout.fullScreenRequested = on;

  HWND main = KZGetMainWindow();
  SHFullScreen(main, on ? (SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON) : (SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON));
  const KZPlatformCode code = KZGetPlatformCode();
  if (code == KZ_PLATFORM_SMARTPHONE_3 || code == KZ_PLATFORM_SMARTPHONE_4) {
    if (HWND tray = FindWindowW(u"Tray", nullptr))
      SetWindowPos(tray, on ? HWND_BOTTOM : HWND_TOP, 0, 0, 0, 0, UINT(SWP_NOMOVE | SWP_NOSIZE));
  }
  const int W = GetSystemMetrics(SM_CXSCREEN), H = GetSystemMetrics(SM_CYSCREEN);
  int barHeight = 0;
  if (HWND bar = KZGetMenuBar()) {
    RECT r{};
    GetWindowRect(bar, &r);
    barHeight = r.bottom - r.top;
    // In full screen the menu bar is kept but moved just below the bottom edge; otherwise it
    // returns to the last rows of the screen.
    MoveWindow(bar, 0, on ? H : H - barHeight, W, barHeight, TRUE);
    // The low word selects which key flags to change and the high word gives their values, so the
    // zero when leaving hands the soft keys back to the default handling.
    const LPARAM keys = on ? MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY)
                           : MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, 0);
    SendMessageW(bar, SHCMBM_OVERRIDEKEY, VK_TSOFT1, keys);
    SendMessageW(bar, SHCMBM_OVERRIDEKEY, VK_TSOFT2, keys);
  }
  if (main) {
    if (on) {
      MoveWindow(main, 0, 0, W, H, TRUE);
    } else {
      // Starts as the whole screen, so a failed work area query still gives a usable size. The bar
      // height is 0 when there is no menu bar.
      RECT work{0, 0, W, H};
      SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
      MoveWindow(main, work.left, work.top, work.right - work.left, work.bottom - work.top - barHeight, TRUE);
    }
  }
  // Runs after the windows have moved, and always measures again, because the visible height
  // depends on the new full-screen state.
  KZLayoutScreen(0);
  return previous;
}
