// Forms: opening from the 'aFRM' resource, the key, pen and text paths, the two drawing passes,
// and the form's saved state.
#include "kzf_form.h"

#include <cstring>
#include <memory>
#include <new>

#include "byte_order.h"
#include "kz_resource_manager.h"
#include "kzf_application.h"
#include "kzf_data_stream.h"
#include "kzf_form_core.h"
#include "kzf_gadget_handler.h"
#include "kzf_graphics.h"
#include "kzf_keys.h"
#include "kzf_utils.h"
#include "rgb565.h"

namespace {

// Runs a form from its resource to its saved state. open borrows the application's managers, and
// loadResource reads a fixed header and a variable rest, builds the core and the gadgets, lays
// them out and sends KZF_FORM_OPENED. Keys and pen events pass the virtual hooks before they reach
// the gadgets. Each frame takes two passes: preDraw marks the cells the form hides, then draw
// takes one ageing step back and paints what is dirty and uncovered. Changes to gadgets end in
// relayoutGadgets, so an automatic height follows the content.
constexpr const char* kSource = "kzf_form";
constexpr uint16_t kTitleCapacity = 256;

// Big-endian fields of an outside resource; every read checks what is left.
struct Reader {
  const uint8_t* p;
  uint32_t left;
  // Stays false after a failed read, and left becomes 0, so later reads of a field fail as well.
  // One test after a group of reads is therefore enough.
  bool ok = true;
  uint8_t u8() {
    if (left < 1) return fail();
    uint8_t v = p[0];
    p += 1;
    left -= 1;
    return v;
  }
  uint16_t u16() {
    if (left < 2) return fail();
    uint16_t v = wce::getBE16(p);
    p += 2;
    left -= 2;
    return v;
  }
  const uint8_t* bytes(uint32_t n) {
    if (left < n) {
      fail();
      return nullptr;
    }
    const uint8_t* b = p;
    p += n;
    left -= n;
    return b;
  }
  uint8_t fail() {
    ok = false;
    left = 0;
    return 0;
  }
};

}  // namespace

bool KZFLayoutValue(KZFLayoutEntry entry, int16_t& value) {
  // Set before the checks, so a caller that ignores the result, as KZFLayout does, gets 0 for an
  // unknown entry.
  value = 0;
  const uint16_t index = uint16_t(entry);
  if (!kzfLayout || index >= KZF_LAYOUT_ENTRIES) return false;
  value = kzfLayout[index];
  return true;
}

int16_t KZFLayout(KZFLayoutEntry entry) {
  int16_t v;
  KZFLayoutValue(entry, v);
  return v;
}

// --- the form ------------------------------------------------------------------------------------

CKZFForm::CKZFForm() { setKind(KZF_KIND_FORM, this); }

CKZFForm::~CKZFForm() {
  // Must come while the graphics manager and the form's rectangle are still there, so that the
  // area behind the form is drawn again.
  if (m_pGraphics) invalidate();
  m_pTitle.reset();
  m_pGadgets.reset();
  m_pCore.reset();
  m_pGraphics = nullptr;
  m_pResources = nullptr;
  m_pFonts = nullptr;
}

CKZFApplication* CKZFForm::getApplication() const {
  return getAncestorAs<CKZFApplication>(KZF_KIND_APPLICATION);
}

