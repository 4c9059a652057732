// Stored files (see kz_stored_file.h): the marks that decide which copy may become the backup and
// which file is not to be saved over, the storage events for the player, and the forwards to the
// platform's stored-file calls.
#include "kz_stored_file.h"

#include <deque>
#include <map>
#include <set>
#include <utility>

#include "kz_error.h"
#include "wce.h"
#include "wce_storage.h"

namespace {

// What this run knows about a stored file, by its host path.
enum class Mark : uint8_t {
  Good,        // read and checked, or written by this run: the next save keeps it as the backup
  New,         // made empty by create: the next save replaces it without keeping it
  Unreadable,  // a read error: never saved over this run
  Damaged,     // failed its checks, or is not what was asked for, and was not moved aside: kept
               // aside before anything is saved over it, and never saved over when that fails
};

std::map<std::string, Mark> g_marks;
std::deque<KZStorageEvent> g_events;
// Each kind of event is recorded once per file and run.
std::set<std::pair<int, std::string>> g_recorded;

std::string hostKey(const WCHAR* path) { return wce::hostPath(path); }

void record(KZStorageEventKind kind, KZErrorCode status, const WCHAR* path, const std::u16string& aside) {
  const std::string key = hostKey(path);
  if (!g_recorded.insert({int(kind), key}).second) return;
  if (kind == KZ_STORAGE_LOST) {
    // A backup that turned out damaged as well: the loss is what the player is told.
    for (auto it = g_events.begin(); it != g_events.end();)
      it = (it->kind == KZ_STORAGE_RESTORED && hostKey(it->path.c_str()) == key) ? g_events.erase(it) : it + 1;
  }
  g_events.push_back(KZStorageEvent{kind, status, std::u16string(path), aside});
  const std::string where = key;
  const std::string kept = aside.empty() ? std::string() : wce::hostPath(aside);
  switch (kind) {
    case KZ_STORAGE_RESTORED:
      KZReportOnStandardError("%s: damaged; the backup was put in its place; the damaged copy is kept as %s",
                              where.c_str(), kept.c_str());
      break;
    case KZ_STORAGE_LOST:
      if (kept.empty())
        KZReportOnStandardError("%s: damaged, and it could not be moved aside; it is not saved over", where.c_str());
      else
        KZReportOnStandardError("%s: not readable, and no backup was put in its place; it starts afresh; the file "
                                "is kept as %s",
                                where.c_str(), kept.c_str());
      break;
    case KZ_STORAGE_UNREADABLE:
      KZReportOnStandardError("%s: read error; the file is left as it is and not saved over", where.c_str());
      break;
    case KZ_STORAGE_NOT_SAVED:
      KZReportOnStandardError("%s: not saved (status %d); the previous copy is kept", where.c_str(), int(status));
      break;
  }
}

KZErrorCode writeStatus(wce::StoreResult r) {
  switch (r) {
    case wce::StoreResult::Ok: return KZ_OK;
    case wce::StoreResult::Full: return KZ_ERR_NO_STORAGE;
    case wce::StoreResult::ReadOnly: return KZ_ERR_READ_ONLY;
    case wce::StoreResult::ReadError: return KZ_ERR_READ_FAILED;
    default: return KZ_ERR_FAILED;
  }
}

// A host path as the device writes it.
std::u16string deviceName(const std::string& hostPath) {
  std::u16string name = wce::fromUtf8(hostPath);
  for (char16_t& c : name)
    if (c == u'/') c = u'\\';
  return name;
}

bool hasMark(const std::string& key, Mark mark) {
  auto it = g_marks.find(key);
  return it != g_marks.end() && it->second == mark;
}

}  // namespace

KZErrorCode KZReadStoredFile(const WCHAR* path, size_t limit, std::vector<uint8_t>& out) {
  out.clear();
  if (path == nullptr || path[0] == 0) return KZ_ERR_DB_NOT_FOUND;
  const std::string key = hostKey(path);
  switch (wce::readStoredFile(key, limit, out)) {
    case wce::StoreResult::Ok: return KZ_OK;
    case wce::StoreResult::Missing: return KZ_ERR_DB_NOT_FOUND;
    case wce::StoreResult::NotAFile:
    case wce::StoreResult::TooLarge: return KZ_ERR_CHECKSUM;
    case wce::StoreResult::Stopped: return KZ_ERR_READ_FAILED;  // the program "died" here
    default:
      // A read error, or no memory for the bytes: either way the file itself may be whole.
      g_marks[key] = Mark::Unreadable;
      record(KZ_STORAGE_UNREADABLE, KZ_ERR_READ_FAILED, path, u"");
      return KZ_ERR_READ_FAILED;
  }
}

void KZMarkStoredFileGood(const WCHAR* path) {
  if (path == nullptr || path[0] == 0) return;
  // Reading back the empty file that create made leaves it what it was.
  Mark& mark = g_marks.try_emplace(hostKey(path), Mark::Good).first->second;
  if (mark != Mark::New) mark = Mark::Good;
}

void KZMarkStoredFileNew(const WCHAR* path) {
  if (path != nullptr && path[0] != 0) g_marks[hostKey(path)] = Mark::New;
}

