// CGameLinks: the collaborators a game object of the board's family finds at set-up (the
// application, its services, the in-game screen) and the null-checked steps through them, so that
// every object reaches the layout table, unit scalers, frame time, sounds, effects, profile and
// canvas the same way. Binding walks the parent chain; it owns nothing and caches only pointers.
#pragma once

#include <cstdint>

#include "app_layout_tables.h"
#include "game_ports.h"
#include "kzf_application.h"

// An entry of the chosen layout table by its name (0 before a table is chosen). It takes the
// generated enum, so that a bare number does not compile.
int16_t gameLayout(AppLayoutEntry entry);

struct CGameLinks {
  CKZFApplication* app = nullptr;
  CGameServicesPort* services = nullptr;
  CGameScreenPort* screen = nullptr;

  // The application as the nearest ancestor of kind 1 and the in-game screen as the nearest
  // form, each only when it implements the game's interface.
  void bind(const CKZFObject& object);
  void clear() { *this = CGameLinks{}; }

  CGameCanvasPort* canvas() const { return services ? services->getCanvas() : nullptr; }
  CEffectsPort* effects() const { return screen ? screen->getEffects() : nullptr; }
  CProfilePort* profile() const { return screen ? screen->getProfile() : nullptr; }
  bool replaying() const { return screen && screen->isReplaying(); }
  // The replay tick while replaying, else the clock tick.
  uint32_t moveStamp() const;

  // The time since the previous frame in 1/100 s, clamped as asked (1..20 for animation).
  uint32_t frameTicks(uint32_t min = 1, uint32_t max = 20) const;

  int32_t xToUnits(int32_t x) const { return app ? app->xToUnits(x) : 0; }
  int32_t yToUnits(int32_t y) const { return app ? app->yToUnits(y) : 0; }
  int16_t unitsToX(int32_t u) const { return app ? int16_t(app->unitsToX(u)) : 0; }
  int16_t unitsToY(int32_t u) const { return app ? int16_t(app->unitsToY(u)) : 0; }

  void playSound(SoundId id, uint8_t pan = 8, int16_t pitch = 0, uint16_t volume = 256, uint8_t priority = 30) const;
  void invalidate(int32_t x, int32_t y, int32_t width, int32_t height) const;
  void setFullRedraw() const;
};
