// The game's font manager, load screen, minimise button and shoulder form; see app_load_screen.h.
#include "app_load_screen.h"

#include <new>

#include "game_links.h"
#include "kzf_application.h"
#include "kzf_graphics.h"
#include "kzf_resource.h"
#include "kzf_utils.h"
#include "wce_window.h"

// Draws the progress picture shown while the game loads or shuts down, supplies font measurements
// from the current layout, places the minimise button and turns the two soft keys into gadget
// events. For the load screen, show() must come first: it finds the graphics, creates the font
// manager and loads the planes and blob sets that draw() uses. finish() gives them back, and the
// destructor calls it too. Until show() has found the graphics, draw() and finish() do nothing.
// This string holds 144 characters and the terminator, so its length and the declared 145 must
// change together.
const WCHAR kAppGlyphString[145] =
    u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!$%'-,.?:/+()={}@abcdefghijklmnopqrstuvwxyz"
    u"\u00C0\u00C8\u00CC\u00D2\u00D9\u00E0\u00E8\u00EC\u00F2\u00F9"
    u"\u00C1\u00C9\u00CD\u00D3\u00DA\u00DD\u00E1\u00E9\u00ED\u00F3\u00FA\u00FD"
    u"\u00C2\u00CA\u00CE\u00D4\u00DB\u00E2\u00EA\u00EE\u00F4\u00FB"
    u"\u00C3\u00D1\u00D5\u00E3\u00F1\u00F5"
    u"\u00C4\u00CB\u00CF\u00D6\u00DC\u0178\u00E4\u00EB\u00EF\u00F6\u00FC\u00FF"
    u"\u00C5\u00E5\u00C6\u00E6\u00EE"
    u"\u00A3\u00C7\u00E7\u00D0\u00F0\u00D8\u00F8\u00BF\u00A1\u00DF";

// --- fonts ---------------------------------------------------------------------------------------

namespace {

// A font's four layout entries.
struct FontMetricEntries {
  // The tables below fill these by position, so spareB must stay ahead of spareA.
  AppLayoutEntry spareB, spareA, glyphWidth, spacing;
};

constexpr FontMetricEntries kFont1{APP_LAYOUT_FONT1_SPARE_B, APP_LAYOUT_FONT1_SPARE_A, APP_LAYOUT_FONT1_SPACE_WIDTH,
                                   APP_LAYOUT_FONT1_SPACING};
constexpr FontMetricEntries kFont146{APP_LAYOUT_FONT146_SPARE_B, APP_LAYOUT_FONT146_SPARE_A,
                                     APP_LAYOUT_FONT146_SPACE_WIDTH, APP_LAYOUT_FONT146_SPACING};
constexpr FontMetricEntries kFont291{APP_LAYOUT_FONT291_SPARE_B, APP_LAYOUT_FONT291_SPARE_A,
                                     APP_LAYOUT_FONT291_SPACE_WIDTH, APP_LAYOUT_FONT291_SPACING};
constexpr FontMetricEntries kFont436{APP_LAYOUT_FONT436_SPARE_B, APP_LAYOUT_FONT436_SPARE_A,
                                     APP_LAYOUT_FONT436_SPACE_WIDTH, APP_LAYOUT_FONT436_SPACING};

// The entries of a font, or null for a font the game does not have (font 1800 shares 291's).
const FontMetricEntries* metricEntries(uint16_t fontBase) {
  switch (fontBase) {
    case 1: return &kFont1;
    case 146: return &kFont146;
    case 291:
    case 1800: return &kFont291;
    case 436: return &kFont436;
    default: return nullptr;
  }
}

// The gap between the progress bar and the line under it; the layout keeps it in font 146's
// glyph width entry.
constexpr AppLayoutEntry kStatusGap = APP_LAYOUT_FONT146_SPACE_WIDTH;

}  // namespace

