// Gadget records: the bounded decoder of each record type, the loader that makes the gadgets of
// a form's (or a group's) records, and the table of which gadget each type makes.
#include "kzf_gadget_records.h"

#include <memory>
#include <new>

#include "byte_order.h"
#include "kz_fill.h"
#include "kzf_gadget_handler.h"
#include "kzf_graphics.h"
#include "rgb565.h"

namespace {

namespace F = KZFGadgetFormat;

// The gadget each record type makes, by type. Groups are built here; a type whose entry is
// kNotBuilt has no widget in this build yet: its records are decoded and checked like any other,
// and then skipped, so that a form listing one still opens. This is the one stand-in left: each
// widget's module replaces its entry with its own constructor.
constexpr KZFGadgetConstructor kNotBuilt = nullptr;

// Allocation does not throw here: a failed one gives a null pointer, which the loader tests before
// it uses the group.
std::unique_ptr<CKZFGadget> makeGroup(CKZFGadgetHandler* owner) {
  return std::unique_ptr<CKZFGadget>(new (std::nothrow) CKZFGadgetHandler(owner));
}

// The type is kept beside the constructor only for the compile-time check below; the lookup goes
// by position and never compares it.
struct Maker {
  uint8_t type;
  KZFGadgetConstructor make;
};

// One entry for each type from kFirstType to kLastType, in that order and without gaps, since
// KZFGadgetConstructorFor takes type - kFirstType as the index. A new type needs its entry at its
// own place in the list.
constexpr Maker kMakers[] = {
    {F::kButton, kNotBuilt},      //
    {F::kSliderbar, kNotBuilt},   //
    {F::kLabel, kNotBuilt},       //
    {F::kCheckbox, kNotBuilt},    //
    {F::kTextEntry, kNotBuilt},   //
    {F::kKeyboard, kNotBuilt},    //
    {F::kGraphic, kNotBuilt},     //
    {F::kURL, kNotBuilt},         //
    {F::kList, kNotBuilt},        //
    {F::kTimer, kNotBuilt},       //
    {F::kScrollText, kNotBuilt},  //
    {F::kTable, kNotBuilt},       //
    {F::kSpinner, kNotBuilt},     //
    {F::kGroup, &makeGroup},      //
    {F::kDivider, kNotBuilt},     //
};
// Catches a missing or surplus entry, which would otherwise let the lookup read past the end of
// the table.
static_assert(sizeof(kMakers) / sizeof(kMakers[0]) == F::kLastType - F::kFirstType + 1);

// Entry i must carry type kFirstType + i. The count alone would not notice two swapped entries,
// and each of those types would then be made with the other's constructor.
constexpr bool makersInTypeOrder() {
  for (size_t i = 0; i < sizeof(kMakers) / sizeof(kMakers[0]); ++i)
    if (kMakers[i].type != F::kFirstType + i) return false;
  return true;
}
static_assert(makersInTypeOrder());

// Reads the fields of one record whose fixed size is known to be there; a layout entry outside the
// table marks the record bad.
struct Decoder {
  // The record's first byte. Offsets given to the readers count from here, not from the end of the
  // head, and the readers check no bounds themselves.
  const uint8_t* p;
  const KZFRecordContext& context;
  // Once false it stays false. Reading goes on with zeros in place of the bad entries, and
  // decodeBody looks at the flag once at its end, so the field readers need no error result of
  // their own.
  bool ok = true;

  uint8_t u8(size_t at) const { return p[at]; }
  uint16_t u16(size_t at) const { return wce::getBE16(p + at); }
  uint32_t u32(size_t at) const { return wce::getBE32(p + at); }

