// CKZFForm: a screen or a dialog, opened from its 'aFRM' resource. The resource gives the chrome
// (frame, title bar, colours, alphas), the size as layout-table entries, the title, the menu, the
// flags, the first focus and the widget records. A form owns its chrome core and its root widget
// handler and keeps its menu's id (it has no menu handler); it takes keys, pen events and text
// from the form stack, tells its subclass about its life through the on* hooks, draws itself in
// two passes against the dirty grid, and saves and restores its state through the data stream.
//
// The 'aFRM' header is read with a bounded reader, and the widget records after it by the root
// widget handler: a short or inconsistent resource, or a layout entry number outside the table,
// refuses the form. Every widget gets the form's margin, layout entry form_margin. Not here:
// menus, and the graphics manager's drawing.
#pragma once

#include <cstdint>
#include <memory>

#include "kzf_form_format.h"
#include "kzf_object.h"
#include "kzf_types.h"
#include "wce_types.h"

class CKZFApplication;
class CKZFGraphicsPort;
class CKZFResourcesPort;
class CKZFFontManager;
class CKZFFormCore;
class CKZFForm;
class CKZFGadget;
class CKZFGadgetHandler;
struct KZFAnchor;
struct KZFDataStream;
struct KZFGadgetDefinition;

constexpr KZTypeCode KZF_FORM_RESOURCE = 0x6146524D;  // 'aFRM'

// A layout-table entry as form and widget records give it. The framework reads entries only from
// records; KZFLayoutEntryFromRecord is the one way a record's number becomes an entry.
enum class KZFLayoutEntry : uint16_t {};
constexpr KZFLayoutEntry KZFLayoutEntryFromRecord(uint16_t number) { return KZFLayoutEntry(number); }

// The value of a layout entry of the chosen table; false (and 0) for an entry outside the table
// or before a table is chosen.
bool KZFLayoutValue(KZFLayoutEntry entry, int16_t& value);
int16_t KZFLayout(KZFLayoutEntry entry);
// The inner margin that a form hands to all its widgets (form_margin of the layout source).
constexpr KZFLayoutEntry KZF_LAYOUT_FORM_MARGIN = KZFLayoutEntry(4);

struct KZFRect {
  int16_t x = 0;
  int16_t y = 0;
  int16_t width = 0;
  int16_t height = 0;
  // Edges included.
  bool contains(int32_t px, int32_t py) const {
    return px >= x && py >= y && px <= int32_t(x) + width && py <= int32_t(y) + height;
  }
};

enum : uint32_t {
  KZF_PEN_UP = 0,
  KZF_PEN_DOWN = 1,
  KZF_PEN_MOVE = 2,
  KZF_PEN_MOVE_SECOND = 16,
  KZF_PEN_OUTSIDE = 64,
};
constexpr uint32_t KZF_PEN_ANY_ONLY = 0x80000000u;  // deliver to onPenAny only

enum KZFFormEventType : uint32_t {
  KZF_FORM_OPENED = 0,
  KZF_FORM_CLOSING = 1,
  KZF_FORM_ACTIVATED = 2,
  KZF_FORM_DEACTIVATED = 3,
  KZF_FORM_BEFORE_DRAW = 4,
  KZF_FORM_BEFORE_SAVE = 5,
  KZF_FORM_SAVED = 6,
  KZF_FORM_BEFORE_RESTORE = 7,
  KZF_FORM_RESTORED = 8,
  KZF_FORM_GADGET_FOCUSED = 9,
};

struct KZFKeyEvent {
  uint16_t key = 0;
  uint16_t modifier = 0;
  uint8_t navigation = 0;
};

struct KZFPenEvent {
  uint32_t type = 0;
  int16_t x = 0;
  int16_t y = 0;
  uint32_t flags = 0;
};

struct KZFFormEvent {
  uint32_t type = 0;
  // Opened: the extension data the core did not use.
  uint16_t length = 0;
  const uint8_t* data = nullptr;
  // Gadget focused: its id.
  uint16_t gadgetId = 0;
};