namespace {

// The forms' drawing passes over the framework's graphics manager.
class GraphicsCanvas final : public KZFFormCanvas {
 public:
  // Borrowed; canvas() sets it before handing out the adapter.
  CKZFGraphics* g = nullptr;
  void coverCells(int16_t x, int16_t y, int16_t width, int16_t height) override {
    const KZRect r{x, y, width, height};
    g->ageCoveredCells(&r);
  }
  void unageCells() override { g->unageCells(); }
  uint8_t anyCellUncovered() override { return g->buildUncoveredMasks(); }
  void buildDrawRects() override { g->buildDrawRects(); }
  uint8_t isDirty(int16_t x, int16_t y, int16_t width, int16_t height) override {
    return g->isDirty(x, y, width, height);
  }
  void flushPipe() override { g->flush(); }
  void outlineRect(int16_t x, int16_t y, int16_t width, int16_t height, int16_t thickness, uint16_t colour,
                   uint8_t alpha) override {
    // The graphics manager takes alpha before colour, the reverse of this interface. Both are
    // integers, so a mix-up would compile.
    g->outlineRect(x, y, width, height, thickness, alpha, colour);
  }
  uint16_t makeColour(uint8_t red, uint8_t green, uint8_t blue) override { return g->makeColour(red, green, blue); }
  void fillRect(int16_t x, int16_t y, int16_t width, int16_t height, uint16_t colour, uint8_t alpha) override {
    g->fillRect(x, y, width, height, 0, alpha, colour);
  }
  void drawBlob(uint16_t id, int16_t x, int16_t y, uint8_t alpha) override { g->drawBlob(id, x, y, 0, alpha); }
};

}  // namespace

KZFFormCanvas* CKZFForm::canvas() const {
  // A graphics manager that is itself a canvas is used directly; any other goes through the
  // adapter.
  if (auto* c = dynamic_cast<KZFFormCanvas*>(m_pGraphics)) return c;
  CKZFGraphics* g = CKZFGraphics::of(m_pGraphics);
  if (!g) return nullptr;
  // Main thread only, like all drawing: one adapter serves every form.
  static GraphicsCanvas adapter;
  // Set on each call, so a canvas should be fetched when needed and not kept: a form with another
  // graphics manager would redirect it.
  adapter.g = g;
  return &adapter;
}

KZFResult CKZFForm::open(uint16_t formId, uint32_t userData) {
  if (!m_pGadgets) {
    m_pGadgets.reset(new (std::nothrow) CKZFGadgetHandler(this));
    if (!m_pGadgets) {
      if (CKZFApplication* app = getApplication()) app->reportError(kSource, __LINE__, KZF_ERR_NO_MEMORY);
      return KZF_ERR_NO_MEMORY;
    }
  }
  // A form can be opened again with the same handler, so whatever it held is dropped first.
  m_pGadgets->reset();

  CKZResourceManager* rm = KZGetResourceManager();
  std::unique_ptr<KZResource> res = rm ? rm->getResource(KZF_FORM_RESOURCE, formId, 0) : nullptr;
  if (!res) {
    if (CKZFApplication* app = getApplication()) app->reportError(kSource, __LINE__, KZF_ERR_RESOURCE_MISSING);
    return KZF_ERR_RESOURCE_MISSING;
  }
  CKZFApplication* app = getApplication();
  if (!app) return KZF_ERR_MISSING;
  // Plain pointers to what the application owns: they stay valid only as long as its managers do.
  m_pGraphics = app->m_pGraphics.get();
  m_pResources = app->m_pResources.get();
  m_pFonts = app->m_pFonts.get();
  m_id = formId;
  m_userData = userData;
  KZFResult r = loadResource(res->data, res->size);
  // The resource is freed here. The data of the KZF_FORM_OPENED event points into it, so a handler
  // must copy what it wants to keep.
  res.reset();
  if (r < 0) app->reportError(kSource, __LINE__, r);
  return r;
}

