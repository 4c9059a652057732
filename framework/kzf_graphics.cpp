// The graphics manager (see kzf_graphics.h): start-up, the frame, and the wrappers over the
// runtime library's drawing. The grid and the clip stack are kzf_dirty.cpp.
#include "kzf_graphics.h"

#include <new>

#include "kz_error.h"
#include "kz_fill.h"
#include "kz_font.h"
#include "kz_plane_transform.h"
#include "kz_system.h"
#include "kzf_application.h"
#include "kzf_font_manager.h"
#include "kzf_resource.h"
#include "rgb565.h"

namespace {

// The message shown when no screen mode fits.
constexpr uint16_t kNoScreenModeMessage = 51;

// The framework's alpha is 0 to 255; the library's 256 is an opaque copy.
uint16_t libraryAlpha(uint16_t alpha) { return alpha == 255 ? 256 : alpha; }

}  // namespace

CKZFGraphics::CKZFGraphics(CKZFObject* parent) : CKZFGraphicsPort(parent) { setKind(KZF_KIND_GRAPHICS, this); }

// Frees only the pipe. The back buffer, planes and blob sets are given up in shutdown, which has
// to be called while the application's resource manager still exists.
CKZFGraphics::~CKZFGraphics() { m_pPipe.reset(); }

// Passes the error to the application above this object in the object tree. Without such an
// ancestor the report is dropped, so callers also return the code themselves.
void CKZFGraphics::report(int line, KZFResult code) {
  CKZFApplication* app = getAncestorAs<CKZFApplication>(KZF_KIND_APPLICATION);
  if (app) app->reportError("kzf_graphics", line, code);
}

