// Stored files (see wce_storage.h): reading whole, the one replacement (temporary file, sync,
// backup by a hard link, rename, folder sync), keeping damaged copies aside, and the test hook
// that fails or stops the file calls. Every system call on a stored file goes through the small
// wrappers below, so that the hook sees each one.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <vector>

#include "system_internal.h"
#include "wce_device.h"
#include "wce_storage.h"

namespace wce {

namespace {

// --- the hook ---------------------------------------------------------------------------------

std::mutex g_faultLock;
FileFault g_fault;
uint64_t g_calls = 0;
bool g_fired = false;
bool g_stopped = false;
bool g_environmentRead = false;

void reportCount() { std::fprintf(stderr, "glintfall2: file calls: %llu\n", static_cast<unsigned long long>(g_calls)); }

int errorNamed(const std::string& name) {
  if (name == "EIO") return EIO;
  if (name == "ENOSPC") return ENOSPC;
  if (name == "EROFS") return EROFS;
  if (name == "EACCES") return EACCES;
  return 0;
}

// GLINTFALL_TEST_FILE_FAULT, under the test harness only. Called with the lock held.
void readEnvironment() {
  if (g_environmentRead) return;
  g_environmentRead = true;
  const char* spec = std::getenv("GLINTFALL_TEST_FILE_FAULT");
  if (spec == nullptr || *spec == 0 || !underTest()) return;
  std::string s(spec);
  FileFault f;
  std::vector<std::string> part;
  for (size_t at = 0;;) {
    size_t colon = s.find(':', at);
    part.push_back(s.substr(at, colon == std::string::npos ? std::string::npos : colon - at));
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  auto number = [&](size_t i) { return i < part.size() ? std::strtoull(part[i].c_str(), nullptr, 10) : 0ull; };
  if (part[0] == "count") {
    f.mode = FileFault::Mode::Count;
  } else if (part[0] == "fail" || part[0] == "onward") {
    f.mode = part[0] == "fail" ? FileFault::Mode::Fail : FileFault::Mode::FailOnward;
    f.call = number(1);
    f.error = part.size() > 2 ? errorNamed(part[2]) : 0;
    if (f.error == 0) return;
  } else if (part[0] == "kill") {
    f.mode = FileFault::Mode::Kill;
    f.call = number(1);
  } else {
    return;
  }
  f.folder = dataFolder();
  g_fault = f;
  std::atexit(reportCount);
}

bool inFolder(const std::string& path, const std::string& folder) {
  if (folder.empty()) return true;
  std::string p = std::filesystem::path(path).lexically_normal().string();
  std::string f = std::filesystem::path(folder).lexically_normal().string();
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  return p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/';
}

enum class Act { Go, Fail, Stop };

// What the hook makes of the next call on `path`; sets errno for a failure.
Act decide(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_faultLock);
  readEnvironment();
  if (g_fault.mode == FileFault::Mode::Off || !inFolder(path, g_fault.folder)) return Act::Go;
  if (g_stopped) {
    errno = ECANCELED;
    return Act::Stop;
  }
  const uint64_t n = g_calls++;
  switch (g_fault.mode) {
    case FileFault::Mode::Fail:
    case FileFault::Mode::FailOnward:
      if (n == g_fault.call || (g_fault.mode == FileFault::Mode::FailOnward && n > g_fault.call)) {
        g_fired = true;
        errno = g_fault.error;
        return Act::Fail;
      }
      return Act::Go;
    case FileFault::Mode::Stop:
      if (n < g_fault.call) return Act::Go;
      g_fired = true;
      g_stopped = true;
      errno = ECANCELED;
      return Act::Stop;
    case FileFault::Mode::Kill:
      if (n == g_fault.call) {
        std::fflush(nullptr);
        ::kill(::getpid(), SIGKILL);
      }
      return Act::Go;
    default:
      return Act::Go;
  }
}

bool stopped() {
  std::lock_guard<std::mutex> lock(g_faultLock);
  return g_stopped;
}

// --- the calls --------------------------------------------------------------------------------

int xopen(const std::string& path, int flags, unsigned mode = 0) {
  if (decide(path) != Act::Go) return -1;
  return ::open(path.c_str(), flags, mode);
}

int xfstat(const std::string& path, int fd, struct stat* st) {
  if (decide(path) != Act::Go) return -1;
  return ::fstat(fd, st);
}

int xlstat(const std::string& path, struct stat* st) {
  if (decide(path) != Act::Go) return -1;
  return ::lstat(path.c_str(), st);
}

ssize_t xread(const std::string& path, int fd, uint8_t* buffer, size_t size) {
  if (decide(path) != Act::Go) return -1;
  ssize_t n;
  do n = ::read(fd, buffer, size);
  while (n < 0 && errno == EINTR);
  return n;
}

// All `size` bytes, or -1. Stopped, half of them are written first, as a write cut short leaves.
int xwriteAll(const std::string& path, int fd, const uint8_t* data, size_t size) {
  Act act = decide(path);
  if (act == Act::Fail) return -1;
  size_t want = act == Act::Stop ? size / 2 : size;
  size_t done = 0;
  while (done < want) {
    ssize_t n = ::write(fd, data + done, want - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    done += size_t(n);
  }
  if (act == Act::Stop) {
    errno = ECANCELED;
    return -1;
  }
  return 0;
}

int xfsync(const std::string& path, int fd) {
  if (decide(path) != Act::Go) return -1;
  return ::fsync(fd);
}

int xclose(const std::string& path, int fd) {
  // A stopped program leaves its descriptors to the system; here they are closed all the same.
  if (decide(path) != Act::Go) {
    int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return ::close(fd);
}

int xunlink(const std::string& path) {
  if (decide(path) != Act::Go) return -1;
  return ::unlink(path.c_str());
}

int xlink(const std::string& from, const std::string& to) {
  if (decide(to) != Act::Go) return -1;
  return ::link(from.c_str(), to.c_str());
}

int xrename(const std::string& from, const std::string& to) {
  if (decide(to) != Act::Go) return -1;
  return ::rename(from.c_str(), to.c_str());
}

// A rename that never replaces what stands at `to` (EEXIST then).
int xrenameNoReplace(const std::string& from, const std::string& to) {
  if (decide(to) != Act::Go) return -1;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from.c_str(), to.c_str());
}

std::string folderOf(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? std::string(".") : folder;
}

// Makes the renames in the folder durable. Its failure changes nothing that was done, so it is
// not reported. Counted against the file's path, so that the hook's folder holds it.
void syncFolder(const std::string& path) {
  if (decide(path) != Act::Go) return;
  int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (decide(path) == Act::Go) (void)::fsync(fd);
  (void)decide(path);
  ::close(fd);
}

StoreResult writeFailure(int error) {
  switch (error) {
    case ECANCELED: return StoreResult::Stopped;
    case ENOSPC:
    case EDQUOT: return StoreResult::Full;
    case EROFS:
    case EACCES:
    case EPERM: return StoreResult::ReadOnly;
    case EISDIR:
    case ENOTEMPTY:
    case EEXIST:
    case ELOOP:
    case ENOTDIR: return StoreResult::Blocked;
    case EIO: return StoreResult::WriteError;
    default: return StoreResult::Failed;
  }
}

StoredKind kindAt(const std::string& path, int* error) {
  struct stat st;
  *error = 0;
  if (xlstat(path, &st) != 0) {
    *error = errno == ENOENT || errno == ENOTDIR ? 0 : errno;
    return StoredKind::None;
  }
  return S_ISREG(st.st_mode) ? StoredKind::File : StoredKind::Other;
}

// The current file's bytes into `to` when the folder cannot hold a second link to it.
bool copyInto(const std::string& from, const std::string& to) {
  std::vector<uint8_t> bytes;
  if (readStoredFile(from, SIZE_MAX, bytes) != StoreResult::Ok) return false;
  int fd = xopen(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = xwriteAll(to, fd, bytes.data(), bytes.size()) == 0 && xfsync(to, fd) == 0;
  return xclose(to, fd) == 0 && ok;
}

}  // namespace

// -----------------------------------------------------------------------------------------------

const char* describe(StoreResult result) {
  switch (result) {
    case StoreResult::Ok: return "done";
    case StoreResult::Missing: return "not there";
    case StoreResult::NotAFile: return "not a file";
    case StoreResult::ReadError: return "read error";
    case StoreResult::TooLarge: return "too large";
    case StoreResult::Full: return "the disk is full";
    case StoreResult::ReadOnly: return "the folder cannot be written";
    case StoreResult::Blocked: return "something else stands in the way";
    case StoreResult::WriteError: return "write error";
    case StoreResult::Failed: return "failed";
    case StoreResult::Stopped: return "stopped";
  }
  return "failed";
}

StoreResult readStoredFile(const std::string& path, size_t limit, std::vector<uint8_t>& out) {
  out.clear();
  int fd = xopen(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ECANCELED) return StoreResult::Stopped;
    if (errno == ENOENT || errno == ENOTDIR) return StoreResult::Missing;
    return StoreResult::ReadError;
  }
  struct stat st;
  if (xfstat(path, fd, &st) != 0) {
    int saved = errno;
    (void)xclose(path, fd);
    return saved == ECANCELED ? StoreResult::Stopped : StoreResult::ReadError;
  }
  if (!S_ISREG(st.st_mode)) {
    (void)xclose(path, fd);
    return StoreResult::NotAFile;
  }
  if (uint64_t(st.st_size) > uint64_t(limit)) {
    (void)xclose(path, fd);
    return StoreResult::TooLarge;
  }
  // The size the folder reports, and one byte more, so that the end of the file is seen.
  try {
    out.resize(size_t(st.st_size) + 1);
  } catch (const std::bad_alloc&) {
    (void)xclose(path, fd);
    return StoreResult::Failed;
  }
  size_t done = 0;
  for (;;) {
    if (done == out.size()) {
      if (out.size() > limit) {
        (void)xclose(path, fd);
        out.clear();
        return StoreResult::TooLarge;
      }
      out.resize(out.size() + 4096);
    }
    ssize_t n = xread(path, fd, out.data() + done, out.size() - done);
    if (n < 0) {
      int saved = errno;
      (void)xclose(path, fd);
      out.clear();
      return saved == ECANCELED ? StoreResult::Stopped : StoreResult::ReadError;
    }
    if (n == 0) break;
    done += size_t(n);
  }
  out.resize(done);
  // A descriptor only read from has nothing left to fail at its close.
  (void)xclose(path, fd);
  if (done > limit) {
    out.clear();
    return StoreResult::TooLarge;
  }
  return stopped() ? StoreResult::Stopped : StoreResult::Ok;
}

StoreResult replaceStoredFile(const std::string& path, const uint8_t* data, size_t size, BackupRule rule,
                              unsigned mode) {
  if (path.empty() || (data == nullptr && size > 0)) return StoreResult::Failed;
  const std::string temp = path + ".tmp";
  const std::string backup = path + ".bak";
  const std::string backupNew = path + ".bak.new";

  // What stands at the name and at the backup's name decides before anything is written.
  int error = 0;
  StoredKind current = kindAt(path, &error);
  if (error != 0) return error == ECANCELED ? StoreResult::Stopped : writeFailure(error);
  if (current == StoredKind::Other) return StoreResult::Blocked;
  const bool rotate = rule == BackupRule::Rotate && current == StoredKind::File;
  if (rotate) {
    StoredKind old = kindAt(backup, &error);
    if (error != 0) return error == ECANCELED ? StoreResult::Stopped : writeFailure(error);
    if (old == StoredKind::Other) return StoreResult::Blocked;
  }

  auto fail = [&](int why) {
    if (why == ECANCELED) return StoreResult::Stopped;  // a dead program cleans nothing up
    (void)xunlink(temp);
    if (rotate) (void)xunlink(backupNew);
    return writeFailure(why);
  };

  // The new content, whole and on the disk, under the temporary name.
  int fd = xopen(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) {
    int why = errno;
    // Nothing was made when the temporary name is taken by something else.
    return why == ECANCELED ? StoreResult::Stopped : writeFailure(why);
  }
  if (xwriteAll(temp, fd, data, size) != 0 || xfsync(temp, fd) != 0) {
    int why = errno;
    if (why != ECANCELED) (void)xclose(temp, fd);
    return fail(why);
  }
  if (xclose(temp, fd) != 0) return fail(errno);

  // The current file gets a second name, which becomes the backup once the new file stands.
  if (rotate) {
    if (xunlink(backupNew) != 0 && errno != ENOENT) return fail(errno);
    if (xlink(path, backupNew) != 0) {
      int why = errno;
      if (why == ECANCELED) return StoreResult::Stopped;
      // A folder without hard links gets a copy instead.
      if ((why != EPERM && why != EOPNOTSUPP && why != EMLINK && why != EXDEV) || !copyInto(path, backupNew))
        return fail(stopped() ? ECANCELED : why);
    }
  }

  // The commit: the name now holds the new content.
  if (xrename(temp, path) != 0) return fail(errno);

  if (rotate && xrename(backupNew, backup) != 0) {
    int why = errno;
    if (why == ECANCELED) return StoreResult::Stopped;
    // The backup cannot take its name: the old file goes back under its own, so that nothing the
    // caller had is lost, and the save counts as failed.
    (void)xrename(backupNew, path);
    syncFolder(path);
    return writeFailure(why);
  }
  syncFolder(path);
  return stopped() ? StoreResult::Stopped : StoreResult::Ok;
}

StoreResult keepStoredFileAside(const std::string& path, std::string* asideOut) {
  if (asideOut) asideOut->clear();
  for (int k = 1; k < 1000; ++k) {
    std::string aside = path + ".corrupt" + (k > 1 ? std::to_string(k) : std::string());
    if (xrenameNoReplace(path, aside) == 0) {
      if (asideOut) *asideOut = aside;
      syncFolder(path);
      return StoreResult::Ok;
    }
    if (errno == EEXIST) continue;
    if (errno == ENOENT) return StoreResult::Missing;
    return writeFailure(errno);
  }
  return StoreResult::Failed;
}

StoreResult restoreStoredBackup(const std::string& path) {
  const std::string backup = path + ".bak";
  int error = 0;
  StoredKind kind = kindAt(backup, &error);
  if (error != 0) return error == ECANCELED ? StoreResult::Stopped : writeFailure(error);
  if (kind == StoredKind::None) return StoreResult::Missing;
  if (kind != StoredKind::File) return StoreResult::NotAFile;
  if (xrenameNoReplace(backup, path) != 0) return writeFailure(errno);
  syncFolder(path);
  return StoreResult::Ok;
}

void deleteStoredFile(const std::string& path) {
  for (const char* suffix : {"", ".bak", ".tmp", ".bak.new"}) (void)xunlink(path + suffix);
  syncFolder(path);
}

StoredKind storedKind(const std::string& path) {
  int error = 0;
  return kindAt(path, &error);
}

void setFileFault(const FileFault& fault) {
  std::lock_guard<std::mutex> lock(g_faultLock);
  // An explicit arming wins over the environment's.
  g_environmentRead = true;
  g_fault = fault;
  g_calls = 0;
  g_fired = false;
  g_stopped = false;
}

uint64_t fileCallCount() {
  std::lock_guard<std::mutex> lock(g_faultLock);
  return g_calls;
}

bool fileFaultFired() {
  std::lock_guard<std::mutex> lock(g_faultLock);
  return g_fired;
}

}  // namespace wce