KZFResult CKZFForm::loadResource(const uint8_t* data, uint32_t size) {
  namespace F = KZFFormFormat;
  // This one check covers all the reads at fixed header offsets below; the Reader takes over after
  // the header.
  if (!data || size < F::kHeaderSize) return KZF_ERR_FAILED;
  static_assert(sizeof(m_frameBlobs) / sizeof(m_frameBlobs[0]) == F::kFrameBlobCount);
  static_assert(sizeof(m_titleBarBlobs) / sizeof(m_titleBarBlobs[0]) == F::kTitleBarBlobCount);
  for (size_t i = 0; i < F::kFrameBlobCount; ++i) m_frameBlobs[i] = wce::getBE16(data + F::kFrameBlobs + 2 * i);
  m_frameAlpha = data[F::kFrameAlpha];
  for (size_t i = 0; i < F::kTitleBarBlobCount; ++i)
    m_titleBarBlobs[i] = wce::getBE16(data + F::kTitleBarBlobs + 2 * i);
  m_titleBarAlpha = data[F::kTitleBarAlpha];
  m_titleFont = wce::getBE16(data + F::kTitleFont);
  m_titleAlpha = data[F::kTitleAlpha];
  const uint16_t titleId = wce::getBE16(data + F::kTitleString);
  m_backgroundAlpha = data[F::kBackgroundAlpha];
  KZFFormCanvas* c = canvas();
  auto colour = [c](const uint8_t* rgb) {
    // Without a canvas the colour is packed as RGB565 directly, so a form can load with no
    // graphics manager.
    return c ? c->makeColour(rgb[0], rgb[1], rgb[2]) : wce::packRgb565(rgb[0], rgb[1], rgb[2]);
  };
  m_backgroundColour = colour(data + F::kBackgroundColour);
  m_gadgetAlpha = data[F::kGadgetAlpha];
  m_gadgetColour = colour(data + F::kGadgetColour);
  m_widthEntry = wce::getBE16(data + F::kWidth);
  m_heightEntry = wce::getBE16(data + F::kHeight);
  // KZF_NONE in place of a height entry makes the height follow the gadgets.
  m_autoHeight = m_heightEntry == KZF_NONE ? 1 : 0;
  const uint16_t menuId = wce::getBE16(data + F::kMenu);
  m_flags = wce::getBE16(data + F::kFlags);
  // Sizes are indexes into the layout table, not pixels. The height is exempt when it is
  // automatic, as it then holds KZF_NONE.
  if (m_widthEntry >= KZF_LAYOUT_ENTRIES || (!m_autoHeight && m_heightEntry >= KZF_LAYOUT_ENTRIES))
    return KZF_ERR_FAILED;
  // The rest varies in length: every read checks what is left.
  Reader in{data + F::kHeaderSize, size - uint32_t(F::kHeaderSize)};

  m_pCore.reset();
  // All bits of the mask must be set; a part of them still gives a standard core.
  if ((m_flags & KZF_FORM_FLAGS_FULL_SCREEN) == KZF_FORM_FLAGS_FULL_SCREEN)
    m_pCore.reset(new (std::nothrow) CKZFFormCoreIForm(this));
  else
    m_pCore.reset(new (std::nothrow) CKZFFormCoreStandard(this));
  if (!m_pCore) return KZF_ERR_NO_MEMORY;

  const uint8_t* extension = nullptr;
  uint16_t extensionLength = 0;
  if (m_flags & KZF_FORM_FLAG_EXTENSION) {
    extensionLength = in.u16();
    extension = in.bytes(extensionLength);
    if (!in.ok) return KZF_ERR_FAILED;
    // The core takes its share from the front and the rest travels with the KZF_FORM_OPENED event:
    // of 12 bytes with 4 used, the event gets 8. The range check on the result keeps the pointer
    // inside the extension.
    int32_t used = m_pCore->parseExtension(extensionLength, extension);
    if (used < 0 || used > extensionLength) return KZF_ERR_FAILED;
    extension += used;
    extensionLength = uint16_t(extensionLength - used);
  }
  uint16_t fontEntry = in.u16();
  uint16_t focusId = in.u16();
  uint16_t gadgetCount = in.u16();
  // One test for all three fields, since ok stays false after a failure. KZF_NONE leaves m_font as
  // it was.
  if (!in.ok || (fontEntry != KZF_NONE && fontEntry >= KZF_LAYOUT_ENTRIES)) return KZF_ERR_FAILED;
  if (fontEntry != KZF_NONE) m_font = uint16_t(KZFLayout(KZFLayoutEntryFromRecord(fontEntry)));

  m_pTitle.reset();
  if (titleId != KZF_NONE) setTitleFromString(titleId);

  m_pCore->setSize(m_widthEntry, m_heightEntry);
  if (!m_pGadgets) return KZF_ERR_MISSING;
  placeGadgets();
  m_pGadgets->setSize(uint16_t(m_contentWidth), m_autoHeight ? KZF_NONE : uint16_t(m_contentHeight));
  // The widget records are the rest of the resource; the handler reads them within that size.
  // Every widget gets the form's margin (a layout entry, as every size is).
  size_t used = 0;
  KZFResult lr = m_pGadgets->loadGadgetRecords(gadgetCount, in.p, in.left, uint16_t(KZFLayout(KZF_LAYOUT_FORM_MARGIN)),
                                               m_gadgetColour, m_gadgetAlpha, used);
  if (lr < 0) return lr;
  m_pGadgets->setFocus(focusId);
  // An id that leaves no gadget focused is replaced by KZF_NONE.
  if (!m_pGadgets->getFocused()) m_pGadgets->setFocus(KZF_NONE);
  // Known only once the records are loaded, and needed before the core's layout below.
  if (m_autoHeight) m_contentHeight = gadgetsBottom();

  m_formRect.x = 0;
  m_formRect.y = 0;
  m_pCore->layout();
  m_pCore->layoutTitle();

  KZFFormEvent opened;
  opened.type = KZF_FORM_OPENED;
  opened.length = extensionLength;
  opened.data = extensionLength ? extension : nullptr;
  // Sent before centring, so a handler that changes gadgets, and with them an automatic height,
  // still gets a centred form.
  onEvent(&opened);
  centerOnScreen();
  // Needed although moveBy invalidates too: that returns early when the form is already in place.
  invalidate();
  if (menuId != KZF_NONE) setMenuId(menuId);
  return KZF_OK;
}