  // The number in a record is not used as the table index directly: it is range-checked first and
  // then translated by KZFLayoutEntryFromRecord. The check has to come first, as it is what keeps
  // a bad number from reaching the table.
  int16_t entry(uint16_t number) {
    if (number >= KZF_LAYOUT_ENTRIES) {
      ok = false;
      return 0;
    }
    return KZFLayout(KZFLayoutEntryFromRecord(number));
  }
  // A size field: the entry's value, with 0xFFFF passed on (automatic, none) or made 0.
  uint16_t metric(size_t at, F::FieldKind kind) {
    // The kind decides only what 0xFFFF means. For kMetricAuto and kMetricNone it comes back
    // unchanged, for kMetricZero it becomes 0, and for plain kMetric it goes on to entry() like
    // any other number and has to pass the range check there.
    const uint16_t number = u16(at);
    if (number == KZF_NONE) {
      if (kind == F::kMetricAuto || kind == F::kMetricNone) return KZF_NONE;
      if (kind == F::kMetricZero) return 0;
    }
    return uint16_t(entry(number));
  }
  // Three bytes in the order red, green, blue. The graphics manager makes the colour when there is
  // one; without it the bytes are packed straight to RGB565, so records can be decoded with no
  // graphics at hand.
  uint16_t colour(size_t at) const {
    const uint8_t r = p[at], g = p[at + 1], b = p[at + 2];
    return context.graphics ? context.graphics->makeColour(r, g, b) : wce::packRgb565(r, g, b);
  }
  uint8_t paletteColour(size_t at) const { return KZGetNearestPaletteIndex(p[at], p[at + 1], p[at + 2]); }
  KZFText text(size_t at) const { return KZFLoadText(u16(at)); }
  // The three blob ids are consecutive 16-bit values, at blobsAt, blobsAt + 2 and blobsAt + 4. The
  // alpha has an offset of its own because it need not follow them.
  KZFThreePartLook look(size_t blobsAt, size_t alphaAt) const {
    KZFThreePartLook l;
    for (int i = 0; i < 3; ++i) l.blobs[i] = u16(blobsAt + 2 * size_t(i));
    l.alpha = u8(alphaAt);
    return l;
  }
  // The block has the same inner layout wherever it stands, so the list, the scroll text and the
  // table each pass only its start.
  KZFScrollLook scroll(size_t at) const {
    namespace S = F::ScrollLook;
    KZFScrollLook s;
    s.upArrow = u16(at + S::kUpArrow);
    s.upArrowPressed = u16(at + S::kUpArrowPressed);
    s.downArrow = u16(at + S::kDownArrow);
    s.downArrowPressed = u16(at + S::kDownArrowPressed);
    s.arrowAlpha = u8(at + S::kArrowAlpha);
    s.trackAlpha = u8(at + S::kTrackAlpha);
    s.trackColour = colour(at + S::kTrackColour);
    s.thumbAlpha = u8(at + S::kThumbAlpha);
    s.thumbColour = colour(at + S::kThumbColour);
    return s;
  }

  // One axis of the head.
  void anchor(KZFAnchor& a, size_t flagsAt, size_t anchorAt, size_t metricAt, bool horizontal) {
    const uint8_t flags = u8(flagsAt);
    const uint16_t metric = u16(metricAt);
    // Clears whatever the definition held before, so that the fields the chosen branch does not
    // set have their defaults.
    a = KZFAnchor{};
    // A relative anchor takes its offset from the layout table and returns before the special
    // metrics are looked at. A special number is therefore treated as an ordinary entry number
    // here, and entry() judges it.
    if (flags & F::kRelative) {
      a.relative = 1;
      a.mode = flags & F::kModeMask;
      a.anchorId = u16(anchorAt);
      a.offset = entry(metric);
      return;
    }
    // Special numbers stand for a place in the owner's content area and must be caught before
    // entry() sees them. The low four bits choose: half, full size, or 0 for anything else. With a
    // content width of 240, half gives 120 and full gives 240; an odd height of 321 gives 160 for
    // half, as the division drops the remainder.
    if (metric >= F::kSpecialMetric) {
      const uint16_t which = metric & 0x0F;
      const uint16_t size = horizontal ? context.contentWidth : context.contentHeight;
      // The full-size code depends on the axis: each axis accepts its own code only.
      const uint16_t full = horizontal ? F::kSpecialFullWidth : F::kSpecialFullHeight;
      a.position = int16_t(which == F::kSpecialHalf ? size / 2 : which == full ? size : 0);
    } else {
      a.position = entry(metric);
    }
  }

