// The shell stand-ins: the menu bar as a window at the bottom that the visible desktop ends at
// (taller on high-resolution screens), the key overrides it is sent, the shell and common-control
// calls recorded, and a display orientation that does not turn.
#include "wce_device.h"
#include "window_fixture.h"

namespace {
using Call = wce::win::RecordedCall;

std::vector<Call> callsNamed(const std::string& name) {
  std::vector<Call> out;
  for (auto& c : wce::headless::recordedCalls())
    if (c.name == name) out.push_back(c);
  return out;
}

RECT visibleDesktop() {
  SIPINFO info{};
  info.cbSize = sizeof info;
  EXPECT_TRUE(SHSipInfo(SPI_GETSIPINFO, 0, &info, 0));
  EXPECT_EQ(info.rcSipRect.top, info.rcVisibleDesktop.bottom);  // the panel begins right below
  return info.rcVisibleDesktop;
}
}  // namespace

TEST_F(WindowTest, TheMenuBarIsAWindowAtTheBottomThatTheVisibleDesktopEndsAt) {
  HWND main = open();
  drain();
  EXPECT_EQ(visibleDesktop().top, 26);  // below the task bar
  EXPECT_EQ(visibleDesktop().bottom, 320);
  SHMENUBARINFO info{};
  info.cbSize = 36;
  info.hwndParent = main;
  info.nToolBarId = 7800;
  ASSERT_TRUE(SHCreateMenuBar(&info));
  HWND bar = info.hwndMB;
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(GetForegroundWindow(), main);  // the menu bar never takes the activation
  RECT r;
  ASSERT_TRUE(GetWindowRect(bar, &r));
  EXPECT_EQ(r.top, 294);
  EXPECT_EQ(r.bottom - r.top, 26);
  EXPECT_EQ(r.right, 240);
  EXPECT_EQ(visibleDesktop().bottom, 294);
  // Full screen moves it off the screen, and the whole height is visible again.
  MoveWindow(bar, 0, 320, 240, 26, FALSE);
  EXPECT_EQ(visibleDesktop().bottom, 320);
  auto made = callsNamed("SHCreateMenuBar");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].args[1], 7800);
  EXPECT_EQ(made[0].args[2], 36);
  // It goes with the program's window.
  DestroyWindow(main);
  EXPECT_FALSE(IsWindow(bar));
}

TEST_F(WindowTest, MenuBarIsTallerOnHighResolutionScreens) {
  wce::DeviceOptions o;
  o.screenWidth = 480;
  o.screenHeight = 640;
  reset(o);
  HWND main = open();
  SHMENUBARINFO info{};
  info.hwndParent = main;
  ASSERT_TRUE(SHCreateMenuBar(&info));
  RECT r;
  GetWindowRect(info.hwndMB, &r);
  EXPECT_EQ(r.top, 640 - 52);
  EXPECT_EQ(r.bottom, 640);
}

TEST_F(WindowTest, MenuBarTakesTheKeyOverridesItIsSent) {
  HWND main = open();
  SHMENUBARINFO info{};
  info.hwndParent = main;
  ASSERT_TRUE(SHCreateMenuBar(&info));
  EXPECT_EQ(SendMessageW(info.hwndMB, SHCMBM_OVERRIDEKEY, VK_TSOFT1, MAKELPARAM(3, 3)), TRUE);
  EXPECT_TRUE(CommandBar_Show(info.hwndMB, TRUE));
  auto keys = callsNamed("SHCMBM_OVERRIDEKEY");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].args, (std::vector<int64_t>{112, 0x30003}));
  EXPECT_EQ(callsNamed("CommandBar_Show").size(), 1u);
}

TEST_F(WindowTest, ShellAndCommonControlsCallsAreRecorded) {
  HWND main = open();
  EXPECT_TRUE(SHFullScreen(main, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON));
  INITCOMMONCONTROLSEX icc{8, 0x2000};
  EXPECT_TRUE(InitCommonControlsEx(&icc));
  HIMC ctx = ImmGetContext(main);
  EXPECT_TRUE(ImmSetOpenStatus(ctx, TRUE));
  EXPECT_EQ(ImmEscapeW(nullptr, ctx, IME_ESC_SET_MODE, reinterpret_cast<LPVOID>(uintptr_t(2))), 1);
  EXPECT_TRUE(ImmReleaseContext(main, ctx));
  EXPECT_TRUE(ImmDisableIME(0));
  std::vector<std::string> names;
  for (auto& c : wce::headless::recordedCalls()) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"SHFullScreen", "InitCommonControlsEx", "ImmGetContext", "ImmSetOpenStatus",
                                             "ImmEscapeW", "ImmReleaseContext", "ImmDisableIME"}));
  EXPECT_EQ(callsNamed("SHFullScreen")[0].args[1], SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON);
  EXPECT_EQ(callsNamed("InitCommonControlsEx")[0].args, (std::vector<int64_t>{8, 0x2000}));
  EXPECT_EQ(callsNamed("ImmEscapeW")[0].args, (std::vector<int64_t>{0x800, 2}));
  wce::headless::clearRecordedCalls();
  EXPECT_TRUE(wce::headless::recordedCalls().empty());
}

TEST(DisplayOrientation, IsTheDevicesAndDoesNotTurn) {
  for (DWORD orientation : {DMDO_0, DMDO_90, DMDO_180, DMDO_270}) {
    wce::headless::reset();
    wce::DeviceIdentity d = wce::deviceIdentity();
    d.orientation = int(orientation);
    wce::setDeviceIdentity(d);
    struct {
      DWORD orientation;
    } c{orientation};
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_DISPLAYORIENTATION;
    mode.dmDisplayOrientation = 99;
    EXPECT_EQ(ChangeDisplaySettingsEx(nullptr, &mode, nullptr, CDS_TEST, nullptr), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(mode.dmDisplayOrientation, c.orientation);
    // Setting the orientation it has succeeds; any other is refused: the display does not turn.
    EXPECT_EQ(ChangeDisplaySettingsEx(nullptr, &mode, nullptr, CDS_RESET, nullptr), DISP_CHANGE_SUCCESSFUL);
    mode.dmDisplayOrientation = c.orientation == DMDO_0 ? DMDO_90 : DMDO_0;
    EXPECT_EQ(ChangeDisplaySettingsEx(nullptr, &mode, nullptr, CDS_RESET, nullptr), DISP_CHANGE_BADMODE);
    mode.dmFields = DM_DISPLAYQUERYORIENTATION;
    EXPECT_EQ(ChangeDisplaySettingsEx(nullptr, &mode, nullptr, CDS_TEST, nullptr), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(mode.dmDisplayOrientation, 0u);  // no rotation supported
  }
  wce::resetDeviceIdentity();
}
