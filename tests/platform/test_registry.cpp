// The registry: typed values with the device's size rules, a text without its terminator, the
// defaults for the data folder and sound profile, two processes seeing each other's values, an
// interrupted write leaving the old store readable, a file that is not a store kept aside, and the
// store's text form.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>

#include "registry_store.h"
#include "system_internal.h"
#include "platform/system_test_support.h"
#include "wce_device.h"
#include "wce_storage.h"
#include "wce_system.h"

// The parent's environment, copied in part for the helper process further down.
extern char** environ;

namespace {

const WCHAR* kAppKey = u"Software\\Kestrine\\Glintfall2";

// Each way to fail gives its own text in angle brackets, so a failed comparison shows whether the
// key, the value or its type was wrong. The key is closed before the result is looked at, so no
// path leaves it open.
std::u16string queryString(HKEY root, const WCHAR* key, const WCHAR* name) {
  HKEY k;
  if (RegOpenKeyExW(root, key, 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) return u"<no key>";
  BYTE buffer[512];
  DWORD size = sizeof buffer, type = 0;
  LONG r = RegQueryValueExW(k, name, nullptr, &type, buffer, &size);
  RegCloseKey(k);
  if (r != ERROR_SUCCESS) return u"<no value>";
  if (type != REG_SZ) return u"<not text>";
  // Reads up to the terminator and ignores size. That holds because the registry stores a text
  // with a terminator even when it was set without one.
  return std::u16string(reinterpret_cast<const WCHAR*>(buffer));
}

// A missing value gives 0, just like a stored 0; a caller that has to tell them apart passes
// result, which gets the code of the step that failed or ERROR_SUCCESS.
DWORD queryDword(const WCHAR* name, LONG* result = nullptr) {
  HKEY k;
  DWORD v = 0, size = sizeof v, type = 0;
  LONG r = RegOpenKeyExW(HKEY_CURRENT_USER, kAppKey, 0, KEY_ALL_ACCESS, &k);
  if (r == ERROR_SUCCESS) {
    r = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(k);
  }
  if (result) *result = r;
  return v;
}

LONG setDword(const WCHAR* name, DWORD v) {
  HKEY k;
  // Creates the key when it is not there yet and opens it otherwise, so the tests can start from
  // an empty store.
  LONG r = RegCreateKeyExW(HKEY_CURRENT_USER, kAppKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  if (r != ERROR_SUCCESS) return r;
  r = RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  // Asks for the value to be written out before the key is closed; the tests below look at the
  // store's file, or at another process's view of it, right afterwards. The code returned is still
  // that of the set.
  RegFlushKey(k);
  RegCloseKey(k);
  return r;
}

class Registry : public ::testing::Test {
 protected:
  // Each test of this fixture works on a store in memory, so it neither reads nor changes a
  // registry file. Switching again in TearDown drops what the test wrote, and the device identity
  // is reset because one test changes its sound profile.
  void SetUp() override { wce::useRegistryMemory(); }
  void TearDown() override {
    wce::useRegistryMemory();
    wce::resetDeviceIdentity();
  }
};

}  // namespace

TEST_F(Registry, TypedValuesRoundTripWithTheDevicesSizeRules) {
  HKEY k;
  DWORD disposition = 0;
  // Opening must not create: the key is missing here, and the create call that follows reports it
  // as new.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tegic\\eT9\\IME", 0, KEY_ALL_ACCESS, &k), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tegic\\eT9\\IME", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                            &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
  DWORD mode = 5;
  ASSERT_EQ(RegSetValueExW(k, u"TextInputMode", 0, REG_DWORD, reinterpret_cast<BYTE*>(&mode), 4), ERROR_SUCCESS);
  const WCHAR text[] = u"\\Storage Card\\Saves";
  ASSERT_EQ(RegSetValueExW(k, u"Folder", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), ERROR_SUCCESS);
  // A zero in the middle and a 255 would show up any handling of the bytes as text.
  const BYTE blob[3] = {1, 0, 255};
  ASSERT_EQ(RegSetValueExW(k, u"Blob", 0, REG_BINARY, blob, 3), ERROR_SUCCESS);
  RegCloseKey(k);

  // Names of keys and values compare without case; the parent keys exist too.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\tegic\\ET9\\ime\\", 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
  DWORD type = 0, size = 0, got = 0;
  // Without a buffer the call succeeds and reports just the type and the size needed.
  ASSERT_EQ(RegQueryValueExW(k, u"textinputmode", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_DWORD));
  EXPECT_EQ(size, 4u);
  // size goes both ways: the buffer's size on the way in, the value's on the way out. It is
  // therefore set again before the reads below.
  size = 4;
  ASSERT_EQ(RegQueryValueExW(k, u"TextInputMode", nullptr, nullptr, reinterpret_cast<BYTE*>(&got), &size), ERROR_SUCCESS);
  EXPECT_EQ(got, 5u);

  BYTE buffer[64];
  size = 10;  // too short for 20 characters and the terminator
  EXPECT_EQ(RegQueryValueExW(k, u"Folder", nullptr, &type, buffer, &size), ERROR_MORE_DATA);
  // Though the read failed, size now tells what is needed: 20 units of 2 bytes with the
  // terminator, 40 in all. A caller can enlarge its buffer and ask again.
  EXPECT_EQ(size, DWORD(sizeof text));
  size = sizeof buffer;
  ASSERT_EQ(RegQueryValueExW(k, u"Folder", nullptr, &type, buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_SZ));
  EXPECT_EQ(std::u16string(reinterpret_cast<WCHAR*>(buffer)), text);
  size = sizeof buffer;
  ASSERT_EQ(RegQueryValueExW(k, u"Blob", nullptr, &type, buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_BINARY));
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(std::memcmp(buffer, blob, 3), 0);

  EXPECT_EQ(RegDeleteValueW(k, u"BLOB"), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(k, u"Blob", nullptr, &type, buffer, &size), ERROR_FILE_NOT_FOUND);
  // The delete above took the value away under another spelling of its name, so a second delete
  // has nothing to find.
  EXPECT_EQ(RegDeleteValueW(k, u"Blob"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegFlushKey(k), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);  // a closed handle is refused, not used
  EXPECT_EQ(RegQueryValueExW(k, u"Folder", nullptr, &type, buffer, &size), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, ATextWithoutTerminatorIsStoredWithOne) {
  HKEY k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kAppKey, 0, nullptr, 0, 0, nullptr, &k, nullptr), ERROR_SUCCESS);
  const WCHAR raw[4] = {u'a', u'b', u'c', u'd'};
  // 8 bytes are the four letters and no terminator. Reading back gives 10, as the store has added
  // a unit of 2 bytes.
  ASSERT_EQ(RegSetValueExW(k, u"SaveDir1", 0, REG_SZ, reinterpret_cast<const BYTE*>(raw), 8), ERROR_SUCCESS);
  WCHAR out[8];
  DWORD size = sizeof out;
  ASSERT_EQ(RegQueryValueExW(k, u"SaveDir1", nullptr, nullptr, reinterpret_cast<BYTE*>(out), &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(std::u16string(out), u"abcd");
  RegCloseKey(k);
}

TEST_F(Registry, DefaultsNameTheDataFolderAndTheSoundProfile) {
  // This test has written nothing yet, so the answer is the built-in default. It is a device path,
  // and hostPath has to lead it back to the data folder.
  std::u16string saveDir = queryString(HKEY_CURRENT_USER, kAppKey, u"SaveDir");
  std::string host = wce::hostPath(saveDir);
  EXPECT_EQ(host, wce::dataFolder());
  EXPECT_TRUE(std::filesystem::is_directory(host));
  EXPECT_EQ(saveDir.find(u'/'), std::u16string::npos);
  // The default belongs to the exact name SaveDir; a name that just begins with it has none.
  EXPECT_EQ(queryString(HKEY_CURRENT_USER, kAppKey, u"SaveDir0"), u"<no value>");

  // The key is given with a backslash at its end here and without one below; both reach the same
  // key.
  EXPECT_EQ(queryString(HKEY_CURRENT_USER, u"ControlPanel\\Profiles\\", u"ActiveProfile"), u"Normal");
  wce::DeviceIdentity id = wce::deviceIdentity();
  id.soundProfile = u"Silent";
  wce::setDeviceIdentity(id);
  // Nothing was stored in between: the default is taken from the device identity at the time of
  // the query.
  EXPECT_EQ(queryString(HKEY_CURRENT_USER, u"ControlPanel\\Profiles", u"ActiveProfile"), u"Silent");

  // A written value stands in front of the default.
  HKEY k;
  // Opened, not created: a key that has a default can be opened before anything is written to it.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kAppKey, 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
  const WCHAR mine[] = u"\\elsewhere";
  ASSERT_EQ(RegSetValueExW(k, u"SaveDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(mine), sizeof mine), ERROR_SUCCESS);
  RegCloseKey(k);
  EXPECT_EQ(queryString(HKEY_CURRENT_USER, kAppKey, u"SaveDir"), mine);
}

// The other half of the two-process test: runs only when the parent starts it.
TEST(RegistryHelper, ReadsTheParentsValueAndWritesItsOwn) {
  const char* role = std::getenv("GLINTFALL_REGISTRY_HELPER");
  // In an ordinary run of all tests the variable is not set and this one is skipped. It would fail
  // there, as no parent has stored a value for it.
  if (role == nullptr) GTEST_SKIP() << "started by RegistryFile.TwoProcessesSeeEachOthersValues";
  LONG r = 0;
  ASSERT_EQ(queryDword(u"FromParent", &r), 1234u);
  ASSERT_EQ(setDword(u"FromChild", 5678), ERROR_SUCCESS);
}

TEST(RegistryFile, TwoProcessesSeeEachOthersValues) {
  systest::ScratchFolder dir;
  std::string store = dir.host() + "/registry";
  wce::useRegistryFile(store);
  ASSERT_EQ(setDword(u"FromParent", 1234), ERROR_SUCCESS);
  // Seen by this process before the child writes, so the later read must notice the new file.
  LONG r = 0;
  queryDword(u"FromChild", &r);
  EXPECT_EQ(r, ERROR_FILE_NOT_FOUND);

  // The helper is this same test program, found through the link Linux keeps to the running
  // executable and narrowed to one test by the filter.
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=RegistryHelper.ReadsTheParentsValueAndWritesItsOwn";
  // The child's environment starts with these three and then takes over the parent's. Left out are
  // names beginning with GLINTFALL_REGISTRY, 18 characters, which covers the store and the helper
  // switch so that neither is given twice, and the GTEST_ settings, which were meant for the
  // parent's run.
  std::vector<std::string> env = {"GLINTFALL_REGISTRY_HELPER=1", "GLINTFALL_REGISTRY=" + store, "GLINTFALL_TEST=1"};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "GLINTFALL_REGISTRY", 18) != 0 && std::strncmp(*e, "GTEST_", 6) != 0) env.push_back(*e);
  std::vector<char*> envp, argv = {self.data(), filter.data(), nullptr};
  // The pointers are taken once env is complete, since adding to it could move the strings. Both
  // lists must end with a null pointer.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the helper process failed";

  // The store is not opened again here: the parent must notice by itself that the file has changed
  // since it last read it.
  EXPECT_EQ(queryDword(u"FromChild", &r), 5678u);
  EXPECT_EQ(r, ERROR_SUCCESS);
  // The child's write has kept the value it found in the file.
  EXPECT_EQ(queryDword(u"FromParent"), 1234u);
  wce::useRegistryMemory();
}

// A write killed at each of its file calls in turn: the store reads back as before or as after,
// the next write still works, and the previous store is kept as the backup.
TEST(RegistryFile, AWriteKilledAtAnyFileCallLeavesTheOldOrTheNewStore) {
  systest::ScratchFolder dir;
  std::string store = dir.host() + "/registry";
  bool finished = false;
  // Each round kills the write one file call later, until a round gets through unharmed. The limit
  // of 200 ends the test if that never happens.
  for (uint64_t call = 0; call < 200 && !finished; ++call) {
    // An emptied folder and a store holding just Level 1 start each round, so nothing left by the
    // previous kill can affect it.
    std::filesystem::remove_all(dir.host());
    std::filesystem::create_directories(dir.host());
    wce::useRegistryFile(store);
    ASSERT_EQ(setDword(u"Level", 1), ERROR_SUCCESS);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Set in the child after the fork, so the parent's own file calls are not hit.
      wce::setFileFault({wce::FileFault::Mode::Kill, call, 0, dir.host()});
      setDword(u"Level", 2);
      // Leaves at once, without running the test program's own end in the child. Code 0 means the
      // kill was never reached, because the write made fewer file calls than that.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!finished) {
      // A child that did not finish must have died from the planned SIGKILL; a crash or another
      // exit code is a real failure.
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "call " << call;
    }
    wce::useRegistryFile(store);  // read afresh, as a new start would
    DWORD level = queryDword(u"Level");
    EXPECT_TRUE(level == 1u || level == 2u) << "killed at call " << call << ": " << level;
    if (finished) {
      EXPECT_EQ(level, 2u);
    }
    // file_size throws when the file is missing, so this also demands that the store exists at
    // every point of the write.
    EXPECT_EQ(std::filesystem::file_size(store) > 0, true) << call;
    // Whatever the killed write left in the folder must not block the next one. The store is then
    // read afresh, so the 3 comes from the file and not from memory.
    ASSERT_EQ(setDword(u"Level", 3), ERROR_SUCCESS) << call;
    wce::useRegistryFile(store);
    EXPECT_EQ(queryDword(u"Level"), 3u) << call;
  }
  EXPECT_TRUE(finished) << "the write never completed";
  wce::useRegistryMemory();
}

TEST(RegistryFile, AFileThatIsNotAStoreIsKeptAsideAndItsBackupRead) {
  systest::ScratchFolder dir;
  std::string store = dir.host() + "/registry";
  wce::useRegistryFile(store);
  ASSERT_EQ(setDword(u"Level", 5), ERROR_SUCCESS);
  ASSERT_EQ(setDword(u"Level", 6), ERROR_SUCCESS);  // the store holding 5 is now the backup
  systest::writeHostFile(store, "not a registry\n");
  // Naming the file again drops what was read before, so the next query meets the damaged text.
  wce::useRegistryFile(store);
  EXPECT_EQ(queryDword(u"Level"), 5u);
  EXPECT_EQ(systest::readHostFile(store + ".corrupt"), "not a registry\n");

  // Without a backup the store starts empty; the damaged file is kept beside the first one.
  std::filesystem::remove(store + ".bak");
  systest::writeHostFile(store, "still not a registry\n");
  wce::useRegistryFile(store);
  LONG r = 0;
  queryDword(u"Level", &r);
  EXPECT_EQ(r, ERROR_FILE_NOT_FOUND);
  // The store that started empty can be written to, and the damaged files beside it stay as they
  // are.
  ASSERT_EQ(setDword(u"Level", 7), ERROR_SUCCESS);
  // The name .corrupt is taken by the first damaged file, so the second gets a number instead of
  // replacing it.
  EXPECT_EQ(systest::readHostFile(store + ".corrupt2"), "still not a registry\n");
  EXPECT_EQ(systest::readHostFile(store + ".corrupt"), "not a registry\n");
  wce::useRegistryMemory();
}

// A read error is not damage: the store stays as it is and is not written over.
TEST(RegistryFile, AStoreThatGivesAReadErrorIsLeftAndNotWrittenOver) {
  systest::ScratchFolder dir;
  std::string store = dir.host() + "/registry";
  wce::useRegistryFile(store);
  ASSERT_EQ(setDword(u"Level", 8), ERROR_SUCCESS);
  std::string before = systest::readHostFile(store);
  wce::useRegistryFile(store);
  // Every file call in this folder fails from the first on. It is set after the store is named and
  // before the first query, so the failure hits the reading of the store.
  wce::setFileFault({wce::FileFault::Mode::FailOnward, 0, EIO, dir.host()});
  LONG r = 0;
  queryDword(u"Level", &r);
  EXPECT_NE(r, ERROR_SUCCESS);
  wce::setFileFault({});
  // The fault is gone, yet the write is still refused: the contents were never read, and writing
  // now would replace them with a store holding this one value.
  EXPECT_NE(setDword(u"Level", 9), ERROR_SUCCESS);
  EXPECT_EQ(systest::readHostFile(store), before);
  EXPECT_FALSE(std::filesystem::exists(store + ".corrupt"));
  wce::useRegistryMemory();
}

TEST(RegistryStore, TextFormRoundTripsAwkwardNamesAndSkipsDamagedLines) {
  using namespace wce::registry;
  Store s;
  Key& k = s.ensure(u"HKEY_CURRENT_USER\\Software\\Odd \"quoted\"\\back\\slash");
  // The length is given because the data holds zero bytes, at which a plain C string would end.
  k.set(u"tab\tand\nnewline", REG_SZ, std::string("a\0\xd8\0\0\0", 6));  // an unpaired surrogate
  k.set(u"\U0001F600", REG_DWORD, std::string("\x01\x02\x03\x04", 4));
  k.set(u"", REG_BINARY, std::string("\x00\xff", 2));
  k.set(u"odd", REG_SZ, std::string("abc", 3));  // not a whole text: kept as bytes
  std::string text = serialize(s);
  Store back;
  ASSERT_TRUE(parse(text, back));
  // Comparing the texts covers every value, also the two with the emoji name and the empty name
  // that are not looked up below.
  EXPECT_EQ(serialize(back), text);
  Key* again = back.find(u"hkey_current_user\\software\\odd \"QUOTED\"\\back\\slash");
  ASSERT_NE(again, nullptr);
  ASSERT_NE(again->find(u"TAB\tAND\nNEWLINE"), nullptr);
  EXPECT_EQ(again->find(u"tab\tand\nnewline")->data, std::string("a\0\xd8\0\0\0", 6));
  EXPECT_EQ(again->find(u"odd")->data, "abc");
  // Never asked for by name above: ensure made the parent keys along the way.
  EXPECT_NE(back.find(u"HKEY_CURRENT_USER\\Software"), nullptr);

  Store damaged;
  // One line is good. The orphan stands before any key, 99999999999 does not fit 32 bits, c lacks
  // its closing quote and 0g is not hexadecimal. The value e follows another key line, so it must
  // not land in K.
  ASSERT_TRUE(parse("glintfall2-registry 1\nsz \"orphan\" \"x\"\nkey \"K\"\ndword \"a\" 99999999999\n"
                    "dword \"b\" 7\nsz \"c\" \"unterminated\nraw 3 \"d\" 0g\nkey \"\\\\bad\"\nsz \"e\" \"x\"\n",
                    damaged));
  Key* kk = damaged.find(u"K");
  ASSERT_NE(kk, nullptr);
  // Just b is left: a damaged line costs its own value and not the ones after it.
  ASSERT_EQ(kk->values.size(), 1u);
  EXPECT_EQ(kk->values[0].name, u"b");
  // The first line is stricter than the rest: without it, or with another number in it, the whole
  // text is refused.
  EXPECT_FALSE(parse("", damaged));
  EXPECT_FALSE(parse("glintfall2-registry 2\n", damaged));
}
