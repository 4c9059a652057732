// The null-checked links from a game object to the application, its services and the in-game
// screen; see game_links.h.
#include "game_links.h"

#include <algorithm>

#include "kz_system.h"
#include "kzf_metrics.h"

int16_t gameLayout(AppLayoutEntry entry) {
  if (!kzfLayout || entry >= kAppLayoutEntryCount) return 0;
  return kzfLayout[entry];
}

void CGameLinks::bind(const CKZFObject& object) {
  app = object.getAncestorAs<CKZFApplication>(KZF_KIND_APPLICATION);
  services = app ? dynamic_cast<CGameServicesPort*>(app) : nullptr;
  screen = object.getAncestorAs<CGameScreenPort>(KZF_KIND_FORM);
}

uint32_t CGameLinks::moveStamp() const { return screen ? screen->getMoveStamp() : KZGetTicks(); }

uint32_t CGameLinks::frameTicks(uint32_t min, uint32_t max) const {
  if (app && app->m_pMetrics) return app->m_pMetrics->getFrameTicks(min, max);
  return min;
}

void CGameLinks::playSound(SoundId id, uint8_t pan, int16_t pitch, uint16_t volume, uint8_t priority) const {
  if (services) services->playSound(id, pan, pitch, volume, priority);
}

void CGameLinks::invalidate(int32_t x, int32_t y, int32_t width, int32_t height) const {
  CGameCanvasPort* c = canvas();
  if (!c) return;
  // Rectangles far off the screen are clamped into the 16-bit range the grid takes.
  auto clamp16 = [](int32_t v) { return int16_t(std::clamp<int32_t>(v, -32768, 32767)); };
  c->invalidate(clamp16(x), clamp16(y), clamp16(width), clamp16(height));
}

void CGameLinks::setFullRedraw() const {
  if (CGameCanvasPort* c = canvas()) c->setFullRedraw();
}
