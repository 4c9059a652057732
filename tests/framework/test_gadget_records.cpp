// Gadget records: one record of every type compiled by formc from named XML fields and compared
// byte for byte with a fixture written here, decoded with the length the type takes and its
// fields where they belong; a truncated copy of each refuses the form. Then the special metrics,
// groups (empty, nested, nested too deep), a record of no known type ending the records, and
// hostile counts and entry numbers.
#include <gtest/gtest.h>

#include <functional>

#include "formc_test_support.h"
#include "gadget_test_support.h"
#include "kz_resource_manager.h"

namespace {

using namespace gadget_test;
using formc_test::compileForms;
using formc_test::dialogWith;
using formc_test::kDialogHeaderSize;

// The head every fixture shares: id 0x100 + type, x at entry 20, y at entry 21, aligned left,
// no navigation links.
Bytes head(uint8_t type) {
  // Two-byte numbers go high byte first. Bytes 0-1 are the id and byte 2 the type; bytes 3-7 are
  // the x axis (mode, anchor, entry), 8-12 the y axis in the same shape, 13 the alignment, and
  // 14-21 the four links, with 0xFFFF for none. The hostile test edits records at offsets 3, 6 and
  // 11, so a change of order here must be carried over there.
  return {0x01, type, type, 0x00, 0, 0, 0, 20, 0x00, 0, 0, 0, 21, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
}
// The same position as in head(), in XML form. It is a plain pointer, so each fixture wraps its
// first literal in std::string before adding it; two char pointers cannot be added.
const char* kHead = "x='20' y='21'";

// A whole record is the 22-byte head followed by the body of its type. The button's 27 body bytes
// therefore make the 49 that its fixture gives as length.
Bytes record(uint8_t type, const Bytes& body) {
  Bytes b = head(type);
  // Byte by byte: the optimiser sees an insert after the 22 bytes as out of bounds.
  for (uint8_t x : body) b.push_back(x);
  return b;
}

// One row of the table test. The XML and the bytes describe the same record independently, so the
// compiler is checked against the bytes and the decoder is then run on the bytes rather than on
// compiler output.
struct Fixture {
  const char* name;
  std::string xml;
  Bytes bytes;
  // Written out by hand and compared with both bytes.size() and the length the decoder reports, so
  // a miscounted fixture shows up as well as a decoder that takes too much or too little.
  size_t length;  // what the record takes
  // Looks at the body fields only; id, type, x and y are the same for all fixtures and are checked
  // by the test itself.
  std::function<void(const KZFGadgetDefinition&)> check;
};

// The layout table of the form tests holds entry * 2 at entry e (entry 14: 28).
std::vector<Fixture> fixtures() {
  using D = const KZFGadgetDefinition&;
  // Every id attribute must be 256 plus the type in the record() call beside it, since head()
  // derives the id from the type: 257 is 0x101 for type 1. String numbers appear in the bytes as
  // two bytes, so 3001 is 0x0B, 0xB9.
  return {
      {"button", std::string("<button id='257' ") + kHead +
                     " text='3001' normal='1,2,3' normalAlpha='200' pressed='4,5,6' pressedAlpha='201'"
                     " focused='7,8,9' focusedAlpha='202' font='146' minWidth='14'/>",
       record(1, {0x0B, 0xB9, 0, 1, 0, 2, 0, 3, 200, 0, 4, 0, 5, 0, 6, 201, 0, 7, 0, 8, 0, 9, 202, 0, 146, 0, 14}), 49,
       [](D d) {
         // Building a u16string from a null pointer is not allowed, so a string compared this way
         // has to be one that SetUp adds.
         EXPECT_EQ(std::u16string(d.button.text.get()), u"Play");
         EXPECT_EQ(d.button.pressed.blobs[2], 6);
         EXPECT_EQ(d.button.focused.alpha, 202);
         EXPECT_EQ(d.button.font, 146);
         // minWidth is a layout entry and is looked up, 14 giving 28, whereas the font above is a
         // plain number and stays 146.
         EXPECT_EQ(d.button.minWidth, 28);
       }},
      {"slider bar", std::string("<sliderbar id='258' ") + kHead +
                         " track='10' trackAlpha='100' focusedTrack='none' focusedTrackAlpha='101' knob='11' step='25'/>",
       record(2, {0, 10, 100, 0xFF, 0xFF, 101, 0, 11, 25}), 31,
       [](D d) {
         // The XML word none is written as 0xFFFF and comes back as KZF_NONE, while the alpha that
         // follows it is still stored.
         EXPECT_EQ(d.sliderbar.focusedTrackBlob, KZF_NONE);
         EXPECT_EQ(d.sliderbar.knobBlob, 11);
         EXPECT_EQ(d.sliderbar.step, 25);
       }},
      {"label", std::string("<label id='259' ") + kHead + " text='3002' width='30' height='none' font='1'/>",
       record(3, {0x0B, 0xBA, 0, 30, 0xFF, 0xFF, 0, 1}), 30,
       [](D d) {
         EXPECT_EQ(d.label.text, nullptr);  // string 3002 does not exist
         EXPECT_EQ(d.label.width, 60);
         EXPECT_EQ(d.label.height, KZF_NONE);  // automatic
       }},
      {"check box", std::string("<checkbox id='260' ") + kHead +
                        " text='3003' radioGroup='7' normalUnchecked='20' normalChecked='21' normalAlpha='150'"
                        " focusedUnchecked='22' focusedChecked='23' focusedAlpha='151' gap='none' width='none'"
                        " height='19' font='146' style='1'/>",
       record(4, {0x0B, 0xBB, 0, 7, 0, 20, 0, 21, 150, 0, 22, 0, 23, 151, 0xFF, 0xFF, 0xFF, 0xFF, 0, 19, 0, 146, 1}),
       45,
       [](D d) {
         EXPECT_EQ(d.checkbox.radioGroup, 7);
         EXPECT_EQ(d.checkbox.focusedChecked, 23);
         EXPECT_EQ(d.checkbox.gap, 0);  // 0xFFFF is 0 here
         // The same 0xFFFF that gave 0 for the gap stays KZF_NONE here, so the two neighbouring
         // fields cannot share one rule for none.
         EXPECT_EQ(d.checkbox.width, KZF_NONE);
         EXPECT_EQ(d.checkbox.height, 38);
         EXPECT_EQ(d.checkbox.style, 1);
       }},
      {"text entry", std::string("<textentry id='261' ") + kHead +
                         " text='3004' maxLength='10' width='21' normal='30,31,32' normalAlpha='180'"
                         " focused='33,34,35' focusedAlpha='181' caret='36' filter='3' font='146'/>",
       record(5, {0x0B, 0xBC, 0, 10, 0, 21, 0, 30, 0, 31, 0, 32, 180, 0, 33, 0, 34, 0, 35, 181, 0, 36, 3, 0, 146}), 47,
       [](D d) {
         EXPECT_EQ(d.textEntry.maxLength, 10);
         // Entry 21 gives 42. The maxLength before it is a count and is not looked up in the
         // layout table.
         EXPECT_EQ(d.textEntry.width, 42);
         EXPECT_EQ(d.textEntry.focused.blobs[0], 33);
         EXPECT_EQ(d.textEntry.caretBlob, 36);
         EXPECT_EQ(d.textEntry.filter, 3);
       }},
      {"keyboard", std::string("<keyboard id='262' ") + kHead +
                       " columns='10' rows='4' cellWidth='24' cellHeight='25' font='1'>"
                       "<key column='0' row='0' lower=\"'a'\" normal='40' cursor='41' cursorAlpha='128'"
                       " pressed='42' pressedAlpha='64'/>"
                       "<key column='1' row='0' lower=\"'b'\" upper=\"'B'\" normal='43' cursor='44'"
                       " cursorAlpha='128' pressed='45' pressedAlpha='64'/></keyboard>",
       record(6, {10, 4, 0, 24, 0, 25, 0, 1, 2,                              //
                  0, 0, 'a', 0, 0, 40, 255, 0, 41, 128, 0, 42, 64,          //
                  1, 0, 'b', 'B', 0, 43, 255, 0, 44, 128, 0, 45, 64}),
       31 + 2 * 13,
       [](D d) {
         EXPECT_EQ(d.keyboard.cellHeight, 50);
         // The key count is byte 8 of the body, and each key takes 13 bytes after it. The
         // assertion guards the indexing below; it leaves only this lambda, so the loop over the
         // fixtures carries on.
         ASSERT_EQ(d.keyboard.keys.size(), 2u);
         EXPECT_EQ(d.keyboard.keys[1].column, 1);
         // The first key has no upper attribute and its byte is 0; this one has 'B'. Neither key
         // names a normal alpha, and the compiler fills in 255 for both.
         EXPECT_EQ(d.keyboard.keys[1].upper, 'B');
         EXPECT_EQ(d.keyboard.keys[1].pressedBlob, 45);
         EXPECT_EQ(d.keyboard.keys[0].cursorAlpha, 128);
       }},
      {"graphic", std::string("<graphic id='263' ") + kHead + " blob='50' width='none' height='40'/>",
       record(7, {0, 50, 255, 0xFF, 0xFF, 0, 40}), 29,
       [](D d) {
         EXPECT_EQ(d.graphic.blob, 50);
         // The XML gives no alpha, so this is the compiler's default, written into the record as
         // 255.
         EXPECT_EQ(d.graphic.alpha, 255);
         EXPECT_EQ(d.graphic.height, 80);
       }},
      {"URL", std::string("<url id='264' ") + kHead +
                  " width='none' font='1' normalColour='0,0,255' focusedColour='255,0,0' pressedColour='0,255,0'"
                  " displayText='3005' address='3006' noWebText='none'/>",
       record(8, {0xFF, 0xFF, 0, 1, 0, 0, 255, 255, 0, 0, 0, 255, 0, 0x0B, 0xBD, 0x0B, 0xBE, 0xFF, 0xFF}), 41,
       [](D d) {
         EXPECT_EQ(d.url.width, KZF_NONE);
         EXPECT_EQ(std::u16string(d.url.address.get()), u"https://example.org/");
         EXPECT_EQ(d.url.noWebText, nullptr);
         // Palette indices: three different colours give three different indices.
         EXPECT_NE(d.url.normalColour, d.url.focusedColour);
         // The three colours take three bytes each in the record, in the order normal, focused,
         // pressed, but decode to one index each. The test compares them with one another because
         // the index values depend on the palette.
         EXPECT_NE(d.url.focusedColour, d.url.pressedColour);
       }},
      {"list", std::string("<list id='265' ") + kHead +
                   " width='30' height='31' outlineAlpha='10' outlineColour='1,2,3' backgroundAlpha='20'"
                   " backgroundColour='4,5,6' highlightAlpha='30' highlightColour='255,255,255' flags='2'"
                   " rowHeight='16' upArrow='60' upArrowPressed='61' downArrow='62' downArrowPressed='63'"
                   " arrowAlpha='70' trackAlpha='80' trackColour='10,11,12' thumbAlpha='90' thumbColour='13,14,15'/>",
       record(9, {0, 30, 0, 31, 10, 1, 2, 3, 20, 4, 5, 6, 30, 255, 255, 255, 2, 0, 16,  //
                  0, 60, 0, 61, 0, 62, 0, 63, 70, 80, 10, 11, 12, 90, 13, 14, 15}),
       58,
       [](D d) {
         EXPECT_EQ(d.list.height, 62);
         // Three colour bytes become one 16-bit value: 31 in the top five bits, 63 in the middle
         // six and 31 in the low five give 0xFFFF.
         EXPECT_EQ(d.list.highlightColour, 0xFFFF);  // white in RGB565
         EXPECT_EQ(d.list.rowHeight, 32);
         // The scroll part is 17 bytes: four blobs, the arrow alpha, then an alpha and a colour
         // for the track and for the thumb. The list, scroll text and table records all carry it
         // in this order.
         EXPECT_EQ(d.list.scroll.downArrowPressed, 63);
         EXPECT_EQ(d.list.scroll.thumbAlpha, 90);
       }},
      {"timer", std::string("<timer id='266' ") + kHead +
                    " width='none' height='none' font='1' duration='90' flags='1' token='3007' template='3008'/>",
       record(10, {0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 0, 0, 0, 90, 1, 0x0B, 0xBF, 0x0B, 0xC0}), 37,
       [](D d) {
         // The duration takes four bytes where most other numbers take two, and it is not a layout
         // entry: 90 stays 90.
         EXPECT_EQ(d.timer.duration, 90u);
         EXPECT_EQ(d.timer.flags, 1);
         // Token 3007 is a string SetUp adds; template 3008 is not, and the record must still
         // decode.
         EXPECT_EQ(std::u16string(d.timer.token.get()), u"%d");
       }},
      {"scroll text", std::string("<scrolltext id='267' ") + kHead +
                          " text='3009' width='30' height='31' font='1' outlineAlpha='10' outlineColour='1,2,3'"
                          " backgroundAlpha='20' backgroundColour='4,5,6' upArrow='60' upArrowPressed='61'"
                          " downArrow='62' downArrowPressed='63' arrowAlpha='70' trackAlpha='80'"
                          " trackColour='10,11,12' thumbAlpha='90' thumbColour='13,14,15'/>",
       record(11, {0x0B, 0xC1, 0, 30, 0, 31, 0, 1, 10, 1, 2, 3, 20, 4, 5, 6,  //
                   0, 60, 0, 61, 0, 62, 0, 63, 70, 80, 10, 11, 12, 90, 13, 14, 15}),
       55,
       [](D d) {
         EXPECT_EQ(d.scrollText.width, 60);
         EXPECT_EQ(d.scrollText.backgroundAlpha, 20);
         EXPECT_EQ(d.scrollText.scroll.upArrow, 60);
         EXPECT_EQ(d.scrollText.scroll.trackAlpha, 80);
       }},
      {"table", std::string("<table id='268' ") + kHead +
                    " width='30' height='none' outlineAlpha='10' outlineColour='1,2,3' backgroundAlpha='20'"
                    " backgroundColour='4,5,6' highlightAlpha='30' highlightColour='7,8,9' upArrow='60'"
                    " upArrowPressed='61' downArrow='62' downArrowPressed='63' arrowAlpha='70' trackAlpha='80'"
                    " trackColour='10,11,12' thumbAlpha='90' thumbColour='13,14,15' flags='2' visibleRows='5'"
                    " font='1'><column width='60'/><column width='40' align='2' flags='1'/></table>",
       record(12, {0, 30, 0xFF, 0xFF, 10, 1, 2, 3, 20, 4, 5, 6, 30, 7, 8, 9,  //
                   0, 60, 0, 61, 0, 62, 0, 63, 70, 80, 10, 11, 12, 90, 13, 14, 15, 2, 5, 0, 1, 2,
                   60, 0, 0, 40, 2, 1}),
       60 + 2 * 3,
       [](D d) {
         EXPECT_EQ(d.table.height, KZF_NONE);
         EXPECT_EQ(d.table.visibleRows, 5);
         ASSERT_EQ(d.table.columns.size(), 2u);
         // A column width is a percentage held in one byte and is not looked up, so 40 stays 40.
         // The first column leaves out align and flags, which the compiler writes as 0.
         EXPECT_EQ(d.table.columns[1].widthPercent, 40);
         EXPECT_EQ(d.table.columns[1].alignment, 2);
         EXPECT_EQ(d.table.columns[1].flags, 1);
       }},
      {"spinner", std::string("<spinner id='269' ") + kHead +
                      " text='3001' normal='1,2,3' normalAlpha='200' pressed='4,5,6' pressedAlpha='201'"
                      " focused='7,8,9' focusedAlpha='202' font='146' minWidth='none' maxIndex='9'/>",
       record(13, {0x0B, 0xB9, 0, 1, 0, 2, 0, 3, 200, 0, 4, 0, 5, 0, 6, 201, 0, 7, 0, 8, 0, 9, 202, 0, 146, 0xFF, 0xFF,
                   9}),
       50,
       [](D d) {
         EXPECT_EQ(d.spinner.minWidth, KZF_NONE);
         // The spinner body is the button body with this one byte added at the end, which makes
         // its record 50 bytes instead of 49.
         EXPECT_EQ(d.spinner.maxIndex, 9);
         EXPECT_EQ(d.spinner.normal.blobs[1], 2);
       }},
      {"group", std::string("<group id='270' ") + kHead +
                    " frame='1,2,3,4,5,6,7,8' frameAlpha='255' titleFont='none' titleAlpha='0' title='none'"
                    " backgroundAlpha='128' backgroundColour='1,2,3' width='30' height='none'/>",
       record(14, {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 255, 0xFF, 0xFF, 0, 0xFF, 0xFF, 128, 1, 2, 3, 0, 30,
                   0xFF, 0xFF, 0, 0}),
       54,
       [](D d) {
         EXPECT_EQ(d.group.frameBlobs[7], 8);
         EXPECT_EQ(d.group.backgroundAlpha, 128);
         EXPECT_EQ(d.group.width, 60);
         EXPECT_EQ(d.group.height, KZF_NONE);
         // The child count is the last byte of the group's 54. Child records are not part of that
         // length; they follow the group as records of their own.
         EXPECT_EQ(d.group.childCount, 0);
       }},
      {"divider", std::string("<divider id='271' ") + kHead + " left='70' middle='71' right='72' alpha='200'/>",
       record(15, {0, 70, 0, 71, 0, 72, 200}), 29,
       [](D d) {
         EXPECT_EQ(d.divider.middle, 71);
         EXPECT_EQ(d.divider.alpha, 200);
       }},
  };
}

class RecordTest : public GadgetTest {
 public:
  // The base class is set up first because addString stores into the inherited source. Other
  // string numbers used by the fixtures are left out on purpose of the label check, which expects
  // null for 3002.
  void SetUp() override {
    GadgetTest::SetUp();
    addString(3001, "Play");
    addString(3006, "https://example.org/");
    addString(3007, "%d");
  }
  void addString(uint16_t id, const std::string& text) {
    // The characters are stored as they are, without a terminator. The checks read them back as
    // 16-bit text.
    source->items[{KZ_RESOURCE_STRING, id}] = Bytes(text.begin(), text.end());
  }
  // The content size matters for special metrics such as centre and right; positions given as
  // ordinary entries do not depend on it.
  KZFRecordContext context(uint16_t width = 100, uint16_t height = 60) {
    KZFRecordContext c;
    c.contentWidth = width;
    c.contentHeight = height;
    return c;
  }
  // Opens form 1200 from the bytes; the form, or null when it was refused.
  CKZFForm* open(const Bytes& bytes) {
    addForm(1200, bytes);
    auto* f = new CKZFForm();
    if (stack().pushForm(1200, std::unique_ptr<CKZFForm>(f), 0) != 0) return nullptr;
    return f;
  }
};

TEST_F(RecordTest, EveryTypeCompiledByteForByteAndDecodedWithItsLength) {
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(f.name);
    formc_test::Compiled c = compileForms(dialogWith(f.xml));
    ASSERT_EQ(c.status, 0) << c.message;
    // Without at least one byte after the header, the iterators built below could lie outside the
    // vector.
    ASSERT_GT(c.bytes.size(), kDialogHeaderSize);
    // The last two bytes of the header are the gadget count, here 1. Everything after them is the
    // record.
    EXPECT_EQ(Bytes(c.bytes.begin() + kDialogHeaderSize - 2, c.bytes.begin() + kDialogHeaderSize), (Bytes{0, 1}));
    const Bytes compiled(c.bytes.begin() + kDialogHeaderSize, c.bytes.end());
    EXPECT_EQ(compiled, f.bytes);
    EXPECT_EQ(f.bytes.size(), f.length);

    KZFGadgetDefinition d;
    size_t length = 0;
    // Exactly the record's bytes are offered, so a decoder that wanted one more would fail here.
    ASSERT_EQ(KZFDecodeGadgetRecord(f.bytes.data(), f.bytes.size(), context(), d, length), 0);
    EXPECT_EQ(length, f.length);
    EXPECT_EQ(d.id, 0x100 + f.bytes[2]);
    EXPECT_EQ(d.type, f.bytes[2]);
    EXPECT_EQ(d.x.position, 40);
    EXPECT_EQ(d.y.position, 42);
    f.check(d);

    // The whole form opens; a copy one byte short is refused and leaves no form behind.
    CKZFForm* whole = open(c.bytes);
    ASSERT_NE(whole, nullptr);
    // Only groups are counted as children, so the form made from the group fixture has one and the
    // others have none.
    EXPECT_EQ(whole->getGadgets()->getChildCount(), f.bytes[2] == KZFGadgetFormat::kGroup ? 1 : 0);
    stack().closeForm(1200);
    stack().update();
    EXPECT_EQ(open(Bytes(c.bytes.begin(), c.bytes.end() - 1)), nullptr);
    // The complete form has been closed and the stack updated before the short copy is tried, so
    // this covers both: neither the closed form nor the refused one may remain.
    EXPECT_EQ(stack().formCount(), 1u);  // the test's own form only
  }
}

TEST_F(RecordTest, SpecialMetricsTakeTheContentSize) {
  struct Case {
    const char* x;
    const char* y;
    int16_t px, py;
  } cases[] = {
      {"centre", "middle", 100, 50}, {"right", "bottom", 200, 100}, {"0xFFF3", "0xFFF2", 0, 0}, {"left", "top", 0, 0},
  };
  // With a content size of 200 by 100, centre is 100 and middle is 50, while right and bottom give
  // the full 200 and 100 without taking off the gadget's own size. The unequal sides would reveal
  // swapped axes.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.x) + " " + c.y);
    formc_test::Compiled compiled =
        compileForms(dialogWith(std::string("<divider id='1' x='") + c.x + "' y='" + c.y + "'/>"));
    ASSERT_EQ(compiled.status, 0) << compiled.message;
    KZFGadgetDefinition d;
    size_t length = 0;
    ASSERT_EQ(KZFDecodeGadgetRecord(compiled.bytes.data() + kDialogHeaderSize, compiled.bytes.size() - kDialogHeaderSize,
                                    context(200, 100), d, length),
              0);
    EXPECT_EQ(d.x.position, c.px);
    EXPECT_EQ(d.y.position, c.py);
    EXPECT_EQ(d.x.relative, 0);
  }
  // A relative offset is always an entry: the same number is the entry's value.
  formc_test::Compiled rel = compileForms(dialogWith(
      "<divider id='1' x='10' y='10'/><divider id='2' x='5' xAnchor='1' xMode='right' y='form_margin' yAnchor='1'"
      " yMode='bottom'/>"));
  ASSERT_EQ(rel.status, 0) << rel.message;
  KZFGadgetDefinition d;
  size_t length = 0;
  // The first divider takes 29 bytes, so the second starts 29 after the header, and 29 is also all
  // that is left for it.
  ASSERT_EQ(KZFDecodeGadgetRecord(rel.bytes.data() + kDialogHeaderSize + 29, 29, context(200, 100), d, length), 0);
  EXPECT_EQ(d.x.relative, 1);
  EXPECT_EQ(d.x.anchorId, 1);
  EXPECT_EQ(d.x.mode, 2);
  // Entry 5 gives 10. The offset is kept apart from the anchor and mode, and the decoder does not
  // need the anchor gadget itself to read it.
  EXPECT_EQ(d.x.offset, 10);
  EXPECT_EQ(d.y.mode, 4);
  EXPECT_EQ(d.y.offset, 8);  // entry 4, form_margin
}

