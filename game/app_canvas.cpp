// The game's canvas over the graphics manager; see app_canvas.h.
#include "app_canvas.h"

#include "kz_plane.h"
#include "kzf_font_manager.h"
#include "kzf_graphics.h"

// Passes drawing requests on to the graphics manager or the font manager, whichever the owner has
// set. Either pointer may be null: drawing then does nothing and queries answer false or zero, so
// callers need no check of their own. The raw pixel surface is the exception, as it comes from the
// current draw target and not from a manager.
bool CAppCanvas::isDirty(int16_t x, int16_t y, int16_t width, int16_t height) {
  return m_pGraphics && m_pGraphics->isDirty(x, y, width, height);
}
void CAppCanvas::invalidate(int16_t x, int16_t y, int16_t width, int16_t height) {
  if (m_pGraphics) m_pGraphics->invalidate(x, y, width, height);
}
bool CAppCanvas::isFullRedraw() { return m_pGraphics && m_pGraphics->isFullRedraw(); }
void CAppCanvas::setFullRedraw() {
  if (m_pGraphics) m_pGraphics->setFullRedraw();
}
void CAppCanvas::drawBlob(uint16_t id, int16_t x, int16_t y, uint8_t alpha, uint16_t flags) {
  // The manager takes flags before alpha, the reverse of this method's order; both are integers,
  // so a swap would compile unnoticed.
  if (m_pGraphics) m_pGraphics->drawBlob(id, x, y, flags, alpha);
}
int16_t CAppCanvas::blobWidth(uint16_t id) { return m_pGraphics ? m_pGraphics->getBlobWidth(id) : 0; }
int16_t CAppCanvas::blobHeight(uint16_t id) { return m_pGraphics ? m_pGraphics->getBlobHeight(id) : 0; }
void CAppCanvas::setClip(int16_t x, int16_t y, int16_t width, int16_t height) {
  if (m_pGraphics) m_pGraphics->setClip(x, y, width, height);
}
void CAppCanvas::resetClip() {
  if (m_pGraphics) m_pGraphics->resetClip();
}
void CAppCanvas::fillRect(int16_t x, int16_t y, int16_t width, int16_t height, uint16_t rgb565, uint8_t alpha) {
  if (m_pGraphics) m_pGraphics->fillRect(x, y, width, height, 0, alpha, rgb565);
}
void CAppCanvas::drawText(uint16_t font, const WCHAR* text, int16_t x, int16_t y, int16_t width, int16_t height,
                          uint32_t flags) {
  if (!m_pFonts || !text) return;
  const uint8_t align = (flags & TEXT_CENTRED) ? 1 : 0;
  // Only wrapped text uses the height; a single line is placed by x, y and width.
  if (flags & TEXT_WRAPPED)
    m_pFonts->drawWrapped(text, x, y, width, height, align, font, 255);
  else
    m_pFonts->drawString(text, x, y, width, align, font, 255);
}
int16_t CAppCanvas::lineHeight(uint16_t font) { return m_pFonts ? m_pFonts->getLineHeight(font) : 0; }

bool CAppCanvas::screenSurface(uint16_t*& pixels, int32_t& width, int32_t& height, int32_t& pitch) {
  KZPlaneRecord* target = KZGetDrawTarget();
  // Callers get 16-bit pixels, so a target of another depth is refused before the outputs are
  // touched.
  if (!target || !target->imageBits.bits || target->imageBits.bitsPerPixel != 16) return false;
  pixels = static_cast<uint16_t*>(target->imageBits.bits);
  width = target->imageBits.width;
  height = target->imageBits.height;
  // Bytes become pixels: a stride of 480 gives a pitch of 240.
  pitch = target->imageBits.strideBytes / 2;
  return width > 0 && height > 0 && pitch >= width;
}
void CAppCanvas::flushPipe() {
  if (m_pGraphics) m_pGraphics->flush();
}
