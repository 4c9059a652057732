// The application object: start-up and shutdown of the managers, the frame tick and draw, input
// and activation, restart on a geometry change, and the unit scalers.
#include "kzf_application.h"

#include <new>

#include "kzf_font_manager.h"
#include "kzf_graphics.h"
#include "kzf_keys.h"
#include "kzf_load_screen.h"
#include "kzf_metrics.h"
#include "kzf_minimise.h"
#include "kzf_resource.h"
#include "kzf_utils.h"
#include "wce_window.h"

const int16_t* kzfLayout = nullptr;

namespace {

// Pixels to units multiply in plain 32 bits; units to pixels give a signed 16-bit result, by an
// arithmetic shift for the powers of two and by division truncating toward zero otherwise.
template <int N>
int32_t toUnits(int32_t v) {
  return int32_t(uint32_t(v) * uint32_t(N));
}
template <int N>
int32_t toPixels(int32_t v) {
  int32_t q;
  if constexpr (N == 128)
    q = v >> 7;
  else if constexpr (N == 64)
    q = v >> 6;
  else if constexpr (N == 32)
    q = v >> 5;
  else
    q = v / N;
  return int16_t(q);
}

struct ScalerPair {
  int n;
  KZFUnitScaler toUnits;
  KZFUnitScaler toPixels;
};
#define KZF_SCALER(N) {.n = N, .toUnits = toUnits<N>, .toPixels = toPixels<N>}
constexpr ScalerPair kScalers[] = {
    KZF_SCALER(128), KZF_SCALER(117), KZF_SCALER(99), KZF_SCALER(94), KZF_SCALER(86),
    KZF_SCALER(64),  KZF_SCALER(59),  KZF_SCALER(52), KZF_SCALER(45), KZF_SCALER(43),
    KZF_SCALER(35),  KZF_SCALER(32),  KZF_SCALER(26), KZF_SCALER(20),
};
#undef KZF_SCALER

const ScalerPair& scalerFor(int n) {
  for (const ScalerPair& s : kScalers)
    if (s.n == n) return s;
  return kScalers[0];
}

struct ModeScale {
  uint16_t modeId;
  uint8_t nx;
  uint8_t ny;
};
constexpr ModeScale kModeScales[] = {
    {65, 117, 94}, {67, 86, 86},  {68, 86, 64},  {69, 64, 86},  {70, 64, 64},  {71, 64, 43},
    {72, 43, 64},  {74, 43, 32},  {75, 32, 43},  {81, 20, 35},  {86, 117, 99}, {87, 99, 117},
    {88, 59, 45},  {89, 45, 59},  {90, 43, 26},  {91, 26, 43},  {92, 86, 52},  {93, 52, 86},
};

bool isNavigationKey(uint16_t key) {
  switch (key) {
    case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN:
    case VK_RETURN: case VK_TAB: case KZF_KEY_BACK_TAB:
    case KZF_KEY_NONE:
      return true;
    default:
      return KZFIsSoftKey(key);
  }
}

}  // namespace

CKZFApplication::CKZFApplication() {
  setKind(KZF_KIND_APPLICATION, this);
  setFramePacing(5, 10);
}

// Shutdown may already have run from the bridge; it is safe to run again because every manager
// it deletes is cleared. Only the framework's part runs here, the program's is gone by now.
CKZFApplication::~CKZFApplication() {
  CKZFApplication::shutdown();
  m_pLoadScreen.reset();
  m_pMinimise.reset();
  m_pControls.reset();
}

int16_t CKZFApplication::getScreenModeTable(const KZGraphicsModeEntry** table) {
  if (table) *table = nullptr;
  return 0;
}

const int16_t* CKZFApplication::selectScreenMode(uint16_t modeId) {
  installUnitScalers(modeId);
  return m_pResources ? m_pResources->layoutTable() : nullptr;
}

void CKZFApplication::paceFrame() {}

KZFResult CKZFApplication::updateGame() { return KZF_OK; }

// The framework has no class that a saved stack names, so it registers none; a program registers
// its own.
KZFResult CKZFApplication::registerClasses() { return KZF_OK; }

KZFResult CKZFApplication::handleCommand(uint32_t) { return KZF_NOT_HANDLED; }

void CKZFApplication::reportError(const char*, int, KZFResult) {}

KZFResult CKZFApplication::newResourceManager(std::unique_ptr<CKZFResourcesPort>& out) {
  out.reset(new (std::nothrow) CKZFResourceManager(this));
  return out ? KZF_OK : KZF_ERR_NO_MEMORY;
}

KZFResult CKZFApplication::newAudioManager(std::unique_ptr<CKZFAudioPort>& out) {
  out.reset();
  return KZF_OK;
}

