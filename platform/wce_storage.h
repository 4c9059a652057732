// Stored files: what the program keeps for the player (databases, save files, the settings file,
// the registry's store) is read whole and replaced in one way, here.
//
// A replacement writes the new content to "<name>.tmp" beside the file, flushes it to the disk,
// keeps the current file as "<name>.bak" (a hard link made before the new file is renamed over the
// name, so that the name is never absent and a crash at any moment leaves the old or the new
// content, never neither and never a short file), and syncs the folder. Whatever fails, the old
// file and its backup are left byte for byte as they were, and the caller learns why.
// Reading tells a file that is missing from one that is there but cannot be read (a read error is
// not damage: nothing is moved). A damaged file is kept aside as "<name>.corrupt", numbered when
// that name is taken, and never deleted.
//
// Paths are host paths. Not here: what a damaged file is (the caller's checks decide), and which
// copy is worth keeping as the backup (the caller's rule).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wce {

enum class StoreResult {
  Ok,
  Missing,     // nothing stands at the name
  NotAFile,    // something other than a file stands at the name (a folder)
  ReadError,   // the file is there but reading it failed: not damage
  TooLarge,    // the file is larger than the caller reads
  Full,        // the disk or the user's quota is full
  ReadOnly,    // the folder or the disk refuses writing
  Blocked,     // something other than a file stands where a companion (".tmp", ".bak") goes
  WriteError,  // the disk failed a write or a flush
  Failed,      // anything else
  Stopped,     // the test hook stopped the program here: nothing after that point ran
};

// A short English name of a result, for messages on standard error.
const char* describe(StoreResult result);

// The whole file, at most `limit` bytes (a larger file gives TooLarge and nothing).
StoreResult readStoredFile(const std::string& path, size_t limit, std::vector<uint8_t>& out);

// Whether the current file becomes the backup: Rotate keeps it as "<name>.bak" (replacing the
// older backup); Keep leaves the backup as it is and replaces the current file without keeping it
// (for a current file that is not a good copy).
enum class BackupRule { Rotate, Keep };

// Replaces the content of the file at `path` (or makes it) with `size` bytes. `mode` is the new
// file's permission bits. Ok, or the failure, with the old file and backup unchanged.
StoreResult replaceStoredFile(const std::string& path, const uint8_t* data, size_t size, BackupRule rule,
                              unsigned mode = 0644);

// Moves whatever stands at `path` (a damaged file, a folder) to "<path>.corrupt", or to
// "<path>.corrupt2", "<path>.corrupt3"... when that is taken; never over anything. The name used
// goes to `asideOut`. Missing when nothing stands there.
StoreResult keepStoredFileAside(const std::string& path, std::string* asideOut);

// When nothing stands at `path` and "<path>.bak" is a file, the backup takes the name (never over
// anything). Ok when it moved, Missing when there is no backup.
StoreResult restoreStoredBackup(const std::string& path);

// Deletes the file, its backup and any unfinished companions; copies kept aside stay.
void deleteStoredFile(const std::string& path);

enum class StoredKind { None, File, Other };
StoredKind storedKind(const std::string& path);

// ---------------------------------------------------------------------------------------------
// Test hook: file faults. Only tests arm it; it is off unless armed.
//
// Every system call the functions above make on a file or folder (open, stat, read, write, sync,
// close, link, rename, unlink) is one counted file call. Armed, the hook acts at call number
// `call` (0 is the first after arming):
//   Fail        that call fails with `error` (an errno value such as EIO, ENOSPC or EROFS);
//   FailOnward  that call and every later one fail with `error` (a full or read-only disk);
//   Stop        the program "dies" there: a write writes half its bytes, and that call and every
//               later one do nothing, so that whatever was on disk at that moment is left, as a
//               process killed there would leave it (for tests that go on in the same process);
//   Kill        the process is killed (SIGKILL) at that call.
// Only calls on paths inside `folder` count (every path when it is empty).
//
// Under the test harness (GLINTFALL_TEST set) a program can be armed from outside by
// GLINTFALL_TEST_FILE_FAULT: "count" (count only), "fail:N:EIO", "onward:N:ENOSPC" or "kill:N",
// counting the calls inside the user's data folder; the program then writes
// "glintfall2: file calls: <count>" to standard error when it ends.
struct FileFault {
  enum class Mode { Off, Count, Fail, FailOnward, Stop, Kill };
  Mode mode = Mode::Off;
  uint64_t call = 0;
  int error = 0;
  std::string folder;
};
// Arms (or with Mode::Off disarms) the hook and sets the count to 0.
void setFileFault(const FileFault& fault);
// Counted calls since the hook was armed.
uint64_t fileCallCount();
// True once the armed fault acted.
bool fileFaultFired();

}  // namespace wce