// Looked up again on each call and not cached, so the result follows whatever font manager the
// application holds at that moment. Null when there is no application or it has no font manager.
CKZFFontManager* CKZFGraphics::fonts() {
  CKZFApplication* app = getAncestorAs<CKZFApplication>(KZF_KIND_APPLICATION);
  return app ? app->m_pFonts.get() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Life cycle

KZFResult CKZFGraphics::chooseScreenMode(int16_t modeCount, const KZGraphicsModeEntry* modes, int16_t* index) {
  // The id is required by the library call but not used afterwards: init reads the mode's own id
  // from the table entry at *index.
  int16_t id = 0;
  *index = 0;
  // The range check matters as much as the result code, because init uses *index directly as a
  // subscript of modes. On failure *index may hold a value outside the table.
  if (KZChooseGraphicsMode(modeCount, modes, &id, index, nullptr, nullptr) < 0 || *index < 0 || *index >= modeCount) {
    KZShowMessage(kNoScreenModeMessage);
    return KZF_ERR_STOP;
  }
  return KZF_OK;
}

KZFResult CKZFGraphics::createPipe() {
  // The old pipe is freed before the new one is allocated, so two 8192-byte buffers never exist
  // side by side. If the allocation then fails, no pipe is left.
  m_pPipe.reset();
  m_pPipe.reset(new (std::nothrow) KZGraphicsPipe(kKZFPipeBytes));
  // The pipe object can exist without its buffer. A capacity of 0 is taken as a failed allocation
  // and the object is dropped, so the other methods need to test only m_pPipe for null.
  if (m_pPipe && m_pPipe->capacity() == 0) m_pPipe.reset();
  return m_pPipe ? KZF_OK : KZF_ERR_NO_MEMORY;
}

// Runs in a fixed order: mode choice, screen, back buffer, pipe, dirty grid, clip stack, then the
// resource manager. A negative result stops it at once and leaves the earlier steps in place, so
// shutdown is what takes them down. The application must already have its resource manager when
// this is called.
KZFResult CKZFGraphics::init(int16_t modeCount, const KZGraphicsModeEntry* modes) {
  int16_t index = 0;
  KZFResult r = chooseScreenMode(modeCount, modes, &index);
  if (r < 0) return r;
  const KZGraphicsModeEntry& mode = modes[index];
  m_screenModeId = uint16_t(mode.modeId);
  KZSetGraphicsMode(m_screenModeId);
  if ((r = KZSetScreenMode(mode.bitsPerPixel, mode.width, mode.height)) < 0) return r;
  if ((r = KZCreateBackBuffer(int16_t(mode.width), int16_t(mode.height))) < 0) return r;
  if (createPipe() < 0) {
    report(__LINE__, KZF_ERR_NO_MEMORY);
    return KZF_ERR_NO_MEMORY;
  }
  if ((r = initDirtyGrid()) < 0) return r;
  resetClip();
  CKZFApplication* app = getAncestorAs<CKZFApplication>(KZF_KIND_APPLICATION);
  if (!app) return KZF_ERR_MISSING;
  // Borrowed from the application, not owned. It stays null until this point, and the plane and
  // blob set wrappers test for that.
  m_pResources = CKZFResourceManager::of(app->m_pResources.get());
  if (!m_pResources) {
    report(__LINE__, KZF_ERR_MISSING);
    return KZF_ERR_MISSING;
  }
  return KZF_OK;
}

KZFResult CKZFGraphics::shutdown() {
  releaseGrid();
  // From here on m_pPipe is null, so the queueing calls that test it return KZF_OK without
  // drawing.
  m_pPipe.reset();
  KZDeleteBackBuffer();
  KZDeleteAllPlanes();
  // One reference of every set still loaded through the resource manager.
  if (m_pResources) {
    // The resource manager's records cover other types too, hence the type test. A set must be
    // marked loaded there and also be found in the library before a reference is given back.
    for (const KZFResourceRecord& rec : m_pResources->records())
      if (rec.type == kKZFBlobSetType && rec.loaded && KZFindBlobSet(rec.id)) releaseBlobSet(rec.id);
  }
  return KZF_OK;
}

uint16_t CKZFGraphics::getScreenModeId() { return m_screenModeId; }
uint16_t CKZFGraphics::getScreenWidth() { return uint16_t(KZGetLogicalScreenWidth()); }
uint16_t CKZFGraphics::getScreenHeight() { return uint16_t(KZGetLogicalScreenHeight()); }
uint16_t CKZFGraphics::getWindowWidth() { return uint16_t(KZGetScreenWidth()); }
uint16_t CKZFGraphics::getWindowHeight() { return uint16_t(KZGetScreenHeight()); }

// ---------------------------------------------------------------------------------------------
// Frame

KZFResult CKZFGraphics::beginFrame() {
  KZDrawToScreen();
  return KZF_OK;
}

// Executes what the draw calls have queued. Without a pipe nothing can be queued, so that counts
// as success.
KZFResult CKZFGraphics::flush() { return m_pPipe ? KZFResult(m_pPipe->execute()) : KZFResult(KZF_OK); }

KZFResult CKZFGraphics::blitToScreen(const KZRect* rect) { return KZPresentScreen(rect); }

KZFResult CKZFGraphics::blitRect(int16_t x, int16_t y, int16_t width, int16_t height) {
  return KZPresentScreenRect(x, y, width, height);
}

KZFResult CKZFGraphics::setDrawTarget(uint16_t planeId) { return KZDrawToPlane(planeId); }

// ---------------------------------------------------------------------------------------------
// Planes

KZFResult CKZFGraphics::loadPlane(uint16_t planeId, int32_t value) {
  // Without a resource manager neither the hook nor the load runs, yet the result is KZF_OK;
  // isPlaneLoaded tells whether the plane is really there. loadBlobSet differs and returns
  // KZF_ERR_MISSING in the same case.
  if (!m_pResources) return KZF_OK;
  KZPlaneHook(planeId, value);
  return m_pResources->loadPlanes(planeId);
}

KZFResult CKZFGraphics::releasePlane(uint16_t planeId) {
  if (m_pResources) m_pResources->releasePlanes(planeId);
  return KZF_OK;
}

KZFResult CKZFGraphics::planeHook(uint16_t planeId, int32_t value) { return KZPlaneHook(planeId, value); }

uint8_t CKZFGraphics::isPlaneLoaded(uint16_t planeId) { return KZGetPlane(planeId, 0) ? 1 : 0; }

// Gives 0 for a plane that is not loaded, so callers need no separate check before using the size.
int16_t CKZFGraphics::getPlaneWidth(uint16_t planeId) {
  const KZPlaneRecord* p = KZGetPlane(planeId, 0);
  return p ? p->width : 0;
}

int16_t CKZFGraphics::getPlaneHeight(uint16_t planeId) {
  const KZPlaneRecord* p = KZGetPlane(planeId, 0);
  return p ? p->height : 0;
}

KZFResult CKZFGraphics::createGlowPlane(uint16_t targetId, uint16_t sourceId, int16_t x, int16_t y, int16_t width,
                                        int16_t height, int16_t radius, uint16_t colour, int lowPercent,
                                        int highPercent) {
  // The old target goes before the source is looked up, so targetId and sourceId must differ: with
  // equal ids the source would be deleted here and then reported missing. A failure further down
  // also leaves the old target gone.
  if (KZGetPlane(targetId, 0)) KZDeletePlane(targetId);
  const KZPlaneRecord* source = KZGetPlane(sourceId, 0);
  if (!source) {
    report(__LINE__, KZF_ERR_MISSING);
    return KZF_ERR_MISSING;
  }
  // Spreads the RGB565 colour to 8 bits a channel without filling the low bits: 0xFFFF gives r
  // 0xF8, g 0xFC, b 0xF8. The call below packs them with red in bits 8 to 15, green in 16 to 23
  // and blue in 24 to 31, so 0xFFFF becomes 0xF8FCF800.
  const uint32_t r = (colour >> 8) & 0xF8, g = (colour >> 3) & 0xFC, b = (colour << 3) & 0xFF;
  const std::unique_ptr<KZPlaneRecord> glow =
      KZCreateGlowPlane(source, x, y, width, height, radius, (r << 8) | (g << 16) | (b << 24), lowPercent, highPercent);
  // The second argument is 1 here, unlike the plain lookups with 0, because the target id is
  // expected to have no record yet and a slot is needed to write into.
  KZPlaneRecord* slot = KZGetPlane(targetId, 1);
  if (!glow || !slot) {
    // The unique_ptr frees the record but not the bitmaps it points to, so they have to be deleted
    // by hand when no slot takes them over.
    if (glow) _DeletePlaneBitmaps(glow.get());
    report(__LINE__, KZF_ERR_NO_MEMORY);
    return KZF_ERR_NO_MEMORY;
  }
  *slot = *glow;  // its bitmaps now belong to the slot
  return KZF_OK;
}

KZFResult CKZFGraphics::drawPlaneRegion(uint16_t planeId, int16_t srcX, int16_t srcY, int16_t width, int16_t height,
                                        int16_t dstX, int16_t dstY) {
  // Queues the copy; it is carried out when the pipe is flushed. The pipe takes the destination
  // before the size, the reverse of this method's parameters, so take care when changing the
  // argument order.
  return m_pPipe ? KZFResult(m_pPipe->addPlane(planeId, srcX, srcY, dstX, dstY, width, height, 0)) : KZFResult(KZF_OK);
}

KZFResult CKZFGraphics::drawPlaneRect(uint16_t planeId, const KZRect* source, int16_t dstX, int16_t dstY) {
  return m_pPipe && source ? KZFResult(m_pPipe->addPlaneRect(planeId, source, dstX, dstY, 0)) : KZFResult(KZF_OK);
}

KZFResult CKZFGraphics::drawPlaneToScreen(uint16_t planeId) {
  const KZPlaneRecord* p = KZGetPlane(planeId, 0);
  if (!p || !m_pPipe) return KZF_OK;
  // Queues the whole plane at the top left corner. The flush that follows also executes whatever
  // was queued earlier, in the same pass.
  m_pPipe->addPlane(planeId, 0, 0, 0, 0, p->width, p->height, 0);
  return flush();
}

KZFResult CKZFGraphics::drawPlaneNow(uint16_t planeId, int16_t srcX, int16_t srcY, int16_t width, int16_t height,
                                     int16_t dstX, int16_t dstY) {
  KZPlaneRecord* p = KZGetPlane(planeId, 0);
  if (!p) return KZF_OK;
  return drawPlaneRecordNow(p, srcX, srcY, width, height, dstX, dstY);
}

KZFResult CKZFGraphics::drawPlaneNowR(uint16_t planeId, const KZRect* source, int16_t dstX, int16_t dstY) {
  if (!source) return KZF_OK;
  return drawPlaneNow(planeId, source->x, source->y, source->w, source->h, dstX, dstY);
}

// The end point of the drawPlaneNow variants, and the way to draw a record held by pointer instead
// of by plane id. It flushes immediately, so the record need not wait in the queue for a later
// flush.
KZFResult CKZFGraphics::drawPlaneRecordNow(KZPlaneRecord* record, int16_t srcX, int16_t srcY, int16_t width,
                                           int16_t height, int16_t dstX, int16_t dstY) {
  if (!record || !m_pPipe) return KZF_OK;
  m_pPipe->addPlanePtr(record, srcX, srcY, dstX, dstY, width, height, 0);
  return flush();
}

KZFResult CKZFGraphics::drawPlaneBlended(uint16_t planeId, int16_t x, int16_t y, uint16_t flags, uint8_t level,
                                         uint16_t angle) {
  // The level goes through libraryAlpha: 255 becomes 256, the library's opaque copy, while 254 and
  // below pass unchanged.
  return m_pPipe ? KZFResult(m_pPipe->addRotatedPlane(planeId, x, y, flags, libraryAlpha(level), angle)) : KZFResult(KZF_OK);
}

// ---------------------------------------------------------------------------------------------
// Blobs

KZFResult CKZFGraphics::loadBlobSet(uint16_t setId, uint16_t graphicsMode, uint8_t remappedOnly) {
  return m_pResources ? m_pResources->loadBlobSet(setId, graphicsMode, remappedOnly) : KZF_ERR_MISSING;
}

KZFResult CKZFGraphics::duplicateBlobSet(uint16_t sourceSetId, uint16_t newSetId, uint16_t newBlobBase) {
  return m_pResources ? m_pResources->duplicateBlobSet(sourceSetId, newSetId, newBlobBase) : KZF_ERR_MISSING;
}

// Reports KZF_OK whether or not anything was released, which lets shutdown and other callers
// ignore the result.
KZFResult CKZFGraphics::releaseBlobSet(uint16_t setId) {
  if (m_pResources) m_pResources->releaseBlobSet(setId);
  return KZF_OK;
}

KZFResult CKZFGraphics::colourShiftBlobSet(uint16_t setId, int8_t dr, int8_t dg, int8_t db, uint16_t keySetId,
                                           uint16_t keyColour) {
  return KZColourShiftBlobSet(setId, dr, dg, db, keySetId, keyColour);
}

uint8_t CKZFGraphics::isBlobSetLoaded(uint16_t setId) { return KZFindBlobSet(setId) ? 1 : 0; }

KZFResult CKZFGraphics::blobSetHook(int32_t a, int32_t b) { return KZBlobSetHook(a, b, 0); }

KZBlobRecord* CKZFGraphics::getBlob(uint16_t blobId) {
  // The id is the map's index as it stands; ids the map does not reach have no blob.
  if (blobId >= _GetBlobMapLength() || blobId > KZ_BLOB_INDEX_MASK) return nullptr;
  return KZGetBlob(blobId);
}

int16_t CKZFGraphics::getBlobWidth(uint16_t blobId) {
  const KZBlobRecord* b = getBlob(blobId);
  return b ? b->width : 0;
}

int16_t CKZFGraphics::getBlobHeight(uint16_t blobId) {
  const KZBlobRecord* b = getBlob(blobId);
  return b ? b->height : 0;
}

KZFResult CKZFGraphics::drawBlob(uint16_t blobId, int16_t x, int16_t y, uint16_t flags, uint8_t alpha) {
  // An id without a blob yields null here, which drawBlobRecord accepts and treats as nothing to
  // draw, with KZF_OK.
  return drawBlobRecord(getBlob(blobId), x, y, flags, alpha);
}

KZFResult CKZFGraphics::drawBlobRecord(const KZBlobRecord* record, int16_t x, int16_t y, uint16_t flags,
                                       uint8_t alpha) {
  if (!record || !m_pPipe) return KZF_OK;
  return m_pPipe->addBlobPtr(record, x, y, flags, libraryAlpha(alpha));
}

// ---------------------------------------------------------------------------------------------
// Fills, lines, colours

KZFResult CKZFGraphics::fillRect(int16_t x, int16_t y, int16_t width, int16_t height, uint16_t flags, uint8_t alpha,
                                 uint16_t colour) {
  const KZRect r{x, y, width, height};
  return fillRectClipped(&r, flags, alpha, colour);
}

// Trims the rectangle to the current clip before queueing it, so a fill that lies wholly outside
// takes no room in the pipe. The alpha is 16 bits wide so that the library's own 256 can be
// passed; libraryAlpha leaves it as it is.
KZFResult CKZFGraphics::fillRectClipped(const KZRect* rect, uint16_t flags, uint16_t alpha, uint16_t colour) {
  if (!rect || !m_pPipe) return KZF_OK;
  // Worked in int because sums such as x + w can exceed the 16-bit range of the rectangle's
  // fields.
  int x = rect->x, y = rect->y, w = rect->w, h = rect->h;
  KZRect clip;
  // When the library reports no clip rectangle, the fill is queued at its full size.
  if (KZGetClipRect(&clip)) {
    // Moving the left edge must shorten the width by the same amount, or the right edge would move
    // too. With the clip starting at 10, x 4 and w 20 become x 10 and w 14, and the right edge
    // stays at 24.
    if (x < clip.x) {
      w -= clip.x - x;
      x = clip.x;
    }
    if (y < clip.y) {
      h -= clip.y - y;
      y = clip.y;
    }
    // Uses the x already moved above. With a clip from 10 to 110, x 100 and w 30 are cut to w 10.
    if (x + w > clip.x + clip.w) w = clip.x + clip.w - x;
    if (y + h > clip.y + clip.h) h = clip.y + clip.h - y;
  }
  // Catches empty input as well as rectangles outside the clip, whose size has become zero or
  // negative: x 0 and w 5 against a clip starting at 10 give w -5.
  if (w < 1 || h < 1) return KZF_OK;
  const KZRect clipped{int16_t(x), int16_t(y), int16_t(w), int16_t(h)};
  // Only the additive flag is passed on; other bits in flags have no effect on a fill.
  return m_pPipe->addFillRect(colour, &clipped, uint16_t(flags & KZ_BLOB_ADDITIVE), libraryAlpha(alpha));
}

KZFResult CKZFGraphics::outlineRect(int16_t x, int16_t y, int16_t width, int16_t height, int16_t thickness,
                                    uint8_t alpha, uint16_t colour) {
  fillRect(x, y, thickness, height, 0, alpha, colour);
  // The frame lies inside the rectangle: with x 10, width 50 and thickness 2 this strip starts at
  // 58 and covers columns 58 and 59. The bottom strip is placed the same way.
  fillRect(int16_t(x + width - thickness), y, thickness, height, 0, alpha, colour);
  fillRect(x, y, width, thickness, 0, alpha, colour);
  fillRect(x, int16_t(y + height - thickness), width, thickness, 0, alpha, colour);
  return KZF_OK;
}

KZFResult CKZFGraphics::outlineRectR(const KZRect* rect, int16_t thickness, uint8_t alpha, uint16_t colour) {
  return rect ? outlineRect(rect->x, rect->y, rect->w, rect->h, thickness, alpha, colour) : KZF_OK;
}

KZFResult CKZFGraphics::gradientRect(int16_t x, int16_t y, int16_t width, int16_t height, uint16_t flags,
                                     uint8_t alpha, uint16_t topColour, uint16_t bottomColour) {
  if (!m_pPipe) return KZF_OK;
  // Unlike fillRectClipped, this does no trimming of its own and hands the flags on whole.
  return m_pPipe->addGradientRectangle(topColour, bottomColour, x, y, width, height, flags, libraryAlpha(alpha));
}

KZFResult CKZFGraphics::gradientRectR(const KZRect* rect, uint16_t flags, uint8_t alpha, uint16_t topColour,
                                      uint16_t bottomColour) {
  return rect ? gradientRect(rect->x, rect->y, rect->w, rect->h, flags, alpha, topColour, bottomColour) : KZF_OK;
}

KZFResult CKZFGraphics::drawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t colour) {
  return KZDrawLine(x1, y1, x2, y2, colour);
}