int16_t CAppFontManager::getSpareMetricA(uint16_t fontBase) {
  const FontMetricEntries* e = metricEntries(fontBase);
  return e ? gameLayout(e->spareA) : 0;
}
int16_t CAppFontManager::getSpareMetricB(uint16_t fontBase) {
  const FontMetricEntries* e = metricEntries(fontBase);
  return e ? gameLayout(e->spareB) : 0;
}
// This does not go through metricEntries: font 1800 is measured by its own base id instead of
// borrowing from 291, and an unknown base is not turned into 0 here.
int16_t CAppFontManager::getLineHeight(uint16_t fontBase) { return blobHeight(fontBase); }
int16_t CAppFontManager::getCharSpacing(uint16_t fontBase) {
  const FontMetricEntries* e = metricEntries(fontBase);
  return e ? gameLayout(e->spacing) : 0;
}
int16_t CAppFontManager::getGlyphWidth(uint16_t fontBase) {
  const FontMetricEntries* e = metricEntries(fontBase);
  return e ? gameLayout(e->glyphWidth) : 0;
}

// --- load screen ---------------------------------------------------------------------------------

CAppLoadScreen::~CAppLoadScreen() { finish(); }

KZFResult CAppLoadScreen::show() {
  m_starting = 1;
  auto* app = getAncestorAs<CKZFApplication>(KZF_KIND_APPLICATION);
  if (!app) return KZF_ERR_MISSING;
  CKZFGraphics* g = CKZFGraphics::of(app->m_pGraphics.get());
  if (!g) {
    app->reportError("app_load_screen", __LINE__, KZF_ERR_MISSING);
    return KZF_ERR_MISSING;
  }
  // Both pointers are stored before anything is loaded, so when a later step fails, finish() can
  // still release what show() had obtained.
  m_pGraphics = app->m_pGraphics.get();
  m_pFrameworkGraphics = g;
  // The nothrow form gives null when memory runs out, which the check below turns into an error
  // code instead of an exception.
  m_pFontManager.reset(new (std::nothrow) CAppFontManager(this));
  if (!m_pFontManager) {
    app->reportError("app_load_screen", __LINE__, KZF_ERR_NO_MEMORY);
    return KZF_ERR_NO_MEMORY;
  }
  KZFResult r = m_pFontManager->setGlyphString(kAppGlyphString);
  if (r < 0) return r;
  // With the interface pictures already loaded this is a restart or the shutdown.
  const KZBlobRecord* frame = g->getBlob(2);
  // This is tested before the loads below, so they cannot influence the answer. The result selects
  // the status text in draw().
  if (frame && frame->loaded) m_starting = 0;
  // Loading stops at the first negative result, which goes back to the caller without being
  // reported here. finish() releases the same plane and set numbers, so the two lists must be kept
  // in step.
  for (uint16_t plane : {29, 1, 2})
    if ((r = g->loadPlane(plane, 0)) < 0) return r;
  for (uint16_t set : {20, 2})
    if ((r = g->loadBlobSet(set, g->getScreenModeId(), 0)) < 0) return r;
  g->setFullRedraw();
  return KZF_OK;
}

