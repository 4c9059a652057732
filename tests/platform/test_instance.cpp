// Single instance: a second start finds the first's window and raises it, also from another
// process; a start whose folder or key cannot be used runs alone, and a runtime folder that is not
// the user's alone is not used.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "instance.h"
#include "window_fixture.h"

namespace {
std::string tempFolder(const char* name) {
  std::string path = std::string(GLINTFALL_BINARY_DIR) + "/instance-test-" + name;
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  chmod(path.c_str(), 0700);
  return path;
}
}  // namespace

TEST_F(WindowTest, ASecondStartFindsTheFirstsWindowAndRaisesIt) {
  std::string folder = tempFolder("raise");
  wce::Instance first, second;
  ASSERT_EQ(first.start(folder, "t"), wce::InstanceRole::First);
  ASSERT_EQ(second.start(folder, "t"), wce::InstanceRole::Second);
  HWND w = open(u"Glintfall 2");
  drain();
  std::u16string cls = u"Recorder", title = u"Glintfall 2", other = u"Other";
  EXPECT_TRUE(second.findRemote(&cls, &title));
  EXPECT_TRUE(second.findRemote(nullptr, &title));
  EXPECT_FALSE(second.findRemote(&cls, &other));
  EXPECT_FALSE(first.findRemote(&cls, &title));  // the first asks nobody
  wce::headless::focus(false);
  EXPECT_TRUE(second.raiseRemote());
  // The window comes forward on the program's own thread, at its next look for messages.
  EXPECT_EQ(wce::headless::raiseCount(), 0);
  drain();
  EXPECT_EQ(wce::headless::raiseCount(), 1);
  EXPECT_EQ(GetForegroundWindow(), w);
  // Once the first has gone, the next start is first.
  first.stop();
  second.stop();
  EXPECT_EQ(second.start(folder, "t"), wce::InstanceRole::First);
}

// A second process: FindWindowW answers "found" for the first one's window, and
// SetForegroundWindow on that answer brings the first one forward.
TEST_F(WindowTest, FindWindowInAnotherProcessFindsTheRunningInstance) {
  std::string folder = tempFolder("find");
  wce::Instance first;
  ASSERT_EQ(first.start(folder, "g"), wce::InstanceRole::First);
  open(u"Glintfall 2");
  drain();
  wce::headless::focus(false);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    wce::headless::reset();  // a process of its own, with no windows
    int code = 0;
    if (wce::processInstance().start(folder, "g") != wce::InstanceRole::Second) code = 1;
    HWND running = FindWindowW(u"Recorder", u"Glintfall 2");
    if (code == 0 && running == nullptr) code = 2;
    if (code == 0 && FindWindowW(u"Recorder", u"Other") != nullptr) code = 3;
    if (code == 0 && !SetForegroundWindow(running)) code = 4;
    if (code == 0 && FindWindowW(u"Tray", nullptr) != nullptr) code = 5;
    wce::processInstance().stop();
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  drain();
  EXPECT_EQ(wce::headless::raiseCount(), 1);
  EXPECT_NE(GetForegroundWindow(), nullptr);
}

TEST(Instance, KeysAndFoldersThatCannotBeUsedRunAlone) {
  wce::Instance i;
  EXPECT_EQ(i.start("", "k"), wce::InstanceRole::Alone);
  EXPECT_EQ(i.start(tempFolder("keys"), "../k"), wce::InstanceRole::Alone);
  EXPECT_EQ(i.start(tempFolder("keys"), std::string(200, 'k')), wce::InstanceRole::Alone);
}

TEST(Instance, TheRuntimeFolderMustBeTheUsersAlone) {
  std::string open = tempFolder("open");
  chmod(open.c_str(), 0777);
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  std::string keep = saved != nullptr ? saved : "";
  setenv("XDG_RUNTIME_DIR", open.c_str(), 1);
  std::string chosen = wce::instanceFolder();
  std::string mine = tempFolder("mine");
  setenv("XDG_RUNTIME_DIR", mine.c_str(), 1);
  std::string chosenMine = wce::instanceFolder();
  if (saved != nullptr) setenv("XDG_RUNTIME_DIR", keep.c_str(), 1); else unsetenv("XDG_RUNTIME_DIR");
  EXPECT_NE(chosen, open);
  EXPECT_EQ(chosenMine, mine);
}
