// Files and paths: device paths as host paths, Unicode names, the checked join refusing every name
// that leaves its folder, "..", moves that never replace and folders that already exist, open
// modes, line reading in UTF-8 and Windows-1252, wildcard search without case, and the module's
// file name.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/system_test_support.h"
#include "wce_device.h"
#include "wce_system.h"

using systest::ScratchFolder;
namespace fs = std::filesystem;

// Separators turn into '/', a doubled one becomes single, and names that already use '/' pass
// unchanged. Nothing is resolved: ".." stays in the result.
TEST(Paths, DevicePathsBecomeHostPaths) {
  EXPECT_EQ(wce::hostPath(u"\\tmp\\saves\\Ann.pdb"), "/tmp/saves/Ann.pdb");
  // The program folder ends in '\' and the callers add another before the name.
  EXPECT_EQ(wce::hostPath(u"\\opt\\game\\\\glintfall2-music.it"), "/opt/game/glintfall2-music.it");
  EXPECT_EQ(wce::hostPath(u"assets/index.csv"), "assets/index.csv");
  EXPECT_EQ(wce::hostPath(u".\\x.pdb"), "./x.pdb");
  EXPECT_EQ(wce::hostPath(u"\\a\\saves\\..\\x.pdb"), "/a/saves/../x.pdb");  // left for the host to follow
  // The surrogate pair has to come out as one four-byte UTF-8 sequence, not as two encoded halves.
  EXPECT_EQ(wce::hostPath(u"\\saves\\J\u00f6rg\U0001F600"), "/saves/J\xc3\xb6rg\xf0\x9f\x98\x80");
}

// The name is converted in both directions: to UTF-8 when the file is created, which the host's
// own view confirms, and back to UTF-16 when the search reports it.
TEST(Paths, UnicodeNamesRoundTripThroughTheHost) {
  ScratchFolder dir;
  const std::u16string name = u"J\u00f6rg-\u0141\u00f3d\u017a-\U0001F600-G2User.pdb";
  FILE* f = _wfopen(dir.device(name).c_str(), u"wb");
  ASSERT_NE(f, nullptr);
  std::fputs("x", f);
  std::fclose(f);
  EXPECT_TRUE(fs::exists(dir.host() + "/" + wce::toUtf8(name)));
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(dir.device(u"*.pdb").c_str(), &found);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::u16string(found.cFileName), name);
  // The size is that of the single "x" written above, so the search data describes this very file.
  EXPECT_EQ(found.nFileSizeLow, 1u);
  FindClose(h);
}

TEST(Paths, CheckedJoinRefusesEveryNameThatLeavesTheFolder) {
  const WCHAR* folder = u"\\home\\ann\\.local\\share\\glintfall2";
  // The folder stays fixed while the names vary: empty, dot names, either separator, a drive colon
  // and control characters. The string with the embedded zero is given its length of 5, because
  // built from the literal alone it would end at the zero and lose the part being tested.
  const std::u16string refused[] = {
      u"", u".", u"..", u"..\\..\\x", u"../../x", u"a\\b", u"a/b", u"\\abs", u"/abs", u"c:x",
      u"tab\tname", u"bell\x07", std::u16string(u"nul\0x", 5), u"del\x7f"};
  for (const auto& name : refused) {
    // Filled beforehand, so that the check for an empty string shows joinPath cleared the buffer
    // itself.
    WCHAR out[MAX_PATH] = u"untouched";
    EXPECT_FALSE(wce::joinPath(out, MAX_PATH, folder, name)) << wce::toUtf8(name);
    EXPECT_EQ(out[0], 0) << "a refused join leaves no path to use";
    EXPECT_FALSE(wce::isSafeFileName(name));
  }
  WCHAR out[MAX_PATH];
  ASSERT_TRUE(wce::joinPath(out, MAX_PATH, folder, u"..Ann..-G2User.pdb"));  // dots inside are fine
  EXPECT_EQ(std::u16string(out), u"\\home\\ann\\.local\\share\\glintfall2\\..Ann..-G2User.pdb");
  // The folder already ends in a separator, so the join must not add a second one.
  ASSERT_TRUE(wce::joinPath(out, MAX_PATH, u"\\opt\\game\\", u"x"));
  EXPECT_EQ(std::u16string(out), u"\\opt\\game\\x");
  WCHAR tiny[8];
  // The parts are 4 characters each; with the separator and the terminator that makes 10, over the
  // 8 available.
  EXPECT_FALSE(wce::joinPath(tiny, 8, u"\\abc", u"defg"));  // 10 characters with the terminator
  EXPECT_EQ(tiny[0], 0);
}

