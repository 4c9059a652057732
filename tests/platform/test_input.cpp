// Input into window messages: pointer events in logical positions with the buttons held and the
// capture until release, Enter's character, soft keys and arrows without one, the US keyboard's
// characters, composition and commit, close from the system, the SDL backend's keys, mouse,
// typing, composition and window events, and minimising fed to the power queue.
#include <cstring>

#include "input.h"
#include "sdl/sdl_events.h"
#include "window_fixture.h"

namespace {

// Leaves out the window and the time, so tests compare only what an event carries. The defaulted
// operator== is what lets whole vectors be compared with EXPECT_EQ.
struct Got {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const Got&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Got& g) {
  return os << "{" << std::hex << g.message << ", " << g.wParam << ", " << g.lParam << "}";
}

// Input messages as the program's loop would see them, after TranslateMessage.
std::vector<Got> takeInput() {
  std::vector<Got> out;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // PM_REMOVE does not take WM_PAINT away: it comes back as long as the window has an area to
    // repaint. Without validating, this loop would not end.
    if (msg.message == WM_PAINT) {
      ValidateRect(msg.hwnd, nullptr);
      continue;
    }
    // Recorded before it is translated, so a WM_CHAR that TranslateMessage adds is picked up by a
    // later round and follows its key-down. Nothing is dispatched here, so the window procedure
    // does not act on these messages.
    out.push_back(Got{msg.message, msg.wParam, msg.lParam});
    TranslateMessage(&msg);
  }
  return out;
}

// The low bits hold a repeat count of 1. A key-up also sets bit 30, the key was down before, and
// bit 31, the key is being released, so its low 32 bits are 0xC0000001.
constexpr LPARAM kDown = 1, kUp = LPARAM(1) | (LPARAM(1) << 30) | (LPARAM(1) << 31);

}  // namespace

class InputTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    window = open();
    MoveWindow(window, 0, 0, 240, 320, FALSE);  // full screen, as the program makes it
    takeInput();
  }
  HWND window = nullptr;
};

TEST_F(InputTest, PointerEventsCarryLogicalPositionAndTheButtonsHeld) {
  using namespace wce::headless;
  penMove(1, 2, 0);
  penDown(10, 20);
  penMove(11, 21, MK_LBUTTON);
  penMove(12, 22, MK_RBUTTON);
  penUp(13, 23);
  EXPECT_EQ(takeInput(), (std::vector<Got>{{WM_MOUSEMOVE, 0, MAKELPARAM(1, 2)},
                                           {WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20)},
                                           {WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(11, 21)},
                                           {WM_MOUSEMOVE, MK_RBUTTON, MAKELPARAM(12, 22)},
                                           {WM_LBUTTONUP, 0, MAKELPARAM(13, 23)}}));
  // Positions are the window's own: below the task bar, y counts from the window's top.
  MoveWindow(window, 0, 26, 240, 294, FALSE);
  takeInput();
  penDown(10, 30);
  penUp(10, 30);
  // y 20 is above the window's top at 26, so no message may follow. The press at y 30 before it
  // arrives as 30 - 26 = 4.
  penDown(10, 20);  // on no window
  EXPECT_EQ(takeInput(), (std::vector<Got>{{WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 4)}, {WM_LBUTTONUP, 0, MAKELPARAM(10, 4)}}));
}

TEST_F(InputTest, AWindowThatTookThePressKeepsThePointerUntilRelease) {
  HWND bar = CreateWindowExW(WS_EX_NOACTIVATE, u"Recorder", u"", WS_VISIBLE, 0, 294, 240, 26, window, nullptr,
                             nullptr, nullptr);
  takeInput();
  std::vector<HWND> targets;
  auto record = [&] {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
      if (msg.message != WM_PAINT) targets.push_back(msg.hwnd);
      else ValidateRect(msg.hwnd, nullptr);
  };
  wce::headless::penDown(5, 100);
  // y 300 lies over the bar, but the press at y 100 went to the main window, so the move and the
  // release still go there. Only the next press, after the release, reaches the bar.
  wce::headless::penMove(5, 300, MK_LBUTTON);
  wce::headless::penUp(5, 300);
  wce::headless::penDown(5, 300);
  record();
  EXPECT_EQ(targets, (std::vector<HWND>{window, window, window, bar}));
}

TEST_F(InputTest, EnterGivesItsCharacterBetweenDownAndUp) {
  // Both key messages are queued before takeInput runs, yet the character has to come out between
  // them, with the key-down's lParam.
  wce::headless::key(VK_RETURN);
  EXPECT_EQ(takeInput(), (std::vector<Got>{{WM_KEYDOWN, VK_RETURN, kDown}, {WM_CHAR, 13, kDown}, {WM_KEYUP, VK_RETURN, kUp}}));
}