  // Serves the spinner too, whose record must therefore keep these fields at the button's offsets,
  // with its own maxIndex besides.
  void button(KZFButtonBody& b) {
    namespace B = F::Button;
    b.text = text(B::kText);
    b.normal = look(B::kNormal, B::kNormalAlpha);
    b.pressed = look(B::kPressed, B::kPressedAlpha);
    b.focused = look(B::kFocused, B::kFocusedAlpha);
    b.font = u16(B::kFont);
    b.minWidth = metric(B::kMinWidth, F::kMetricNone);
  }
};

// On entry `left` is the number of bytes from the start of the record, head included, and `length`
// already holds the type's fixed size. Only the keyboard and the table add to `length`, for the
// keys or columns that follow their fixed part.
KZFResult decodeBody(Decoder& d, uint8_t type, size_t left, KZFGadgetDefinition& out, size_t& length) {
  switch (type) {
    case F::kButton:
      d.button(out.button);
      break;
    case F::kSpinner:
      d.button(out.spinner);
      out.spinner.maxIndex = d.u8(F::Spinner::kMaxIndex);
      break;
    case F::kSliderbar: {
      namespace S = F::Sliderbar;
      KZFSliderbarBody& b = out.sliderbar;
      b.trackBlob = d.u16(S::kTrack);
      b.trackAlpha = d.u8(S::kTrackAlpha);
      b.focusedTrackBlob = d.u16(S::kFocusedTrack);
      b.focusedTrackAlpha = d.u8(S::kFocusedTrackAlpha);
      b.knobBlob = d.u16(S::kKnob);
      b.step = d.u8(S::kStep);
      break;
    }
    case F::kLabel: {
      namespace L = F::Label;
      KZFLabelBody& b = out.label;
      b.text = d.text(L::kText);
      b.width = d.metric(L::kWidth, F::kMetricAuto);
      b.height = d.metric(L::kHeight, F::kMetricAuto);
      b.font = d.u16(L::kFont);
      break;
    }
    case F::kCheckbox: {
      namespace C = F::Checkbox;
      KZFCheckboxBody& b = out.checkbox;
      b.text = d.text(C::kText);
      b.radioGroup = d.u16(C::kRadioGroup);
      b.normalUnchecked = d.u16(C::kNormalUnchecked);
      b.normalChecked = d.u16(C::kNormalChecked);
      b.normalAlpha = d.u8(C::kNormalAlpha);
      b.focusedUnchecked = d.u16(C::kFocusedUnchecked);
      b.focusedChecked = d.u16(C::kFocusedChecked);
      b.focusedAlpha = d.u8(C::kFocusedAlpha);
      b.gap = d.metric(C::kGap, F::kMetricZero);
      b.width = d.metric(C::kWidth, F::kMetricAuto);
      b.height = d.metric(C::kHeight, F::kMetricAuto);
      b.font = d.u16(C::kFont);
      b.style = d.u8(C::kStyle);
      break;
    }
    case F::kTextEntry: {
      namespace T = F::TextEntry;
      KZFTextEntryBody& b = out.textEntry;
      b.text = d.text(T::kText);
      b.maxLength = d.u16(T::kMaxLength);
      b.width = d.metric(T::kWidth, F::kMetric);
      b.normal = d.look(T::kNormal, T::kNormalAlpha);
      b.focused = d.look(T::kFocused, T::kFocusedAlpha);
      b.caretBlob = d.u16(T::kCaret);
      b.filter = d.u8(T::kFilter);
      b.font = d.u16(T::kFont);
      break;
    }
    case F::kKeyboard: {
      namespace K = F::Keyboard;
      KZFKeyboardBody& b = out.keyboard;
      b.columns = d.u8(K::kColumns);
      b.rows = d.u8(K::kRows);
      b.cellWidth = d.metric(K::kCellWidth, F::kMetric);
      b.cellHeight = d.metric(K::kCellHeight, F::kMetric);
      b.font = d.u16(K::kFont);
      const size_t n = d.u8(K::kKeyCount);
      // Must stay ahead of the resize and the loop: the key count comes from the record, and only
      // this comparison keeps the loop inside the data. It is written as a subtraction from
      // `left`, which the caller has already found to cover the fixed size.
      if (n * K::kKeySize > left - K::kSize) return KZF_ERR_FAILED;
      b.keys.resize(n);
      for (size_t i = 0; i < n; ++i) {
        const uint8_t* k = d.p + K::kSize + i * K::kKeySize;
        KZFKeyboardKey& key = b.keys[i];
        key.column = k[K::kKeyColumn];
        key.row = k[K::kKeyRow];
        key.lower = k[K::kKeyLower];
        key.upper = k[K::kKeyUpper];
        key.normalBlob = wce::getBE16(k + K::kKeyNormal);
        key.normalAlpha = k[K::kKeyNormalAlpha];
        key.cursorBlob = wce::getBE16(k + K::kKeyCursor);
        key.cursorAlpha = k[K::kKeyCursorAlpha];
        key.pressedBlob = wce::getBE16(k + K::kKeyPressed);
        key.pressedAlpha = k[K::kKeyPressedAlpha];
      }
      length += n * K::kKeySize;
      break;
    }
    case F::kGraphic: {
      namespace G = F::Graphic;
      KZFGraphicBody& b = out.graphic;
      b.blob = d.u16(G::kBlob);
      b.alpha = d.u8(G::kAlpha);
      b.width = d.metric(G::kWidth, F::kMetricAuto);
      b.height = d.metric(G::kHeight, F::kMetricAuto);
      break;
    }
    case F::kURL: {
      namespace U = F::URL;
      KZFURLBody& b = out.url;
      b.width = d.metric(U::kWidth, F::kMetricAuto);
      b.font = d.u16(U::kFont);
      b.normalColour = d.paletteColour(U::kNormalColour);
      b.focusedColour = d.paletteColour(U::kFocusedColour);
      b.pressedColour = d.paletteColour(U::kPressedColour);
      // 0xFFFF means the text is absent: the field is left as the definition had it and no text is
      // loaded. The same holds for the two texts below and for the timer's token and template.
      if (d.u16(U::kDisplayText) != KZF_NONE) b.displayText = d.text(U::kDisplayText);
      if (d.u16(U::kAddress) != KZF_NONE) b.address = d.text(U::kAddress);
      if (d.u16(U::kNoWebText) != KZF_NONE) b.noWebText = d.text(U::kNoWebText);
      break;
    }
    case F::kList: {
      namespace L = F::List;
      KZFListBody& b = out.list;
      b.width = d.metric(L::kWidth, F::kMetric);
      b.height = d.metric(L::kHeight, F::kMetric);
      b.outlineAlpha = d.u8(L::kOutlineAlpha);
      b.outlineColour = d.colour(L::kOutlineColour);
      b.backgroundAlpha = d.u8(L::kBackgroundAlpha);
      b.backgroundColour = d.colour(L::kBackgroundColour);
      b.highlightAlpha = d.u8(L::kHighlightAlpha);
      b.highlightColour = d.colour(L::kHighlightColour);
      b.flags = d.u8(L::kFlags);
      b.rowHeight = d.metric(L::kRowHeight, F::kMetricNone);
      b.scroll = d.scroll(L::kScroll);
      break;
    }
    case F::kTimer: {
      namespace T = F::Timer;
      KZFTimerBody& b = out.timer;
      b.width = d.metric(T::kWidth, F::kMetricAuto);
      b.height = d.metric(T::kHeight, F::kMetricAuto);
      b.font = d.u16(T::kFont);
      b.duration = d.u32(T::kDuration);
      b.flags = d.u8(T::kFlags);
      if (d.u16(T::kToken) != KZF_NONE) b.token = d.text(T::kToken);
      if (d.u16(T::kTemplate) != KZF_NONE) b.templateText = d.text(T::kTemplate);
      break;
    }
    case F::kScrollText: {
      namespace S = F::ScrollText;
      KZFScrollTextBody& b = out.scrollText;
      b.text = d.text(S::kText);
      b.width = d.metric(S::kWidth, F::kMetricAuto);
      b.height = d.metric(S::kHeight, F::kMetricAuto);
      b.font = d.u16(S::kFont);
      b.outlineAlpha = d.u8(S::kOutlineAlpha);
      b.outlineColour = d.colour(S::kOutlineColour);
      b.backgroundAlpha = d.u8(S::kBackgroundAlpha);
      b.backgroundColour = d.colour(S::kBackgroundColour);
      b.scroll = d.scroll(S::kScroll);
      break;
    }
    case F::kTable: {
      namespace T = F::Table;
      KZFTableBody& b = out.table;
      b.width = d.metric(T::kWidth, F::kMetric);
      b.height = d.metric(T::kHeight, F::kMetricNone);
      b.outlineAlpha = d.u8(T::kOutlineAlpha);
      b.outlineColour = d.colour(T::kOutlineColour);
      b.backgroundAlpha = d.u8(T::kBackgroundAlpha);
      b.backgroundColour = d.colour(T::kBackgroundColour);
      b.highlightAlpha = d.u8(T::kHighlightAlpha);
      b.highlightColour = d.colour(T::kHighlightColour);
      b.scroll = d.scroll(T::kScroll);
      b.flags = d.u8(T::kFlags);
      b.visibleRows = d.u8(T::kVisibleRows);
      b.font = d.u16(T::kFont);
      const size_t n = d.u8(T::kColumnCount);
      // The same bound as for the keyboard's keys: the columns lie behind the fixed part and must
      // fit in what is left before any of them is read.
      if (n * T::kColumnSize > left - T::kSize) return KZF_ERR_FAILED;
      b.columns.resize(n);
      for (size_t i = 0; i < n; ++i) {
        const uint8_t* c = d.p + T::kSize + i * T::kColumnSize;
        b.columns[i] = KZFTableColumn{c[T::kColumnWidth], c[T::kColumnAlignment], c[T::kColumnFlags]};
      }
      length += n * T::kColumnSize;
      break;
    }
    case F::kGroup: {
      namespace G = F::Group;
      KZFGroupBody& b = out.group;
      for (size_t i = 0; i < G::kFrameBlobCount; ++i) b.frameBlobs[i] = d.u16(G::kFrame + 2 * i);
      b.frameAlpha = d.u8(G::kFrameAlpha);
      b.titleFont = d.u16(G::kTitleFont);
      b.titleAlpha = d.u8(G::kTitleAlpha);
      b.titleTextId = d.u16(G::kTitleText);
      b.backgroundAlpha = d.u8(G::kBackgroundAlpha);
      b.backgroundColour = d.colour(G::kBackgroundColour);
      b.width = d.metric(G::kWidth, F::kMetricAuto);
      b.height = d.metric(G::kHeight, F::kMetricAuto);
      // Only the number of children is read here. Their records follow the group's own and are not
      // part of `length`; KZFLoadGadgetRecords reads them and adds their bytes.
      b.childCount = d.u16(G::kChildCount);
      break;
    }
    case F::kDivider: {
      namespace V = F::Divider;
      KZFDividerBody& b = out.divider;
      b.left = d.u16(V::kLeft);
      b.middle = d.u16(V::kMiddle);
      b.right = d.u16(V::kRight);
      b.alpha = d.u8(V::kAlpha);
      break;
    }
    default:
      return KZF_ERR_FAILED;
  }
  // The one place where a bad layout number, from the head's anchors or from the body, turns into
  // a failure.
  return d.ok ? KZF_OK : KZF_ERR_FAILED;
}

}  // namespace

