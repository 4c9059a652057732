// CKZFGraphics: the framework's graphics manager, one per application (object kind 2). It chooses
// and sets the screen mode at start, owns the graphics pipe through which nearly all drawing is
// queued, keeps the dirty-region grid with its update and draw rectangles and the clip stack
// (kzf_dirty.cpp), and wraps the runtime library's planes, blobs, blob sets, fills, lines, GDI
// text and presenting in the framework's conventions: alpha 0 to 255 with 255 opaque, and planes
// and blob sets loaded through the resource manager's reference counts.
// It does not draw forms or widgets, and bitmap-font text is the font manager's.
#pragma once

#include <cstdint>
#include <memory>

#include "kz_blob.h"
#include "kz_pipe.h"
#include "kz_plane.h"
#include "kz_screen.h"
#include "kzf_application.h"
#include "kzf_dirty.h"
#include "kzf_object.h"

class CKZFResourceManager;
class CKZFFontManager;

constexpr uint32_t kKZFPipeBytes = 8192;
constexpr uint16_t KZF_NO_SCREEN_MODE = 0xFFFF;

// The application reaches it through its graphics port; what else needs the whole manager takes
// it with CKZFGraphics::of.
class CKZFGraphics : public CKZFGraphicsPort {
 public:
  explicit CKZFGraphics(CKZFObject* parent);
  ~CKZFGraphics() override;

  // The manager behind an application's graphics port, or null when the port is another's.
  static CKZFGraphics* of(CKZFGraphicsPort* port) { return dynamic_cast<CKZFGraphics*>(port); }

  // Life cycle and the frame, the application's port.
  KZFResult init(int16_t modeCount, const KZGraphicsModeEntry* modes) override;
  KZFResult shutdown() override;
  uint16_t getScreenModeId() override;
  uint16_t getScreenWidth() override;
  uint16_t getScreenHeight() override;
  KZFResult beginFrame() override;
  void buildUpdateRects() override;
  KZFResult flush() override;
  void blitUpdateRects() override;
  void clearDirty() override;
  void setFullRedraw() override;
  void invalidate(int16_t x, int16_t y, int16_t width, int16_t height) override;

  KZFResult chooseScreenMode(int16_t modeCount, const KZGraphicsModeEntry* modes, int16_t* index);
  // The pipe of 8192 bytes; -9 when it cannot be made. Made by init.
  KZFResult createPipe();
  KZGraphicsPipe* getPipe() const { return m_pPipe.get(); }
  void releaseGrid() {}
  KZFResult setOption(int32_t, int32_t) { return KZF_OK; }
  uint8_t setFullScreen(uint8_t on) { return KZSetFullScreen(on ? 1 : 0); }
  uint16_t getWindowWidth();
  uint16_t getWindowHeight();
  KZFResult blitToScreen(const KZRect* rect);
  KZFResult blitRect(int16_t x, int16_t y, int16_t width, int16_t height);
  KZFResult setDrawTarget(uint16_t planeId);

  // Planes.
  KZFResult loadPlane(uint16_t planeId, int32_t value);
  KZFResult releasePlane(uint16_t planeId);
  KZFResult planeHook(uint16_t planeId, int32_t value);
  uint8_t isPlaneLoaded(uint16_t planeId);
  int16_t getPlaneWidth(uint16_t planeId);
  int16_t getPlaneHeight(uint16_t planeId);
  KZFResult createGlowPlane(uint16_t targetId, uint16_t sourceId, int16_t x, int16_t y, int16_t width, int16_t height,
                            int16_t radius, uint16_t colour, int lowPercent, int highPercent);
  KZFResult drawPlaneRegion(uint16_t planeId, int16_t srcX, int16_t srcY, int16_t width, int16_t height, int16_t dstX,
                            int16_t dstY);
  KZFResult drawPlaneRect(uint16_t planeId, const KZRect* source, int16_t dstX, int16_t dstY);
  KZFResult drawPlaneToScreen(uint16_t planeId);
  KZFResult drawPlaneNow(uint16_t planeId, int16_t srcX, int16_t srcY, int16_t width, int16_t height, int16_t dstX,
                         int16_t dstY);
  KZFResult drawPlaneNowR(uint16_t planeId, const KZRect* source, int16_t dstX, int16_t dstY);
  KZFResult drawPlaneRecordNow(KZPlaneRecord* record, int16_t srcX, int16_t srcY, int16_t width, int16_t height,
                               int16_t dstX, int16_t dstY);
  KZFResult drawPlaneBlended(uint16_t planeId, int16_t x, int16_t y, uint16_t flags, uint8_t level, uint16_t angle);

  // Blobs and blob sets.
  KZFResult loadBlobSet(uint16_t setId, uint16_t graphicsMode, uint8_t remappedOnly);
  KZFResult duplicateBlobSet(uint16_t sourceSetId, uint16_t newSetId, uint16_t newBlobBase);
  KZFResult releaseBlobSet(uint16_t setId);
  KZFResult colourShiftBlobSet(uint16_t setId, int8_t dr, int8_t dg, int8_t db, uint16_t keySetId,
                               uint16_t keyColour);
  uint8_t isBlobSetLoaded(uint16_t setId);
  KZFResult blobSetHook(int32_t a, int32_t b);
  KZBlobRecord* getBlob(uint16_t blobId);
  int16_t getBlobWidth(uint16_t blobId);
  int16_t getBlobHeight(uint16_t blobId);
  KZFResult drawBlob(uint16_t blobId, int16_t x, int16_t y, uint16_t flags, uint8_t alpha);
  KZFResult drawBlobRecord(const KZBlobRecord* record, int16_t x, int16_t y, uint16_t flags, uint8_t alpha);