// Follows a refused name through to the open call: a caller that ignores joinPath's result still
// creates no file, because the buffer it is left with is empty.
TEST(Paths, DotDotGoesWhereAskedAndAnEscapingPlayerNameNowhere) {
  ScratchFolder root;
  // The saves folder sits two levels below the scratch root, so the two steps up in the refused
  // name would land on root/x, which is the place checked afterwards.
  fs::create_directories(root.host() + "/a/saves");
  std::u16string saves = root.device(u"a\\saves");
  WCHAR path[MAX_PATH];
  ASSERT_FALSE(wce::joinPath(path, MAX_PATH, saves.c_str(), u"..\\..\\x"));
  EXPECT_EQ(_wfopen(path, u"wb"), nullptr);  // the empty path opens nothing
  EXPECT_FALSE(fs::exists(root.host() + "/x"));
  EXPECT_TRUE(fs::is_empty(root.host() + "/a/saves"));

  // A ".." the program writes itself goes exactly where it says: one folder up, no further.
  FILE* f = _wfopen(root.device(u"a\\saves\\..\\up.txt").c_str(), u"wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(fs::exists(root.host() + "/a/up.txt"));
  EXPECT_FALSE(fs::exists(root.host() + "/up.txt"));
  EXPECT_TRUE(fs::is_empty(root.host() + "/a/saves"));
}

// Runs a backup rotation: the move fails while the .bak exists and leaves both files as they were,
// then succeeds once the old backup has been deleted. Callers therefore have to delete before they
// move.
TEST(Files, MoveNeverReplacesAndCreateDirectoryRefusesAnExistingOne) {
  ScratchFolder dir;
  systest::writeHostFile(dir.host() + "/settings.save", "new");
  systest::writeHostFile(dir.host() + "/settings.save.bak", "old");
  // Cleared first, so that the code read below can only come from the failed move.
  SetLastError(0);
  EXPECT_FALSE(MoveFileW(dir.device(u"settings.save").c_str(), dir.device(u"settings.save.bak").c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(systest::readHostFile(dir.host() + "/settings.save"), "new");
  EXPECT_EQ(systest::readHostFile(dir.host() + "/settings.save.bak"), "old");

  ASSERT_TRUE(DeleteFileW(dir.device(u"settings.save.bak").c_str()));
  EXPECT_TRUE(MoveFileW(dir.device(u"settings.save").c_str(), dir.device(u"settings.save.bak").c_str()));
  EXPECT_FALSE(fs::exists(dir.host() + "/settings.save"));
  EXPECT_EQ(systest::readHostFile(dir.host() + "/settings.save.bak"), "new");
  EXPECT_FALSE(MoveFileW(dir.device(u"missing").c_str(), dir.device(u"other").c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(DeleteFileW(dir.device(u"missing").c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));

  EXPECT_TRUE(CreateDirectoryW(dir.device(u"Saves").c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryW(dir.device(u"Saves").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  // A missing parent folder is told apart from a missing file: the code is ERROR_PATH_NOT_FOUND.
  EXPECT_FALSE(CreateDirectoryW(dir.device(u"no\\such").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(dir.device(u"Saves").c_str()) & FILE_ATTRIBUTE_DIRECTORY, DWORD(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetFileAttributesW(dir.device(u"settings.save.bak").c_str()), DWORD(FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(dir.device(u"missing").c_str()), INVALID_FILE_ATTRIBUTES);
}

// One file goes through the modes in turn: "wb" leaves 3 bytes, "ab" adds 1 after them, and the
// seek to the end in "rb" mode then reports 4.
TEST(Files, OpenModesAndFolders) {
  ScratchFolder dir;
  std::u16string p = dir.device(u"data.bin");
  FILE* f = _wfopen(p.c_str(), u"wb");
  ASSERT_NE(f, nullptr);
  std::fwrite("abc", 1, 3, f);
  std::fclose(f);
  f = _wfopen(p.c_str(), u"ab");
  ASSERT_NE(f, nullptr);
  std::fwrite("d", 1, 1, f);
  std::fclose(f);
  f = _wfopen(p.c_str(), u"rb");
  ASSERT_NE(f, nullptr);
  std::fseek(f, 0, SEEK_END);
  EXPECT_EQ(std::ftell(f), 4);
  std::fclose(f);
  f = _wfopen(p.c_str(), u"rt");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // The file exists here, so the null result comes from the mode string and not from the path.
  EXPECT_EQ(_wfopen(p.c_str(), u"x"), nullptr);
  EXPECT_EQ(_wfopen(dir.device(u"missing").c_str(), u"rb"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(_wfopen(dir.device().c_str(), u"rb"), nullptr);  // a folder is not a file
}

// The encoding is settled line by line. In the second line C3 A9 is valid UTF-8 and reads as
// U+00E9; in the third a lone E9 is not, so it is read as Windows-1252 and gives the same
// character. CR LF comes back as a single line feed.
TEST(Files, FgetwsReadsCrlfLinesUtf8AndAnsi) {
  ScratchFolder dir;
  systest::writeHostFile(dir.host() + "/index.csv",
                         "aBST,1000,gems.bin\r\nWAVE,4001,caf\xc3\xa9.wav\r\nlast,2,\xe9x\rz");
  FILE* f = _wfopen(dir.device(u"index.csv").c_str(), u"rt");
  ASSERT_NE(f, nullptr);
  WCHAR line[255];
  ASSERT_NE(fgetws(line, 255, f), nullptr);
  EXPECT_EQ(std::u16string(line), u"aBST,1000,gems.bin\n");
  ASSERT_NE(fgetws(line, 255, f), nullptr);
  EXPECT_EQ(std::u16string(line), u"WAVE,4001,caf\u00e9.wav\n");
  ASSERT_NE(fgetws(line, 255, f), nullptr);
  EXPECT_EQ(std::u16string(line), u"last,2,\u00e9x\rz");  // a lone CR stays; no line end at the end
  EXPECT_EQ(fgetws(line, 255, f), nullptr);
  std::fclose(f);
}

TEST(Files, FgetwsStopsAtTheCountWithoutSplittingACharacter) {
  ScratchFolder dir;
  // The literal is split because "cd" are hex digits and would otherwise be taken into the \x80
  // escape.
  systest::writeHostFile(dir.host() + "/t.txt", "ab\xf0\x9f\x98\x80" "cd\n");
  FILE* f = _wfopen(dir.device(u"t.txt").c_str(), u"r");
  ASSERT_NE(f, nullptr);
  // Four places hold three characters and the terminator. After "ab" one is left, too few for the
  // pair, so the pair has to wait whole for the next call, where it and "c" fill all three.
  WCHAR line[4];
  ASSERT_NE(fgetws(line, 4, f), nullptr);
  EXPECT_EQ(std::u16string(line), u"ab");  // the pair does not fit in the third place
  ASSERT_NE(fgetws(line, 4, f), nullptr);
  EXPECT_EQ(std::u16string(line), u"\U0001F600c");
  ASSERT_NE(fgetws(line, 4, f), nullptr);
  EXPECT_EQ(std::u16string(line), u"d\n");
  std::fclose(f);
}

TEST(Files, SearchMatchesWildcardsWithoutCase) {
  ScratchFolder dir;
  for (const char* n : {"A.PDB", "b.pdb", "c.PdB", "d.txt", "e.pdbx", "ab.pdb"})
    systest::writeHostFile(dir.host() + "/" + n, n);
  // Collects the names in the order the search gives them; the comparisons below are exact, so
  // that order is part of what is tested. No match returns an empty list before the loop, as there
  // is no handle to close.
  auto names = [&](const std::u16string& pattern) {
    std::vector<std::string> out;
    WIN32_FIND_DATAW d;
    HANDLE h = FindFirstFileW(pattern.c_str(), &d);
    if (h == INVALID_HANDLE_VALUE) return out;
    do out.push_back(wce::toUtf8(d.cFileName));
    while (FindNextFileW(h, &d));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    FindClose(h);
    return out;
  };
  EXPECT_EQ(names(dir.device(u"*.pdb")), (std::vector<std::string>{"A.PDB", "ab.pdb", "b.pdb", "c.PdB"}));
  // '?' stands for exactly one character, which drops ab.pdb; e.pdbx fails both patterns because
  // the whole name has to match.
  EXPECT_EQ(names(dir.device(u"?.PDB")), (std::vector<std::string>{"A.PDB", "b.pdb", "c.PdB"}));
  EXPECT_EQ(names(dir.device(u"*")).size(), 6u);  // no "." or ".."
  EXPECT_TRUE(names(dir.device(u"*.wav")).empty());
  WIN32_FIND_DATAW d;
  EXPECT_EQ(FindFirstFileW(dir.device(u"*.wav").c_str(), &d), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(FindFirstFileW(dir.device(u"nowhere\\*.pdb").c_str(), &d), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
}

// The path found has to lead back through hostPath to a file that exists, and its last part is the
// name of the test program.
TEST(Files, ModuleFileNameUsesDeviceSeparatorsAndCutsToTheBuffer) {
  WCHAR path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  ASSERT_GT(n, 0u);
  std::u16string p(path, n);
  EXPECT_EQ(p.find(u'/'), std::u16string::npos);
  EXPECT_EQ(p.substr(p.rfind(u'\\') + 1), u"test_platform");
  EXPECT_TRUE(fs::exists(wce::hostPath(path)));

  // Room for five characters and the terminator. On a cut the return value is the buffer's size,
  // 6, not the number of characters stored, so the error code is what reveals the cut.
  WCHAR small[6];
  EXPECT_EQ(GetModuleFileNameW(nullptr, small, 6), 6u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::u16string(small), p.substr(0, 5));

  wce::setModulePath("/opt/glintfall2/glintfall2");
  n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  EXPECT_EQ(std::u16string(path, n), u"\\opt\\glintfall2\\glintfall2");
  wce::setModulePath("");
}