TEST_F(InputTest, SoftKeysAndArrowsGiveNoCharacter) {
  for (int vk : {VK_TSOFT1, VK_TSOFT2, VK_LEFT, VK_DOWN, VK_DELETE, VK_TEND, VK_TVOLUMEUP}) {
    wce::headless::key(vk);
    EXPECT_EQ(takeInput(), (std::vector<Got>{{WM_KEYDOWN, WPARAM(vk), kDown}, {WM_KEYUP, WPARAM(vk), kUp}})) << vk;
  }
}

// 0 means that the key gives no character. Shift and Caps Lock cancel out for letters, so 'Z' with
// both gives 'z'. A shifted digit gives 0 as well: its symbol comes as text from SDL, as with '!'
// in SdlTypingGivesEachCharacterOnce.
TEST(KeyCharacter, FollowsAUsKeyboard) {
  struct Case {
    int vk;
    bool shift, caps;
    char16_t c;
  } cases[] = {
      {'A', false, false, u'a'}, {'A', true, false, u'A'}, {'Z', false, true, u'Z'}, {'Z', true, true, u'z'},
      {'5', false, false, u'5'}, {'5', true, false, 0},    {VK_BACK, false, false, 8}, {VK_TAB, false, false, 9},
      {VK_RETURN, true, false, 13}, {VK_ESCAPE, false, false, 27}, {VK_SPACE, false, false, u' '},
      {VK_DELETE, false, false, 0}, {VK_F1, false, false, 0}, {VK_UP, false, false, 0}, {VK_SHIFT, true, false, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(wce::keyCharacter(c.vk, c.shift, c.caps), c.c) << c.vk;
}

TEST_F(InputTest, CompositionThenCommitGives271Then270ThenTheCharacters) {
  wce::headless::composition(u"ni");
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, UINT(WM_IME_COMPOSITION));
  EXPECT_EQ(msg.lParam & GCS_COMPSTR, GCS_COMPSTR);
  HIMC ctx = ImmGetContext(window);
  ASSERT_NE(ctx, nullptr);
  WCHAR buf[8] = {};
  // The result counts bytes, not characters, and no terminator: "ni" is 2 characters of 2 bytes,
  // so 4. The string built from buf ends because buf was zeroed.
  EXPECT_EQ(ImmGetCompositionStringW(ctx, GCS_COMPSTR, buf, sizeof buf), 4);
  EXPECT_EQ(std::u16string(buf), u"ni");
  ImmReleaseContext(window, ctx);
  wce::headless::commit(u"\u4f60a");
  EXPECT_EQ(takeInput(), (std::vector<Got>{{WM_IME_ENDCOMPOSITION, 0, 0}, {WM_CHAR, 0x4f60, 1}, {WM_CHAR, 'a', 1}}));
  EXPECT_EQ(ImmGetCompositionStringW(ctx, GCS_COMPSTR, nullptr, 0), 0);
}

TEST_F(InputTest, CompositionCopiesNoMoreThanTheBytesGiven) {
  std::u16string text(150, u'x');
  wce::headless::composition(text);
  HIMC ctx = ImmGetContext(window);
  EXPECT_EQ(ImmGetCompositionStringW(ctx, GCS_COMPSTR, nullptr, 0), 300);
  // One element more than the 200 bytes allowed below can fill: 100 characters end at buf[99], and
  // the '#' in buf[100] would show a write beyond them.
  WCHAR buf[101];
  std::fill(std::begin(buf), std::end(buf), u'#');
  EXPECT_EQ(ImmGetCompositionStringW(ctx, GCS_COMPSTR, buf, 200), 200);
  EXPECT_EQ(buf[99], u'x');
  EXPECT_EQ(buf[100], u'#');
  EXPECT_EQ(ImmGetCompositionStringW(ctx, GCS_COMPSTR, buf, 5), 4);  // whole characters only
  wce::headless::composition(u"");  // given up: the composition ends without text
  EXPECT_EQ(takeInput().back(), (Got{WM_IME_ENDCOMPOSITION, 0, 0}));
}

TEST_F(InputTest, CloseFromTheSystemPostsCloseToTheWindow) {
  wce::headless::closeWindow();
  EXPECT_EQ(takeInput(), (std::vector<Got>{{WM_CLOSE, 0, 0}}));
}

// How the SDL backend turns SDL's events into the same messages.

namespace {
SDL_Event keyEvent(Uint32 type, SDL_Keycode sym, Uint16 mod = 0) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  return e;
}
// Text input and editing events keep their text in different members of the SDL_Event union, hence
// the branch. Copying at most one byte less than the array holds into a zeroed event leaves the
// terminator in place.
SDL_Event textEvent(Uint32 type, const char* utf8) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_TEXTINPUT)
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
  else
    std::strncpy(e.edit.text, utf8, sizeof e.edit.text - 1);
  return e;
}
SDL_Event mouseEvent(Uint32 type, Uint8 button, int x, int y) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_MOUSEMOTION) {
    e.motion.x = x;
    e.motion.y = y;
  } else {
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
  }
  return e;
}
}  // namespace

