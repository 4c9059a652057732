// The byte layout of the gadget records that end an 'aFRM' form resource, as the record parser
// reads them and the form compiler writes them: a 22-byte head (id, type, placement on both axes,
// alignment, navigation links), then a body whose layout depends on the type. Every multi-byte
// field is big-endian; offsets count from the start of the record. Each type's body is also
// listed as a table of named fields, which the compiler writes from the attributes of those
// names; a check below proves each table covers its record byte for byte. Only constants, so
// that a build tool can use the names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace KZFGadgetFormat {

// The record types.
enum : uint8_t {
  kButton = 1,
  kSliderbar = 2,
  kLabel = 3,
  kCheckbox = 4,
  kTextEntry = 5,
  kKeyboard = 6,
  kGraphic = 7,
  kURL = 8,
  kList = 9,
  kTimer = 10,
  kScrollText = 11,
  kTable = 12,
  kSpinner = 13,
  kGroup = 14,
  kDivider = 15,
};
constexpr uint8_t kFirstType = kButton;
constexpr uint8_t kLastType = kDivider;

// The head.
constexpr size_t kId = 0;
constexpr size_t kType = 2;
constexpr size_t kXFlags = 3;
constexpr size_t kXAnchor = 4;  // gadget id, relative placement only
constexpr size_t kXMetric = 6;  // layout entry, or a special value of an absolute placement
constexpr size_t kYFlags = 8;
constexpr size_t kYAnchor = 9;
constexpr size_t kYMetric = 11;
constexpr size_t kAlignment = 13;
constexpr size_t kNavUp = 14;  // then right, down and left: gadget ids, 0xFFFF for none
constexpr size_t kNavCount = 4;
constexpr size_t kHeadSize = 22;
static_assert(kNavUp + 2 * kNavCount == kHeadSize);

// Placement flags: the relative bit and the anchor gadget's reference point.
constexpr uint8_t kRelative = 0x80;
constexpr uint8_t kModeMask = 0x0F;
constexpr uint8_t kModeLeft = 0, kModeCentre = 1, kModeRight = 2;   // x
constexpr uint8_t kModeTop = 0, kModeMiddle = 1, kModeBottom = 4;   // y
// Alignment of the gadget on its anchor point; any other value aligns left.
constexpr uint8_t kAlignLeft = 0, kAlignCentre = 1, kAlignRight = 2;

// An absolute metric of 0xFFF0 or above is no entry number: its low four bits choose half (1) or
// all (2 for x, 4 for y) of the containing handler's content size, any other value 0.
constexpr uint16_t kSpecialMetric = 0xFFF0;
constexpr uint16_t kSpecialHalf = 1;
constexpr uint16_t kSpecialFullWidth = 2;
constexpr uint16_t kSpecialFullHeight = 4;

// What a body field holds, which says how many bytes it takes and how it is checked.
enum FieldKind : uint8_t {
  kByte,        // a number 0..255
  kWord,        // a number 0..65535 (a gadget id, a radio group, a count of characters)
  kLong,        // a number 0..2^32-1
  kString,      // a string id; 0xFFFF none
  kBlob,        // a blob id; 0xFFFF none
  kBlobs3,      // three blob ids: left cap, tiled middle, right cap
  kBlobs8,      // eight blob ids: a frame clockwise from its top-left corner
  kFont,        // a bitmap font's base frame
  kColour,      // red, green, blue
  kMetric,      // a layout entry, always looked up
  kMetricAuto,  // a layout entry, or 0xFFFF for a size the gadget computes
  kMetricNone,  // a layout entry, or 0xFFFF for none
  kMetricZero,  // a layout entry, or 0xFFFF for 0
};

constexpr size_t fieldSize(FieldKind kind) {
  switch (kind) {
    case kByte:
      return 1;
    case kColour:
      return 3;
    case kLong:
      return 4;
    case kBlobs3:
      return 6;
    case kBlobs8:
      return 16;
    default:
      return 2;
  }
}

struct Field {
  const char* name;
  FieldKind kind;
  size_t offset;
};

// Type 1, button; type 13, spinner, begins the same way.
namespace Button {
constexpr size_t kText = 22;
constexpr size_t kNormal = 24;
constexpr size_t kNormalAlpha = 30;
constexpr size_t kPressed = 31;
constexpr size_t kPressedAlpha = 37;
constexpr size_t kFocused = 38;
constexpr size_t kFocusedAlpha = 44;
constexpr size_t kFont = 45;
constexpr size_t kMinWidth = 47;
constexpr size_t kSize = 49;
}  // namespace Button