KZFResult CKZFApplication::newGraphics(std::unique_ptr<CKZFGraphicsPort>& out) {
  out.reset(new (std::nothrow) CKZFGraphics(this));
  return out ? KZF_OK : KZF_ERR_NO_MEMORY;
}

KZFResult CKZFApplication::newUI(std::unique_ptr<CKZFUIPort>& out) {
  out.reset();
  return KZF_OK;
}

void CKZFApplication::stepLoadScreen() {
  if (m_pLoadScreen) m_pLoadScreen->step();
}

KZFResult CKZFApplication::init() {
  const KZGraphicsModeEntry* modes = nullptr;
  int16_t modeCount = getScreenModeTable(&modes);
  if (m_pLoadScreen) m_pLoadScreen->m_totalSteps += 9;

  // A restart registers the classes again; start from an empty registry.
  m_classes.clear();
  KZFResult r = registerClasses();
  if (r < 0) return r;

  stepLoadScreen();
  r = newResourceManager(m_pResources);
  if (r < 0) {
    reportError("kzf_application", __LINE__, r);
    return r;
  }
  if (m_pResources && (r = m_pResources->init()) < 0) return r;

  stepLoadScreen();
  r = newAudioManager(m_pAudio);
  if (r < 0) {
    reportError("kzf_application", __LINE__, r);
    return r;
  }
  if (m_pAudio && (r = m_pAudio->init()) < 0) return r;

  stepLoadScreen();
  r = newGraphics(m_pGraphics);
  if (r < 0) {
    reportError("kzf_application", __LINE__, r);
    return r;
  }
  if (m_pGraphics && (r = m_pGraphics->init(modeCount, modes)) < 0) return r;

  stepLoadScreen();
  kzfLayout = selectScreenMode(m_pGraphics ? m_pGraphics->getScreenModeId() : 0xFFFF);
  if (!kzfLayout) {
    reportError("kzf_application", __LINE__, KZF_ERR_FAILED);
    return KZF_ERR_FAILED;
  }

  if (m_pLoadScreen) {
    m_pLoadScreen->show();
    stepLoadScreen();
  }

  m_pMetrics.reset(new (std::nothrow) CKZFMetrics(this));
  if (!m_pMetrics) {
    reportError("kzf_application", __LINE__, KZF_ERR_NO_MEMORY);
    return KZF_ERR_NO_MEMORY;
  }
  stepLoadScreen();
  stepLoadScreen();

  r = newUI(m_pUI);
  if (r < 0) {
    reportError("kzf_application", __LINE__, r);
    return r;
  }
  if (m_pUI && (r = m_pUI->init()) < 0) return r;

  stepLoadScreen();
  stepLoadScreen();
  m_running = 1;
  return KZF_OK;
}

KZFResult CKZFApplication::tick() {
  if (m_sizeChanged) {
    KZFSetFullScreen(1);
    m_sizeChanged = 0;
  }
  if (!m_running) return KZF_HANDLED;
  // Nothing else runs while a load screen is up.
  if (m_pLoadScreen) {
    m_pLoadScreen->step();
    if (!m_pLoadScreen->isFinished()) return KZF_HANDLED;
    m_pLoadScreen->finish();
    m_pLoadScreen.reset();
    return KZF_HANDLED;
  }
  if (m_exitRequested) {
    KZFCloseMainWindow();
    return KZF_ERR_STOP;
  }
  if (m_restartRequested && restart() < 0) return KZF_ERR_STOP;
  // What happened to the player's files (at the start-up, or at a save) is told once the screen
  // stands, before the frame goes on.
  KZFTellStorageNotices();
  paceFrame();
  if (m_pMetrics) m_pMetrics->tick();
  if (m_pAudio) m_pAudio->update();
  KZFResult r = updateGame();
  if (r < 0 || r == KZF_HANDLED) return r;
  if (m_pUI) m_pUI->update();
  return KZF_HANDLED;
}

void CKZFApplication::drawFrame() {
  if (m_pLoadScreen || m_exitRequested || !m_pUI || !m_pGraphics) return;
  m_pGraphics->beginFrame();
  m_pGraphics->buildUpdateRects();
  m_pUI->draw();
  if (m_pMinimise) m_pMinimise->draw();
  m_pGraphics->flush();
  m_pGraphics->blitUpdateRects();
  m_pGraphics->clearDirty();
}

void CKZFApplication::redraw() {
  if (m_pLoadScreen || m_exitRequested || !m_running || !m_pGraphics) return;
  m_pGraphics->setFullRedraw();
  drawFrame();
  // The frame after this one is drawn whole as well.
  m_pGraphics->setFullRedraw();
}