// 0 means unmapped, as for keypad 5 and the left Alt. Letters change case on the way: SDLK_a is
// the code of 'a', its virtual key that of 'A'.
TEST(SdlKeys, MapToTheProgramsVirtualKeys) {
  struct Case {
    SDL_Keycode sym;
    int vk;
  } cases[] = {
      {SDLK_LEFT, 37},  {SDLK_UP, 38},    {SDLK_RIGHT, 39},    {SDLK_DOWN, 40},     {SDLK_RETURN, 13},
      {SDLK_KP_ENTER, 13}, {SDLK_ESCAPE, 27}, {SDLK_BACKSPACE, 8}, {SDLK_TAB, 9},   {SDLK_DELETE, 46},
      {SDLK_F1, 112},   {SDLK_F2, 113},   {SDLK_F4, 115},      {SDLK_F6, 117},      {SDLK_F7, 118},
      {SDLK_a, 'A'},    {SDLK_z, 'Z'},    {SDLK_0, '0'},       {SDLK_9, '9'},       {SDLK_SPACE, 32},
      {SDLK_LSHIFT, 16}, {SDLK_KP_5, 0},  {SDLK_LALT, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(wce::sdl::virtualKey(c.sym), c.vk) << c.sym;
}

// With a scale of 3, positions are divided and rounded down: y 61 and 62 both become 20, and 65
// becomes 21. The right button gives no message of its own, but its press is remembered and shows
// as MK_RBUTTON in the messages that follow until its release.
TEST_F(InputTest, SdlMouseIsScaledDownToTheLogicalScreen) {
  wce::sdl::beginWindow(3);
  wce::sdl::handleEvent(mouseEvent(SDL_MOUSEMOTION, 0, 30, 61));
  wce::sdl::handleEvent(mouseEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 30, 62));
  wce::sdl::handleEvent(mouseEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 33, 62));
  wce::sdl::handleEvent(mouseEvent(SDL_MOUSEMOTION, 0, 36, 65));
  wce::sdl::handleEvent(mouseEvent(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 39, 65));
  wce::sdl::handleEvent(mouseEvent(SDL_MOUSEMOTION, 0, 42, 65));
  wce::sdl::handleEvent(mouseEvent(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 42, 65));
  // The scale outlives the test, so it is set back to 1 for those that follow.
  wce::sdl::beginWindow(1);
  EXPECT_EQ(takeInput(), (std::vector<Got>{{WM_MOUSEMOVE, 0, MAKELPARAM(10, 20)},
                                           {WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20)},
                                           {WM_MOUSEMOVE, MK_LBUTTON | MK_RBUTTON, MAKELPARAM(12, 21)},
                                           {WM_LBUTTONUP, MK_RBUTTON, MAKELPARAM(13, 21)},
                                           {WM_MOUSEMOVE, MK_RBUTTON, MAKELPARAM(14, 21)}}));
}

TEST_F(InputTest, SdlTypingGivesEachCharacterOnce) {
  wce::sdl::beginWindow(1);
  // 'a' comes from TranslateMessage; SDL's text for it is not a second one. '!' has no key of
  // its own, so SDL's text is the character.
  wce::sdl::handleEvent(keyEvent(SDL_KEYDOWN, SDLK_a));
  wce::sdl::handleEvent(textEvent(SDL_TEXTINPUT, "a"));
  wce::sdl::handleEvent(keyEvent(SDL_KEYUP, SDLK_a));
  wce::sdl::handleEvent(keyEvent(SDL_KEYDOWN, SDLK_1, KMOD_LSHIFT));
  wce::sdl::handleEvent(textEvent(SDL_TEXTINPUT, "!"));
  wce::sdl::handleEvent(keyEvent(SDL_KEYUP, SDLK_1, KMOD_LSHIFT));
  wce::sdl::handleEvent(keyEvent(SDL_KEYDOWN, SDLK_RETURN));
  wce::sdl::handleEvent(keyEvent(SDL_KEYUP, SDLK_RETURN));
  // The lParam tells the two sources apart: 'a' carries its key's value, while '!' arrives with a
  // plain 1, like committed text. Shift is added to both messages of the '1' key as kKeyShiftBit.
  EXPECT_EQ(takeInput(), (std::vector<Got>{{WM_KEYDOWN, 'A', kDown},
                                           {WM_CHAR, 'a', kDown},
                                           {WM_KEYUP, 'A', kUp},
                                           {WM_KEYDOWN, '1', kDown | wce::kKeyShiftBit},
                                           {WM_CHAR, '!', 1},
                                           {WM_KEYUP, '1', kUp | wce::kKeyShiftBit},
                                           {WM_KEYDOWN, VK_RETURN, kDown},
                                           {WM_CHAR, 13, kDown},
                                           {WM_KEYUP, VK_RETURN, kUp}}));
}