KZFResult CKZFForm::update() {
  // A form has no menu handler: its menu id is only kept and saved.
  if (m_pGadgets) m_pGadgets->update();
  return onUpdate();
}

// Passes on the content's corner; whoever moves the content must call this, or the gadgets stay
// behind.
void CKZFForm::placeGadgets() {
  if (!m_pGadgets) return;
  KZFAnchor x, y;
  x.position = m_contentX;
  y.position = m_contentY;
  m_pGadgets->setAnchors(x, y);
}

int16_t CKZFForm::gadgetsBottom() const {
  KZFRect bounds;
  if (m_pGadgets) m_pGadgets->getContentBounds(bounds);
  return int16_t(bounds.y + bounds.height);
}

// The methods that change a gadget's value, text, visibility or presence end here. A fixed height
// stays as it is.
void CKZFForm::relayoutGadgets() {
  if (!m_pGadgets) return;
  m_pGadgets->layout();
  if (m_autoHeight) relayoutAutoHeight();
}

uint32_t CKZFForm::getGadgetValue(uint16_t id) const { return m_pGadgets ? m_pGadgets->getGadgetValue(id) : 0; }

const WCHAR* CKZFForm::getGadgetText(uint16_t id) const {
  return m_pGadgets ? m_pGadgets->getGadgetText(id) : nullptr;
}

CKZFGadget* CKZFForm::getGadgetById(uint16_t id) const {
  return m_pGadgets ? m_pGadgets->getGadgetById(id) : nullptr;
}

CKZFGadget* CKZFForm::getFocusedGadget() const { return m_pGadgets ? m_pGadgets->getFocused() : nullptr; }

void CKZFForm::setGadgetValue(uint16_t id, uint32_t value) {
  if (!m_pGadgets) return;
  m_pGadgets->setGadgetValue(id, value);
  relayoutGadgets();
}

void CKZFForm::setGadgetText(uint16_t id, const WCHAR* text) {
  if (!m_pGadgets) return;
  m_pGadgets->setGadgetText(id, text);
  relayoutGadgets();
}

void CKZFForm::replaceGadgetToken(uint16_t id, const WCHAR* token, const WCHAR* text) {
  if (!m_pGadgets) return;
  m_pGadgets->replaceGadgetToken(id, token, text);
  relayoutGadgets();
}

KZFResult CKZFForm::removeGadget(uint16_t id) {
  if (!m_pGadgets) return KZF_ERR_FAILED;
  const KZFResult r = m_pGadgets->removeGadget(id);
  relayoutGadgets();
  return r;
}

