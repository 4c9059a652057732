// CKZFApplication: the root of the framework's object tree, driven by the bridge. It creates and
// owns the managers, runs the per-frame tick and the frame draw, turns window messages, pen
// events and activation into framework events, restarts itself when the screen geometry changes,
// and installs the per-axis unit scalers of the chosen screen mode. A program derives its own
// application from it and overrides the hooks.
//
// The managers are reached through small interfaces (the ports below) that their own modules
// implement (CKZFResourceManager and CKZFGraphics the first two, which the base factories make),
// and are made by the new* factory hooks; a manager that is absent stays null and the steps that
// use it are skipped. This module draws nothing and routes no input to forms itself.
#pragma once

#include <cstdint>
#include <memory>

#include "kzf_bridge.h"
#include "kzf_object.h"

class CKZFLoadScreen;
class CKZFMinimise;
class CKZFMetrics;
class CKZFFontManager;
struct KZGraphicsModeEntry;

// What the application needs of the framework resource manager.
class CKZFResourcesPort : public CKZFObject {
 public:
  using CKZFObject::CKZFObject;
  virtual KZFResult init() = 0;
  virtual KZFResult shutdown() = 0;
  // The values of the framework's default layout table, or null.
  virtual const int16_t* layoutTable() = 0;
};

// What the application needs of the audio manager.
class CKZFAudioPort : public CKZFObject {
 public:
  using CKZFObject::CKZFObject;
  virtual KZFResult init() = 0;
  virtual KZFResult shutdown() = 0;
  virtual KZFResult update() = 0;
  virtual uint16_t getMusicVolume() = 0;
  virtual void setMusicVolume(uint16_t volume) = 0;
  virtual uint16_t getEffectsVolume() = 0;
  virtual void setEffectsVolume(uint16_t volume) = 0;
};

// What the application, the load screen and the minimise button need of the graphics manager.
class CKZFGraphicsPort : public CKZFObject {
 public:
  using CKZFObject::CKZFObject;
  // Chooses and sets the screen mode from the offered table.
  virtual KZFResult init(int16_t modeCount, const KZGraphicsModeEntry* modes) = 0;
  virtual KZFResult shutdown() = 0;
  virtual uint16_t getScreenModeId() = 0;
  virtual uint16_t getScreenWidth() = 0;
  virtual uint16_t getScreenHeight() = 0;
  virtual KZFResult beginFrame() = 0;
  virtual void buildUpdateRects() = 0;
  virtual KZFResult flush() = 0;
  virtual void blitUpdateRects() = 0;
  virtual void clearDirty() = 0;
  virtual void setFullRedraw() = 0;
  virtual void invalidate(int16_t x, int16_t y, int16_t width, int16_t height) = 0;
};

// What the application needs of the UI (which owns the form handler).
class CKZFUIPort : public CKZFObject {
 public:
  using CKZFObject::CKZFObject;
  // Creates the form handler.
  virtual KZFResult init() = 0;
  // Marks every form closing and deletes the form handler.
  virtual void shutdown() = 0;
  virtual void update() = 0;
  virtual void draw() = 0;
  virtual void setAppActive(uint32_t active) = 0;
  virtual KZFResult handlePen(uint32_t type, int16_t x, int16_t y, uint32_t flags) = 0;
  virtual KZFResult handleKey(uint16_t key, uint16_t modifier, uint8_t navigation) = 0;
  virtual KZFResult onWindowMessage(KZFWindowMessage* message) = 0;
};

// What the application needs of the controls object (which nothing in this program creates).
class CKZFControlsPort : public CKZFObject {
 public:
  using CKZFObject::CKZFObject;
  virtual void onKey(uint32_t virtualKey, uint32_t keyData, uint8_t down) = 0;
};

// A converter between pixels and layout units on one axis.
typedef int32_t (*KZFUnitScaler)(int32_t value);

// The layout values of the chosen screen mode (the chosen LayoutTable), indexed by entry number.
extern const int16_t* kzfLayout;

class CKZFApplication : public CKZFObject {
 public:
  CKZFApplication();
  ~CKZFApplication() override;