TEST_F(RecordTest, GroupsHoldTheirChildrenAndNestAtMostEightDeep) {
  // A group of two groups, the first holding a label (decoded, then skipped), the second empty.
  formc_test::Compiled c = compileForms(dialogWith(
      "<group id='1' x='0' y='0' width='30'><group id='2' x='0' y='0'><label id='3' x='0' y='0' font='1'/></group>"
      "<group id='4' x='0' y='0'/></group><divider id='5' x='0' y='0'/>"));
  ASSERT_EQ(c.status, 0) << c.message;
  // Children follow their group directly, depth first: outer group, group 2, its label, group 4,
  // then the divider, with no padding or end mark between them.
  EXPECT_EQ(c.bytes.size(), kDialogHeaderSize + 54 + 54 + 30 + 54 + 29);
  CKZFForm* f = open(c.bytes);
  ASSERT_NE(f, nullptr);
  CKZFGadgetHandler* root = f->getGadgets();
  EXPECT_EQ(root->getChildCount(), 1);
  auto* outer = dynamic_cast<CKZFGadgetHandler*>(root->getGadgetById(1));
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->getChildCount(), 2);
  // The search goes down through the groups, since group 4 lies inside group 1 and not directly
  // under the root. The label is not found because no widget was made for it.
  EXPECT_NE(root->getGadgetById(4), nullptr);
  EXPECT_EQ(root->getGadgetById(3), nullptr);
  // The outer group's width is entry 30, which gives 60.
  EXPECT_EQ(outer->m_contentWidth, 60);
  EXPECT_EQ(outer->getRootHandler(), root);
  // Every widget gets the form's margin, layout entry 4 (8 here), not its font (291).
  EXPECT_EQ(outer->m_margin, 8);
  EXPECT_EQ(outer->m_highlightColour, f->m_gadgetColour);

  // Eight groups inside one another open; a ninth refuses the form, and so does a record nested a
  // thousand deep.
  auto nested = [](int depth) {
    Bytes body;
    for (int i = 0; i < depth; ++i) {
      // Every group announces one child except the innermost, which announces none. The data is
      // thus complete at any depth, and the depth alone can be the reason for a refusal.
      Bytes g = record(14, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                            0xFF, 0, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0,
                            uint8_t(i + 1 < depth ? 1 : 0)});
      // The id is replaced by the loop index so that no two groups share one. It needs both bytes,
      // as a depth of 1000 goes past 255.
      g[0] = uint8_t(i >> 8);
      g[1] = uint8_t(i);
      body.insert(body.end(), g.begin(), g.end());
    }
    FormHeader h;
    // The form counts only its top-level records; nested groups are counted by their parents.
    h.gadgetCount = 1;
    Bytes form = h.build();
    form.insert(form.end(), body.begin(), body.end());
    return form;
  };
  EXPECT_NE(open(nested(8)), nullptr);
  EXPECT_EQ(open(nested(9)), nullptr);
  EXPECT_EQ(open(nested(1000)), nullptr);
}