// The gadget is passed by value, so without a handler it is destroyed rather than handed back.
KZFResult CKZFForm::addGadget(const KZFGadgetDefinition* definition, std::unique_ptr<CKZFGadget> gadget) {
  if (!m_pGadgets) return KZF_ERR_FAILED;
  const KZFResult r = m_pGadgets->addGadget(definition, std::move(gadget));
  relayoutGadgets();
  return r;
}

void CKZFForm::setGadgetVisible(uint16_t id, uint8_t visible) {
  if (!m_pGadgets) return;
  m_pGadgets->setGadgetVisible(id, visible);
  relayoutGadgets();
}

// Leaves m_coverCount alone, so a covered form gets the event as well.
void CKZFForm::setAppActive(uint8_t active) {
  KZFFormEvent e;
  e.type = active ? KZF_FORM_ACTIVATED : KZF_FORM_DEACTIVATED;
  onEvent(&e);
}

// The subclass's onKey comes first, then the gadgets, and Escape closes the form only if neither
// took it. That case still returns KZF_NOT_HANDLED, so the result doesn't show that the form is
// closing.
KZFResult CKZFForm::handleKey(uint16_t key, uint16_t modifier, uint8_t navigation) {
  if (CKZFApplication* app = getApplication()) app->enableSound(1);
  if (m_closing) return KZF_NOT_HANDLED;
  if (key == KZF_KEY_MENU) return KZF_HANDLED;
  KZFKeyEvent e{key, modifier, navigation};
  KZFResult r = onKey(&e);
  if (r != KZF_NOT_HANDLED) return r;
  r = m_pGadgets ? m_pGadgets->handleKey(key, navigation) : KZF_NOT_HANDLED;
  if (r == KZF_NOT_HANDLED && key == VK_ESCAPE) close();
  return r;
}

KZFResult CKZFForm::handlePen(uint32_t type, int16_t x, int16_t y, uint32_t flags) {
  if (m_closing) return KZF_NOT_HANDLED;
  // Relative to the content for the form's own hooks; the core and the gadgets get the original x
  // and y.
  int16_t fx = int16_t(x - m_contentX);
  int16_t fy = int16_t(y - m_contentY);
  uint8_t inTitle = 0;
  // With KZF_PEN_ANY_ONLY the event goes to onPenAny alone: the core, dragging, onPen and the
  // gadgets are passed over.
  if (!(flags & KZF_PEN_ANY_ONLY)) {
    if (m_pCore) {
      KZFResult r = m_pCore->handlePen(type, x, y);
      if (r != KZF_NOT_HANDLED) return r;
    }
    inTitle = m_titleRect.contains(x, y) ? 1 : 0;
    if (m_dragging && type != KZF_PEN_DOWN) {
      // Moves by the step since the last event, not since the pen went down: from (50, 20) to (58,
      // 17) is a move by 8 and -3. That is why the reference point is updated below.
      moveBy(int16_t(x - m_dragX), int16_t(y - m_dragY), 1);
      m_dragX = x;
      m_dragY = y;
      if (type == KZF_PEN_UP) {
        m_dragging = 0;
        // With the drag flag cleared, draw paints the full form again in place of an outline.
        invalidate();
      }
      return KZF_HANDLED;
    }
    if (type == KZF_PEN_DOWN && inTitle && !m_fullScreen && !(m_flags & KZF_FORM_FLAG_NO_DRAG)) {
      m_dragging = 1;
      m_dragX = x;
      m_dragY = y;
      invalidate();
      return KZF_HANDLED;
    }
  }
  KZFPenEvent e{type, fx, fy, flags};
  KZFResult r = onPenAny(&e, inTitle);
  if (r != KZF_NOT_HANDLED) return r;
  if (flags & KZF_PEN_ANY_ONLY) return r;
  if (fx >= 0 && fy >= 0 && fx <= m_contentWidth && fy <= m_contentHeight) {
    KZFPenEvent inside{type, fx, fy, 0};
    r = onPen(&inside);
    if (r != KZF_NOT_HANDLED) return r;
  } else if (m_penOutside) {
    KZFPenEvent outside{KZF_PEN_OUTSIDE, fx, fy, 0};
    // The result is ignored on purpose of control flow: the gadgets get the event whatever the
    // hook answers.
    onPen(&outside);
  }
  return m_pGadgets ? m_pGadgets->handlePen(type, x, y) : KZF_NOT_HANDLED;
}