// What a gadget sends its form; only the fields of the event's code (KZFGadgetEventCode) are set.
struct KZFGadgetEvent {
  uint16_t gadgetId = 0;
  uint32_t code = 0;
  uint8_t sliderValue = 0;  // 2
  uint16_t radioGroup = 0;  // 4
  uint8_t checkState = 0;   // 4
  uint16_t rowIndex = 0;    // 9
  uint16_t rowGadgetId = 0;
  CKZFGadget* rowGadget = nullptr;
  uint16_t tableRow = 0;     // 12
  uint8_t spinnerValue = 0;  // 13
};

struct KZFMenuCommand {
  uint16_t menuId = 0;
  uint32_t chosen = 0;  // 1 an item was chosen, 0 a menu was shown
  uint16_t commandId = 0;
};

// What the forms' drawing passes need of the graphics manager's dirty grid and fills: the form
// adapts the framework's graphics manager to it, and a test's graphics port may implement it
// itself; a port that is neither leaves every rectangle dirty and uncovered.
class KZFFormCanvas {
 public:
  virtual ~KZFFormCanvas() = default;
  virtual void coverCells(int16_t x, int16_t y, int16_t width, int16_t height) = 0;
  virtual void unageCells() = 0;
  virtual uint8_t anyCellUncovered() = 0;
  // The rectangles the uncovered dirty cells make, where a form's background is drawn.
  virtual void buildDrawRects() = 0;
  virtual uint8_t isDirty(int16_t x, int16_t y, int16_t width, int16_t height) = 0;
  virtual void flushPipe() = 0;
  virtual void outlineRect(int16_t x, int16_t y, int16_t width, int16_t height, int16_t thickness, uint16_t colour,
                           uint8_t alpha) = 0;
  virtual uint16_t makeColour(uint8_t red, uint8_t green, uint8_t blue) = 0;
  virtual void fillRect(int16_t x, int16_t y, int16_t width, int16_t height, uint16_t colour, uint8_t alpha) = 0;
  virtual void drawBlob(uint16_t id, int16_t x, int16_t y, uint8_t alpha) = 0;
};

class CKZFForm : public CKZFObject {
 public:
  CKZFForm();
  ~CKZFForm() override;

  // Three spare hooks that nothing calls or overrides.
  virtual KZFResult spare1() { return 0; }
  virtual KZFResult spare2() { return 0; }
  virtual KZFResult spare3() { return 0; }
  virtual KZFResult open(uint16_t formId, uint32_t userData);
  virtual KZFResult update();
  virtual void setAppActive(uint8_t active);
  virtual KZFResult handleKey(uint16_t key, uint16_t modifier, uint8_t navigation);
  virtual KZFResult handlePen(uint32_t type, int16_t x, int16_t y, uint32_t flags);
  virtual KZFResult handleText(const WCHAR* text);
  virtual KZFResult onGadgetEvent(KZFGadgetEvent* event);
  virtual KZFResult onKey(KZFKeyEvent* event);
  virtual KZFResult onPen(KZFPenEvent* event);
  virtual KZFResult onPenAny(KZFPenEvent* event, uint8_t inTitle);
  virtual KZFResult onEvent(KZFFormEvent* event);
  virtual KZFResult onCommand(KZFMenuCommand* command);
  virtual KZFResult onUpdate();
  virtual KZFResult onDrawBackground();
  virtual KZFResult onDraw();
  virtual KZFResult close();

  void activate();
  void deactivate();
  uint8_t hasInputFocus() const;
  void preDraw();
  void draw();
  void invalidate();
  uint8_t isDirty();
  void setTitle(const WCHAR* text);
  void setTitleFromString(uint16_t stringId);
  void moveBy(int16_t dx, int16_t dy, uint8_t clamp);
  void centerOnScreen();
  void relayoutAutoHeight();
  void setMenuId(uint16_t menuId);
  // Does nothing: a form has no menu handler to pass the item's state to.
  void setMenuItemState(uint16_t itemId, uint16_t flags);
  CKZFGadgetHandler* getGadgets() const { return m_pGadgets.get(); }

