// Gadget records: the records at the end of an 'aFRM' form resource, each a 22-byte head (id,
// type, placement, alignment, navigation) and a body by type (kzf_gadget_format.h), decoded into
// a KZFGadgetDefinition for the gadget's create. Positions and sizes arrive as layout-table
// entries and are looked up, texts as string ids and are loaded, colours as red, green and blue
// and are converted.
//
// Records come from files beside the program, so every read is bounded: a record that is short
// or overruns what is left, an entry number outside the layout table, or groups nested more than
// eight deep refuse the form. Which gadget each type makes is the fixed table in
// kzf_gadget_records.cpp; a type whose widget is not built is decoded, checked and skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kzf_gadget.h"
#include "kzf_gadget_format.h"
#include "kzf_types.h"

class CKZFGadgetHandler;

// Three blobs (left cap, tiled middle, right cap) and the alpha they are drawn with.
struct KZFThreePartLook {
  uint16_t blobs[3] = {KZF_NONE, KZF_NONE, KZF_NONE};
  uint8_t alpha = 0;
};

// Size and position fields hold the layout table's value of their entry; a field that may be
// "automatic" or "none" holds KZF_NONE for it.

struct KZFButtonBody {
  KZFText text;
  KZFThreePartLook normal, pressed, focused;
  uint16_t font = 0;
  uint16_t minWidth = KZF_NONE;  // none
};

struct KZFSpinnerBody : KZFButtonBody {
  uint8_t maxIndex = 0;
};

struct KZFSliderbarBody {
  uint16_t trackBlob = KZF_NONE;
  uint8_t trackAlpha = 0;
  uint16_t focusedTrackBlob = KZF_NONE;  // none: the normal one
  uint8_t focusedTrackAlpha = 0;
  uint16_t knobBlob = KZF_NONE;
  uint8_t step = 0;
};

struct KZFLabelBody {
  KZFText text;
  uint16_t width = KZF_NONE;   // automatic
  uint16_t height = KZF_NONE;  // automatic
  uint16_t font = 0;
};

struct KZFCheckboxBody {
  KZFText text;
  uint16_t radioGroup = KZF_NONE;
  uint16_t normalUnchecked = KZF_NONE, normalChecked = KZF_NONE;
  uint8_t normalAlpha = 0;
  uint16_t focusedUnchecked = KZF_NONE, focusedChecked = KZF_NONE;
  uint8_t focusedAlpha = 0;
  uint16_t gap = 0;
  uint16_t width = KZF_NONE;   // automatic: from the parent's width
  uint16_t height = KZF_NONE;  // automatic: the box blob's height
  uint16_t font = 0;
  uint8_t style = 0;  // bit 0: a sliding switch
};

struct KZFTextEntryBody {
  KZFText text;
  uint16_t maxLength = 0;
  uint16_t width = 0;
  KZFThreePartLook normal, focused;
  uint16_t caretBlob = KZF_NONE;  // none: no caret
  uint8_t filter = 0;  // bit 0 letters and space, 1 digits, 2 any glyph of the font, 3 keep lower case
  uint16_t font = 0;
};

// A key of the on-screen keyboard, kept as the widget uses it: the four bytes, the three blobs,
// the three alphas.
struct KZFKeyboardKey {
  uint8_t column = 0, row = 0;
  uint8_t lower = 0, upper = 0;  // upper 0: the same as lower
  uint16_t normalBlob = KZF_NONE, cursorBlob = KZF_NONE, pressedBlob = KZF_NONE;
  uint8_t normalAlpha = 0, cursorAlpha = 0, pressedAlpha = 0;
};

struct KZFKeyboardBody {
  uint8_t columns = 0, rows = 0;
  uint16_t cellWidth = 0, cellHeight = 0;
  uint16_t font = 0;
  std::vector<KZFKeyboardKey> keys;
};

struct KZFGraphicBody {
  uint16_t blob = KZF_NONE;
  uint8_t alpha = 0;
  uint16_t width = KZF_NONE;   // automatic: the blob's width
  uint16_t height = KZF_NONE;  // automatic: the blob's height
};

struct KZFURLBody {
  uint16_t width = KZF_NONE;  // automatic
  uint16_t font = 0;
  // Indices of the 256-entry palette.
  uint8_t normalColour = 0, focusedColour = 0, pressedColour = 0;
  KZFText displayText, address, noWebText;
};

// The scroll arrows and bar that the list, the scroll text and the table share.
struct KZFScrollLook {
  uint16_t upArrow = KZF_NONE, upArrowPressed = KZF_NONE;
  uint16_t downArrow = KZF_NONE, downArrowPressed = KZF_NONE;
  uint8_t arrowAlpha = 0;
  uint8_t trackAlpha = 0;
  uint16_t trackColour = 0;
  uint8_t thumbAlpha = 0;
  uint16_t thumbColour = 0;
};

struct KZFListBody {
  uint16_t width = 0, height = 0;
  uint8_t outlineAlpha = 0;
  uint16_t outlineColour = 0;
  uint8_t backgroundAlpha = 0;
  uint16_t backgroundColour = 0;
  uint8_t highlightAlpha = 0;
  uint16_t highlightColour = 0;
  uint8_t flags = 0;  // bit 1: a scroll bar
  uint16_t rowHeight = KZF_NONE;  // none
  KZFScrollLook scroll;
};