KZFResult CKZFForm::handleText(const WCHAR* text) {
  return m_pGadgets ? m_pGadgets->handleText(text) : KZF_NOT_HANDLED;
}

// The default answer KZF_NOT_HANDLED lets key and pen events go on to the next receiver; an
// override of onKey, onPen or onPenAny that returns anything else ends them there.
KZFResult CKZFForm::onGadgetEvent(KZFGadgetEvent*) { return KZF_NOT_HANDLED; }
KZFResult CKZFForm::onKey(KZFKeyEvent*) { return KZF_NOT_HANDLED; }
KZFResult CKZFForm::onPen(KZFPenEvent*) { return KZF_NOT_HANDLED; }
KZFResult CKZFForm::onPenAny(KZFPenEvent*, uint8_t) { return KZF_NOT_HANDLED; }
KZFResult CKZFForm::onEvent(KZFFormEvent*) { return KZF_NOT_HANDLED; }
KZFResult CKZFForm::onCommand(KZFMenuCommand*) { return KZF_NOT_HANDLED; }
KZFResult CKZFForm::onUpdate() { return KZF_NOT_HANDLED; }
KZFResult CKZFForm::onDrawBackground() { return KZF_NOT_HANDLED; }
KZFResult CKZFForm::onDraw() { return KZF_NOT_HANDLED; }

KZFResult CKZFForm::close() {
  CKZFApplication* app = getApplication();
  if (!app) return KZF_NOT_HANDLED;
  // During start-up a closing form ends the program.
  if (!app->m_closeKeepsRunning) {
    app->requestExit();
  } else {
    invalidate();
    // Only marks the form: from now on it ignores keys and pen and draws nothing, but the object
    // stays alive.
    m_closing = 1;
  }
  return KZF_HANDLED;
}

void CKZFForm::activate() {
  // Calls to deactivate and activate nest, and only the change between 0 and 1 sends an event.
  // After two deactivate calls, one activate leaves the form covered.
  if (m_coverCount == 0) return;
  if (--m_coverCount == 0) {
    KZFFormEvent e;
    e.type = KZF_FORM_ACTIVATED;
    onEvent(&e);
    invalidate();
  }
}

void CKZFForm::deactivate() {
  if (m_coverCount >= 255) return;
  if (m_coverCount++ == 0) {
    KZFFormEvent e;
    e.type = KZF_FORM_DEACTIVATED;
    onEvent(&e);
    invalidate();
  }
}

uint8_t CKZFForm::hasInputFocus() const { return m_coverCount == 0 && !m_menuOpen ? 1 : 0; }

void CKZFForm::preDraw() {
  // A form that is closing or shown as an outline hides nothing, so what lies behind it must be
  // drawn.
  if ((m_dragging && m_dragOutline) || m_closing) return;
  if (m_drawOnlyWhenFocused && !hasInputFocus()) return;
  KZFFormEvent e;
  e.type = KZF_FORM_BEFORE_DRAW;
  onEvent(&e);
  KZFFormCanvas* c = canvas();
  if (!c) return;
  // A full-screen form hides all cells whatever its background. Another form hides its frame only
  // when the background is opaque, as a translucent one needs the forms behind it drawn.
  if (m_fullScreen && m_pGraphics)
    c->coverCells(0, 0, int16_t(m_pGraphics->getScreenWidth()), int16_t(m_pGraphics->getScreenHeight()));
  else if (m_backgroundAlpha == 255)
    c->coverCells(m_frameRect.x, m_frameRect.y, m_frameRect.width, m_frameRect.height);
}