  // Hooks a program overrides.
  virtual int16_t getScreenModeTable(const KZGraphicsModeEntry** table);
  virtual const int16_t* selectScreenMode(uint16_t modeId);
  virtual void paceFrame();
  virtual KZFResult restart();
  virtual KZFResult updateGame();
  virtual KZFResult registerClasses();
  virtual KZFResult init();
  virtual KZFResult shutdown();
  virtual void drawFrame();
  virtual void redraw();
  virtual KZFResult onWindowMessage(KZFWindowMessage* message);
  virtual KZFResult onPen(uint32_t type, int16_t x, int16_t y, uint32_t flags);
  virtual KZFResult onKey(uint16_t key, uint16_t modifier);
  virtual KZFResult onActivate(uint32_t active);
  virtual KZFResult handleCommand(uint32_t command);
  virtual void reportError(const char* sourceFile, int line, KZFResult code);

  // Manager factories. Each sets `out` to a new manager with this application as parent, or
  // to null when this build has none; a negative result (out of memory) fails the start-up.
  virtual KZFResult newResourceManager(std::unique_ptr<CKZFResourcesPort>& out);
  virtual KZFResult newAudioManager(std::unique_ptr<CKZFAudioPort>& out);
  virtual KZFResult newGraphics(std::unique_ptr<CKZFGraphicsPort>& out);
  virtual KZFResult newUI(std::unique_ptr<CKZFUIPort>& out);

  // The per-frame update, called by the bridge before drawFrame.
  KZFResult tick();
  void requestExit() { m_exitRequested = 1; }
  void requestRestart() { m_restartRequested = 1; }
  uint8_t isExiting() const;
  void setFramePacing(int16_t period, int16_t eventTimeout);
  KZFResult enableSound(uint8_t on);
  void suspendScreen(uint8_t on) { KZFSuspendScreen(on); }
  uint8_t isScreenSuspended() const { return KZFIsScreenSuspended(); }
  uint32_t getPlatformCode() const { return KZFGetPlatformCode(); }
  void installUnitScalers(uint16_t modeId);

  // The unit scalers of the chosen mode; 0 before a mode is selected.
  int32_t xToUnits(int32_t x) const { return m_xToUnits ? m_xToUnits(x) : 0; }
  int32_t unitsToX(int32_t u) const { return m_unitsToX ? m_unitsToX(u) : 0; }
  int32_t yToUnits(int32_t y) const { return m_yToUnits ? m_yToUnits(y) : 0; }
  int32_t unitsToY(int32_t u) const { return m_unitsToY ? m_unitsToY(u) : 0; }

  uint8_t m_restartRequested = 0;
  uint8_t m_exitRequested = 0;
  uint8_t m_hasFocus = 1;
  uint8_t m_shuttingDown = 0;
  uint8_t m_running = 0;
  uint8_t m_sizeChanged = 0;
  KZFClassRegistry m_classes;
  uint32_t m_framesSinceLoadStep = 0;
  // What this application owns. Shutdown deletes the managers in a fixed order and the
  // destructor the rest; a program that makes the minimise button and the fonts deletes them in
  // its own shutdown, before the managers go.
  std::unique_ptr<CKZFLoadScreen> m_pLoadScreen;
  std::unique_ptr<CKZFMinimise> m_pMinimise;
  std::unique_ptr<CKZFAudioPort> m_pAudio;
  std::unique_ptr<CKZFGraphicsPort> m_pGraphics;
  std::unique_ptr<CKZFMetrics> m_pMetrics;
  std::unique_ptr<CKZFResourcesPort> m_pResources;
  std::unique_ptr<CKZFUIPort> m_pUI;
  std::unique_ptr<CKZFFontManager> m_pFonts;
  std::unique_ptr<CKZFControlsPort> m_pControls;
  uint8_t m_closeKeepsRunning = 0;
  KZFUnitScaler m_xToUnits = nullptr;
  KZFUnitScaler m_unitsToX = nullptr;
  KZFUnitScaler m_yToUnits = nullptr;
  KZFUnitScaler m_unitsToY = nullptr;

 private:
  void stepLoadScreen();
};
