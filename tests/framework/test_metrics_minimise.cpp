// The minimise button: of presses, drags and releases inside or outside it (its edges count as
// inside), only a release on the button asks the application to exit and marks the button dirty.
#include <gtest/gtest.h>

#include <vector>

#include "kzf_minimise.h"
#include "test_application_fakes.h"

namespace {

using fakes::logged;

TEST(Minimise, PressDragAndReleaseInsideOrOutside) {
  struct Event {
    uint32_t type;
    int16_t x;
    int16_t y;
    KZFResult result;
  };
  struct Case {
    const char* name;
    std::vector<Event> events;
    bool exits;
  } cases[] = {
      {"tap", {{1, 15, 15, 1}, {2, 16, 16, 1}, {0, 15, 15, 1}}, true},
      {"dragged off and released outside", {{1, 15, 15, 1}, {2, 50, 50, 1}, {0, 50, 50, 1}, {1, 50, 50, 2}}, false},
      {"pressed elsewhere, released on the button", {{1, 50, 50, 2}, {2, 20, 20, 1}, {0, 20, 20, 1}}, true},
      {"edges are inside", {{1, 30, 30, 1}, {0, 10, 10, 1}}, true},
      {"just outside", {{1, 31, 30, 2}, {0, 30, 31, 2}, {2, 9, 10, 2}}, false},
  };
  for (const Case& c : cases) {
    fakes::Library lib;
    fakes::log().clear();
    CKZFApplication app;
    app.m_pGraphics = std::make_unique<fakes::Graphics>(&app);
    fakes::Minimise button(&app);
    EXPECT_EQ(button.getKind(), KZF_KIND_MINIMISE);
    button.m_x = 10;
    button.m_y = 10;
    button.m_width = 20;
    button.m_height = 20;
    for (const Event& e : c.events)
      EXPECT_EQ(button.onPen(e.type, e.x, e.y), e.result) << c.name << " type " << e.type;
    EXPECT_EQ(app.m_exitRequested, c.exits ? 1 : 0) << c.name;
    EXPECT_EQ(button.m_pressed, 0) << c.name;
    if (c.exits) {
      EXPECT_TRUE(logged("graphics.invalidate(10,10,20,20)")) << c.name;
    }
  }
}

}  // namespace