void CKZFForm::draw() {
  KZFFormCanvas* c = canvas();
  // Comes before every early return, so the ageing also steps back for a form that draws nothing;
  // the forms drawn after it depend on that.
  if (c) c->unageCells();
  if (m_drawOnlyWhenFocused && !hasInputFocus()) return;
  if (m_closing) return;
  // This call also builds the uncovered masks that buildDrawRects and isDirty read, so it can't
  // move below them.
  if (c && !c->anyCellUncovered()) return;
  if (c) c->buildDrawRects();
  if (!isDirty()) return;
  if (m_dragging && m_dragOutline) {
    if (c) {
      // Combines both alphas by subtraction: 200 and 155 give 100, while 100 and 100 give -55 and
      // no outline.
      int32_t a = m_opacity + m_backgroundAlpha - 255;
      if (a > 0)
        c->outlineRect(m_formRect.x, m_formRect.y, m_formRect.width, m_formRect.height, 3, m_backgroundColour,
                       uint8_t(a));
    }
    return;
  }
  if (m_pCore) m_pCore->draw();
  // Sends out what the core queued before the gadgets are painted over it.
  if (c) c->flushPipe();
  if (!c || c->isDirty(m_contentX, m_contentY, m_contentWidth, m_contentHeight)) {
    if (m_pGadgets) m_pGadgets->paint(m_opacity);
    onDraw();
  }
}

void CKZFForm::invalidate() {
  if (m_pGraphics) m_pGraphics->invalidate(m_formRect.x, m_formRect.y, m_formRect.width, m_formRect.height);
}

uint8_t CKZFForm::isDirty() {
  KZFFormCanvas* c = canvas();
  return c ? c->isDirty(m_formRect.x, m_formRect.y, m_formRect.width, m_formRect.height) : 1;
}

void CKZFForm::setTitle(const WCHAR* text) {
  // The old title is freed before the copy, so text must not point into it. A null text gives an
  // empty title; if memory runs out the form has none.
  m_pTitle.reset();
  uint16_t n = text ? KZFStrLen(text) : 0;
  m_pTitle.reset(new (std::nothrow) WCHAR[n + 1]);
  if (m_pTitle) {
    if (n) std::memcpy(m_pTitle.get(), text, n * sizeof(WCHAR));
    m_pTitle[n] = 0;
  }
  if (m_pCore) m_pCore->layoutTitle();
}

void CKZFForm::setTitleFromString(uint16_t stringId) {
  WCHAR text[kTitleCapacity];
  // A string that can't be fetched leaves the title unchanged.
  if (KZCopyString(stringId, text, kTitleCapacity)) setTitle(text);
}

void CKZFForm::moveBy(int16_t dx, int16_t dy, uint8_t clamp) {
  int32_t mx = dx, my = dy;
  if (clamp && m_pGraphics) {
    int32_t sw = m_pGraphics->getScreenWidth(), sh = m_pGraphics->getScreenHeight();
    int32_t x = m_formRect.x + mx, y = m_formRect.y + my;
    // The right and bottom edges are handled first and the left and top last, so a form larger
    // than the screen keeps its top left corner visible: 400 wide on 320 gives -80, then 0.
    if (x + m_formRect.width > sw) x = sw - m_formRect.width;
    if (y + m_formRect.height > sh) y = sh - m_formRect.height;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    mx = x - m_formRect.x;
    my = y - m_formRect.y;
  }
  if (mx == 0 && my == 0) return;
  // Invalidated before and after the move, so that both the area left behind and the new one are
  // drawn.
  invalidate();
  for (KZFRect* r : {&m_formRect, &m_titleRect, &m_frameRect}) {
    r->x = int16_t(r->x + mx);
    r->y = int16_t(r->y + my);
  }
  m_contentX = int16_t(m_contentX + mx);
  m_contentY = int16_t(m_contentY + my);
  if (m_pCore)
    if (auto* iform = dynamic_cast<CKZFFormCoreIForm*>(m_pCore.get()))
      for (KZFTitleButton& b : iform->m_buttons) {
        // These buttons keep screen positions of their own and have to move along with the title.
        b.rect.x = int16_t(b.rect.x + mx);
        b.rect.y = int16_t(b.rect.y + my);
      }
  placeGadgets();
  invalidate();
}

