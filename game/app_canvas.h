// CAppCanvas: the drawing that game objects ask for (CGameCanvasPort) and the bolts' screen
// surface (CEffectsSurfacePort), over the framework's graphics manager and the application's
// font manager. It keeps no picture state of its own.
#pragma once

#include "effects_manager.h"
#include "game_ports.h"

class CKZFGraphics;
class CKZFFontManager;

class CAppCanvas : public CGameCanvasPort, public CEffectsSurfacePort {
 public:
  bool isDirty(int16_t x, int16_t y, int16_t width, int16_t height) override;
  void invalidate(int16_t x, int16_t y, int16_t width, int16_t height) override;
  bool isFullRedraw() override;
  void setFullRedraw() override;
  void drawBlob(uint16_t id, int16_t x, int16_t y, uint8_t alpha, uint16_t flags) override;
  int16_t blobWidth(uint16_t id) override;
  int16_t blobHeight(uint16_t id) override;
  void setClip(int16_t x, int16_t y, int16_t width, int16_t height) override;
  void resetClip() override;
  void fillRect(int16_t x, int16_t y, int16_t width, int16_t height, uint16_t rgb565, uint8_t alpha) override;
  void drawText(uint16_t font, const WCHAR* text, int16_t x, int16_t y, int16_t width, int16_t height,
                uint32_t flags) override;
  int16_t lineHeight(uint16_t font) override;

  bool screenSurface(uint16_t*& pixels, int32_t& width, int32_t& height, int32_t& pitch) override;
  void flushPipe() override;

  // The application's managers.
  CKZFGraphics* m_pGraphics = nullptr;
  CKZFFontManager* m_pFonts = nullptr;
};