void KZMarkStoredFileUnusable(const WCHAR* path) {
  if (path != nullptr && path[0] != 0) g_marks[hostKey(path)] = Mark::Damaged;
}

namespace {

// Moves what stands at the path aside: KZ_OK with its new name, KZ_ERR_DB_NOT_FOUND when nothing
// stands there, or the failure, after which the file is marked so that nothing is saved over it
// and the player hears that it is stuck.
KZErrorCode moveAside(const WCHAR* path, const std::string& key, std::u16string& asideName) {
  std::string aside;
  wce::StoreResult kept = wce::keepStoredFileAside(key, &aside);
  if (kept == wce::StoreResult::Ok) {
    g_marks.erase(key);
    asideName = deviceName(aside);
    return KZ_OK;
  }
  if (kept == wce::StoreResult::Missing) {
    g_marks.erase(key);
    return KZ_ERR_DB_NOT_FOUND;
  }
  if (kept == wce::StoreResult::Stopped) return KZ_ERR_FAILED;
  g_marks[key] = Mark::Damaged;
  KZErrorCode status = writeStatus(kept);
  if (status == KZ_OK) status = KZ_ERR_FAILED;
  record(KZ_STORAGE_LOST, status, path, u"");
  return status;
}

}  // namespace

KZErrorCode KZSetDamagedFileAside(const WCHAR* path) {
  if (path == nullptr || path[0] == 0) return KZ_ERR_FAILED;
  const std::string key = hostKey(path);
  std::u16string asideName;
  KZErrorCode moved = moveAside(path, key, asideName);
  if (moved != KZ_OK && moved != KZ_ERR_DB_NOT_FOUND) return moved;
  if (wce::restoreStoredBackup(key) == wce::StoreResult::Ok) {
    record(KZ_STORAGE_RESTORED, KZ_OK, path, asideName);
    return KZ_OK;
  }
  record(KZ_STORAGE_LOST, KZ_OK, path, asideName);
  return KZ_ERR_DB_NOT_FOUND;
}

KZErrorCode KZKeepStoredFileAside(const WCHAR* path) {
  if (path == nullptr || path[0] == 0) return KZ_ERR_FAILED;
  std::u16string asideName;
  KZErrorCode moved = moveAside(path, hostKey(path), asideName);
  if (moved == KZ_OK) record(KZ_STORAGE_LOST, KZ_OK, path, asideName);
  return moved;
}

KZErrorCode KZReplaceFile(const WCHAR* path, const uint8_t* data, size_t size) {
  if (path == nullptr || path[0] == 0 || (data == nullptr && size > 0)) return KZ_ERR_FAILED;
  const std::string key = hostKey(path);
  // A file this run could not read may be whole: it is not saved over, and the player was told.
  if (hasMark(key, Mark::Unreadable)) return KZ_ERR_READ_FAILED;
  if (hasMark(key, Mark::Damaged)) {
    // Saved over only once it is kept aside.
    std::string aside;
    wce::StoreResult kept = wce::keepStoredFileAside(key, &aside);
    if (kept != wce::StoreResult::Ok && kept != wce::StoreResult::Missing) return KZ_ERR_FAILED;
    g_marks.erase(key);
    if (kept == wce::StoreResult::Ok) record(KZ_STORAGE_LOST, KZ_OK, path, deviceName(aside));
  }
  const wce::BackupRule rule = hasMark(key, Mark::New) ? wce::BackupRule::Keep : wce::BackupRule::Rotate;
  wce::StoreResult r = wce::replaceStoredFile(key, data, size, rule);
  if (r == wce::StoreResult::Ok) {
    g_marks[key] = Mark::Good;
    return KZ_OK;
  }
  if (r == wce::StoreResult::Stopped) return KZ_ERR_FAILED;
  KZErrorCode status = writeStatus(r);
  if (status == KZ_OK) status = KZ_ERR_FAILED;
  record(KZ_STORAGE_NOT_SAVED, status, path, u"");
  return status;
}

void KZRestoreInterruptedReplace(const WCHAR* path) {
  if (path == nullptr || path[0] == 0) return;
  const std::string key = hostKey(path);
  if (wce::storedKind(key) == wce::StoredKind::None) (void)wce::restoreStoredBackup(key);
}

void KZDeleteStoredFile(const WCHAR* path) {
  if (path == nullptr || path[0] == 0) return;
  const std::string key = hostKey(path);
  wce::deleteStoredFile(key);
  g_marks.erase(key);
}

bool KZTakeStorageEvent(KZStorageEvent& event) {
  if (g_events.empty()) return false;
  event = g_events.front();
  g_events.pop_front();
  return true;
}

void KZForgetStoredFiles() {
  g_marks.clear();
  g_events.clear();
  g_recorded.clear();
  KZForgetToldMessages();
}

void KZSimulateStorageCrashAfter(int64_t calls) {
  wce::FileFault f;
  if (calls >= 0) {
    f.mode = wce::FileFault::Mode::Stop;
    f.call = uint64_t(calls);
  }
  wce::setFileFault(f);
}

bool KZStorageCrashHappened() { return wce::fileFaultFired(); }
