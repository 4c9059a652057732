// Windows: creation, activation, focus and size, the create struct and a refused creation,
// destruction's messages for active and inactive windows, system focus loss and return, focus
// moves, FindWindowW, styles and enumeration, placement and sizes, screen metrics of the emulated
// device, and raising the backend's window.
#include "window_fixture.h"

namespace {
// Runs the window calls on a headless device and compares what the window procedure logged, and
// what the query calls answer, with what is expected. The fixture gives each test a fresh device,
// an empty log and the "Recorder" class. A typical test opens a window, lets drain() dispatch what
// is queued, clears the log, takes one step and reads messages(). A log read without drain() after
// the step shows what was sent before the call returned. The headless backend plays the system's
// part: it takes focus away, gives it back and counts raises.
const CREATESTRUCTW* g_created = nullptr;
// Class name and parameter are copied out during WM_CREATE, because the create struct belongs to
// the creating call and must not be read after it returns.
std::u16string g_createdClass;
LPVOID g_createdParam = nullptr;
// Passes every message on to RecordingProc, so windows of this class are logged too and
// createAnswer() still decides whether they are created.
LRESULT CALLBACK keepCreate(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_CREATE) {
    g_created = reinterpret_cast<const CREATESTRUCTW*>(lp);
    g_createdClass = g_created->lpszClass;
    g_createdParam = g_created->lpCreateParams;
  }
  return RecordingProc(w, m, wp, lp);
}
}  // namespace

TEST_F(WindowTest, AVisibleTopLevelWindowIsCreatedActivatedFocusedAndSized) {
  HWND w = open(u"Main");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(messages(), (std::vector<UINT>{WM_CREATE, WM_ACTIVATE, WM_SETFOCUS, WM_SIZE}));
  EXPECT_EQ(LOWORD(seen()[1].wParam), WA_ACTIVE);
  // WM_SIZE carries the client width in the low word and the height in the high word: 320 rows
  // less the 26 above the work area leave 294.
  EXPECT_EQ(seen()[3].lParam, MAKELPARAM(240, 294));
  EXPECT_EQ(GetForegroundWindow(), w);
  EXPECT_EQ(GetActiveWindow(), w);
  EXPECT_EQ(GetFocus(), w);
  // It takes the work area: the screen below the task bar.
  RECT r;
  ASSERT_TRUE(GetWindowRect(w, &r));
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 26);
  EXPECT_EQ(r.right, 240);
  EXPECT_EQ(r.bottom, 320);
  EXPECT_TRUE(wce::headless::windowVisible());
  EXPECT_EQ(wce::headless::windowTitle(), u"Main");
}