namespace Spinner {
constexpr size_t kMaxIndex = 49;
constexpr size_t kSize = 50;
}  // namespace Spinner

namespace Sliderbar {
constexpr size_t kTrack = 22;
constexpr size_t kTrackAlpha = 24;
constexpr size_t kFocusedTrack = 25;  // 0xFFFF: the normal one
constexpr size_t kFocusedTrackAlpha = 27;
constexpr size_t kKnob = 28;
constexpr size_t kStep = 30;
constexpr size_t kSize = 31;
}  // namespace Sliderbar

namespace Label {
constexpr size_t kText = 22;
constexpr size_t kWidth = 24;
constexpr size_t kHeight = 26;
constexpr size_t kFont = 28;
constexpr size_t kSize = 30;
}  // namespace Label

namespace Checkbox {
constexpr size_t kText = 22;
constexpr size_t kRadioGroup = 24;
constexpr size_t kNormalUnchecked = 26;
constexpr size_t kNormalChecked = 28;
constexpr size_t kNormalAlpha = 30;
constexpr size_t kFocusedUnchecked = 31;
constexpr size_t kFocusedChecked = 33;
constexpr size_t kFocusedAlpha = 35;
constexpr size_t kGap = 36;
constexpr size_t kWidth = 38;
constexpr size_t kHeight = 40;
constexpr size_t kFont = 42;
constexpr size_t kStyle = 44;  // bit 0: a sliding switch
constexpr size_t kSize = 45;
}  // namespace Checkbox

namespace TextEntry {
constexpr size_t kText = 22;
constexpr size_t kMaxLength = 24;
constexpr size_t kWidth = 26;
constexpr size_t kNormal = 28;
constexpr size_t kNormalAlpha = 34;
constexpr size_t kFocused = 35;
constexpr size_t kFocusedAlpha = 41;
constexpr size_t kCaret = 42;
constexpr size_t kFilter = 44;
constexpr size_t kFont = 45;
constexpr size_t kSize = 47;
}  // namespace TextEntry

// Type 6: the fixed part, then the key count's 13-byte keys.
namespace Keyboard {
constexpr size_t kColumns = 22;
constexpr size_t kRows = 23;
constexpr size_t kCellWidth = 24;
constexpr size_t kCellHeight = 26;
constexpr size_t kFont = 28;
constexpr size_t kKeyCount = 30;
constexpr size_t kSize = 31;
// A key, from its own start.
constexpr size_t kKeyColumn = 0;
constexpr size_t kKeyRow = 1;
constexpr size_t kKeyLower = 2;
constexpr size_t kKeyUpper = 3;  // 0: the lower one
constexpr size_t kKeyNormal = 4;
constexpr size_t kKeyNormalAlpha = 6;
constexpr size_t kKeyCursor = 7;
constexpr size_t kKeyCursorAlpha = 9;
constexpr size_t kKeyPressed = 10;
constexpr size_t kKeyPressedAlpha = 12;
constexpr size_t kKeySize = 13;
}  // namespace Keyboard

namespace Graphic {
constexpr size_t kBlob = 22;
constexpr size_t kAlpha = 24;
constexpr size_t kWidth = 25;
constexpr size_t kHeight = 27;
constexpr size_t kSize = 29;
}  // namespace Graphic

namespace URL {
constexpr size_t kWidth = 22;
constexpr size_t kFont = 24;
constexpr size_t kNormalColour = 26;
constexpr size_t kFocusedColour = 29;
constexpr size_t kPressedColour = 32;
constexpr size_t kDisplayText = 35;
constexpr size_t kAddress = 37;
constexpr size_t kNoWebText = 39;
constexpr size_t kSize = 41;
}  // namespace URL

// The scroll arrows and bar that a list, a scroll text and a table share, from the first of them.
namespace ScrollLook {
constexpr size_t kUpArrow = 0;
constexpr size_t kUpArrowPressed = 2;
constexpr size_t kDownArrow = 4;
constexpr size_t kDownArrowPressed = 6;
constexpr size_t kArrowAlpha = 8;
constexpr size_t kTrackAlpha = 9;
constexpr size_t kTrackColour = 10;
constexpr size_t kThumbAlpha = 13;
constexpr size_t kThumbColour = 14;
constexpr size_t kSize = 17;
}  // namespace ScrollLook

