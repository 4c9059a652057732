// Starting processes, which the program does only to open a web address in the browser. The
// address reaches the desktop's opener (xdg-open, found on PATH) as its one argument through
// posix_spawnp, never through a shell, and only when it is an http or https address without
// control characters; the child is waited for on a thread of its own, so none is left a zombie.
// Not provided: starting any other program, environments, working folders, process handles.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "wce_system.h"

extern char** environ;

namespace {

bool isBrowser(LPCWSTR application) {
  if (application == nullptr) return false;
  const WCHAR* name = application;
  for (const WCHAR* p = application; *p; ++p)
    if (*p == u'\\' || *p == u'/') name = p + 1;
  return _wcsicmp(name, u"iexplore.exe") == 0 || _wcsicmp(name, u"iexplore") == 0;
}

// An http:// or https:// address with something after the scheme and no control characters.
bool isWebAddress(std::u16string_view url) {
  size_t scheme = 0;
  if (url.size() > 7 && _wcsnicmp(url.data(), u"http://", 7) == 0) scheme = 7;
  else if (url.size() > 8 && _wcsnicmp(url.data(), u"https://", 8) == 0) scheme = 8;
  if (scheme == 0) return false;
  for (char16_t c : url)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

BOOL CreateProcessW(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION info) {
  if (info) *info = PROCESS_INFORMATION{nullptr, nullptr, 0, 0};
  if (!isBrowser(application)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  std::u16string_view url = commandLine ? std::u16string_view(commandLine) : std::u16string_view();
  if (!isWebAddress(url)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  std::string address = wce::toUtf8(url);
  std::string program = "xdg-open";
  char* argv[] = {program.data(), address.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The browser inherits nothing of ours but the standard streams.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  int r = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) {
    SetLastError(r == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_GEN_FAILURE);
    return FALSE;
  }
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  if (info) info->dwProcessId = DWORD(pid);
  return TRUE;
}