  // Widgets by id, through the root widget handler; an unknown id does nothing (or answers 0 or
  // null). Those that change the widgets lay the handler out again, and the content height when
  // it follows the widgets.
  uint32_t getGadgetValue(uint16_t id) const;
  const WCHAR* getGadgetText(uint16_t id) const;
  CKZFGadget* getGadgetById(uint16_t id) const;
  CKZFGadget* getFocusedGadget() const;
  void setGadgetValue(uint16_t id, uint32_t value);
  void setGadgetText(uint16_t id, const WCHAR* text);
  // Replaces the token in the widget's text, as the widget's replaceToken does.
  void replaceGadgetToken(uint16_t id, const WCHAR* token, const WCHAR* text);
  KZFResult removeGadget(uint16_t id);
  // Takes the widget in every case (see CKZFGadgetHandler::addGadget).
  KZFResult addGadget(const KZFGadgetDefinition* definition, std::unique_ptr<CKZFGadget> gadget);
  void setGadgetVisible(uint16_t id, uint8_t visible);
  // The widget handler laid out again, then the content height when it follows the widgets.
  void relayoutGadgets();

  uint32_t stateSize();
  KZFResult writeState(KZFDataStream& stream);
  KZFResult readState(KZFDataStream& stream);
  KZFResult readLegacyState(KZFDataStream& stream);

  CKZFApplication* getApplication() const;
  // The graphics manager's dirty grid, or null (then everything counts as dirty).
  KZFFormCanvas* canvas() const;

  // Reads the header of an 'aFRM' resource into the form, creates the core and makes the widgets
  // of the records that follow; used by open, once the widget handler exists.
  KZFResult loadResource(const uint8_t* data, uint32_t size);
  // Places the root widget handler at the content origin; the cores call it when they lay the
  // form out.
  void placeGadgets();

  std::unique_ptr<CKZFFormCore> m_pCore;
  uint16_t m_id = 0;
  uint8_t m_closing = 0;
  uint8_t m_coverCount = 1;
  uint32_t m_userData = 0;
  std::unique_ptr<WCHAR[]> m_pTitle;
  uint8_t m_dragOutline = 1;
  uint8_t m_dragging = 0;
  int16_t m_dragX = 0;
  int16_t m_dragY = 0;
  uint16_t m_frameBlobs[8] = {KZF_NONE, KZF_NONE, KZF_NONE, KZF_NONE, KZF_NONE, KZF_NONE, KZF_NONE, KZF_NONE};
  uint8_t m_frameAlpha = 255;
  uint16_t m_titleBarBlobs[3] = {KZF_NONE, KZF_NONE, KZF_NONE};
  uint8_t m_titleBarAlpha = 255;
  uint16_t m_titleFont = KZF_NONE;
  uint8_t m_titleAlpha = 255;
  uint16_t m_backgroundColour = 0;
  uint8_t m_backgroundAlpha = 255;
  uint16_t m_gadgetColour = 0;
  uint8_t m_gadgetAlpha = 255;
  uint16_t m_font = 0;
  uint8_t m_keepOnLanguageChange = 0;
  uint8_t m_autoHeight = 0;
  uint8_t m_opacity = 255;
  uint8_t m_fullScreen = 0;
  uint8_t m_drawOnlyWhenFocused = 0;
  uint16_t m_flags = 0;
  // The application's managers, which it owns; taken when the form opens.
  CKZFGraphicsPort* m_pGraphics = nullptr;
  CKZFResourcesPort* m_pResources = nullptr;
  CKZFFontManager* m_pFonts = nullptr;
  uint16_t m_menuId = KZF_NONE;
  // The root menu of a menu handler; a form has none, so this stays KZF_NONE and no menu opens.
  uint16_t m_menuHandlerRoot = KZF_NONE;
  uint8_t m_menuOpen = 0;
  uint8_t m_penOutside = 0;
  // The root widget handler, made by open.
  std::unique_ptr<CKZFGadgetHandler> m_pGadgets;
  KZFRect m_formRect;
  KZFRect m_titleRect;
  KZFRect m_frameRect;
  int16_t m_contentX = 0;
  int16_t m_contentY = 0;
  int16_t m_contentWidth = 0;
  int16_t m_contentHeight = 0;
  // Layout-table entries of the resource's width and height (the core reads them).
  uint16_t m_widthEntry = KZF_NONE;
  uint16_t m_heightEntry = KZF_NONE;

 private:
  // The bottom of the widgets' bounds, relative to the content origin.
  int16_t gadgetsBottom() const;
  void rebuildMenu();
  KZFResult readStateParts(KZFDataStream& stream, bool legacy);
};