namespace List {
constexpr size_t kWidth = 22;
constexpr size_t kHeight = 24;
constexpr size_t kOutlineAlpha = 26;
constexpr size_t kOutlineColour = 27;
constexpr size_t kBackgroundAlpha = 30;
constexpr size_t kBackgroundColour = 31;
constexpr size_t kHighlightAlpha = 34;
constexpr size_t kHighlightColour = 35;
constexpr size_t kFlags = 38;  // bit 1: a scroll bar
constexpr size_t kRowHeight = 39;
constexpr size_t kScroll = 41;
constexpr size_t kSize = 58;
static_assert(kScroll + ScrollLook::kSize == kSize);
}  // namespace List

namespace Timer {
constexpr size_t kWidth = 22;
constexpr size_t kHeight = 24;
constexpr size_t kFont = 26;
constexpr size_t kDuration = 28;  // seconds
constexpr size_t kFlags = 32;
constexpr size_t kToken = 33;
constexpr size_t kTemplate = 35;
constexpr size_t kSize = 37;
}  // namespace Timer

namespace ScrollText {
constexpr size_t kText = 22;
constexpr size_t kWidth = 24;
constexpr size_t kHeight = 26;
constexpr size_t kFont = 28;
constexpr size_t kOutlineAlpha = 30;
constexpr size_t kOutlineColour = 31;
constexpr size_t kBackgroundAlpha = 34;
constexpr size_t kBackgroundColour = 35;
constexpr size_t kScroll = 38;
constexpr size_t kSize = 55;
static_assert(kScroll + ScrollLook::kSize == kSize);
}  // namespace ScrollText

// Type 12: the fixed part, then the column count's 3-byte columns.
namespace Table {
constexpr size_t kWidth = 22;
constexpr size_t kHeight = 24;
constexpr size_t kOutlineAlpha = 26;
constexpr size_t kOutlineColour = 27;
constexpr size_t kBackgroundAlpha = 30;
constexpr size_t kBackgroundColour = 31;
constexpr size_t kHighlightAlpha = 34;
constexpr size_t kHighlightColour = 35;
constexpr size_t kScroll = 38;
constexpr size_t kFlags = 55;  // bit 1: a scroll bar
constexpr size_t kVisibleRows = 56;
constexpr size_t kFont = 57;
constexpr size_t kColumnCount = 59;
constexpr size_t kSize = 60;
// A column, from its own start.
constexpr size_t kColumnWidth = 0;  // percent of the inner width
constexpr size_t kColumnAlignment = 1;
constexpr size_t kColumnFlags = 2;  // bit 0: blobs instead of texts
constexpr size_t kColumnSize = 3;
static_assert(kScroll + ScrollLook::kSize == kFlags);
}  // namespace Table

// Type 14: the fixed part, then the child count's records.
namespace Group {
constexpr size_t kFrame = 22;  // eight blobs clockwise from the top-left corner
constexpr size_t kFrameBlobCount = 8;
constexpr size_t kFrameAlpha = 38;
constexpr size_t kTitleFont = 39;
constexpr size_t kTitleAlpha = 41;
constexpr size_t kTitleText = 42;
constexpr size_t kBackgroundAlpha = 44;
constexpr size_t kBackgroundColour = 45;
constexpr size_t kWidth = 48;
constexpr size_t kHeight = 50;
constexpr size_t kChildCount = 52;
constexpr size_t kSize = 54;
static_assert(kFrame + 2 * kFrameBlobCount == kFrameAlpha);
}  // namespace Group

namespace Divider {
constexpr size_t kLeft = 22;
constexpr size_t kMiddle = 24;
constexpr size_t kRight = 26;
constexpr size_t kAlpha = 28;
constexpr size_t kSize = 29;
}  // namespace Divider

// The body fields of each type by name, in record order.
template <size_t N>
using Fields = std::array<Field, N>;

template <size_t N, size_t M>
constexpr Fields<N + M> join(const Fields<N>& a, const Fields<M>& b) {
  Fields<N + M> out{};
  for (size_t i = 0; i < N; ++i) out[i] = a[i];
  for (size_t i = 0; i < M; ++i) out[N + i] = b[i];
  return out;
}