TEST_F(InputTest, SdlCompositionGives271Then270) {
  wce::sdl::beginWindow(1);
  wce::sdl::handleEvent(textEvent(SDL_TEXTEDITING, "k"));
  wce::sdl::handleEvent(textEvent(SDL_TEXTEDITING, "ka"));
  // Committed text ends the composition with no closing edit event before it. The three UTF-8
  // bytes become the single character 0x304b.
  wce::sdl::handleEvent(textEvent(SDL_TEXTINPUT, "\xe3\x81\x8b"));  // the committed kana
  // wParam holds the last character of the composition so far: 'k' for "k", then 'a' for "ka".
  EXPECT_EQ(takeInput(), (std::vector<Got>{{WM_IME_COMPOSITION, 'k', GCS_COMPSTR},
                                           {WM_IME_COMPOSITION, 'a', GCS_COMPSTR},
                                           {WM_IME_ENDCOMPOSITION, 0, 0},
                                           {WM_CHAR, 0x304b, 1}}));
}

TEST_F(InputTest, SdlWindowEventsActivateAndClose) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  wce::sdl::handleEvent(e);
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  wce::sdl::handleEvent(e);
  EXPECT_EQ(GetForegroundWindow(), window);
  e.window.event = SDL_WINDOWEVENT_MINIMIZED;
  wce::sdl::handleEvent(e);
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  e.window.event = SDL_WINDOWEVENT_RESTORED;
  wce::sdl::handleEvent(e);
  EXPECT_EQ(GetForegroundWindow(), window);
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  wce::sdl::handleEvent(e);
  // Four activation changes went before, yet only the close is in the queue, so activation does
  // not reach the program as a posted message.
  EXPECT_EQ(takeInput(), (std::vector<Got>{{WM_CLOSE, 0, 0}}));
}

namespace {
// File-wide because powerOrderProc needs the queue and the list, and a window procedure has no
// parameter for them.
HANDLE g_powerQueue = nullptr;
std::vector<std::string> g_order;

// The power state waiting in the queue, as "on"/"off", or "" when none.
std::string readPower() {
  alignas(4) BYTE buf[64];
  DWORD got = 0, flags = 0;
  // The timeout of 0 makes an empty queue answer at once. A successful read takes the message out,
  // so each power state is seen once.
  if (!ReadMsgQueue(g_powerQueue, buf, sizeof buf, &got, 0, &flags)) return "";
  return (reinterpret_cast<POWER_BROADCAST*>(buf)->Flags & POWER_STATE_ON) ? "on" : "off";
}

LRESULT CALLBACK powerOrderProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  // Reading the queue during WM_ACTIVATE shows whether the power message was sent before or after
  // it. LOWORD(wp) is 0 when the window is being deactivated.
  if (m == WM_ACTIVATE) g_order.push_back(std::string(LOWORD(wp) ? "active" : "inactive") + ":" + readPower());
  return DefWindowProcW(w, m, wp, lp);
}
}  // namespace

// Minimising is the device's power going off while the program is still in front, so the program
// hears of it before it is deactivated; restoring activates it before the power comes back on.
TEST(Minimise, FeedsThePowerQueueAroundActivation) {
  wce::headless::reset();
  MSGQUEUEOPTIONS options{sizeof(MSGQUEUEOPTIONS), 0, 0, 44, TRUE};
  g_powerQueue = CreateMsgQueue(nullptr, &options);
  HANDLE notifications = RequestPowerNotifications(g_powerQueue, PBT_TRANSITION);
  ASSERT_NE(notifications, nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = powerOrderProc;
  wc.lpszClassName = u"Power";
  RegisterClassW(&wc);
  CreateWindowExW(0, u"Power", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
  g_order.clear();
  wce::headless::minimise(true);
  wce::headless::minimise(false);
  // Read after the restore, since the activation found the queue empty ("active:") and "on" came
  // only afterwards. The "off" was already taken by the deactivation, as "inactive:off".
  EXPECT_EQ(readPower(), "on");
  EXPECT_EQ(g_order, (std::vector<std::string>{"inactive:off", "active:"}));
  // Notifications are stopped before the queue they write to is closed.
  StopPowerNotifications(notifications);
  CloseHandle(notifications);
  CloseMsgQueue(g_powerQueue);
  wce::headless::reset();
}