// Null has two meanings: a type outside the table, or a type whose entry has no constructor. The
// loader has ruled out unknown types by then, so to it null means that the record is skipped.
KZFGadgetConstructor KZFGadgetConstructorFor(uint8_t type) {
  if (type < F::kFirstType || type > F::kLastType) return nullptr;
  return kMakers[type - F::kFirstType].make;
}

// Decodes one record without making a gadget. After a failure `out` may be partly filled and
// `length` may already be set, so neither is to be used unless the result is good.
KZFResult KZFDecodeGadgetRecord(const uint8_t* data, size_t size, const KZFRecordContext& context,
                                KZFGadgetDefinition& out, size_t& length) {
  length = 0;
  // The type byte lies in the head, so the head must be there before the type can tell how long
  // the whole fixed part is; the second check then covers that part.
  if (!data || size < F::kHeadSize) return KZF_ERR_FAILED;
  const F::TypeLayout* layout = F::typeLayout(data[F::kType]);
  if (!layout || size < layout->size) return KZF_ERR_FAILED;
  Decoder d{data, context};
  out.id = d.u16(F::kId);
  out.type = data[F::kType];
  d.anchor(out.x, F::kXFlags, F::kXAnchor, F::kXMetric, true);
  d.anchor(out.y, F::kYFlags, F::kYAnchor, F::kYMetric, false);
  const uint8_t alignment = d.u8(F::kAlignment);
  // A value that is neither centre nor right counts as left; it does not make the record bad.
  out.alignment = alignment == F::kAlignCentre ? KZF_ALIGN_CENTRE
                  : alignment == F::kAlignRight ? KZF_ALIGN_RIGHT
                                                : KZF_ALIGN_LEFT;
  // Margin and highlight are not in the record. They come from the caller, and the loader hands
  // the same values down to nested groups.
  out.margin = context.margin;
  out.highlightColour = context.highlightColour;
  out.highlightAlpha = context.highlightAlpha;
  for (size_t i = 0; i < F::kNavCount; ++i) out.nav[i] = d.u16(F::kNavUp + 2 * i);
  length = layout->size;
  return decodeBody(d, layout->type, size, out, length);
}

