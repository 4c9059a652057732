// The one way stored files are replaced, read and kept aside: a replacement stopped or failed at
// each of its file calls leaves the old file and its backup byte for byte (or, past the commit, the
// new file with the old one as its backup), never a missing or short file; read errors are told
// from missing and damaged files; damaged copies are numbered and never overwritten.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/system_test_support.h"
#include "wce_storage.h"

namespace {

namespace fs = std::filesystem;
using wce::FileFault;
using wce::StoreResult;

std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

StoreResult replace(const std::string& path, const std::string& content, wce::BackupRule rule = wce::BackupRule::Rotate) {
  std::vector<uint8_t> b = bytesOf(content);
  return wce::replaceStoredFile(path, b.data(), b.size(), rule);
}

// Names in the folder, sorted.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class StorageTest : public ::testing::Test {
 protected:
  void TearDown() override { wce::setFileFault({}); }
  // A folder holding the current file "old" and its backup "older".
  void prepare() {
    fs::remove_all(dir.host());
    fs::create_directories(dir.host());
    systest::writeHostFile(path, "older");
    ASSERT_EQ(replace(path, "old"), StoreResult::Ok);
    ASSERT_EQ(systest::readHostFile(path + ".bak"), "older");
  }
  // The counted calls of one replacement of the prepared folder.
  uint64_t callsOfOneReplace() {
    prepare();
    wce::setFileFault({FileFault::Mode::Count, 0, 0, dir.host()});
    EXPECT_EQ(replace(path, "the new content"), StoreResult::Ok);
    uint64_t n = wce::fileCallCount();
    wce::setFileFault({});
    return n;
  }
  systest::ScratchFolder dir;
  std::string path = dir.host() + "/Save.pdb";
};

TEST_F(StorageTest, AReplacementKeepsThePreviousFileAsTheBackup) {
  EXPECT_EQ(replace(path, "one"), StoreResult::Ok);
  EXPECT_EQ(namesIn(dir.host()), std::vector<std::string>{"Save.pdb"});
  EXPECT_EQ(replace(path, "two"), StoreResult::Ok);
  EXPECT_EQ(replace(path, "three"), StoreResult::Ok);
  EXPECT_EQ(systest::readHostFile(path), "three");
  EXPECT_EQ(systest::readHostFile(path + ".bak"), "two");
  EXPECT_EQ(namesIn(dir.host()), (std::vector<std::string>{"Save.pdb", "Save.pdb.bak"}));
  // Keep: the current file is no copy worth keeping, and the backup stays as it was.
  EXPECT_EQ(replace(path, "four", wce::BackupRule::Keep), StoreResult::Ok);
  EXPECT_EQ(systest::readHostFile(path), "four");
  EXPECT_EQ(systest::readHostFile(path + ".bak"), "two");
  // An empty content is a content too.
  EXPECT_EQ(replace(path, ""), StoreResult::Ok);
  EXPECT_EQ(fs::file_size(path), 0u);
  EXPECT_EQ(systest::readHostFile(path + ".bak"), "four");
}

// A program killed at any moment of a save: whatever the disk holds at that moment reads as the
// old content or the new one, never neither, never a short file, and the next save cleans up.
TEST_F(StorageTest, AReplacementStoppedAtAnyCallLeavesTheOldOrTheNewFile) {
  const uint64_t calls = callsOfOneReplace();
  ASSERT_GT(calls, 8u);
  std::set<std::string> seen;
  for (uint64_t at = 0; at <= calls; ++at) {
    prepare();
    wce::setFileFault({FileFault::Mode::Stop, at, 0, dir.host()});
    StoreResult r = replace(path, "the new content");
    bool stopped = wce::fileFaultFired();
    wce::setFileFault({});
    const std::string now = systest::readHostFile(path);
    ASSERT_TRUE(fs::exists(path)) << "stopped at call " << at;
    EXPECT_TRUE(now == "old" || now == "the new content") << "stopped at call " << at << ": '" << now << "'";
    // The backup is a copy from before the one at the name (stopped between the commit and the
    // backup's rename, the copy before that: the one in between is left under ".bak.new").
    const std::string backup = systest::readHostFile(path + ".bak");
    EXPECT_TRUE(backup == "older" || (backup == "old" && now != "old")) << "stopped at call " << at;
    seen.insert(now);
    if (!stopped) {
      EXPECT_EQ(r, StoreResult::Ok);
      EXPECT_EQ(at, calls);
    } else {
      EXPECT_EQ(r, StoreResult::Stopped);
    }
    // The next start saves again over whatever was left.
    ASSERT_EQ(replace(path, "after"), StoreResult::Ok) << at;
    EXPECT_EQ(systest::readHostFile(path), "after");
    EXPECT_EQ(systest::readHostFile(path + ".bak"), now) << at;
    EXPECT_EQ(namesIn(dir.host()), (std::vector<std::string>{"Save.pdb", "Save.pdb.bak"})) << at;
  }
  EXPECT_EQ(seen, (std::set<std::string>{"old", "the new content"}));
}