struct KZFTimerBody {
  uint16_t width = KZF_NONE, height = KZF_NONE;  // automatic
  uint16_t font = 0;
  uint32_t duration = 0;  // seconds
  uint8_t flags = 0;
  KZFText token, templateText;
};

struct KZFScrollTextBody {
  KZFText text;
  uint16_t width = KZF_NONE, height = KZF_NONE;  // automatic
  uint16_t font = 0;
  uint8_t outlineAlpha = 0;
  uint16_t outlineColour = 0;
  uint8_t backgroundAlpha = 0;
  uint16_t backgroundColour = 0;
  KZFScrollLook scroll;
};

struct KZFTableColumn {
  uint8_t widthPercent = 0;
  uint8_t alignment = 0;  // 0 left, 1 centre, 2 right
  uint8_t flags = 0;      // bit 0: blobs instead of texts
};

struct KZFTableBody {
  uint16_t width = 0;
  uint16_t height = KZF_NONE;  // none
  uint8_t outlineAlpha = 0;
  uint16_t outlineColour = 0;
  uint8_t backgroundAlpha = 0;
  uint16_t backgroundColour = 0;
  uint8_t highlightAlpha = 0;
  uint16_t highlightColour = 0;
  KZFScrollLook scroll;
  uint8_t flags = 0;  // bit 1: a scroll bar
  uint8_t visibleRows = 0;
  uint16_t font = 0;
  std::vector<KZFTableColumn> columns;
};

struct KZFGroupBody {
  uint16_t frameBlobs[8] = {KZF_NONE, KZF_NONE, KZF_NONE, KZF_NONE, KZF_NONE, KZF_NONE, KZF_NONE, KZF_NONE};
  uint8_t frameAlpha = 0;          // 0: no frame
  uint16_t titleFont = KZF_NONE;   // none: no title
  uint8_t titleAlpha = 0;          // 0: no title
  uint16_t titleTextId = KZF_NONE;
  uint8_t backgroundAlpha = 0;     // 0: no background
  uint16_t backgroundColour = 0;
  uint16_t width = KZF_NONE;   // automatic: fit the content
  uint16_t height = KZF_NONE;  // automatic: fit the content
  uint16_t childCount = 0;
};

struct KZFDividerBody {
  uint16_t left = KZF_NONE, middle = KZF_NONE, right = KZF_NONE;
  uint8_t alpha = 0;
};

// A decoded record as a gadget's create receives it: the head, the three values the form hands
// to all its gadgets, and the body of the record's type (the others stay at their defaults).
// It owns the texts it holds; a gadget copies what it keeps.
struct KZFGadgetDefinition {
  uint16_t id = KZF_NONE;
  uint32_t type = 0;
  KZFAnchor x;
  KZFAnchor y;
  uint32_t alignment = KZF_ALIGN_LEFT;
  uint16_t margin = 0;
  uint16_t highlightColour = 0;
  uint8_t highlightAlpha = 0;
  uint16_t nav[KZF_NAV_COUNT] = {KZF_NONE, KZF_NONE, KZF_NONE, KZF_NONE};

  KZFButtonBody button;
  KZFSliderbarBody sliderbar;
  KZFLabelBody label;
  KZFCheckboxBody checkbox;
  KZFTextEntryBody textEntry;
  KZFKeyboardBody keyboard;
  KZFGraphicBody graphic;
  KZFURLBody url;
  KZFListBody list;
  KZFTimerBody timer;
  KZFScrollTextBody scrollText;
  KZFTableBody table;
  KZFSpinnerBody spinner;
  KZFGroupBody group;
  KZFDividerBody divider;
};

// What decoding needs of the handler being filled: the content size that the special metrics
// take, and the three values the form hands to its gadgets.
struct KZFRecordContext {
  uint16_t contentWidth = 0;
  uint16_t contentHeight = 0;
  uint16_t margin = 0;
  uint16_t highlightColour = 0;
  uint8_t highlightAlpha = 0;
  // Converts colours; null converts them without the graphics manager (RGB565 by truncation).
  CKZFGraphics* graphics = nullptr;
};

// The most groups nested in one another: deeper records refuse the form.
constexpr int KZF_MAX_GROUP_NESTING = 8;

// Decodes the record at the start of `data` (`size` bytes left) into `out`; `length` gets its size
// without a group's children. KZF_ERR_FAILED for a record that is short, overruns, is of no known
// type, or names a layout entry outside the table; `out` is then partly filled.
KZFResult KZFDecodeGadgetRecord(const uint8_t* data, size_t size, const KZFRecordContext& context,
                                KZFGadgetDefinition& out, size_t& length);

// Makes the gadgets of `count` records into `target`, nested groups inside their group; `consumed`
// gets the bytes the records took. A record of no known type ends the records there (the gadgets
// made before it stay); a bad record refuses them all with KZF_ERR_FAILED. Used by the handler.
KZFResult KZFLoadGadgetRecords(CKZFGadgetHandler& target, uint16_t count, const uint8_t* data, size_t size,
                               uint16_t margin, uint16_t highlightColour, uint8_t highlightAlpha, int nesting,
                               size_t& consumed);

// The gadget that a record type makes, new and owned by `owner`; null where the type's gadget is
// not built (its records are skipped) or memory runs out.
typedef std::unique_ptr<CKZFGadget> (*KZFGadgetConstructor)(CKZFGadgetHandler* owner);
KZFGadgetConstructor KZFGadgetConstructorFor(uint8_t type);
