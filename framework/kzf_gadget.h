// CKZFGadget: the base of every widget ("gadget") a form shows, and of the gadget handler that
// holds them. It keeps what all gadgets share: the id and radio group, the placement by anchors
// against the parent's content origin or against another gadget, the computed rectangle, focus
// and visibility, the navigation links to the four neighbours, a value and an owned text, the
// focus highlight, the events a gadget sends its form, and the saved state in its three forms
// (XML, full binary, binary without the base's fields).
// It draws nothing of its own but the focus highlight; a subclass draws itself, sizes itself in
// layout and places its rectangle from the resolved anchor point by its alignment.
#pragma once

#include <cstdint>
#include <memory>

#include "kzf_form.h"
#include "kzf_object.h"
#include "kzf_types.h"
#include "wce_types.h"

class CKZFApplication;
class CKZFFontManager;
class CKZFGadgetHandler;
class CKZFGraphics;
class CKZFGraphicsPort;
class CKZFResourceManager;
class KZSaveSection;
struct KZFDataStream;
struct KZFGadgetDefinition;

// A gadget's placement on one axis.
struct KZFAnchor {
  // The resolved coordinate of the anchor point, relative to the parent's content origin; for an
  // absolute anchor the coordinate itself.
  int16_t position = 0;
  uint8_t relative = 0;
  // The gadget this one is placed against (relative only).
  uint16_t anchorId = 0;
  // The anchor gadget's reference point: x 0 left edge, 1 centre, 2 right edge; y 0 top,
  // 1 middle, 4 bottom. Only the low byte counts.
  uint16_t mode = 0;
  int16_t offset = 0;
};

enum KZFGadgetEventCode : uint32_t {
  KZF_GADGET_PRESSED = 1,       // a button (and a full-screen form's title button)
  KZF_GADGET_SLIDER_MOVED = 2,  // slider value
  KZF_GADGET_TOGGLED = 4,       // radio group and check state
  KZF_GADGET_TEXT_CHANGED = 5,
  KZF_GADGET_ROW_CHOSEN = 9,    // list row index, row gadget id and row gadget
  KZF_GADGET_TIMER_EXPIRED = 10,
  KZF_GADGET_TABLE_ROW = 12,    // table row
  KZF_GADGET_SPINNER_MOVED = 13,  // spinner value
};

// Navigation directions, the order of a gadget's links.
enum : uint8_t { KZF_NAV_UP = 0, KZF_NAV_RIGHT = 1, KZF_NAV_DOWN = 2, KZF_NAV_LEFT = 3, KZF_NAV_COUNT = 4 };

// Alignment of a gadget on its anchor point.
enum : uint32_t { KZF_ALIGN_LEFT = 0, KZF_ALIGN_CENTRE = 1, KZF_ALIGN_RIGHT = 2 };

// An owned wide string, terminated.
typedef std::unique_ptr<WCHAR[]> KZFText;
// A copy of `text` (length + 1 characters), or null for a null text or when out of memory.
KZFText KZFCopyText(const WCHAR* text);
// The string resource of that id as an owned text; null when it is missing or empty.
KZFText KZFLoadText(uint16_t stringId);

class CKZFGadget : public CKZFObject {
 public:
  // Without an owner (the class registry's factories) and with one.
  CKZFGadget();
  explicit CKZFGadget(CKZFObject* parent);
  ~CKZFGadget() override;

  // The base's fields as XML elements: "visible" (left out when 1).
  KZFResult serializeXml(KZSaveSection* section) override;
  // The full binary state; the base's is u8 visible since stream version 3 (an older stream
  // leaves the gadget visible).
  KZFResult serializeState(KZFDataStream& stream) override;