// A read error, a full disk or a read-only disk at any call: the save fails with the reason, and
// the file and its backup are byte for byte as they were, with nothing left beside them. Only the
// folder sync after the commit cannot fail the save: the new file stands by then.
TEST_F(StorageTest, AReplacementFailedAtAnyCallKeepsBothFilesAndSaysWhy) {
  const uint64_t calls = callsOfOneReplace();
  struct Error {
    int error;
    std::vector<StoreResult> reasons;
  };
  const Error errors[] = {{EIO, {StoreResult::WriteError, StoreResult::Failed}},
                          {ENOSPC, {StoreResult::Full}},
                          {EROFS, {StoreResult::ReadOnly}}};
  for (const Error& e : errors) {
    int committed = 0;
    for (uint64_t at = 0; at < calls; ++at) {
      prepare();
      wce::setFileFault({FileFault::Mode::Fail, at, e.error, dir.host()});
      StoreResult r = replace(path, "the new content");
      wce::setFileFault({});
      const std::string where = "errno " + std::to_string(e.error) + " at call " + std::to_string(at);
      if (r == StoreResult::Ok) {
        // Past the commit: the new content, the old one as its backup.
        ++committed;
        EXPECT_EQ(systest::readHostFile(path), "the new content") << where;
        EXPECT_EQ(systest::readHostFile(path + ".bak"), "old") << where;
      } else {
        EXPECT_NE(std::find(e.reasons.begin(), e.reasons.end(), r), e.reasons.end())
            << where << ": " << wce::describe(r);
        EXPECT_EQ(systest::readHostFile(path), "old") << where;
        EXPECT_EQ(systest::readHostFile(path + ".bak"), "older") << where;
      }
      EXPECT_EQ(namesIn(dir.host()), (std::vector<std::string>{"Save.pdb", "Save.pdb.bak"})) << where;
    }
    // Opening, syncing and closing the folder.
    EXPECT_EQ(committed, 3) << "errno " << e.error;
  }
}

// Every following call failing, as a disk that is full or read-only from then on.
TEST_F(StorageTest, ADiskThatRefusesEveryWriteKeepsBothFiles) {
  for (int error : {ENOSPC, EROFS, EIO}) {
    prepare();
    wce::setFileFault({FileFault::Mode::FailOnward, 2, error, dir.host()});
    EXPECT_NE(replace(path, "the new content"), StoreResult::Ok);
    wce::setFileFault({});
    EXPECT_EQ(systest::readHostFile(path), "old");
    EXPECT_EQ(systest::readHostFile(path + ".bak"), "older");
  }
}

TEST_F(StorageTest, SomethingInTheWayOfAnyCompanionBlocksTheSave) {
  for (const char* blocker : {"", ".bak", ".tmp"}) {
    prepare();
    if (*blocker == 0) {
      fs::remove(path);
      fs::create_directories(path + "/inside");
    } else {
      fs::remove(path + blocker);
      fs::create_directories(path + blocker + "/inside");
    }
    EXPECT_EQ(replace(path, "the new content"), StoreResult::Blocked) << blocker;
    if (*blocker != 0) {
      EXPECT_EQ(systest::readHostFile(path), "old") << blocker;
    }
    if (std::string(blocker) != ".bak") {
      EXPECT_EQ(systest::readHostFile(path + ".bak"), "older") << blocker;
    }
    EXPECT_TRUE(fs::is_directory(path + blocker + "/inside")) << blocker;
  }
}