uint16_t CKZFGraphics::makeColour(uint8_t r, uint8_t g, uint8_t b) {
  // An 8-bit screen would want the nearest palette index; this library draws at 16 bits.
  if (_GetPixelDepth() == 8) KZGetNearestPaletteIndex(r, g, b);
  return wce::packRgb565(r, g, b);
}

// ---------------------------------------------------------------------------------------------
// Text

void CKZFGraphics::drawText(const WCHAR* text, int16_t x, int16_t y, int16_t width, uint8_t align, uint16_t fontBase,
                            uint8_t alpha) {
  // Without a font manager the text is silently not drawn, and the caller gets no sign of it.
  if (CKZFFontManager* f = fonts()) f->drawString(text, x, y, width, align, fontBase, alpha);
}

void CKZFGraphics::drawTextWrapped(const WCHAR* text, int16_t x, int16_t y, int16_t width, int16_t maxHeight,
                                   uint8_t align, uint16_t fontBase, uint8_t alpha) {
  if (CKZFFontManager* f = fonts()) f->drawWrapped(text, x, y, width, maxHeight, align, fontBase, alpha);
}

void CKZFGraphics::measureTextWrapped(const WCHAR* text, uint16_t fontBase, int16_t width, KZRect* rect,
                                      uint16_t* maxLineChars, uint16_t* lineCount, uint16_t maxHeight) {
  CKZFFontManager* f = fonts();
  if (f) {
    f->measureWrapped(text, fontBase, width, rect, maxLineChars, lineCount, maxHeight);
    return;
  }
  // With no font manager the outputs are still set, so callers can lay out with an empty size
  // instead of reading leftover values. The rectangle's x and y are left alone, and each output
  // pointer may be null.
  if (rect) rect->w = rect->h = 0;
  if (maxLineChars) *maxLineChars = 0;
  if (lineCount) *lineCount = 0;
}

KZFResult CKZFGraphics::setGdiFont(int slot) { return KZPushFont(slot); }
KZFResult CKZFGraphics::switchGdiFont(int slot) { return KZSwitchFont(slot); }
KZFResult CKZFGraphics::popGdiFont() { return KZPopFont(); }
int16_t CKZFGraphics::getGdiFontHeight() { return int16_t(KZGetFontHeight()); }

// Measures with the font currently selected in the drawing context, so the font has to be set
// first. A null text, a missing context or a failed measurement gives 0.
int16_t CKZFGraphics::getTextWidthGdi(const WCHAR* text) {
  HDC dc = KZGetDrawingDC();
  SIZE size{};
  if (!text || !dc || !GetTextExtentPoint32W(dc, text, -1, &size)) return 0;
  return int16_t(size.cx);
}

KZFResult CKZFGraphics::drawTextGdi(const WCHAR* text, int16_t x, int16_t y, int alignment, uint8_t colourIndex) {
  return KZDrawText(text, x, y, alignment, colourIndex);
}
