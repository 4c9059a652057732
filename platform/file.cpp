// Files and folders on device paths: _wfopen and fgetws over the host's stdio, deleting, moving
// and creating, attributes, and the directory search with the device's case-insensitive
// wildcards. Not provided: sharing modes, file times beyond what the search reports, and moves
// across file systems (they fail with ERROR_NOT_SAME_DEVICE).
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "system_internal.h"

using namespace wce;

namespace {

// Windows counts file times in 100 ns steps from 1601.
FILETIME fileTime(const struct timespec& t) {
  // The constant is the number of seconds between 1601 and 1970, where the host's clock starts, so
  // 1.5 s after 1970 becomes 11644473601.5 s, or 116444736015000000 steps. Nanoseconds short of a
  // full step are dropped.
  uint64_t v = (uint64_t(t.tv_sec) + 11644473600ull) * 10000000ull + uint64_t(t.tv_nsec) / 100;
  return FILETIME{DWORD(v), DWORD(v >> 32)};
}

// Read-only means that no write bit is set for owner, group or others: 0444 is read-only, 0644 is
// not. NORMAL stands in when no other attribute applies, so the result is not 0 for a file that
// exists.
DWORD attributesOf(const struct stat& st) {
  DWORD a = 0;
  if (S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
  if ((st.st_mode & 0222) == 0) a |= FILE_ATTRIBUTE_READONLY;
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

// Matches a name against a pattern of * and ?, without regard to case.
bool wildcardMatch(std::u16string_view pattern, std::u16string_view name) {
  // On a mismatch the last star takes one more character and matching resumes behind it. For
  // "*.dat" and "a.b.dat" the star first tries "a", fails at "b" against "d", then grows to "a.b"
  // and the rest fits. Going back to the latest star is enough, so no recursion is needed.
  size_t p = 0, n = 0, starP = std::u16string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == u'?' || towlower(pattern[p]) == towlower(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::u16string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  // The name is used up here, so the match holds if nothing but stars was left in the pattern.
  return p == pattern.size();
}

// The search handle is a pointer to one of these: FindFirstFileW allocates it, FindNextFileW moves
// `next` along, and FindClose deletes it.
struct FindState {
  std::vector<WIN32_FIND_DATAW> matches;
  size_t next = 0;
};

}  // namespace

FILE* _wfopen(const WCHAR* path, const WCHAR* mode) {
  if (path == nullptr || mode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    errno = EINVAL;
    return nullptr;
  }
  // The host has no text mode: 't' goes, 'b' stays harmless, and every file is close-on-exec.
  std::string m;
  const WCHAR* c = mode;
  if (*c != u'r' && *c != u'w' && *c != u'a') {
    SetLastError(ERROR_INVALID_PARAMETER);
    errno = EINVAL;
    return nullptr;
  }
  m.push_back(char(*c++));
  bool plus = false;
  // The plus may stand before or after the b or t, so it is noted here and added in a fixed place:
  // "rt+" and "r+t" both become "r+e".
  for (; *c; ++c) {
    if (*c == u'+') plus = true;
    else if (*c != u'b' && *c != u't') {
      SetLastError(ERROR_INVALID_PARAMETER);
      errno = EINVAL;
      return nullptr;
    }
  }
  if (plus) m.push_back('+');
  m.push_back('e');
  FILE* f = std::fopen(hostPath(path).c_str(), m.c_str());
  if (f == nullptr) {
    failFromErrno();
    return nullptr;
  }
  // A folder opens on the host but not on the device.
  struct stat st;
  if (::fstat(::fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(f);
    SetLastError(ERROR_ACCESS_DENIED);
    errno = EACCES;
    return nullptr;
  }
  return f;
}

WCHAR* fgetws(WCHAR* buffer, int count, FILE* file) {
  if (buffer == nullptr || count <= 0 || file == nullptr) return nullptr;
  int n = 0;
  bool any = false;
  // One unit stays reserved for the terminating zero.
  while (n < count - 1) {
    int b = std::fgetc(file);
    if (b == EOF) break;
    any = true;
    if (b == '\r') {
      // A carriage return is dropped only in front of a line feed. Otherwise the byte after it
      // goes back to the stream and the return is stored as it is.
      int next = std::fgetc(file);
      if (next == '\n') b = '\n';
      else if (next != EOF) std::ungetc(next, file);
    }
    if (b < 0x80) {
      buffer[n++] = WCHAR(b);
      if (b == '\n') break;
      continue;
    }
    // Collect the rest of a UTF-8 sequence; bytes that do not form one are Windows-1252.
    char bytes[4] = {char(b)};
    // The lead byte tells the length: 0xC3 starts two bytes, 0xE2 three, 0xF0 four. Stray
    // continuation bytes and values above 0xF4 stand alone.
    int need = (b >= 0xC0 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF4) ? 4 : 1;
    int have = 1;
    while (have < need) {
      int x = std::fgetc(file);
      if (x == EOF) break;
      // A byte that is not of the form 10xxxxxx belongs to the next character, or may be the
      // line's end, so it is put back.
      if ((x & 0xC0) != 0x80) {
        std::ungetc(x, file);
        break;
      }
      bytes[have++] = char(x);
    }
    std::u16string text = fromHostText(std::string_view(bytes, size_t(have)));
    // A four-byte character takes two units: with count 4 and n at 2, 2 + 2 exceeds the 3 usable
    // places.
    if (n + int(text.size()) > count - 1) {
      // No room for the whole character: step back so that the next call reads it.
      std::fseek(file, -long(have), SEEK_CUR);
      break;
    }
    for (char16_t u : text) buffer[n++] = u;
  }
  buffer[n] = 0;
  // A last line without a newline is still returned; null means that not one byte could be read.
  return any ? buffer : nullptr;
}

BOOL DeleteFileW(LPCWSTR path) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ::unlink(hostPath(path).c_str()) == 0 ? TRUE : failFromErrno();
}

BOOL MoveFileW(LPCWSTR from, LPCWSTR to) {
  if (from == nullptr || to == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string a = hostPath(from), b = hostPath(to);
  // Never replace the target, and decide that in one step where the host allows it.
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0) return TRUE;
  // These two errors mean that the kernel or the file system lacks the no-replace rename. Any
  // other error, such as an existing target, is the real answer and must not reach the plain
  // rename below, which would overwrite.
  if (errno != EINVAL && errno != ENOSYS) return failFromErrno();
  struct stat st;
  // lstat does not follow links, so a dangling link in the target's place counts as existing too.
  if (::lstat(b.c_str(), &st) == 0) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  return ::rename(a.c_str(), b.c_str()) == 0 ? TRUE : failFromErrno();
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (::mkdir(hostPath(path).c_str(), 0777) == 0) return TRUE;
  if (errno == ENOENT) {
    SetLastError(ERROR_PATH_NOT_FOUND);  // a folder above it is missing
    return FALSE;
  }
  return failFromErrno();
}

DWORD GetFileAttributesW(LPCWSTR path) {
  struct stat st;
  if (path == nullptr || ::stat(hostPath(path).c_str(), &st) != 0) {
    if (path == nullptr) SetLastError(ERROR_INVALID_PARAMETER);
    else failFromErrno();
    return INVALID_FILE_ATTRIBUTES;
  }
  return attributesOf(st);
}

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  if (pattern == nullptr || data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string p(pattern);
  size_t cut = p.find_last_of(u"\\/");
  // The separator stays with the folder, so the pattern "\*" searches "\" and not an empty path.
  // Without a separator the current folder is searched.
  std::u16string folder = cut == std::u16string::npos ? u"." : p.substr(0, cut + 1);
  std::u16string namePattern = cut == std::u16string::npos ? p : p.substr(cut + 1);
  std::string hostFolder = hostPath(folder);
  if (hostFolder.empty()) hostFolder.push_back('/');
  DIR* dir = ::opendir(hostFolder.c_str());
  if (dir == nullptr) {
    // A missing folder is reported differently from a folder in which nothing matches, which gives
    // ERROR_FILE_NOT_FOUND below.
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : errorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  auto state = std::make_unique<FindState>();
  // The whole folder is read now, so files the caller deletes or creates between FindNextFileW
  // calls do not disturb the search.
  while (struct dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    std::u16string name = fromHostText(e->d_name);
    // A name needs room for its terminating zero in cFileName; the memset below supplies that
    // zero, as the copy leaves it out.
    if (name.size() >= MAX_PATH || !wildcardMatch(namePattern, name)) continue;
    struct stat st;
    // Flag 0 follows links, so a link reports its target. An entry whose target is missing, or
    // which has just gone, is left out.
    if (::fstatat(::dirfd(dir), e->d_name, &st, 0) != 0) continue;
    WIN32_FIND_DATAW d;
    std::memset(&d, 0, sizeof d);
    d.dwFileAttributes = attributesOf(st);
    d.ftCreationTime = fileTime(st.st_ctim);
    d.ftLastAccessTime = fileTime(st.st_atim);
    d.ftLastWriteTime = fileTime(st.st_mtim);
    uint64_t size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
    d.nFileSizeHigh = DWORD(size >> 32);
    d.nFileSizeLow = DWORD(size);
    std::memcpy(d.cFileName, name.data(), name.size() * sizeof(WCHAR));
    state->matches.push_back(d);
  }
  ::closedir(dir);
  if (state->matches.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // readdir gives no particular order; sorting makes the results repeatable.
  std::sort(state->matches.begin(), state->matches.end(),
            [](const WIN32_FIND_DATAW& a, const WIN32_FIND_DATAW& b) { return wcscmp(a.cFileName, b.cFileName) < 0; });
  *data = state->matches[0];
  state->next = 1;
  // Ownership passes to the caller, who must hand the handle to FindClose once.
  return state.release();
}

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) {
  auto* state = static_cast<FindState*>(find);
  if (find == nullptr || find == INVALID_HANDLE_VALUE || data == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // `next` stays at the end, so further calls fail in the same way.
  if (state->next >= state->matches.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *data = state->matches[state->next++];
  return TRUE;
}

BOOL FindClose(HANDLE find) {
  if (find == nullptr || find == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete static_cast<FindState*>(find);
  return TRUE;
}