// Walks the records in order, adding each gadget to `target` and calling itself for a group's
// children. On failure `consumed` stays 0, but gadgets added before the bad record remain in the
// target, so a caller that gives up has to clear them itself.
KZFResult KZFLoadGadgetRecords(CKZFGadgetHandler& target, uint16_t count, const uint8_t* data, size_t size,
                               uint16_t margin, uint16_t highlightColour, uint8_t highlightAlpha, int nesting,
                               size_t& consumed) {
  consumed = 0;
  KZFRecordContext context;
  // Read once, before the first record: half and full positions in all of these records refer to
  // the target's content size at this moment, even if it changes while the gadgets are added.
  context.contentWidth = target.m_contentWidth;
  context.contentHeight = target.m_contentHeight;
  context.margin = margin;
  context.highlightColour = highlightColour;
  context.highlightAlpha = highlightAlpha;
  context.graphics = target.graphicsManager();
  // Never passes `size`, or the subtractions below would wrap round to a huge remainder. Each step
  // adds only bytes that the decoder or the nested call has found to be there.
  size_t offset = 0;
  for (uint16_t i = 0; i < count; ++i) {
    // A count that promises more records than the bytes hold is as bad as a short record.
    if (size - offset <= F::kType) return KZF_ERR_FAILED;
    const uint8_t type = data[offset + F::kType];
    // This counts as success, with `consumed` pointing at the unknown record. Inside a group the
    // caller goes on from that same record, so if it still expects more records it stops there
    // too.
    if (!F::typeLayout(type)) break;  // an unknown type ends the records here
    KZFGadgetDefinition definition;
    size_t length = 0;
    KZFResult r = KZFDecodeGadgetRecord(data + offset, size - offset, context, definition, length);
    if (r < 0) return r;
    if (type == F::kGroup) {
      // Bounds the recursion, whose depth is otherwise set by the data.
      if (nesting >= KZF_MAX_GROUP_NESTING) return KZF_ERR_FAILED;
      std::unique_ptr<CKZFGadget> made = makeGroup(&target);
      // The plain pointer is taken before the move below empties `made`. It stays good as long as
      // addGadget succeeds, because the target then owns the group.
      auto* group = static_cast<CKZFGadgetHandler*>(made.get());
      // A group that cannot be made is not filled; its records are still read (and checked) into
      // a handler of its own, so that the records after it are found where they are.
      std::unique_ptr<CKZFGadgetHandler> stray;
      // When addGadget fails it has deleted the group, so `group` must be replaced before anything
      // touches it.
      if (!group || target.addGadget(&definition, std::move(made)) < 0) {
        // Has the target as its parent but is not among its children, so it goes away with its own
        // children at the end of this pass of the loop.
        stray.reset(new (std::nothrow) CKZFGadgetHandler(&target));
        if (!stray) return KZF_ERR_NO_MEMORY;
        group = stray.get();
      }
      size_t children = 0;
      // The child records start right after the group's own, and the remaining size shrinks by the
      // same amount.
      r = KZFLoadGadgetRecords(*group, definition.group.childCount, data + offset + length, size - offset - length,
                               margin, highlightColour, highlightAlpha, nesting + 1, children);
      if (r < 0) return r;
      length += children;
      // Its size may follow its children now.
      group->layout();
    } else if (KZFGadgetConstructor make = KZFGadgetConstructorFor(type)) {
      // A gadget that cannot be made or created is left out; the next record is read all the same.
      (void)target.addGadget(&definition, make(&target));
    }
    // For a group this steps over the children as well: a 40-byte group at offset 100 whose
    // children took 60 bytes puts the next record at 200.
    offset += length;
  }
  consumed = offset;
  return KZF_OK;
}