KZFResult CKZFApplication::shutdown() {
  // The saves the application made before its managers go are told of while the window stands.
  KZFTellStorageNotices();
  if (m_pAudio) {
    m_pAudio->shutdown();
    m_pAudio.reset();
  }
  stepLoadScreen();
  if (m_pUI) {
    m_pUI->shutdown();
    m_pUI.reset();
  }
  stepLoadScreen();
  stepLoadScreen();
  m_pMetrics.reset();
  // The load screen releases its pictures before the graphics go.
  if (m_pLoadScreen) {
    m_pLoadScreen->step();
    m_pLoadScreen->finish();
  }
  if (m_pGraphics) {
    m_pGraphics->shutdown();
    m_pGraphics.reset();
  }
  stepLoadScreen();
  if (m_pResources) {
    m_pResources->shutdown();
    m_pResources.reset();
  }
  stepLoadScreen();
  return KZF_OK;
}

KZFResult CKZFApplication::restart() {
  m_shuttingDown = 1;
  KZFResult r = shutdown();
  if (r < 0) return r;
  r = init();
  if (r < 0) return r;
  if (m_pLoadScreen) {
    m_pLoadScreen->step();
    if (m_pLoadScreen->isFinished()) {
      m_pLoadScreen->finish();
      m_pLoadScreen.reset();
    }
  }
  m_restartRequested = 0;
  m_shuttingDown = 0;
  return KZF_OK;
}

KZFResult CKZFApplication::onWindowMessage(KZFWindowMessage* message) {
  if (!message) return KZF_NOT_HANDLED;
  switch (message->message) {
    case WM_KILLFOCUS:
      m_hasFocus = 0;
      break;
    case WM_SIZE: {
      m_sizeChanged = 1;
      uint16_t width = uint16_t(message->lParam & 0xFFFF);
      uint16_t height = uint16_t(message->lParam >> 16);
      if (m_pGraphics && width != 0 && height != 0 && width != m_pGraphics->getScreenWidth() &&
          height != m_pGraphics->getScreenHeight() &&
          KZFGetDisplayOrientation() != KZFGetRememberedOrientation() &&
          !KZFOrientationMatchesPreference() && KZFIsFullScreen())
        m_restartRequested = 1;
      break;
    }
    case WM_SETFOCUS:
      m_exitRequested = 0;
      m_hasFocus = 1;
      KZFSetFullScreen(1);
      break;
    case WM_KEYDOWN:
    case WM_KEYUP:
      if (m_pControls && !m_pLoadScreen)
        m_pControls->onKey(message->wParam, message->lParam, message->message == WM_KEYDOWN ? 1 : 0);
      break;
    default:
      break;
  }
  return m_pUI ? m_pUI->onWindowMessage(message) : KZF_NOT_HANDLED;
}

KZFResult CKZFApplication::onPen(uint32_t type, int16_t x, int16_t y, uint32_t flags) {
  if (m_pLoadScreen) return KZF_HANDLED;
  if (m_pMinimise && m_pMinimise->onPen(type, x, y) == KZF_HANDLED) return KZF_HANDLED;
  return m_pUI ? m_pUI->handlePen(type, x, y, flags) : KZF_NOT_HANDLED;
}

KZFResult CKZFApplication::onKey(uint16_t key, uint16_t modifier) {
  if (m_pLoadScreen) return KZF_HANDLED;
  return m_pUI ? m_pUI->handleKey(key, modifier, isNavigationKey(key) ? 1 : 0) : KZF_NOT_HANDLED;
}

KZFResult CKZFApplication::onActivate(uint32_t active) {
  if (!active) enableSound(0);
  if (m_pLoadScreen) return KZF_HANDLED;
  if (m_pUI) m_pUI->setAppActive(active);
  if (active) {
    // Setting the volumes again applies the profile's master volume.
    KZFApplySoundProfile();
    if (m_pAudio) {
      m_pAudio->setMusicVolume(m_pAudio->getMusicVolume());
      m_pAudio->setEffectsVolume(m_pAudio->getEffectsVolume());
    }
  }
  return KZF_NOT_HANDLED;
}

uint8_t CKZFApplication::isExiting() const { return (m_exitRequested || KZFIsApplicationStopped()) ? 1 : 0; }

void CKZFApplication::setFramePacing(int16_t period, int16_t eventTimeout) {
  KZFSetTimerPeriod(period);
  KZFSetEventTimeout(eventTimeout);
}

KZFResult CKZFApplication::enableSound(uint8_t on) {
  KZFEnableSound(on);
  return KZF_OK;
}

void CKZFApplication::installUnitScalers(uint16_t modeId) {
  int nx = 128, ny = 128;
  for (const ModeScale& m : kModeScales) {
    if (m.modeId == modeId) {
      nx = m.nx;
      ny = m.ny;
      break;
    }
  }
  const ScalerPair& sx = scalerFor(nx);
  const ScalerPair& sy = scalerFor(ny);
  m_xToUnits = sx.toUnits;
  m_unitsToX = sx.toPixels;
  m_yToUnits = sy.toUnits;
  m_unitsToY = sy.toPixels;
}