constexpr Fields<9> scrollFields(size_t at) {
  namespace S = ScrollLook;
  return {{
      {"upArrow", kBlob, at + S::kUpArrow},
      {"upArrowPressed", kBlob, at + S::kUpArrowPressed},
      {"downArrow", kBlob, at + S::kDownArrow},
      {"downArrowPressed", kBlob, at + S::kDownArrowPressed},
      {"arrowAlpha", kByte, at + S::kArrowAlpha},
      {"trackAlpha", kByte, at + S::kTrackAlpha},
      {"trackColour", kColour, at + S::kTrackColour},
      {"thumbAlpha", kByte, at + S::kThumbAlpha},
      {"thumbColour", kColour, at + S::kThumbColour},
  }};
}

constexpr Fields<9> kButtonFields = {{
    {"text", kString, Button::kText},
    {"normal", kBlobs3, Button::kNormal},
    {"normalAlpha", kByte, Button::kNormalAlpha},
    {"pressed", kBlobs3, Button::kPressed},
    {"pressedAlpha", kByte, Button::kPressedAlpha},
    {"focused", kBlobs3, Button::kFocused},
    {"focusedAlpha", kByte, Button::kFocusedAlpha},
    {"font", kFont, Button::kFont},
    {"minWidth", kMetricNone, Button::kMinWidth},
}};
constexpr auto kSpinnerFields = join(kButtonFields, Fields<1>{{{"maxIndex", kByte, Spinner::kMaxIndex}}});
constexpr Fields<6> kSliderbarFields = {{
    {"track", kBlob, Sliderbar::kTrack},
    {"trackAlpha", kByte, Sliderbar::kTrackAlpha},
    {"focusedTrack", kBlob, Sliderbar::kFocusedTrack},
    {"focusedTrackAlpha", kByte, Sliderbar::kFocusedTrackAlpha},
    {"knob", kBlob, Sliderbar::kKnob},
    {"step", kByte, Sliderbar::kStep},
}};
constexpr Fields<4> kLabelFields = {{
    {"text", kString, Label::kText},
    {"width", kMetricAuto, Label::kWidth},
    {"height", kMetricAuto, Label::kHeight},
    {"font", kFont, Label::kFont},
}};
constexpr Fields<13> kCheckboxFields = {{
    {"text", kString, Checkbox::kText},
    {"radioGroup", kWord, Checkbox::kRadioGroup},
    {"normalUnchecked", kBlob, Checkbox::kNormalUnchecked},
    {"normalChecked", kBlob, Checkbox::kNormalChecked},
    {"normalAlpha", kByte, Checkbox::kNormalAlpha},
    {"focusedUnchecked", kBlob, Checkbox::kFocusedUnchecked},
    {"focusedChecked", kBlob, Checkbox::kFocusedChecked},
    {"focusedAlpha", kByte, Checkbox::kFocusedAlpha},
    {"gap", kMetricZero, Checkbox::kGap},
    {"width", kMetricAuto, Checkbox::kWidth},
    {"height", kMetricAuto, Checkbox::kHeight},
    {"font", kFont, Checkbox::kFont},
    {"style", kByte, Checkbox::kStyle},
}};
constexpr Fields<10> kTextEntryFields = {{
    {"text", kString, TextEntry::kText},
    {"maxLength", kWord, TextEntry::kMaxLength},
    {"width", kMetric, TextEntry::kWidth},
    {"normal", kBlobs3, TextEntry::kNormal},
    {"normalAlpha", kByte, TextEntry::kNormalAlpha},
    {"focused", kBlobs3, TextEntry::kFocused},
    {"focusedAlpha", kByte, TextEntry::kFocusedAlpha},
    {"caret", kBlob, TextEntry::kCaret},
    {"filter", kByte, TextEntry::kFilter},
    {"font", kFont, TextEntry::kFont},
}};
constexpr Fields<6> kKeyboardFields = {{
    {"columns", kByte, Keyboard::kColumns},
    {"rows", kByte, Keyboard::kRows},
    {"cellWidth", kMetric, Keyboard::kCellWidth},
    {"cellHeight", kMetric, Keyboard::kCellHeight},
    {"font", kFont, Keyboard::kFont},
    {"keyCount", kByte, Keyboard::kKeyCount},
}};
constexpr Fields<10> kKeyFields = {{
    {"column", kByte, Keyboard::kKeyColumn},
    {"row", kByte, Keyboard::kKeyRow},
    {"lower", kByte, Keyboard::kKeyLower},
    {"upper", kByte, Keyboard::kKeyUpper},
    {"normal", kBlob, Keyboard::kKeyNormal},
    {"normalAlpha", kByte, Keyboard::kKeyNormalAlpha},
    {"cursor", kBlob, Keyboard::kKeyCursor},
    {"cursorAlpha", kByte, Keyboard::kKeyCursorAlpha},
    {"pressed", kBlob, Keyboard::kKeyPressed},
    {"pressedAlpha", kByte, Keyboard::kKeyPressedAlpha},
}};
constexpr Fields<4> kGraphicFields = {{
    {"blob", kBlob, Graphic::kBlob},
    {"alpha", kByte, Graphic::kAlpha},
    {"width", kMetricAuto, Graphic::kWidth},
    {"height", kMetricAuto, Graphic::kHeight},
}};
constexpr Fields<8> kURLFields = {{
    {"width", kMetricAuto, URL::kWidth},
    {"font", kFont, URL::kFont},
    {"normalColour", kColour, URL::kNormalColour},
    {"focusedColour", kColour, URL::kFocusedColour},
    {"pressedColour", kColour, URL::kPressedColour},
    {"displayText", kString, URL::kDisplayText},
    {"address", kString, URL::kAddress},
    {"noWebText", kString, URL::kNoWebText},
}};
constexpr auto kListFields = join(Fields<10>{{
                                      {"width", kMetric, List::kWidth},
                                      {"height", kMetric, List::kHeight},
                                      {"outlineAlpha", kByte, List::kOutlineAlpha},
                                      {"outlineColour", kColour, List::kOutlineColour},
                                      {"backgroundAlpha", kByte, List::kBackgroundAlpha},
                                      {"backgroundColour", kColour, List::kBackgroundColour},
                                      {"highlightAlpha", kByte, List::kHighlightAlpha},
                                      {"highlightColour", kColour, List::kHighlightColour},
                                      {"flags", kByte, List::kFlags},
                                      {"rowHeight", kMetricNone, List::kRowHeight},
                                  }},
                                  scrollFields(List::kScroll));