TEST_F(WindowTest, CreateGivesTheProcedureItsCreateStructAndRefusalLeavesNoWindow) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = keepCreate;
  wc.lpszClassName = u"Keeper";
  ASSERT_NE(RegisterClassW(&wc), 0);
  EXPECT_EQ(RegisterClassW(&wc), 0);  // a second class of the same name
  int param = 0;
  // Looked up as "keeper" but registered as "Keeper": class names match without regard to case,
  // and the create struct reports the registered spelling. Style 0 lacks WS_VISIBLE, so the window
  // exists but stays hidden.
  HWND w = CreateWindowExW(0, u"keeper", u"T", 0, 5, 6, 70, 80, nullptr, nullptr, nullptr, &param);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(g_createdClass, u"Keeper");
  EXPECT_EQ(g_createdParam, &param);
  EXPECT_FALSE(IsWindowVisible(w));
  // RecordingProc now answers WM_CREATE with -1, so the creation below must return null and leave
  // no window that a search by title could find.
  createAnswer() = -1;
  EXPECT_EQ(CreateWindowExW(0, u"Keeper", u"No", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(FindWindowW(nullptr, u"No"), nullptr);
  EXPECT_EQ(CreateWindowExW(0, u"Missing", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
}

// The program's shutdown relies on these arriving synchronously and in this order.
TEST_F(WindowTest, DestroyingTheActiveWindowDeactivatesUnfocusesThenDestroys) {
  HWND w = open();
  drain();
  seen().clear();
  EXPECT_TRUE(DestroyWindow(w));
  // Stops the test if the list differs, since the next line indexes the log.
  ASSERT_EQ(messages(), (std::vector<UINT>{WM_ACTIVATE, WM_KILLFOCUS, WM_DESTROY}));
  EXPECT_EQ(LOWORD(seen()[0].wParam), WA_INACTIVE);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(GetActiveWindow(), nullptr);
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_FALSE(wce::headless::windowExists());
  EXPECT_FALSE(DestroyWindow(w));
}

TEST_F(WindowTest, DestroyingAnInactiveWindowSendsOnlyDestroy) {
  HWND w = open();
  drain();
  // Losing focus first puts WM_ACTIVATE and WM_KILLFOCUS in the log before it is cleared, so
  // destruction has only WM_DESTROY left to send.
  wce::headless::focus(false);
  seen().clear();
  DestroyWindow(w);
  EXPECT_EQ(messages(), (std::vector<UINT>{WM_DESTROY}));
}

TEST_F(WindowTest, SystemFocusLossAndReturnDeactivateAndReactivate) {
  HWND w = open();
  drain();
  seen().clear();
  wce::headless::focus(false);
  EXPECT_EQ(messages(), (std::vector<UINT>{WM_ACTIVATE, WM_KILLFOCUS}));
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  seen().clear();
  wce::headless::focus(false);  // already out of focus: nothing more
  EXPECT_TRUE(seen().empty());
  // Restoring from minimised is one way back to the front, and focus(true) further down is the
  // other; both must lead to a repaint.
  wce::headless::minimise(false);
  EXPECT_EQ(messages(), (std::vector<UINT>{WM_ACTIVATE, WM_SETFOCUS}));
  EXPECT_EQ(LOWORD(seen()[0].wParam), WA_ACTIVE);
  EXPECT_EQ(GetForegroundWindow(), w);
  // Back in front, the window is painted again: what covered it has gone.
  seen().clear();
  drain();
  EXPECT_EQ(messages(), (std::vector<UINT>{WM_PAINT}));
  seen().clear();
  wce::headless::focus(false);
  wce::headless::focus(true);
  drain();
  // The log also holds the activation and focus messages of the two calls above, so it is
  // filtered; exactly one paint must remain.
  EXPECT_EQ(messages({WM_PAINT}), (std::vector<UINT>{WM_PAINT}));
}

TEST_F(WindowTest, FocusMovesWithKillAndSetFocus) {
  HWND a = open(u"A");
  // Style 0 keeps B hidden, so opening it leaves the focus with A. SetFocus then has a previous
  // holder to return.
  HWND b = open(u"B", 0);
  drain();
  seen().clear();
  EXPECT_EQ(SetFocus(b), a);
  ASSERT_EQ(seen().size(), 2u);
  EXPECT_EQ(seen()[0].window, a);
  EXPECT_EQ(seen()[0].message, UINT(WM_KILLFOCUS));
  // WM_KILLFOCUS names the window that gains the focus.
  EXPECT_EQ(seen()[0].wParam, WPARAM(b));
  EXPECT_EQ(seen()[1].window, b);
  EXPECT_EQ(seen()[1].message, UINT(WM_SETFOCUS));
  EXPECT_EQ(GetFocus(), b);
}

TEST_F(WindowTest, FindWindowMatchesClassAndTitle) {
  HWND w = open(u"Glintfall 2");
  // Null matches anything. Class names ignore case, so "RECORDER" finds the window; titles do not,
  // so "glintfall 2" finds nothing.
  struct Case {
    const WCHAR* cls;
    const WCHAR* title;
    bool found;
  } cases[] = {
      {u"Recorder", u"Glintfall 2", true}, {u"RECORDER", nullptr, true},  {nullptr, u"Glintfall 2", true},
      {u"Recorder", u"glintfall 2", false}, {u"Other", u"Glintfall 2", false}, {u"Tray", nullptr, false},
  };
  for (const Case& c : cases) EXPECT_EQ(FindWindowW(c.cls, c.title), c.found ? w : nullptr);
}

TEST_F(WindowTest, StylesVisibilityAndEnumerationForTheActivatableWindow) {
  HWND main = open(u"Main");
  // Passing main without WS_CHILD makes it the owner, not the parent, so the new window is still
  // top-level and the thread enumeration below lists both.
  HWND other = CreateWindowExW(WS_EX_NOACTIVATE, u"Recorder", u"Bar", WS_VISIBLE | WS_DISABLED, 0, 0, 10, 10, main,
                               nullptr, nullptr, nullptr);
  EXPECT_EQ(GetForegroundWindow(), main);  // a window that never activates did not take it
  EXPECT_EQ(GetWindowLongW(other, GWL_EXSTYLE), LONG(WS_EX_NOACTIVATE));
  EXPECT_EQ(GetWindowLongW(main, GWL_EXSTYLE), 0);
  EXPECT_TRUE(IsWindowVisible(other));
  EXPECT_FALSE(IsWindowEnabled(other));
  EXPECT_TRUE(IsWindowEnabled(main));
  std::vector<HWND> found;
  EnumThreadWindows(
      GetWindowThreadProcessId(main, nullptr),
      [](HWND h, LPARAM p) {
        // The callback captures nothing, as a plain function pointer is needed; the vector travels
        // in the LPARAM. Returning TRUE keeps the enumeration going.
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
        return TRUE;
      },
      LPARAM(&found));
  EXPECT_EQ(found.size(), 2u);
  EXPECT_NE(std::find(found.begin(), found.end(), main), found.end());
  // Destroying the owner takes the owned window with it.
  DestroyWindow(main);
  EXPECT_FALSE(IsWindow(other));
}

TEST_F(WindowTest, PlacementChangesTheRectangleAndSizeChangesSendSize) {
  HWND w = open();
  drain();
  seen().clear();
  // The window opened 294 high below the task bar, so this is a real change of size and must send
  // WM_SIZE.
  EXPECT_TRUE(MoveWindow(w, 0, 0, 240, 320, TRUE));
  EXPECT_EQ(messages({WM_SIZE}), (std::vector<UINT>{WM_SIZE}));
  EXPECT_EQ(seen().back().lParam, MAKELPARAM(240, 320));
  seen().clear();
  // SWP_NOSIZE makes the two zeros ignored: the size stays 240 by 320, so the bottom edge becomes
  // 4 + 320 = 324 and no WM_SIZE is sent.
  SetWindowPos(w, nullptr, 3, 4, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_TRUE(messages({WM_SIZE}).empty());
  RECT r, c;
  GetWindowRect(w, &r);
  GetClientRect(w, &c);
  EXPECT_EQ(r.left, 3);
  EXPECT_EQ(r.top, 4);
  EXPECT_EQ(r.bottom, 324);
  // Client coordinates start at the window's own corner, so moving to 3,4 does not show here.
  EXPECT_EQ(c.left, 0);
  EXPECT_EQ(c.right, 240);
  EXPECT_EQ(c.bottom, 320);
  // SWP_NOMOVE keeps the corner at 3,4, which puts the right edge at 3 + 100 = 103 and the bottom
  // at 4 + 50 = 54.
  SetWindowPos(w, nullptr, 0, 0, 100, 50, SWP_NOMOVE | SWP_NOZORDER);
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 3);
  EXPECT_EQ(r.right, 103);
  EXPECT_EQ(r.bottom, 54);
}

TEST_F(WindowTest, ScreenMetricsFollowTheEmulatedDevice) {
  wce::DeviceOptions o;
  o.screenWidth = 800;
  o.screenHeight = 480;
  // Replaces the default device that SetUp made. The fixture's reset also registers "Recorder"
  // again, which open() needs.
  reset(o);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);
  HWND w = open();
  RECT r, work;
  GetWindowRect(w, &r);
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  // Compared with the reported work area, not a fixed number, so the test does not depend on the
  // task bar's height on this screen.
  EXPECT_EQ(r.top, work.top);
  EXPECT_EQ(r.right, 800);
  EXPECT_EQ(r.bottom, 480);
  RECT d;
  ASSERT_TRUE(GetWindowRect(GetDesktopWindow(), &d));
  EXPECT_EQ(d.right, 800);
  EXPECT_TRUE(SetForegroundWindow(GetDesktopWindow()));  // nothing to bring forward on this device
  EXPECT_EQ(GetForegroundWindow(), w);
}

TEST_F(WindowTest, SetForegroundWindowRaisesTheBackendWindow) {
  HWND w = open();
  // Puts the window out of the foreground first, so that bringing it back has to go through the
  // backend.
  wce::headless::focus(false);
  EXPECT_TRUE(SetForegroundWindow(w));
  EXPECT_EQ(GetForegroundWindow(), w);
  EXPECT_EQ(wce::headless::raiseCount(), 1);
}
