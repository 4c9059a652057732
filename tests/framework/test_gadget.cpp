// The gadget base in a running form: placement by anchors (hidden relative chains, odd widths,
// missing ids, cycles), what a removed gadget's neighbours inherit, focus notices, text tokens,
// and the base's saved state.
#include <gtest/gtest.h>

#include "gadget_test_support.h"

namespace {

using namespace gadget_test;

// Anchor modes.
constexpr uint16_t kLeft = 0, kCentre = 1, kRight = 2, kTop = 0, kBottom = 4;

// Places gadgets in the root of a running form and compares their rectangles, anchors, links and
// bytes with worked results. Adding a gadget places it at once, while flags changed afterwards and
// removals show in the rectangles only after a further layout pass, so the tests call layout() at
// those points. The last test needs no form: it moves counted text through memory streams alone.
class AnchorTest : public GadgetTest {};

// Each case builds its gadgets in an emptied root, and only the gadget named by id is checked. x
// and y are its resulting position.
TEST_F(AnchorTest, PlacementTable) {
  struct Case {
    const char* name;
    std::function<void(AnchorTest&)> build;
    uint16_t id;
    int16_t x, y;
  };
  // Every gadget is 10 x 10 unless the case says otherwise.
  std::vector<Case> cases = {
      {"a column: each below the one before",
       [](AnchorTest& t) {
         t.add(definition(1, absoluteAt(5), absoluteAt(10)));
         t.add(definition(2, absoluteAt(5), relativeTo(1, kBottom, 5)));
         // Gadget 1 ends at 10 + 10 = 20, so 2 starts at 25 and ends at 35, and 3 lands at 35 + 5
         // = 40.
         t.add(definition(3, absoluteAt(5), relativeTo(2, kBottom, 5)));
       },
       3, 5, 40},
      {"a hidden relative gadget passes its anchor on: the column closes up",
       [](AnchorTest& t) {
         t.add(definition(1, absoluteAt(5), absoluteAt(10)));
         t.add(definition(2, absoluteAt(5), relativeTo(1, kBottom, 5)))->m_visible = 0;
         t.add(definition(3, absoluteAt(5), relativeTo(2, kBottom, 5)));
         // Gadget 2 was hidden only after it had been added, so a new pass is needed. Gadget 3
         // then measures from 2's anchor, the bottom of 1, with its own offset: 20 + 5 = 25.
         t.root().layout();
       },
       3, 5, 25},
      {"two hidden relative gadgets in a row",
       [](AnchorTest& t) {
         t.add(definition(1, absoluteAt(5), absoluteAt(10)));
         t.add(definition(2, absoluteAt(5), relativeTo(1, kBottom, 5)))->m_visible = 0;
         t.add(definition(3, absoluteAt(5), relativeTo(2, kBottom, 5)))->m_visible = 0;
         // The walk passes 3 and 2 and stops at 1. The offsets of the hidden gadgets are dropped,
         // which gives 20 + 3 = 23 and not 20 + 5 + 5 + 3.
         t.add(definition(4, absoluteAt(5), relativeTo(3, kBottom, 3)));
         t.root().layout();
       },
       4, 5, 23},
      {"a hidden absolute gadget still serves as the reference",
       [](AnchorTest& t) {
         t.add(definition(1, absoluteAt(5), absoluteAt(10)))->m_visible = 0;
         // An absolute gadget has no anchor to pass on, so its own rectangle counts even when
         // hidden: 10 + 10 + 5 = 25.
         t.add(definition(2, absoluteAt(5), relativeTo(1, kBottom, 5)));
       },
       2, 5, 25},
      {"centre of an odd width is halved toward zero",
       [](AnchorTest& t) {
         t.add(definition(1, absoluteAt(10), absoluteAt(0)), nullptr, 21, 10);
         // 21 / 2 gives 10, so the centre is at 10 + 10 = 20.
         t.add(definition(2, relativeTo(1, kCentre, 0), absoluteAt(0)));
       },
       2, 20, 0},
      {"right edge and a negative offset",
       [](AnchorTest& t) {
         t.add(definition(1, absoluteAt(10), absoluteAt(0)), nullptr, 21, 10);
         // The right edge is at 10 + 21 = 31, and the offset of -3 brings it to 28.
         t.add(definition(2, relativeTo(1, kRight, -3), absoluteAt(0)));
       },
       2, 28, 0},
      {"an id that names no gadget places at the offset from 0",
       [](AnchorTest& t) { t.add(definition(2, relativeTo(99, kRight, 7), relativeTo(KZF_NONE, kBottom, 9))); },
       2, 7, 9},
      {"only the low byte of the mode counts",
       [](AnchorTest& t) {
         t.add(definition(1, absoluteAt(10), absoluteAt(0)), nullptr, 20, 10);
         // 0x0102 has the low byte 2, the right edge: 10 + 20 = 30.
         t.add(definition(2, relativeTo(1, 0x0102, 0), absoluteAt(0)));
       },
       2, 30, 0},
      {"hidden gadgets anchored to each other end the walk: no reference",
       [](AnchorTest& t) {
         t.add(definition(1, relativeTo(2, kRight, 1), absoluteAt(0)))->m_visible = 0;
         t.add(definition(2, relativeTo(1, kRight, 1), absoluteAt(0)))->m_visible = 0;
         t.add(definition(3, relativeTo(1, kLeft, 4), absoluteAt(0)));
         // Gadget 1 was added before 2 existed, so the circle is closed only in this pass. Without
         // a reference, 3 sits at its bare offset of 4.
         t.root().layout();
       },
       3, 4, 0},
      {"a hidden gadget anchored to itself ends the walk",
       [](AnchorTest& t) {
         t.add(definition(1, absoluteAt(0), relativeTo(1, kBottom, 2)))->m_visible = 0;
         t.add(definition(2, absoluteAt(0), relativeTo(1, kTop, 6)));
         t.root().layout();
       },
       2, 0, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases reuse the same ids, so the gadgets of the previous case must go first.
    root().removeAllGadgets();
    c.build(*this);
    CKZFGadget* g = root().getGadgetById(c.id);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->m_rect.x, c.x);
    EXPECT_EQ(g->m_rect.y, c.y);
  }
}

TEST_F(AnchorTest, RemovalHandsTheAnchorOn) {
  // Removing an absolutely placed gadget leaves the one placed against it at 0.
  add(definition(1, absoluteAt(5), absoluteAt(10)));
  add(definition(2, absoluteAt(5), relativeTo(1, kBottom, 5)));
  ASSERT_EQ(root().removeGadget(1), 0);
  CKZFGadget* two = root().getGadgetById(2);
  // The anchor is rewritten by the removal itself; the rectangle follows with the next layout.
  EXPECT_EQ(two->m_yAnchor.relative, 0);
  root().layout();
  EXPECT_EQ(two->m_rect.y, 0);

  // Removing a relatively placed one: the next takes its anchor id and keeps its own offset and mode.
  root().removeAllGadgets();
  add(definition(1, absoluteAt(5), absoluteAt(10)));
  add(definition(2, absoluteAt(5), relativeTo(1, kBottom, 5)));
  // Gadget 2 is relative in y but absolute in x, so removing it shows both outcomes on the two
  // axes of gadget 3.
  add(definition(3, relativeTo(2, kRight, 2), relativeTo(2, kTop, 7)));
  ASSERT_EQ(root().removeGadget(2), 0);
  CKZFGadget* three = root().getGadgetById(3);
  EXPECT_EQ(three->m_yAnchor.anchorId, 1);
  EXPECT_EQ(three->m_yAnchor.mode, kTop);
  EXPECT_EQ(three->m_yAnchor.offset, 7);
  // Its x anchor named 2 as well; 2's own x was absolute, so x becomes absolute at 0.
  EXPECT_EQ(three->m_xAnchor.relative, 0);
  root().layout();
  // The top of gadget 1 is at 10, and 3 keeps its own offset: 10 + 7 = 17.
  EXPECT_EQ(three->m_rect.y, 17);
  EXPECT_EQ(three->m_rect.x, 0);
  EXPECT_EQ(root().removeGadget(2), KZF_ERR_FAILED);
}

// The links are given in the order up, right, down, left. A link that named the removed gadget
// takes over that gadget's link in the same direction.
TEST_F(AnchorTest, RemovalHandsTheNavigationLinksOn) {
  add(definition(1, absoluteAt(0), absoluteAt(0), Nav{KZF_NONE, 2, 2, KZF_NONE}));
  add(definition(2, absoluteAt(20), absoluteAt(0), Nav{KZF_NONE, 3, 4, 1}));
  add(definition(3, absoluteAt(40), absoluteAt(0), Nav{KZF_NONE, KZF_NONE, KZF_NONE, 2}));
  ASSERT_EQ(root().removeGadget(2), 0);
  EXPECT_EQ(root().getGadgetNav(1, KZF_NAV_RIGHT), 3);
  // Gadget 2's down link is handed on as a plain id, although no gadget 4 exists here.
  EXPECT_EQ(root().getGadgetNav(1, KZF_NAV_DOWN), 4);
  EXPECT_EQ(root().getGadgetNav(3, KZF_NAV_LEFT), 1);
}

// Taking the focus again while already focused is reported a second time; giving it up is not
// reported.
TEST_F(AnchorTest, FocusNoticeEveryTimeTheFocusIsTaken) {
  Probe* p = add(definition(5, absoluteAt(0), absoluteAt(0)));
  form->events.clear();
  p->setFocus(1);
  p->setFocus(1);
  p->setFocus(0);
  EXPECT_EQ(form->events, (std::vector<std::string>{"focus5", "focus5"}));
  EXPECT_EQ(p->m_focused, 0);
}

TEST_F(AnchorTest, TextAndTokens) {
  Probe* p = add(definition(5, absoluteAt(0), absoluteAt(0)));
  p->replaceToken(u"%s", u"x");  // no text: nothing
  EXPECT_EQ(p->getText(), nullptr);
  struct Case {
    const char16_t *text, *token, *replacement, *expected;
  } cases[] = {
      {u"Level %d of %d", u"%d", u"12", u"Level 12 of %d"},  // the first occurrence only
      {u"no token here", u"%d", u"12", u"no token here"},
      {u"%d", u"%d", u"", u""},
  };
  for (const Case& c : cases) {
    p->setText(c.text);
    // Kept for its address only. The replacement has to allocate its result while the old buffer
    // still exists, or the same address could come back.
    const WCHAR* before = p->getText();
    p->replaceToken(c.token, c.replacement);
    EXPECT_EQ(std::u16string(p->getText()), std::u16string(c.expected));
    EXPECT_NE(p->getText(), before);  // a new buffer in every case
  }
  p->setText(nullptr);
  EXPECT_EQ(p->getText(), nullptr);
}

// A version 4 stream holds the probe's two-byte number and then one byte for the visible flag, 3
// bytes in all.
TEST_F(AnchorTest, VisibleFlagByStreamVersion) {
  Probe* p = add(definition(5, absoluteAt(0), absoluteAt(0)));
  p->m_visible = 0;
  Bytes b(3);
  KZFDataStream w = KZFMemoryWriter(b.data(), 3, 4);
  ASSERT_EQ(p->serializeState(w), 0);
  EXPECT_EQ(b, (Bytes{0, 0, 0}));
  // Streams of version 1 and 2 hold no flag: the gadget comes back visible, having read 2 bytes.
  for (uint16_t version : {1, 2}) {
    // Cleared in each round, so that the 1 checked below can only come from reading.
    p->m_visible = 0;
    KZFDataStream r = KZFMemoryReader(b.data(), 3, version);
    ASSERT_EQ(p->serializeState(r), 0);
    EXPECT_EQ(p->m_visible, 1);
    EXPECT_EQ(r.position, 2u);
  }
}

TEST(WideString, CountedTextRoundTrips) {
  Bytes b(16);
  KZFText text = KZFCopyText(u"Abc");
  KZFDataStream w = KZFMemoryWriter(b.data(), 16, 4);
  ASSERT_EQ(_TransferWideString(w, text, 1), 0);
  // The count comes first as two bytes, high byte first, then two bytes for each character: 2 + 3
  // x 2 = 8, with no terminator.
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), (Bytes{0, 3, 0, 'A', 0, 'b', 0, 'c'}));
  KZFText back = KZFCopyText(u"old");
  KZFDataStream r = KZFMemoryReader(b.data(), 8, 4);
  ASSERT_EQ(_TransferWideString(r, back, 1), 0);
  EXPECT_EQ(std::u16string(back.get()), u"Abc");
  // Length 0 reads back as no text, not as an empty one.
  Bytes zero{0, 0};
  KZFDataStream z = KZFMemoryReader(zero.data(), 2, 4);
  ASSERT_EQ(_TransferWideString(z, back, 1), 0);
  EXPECT_EQ(back, nullptr);
  // Newer than the stream: nothing moves, the text stays.
  back = KZFCopyText(u"kept");
  KZFDataStream old = KZFMemoryReader(b.data(), 8, 1);
  // The last argument is the stream version the text needs. 2 is above this stream's 1, so the
  // call returns before touching the position or the text.
  EXPECT_EQ(_TransferWideString(old, back, 2), KZF_ERR_NEWER_ELEMENT);
  EXPECT_EQ(old.position, 0u);
  EXPECT_EQ(std::u16string(back.get()), u"kept");
  // Characters cut short: an overrun, and no half-read text.
  KZFDataStream cut = KZFMemoryReader(b.data(), 5, 4);
  EXPECT_EQ(_TransferWideString(cut, back, 1), KZF_ERR_OVERRUN);
  EXPECT_EQ(back, nullptr);
}

}  // namespace