TEST_F(StorageTest, ReadingTellsMissingUnreadableDamagedAndTooLarge) {
  std::vector<uint8_t> out;
  EXPECT_EQ(wce::readStoredFile(path, 100, out), StoreResult::Missing);
  systest::writeHostFile(path, "twelve bytes");
  EXPECT_EQ(wce::readStoredFile(path, 100, out), StoreResult::Ok);
  EXPECT_EQ(out, bytesOf("twelve bytes"));
  EXPECT_EQ(wce::readStoredFile(path, 12, out), StoreResult::Ok);
  EXPECT_EQ(wce::readStoredFile(path, 11, out), StoreResult::TooLarge);
  EXPECT_TRUE(out.empty());
  // An I/O error at any call of the read is a read error, never damage and never "missing".
  wce::setFileFault({FileFault::Mode::Count, 0, 0, dir.host()});
  ASSERT_EQ(wce::readStoredFile(path, 100, out), StoreResult::Ok);
  const uint64_t calls = wce::fileCallCount();
  ASSERT_GE(calls, 4u);
  for (uint64_t at = 0; at < calls; ++at) {
    wce::setFileFault({FileFault::Mode::Fail, at, EIO, dir.host()});
    StoreResult r = wce::readStoredFile(path, 100, out);
    // The close of a descriptor that was only read from fails nothing.
    EXPECT_EQ(r, at + 1 == calls ? StoreResult::Ok : StoreResult::ReadError) << "call " << at;
  }
  wce::setFileFault({});
  fs::remove(path);
  fs::create_directories(path);
  EXPECT_EQ(wce::readStoredFile(path, 100, out), StoreResult::NotAFile);
}

TEST_F(StorageTest, DamagedCopiesAreNumberedAndTheBackupNeverMovesOverAnything) {
  std::string aside;
  EXPECT_EQ(wce::keepStoredFileAside(path, &aside), StoreResult::Missing);
  for (const char* expected : {".corrupt", ".corrupt2", ".corrupt3"}) {
    systest::writeHostFile(path, std::string("damaged ") + expected);
    ASSERT_EQ(wce::keepStoredFileAside(path, &aside), StoreResult::Ok);
    EXPECT_EQ(aside, path + expected);
    EXPECT_FALSE(fs::exists(path));
  }
  EXPECT_EQ(systest::readHostFile(path + ".corrupt"), "damaged .corrupt");
  EXPECT_EQ(systest::readHostFile(path + ".corrupt3"), "damaged .corrupt3");
  // A folder in the file's place is kept aside the same way.
  fs::create_directories(path + "/inside");
  ASSERT_EQ(wce::keepStoredFileAside(path, &aside), StoreResult::Ok);
  EXPECT_TRUE(fs::is_directory(path + ".corrupt4/inside"));

  EXPECT_EQ(wce::restoreStoredBackup(path), StoreResult::Missing);
  systest::writeHostFile(path + ".bak", "backup");
  systest::writeHostFile(path, "current");
  EXPECT_EQ(wce::restoreStoredBackup(path), StoreResult::Blocked);
  EXPECT_EQ(systest::readHostFile(path), "current");
  fs::remove(path);
  EXPECT_EQ(wce::restoreStoredBackup(path), StoreResult::Ok);
  EXPECT_EQ(systest::readHostFile(path), "backup");
  EXPECT_FALSE(fs::exists(path + ".bak"));
}

TEST_F(StorageTest, OnlyCallsInsideTheHooksFolderCount) {
  systest::ScratchFolder other;
  wce::setFileFault({FileFault::Mode::Fail, 0, EIO, dir.host()});
  EXPECT_EQ(replace(other.host() + "/Elsewhere.pdb", "x"), StoreResult::Ok);
  EXPECT_FALSE(wce::fileFaultFired());
  EXPECT_NE(replace(path, "x"), StoreResult::Ok);
  EXPECT_TRUE(wce::fileFaultFired());
}

}  // namespace
