// The gadget handler in a running form: navigation by links (tab falling back, hidden targets,
// circles that must end), focus after a removal, removals asked for from inside an event, key and
// pen routing, layout with frame, title and fitted height, the scrolling group (threshold, spring,
// coasting), and the saved state with nested groups.
#include <gtest/gtest.h>

#include <tinyxml.h>

#include "gadget_test_support.h"
#include "kz_resource_manager.h"
#include "kz_savefile.h"
#include "kzf_font_manager.h"
#include "kzf_keys.h"
#include "test_application_fakes.h"

namespace {

using namespace gadget_test;

class HandlerTest : public GadgetTest {
 protected:
  // The answer of a navigation key on the form, and the id focused afterwards.
  std::pair<KZFResult, uint16_t> press(uint16_t key) {
    const KZFResult r = form->handleKey(key, 0, 1);
    return {r, root().getFocusedId()};
  }
};

TEST_F(HandlerTest, NavigationTable) {
  struct G {
    uint16_t id;
    Nav nav;
    uint8_t visible = 1, takesFocus = 1;
  };
  struct Case {
    const char* name;
    std::vector<G> gadgets;
    uint16_t key;
    KZFResult answer;
    uint16_t focused;
  };
  const uint16_t N = KZF_NONE;
  std::vector<Case> cases = {
      {"an arrow follows its link", {{1, {N, 2, N, N}}, {2, {}}}, VK_RIGHT, KZF_HANDLED, 2},
      {"tab with an empty right link goes down from the gadget", {{1, {N, N, 3, N}}, {3, {}}}, VK_TAB, KZF_HANDLED, 3},
      {"tab goes down from where the right walk ended",
       {{1, {N, 2, 5, N}}, {2, {N, N, 4, N}, 0, 0}, {4, {}}, {5, {}}}, VK_TAB, KZF_HANDLED, 4},
      {"tab with both links empty keeps the focus and the gadget's answer", {{1, {}}, {2, {}}}, VK_TAB,
       KZF_NOT_HANDLED, 1},
      {"back tab walks left, then up", {{1, {6, N, N, N}}, {6, {}}}, KZF_KEY_BACK_TAB, KZF_HANDLED, 6},
      {"a hidden gadget that takes the focus is a target", {{1, {N, 2, N, N}}, {2, {}, 0, 1}}, VK_RIGHT,
       KZF_HANDLED, 2},
      {"a visible gadget that takes no focus is a target too", {{1, {N, 2, N, N}}, {2, {}, 1, 0}}, VK_RIGHT,
       KZF_HANDLED, 2},
      {"hidden gadgets that take no focus are passed over",
       {{1, {N, 2, N, N}}, {2, {N, 3, N, N}, 0, 0}, {3, {}}}, VK_RIGHT, KZF_HANDLED, 3},
      {"a circle of hidden gadgets that take no focus ends after 1000 links",
       {{1, {N, 2, N, N}}, {2, {N, 3, N, N}, 0, 0}, {3, {N, 2, N, N}, 0, 0}}, VK_RIGHT, KZF_NOT_HANDLED, 1},
      {"a walk back to the focused gadget refocuses it",
       {{1, {N, 2, N, N}}, {2, {N, 1, N, N}, 0, 0}}, VK_RIGHT, KZF_HANDLED, 1},
      {"a link to no gadget ends the walk", {{1, {N, 77, N, N}}}, VK_RIGHT, KZF_NOT_HANDLED, 1},
      {"Enter ends with the focused gadget's answer", {{1, {N, 2, N, N}}, {2, {}}}, VK_RETURN, KZF_NOT_HANDLED, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root().removeAllGadgets();
    int16_t x = 0;
    for (const G& g : c.gadgets) {
      Probe* p = add(definition(g.id, absoluteAt(x), absoluteAt(0), g.nav));
      p->m_visible = g.visible;
      p->takesFocus = g.takesFocus;
      x = int16_t(x + 12);
    }
    root().setFocus(1);
    form->events.clear();
    const auto [answer, focused] = press(c.key);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(focused, c.focused);
    // Every move of the focus, also back onto the same gadget, is told to the form.
    EXPECT_EQ(form->events.empty(), c.answer != KZF_HANDLED);
  }
}

TEST_F(HandlerTest, TheFocusedGadgetTakesItsKeyFirst) {
  Probe* one = add(definition(1, absoluteAt(0), absoluteAt(0), Nav{KZF_NONE, 2, KZF_NONE, KZF_NONE}));
  add(definition(2, absoluteAt(20), absoluteAt(0)));
  root().setFocus(1);
  one->keyAnswer = KZF_HANDLED;
  seen().clear();
  EXPECT_EQ(press(VK_RIGHT), std::make_pair(KZFResult(KZF_HANDLED), uint16_t(1)));
  EXPECT_EQ(seen(), (std::vector<std::string>{"key1:39n"}));
  // Keys that are no navigation, and characters, go to the children from the last added back.
  one->keyAnswer = KZF_NOT_HANDLED;
  seen().clear();
  EXPECT_EQ(form->handleKey('a', 0, 0), KZF_NOT_HANDLED);
  EXPECT_EQ(seen(), (std::vector<std::string>{"key2:97c", "key1:97c"}));
}

TEST_F(HandlerTest, RemovalMovesTheFocusOn) {
  struct Case {
    const char* name;
    std::vector<uint16_t> focusable;  // ids in order; 0 stands for a gadget that takes no focus
    uint16_t focused, removed, after;
  };
  std::vector<Case> cases = {
      {"the next focusable one after the removed", {1, 2, 3}, 2, 2, 3},
      {"wrapping to the start", {1, 2, 3}, 3, 3, 1},
      {"skipping what takes no focus", {1, 0, 3}, 1, 1, 3},
      {"the only focusable one leaves nothing focused", {0, 2, 0}, 2, 2, KZF_NONE},
      {"an unfocused one leaves the focus alone", {1, 2, 3}, 1, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root().removeAllGadgets();
    uint16_t plain = 100;
    for (uint16_t id : c.focusable) add(definition(id ? id : plain++, absoluteAt(0), absoluteAt(0)), nullptr, 10, 10, id ? 1 : 0);
    root().setFocus(c.focused);
    ASSERT_EQ(root().removeGadget(c.removed), 0);
    EXPECT_EQ(root().getFocusedId(), c.after);
    EXPECT_EQ(root().getGadgetById(c.removed), nullptr);
  }
}

TEST_F(HandlerTest, RemovingAGroupTakesTheFocusOutOfIt) {
  add(definition(1, absoluteAt(0), absoluteAt(0)));
  CKZFGadgetHandler* group = addGroup(definition(50, absoluteAt(0), absoluteAt(20)));
  add(definition(2, absoluteAt(0), absoluteAt(0)), group);
  add(definition(3, absoluteAt(0), absoluteAt(40)));
  root().setFocus(2);
  ASSERT_EQ(root().removeGadget(50), 0);
  EXPECT_EQ(root().getFocusedId(), 3);
  EXPECT_EQ(root().getGadgetById(2), nullptr);
}

TEST_F(HandlerTest, AGadgetRemovedFromItsOwnEventGoesWhenTheWalkEnds) {
  Probe* one = add(definition(1, absoluteAt(0), absoluteAt(0)));
  Probe* two = add(definition(2, absoluteAt(0), absoluteAt(20)));
  add(definition(3, absoluteAt(0), absoluteAt(40)));
  // The last child removes itself and the one before it while the keys walk the children.
  two->onKey = [&] {
    EXPECT_EQ(form->removeGadget(2), 0);
    EXPECT_EQ(form->removeGadget(1), 0);
    EXPECT_EQ(form->removeGadget(42), KZF_ERR_FAILED);
    // Still there until the walk is over.
    EXPECT_EQ(root().getGadgetById(2), two);
  };
  (void)one;
  seen().clear();
  EXPECT_EQ(form->handleKey('x', 0, 0), KZF_NOT_HANDLED);
  EXPECT_EQ(seen(), (std::vector<std::string>{"key3:120c", "key2:120c", "key1:120c"}));
  EXPECT_EQ(root().getChildCount(), 1);
  EXPECT_NE(root().getGadgetById(3), nullptr);
}

TEST_F(HandlerTest, PenReachesVisibleChildrenInTheirOwnCoordinates) {
  Probe* a = add(definition(1, absoluteAt(10), absoluteAt(10)));
  Probe* b = add(definition(2, absoluteAt(10), absoluteAt(10)));
  b->m_visible = 0;
  (void)a;
  seen().clear();
  // Content origin (110, 130): a tap at (125, 145) reaches the gadgets as (15, 15), the point in
  // their parent's content; the hidden one gets nothing.
  EXPECT_EQ(form->handlePen(KZF_PEN_DOWN, 125, 145, 0), KZF_NOT_HANDLED);
  EXPECT_EQ(seen(), (std::vector<std::string>{"pen1:1@15,15"}));
}

TEST_F(HandlerTest, EventsReachTheFormThroughNestedGroups) {
  CKZFGadgetHandler* outer = addGroup(definition(50, absoluteAt(0), absoluteAt(0)));
  CKZFGadgetHandler* inner = addGroup(definition(51, absoluteAt(0), absoluteAt(0)), outer);
  Probe* p = add(definition(7, absoluteAt(0), absoluteAt(0)), inner);
  KZFGadgetEvent e;
  e.gadgetId = 7;
  e.code = KZF_GADGET_PRESSED;
  form->events.clear();
  EXPECT_EQ(inner->postGadgetEvent(&e), KZF_HANDLED);
  p->setFocus(1);
  EXPECT_EQ(form->events, (std::vector<std::string>{"gadget7:1", "focus7"}));
  EXPECT_EQ(inner->getRootHandler(), &root());
  EXPECT_EQ(inner->getForm(), nullptr);
  EXPECT_EQ(root().getForm(), form);
}

TEST_F(HandlerTest, GroupLayoutWithFrameAndTitleFitsItsContent) {
  KZFGadgetDefinition d = definition(50, absoluteAt(20), absoluteAt(30));
  d.group.width = 80;
  CKZFGadgetHandler* group = addGroup(d);
  // A fit-the-content group without children has no content height.
  EXPECT_EQ(group->m_contentHeight, 0);
  EXPECT_EQ(group->m_rect.height, 0);
  add(definition(1, absoluteAt(0), absoluteAt(5)), group, 10, 25);
  group->layout();
  EXPECT_EQ(group->m_rect.x, 20);
  EXPECT_EQ(group->m_rect.width, 80);
  EXPECT_EQ(group->m_contentHeight, 30);
  EXPECT_EQ(group->m_rect.height, 30);
  EXPECT_EQ(group->m_extentHeight, 30);
  KZFRect origin;
  group->getContentOrigin(origin);
  EXPECT_EQ(origin.x, 110 + 20);
  EXPECT_EQ(origin.y, 130 + 30);
  // Centred on its anchor point.
  group->setAlignment(KZF_ALIGN_CENTRE);
  group->layout();
  EXPECT_EQ(group->m_rect.x, 20 - 40);
}

// A probe that keeps the width its definition asked for (a label's width, a button's minimum).
struct RowProbe : Probe {
  using Probe::Probe;
  KZFResult create(const KZFGadgetDefinition* d) override {
    if (d) askedWidth = d->type == KZFGadgetFormat::kButton ? d->button.minWidth : d->label.width;
    return Probe::create(d);
  }
  uint16_t askedWidth = 0;
};

TEST_F(HandlerTest, RowsAreAppendedBelowTheLastChildAsWideAsTheContent) {
  KZFGadgetDefinition d = definition(50, absoluteAt(20), absoluteAt(30));
  d.group.width = 80;
  d.margin = 3;
  CKZFGadgetHandler* group = addGroup(d);
  Probe* focused = add(definition(1, absoluteAt(4), absoluteAt(7)), group, 10, 25);
  root().setFocus(1);
  form->events.clear();

  struct Row {
    uint32_t type;
    uint16_t id;
    int16_t y;  // where the row lands: below the one before
  } rows[] = {{KZFGadgetFormat::kLabel, 2, 32}, {KZFGadgetFormat::kButton, 3, 44}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    KZFGadgetDefinition r = definition(row.id, absoluteAt(99), relativeTo(1, 4, 9));
    r.type = row.type;
    r.alignment = KZF_ALIGN_RIGHT;
    auto probe = std::make_unique<RowProbe>(10, 12);
    RowProbe* p = probe.get();
    ASSERT_EQ(group->appendRow(r, std::move(probe)), 0);
    EXPECT_EQ(group->getNthChild(uint16_t(group->getChildCount() - 1)), p);
    EXPECT_EQ(p->m_rect.x, 0);
    EXPECT_EQ(p->m_rect.y, row.y);
    EXPECT_EQ(p->m_xAnchor.relative | p->m_yAnchor.relative, 0);
    EXPECT_EQ(p->askedWidth, 80);
    EXPECT_EQ(p->m_margin, 3);
  }
  // The group fits its rows; the focus has not moved and nothing was told to the form.
  EXPECT_EQ(group->m_rect.height, 56);
  EXPECT_EQ(root().getFocused(), focused);
  EXPECT_TRUE(form->events.empty());

  // Only labels and buttons are rows.
  KZFGadgetDefinition other = definition(4, absoluteAt(0), absoluteAt(0));
  other.type = KZFGadgetFormat::kDivider;
  EXPECT_EQ(group->appendRow(other, std::make_unique<RowProbe>()), KZF_ERR_FAILED);
  EXPECT_EQ(group->getChildCount(), 3);
  EXPECT_EQ(root().getGadgetById(4), nullptr);
}

// A font manager whose fonts are all 12 pixels high.
struct TwelvePixelFonts : CKZFFontManager {
  using CKZFFontManager::CKZFFontManager;
  int16_t getLineHeight(uint16_t) override { return 12; }
};

TEST_F(HandlerTest, ATitleTakesItsLineAboveTheContent) {
  app.m_pFonts = std::make_unique<TwelvePixelFonts>(&app);
  source->items[{KZ_RESOURCE_STRING, 3100}] = {'O', 'p', 't', 'i', 'o', 'n', 's'};
  KZFGadgetDefinition d = definition(50, absoluteAt(0), absoluteAt(0));
  d.group.width = 80;
  d.group.titleFont = 1;
  d.group.titleAlpha = 255;
  d.group.titleTextId = 3100;
  CKZFGadgetHandler* group = addGroup(d);
  add(definition(1, absoluteAt(0), absoluteAt(0)), group, 10, 20);
  group->layout();
  EXPECT_EQ(std::u16string(group->m_pText.get()), u"Options");
  EXPECT_EQ(group->m_insetY, 12);
  EXPECT_EQ(group->m_contentTop, 12);
  EXPECT_EQ(group->m_contentHeight, 20);
  EXPECT_EQ(group->m_rect.height, 32);
  // Without a title alpha there is no title, and no line for it.
  d.id = 51;
  d.group.titleAlpha = 0;
  CKZFGadgetHandler* plain = addGroup(d);
  EXPECT_EQ(plain->m_pText, nullptr);
  EXPECT_EQ(plain->m_insetY, 0);
  root().removeAllGadgets();
  app.m_pFonts.reset();
}

// A scrollable group of 100 x 200 at the root's top left, holding one child of 4000 pixels: it
// scrolls from 0 down to 200 - 4000.
class ScrollTest : public HandlerTest {
 protected:
  void SetUp() override {
    HandlerTest::SetUp();
    library.ticks = 5000;
    KZFGadgetDefinition d = definition(50, absoluteAt(0), absoluteAt(0));
    d.group.width = 100;
    d.group.height = 200;
    group = addGroup(d);
    child = add(definition(1, absoluteAt(0), absoluteAt(0)), group, 100, 4000);
    group->setScrollable(1, 0xFFFF);
    tick(0);
    seen().clear();
  }
  // Pen events reach a root in screen coordinates: the form's content starts at (110, 130).
  KZFResult pen(uint32_t type, int16_t x, int16_t y) { return form->handlePen(type, int16_t(110 + x), int16_t(130 + y), 0); }
  void tick(uint32_t dt = 1) {
    library.ticks += dt;
    form->update();
  }
  fakes::Library library;
  CKZFGadgetHandler* group = nullptr;
  Probe* child = nullptr;
};

TEST_F(ScrollTest, AMoveOf19PixelsReachesTheChildAndOneOf20CancelsItAndScrolls) {
  struct Case {
    int16_t move;
    std::vector<std::string> seen;
    int16_t scroll;
  } cases[] = {
      {-19, {"pen1:1@10,40", "pen1:2@10,21", "pen1:0@10,21"}, 0},
      {19, {"pen1:1@10,40", "pen1:2@10,59", "pen1:0@10,59"}, 0},
      {-20, {"pen1:1@10,40", "pen1:64@10,20"}, -20},
      {-150, {"pen1:1@10,190", "pen1:64@10,40"}, -150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.move);
    group->m_scrollY = 0;
    seen().clear();
    const int16_t from = c.move < -100 ? 190 : 40;
    pen(KZF_PEN_DOWN, 10, from);
    pen(KZF_PEN_MOVE, 10, int16_t(from + c.move));
    pen(KZF_PEN_UP, 10, int16_t(from + c.move));
    EXPECT_EQ(seen(), c.seen);
    EXPECT_EQ(group->m_scrollY, c.scroll);
  }
}

TEST_F(ScrollTest, TheSpringLandsExactlyOnItsTargetAfter50Ticks) {
  struct Case {
    const char* name;
    int16_t start;
    int16_t target;
  } cases[] = {{"past the top", 37, 0}, {"past the bottom", -3830, -3800}, {"one pixel past the top", 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    group->m_scrollY = c.start;
    group->m_velocity = 0;
    tick(1);
    EXPECT_EQ(group->m_springActive, 1);
    for (int t = 2; t < 50; ++t) {
      tick(1);
      ASSERT_EQ(group->m_springActive, 1) << "at " << t;
      // It moves towards its target and never past it.
      EXPECT_LE(std::abs(group->m_scrollY - c.target), std::abs(c.start - c.target) + 1);
    }
    tick(1);
    EXPECT_EQ(group->m_springActive, 0);
    EXPECT_EQ(group->m_scrollY, c.target);
  }
}

TEST_F(ScrollTest, AFastFlickCoastsOneWayAndSlowsDown) {
  // A flick of 100 pixels in one tick: 25600 in 1/256 pixel per tick, which wraps in 16 bits.
  pen(KZF_PEN_DOWN, 10, 150);
  library.ticks += 1;
  pen(KZF_PEN_MOVE, 10, 50);
  pen(KZF_PEN_UP, 10, 50);
  ASSERT_EQ(group->m_scrollY, -100);
  ASSERT_EQ(group->m_velocity, -100 * 256);
  int16_t previous = group->m_scrollY;
  int32_t speed = std::abs(group->m_velocity);
  for (int i = 0; i < 10; ++i) {
    tick(20);
    EXPECT_LE(group->m_scrollY, previous) << "update " << i;
    EXPECT_LE(std::abs(group->m_velocity), speed);
    previous = group->m_scrollY;
    speed = std::abs(group->m_velocity);
  }
  // The first step alone goes 100 x 20 pixels; it comes to rest inside the range.
  EXPECT_EQ(group->m_velocity, 0);
  EXPECT_EQ(group->m_springActive, 0);
  EXPECT_LT(group->m_scrollY, -3000);
  EXPECT_GE(group->m_scrollY, -3800);
}

TEST_F(ScrollTest, ThePenOutsideTheGroupEndsATouch) {
  pen(KZF_PEN_DOWN, 10, 10);
  EXPECT_EQ(group->m_touching, 1);
  EXPECT_EQ(pen(KZF_PEN_MOVE, 10, 230), KZF_NOT_HANDLED);
  EXPECT_EQ(group->m_touching, 0);
}

// A root holding a probe, a titled group and, in the group, a nested group with a probe.
class StateTest : public HandlerTest {
 protected:
  void build() {
    root().removeAllGadgets();
    add(definition(11, absoluteAt(0), absoluteAt(0)))->number = 0x1234;
    outer = addGroup(definition(50, absoluteAt(0), absoluteAt(20)));
    outer->m_pText = KZFCopyText(u"Ab");
    CKZFGadgetHandler* inner = addGroup(definition(51, absoluteAt(0), absoluteAt(0)), outer);
    add(definition(12, absoluteAt(0), absoluteAt(0)), inner)->number = 0xBEEF;
  }
  CKZFGadgetHandler* outer = nullptr;
};

TEST_F(StateTest, GoldenBytesAndSizesOfNestedGroups) {
  build();
  root().setFocus(12);
  const Bytes golden = {
      1, 0, 2, 0, 12, 0, 0,                             // root: visible, 2 children, focus 12, no title
      'g', 'd', 't', 'P', 'r', 'o', 'b', 'e', 0, 0,     // child 11
      0x12, 0x34, 1,                                    //   its number, visible
      'g', 'd', 't', 'H', 'n', 'd', 'l', 'r', 0, 0,     // the outer group
      1, 0, 1, 0xFF, 0xFF, 0, 2, 0, 'A', 0, 'b',        //   visible, 1 child, no focus, title "Ab"
      'g', 'd', 't', 'H', 'n', 'd', 'l', 'r', 0, 0,     //   the inner group
      1, 0, 1, 0xFF, 0xFF, 0, 0,                        //     visible, 1 child, no focus, no title
      'g', 'd', 't', 'P', 'r', 'o', 'b', 'e', 0, 0,     //     child 12
      0xBE, 0xEF, 1,                                    //       its number, visible
  };
  uint32_t measured = 0;
  ASSERT_EQ(KZFMeasureState(root(), measured), 0);
  EXPECT_EQ(measured, golden.size());
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t size = 0;
  ASSERT_EQ(KZFStoreState(root(), bytes, size), 0);
  ASSERT_EQ(Bytes(bytes.get(), bytes.get() + size), golden);

  // Read into a fresh copy of the same layout: the same state, every byte consumed.
  build();
  uint32_t consumed = 0;
  ASSERT_EQ(KZFLoadState(root(), golden.data(), uint32_t(golden.size()), &consumed), 0);
  EXPECT_EQ(consumed, golden.size());
  EXPECT_EQ(dynamic_cast<Probe*>(root().getGadgetById(12))->number, 0xBEEF);
  EXPECT_EQ(std::u16string(outer->m_pText.get()), u"Ab");
  EXPECT_EQ(root().getFocusedId(), 12);
}

TEST_F(StateTest, AnotherLayoutIsRefusedBeforeAChildIsRead) {
  build();
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t size = 0;
  ASSERT_EQ(KZFStoreState(root(), bytes, size), 0);
  Bytes stored(bytes.get(), bytes.get() + size);
  struct Case {
    const char* name;
    size_t at;
    uint8_t value;
  } cases[] = {{"a child count of 3", 2, 3}, {"the first child's tag", 7 + 3, 'X'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    build();
    Bytes edited = stored;
    edited[c.at] = c.value;
    Probe* first = dynamic_cast<Probe*>(root().getGadgetById(11));
    EXPECT_EQ(KZFLoadState(root(), edited.data(), uint32_t(edited.size())), KZF_ERR_MISSING);
    EXPECT_EQ(first->stateCalls, 0);
    EXPECT_EQ(first->number, 0x1234);
  }
}

TEST_F(StateTest, LegacyStateHasNoBaseFieldsAndNoTitle) {
  build();
  dynamic_cast<Probe*>(root().getGadgetById(11))->number = 7;
  Bytes b(64);
  KZFDataStream w = KZFMemoryWriter(b.data(), 64, 2);
  ASSERT_EQ(root().serializeDynamicState(w), 0);
  b.resize(w.position);
  const Bytes expected = {0, 2, 0xFF, 0xFF,
                          'g', 'd', 't', 'P', 'r', 'o', 'b', 'e', 0, 0, 0, 7,
                          'g', 'd', 't', 'H', 'n', 'd', 'l', 'r', 0, 0, 0, 1, 0xFF, 0xFF,
                          'g', 'd', 't', 'H', 'n', 'd', 'l', 'r', 0, 0, 0, 1, 0xFF, 0xFF,
                          'g', 'd', 't', 'P', 'r', 'o', 'b', 'e', 0, 0, 0xBE, 0xEF};
  EXPECT_EQ(b, expected);
}

TEST_F(StateTest, XmlStateNamesTheChildrenByTheCountStillToGo) {
  build();
  add(definition(13, absoluteAt(0), absoluteAt(40)));
  root().setFocus(13);
  TiXmlDocument doc;
  auto* element = new TiXmlElement("state");
  doc.LinkEndChild(element);
  KZSaveSection node(element);
  node.writing = 1;
  ASSERT_EQ(root().serializeXml(&node), 0);
  // Three children, in list order: gdt-3, gdt-2, gdt-1, each with its class tag and its object.
  const char* names[] = {"gdt-3", "gdt-2", "gdt-1"};
  const char* objects[] = {"gdtProbe0", "gdtHndlr0", "gdtProbe0"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    TiXmlElement* child = element->FirstChildElement(names[i]);
    ASSERT_NE(child, nullptr);
    EXPECT_NE(child->FirstChildElement(objects[i]), nullptr);
  }

  // Read into the same layout: the focus comes back and the nested group's title too.
  build();
  add(definition(13, absoluteAt(0), absoluteAt(40)));
  outer->m_pText.reset();
  node.writing = 0;
  ASSERT_EQ(root().serializeXml(&node), 0);
  EXPECT_EQ(root().getFocusedId(), 13);
  ASSERT_NE(outer->m_pText, nullptr);
  EXPECT_EQ(std::u16string(outer->m_pText.get()), u"Ab");
  // Into another layout: refused.
  build();
  EXPECT_EQ(root().serializeXml(&node), KZF_ERR_MISSING);
}

}  // namespace