constexpr Fields<7> kTimerFields = {{
    {"width", kMetricAuto, Timer::kWidth},
    {"height", kMetricAuto, Timer::kHeight},
    {"font", kFont, Timer::kFont},
    {"duration", kLong, Timer::kDuration},
    {"flags", kByte, Timer::kFlags},
    {"token", kString, Timer::kToken},
    {"template", kString, Timer::kTemplate},
}};
constexpr auto kScrollTextFields = join(Fields<8>{{
                                            {"text", kString, ScrollText::kText},
                                            {"width", kMetricAuto, ScrollText::kWidth},
                                            {"height", kMetricAuto, ScrollText::kHeight},
                                            {"font", kFont, ScrollText::kFont},
                                            {"outlineAlpha", kByte, ScrollText::kOutlineAlpha},
                                            {"outlineColour", kColour, ScrollText::kOutlineColour},
                                            {"backgroundAlpha", kByte, ScrollText::kBackgroundAlpha},
                                            {"backgroundColour", kColour, ScrollText::kBackgroundColour},
                                        }},
                                        scrollFields(ScrollText::kScroll));
constexpr auto kTableFields = join(join(Fields<8>{{
                                            {"width", kMetric, Table::kWidth},
                                            {"height", kMetricNone, Table::kHeight},
                                            {"outlineAlpha", kByte, Table::kOutlineAlpha},
                                            {"outlineColour", kColour, Table::kOutlineColour},
                                            {"backgroundAlpha", kByte, Table::kBackgroundAlpha},
                                            {"backgroundColour", kColour, Table::kBackgroundColour},
                                            {"highlightAlpha", kByte, Table::kHighlightAlpha},
                                            {"highlightColour", kColour, Table::kHighlightColour},
                                        }},
                                        scrollFields(Table::kScroll)),
                                   Fields<4>{{
                                       {"flags", kByte, Table::kFlags},
                                       {"visibleRows", kByte, Table::kVisibleRows},
                                       {"font", kFont, Table::kFont},
                                       {"columnCount", kByte, Table::kColumnCount},
                                   }});
