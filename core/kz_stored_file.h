// Stored files: how the library reads and replaces what it keeps for the player (databases, save
// files, the settings file), over the platform's one way of doing it (wce_storage.h).
//
// - A replacement writes the new content beside the file, syncs it, keeps the current file as
//   "<name>.bak" and renames the new one over the name: the name is never absent, and a failure
//   leaves the old file and its backup byte for byte as they were.
// - Only a copy that loaded becomes the backup: a file this run found damaged, or one that create
//   made empty, is never rotated into ".bak".
// - A read error is not damage: the file stays where it is, the read fails with
//   KZ_ERR_READ_FAILED, and nothing is saved over it for the rest of the run.
// - Damage, found by whatever check the reader makes, keeps the damaged copy aside as
//   "<name>.corrupt" (numbered when taken) and puts the backup in its place.
// - Each of these is recorded once as a storage event, which the library's message path shows to
//   the player (KZTellStorageEvents, kz_error.h) and which goes to standard error with the path.
// Not here: the layouts of the files (their readers decide what damage is).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kz_types.h"

// Reads a whole stored file of at most `limit` bytes. KZ_OK; KZ_ERR_DB_NOT_FOUND when nothing is
// stored there; KZ_ERR_READ_FAILED when the file is there but reading it failed (recorded, and the
// file is left alone); KZ_ERR_CHECKSUM when what stands there is no file of at most `limit` bytes
// (damage: the caller sets it aside).
KZErrorCode KZReadStoredFile(const WCHAR* path, size_t limit, std::vector<uint8_t>& out);

// The file at `path` passed its reader's checks: its content may become the backup.
void KZMarkStoredFileGood(const WCHAR* path);
// The file at `path` was just made empty by create: a later save replaces it without keeping it.
void KZMarkStoredFileNew(const WCHAR* path);
// The file at `path` is not what its reader asked for (another database under that name): it is
// left where it is, but a save under the name keeps it aside first instead of making it the backup.
void KZMarkStoredFileUnusable(const WCHAR* path);

// The file at `path` was read but failed its reader's checks (or stands in the way as a folder):
// it is kept aside as "<path>.corrupt" (numbered when taken) and its backup, when there is one,
// takes its place. KZ_OK when a backup now stands at the path (read it again); KZ_ERR_DB_NOT_FOUND
// when there is none (start afresh); another failure when it could not be moved, in which case
// nothing is saved over it this run. Recorded as a storage event.
KZErrorCode KZSetDamagedFileAside(const WCHAR* path);

// The file at `path` cannot be used (its reader gave up on it) and something new will be saved
// under its name: it is kept aside as "<path>.corrupt" (numbered when taken), and the backup stays
// where it is. KZ_OK, KZ_ERR_DB_NOT_FOUND when nothing stands there, or the failure to move it (then
// nothing is saved over it this run). Recorded as a storage event.
KZErrorCode KZKeepStoredFileAside(const WCHAR* path);

// Writes `size` bytes as the new content of `path` (see above). KZ_OK; KZ_ERR_NO_STORAGE (full),
// KZ_ERR_READ_ONLY, KZ_ERR_READ_FAILED (refused: this run could not read the file there), or
// KZ_ERR_FAILED (something stands in the way, a write error, anything else). A failure that this
// run has not reported for the file before is recorded as a storage event.
KZErrorCode KZReplaceFile(const WCHAR* path, const uint8_t* data, size_t size);
// Before a stored file is read: when nothing stands at `path` but "<path>.bak" does (what a
// damaged file kept aside leaves until its backup is back in place), the backup takes the name.
void KZRestoreInterruptedReplace(const WCHAR* path);
// Deletes a stored file together with its backup and any unfinished new copy (copies kept aside
// as ".corrupt" stay).
void KZDeleteStoredFile(const WCHAR* path);

// What the player is to be told about, oldest first.
enum KZStorageEventKind : uint8_t {
  KZ_STORAGE_RESTORED = 0,    // damaged; the backup was put in its place
  KZ_STORAGE_LOST = 1,        // damaged (or unusable), and no backup put in its place: it starts afresh
  KZ_STORAGE_UNREADABLE = 2,  // a read error: left alone, and not saved over this run
  KZ_STORAGE_NOT_SAVED = 3,   // a save failed; the old files are kept
};
struct KZStorageEvent {
  KZStorageEventKind kind;
  KZErrorCode status;   // the failure (KZ_STORAGE_NOT_SAVED)
  std::u16string path;  // the file's path
  std::u16string aside; // where the damaged copy was kept ("" when it could not be moved)
};
// The oldest event not taken yet; false when there is none.
bool KZTakeStorageEvent(KZStorageEvent& event);

// Forgets every mark, event and report of this run (for tests that play several runs).
void KZForgetStoredFiles();

// Test hooks over the platform's file faults (wce_storage.h). KZSimulateStorageCrashAfter: the
// stored-file calls stop dead, as if the program had died, once `calls` file calls were made (a
// write cut there writes half its bytes), leaving whatever was on disk at that moment; negative
// disarms it. KZStorageCrashHappened: true once it fired.
void KZSimulateStorageCrashAfter(int64_t calls);
bool KZStorageCrashHappened();