TEST_F(RecordTest, AnUnknownTypeEndsTheRecords) {
  // Records of types 14, 0 and 14: only the first group is made, and nothing after the unknown
  // record is read (here a record cut short, which would refuse the form).
  Bytes group = record(14, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                            0xFF, 0xFF, 0, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0});
  // Type 0 with ten zero bytes after the head. The length of a record follows from its type, so
  // there is no way to step over this one to the next.
  Bytes unknown = record(0, Bytes(10, 0));
  FormHeader h;
  h.gadgetCount = 3;
  Bytes form = h.build();
  form.insert(form.end(), group.begin(), group.end());
  form.insert(form.end(), unknown.begin(), unknown.end());
  // Only 30 of the group's 54 bytes are added. If the loop went on to this third record, the form
  // would be refused instead of opening with one group.
  form.insert(form.end(), group.begin(), group.begin() + 30);
  CKZFForm* f = open(form);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->getGadgets()->getChildCount(), 1);
  EXPECT_NE(f->getGadgets()->getGadgetById(0x010E), nullptr);
}

TEST_F(RecordTest, HostileCountsAndEntriesAreRefused) {
  Bytes divider = record(15, {0, 70, 0, 71, 0, 72, 200});
  auto form = [](uint16_t count, const std::vector<Bytes>& records) {
    FormHeader h;
    h.gadgetCount = count;
    Bytes b = h.build();
    for (const Bytes& r : records) b.insert(b.end(), r.begin(), r.end());
    return b;
  };
  // Returns a changed copy of the good divider, so each case built with it differs from a valid
  // record in a single field. The offsets are those of head().
  auto edited = [&](size_t at, std::vector<uint8_t> bytes) {
    Bytes r = divider;
    for (size_t i = 0; i < bytes.size(); ++i) r[at + i] = bytes[i];
    return r;
  };
  // The count byte says three keys, which need 39 bytes, but only the 13 of one key follow.
  Bytes keyboard = record(6, {10, 4, 0, 24, 0, 25, 0, 1, 3, 0, 0, 'a', 0, 0, 40, 255, 0, 41, 128, 0, 42, 64});
  Bytes table = record(12, Bytes(38, 0));
  // The body is 38 bytes, so the record is 60 long and index 59 is its last byte, the column
  // count.
  table[59] = 1;  // one column, which is not there
  Bytes label = record(3, {0, 0, 0x01, 0x98, 0xFF, 0xFF, 0, 1});  // width entry 408
  struct Case {
    const char* name;
    Bytes bytes;
  };
  std::vector<Case> cases = {
      {"a count of two over one record", form(2, {divider})},
      {"a record cut inside its head", form(1, {Bytes(divider.begin(), divider.begin() + 12)})},
      {"an x entry of 408", form(1, {edited(6, {0x01, 0x98})})},
      {"a relative offset of entry 0xFFF1", form(1, {edited(3, {0x80, 0, 1, 0xFF, 0xF1})})},
      {"a y entry of 0xFFEF", form(1, {edited(11, {0xFF, 0xEF})})},
      {"a body metric of entry 408", form(1, {label})},
      {"keys past the end", form(1, {keyboard})},
      {"columns past the end", form(1, {table})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(open(c.bytes), nullptr);
  }
  // The unedited divider opens, which shows that the refusals above come from the edits and not
  // from the record or the form header they are built on.
  EXPECT_NE(open(form(1, {divider})), nullptr);
}

}  // namespace