  // Draws the gadget into the given screen rectangle, faded by the form's alpha 0-255.
  virtual void draw(const KZFRect& screenRect, uint8_t formAlpha) = 0;
  // Fills the rectangle with the highlight, where it is dirty.
  virtual void drawFocus(const KZFRect& screenRect);
  // Binds the gadget to its surroundings (the parent is already set); the base reads nothing of
  // the definition. A subclass calls it first, then takes the definition's fields, its texts,
  // and lays itself out.
  virtual KZFResult create(const KZFGadgetDefinition* definition);
  // 1 when the key was used, 2 when not. `navigation` is 1 for a navigation or soft key.
  virtual KZFResult handleKey(uint16_t key, uint8_t navigation);
  // The point is relative to the parent's content origin; type 64 cancels a press.
  virtual KZFResult handlePen(uint32_t type, int16_t x, int16_t y);
  virtual KZFResult handleText(const WCHAR* text);
  // Once per frame.
  virtual void update();
  // Resolves both anchors; a subclass then sizes itself and places its rect.
  virtual void layout();
  // Takes over the links and anchors of a removed gadget that named it.
  virtual void onGadgetRemoved(uint16_t removedId, const uint16_t removedNav[KZF_NAV_COUNT],
                               const KZFAnchor& removedX, const KZFAnchor& removedY);
  virtual uint8_t canFocus();
  virtual void setValue(uint32_t value);
  virtual uint32_t getValue();
  // A copy of the text, or none for null; the old text goes.
  virtual void setText(const WCHAR* text);
  virtual const WCHAR* getText();
  // Replaces the first occurrence of the token in the text (when there is a text).
  virtual void replaceToken(const WCHAR* token, const WCHAR* replacement);
  virtual CKZFGadget* getGadget() = 0;
  virtual void setFont(uint16_t fontBase);
  virtual void setAlignment(uint32_t alignment);
  // The binary state without the base's fields: the form in which older saved forms are read.
  virtual KZFResult serializeDynamicState(KZFDataStream& stream);

  // Draws the focus highlight (when focused) and the gadget at its screen rectangle.
  void paint(uint8_t formAlpha);
  // The gadget's screen rectangle: its rect moved by the parent's content origin (a form's root
  // handler's rect is already on the screen).
  KZFRect screenRect();
  void invalidate();
  uint8_t isDirty();
  // 1 posts the form event that a gadget took the focus, also when it had it already.
  void setFocus(uint8_t focused);
  void getRect(KZFRect& rect) const { rect = m_rect; }
  uint16_t getNav(uint8_t direction) const { return direction < KZF_NAV_COUNT ? m_nav[direction] : KZF_NONE; }
  void setAnchors(const KZFAnchor& xAnchor, const KZFAnchor& yAnchor);
  // Takes what every record gives: id, anchors, alignment, navigation links, and the form's
  // margin and highlight. Subclasses call it from create, before their own fields.
  void copyHead(const KZFGadgetDefinition& definition);
  // The handler ids are looked up in: the parent handler, or the root handler.
  CKZFGadgetHandler* lookupHandler() const;
  // The real manager behind the graphics port, when it is one: null draws nothing.
  CKZFGraphics* graphicsManager() const;

  // Bound by create; what they point to belongs to the application.
  CKZFApplication* m_pApplication = nullptr;
  CKZFGadgetHandler* m_pRootHandler = nullptr;
  CKZFGadgetHandler* m_pParentHandler = nullptr;
  CKZFGraphicsPort* m_pGraphics = nullptr;
  CKZFFontManager* m_pFonts = nullptr;
  CKZFResourceManager* m_pStrings = nullptr;

  uint16_t m_id = KZF_NONE;
  uint16_t m_radioGroup = KZF_NONE;
  uint8_t m_focusable = 0;
  KZFAnchor m_xAnchor;
  KZFAnchor m_yAnchor;
  KZFRect m_rect;
  uint32_t m_alignment = KZF_ALIGN_LEFT;
  uint16_t m_margin = 0;
  uint16_t m_highlightColour = 0;
  uint8_t m_highlightAlpha = 127;
  uint8_t m_focused = 0;
  uint32_t m_value = 0;
  KZFText m_pText;
  uint16_t m_nav[KZF_NAV_COUNT] = {KZF_NONE, KZF_NONE, KZF_NONE, KZF_NONE};
  uint8_t m_visible = 1;
  uint8_t m_enabled = 1;

  // Links followed through hidden relative gadgets, and by navigation, before a walk gives up:
  // two hidden gadgets placed against each other would otherwise never end.
  static constexpr int kMaxLinks = 1000;

 private:
  void resolveAnchor(KZFAnchor& anchor, bool horizontal);
};

// The counted wide string of the binary state: a u16 length (0 for no text), then the
// characters. Reading replaces the text; a length of 0 reads back as no text.
KZFResult _TransferWideString(KZFDataStream& stream, KZFText& text, uint16_t sinceVersion);
