// Forms: the 'aFRM' header and its refusals, the chrome choice with extension data, the key and
// pen paths, cover counts, and the saved state with its version retry.
#include <gtest/gtest.h>

#include "form_test_support.h"
#include "kzf_data_stream.h"
#include "kzf_form_core.h"

namespace {

using namespace form_test;

// Records its hooks; optionally handles keys or pens.
struct Probe : CKZFForm {
  // Order matters here: tests compare the whole list or its last entry, so a hook that runs twice
  // or out of turn shows up. Entries look like "event2", "key27/0", "pen1@5,10" and "any1t", where
  // the closing t marks a pen event in the title.
  std::vector<std::string> seen;
  KZFFormEvent opened;
  Bytes openedData;
  // Both answers start as not handled, so by default the form's own key and pen handling runs
  // after the hook. A test sets KZF_HANDLED to cut that off.
  KZFResult keyAnswer = KZF_NOT_HANDLED;
  KZFResult penAnswer = KZF_NOT_HANDLED;
  KZFResult onEvent(KZFFormEvent* e) override {
    seen.push_back("event" + std::to_string(e->type));
    if (e->type == KZF_FORM_OPENED) {
      opened = *e;
      // The bytes are copied because the test looks at them after the hook has returned. A form
      // without extra data passes null, which leaves openedData empty.
      if (e->data) openedData.assign(e->data, e->data + e->length);
    }
    return KZF_NOT_HANDLED;
  }
  KZFResult onKey(KZFKeyEvent* e) override {
    seen.push_back("key" + std::to_string(e->key) + "/" + std::to_string(e->navigation));
    return keyAnswer;
  }
  KZFResult onPen(KZFPenEvent* e) override {
    seen.push_back("pen" + std::to_string(e->type) + "@" + std::to_string(e->x) + "," + std::to_string(e->y));
    return penAnswer;
  }
  KZFResult onPenAny(KZFPenEvent* e, uint8_t inTitle) override {
    seen.push_back("any" + std::to_string(e->type) + (inTitle ? "t" : ""));
    return KZF_NOT_HANDLED;
  }
};

class FormOpenTest : public FormTest {};

TEST_F(FormOpenTest, HeaderFieldsReachTheForm) {
  // Values checked below but not set here, such as the alphas 200, 190 and 180, are the defaults
  // of FormHeader. Changing those defaults changes this test.
  FormHeader fields;
  fields.frame[0] = 0x1234;
  fields.titleBar[2] = 0x0BCD;
  fields.titleFont = 291;
  fields.menuId = 20;
  addForm(1100, fields.build());
  // The stack takes ownership through the unique_ptr; the raw pointer stays usable until an update
  // removes the form. The other tests hold their forms the same way.
  auto* f = new Probe();
  ASSERT_EQ(stack().pushForm(1100, std::unique_ptr<CKZFForm>(f), 77), 0);
  EXPECT_EQ(f->m_id, 1100);
  EXPECT_EQ(f->m_userData, 77u);
  EXPECT_EQ(f->m_frameBlobs[0], 0x1234);
  EXPECT_EQ(f->m_frameAlpha, 200);
  EXPECT_EQ(f->m_titleBarBlobs[2], 0x0BCD);
  EXPECT_EQ(f->m_titleBarAlpha, 190);  // byte 23
  EXPECT_EQ(f->m_titleFont, 291);
  EXPECT_EQ(f->m_titleAlpha, 180);
  EXPECT_EQ(f->m_backgroundColour, 0xF800);
  EXPECT_EQ(f->m_gadgetColour, 0x07E0);
  EXPECT_EQ(f->m_gadgetAlpha, 170);
  EXPECT_EQ(f->m_font, 291);  // layout [12]
  EXPECT_EQ(f->m_menuId, 20);
  EXPECT_NE(dynamic_cast<CKZFFormCoreStandard*>(f->m_pCore.get()), nullptr);
  // Dialog content of layout [10] x layout [11], centred on the 320 x 320 screen.
  EXPECT_EQ(f->m_contentWidth, 100);
  EXPECT_EQ(f->m_contentHeight, 60);
  // Centring gives (320 - 100) / 2 = 110 across and (320 - 60) / 2 = 130 down. The pen tests rely
  // on this same origin.
  EXPECT_EQ(f->m_contentX, 110);
  EXPECT_EQ(f->m_contentY, 130);
  EXPECT_EQ(f->m_coverCount, 0);
  // Opening comes first, then the activation that follows from being on top. Both happen inside
  // pushForm.
  EXPECT_EQ(f->seen, (std::vector<std::string>{"event0", "event2"}));
}

TEST_F(FormOpenTest, FullScreenChromeTakesItsExtensionAndPassesTheRest) {
  FormHeader fields;
  // Flags 7 selects the CKZFFormCoreIForm chrome, which the cast below confirms.
  fields.flags = 7;
  fields.extension.assign(45, 0);
  fields.extension[3] = 0xFF;  // no background blob
  fields.extension[4] = 0xFF;
  // The chrome takes the first 45 extension bytes for itself, so these three are what is left for
  // the form. They must arrive with the opened event, without any of the chrome's bytes in front.
  fields.extension.insert(fields.extension.end(), {0xA1, 0xB2, 0xC3});
  addForm(1010, fields.build());
  auto* f = new Probe();
  ASSERT_EQ(stack().pushForm(1010, std::unique_ptr<CKZFForm>(f), 0), 0);
  auto* core = dynamic_cast<CKZFFormCoreIForm*>(f->m_pCore.get());
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(core->m_backgroundBlob, 0xFFFF);
  EXPECT_EQ(f->openedData, (Bytes{0xA1, 0xB2, 0xC3}));
  // The content fills the screen although the header still names the layout entries that gave 100
  // x 60 in the dialog test.
  EXPECT_EQ(f->m_contentWidth, 320);
  EXPECT_EQ(f->m_contentHeight, 320);
  EXPECT_EQ(f->m_contentX, 0);
}

TEST_F(FormOpenTest, AutoHeightFollowsTheWidgets) {
  FormHeader fields;
  // 0xFFFF is not looked up in the layout table; it asks for a height computed from the widgets.
  // Other values outside the table, such as 500 below, are refused.
  fields.heightEntry = 0xFFFF;
  addForm(1200, fields.build());
  auto* f = new Probe();
  ASSERT_EQ(stack().pushForm(1200, std::unique_ptr<CKZFForm>(f), 0), 0);
  EXPECT_EQ(f->m_autoHeight, 1);
  EXPECT_EQ(f->m_contentHeight, 0);  // no widgets, no height
}

TEST_F(FormOpenTest, MalformedResourcesAreRefused) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  FormHeader good;
  Bytes header = good.build();
  FormHeader longExtension;
  longExtension.flags = 1;
  longExtension.extension = {1, 2, 3};
  Bytes overrun = longExtension.build();
  // The two length bytes follow the 45 fixed bytes, high byte first, so byte 46 is the low one.
  // The length goes from 3 to 200 while the resource keeps its size.
  overrun[46] = 200;  // claims 200 extension bytes
  FormHeader shortIForm;
  shortIForm.flags = 7;
  // One byte short of the 45 that the full-screen chrome needs.
  shortIForm.extension.assign(44, 0);
  FormHeader wideEntry;
  // The constant is a count, so used as an index it is the first one past the end of the table.
  wideEntry.widthEntry = KZF_LAYOUT_ENTRIES;
  FormHeader tallEntry;
  tallEntry.heightEntry = 500;
  FormHeader fontEntry;
  fontEntry.fontEntry = 408;
  std::vector<Case> cases = {
      {"empty", {}},
      {"header cut at 44", Bytes(header.begin(), header.begin() + 44)},
      {"no font, focus and count", Bytes(header.begin(), header.begin() + 45)},
      {"extension past the end", overrun},
      {"full-screen extension under 45 bytes", shortIForm.build()},
      {"width entry outside the table", wideEntry.build()},
      {"height entry outside the table", tallEntry.build()},
      {"font entry outside the table", fontEntry.build()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    addForm(1300, c.bytes);
    // Errors are negative, and any of them will do here. The form pointer is not kept, because a
    // refused form does not stay on the stack.
    EXPECT_LT(stack().pushForm(1300, std::unique_ptr<CKZFForm>(new Probe()), 0), 0);
    EXPECT_EQ(stack().formCount(), 0u);
  }
}

TEST_F(FormOpenTest, MissingResourceAndMissingApplication) {
  EXPECT_EQ(stack().pushForm(4321, std::unique_ptr<CKZFForm>(new Probe()), 0), KZF_ERR_RESOURCE_MISSING);
  ASSERT_FALSE(app.errors.empty());
  EXPECT_EQ(app.errors.back().second, KZF_ERR_RESOURCE_MISSING);

  addForm(1100, FormHeader().build());
  // This form is opened directly and never pushed, so it has no application. Its resource was
  // added just before, which rules that out as the cause of the error.
  Probe orphan;
  EXPECT_EQ(orphan.open(1100, 0), KZF_ERR_MISSING);
}

TEST_F(FormOpenTest, EscapeNobodyTakesClosesTheForm) {
  addForm(1100, FormHeader().build());
  auto* f = new Probe();
  ASSERT_EQ(stack().pushForm(1100, std::unique_ptr<CKZFForm>(f), 0), 0);
  // The close is a side effect of nobody taking the key, so the caller still gets KZF_NOT_HANDLED.
  // The form is marked, not destroyed, which is why f can still be read below.
  EXPECT_EQ(stack().handleKey(27, 0, 1), KZF_NOT_HANDLED);
  EXPECT_EQ(f->m_closing, 1);
  // A closing form takes nothing more, and goes at the next update.
  f->seen.clear();
  EXPECT_EQ(stack().handleKey(13, 0, 1), KZF_NOT_HANDLED);
  EXPECT_TRUE(f->seen.empty());
  stack().update();
  EXPECT_EQ(stack().formCount(), 0u);
}

TEST_F(FormOpenTest, EscapeDuringStartUpEndsTheProgram) {
  // With this at 0, an untaken Escape asks the application to exit and leaves the form unmarked,
  // instead of closing the form.
  app.m_closeKeepsRunning = 0;
  addForm(1100, FormHeader().build());
  auto* f = new Probe();
  ASSERT_EQ(stack().pushForm(1100, std::unique_ptr<CKZFForm>(f), 0), 0);
  stack().handleKey(27, 0, 1);
  EXPECT_EQ(f->m_closing, 0);
  EXPECT_EQ(app.m_exitRequested, 1);
}

TEST_F(FormOpenTest, HookThatHandlesAKeyStopsIt) {
  addForm(1100, FormHeader().build());
  auto* f = new Probe();
  f->keyAnswer = KZF_HANDLED;
  ASSERT_EQ(stack().pushForm(1100, std::unique_ptr<CKZFForm>(f), 0), 0);
  // The same key closes the form in the tests above; the hook's answer alone prevents it here.
  EXPECT_EQ(stack().handleKey(27, 0, 1), KZF_HANDLED);
  EXPECT_EQ(f->m_closing, 0);
  EXPECT_EQ(stack().handleKey(261, 0, 1), KZF_HANDLED);  // the menu key without menus
}

TEST_F(FormOpenTest, PenRouting) {
  FormHeader fields;
  fields.titleFont = 5;  // no blob loaded: the title has no height, so nothing is in the title
  addForm(1100, fields.build());
  auto* f = new Probe();
  // Without this the form has not asked for pen events outside its content, and the type 64 entry
  // below depends on it.
  f->m_penOutside = 1;
  ASSERT_EQ(stack().pushForm(1100, std::unique_ptr<CKZFForm>(f), 0), 0);
  // Inside the content: coordinates relative to the content origin (110, 130).
  stack().handlePen(KZF_PEN_DOWN, 115, 140, 0);
  // 115 - 110 = 5 and 140 - 130 = 10. The last entry comes from onPen, so anything onPenAny logged
  // for this event came earlier.
  EXPECT_EQ(f->seen.back(), "pen1@5,10");
  // Outside: type 64 when the form asked for it.
  stack().handlePen(KZF_PEN_DOWN, 5, 5, 0);
  EXPECT_EQ(f->seen.back(), "pen64@-105,-125");
  // Bit 31: onPenAny only.
  f->seen.clear();
  stack().handlePen(KZF_PEN_DOWN, 115, 140, KZF_PEN_ANY_ONLY);
  // The whole list is compared, to prove that onPen was not called as well. The entry has no t
  // because the pen is not in the title.
  EXPECT_EQ(f->seen, (std::vector<std::string>{"any1"}));
}

TEST_F(FormOpenTest, DialogDragsByItsTitleClampedToTheScreen) {
  addForm(1100, FormHeader().build());
  auto* f = new Probe();
  ASSERT_EQ(stack().pushForm(1100, std::unique_ptr<CKZFForm>(f), 0), 0);
  // A title without a font still has a rectangle at the form's top-left corner.
  f->m_titleRect = KZFRect{110, 130, 100, 10};
  // The point (120, 135) lies inside the title rectangle, which spans 110 to 210 across and 130 to
  // 140 down.
  ASSERT_EQ(stack().handlePen(KZF_PEN_DOWN, 120, 135, 0), KZF_HANDLED);
  EXPECT_EQ(f->m_dragging, 1);
  // The pen moves 480 to the right, which unclamped would put the form at x = 110 + 480 = 590, off
  // the screen.
  stack().handlePen(KZF_PEN_MOVE, 600, 135, 0);  // far right: clamped
  EXPECT_EQ(f->m_formRect.x, 320 - f->m_formRect.width);
  stack().handlePen(KZF_PEN_UP, 600, 135, 0);
  EXPECT_EQ(f->m_dragging, 0);
  // The content has followed the form: 320 - 100 = 220.
  EXPECT_EQ(f->m_contentX, 320 - 100);

  // Flags bit 1 and full-screen forms do not move.
  for (int variant = 0; variant < 2; ++variant) {
    FormHeader s;
    if (variant == 0) s.flags = 2;
    addForm(uint16_t(1101 + variant), s.build());
    auto* g = new Probe();
    ASSERT_EQ(stack().pushForm(uint16_t(1101 + variant), std::unique_ptr<CKZFForm>(g), 0), 0);
    // Variant 1 keeps the default header and is made full-screen by hand after opening, so its
    // drag is refused because of this field and not because of the flags.
    if (variant == 1) g->m_fullScreen = 1;
    g->m_titleRect = KZFRect{110, 130, 100, 10};
    stack().handlePen(KZF_PEN_DOWN, 120, 135, 0);
    EXPECT_EQ(g->m_dragging, 0);
  }
}

TEST_F(FormOpenTest, CoverCountSaturates) {
  addForm(1100, FormHeader().build());
  auto* f = new Probe();
  ASSERT_EQ(stack().pushForm(1100, std::unique_ptr<CKZFForm>(f), 0), 0);
  f->seen.clear();
  // The first call takes the count from 0 to 1 and sends event3; the others just count. At 255 the
  // count stays put, where an 8-bit counter that wrapped would end at 300 - 256 = 44.
  for (int i = 0; i < 300; ++i) f->deactivate();
  EXPECT_EQ(f->m_coverCount, 255);
  EXPECT_EQ(f->seen, (std::vector<std::string>{"event3"}));
  // The 45 calls beyond the limit were not remembered, so 255 activations are enough to uncover
  // the form. The last one, from 1 to 0, sends event2.
  for (int i = 0; i < 255; ++i) f->activate();
  EXPECT_EQ(f->m_coverCount, 0);
  EXPECT_EQ(f->seen.back(), "event2");
  EXPECT_TRUE(f->hasInputFocus());
}

// A form whose own state gained a field in stream version 4.
struct Versioned : CKZFForm {
  uint32_t a = 0;
  // A default other than 0 shows whether b was left alone or overwritten by a read.
  uint32_t b = 99;
  // One method serves both reading and writing, so the order of the transfers is the layout of the
  // stream. New fields go at the end with the version that introduced them.
  KZFResult serializeState(KZFDataStream& s) override {
    if (KZFTransferU32(s, &a, 1, 1) != 0) return KZF_ERR_FAILED;
    // Only an overrun counts as failure. A stream below version 4 carries no b, and that must pass
    // with b unchanged.
    if (KZFTransferU32(s, &b, 1, 4) == KZF_ERR_OVERRUN) return KZF_ERR_FAILED;
    return 0;
  }
};

TEST_F(FormOpenTest, StateRoundTripAndVersionRetry) {
  addForm(1100, FormHeader().build());
  auto* f = new Versioned();
  ASSERT_EQ(stack().pushForm(1100, std::unique_ptr<CKZFForm>(f), 5), 0);
  f->a = 0x01020304;
  f->b = 7;
  uint32_t size = f->stateSize();
  // Empty widget handler (visible, count, focus, title) + menu id + user data + a + b.
  EXPECT_EQ(size, 1u + 2 + 2 + 2 + 2 + 4 + 4 + 4);
  // The buffer is exactly stateSize() long, so a size reported too small would make the write
  // fail.
  Bytes v4(size);
  KZFDataStream w = KZFMemoryWriter(v4.data(), size, 4);
  ASSERT_EQ(f->writeState(w), 0);

  auto fresh = [&]() {
    auto* v = new Versioned();
    // EXPECT is used because the ASSERT macros return without a value, which a lambda returning a
    // pointer cannot do.
    EXPECT_EQ(stack().pushForm(1100, std::unique_ptr<CKZFForm>(v), 0), 0);
    return v;
  };
  Versioned& g = *fresh();
  KZFDataStream r = KZFMemoryReader(v4.data(), size, 4);
  ASSERT_EQ(g.readState(r), 0);
  EXPECT_EQ(g.a, 0x01020304u);
  EXPECT_EQ(g.b, 7u);
  // The form was pushed with user data 0, so the 5 can only have come from the saved state.
  EXPECT_EQ(g.m_userData, 5u);

  // Written by an older program (version 3, no b): read from the mark with b at its default.
  Bytes v3(size);
  KZFDataStream w3 = KZFMemoryWriter(v3.data(), size, 3);
  ASSERT_EQ(f->writeState(w3), 0);
  // Trimmed to what was written. Left at full size, the spare zero bytes could be read as b and
  // the version 4 read would not run out.
  v3.resize(w3.position);
  Versioned& h = *fresh();
  // The reader is told version 4 although the bytes are version 3. That attempt runs out of data,
  // and readState starts again as version 3, which is the version left in the stream.
  KZFDataStream r3 = KZFMemoryReader(v3.data(), uint32_t(v3.size()), 4);
  ASSERT_EQ(h.readState(r3), 0);
  EXPECT_EQ(r3.version, 3);
  EXPECT_EQ(h.a, 0x01020304u);
  EXPECT_EQ(h.b, 99u);

  // Bytes of a form with widgets do not belong to this one.
  Bytes other = v4;
  // The count follows the one visible byte and is stored high byte first, so byte 2 is its low
  // byte.
  other[2] = 3;  // child count 3
  Versioned& k = *fresh();
  KZFDataStream ro = KZFMemoryReader(other.data(), size, 4);
  EXPECT_EQ(k.readState(ro), KZF_ERR_MISSING);
}

}  // namespace