void CKZFForm::centerOnScreen() {
  if (!m_pGraphics) return;
  int32_t sw = m_pGraphics->getScreenWidth(), sh = m_pGraphics->getScreenHeight();
  // moveBy takes a distance, so the current position is subtracted: a form 200 wide at x 10 on a
  // 320 screen moves by 60 - 10 = 50.
  moveBy(int16_t((sw - m_formRect.width) / 2 - m_formRect.x), int16_t((sh - m_formRect.height) / 2 - m_formRect.y),
         1);
}

void CKZFForm::relayoutAutoHeight() {
  if (!m_pGadgets || !m_pCore) return;
  // KZF_NONE lifts the handler's fixed height before the gadgets are measured; the core then lays
  // itself out around the new content height.
  m_pGadgets->setSize(uint16_t(m_contentWidth), KZF_NONE);
  m_contentHeight = gadgetsBottom();
  m_pCore->layout();
  m_pCore->layoutTitle();
}

void CKZFForm::setMenuId(uint16_t menuId) { m_menuId = menuId; }

void CKZFForm::setMenuItemState(uint16_t, uint16_t) {}

KZFResult CKZFForm::writeState(KZFDataStream& stream) {
  // The order of gadgets, menu id, user data and subclass state must match readStateParts, or
  // stored forms can't be read back.
  KZFResult r = m_pGadgets ? m_pGadgets->serializeState(stream) : KZF_ERR_MISSING;
  if (r < 0) return r;
  uint16_t menuId = m_menuId;
  if ((r = KZFTransferU16(stream, &menuId, 1, 1)) < 0) return r;
  if ((r = KZFTransferU32(stream, &m_userData, 1, 1)) < 0) return r;
  r = serializeState(stream);
  return r < 0 ? r : KZF_OK;
}

uint32_t CKZFForm::stateSize() {
  // Runs the real writer on a stream that only measures, so the size can't drift from what is
  // written. A failure gives 0.
  KZFDataStream s = KZFMeasuringStream(4);
  if (writeState(s) < 0) return 0;
  return s.position;
}

KZFResult CKZFForm::readStateParts(KZFDataStream& stream, bool legacy) {
  KZFResult r;
  if (!m_pGadgets) return KZF_ERR_MISSING;
  r = legacy ? m_pGadgets->serializeDynamicState(stream) : m_pGadgets->serializeState(stream);
  if (r != 0) return r;
  if ((r = KZFTransferU16(stream, &m_menuId, 1, 1)) != 0) return r;
  if ((r = KZFTransferU32(stream, &m_userData, 1, 1)) != 0) return r;
  return serializeState(stream);
}

KZFResult CKZFForm::readState(KZFDataStream& stream) {
  // Also the result for a stream with version 0, where the loop doesn't run.
  KZFResult r = KZF_ERR_FAILED;
  // A form stored by an older program is read with the highest version its data fit; only a
  // plain failure (-1) of a part asks for the next lower version.
  while (stream.version > 0) {
    // Each attempt starts again from this position, as a failed one may have read part of the
    // data.
    stream.mark = stream.position;
    r = readStateParts(stream, false);
    if (r == 0) break;
    stream.version = uint16_t(stream.version - 1);
    stream.position = stream.mark;
    if (r != KZF_ERR_FAILED) break;
  }
  if (r != 0) return r;
  if (m_menuId != KZF_NONE) setMenuId(m_menuId);
  // The restored gadgets may need a different height than the ones loaded from the resource.
  if (m_autoHeight) relayoutAutoHeight();
  return KZF_OK;
}

KZFResult CKZFForm::readLegacyState(KZFDataStream& stream) {
  // The version is fixed here and only one attempt is made, unlike in readState.
  stream.version = 2;
  KZFResult r = readStateParts(stream, true);
  if (r != 0) return r;
  if (m_menuId != KZF_NONE) setMenuId(m_menuId);
  if (m_autoHeight) relayoutAutoHeight();
  return KZF_OK;
}