  // Fills, lines, colours. Alpha 0 to 255 (255 opaque); fillRectClipped also takes 256.
  KZFResult fillRect(int16_t x, int16_t y, int16_t width, int16_t height, uint16_t flags, uint8_t alpha,
                     uint16_t colour);
  KZFResult fillRectClipped(const KZRect* rect, uint16_t flags, uint16_t alpha, uint16_t colour);
  KZFResult outlineRect(int16_t x, int16_t y, int16_t width, int16_t height, int16_t thickness, uint8_t alpha,
                        uint16_t colour);
  KZFResult outlineRectR(const KZRect* rect, int16_t thickness, uint8_t alpha, uint16_t colour);
  KZFResult gradientRect(int16_t x, int16_t y, int16_t width, int16_t height, uint16_t flags, uint8_t alpha,
                         uint16_t topColour, uint16_t bottomColour);
  KZFResult gradientRectR(const KZRect* rect, uint16_t flags, uint8_t alpha, uint16_t topColour,
                          uint16_t bottomColour);
  KZFResult drawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t colour);
  uint16_t makeColour(uint8_t r, uint8_t g, uint8_t b);

  // Bitmap-font text through the application's font manager.
  void drawText(const WCHAR* text, int16_t x, int16_t y, int16_t width, uint8_t align, uint16_t fontBase,
                uint8_t alpha);
  void drawTextWrapped(const WCHAR* text, int16_t x, int16_t y, int16_t width, int16_t maxHeight, uint8_t align,
                       uint16_t fontBase, uint8_t alpha);
  void measureTextWrapped(const WCHAR* text, uint16_t fontBase, int16_t width, KZRect* rect, uint16_t* maxLineChars,
                          uint16_t* lineCount, uint16_t maxHeight);
  // GDI text of the runtime library.
  KZFResult setGdiFont(int slot);
  KZFResult switchGdiFont(int slot);
  KZFResult popGdiFont();
  int16_t getGdiFontHeight();
  int16_t getTextWidthGdi(const WCHAR* text);
  KZFResult drawTextGdi(const WCHAR* text, int16_t x, int16_t y, int alignment, uint8_t colourIndex);

  // Dirty-region grid (kzf_dirty.cpp).
  KZFResult initDirtyGrid();
  uint8_t isFullRedraw() const { return m_fullRedraw; }
  void invalidateRect(const KZRect* rect);
  uint8_t isDirty(int16_t x, int16_t y, int16_t width, int16_t height);
  uint8_t isRectDirty(const KZRect* rect);
  void ageCoveredCells(const KZRect* formRect);
  void unageCells();
  uint8_t buildUncoveredMasks();
  void buildDrawRects();
  void fillUpdateRects(uint16_t colour);
  void drawPlaneInUpdateRects(uint16_t planeId);
  void drawPlaneRecordInUpdateRects(KZPlaneRecord* record);
  const KZFUpdateRects& getUpdateRects() const { return m_updateRects; }
  const KZFDrawRects& getDrawRects() const { return m_drawRects; }
  uint32_t getDirtyMask(int row) const { return row >= 0 && row < kKZFGridSize ? m_dirtyMasks[row] : 0; }
  uint8_t getCellAge(int column, int row) const { return m_ages[column * kKZFGridSize + row]; }
  uint16_t getCellWidth() const { return m_cellWidth; }
  uint16_t getCellHeight() const { return m_cellHeight; }

  // Clip stack (kzf_dirty.cpp).
  void pushClip(int16_t x, int16_t y, int16_t width, int16_t height);
  void pushClipRect(const KZRect* rect);
  void popClip();
  void resetClip();
  void setClip(int16_t x, int16_t y, int16_t width, int16_t height);
  void setClipRect(const KZRect* rect);
  void clearClip();
  uint16_t getClipDepth() const { return uint16_t(m_clipStack.count + m_clipOverflow); }

 private:
  int column(int x) const;
  int row(int y) const;
  void applyClip(const KZRect& r);
  void report(int line, KZFResult code);
  CKZFFontManager* fonts();

  uint16_t m_screenModeId = KZF_NO_SCREEN_MODE;
  std::unique_ptr<KZGraphicsPipe> m_pPipe;
  uint16_t m_screenWidth = 0;
  uint16_t m_screenHeight = 0;
  uint16_t m_cellWidth = 0;
  uint16_t m_cellHeight = 0;
  uint32_t m_dirtyMasks[kKZFGridSize] = {};
  uint8_t m_fullRedraw = 0;
  KZFUpdateRects m_updateRects;
  KZFDrawRects m_drawRects;
  KZFClipStack m_clipStack;
  uint16_t m_clipOverflow = 0;
  uint8_t m_ages[kKZFGridCells] = {};
  uint32_t m_uncoveredMasks[kKZFGridSize] = {};
  CKZFResourceManager* m_pResources = nullptr;  // the application's
};
