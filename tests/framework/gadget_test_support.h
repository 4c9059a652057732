// Helpers for the gadget tests: a probe gadget of a fixed size that records what reaches it and
// saves one number, definitions built field by field, a form that records its gadget and focus
// events, and a running form (on the form tests' application) whose root handler the tests fill.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "form_test_support.h"
#include "kzf_data_stream.h"
#include "kzf_gadget.h"
#include "kzf_gadget_handler.h"
#include "kzf_gadget_records.h"

namespace gadget_test {

using namespace form_test;

// One shared log of what the probes see, in order.
inline std::vector<std::string>& seen() {
  static std::vector<std::string> s;
  return s;
}

struct Probe : CKZFGadget {
  explicit Probe(int16_t width = 10, int16_t height = 10, uint8_t focusable = 1) : w(width), h(height) {
    setTag("gdtProbe");
    m_focusable = focusable;
  }
  KZFResult create(const KZFGadgetDefinition* d) override {
    KZFResult r = CKZFGadget::create(d);
    if (d) copyHead(*d);
    layout();
    return r;
  }
  void layout() override {
    CKZFGadget::layout();
    m_rect.width = w;
    m_rect.height = h;
    m_rect.x = int16_t(m_xAnchor.position - (m_alignment == 1 ? w / 2 : m_alignment == 2 ? w : 0));
    m_rect.y = m_yAnchor.position;
  }
  void draw(const KZFRect& r, uint8_t) override {
    seen().push_back("draw" + std::to_string(m_id) + "@" + std::to_string(r.x) + "," + std::to_string(r.y));
  }
  KZFResult handleKey(uint16_t key, uint8_t navigation) override {
    seen().push_back("key" + std::to_string(m_id) + ":" + std::to_string(key) + (navigation ? "n" : "c"));
    if (onKey) onKey();
    return keyAnswer;
  }
  KZFResult handlePen(uint32_t type, int16_t x, int16_t y) override {
    seen().push_back("pen" + std::to_string(m_id) + ":" + std::to_string(type) + "@" + std::to_string(x) + "," +
                     std::to_string(y));
    return penAnswer;
  }
  KZFResult handleText(const WCHAR* text) override {
    texts.push_back(text ? std::u16string(text) : std::u16string(u"(null)"));
    return KZF_HANDLED;
  }
  uint8_t canFocus() override { return takesFocus; }
  CKZFGadget* getGadget() override { return this; }
  // Its own number first, then the base's fields.
  KZFResult serializeState(KZFDataStream& s) override {
    ++stateCalls;
    KZFResult r = KZFTransferU16(s, &number, 1, 1);
    if (r < 0) return r;
    return CKZFGadget::serializeState(s);
  }
  KZFResult serializeDynamicState(KZFDataStream& s) override {
    ++stateCalls;
    return KZFTransferU16(s, &number, 1, 1);
  }

  int16_t w, h;
  uint8_t takesFocus = 1;
  uint16_t number = 0;
  int stateCalls = 0;
  KZFResult keyAnswer = KZF_NOT_HANDLED;
  KZFResult penAnswer = KZF_NOT_HANDLED;
  std::function<void()> onKey;
  std::vector<std::u16string> texts;
};

inline KZFAnchor absoluteAt(int16_t position) {
  KZFAnchor a;
  a.position = position;
  return a;
}

inline KZFAnchor relativeTo(uint16_t id, uint16_t mode, int16_t offset) {
  KZFAnchor a;
  a.relative = 1;
  a.anchorId = id;
  a.mode = mode;
  a.offset = offset;
  return a;
}

// Navigation links up, right, down, left; none by default.
struct Nav {
  uint16_t up = KZF_NONE, right = KZF_NONE, down = KZF_NONE, left = KZF_NONE;
};

inline KZFGadgetDefinition definition(uint16_t id, KZFAnchor x, KZFAnchor y, Nav nav = {}) {
  KZFGadgetDefinition d;
  d.id = id;
  d.x = x;
  d.y = y;
  d.nav[0] = nav.up;
  d.nav[1] = nav.right;
  d.nav[2] = nav.down;
  d.nav[3] = nav.left;
  return d;
}

// A form that records its gadget events and the focus notices.
struct Recording : CKZFForm {
  std::vector<std::string> events;
  KZFResult onGadgetEvent(KZFGadgetEvent* e) override {
    events.push_back("gadget" + std::to_string(e->gadgetId) + ":" + std::to_string(e->code));
    if (onGadget) onGadget(*e);
    return KZF_HANDLED;
  }
  KZFResult onEvent(KZFFormEvent* e) override {
    if (e->type == KZF_FORM_GADGET_FOCUSED) events.push_back("focus" + std::to_string(e->gadgetId));
    return KZF_NOT_HANDLED;
  }
  std::function<void(const KZFGadgetEvent&)> onGadget;
};

// A dialog form of 100 x 60 content at (110, 130) on the 320 x 320 screen, without widgets of its
// own; the tests add theirs to its root handler.
class GadgetTest : public FormTest {
 public:
  void SetUp() override {
    FormTest::SetUp();
    seen().clear();
    addForm(1100, FormHeader().build());
    form = new Recording();
    ASSERT_EQ(stack().pushForm(1100, std::unique_ptr<CKZFForm>(form), 0), 0);
    form->events.clear();
  }
  CKZFGadgetHandler& root() { return *form->getGadgets(); }
  // Adds a probe to `into` (the root by default) and answers it.
  Probe* add(const KZFGadgetDefinition& d, CKZFGadgetHandler* into = nullptr, int16_t w = 10, int16_t h = 10,
             uint8_t focusable = 1) {
    auto probe = std::make_unique<Probe>(w, h, focusable);
    Probe* p = probe.get();
    EXPECT_EQ((into ? into : &root())->addGadget(&d, std::move(probe)), 0);
    return p;
  }
  // Adds an empty group to `into` (the root by default).
  CKZFGadgetHandler* addGroup(const KZFGadgetDefinition& d, CKZFGadgetHandler* into = nullptr) {
    CKZFGadgetHandler* owner = into ? into : &root();
    auto group = std::make_unique<CKZFGadgetHandler>(owner);
    CKZFGadgetHandler* g = group.get();
    EXPECT_EQ(owner->addGadget(&d, std::move(group)), 0);
    return g;
  }
  Recording* form = nullptr;
};

}  // namespace gadget_test