void CAppLoadScreen::draw(uint8_t) {
  CKZFGraphics* g = m_pFrameworkGraphics;
  if (!g) return;
  const int16_t w = g->getBlobWidth(1357), h = g->getBlobHeight(1357);
  // The filled width is multiplied before it is divided: a 200 pixel bar at 35 percent gives 7000
  // / 100 = 70, while dividing first would give 0 for every value below 100.
  const int16_t bar = int16_t(int32_t(w) * percent() / 100);
  KZDrawToScreen();
  g->drawPlaneNow(29, 0, 0, g->getPlaneWidth(29), g->getPlaneHeight(29), 0, 0);
  g->drawPlaneRegion(1, gameLayout(APP_LAYOUT_FOREGROUND_X), gameLayout(APP_LAYOUT_FOREGROUND_Y),
                     gameLayout(APP_LAYOUT_SCREEN_WIDTH), gameLayout(APP_LAYOUT_FOREGROUND_HEIGHT),
                     gameLayout(APP_LAYOUT_SCREEN_X), gameLayout(APP_LAYOUT_SCREEN_Y));
  g->drawPlaneRegion(2, gameLayout(APP_LAYOUT_TITLE_ART_X), gameLayout(APP_LAYOUT_TITLE_ART_Y),
                     gameLayout(APP_LAYOUT_TITLE_ART_WIDTH), gameLayout(APP_LAYOUT_TITLE_ART_HEIGHT),
                     gameLayout(APP_LAYOUT_SCREEN_X), gameLayout(APP_LAYOUT_SCREEN_Y));
  g->drawBlob(1356, gameLayout(APP_LAYOUT_LOGO_X), gameLayout(APP_LAYOUT_LOGO_Y), 0, 255);
  g->drawBlob(1355, gameLayout(APP_LAYOUT_BADGE_X), gameLayout(APP_LAYOUT_BADGE_Y), 0, 255);
  if (m_pFontManager) {
    // The zeroed buffer leaves an empty line when the application or its resource manager cannot
    // be found; the rest of the screen is still drawn.
    WCHAR text[21] = {};
    if (auto* app = getAncestorAs<CKZFApplication>(KZF_KIND_APPLICATION))
      if (auto* rm = dynamic_cast<CKZFResourceManager*>(app->m_pResources.get()))
        rm->loadString(m_starting ? 3632 : 3633, text, 21);
    // The text starts below the bar: with the bar at 200, a height of 12 and a gap of 4, its y is
    // 216.
    m_pFontManager->drawString(text, 0, int16_t(gameLayout(kStatusGap) + gameLayout(APP_LAYOUT_PROGRESS_BAR_Y) + h),
                               gameLayout(APP_LAYOUT_SCREEN_WIDTH), 1, 291, 255);
  }
  g->drawBlob(1357, gameLayout(APP_LAYOUT_PROGRESS_BAR_X), gameLayout(APP_LAYOUT_PROGRESS_BAR_Y), 0, 255);
  g->flush();
  // Picture 1358 is drawn at the same place as 1357, but the clip lets only its left part through,
  // as wide as the progress so far. Flushing before the clip is set and again before it is lifted
  // confines it to that one picture.
  g->setClip(gameLayout(APP_LAYOUT_PROGRESS_BAR_X), gameLayout(APP_LAYOUT_PROGRESS_BAR_Y), bar, h);
  g->drawBlob(1358, gameLayout(APP_LAYOUT_PROGRESS_BAR_X), gameLayout(APP_LAYOUT_PROGRESS_BAR_Y), 0, 255);
  g->flush();
  g->resetClip();
  g->blitToScreen(nullptr);
}

void CAppLoadScreen::finish() {
  CKZFGraphics* g = m_pFrameworkGraphics;
  if (!g) return;
  m_pFontManager.reset();
  for (uint16_t plane : {29, 1, 2}) g->releasePlane(plane);
  for (uint16_t set : {20, 2}) g->releaseBlobSet(set);
  // Clearing this makes a second call return at once, so an explicit finish() followed by the
  // destructor releases everything only once.
  m_pFrameworkGraphics = nullptr;
  m_pGraphics = nullptr;
}

// --- minimise button -----------------------------------------------------------------------------

CAppMinimise::CAppMinimise(CKZFObject* parent) : CKZFMinimise(parent) {
  auto* app = getAncestorAs<CKZFApplication>(KZF_KIND_APPLICATION);
  CKZFGraphics* g = app ? CKZFGraphics::of(app->m_pGraphics.get()) : nullptr;
  // Without an application or graphics, the size and position stay as the base class left them.
  if (!g) return;
  m_width = g->getBlobWidth(1075);
  m_height = g->getBlobHeight(1075);
  // The width must be known first, because the button is placed from the right edge: a 240 pixel
  // screen, a margin of 4 and a width of 16 give x = 220.
  m_x = int16_t(g->getScreenWidth() - gameLayout(APP_LAYOUT_MINIMISE_RIGHT_MARGIN) - m_width);
  m_y = gameLayout(APP_LAYOUT_MINIMISE_Y);
}

void CAppMinimise::draw() {
  CKZFGraphics* g = CKZFGraphics::of(m_pGraphics);
  if (g) g->drawBlob(m_pressed ? 1076 : 1075, m_x, m_y, 0, 255);
}

// --- shoulder form -------------------------------------------------------------------------------

KZFResult CAppShoulderForm::onKey(KZFKeyEvent* event) {
  // Both conditions are needed: a soft key code without the navigation flag is left unhandled,
  // like any other key.
  if (!event->navigation || (event->key != VK_TSOFT1 && event->key != VK_TSOFT2)) return KZF_NOT_HANDLED;
  KZFGadgetEvent e;
  // The left-hand code, VK_TSOFT1, becomes gadget 7 and VK_TSOFT2 becomes gadget 8. The form's own
  // gadget handler then decides the result, so a key press follows the same path as an event from
  // those gadgets.
  e.gadgetId = event->key == VK_TSOFT1 ? 7 : 8;
  e.code = 1;
  return onGadgetEvent(&e);
}
