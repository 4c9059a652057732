// Device paths and the host's: the mapping of '\' paths in UTF-16 to host paths in UTF-8, the
// checked join for names that come from outside, the module path, the user's data folder, and
// the last error with its translation from errno. Paths are never normalised here: ".." and
// links go where the host takes them, which is why names from outside go through joinPath.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "system_internal.h"
#include "wce_device.h"

namespace wce {

namespace {
// One value per thread, so a failure on one thread never replaces the code another thread is about
// to read.
thread_local DWORD t_lastError = 0;

std::mutex g_pathLock;
std::string g_modulePath;
std::string g_dataFolder;       // explicit, from setDataFolder
std::string g_testDataFolder;   // made for this process under the test harness

// Removes the test process's own temporary data folder at exit.
struct TestFolderCleanup {
  // Globals in one file are destroyed in reverse order, so this must stay declared after
  // g_testDataFolder, whose text it still reads. The error_code overload keeps a failed removal
  // from throwing out of a destructor.
  ~TestFolderCleanup() {
    if (!g_testDataFolder.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(g_testDataFolder, ignored);
    }
  }
} g_testFolderCleanup;

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }
}  // namespace

// An errno value without a case of its own ends as ERROR_GEN_FAILURE.
DWORD errorFromErrno(int error) {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBUSY: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EROFS: return ERROR_WRITE_PROTECT;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    default: return ERROR_GEN_FAILURE;
  }
}

// Call it straight after the failing call, since any library call in between may change errno. The
// constant FALSE lets a caller return this result directly.
BOOL failFromErrno() {
  SetLastError(errorFromErrno(errno));
  return FALSE;
}

// Unset, empty and exactly "0" mean no; any other text, even "false", means yes.
bool underTest() {
  const char* v = std::getenv("GLINTFALL_TEST");
  return v != nullptr && *v != 0 && std::strcmp(v, "0") != 0;
}

bool makeHostFolders(const std::string& hostFolder) {
  if (hostFolder.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(hostFolder, ec);
  // The answer comes from this check because create_directories also returns false when the folder
  // already exists.
  return std::filesystem::is_directory(hostFolder, ec);
}

// ---------------------------------------------------------------------------------------------

std::string hostPath(std::u16string_view devicePath) {
  std::u16string p;
  p.reserve(devicePath.size());
  for (char16_t c : devicePath) {
    if (c == 0) break;
    if (isSeparator(c)) {
      // A run of separators collapses to one, also at the start: "\\a\/b" becomes "/a/b".
      if (!p.empty() && p.back() == u'/') continue;  // "folder\" + "\name" names one file
      p.push_back(u'/');
    } else {
      p.push_back(c);
    }
  }
  return toUtf8(p);
}

std::string hostPath(const WCHAR* devicePath) {
  return devicePath ? hostPath(std::u16string_view(devicePath)) : std::string();
}

bool isSafeFileName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  for (char16_t c : name)
    if (c < 0x20 || c == 0x7F || c == u'\\' || c == u'/' || c == u':') return false;
  return true;
}

bool joinPath(WCHAR* out, size_t capacity, const WCHAR* folder, std::u16string_view name) {
  if (out == nullptr || capacity == 0) return false;
  // Emptied before the remaining checks, so a refused join leaves an empty string. For the same
  // reason folder must not point into out.
  out[0] = 0;
  if (folder == nullptr || !isSafeFileName(name)) return false;
  std::u16string result(folder);
  // An empty folder gets no separator, which leaves the bare name instead of a path from the root.
  if (!result.empty() && !isSeparator(result.back())) result.push_back(u'\\');
  result.append(name);
  // Capacity counts characters with the terminator: "\a" and "b.c" join to 6 characters and need
  // 7.
  if (result.size() + 1 > capacity) return false;
  std::memcpy(out, result.data(), result.size() * sizeof(WCHAR));
  out[result.size()] = 0;
  return true;
}

// An empty path makes GetModuleFileNameW ask /proc/self/exe again.
void setModulePath(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_pathLock);
  g_modulePath = path;
}

// The first source that is set wins, and an explicit folder beats the environment even under test.
// The path is returned whether or not the folder could be created.
std::string dataFolder() {
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(g_pathLock);
    if (!g_dataFolder.empty()) {
      folder = g_dataFolder;
    } else if (const char* d = std::getenv("GLINTFALL_DATA_DIR"); d && *d) {
      folder = d;
    } else if (underTest()) {
      // Made once under the lock, so all threads share one folder. mkdtemp writes the final name
      // into pattern; if it fails, the name stays empty and the next call tries again.
      if (g_testDataFolder.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "glintfall2-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) g_testDataFolder = pattern;
      }
      folder = g_testDataFolder;
    } else if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') {
      // A relative XDG_DATA_HOME is passed over and HOME is tried next.
      folder = std::string(x) + "/glintfall2";
    } else if (const char* h = std::getenv("HOME"); h && *h) {
      folder = std::string(h) + "/.local/share/glintfall2";
    } else {
      folder = ".glintfall2";
    }
  }
  makeHostFolders(folder);
  return folder;
}

void setDataFolder(const std::string& hostFolder) {
  std::lock_guard<std::mutex> lock(g_pathLock);
  g_dataFolder = hostFolder;
}

}  // namespace wce

using namespace wce;

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

// Only the program's own module, given as null, is known. The result counts characters without the
// terminator, except that a cut path returns size itself.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  if (module != nullptr || buffer == nullptr || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string path;
  {
    std::lock_guard<std::mutex> lock(g_pathLock);
    path = g_modulePath;
  }
  if (path.empty()) {
    std::error_code ec;
    path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return 0;
    }
  }
  std::u16string text = fromHostText(path);
  for (auto& c : text)
    if (c == u'/') c = u'\\';
  // A short buffer gets the start of the path, terminated, and ERROR_INSUFFICIENT_BUFFER.
  DWORD n = DWORD(text.size());
  // With size 10, a path of 9 characters fits; one of 10 is cut to 9 plus the terminator, and 10
  // is returned.
  if (n + 1 > size) {
    std::memcpy(buffer, text.data(), (size - 1) * sizeof(WCHAR));
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, text.data(), n * sizeof(WCHAR));
  buffer[n] = 0;
  return n;
}