constexpr Fields<3> kColumnFields = {{
    {"width", kByte, Table::kColumnWidth},
    {"align", kByte, Table::kColumnAlignment},
    {"flags", kByte, Table::kColumnFlags},
}};
constexpr Fields<10> kGroupFields = {{
    {"frame", kBlobs8, Group::kFrame},
    {"frameAlpha", kByte, Group::kFrameAlpha},
    {"titleFont", kFont, Group::kTitleFont},
    {"titleAlpha", kByte, Group::kTitleAlpha},
    {"title", kString, Group::kTitleText},
    {"backgroundAlpha", kByte, Group::kBackgroundAlpha},
    {"backgroundColour", kColour, Group::kBackgroundColour},
    {"width", kMetricAuto, Group::kWidth},
    {"height", kMetricAuto, Group::kHeight},
    {"childCount", kWord, Group::kChildCount},
}};
constexpr Fields<4> kDividerFields = {{
    {"left", kBlob, Divider::kLeft},
    {"middle", kBlob, Divider::kMiddle},
    {"right", kBlob, Divider::kRight},
    {"alpha", kByte, Divider::kAlpha},
}};

// One record type: its source name, its body fields and its fixed size (a keyboard, a table and a
// group are followed by their keys, columns or children).
struct TypeLayout {
  uint8_t type;
  const char* name;
  const Field* fields;
  size_t fieldCount;
  size_t size;
};

template <size_t N>
constexpr TypeLayout layout(uint8_t type, const char* name, const Fields<N>& fields, size_t size) {
  return TypeLayout{type, name, fields.data(), N, size};
}

// By type, from kFirstType.
constexpr TypeLayout kTypes[] = {
    layout(kButton, "button", kButtonFields, Button::kSize),
    layout(kSliderbar, "sliderbar", kSliderbarFields, Sliderbar::kSize),
    layout(kLabel, "label", kLabelFields, Label::kSize),
    layout(kCheckbox, "checkbox", kCheckboxFields, Checkbox::kSize),
    layout(kTextEntry, "textentry", kTextEntryFields, TextEntry::kSize),
    layout(kKeyboard, "keyboard", kKeyboardFields, Keyboard::kSize),
    layout(kGraphic, "graphic", kGraphicFields, Graphic::kSize),
    layout(kURL, "url", kURLFields, URL::kSize),
    layout(kList, "list", kListFields, List::kSize),
    layout(kTimer, "timer", kTimerFields, Timer::kSize),
    layout(kScrollText, "scrolltext", kScrollTextFields, ScrollText::kSize),
    layout(kTable, "table", kTableFields, Table::kSize),
    layout(kSpinner, "spinner", kSpinnerFields, Spinner::kSize),
    layout(kGroup, "group", kGroupFields, Group::kSize),
    layout(kDivider, "divider", kDividerFields, Divider::kSize),
};
static_assert(sizeof(kTypes) / sizeof(kTypes[0]) == kLastType - kFirstType + 1);

// The layout of a record type, or null for a type that is none.
constexpr const TypeLayout* typeLayout(uint8_t type) {
  return type >= kFirstType && type <= kLastType ? &kTypes[type - kFirstType] : nullptr;
}

// Whether fields laid end to end from `start` fill exactly `size` bytes.
constexpr bool coversExactly(const Field* fields, size_t count, size_t start, size_t size) {
  size_t at = start;
  for (size_t i = 0; i < count; ++i) {
    if (fields[i].offset != at) return false;
    at += fieldSize(fields[i].kind);
  }
  return at == size;
}
constexpr bool everyTypeCovered() {
  for (size_t i = 0; i < sizeof(kTypes) / sizeof(kTypes[0]); ++i) {
    const TypeLayout& t = kTypes[i];
    if (t.type != kFirstType + i || !coversExactly(t.fields, t.fieldCount, kHeadSize, t.size)) return false;
  }
  return true;
}
static_assert(everyTypeCovered(), "a record table leaves a gap or overlaps");
static_assert(coversExactly(kKeyFields.data(), kKeyFields.size(), 0, Keyboard::kKeySize));
static_assert(coversExactly(kColumnFields.data(), kColumnFields.size(), 0, Table::kColumnSize));

}  // namespace KZFGadgetFormat
