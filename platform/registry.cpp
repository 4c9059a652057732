// The registry: keys and typed values under HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, kept in one
// store file in the user's data folder (or in memory for tests). Every change is written through
// at once, under a lock file, by re-reading the store, applying the change and replacing the file
// the one way stored files are replaced (wce_storage.h, which keeps the previous store as its
// backup); every read notices a file another process replaced. So two processes see each other's
// values, and an interrupted write leaves the previous store whole. Not provided: key
// enumeration, deleting keys, security, notifications and the other predefined roots' contents.
#include "registry_store.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "byte_order.h"
#include "system_internal.h"
#include "wce_device.h"
#include "wce_storage.h"

namespace wce::registry {

std::u16string fold(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out) c = towupper(c);
  return out;
}

Value* Key::find(std::u16string_view name) {
  std::u16string f = fold(name);
  for (auto& v : values)
    if (fold(v.name) == f) return &v;
  return nullptr;
}

void Key::set(std::u16string_view name, DWORD type, std::string data) {
  Value* v = find(name);
  if (v == nullptr) {
    values.push_back(Value{std::u16string(name), 0, {}});
    v = &values.back();
  }
  v->type = type;
  v->data = std::move(data);
}

bool Key::remove(std::u16string_view name) {
  std::u16string f = fold(name);
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (fold(it->name) == f) {
      values.erase(it);
      return true;
    }
  }
  return false;
}

Key* Store::find(std::u16string_view path) {
  auto it = keys.find(fold(path));
  return it == keys.end() ? nullptr : &it->second;
}

Key& Store::ensure(std::u16string_view path) {
  size_t cut = path.rfind(u'\\');
  if (cut != std::u16string_view::npos) ensure(path.substr(0, cut));
  auto [it, added] = keys.try_emplace(fold(path));
  if (added) it->second.path = std::u16string(path);
  return it->second;
}

namespace {

const char kHeader[] = "glintfall2-registry 1";

void quote(std::string& out, std::u16string_view text) {
  out.push_back('"');
  static const char* hex = "0123456789abcdef";
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    if (pair) {
      out += toUtf8(text.substr(i, 2));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out += "\\u";
      for (int s = 12; s >= 0; s -= 4) out.push_back(hex[(c >> s) & 15]);
    } else if (c == u'\\' || c == u'"') {
      out.push_back('\\');
      out.push_back(char(c));
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out += toUtf8(std::u16string_view(&c, 1));
    }
  }
  out.push_back('"');
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted string at line[pos]; moves pos past it.
bool unquote(std::string_view line, size_t& pos, std::u16string& out) {
  out.clear();
  if (pos >= line.size() || line[pos] != '"') return false;
  ++pos;
  std::string run;  // plain UTF-8 bytes not yet decoded
  auto flush = [&] {
    out += fromUtf8(run);
    run.clear();
  };
  while (pos < line.size()) {
    char c = line[pos++];
    if (c == '"') {
      flush();
      return true;
    }
    if (c != '\\') {
      run.push_back(c);
      continue;
    }
    if (pos >= line.size()) return false;
    char e = line[pos++];
    if (e == '\\' || e == '"') {
      run.push_back(e);
    } else if (e == 'x' || e == 'u') {
      size_t digits = e == 'x' ? 2 : 4;
      if (pos + digits > line.size()) return false;
      unsigned v = 0;
      for (size_t i = 0; i < digits; ++i) {
        int d = hexDigit(line[pos + i]);
        if (d < 0) return false;
        v = v * 16 + unsigned(d);
      }
      pos += digits;
      flush();
      out.push_back(char16_t(v));
    } else {
      return false;
    }
  }
  return false;
}

bool isPlainString(const Value& v) {
  if ((v.type != REG_SZ && v.type != REG_EXPAND_SZ) || v.data.size() < 2 || v.data.size() % 2) return false;
  for (size_t i = 0; i + 2 < v.data.size(); i += 2)
    if (v.data[i] == 0 && v.data[i + 1] == 0) return false;
  return v.data[v.data.size() - 2] == 0 && v.data[v.data.size() - 1] == 0;
}

std::u16string stringOf(const std::string& bytes) {
  std::u16string s;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    s.push_back(char16_t(wce::getLE16(reinterpret_cast<const uint8_t*>(bytes.data() + i))));
  while (!s.empty() && s.back() == 0) s.pop_back();
  return s;
}

std::string bytesOf(std::u16string_view s) {
  std::string b;
  b.resize(2 * (s.size() + 1));  // the terminator stays zero
  for (size_t i = 0; i < s.size(); ++i) wce::putLE16(reinterpret_cast<uint8_t*>(b.data() + 2 * i), s[i]);
  return b;
}

size_t skipSpaces(std::string_view line, size_t pos) {
  while (pos < line.size() && line[pos] == ' ') ++pos;
  return pos;
}

bool parseUnsigned(std::string_view text, DWORD& out) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
  }
  if (v > 0xFFFFFFFFu) return false;
  out = DWORD(v);
  return true;
}

// One value line after the key it belongs to.
bool parseValue(std::string_view line, Key& key) {
  size_t sp = line.find(' ');
  if (sp == std::string_view::npos) return false;
  std::string_view kind = line.substr(0, sp);
  size_t pos = skipSpaces(line, sp);
  DWORD type = 0;
  if (kind == "raw") {
    size_t end = line.find(' ', pos);
    if (end == std::string_view::npos || !parseUnsigned(line.substr(pos, end - pos), type)) return false;
    pos = skipSpaces(line, end);
  }
  std::u16string name;
  if (!unquote(line, pos, name)) return false;
  pos = skipSpaces(line, pos);
  std::string_view rest = line.substr(pos);
  if (kind == "sz") {
    std::u16string text;
    size_t p = 0;
    if (!unquote(rest, p, text) || p != rest.size()) return false;
    key.set(name, REG_SZ, bytesOf(text));
  } else if (kind == "dword") {
    DWORD v = 0;
    if (!parseUnsigned(rest, v)) return false;
    std::string b(4, '\0');
    wce::putLE32(reinterpret_cast<uint8_t*>(b.data()), v);
    key.set(name, REG_DWORD, b);
  } else if (kind == "raw") {
    if (rest.size() % 2) return false;
    std::string b;
    for (size_t i = 0; i < rest.size(); i += 2) {
      int hi = hexDigit(rest[i]), lo = hexDigit(rest[i + 1]);
      if (hi < 0 || lo < 0) return false;
      b.push_back(char(hi * 16 + lo));
    }
    key.set(name, type, b);
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::string serialize(const Store& store) {
  std::string out = kHeader;
  out.push_back('\n');
  static const char* hex = "0123456789abcdef";
  for (const auto& [folded, key] : store.keys) {
    out += "key ";
    quote(out, key.path);
    out.push_back('\n');
    for (const auto& v : key.values) {
      if (isPlainString(v)) {
        out += "sz ";
        quote(out, v.name);
        out.push_back(' ');
        quote(out, stringOf(v.data));
      } else if (v.type == REG_DWORD && v.data.size() == 4) {
        DWORD d = wce::getLE32(reinterpret_cast<const uint8_t*>(v.data.data()));
        out += "dword ";
        quote(out, v.name);
        out += " " + std::to_string(d);
      } else {
        out += "raw " + std::to_string(v.type) + " ";
        quote(out, v.name);
        out.push_back(' ');
        for (unsigned char c : v.data) {
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
        }
      }
      out.push_back('\n');
    }
  }
  return out;
}

bool parse(std::string_view text, Store& store) {
  store.keys.clear();
  size_t pos = 0;
  auto nextLine = [&](std::string_view& line) {
    if (pos >= text.size()) return false;
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    return true;
  };
  std::string_view line;
  if (!nextLine(line) || line != kHeader) return false;
  Key* current = nullptr;
  while (nextLine(line)) {
    if (line.substr(0, 4) == "key ") {
      current = nullptr;
      size_t p = 4;
      std::u16string path;
      if (!unquote(line, p, path) || p != line.size() || path.empty()) continue;
      // Components must be non-empty; a damaged path is skipped with its values.
      if (path.front() == u'\\' || path.back() == u'\\' || path.find(u"\\\\") != std::u16string::npos) continue;
      current = &store.ensure(path);
    } else if (current != nullptr) {
      parseValue(line, *current);
    }
  }
  return true;
}

}  // namespace wce::registry

// ---------------------------------------------------------------------------------------------

namespace wce {
namespace {

using registry::Key;
using registry::Store;
using registry::Value;

const char16_t kAppKey[] = u"HKEY_CURRENT_USER\\Software\\Kestrine\\Glintfall2";
const char16_t kProfilesKey[] = u"HKEY_CURRENT_USER\\ControlPanel\\Profiles";

struct OpenKey {
  std::u16string path;
};

// A stored file as last read: which file it was, so that a replaced one is read again.
struct FileStamp {
  bool valid = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime = {0, 0};
  bool operator==(const FileStamp& o) const {
    return valid == o.valid && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

class Registry {
 public:
  std::recursive_mutex lock;
  std::set<OpenKey*> handles;

  void useMemory() {
    m_chosen = true;
    m_file.clear();
    m_memory = Store();
  }
  void useFile(const std::string& path) {
    m_chosen = true;
    m_file = path;
    m_unreadable = false;
    m_stamp = FileStamp();
    m_cache = Store();
  }
  std::string file() {
    choose();
    return m_file;
  }

  // The store as it is now (the file re-read when another process replaced it).
  const Store& view() {
    choose();
    if (m_file.empty()) return m_memory;
    FileStamp now = stampOf(m_file);
    if (!(now == m_stamp)) {
      readFile(m_cache);
      m_stamp = now;
    }
    return m_cache;
  }

  // Applies a change to the freshest store and writes it through. False when it cannot be saved.
  template <typename Change>
  bool change(Change apply) {
    choose();
    if (m_file.empty()) {
      apply(m_memory);
      return true;
    }
    std::string lockPath = m_file + ".lock";
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::flock(fd, LOCK_EX);
    Store fresh;
    readFile(fresh);
    apply(fresh);
    bool ok = false;
    if (!m_unreadable) {
      std::string text = registry::serialize(fresh);
      ok = replaceStoredFile(m_file, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                             BackupRule::Rotate, 0600) == StoreResult::Ok;
    }
    if (ok) {
      m_cache = std::move(fresh);
      m_stamp = stampOf(m_file);
    }
    if (fd >= 0) {
      ::flock(fd, LOCK_UN);
      ::close(fd);
    }
    return ok;
  }

 private:
  void choose() {
    if (m_chosen) return;
    m_chosen = true;
    if (const char* env = std::getenv("GLINTFALL_REGISTRY"); env && *env) m_file = env;
    else if (underTest()) m_file.clear();
    else m_file = dataFolder() + "/registry";
  }

  static FileStamp stampOf(const std::string& path) {
    struct stat st;
    FileStamp s;
    if (::stat(path.c_str(), &st) != 0) return s;
    s.valid = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    return s;
  }

  // The store as the file holds it. A file that is not a store is damaged: it is kept aside as
  // ".corrupt" and the backup is read in its place. A file that cannot be read at all (a read
  // error) is left where it is, and nothing is written over it for the rest of the run.
  void readFile(Store& into) {
    into = Store();
    for (int attempt = 0; attempt < 2; ++attempt) {
      std::vector<uint8_t> bytes;
      StoreResult r = readStoredFile(m_file, kMaxStoreBytes, bytes);
      if (r == StoreResult::Missing) {
        // What a damaged store left behind: only its backup.
        if (restoreStoredBackup(m_file) == StoreResult::Ok) continue;
        return;
      }
      if (r == StoreResult::ReadError || r == StoreResult::Stopped) {
        m_unreadable = true;
        return;
      }
      if (r == StoreResult::Ok) {
        std::string text(bytes.begin(), bytes.end());
        if (text.empty() || registry::parse(text, into)) return;
      }
      into = Store();
      if (keepStoredFileAside(m_file, nullptr) != StoreResult::Ok) {
        // Neither readable nor movable: it is not written over either.
        m_unreadable = true;
        return;
      }
      if (restoreStoredBackup(m_file) != StoreResult::Ok) return;
    }
  }

  // A store file is small; anything far larger is not one.
  static constexpr size_t kMaxStoreBytes = 16u << 20;

  bool m_unreadable = false;  // the store file gave a read error: never written over this run
  bool m_chosen = false;
  std::string m_file;   // empty: in memory
  Store m_memory;
  Store m_cache;
  FileStamp m_stamp;
};

Registry& reg() {
  static Registry* r = new Registry();  // used up to the very end of the program
  return *r;
}

std::u16string rootName(HKEY key) {
  if (key == HKEY_CURRENT_USER) return u"HKEY_CURRENT_USER";
  if (key == HKEY_LOCAL_MACHINE) return u"HKEY_LOCAL_MACHINE";
  if (key == HKEY_CLASSES_ROOT) return u"HKEY_CLASSES_ROOT";
  if (key == HKEY_USERS) return u"HKEY_USERS";
  return {};
}

// The full path of a handle, or false for a handle that is not open.
bool pathOf(HKEY key, std::u16string& path) {
  path = rootName(key);
  if (!path.empty()) return true;
  auto* open = reinterpret_cast<OpenKey*>(key);
  if (reg().handles.count(open) == 0) return false;
  path = open->path;
  return true;
}

// The path of subKey below base: separators folded, none at either end.
std::u16string childPath(const std::u16string& base, LPCWSTR subKey) {
  std::u16string path = base;
  if (subKey == nullptr) return path;
  std::u16string part;
  for (const WCHAR* p = subKey;; ++p) {
    if (*p == u'\\' || *p == 0) {
      if (!part.empty()) path += u"\\" + part;
      part.clear();
      if (*p == 0) break;
    } else {
      part.push_back(*p);
    }
  }
  return path;
}

struct DefaultValue {
  const char16_t* key;
  const char16_t* name;
};
const DefaultValue kDefaults[] = {{kAppKey, u"SaveDir"}, {kProfilesKey, u"ActiveProfile"}};

std::u16string defaultText(const DefaultValue& d) {
  if (d.key == kAppKey) {
    std::u16string folder = fromHostText(dataFolder());
    for (auto& c : folder)
      if (c == u'/') c = u'\\';
    return folder;
  }
  return deviceIdentity().soundProfile;
}

bool keyExists(const std::u16string& path) {
  size_t cut = path.find(u'\\');
  if (cut == std::u16string::npos) return true;  // a root
  if (reg().view().keys.count(registry::fold(path))) return true;
  std::u16string f = registry::fold(path);
  for (const auto& d : kDefaults) {
    std::u16string k = registry::fold(d.key);
    if (k == f || (k.size() > f.size() && k.compare(0, f.size(), f) == 0 && k[f.size()] == u'\\')) return true;
  }
  return false;
}

// The value as it stands, stored or default; false when there is none.
bool lookup(const std::u16string& path, std::u16string_view name, Value& out) {
  const Store& store = reg().view();
  auto it = store.keys.find(registry::fold(path));
  if (it != store.keys.end()) {
    for (const auto& v : it->second.values) {
      if (registry::fold(v.name) == registry::fold(name)) {
        out = v;
        return true;
      }
    }
  }
  for (const auto& d : kDefaults) {
    if (registry::fold(d.key) == registry::fold(path) && registry::fold(d.name) == registry::fold(name)) {
      out = Value{d.name, REG_SZ, registry::bytesOf(defaultText(d))};
      return true;
    }
  }
  return false;
}

HKEY newHandle(const std::u16string& path) {
  auto* k = new OpenKey{path};
  reg().handles.insert(k);
  return reinterpret_cast<HKEY>(k);
}

}  // namespace

void useRegistryFile(const std::string& hostPath) {
  std::lock_guard<std::recursive_mutex> l(reg().lock);
  reg().useFile(hostPath);
}
void useRegistryMemory() {
  std::lock_guard<std::recursive_mutex> l(reg().lock);
  reg().useMemory();
}
std::string registryFile() {
  std::lock_guard<std::recursive_mutex> l(reg().lock);
  return reg().file();
}

}  // namespace wce

using namespace wce;

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::lock_guard<std::recursive_mutex> l(reg().lock);
  std::u16string base;
  if (!pathOf(key, base)) return ERROR_INVALID_HANDLE;
  std::u16string path = childPath(base, subKey);
  if (!keyExists(path)) return ERROR_FILE_NOT_FOUND;
  *result = newHandle(path);
  return ERROR_SUCCESS;
}

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                     PHKEY result, LPDWORD disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::lock_guard<std::recursive_mutex> l(reg().lock);
  std::u16string base;
  if (!pathOf(key, base)) return ERROR_INVALID_HANDLE;
  std::u16string path = childPath(base, subKey);
  bool existed = keyExists(path);
  if (!existed && !reg().change([&](Store& s) { s.ensure(path); })) return ERROR_GEN_FAILURE;
  if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *result = newHandle(path);
  return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataBytes) {
  if (data != nullptr && dataBytes == nullptr) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> l(reg().lock);
  std::u16string path;
  if (!pathOf(key, path)) return ERROR_INVALID_HANDLE;
  Value v;
  if (!lookup(path, name ? std::u16string_view(name) : std::u16string_view(), v)) return ERROR_FILE_NOT_FOUND;
  if (type) *type = v.type;
  if (dataBytes == nullptr) return ERROR_SUCCESS;
  DWORD needed = DWORD(v.data.size());
  if (data == nullptr) {
    *dataBytes = needed;
    return ERROR_SUCCESS;
  }
  if (*dataBytes < needed) {
    *dataBytes = needed;
    return ERROR_MORE_DATA;
  }
  std::memcpy(data, v.data.data(), needed);
  *dataBytes = needed;
  return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD dataBytes) {
  if (data == nullptr && dataBytes != 0) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> l(reg().lock);
  std::u16string path;
  if (!pathOf(key, path)) return ERROR_INVALID_HANDLE;
  if (rootName(key) == path) return ERROR_ACCESS_DENIED;  // no values directly under a root
  std::string bytes(reinterpret_cast<const char*>(data), dataBytes);
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    // A stored text always ends in its terminator, so a reader's buffer always holds one.
    if (bytes.size() % 2) bytes.pop_back();
    if (bytes.size() < 2 || bytes[bytes.size() - 1] != 0 || bytes[bytes.size() - 2] != 0) bytes.append(2, '\0');
  }
  std::u16string valueName = name ? name : u"";
  bool ok = reg().change([&](Store& s) { s.ensure(path).set(valueName, type, bytes); });
  return ok ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
}

LONG RegDeleteValueW(HKEY key, LPCWSTR name) {
  std::lock_guard<std::recursive_mutex> l(reg().lock);
  std::u16string path;
  if (!pathOf(key, path)) return ERROR_INVALID_HANDLE;
  std::u16string valueName = name ? name : u"";
  bool found = false;
  const Store& now = reg().view();
  if (auto it = now.keys.find(registry::fold(path)); it != now.keys.end())
    for (const auto& v : it->second.values)
      if (registry::fold(v.name) == registry::fold(valueName)) found = true;
  if (!found) return ERROR_FILE_NOT_FOUND;
  bool ok = reg().change([&](Store& s) {
    if (Key* k = s.find(path)) k->remove(valueName);
  });
  return ok ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
}

LONG RegFlushKey(HKEY key) {
  std::lock_guard<std::recursive_mutex> l(reg().lock);
  std::u16string path;
  return pathOf(key, path) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegCloseKey(HKEY key) {
  std::lock_guard<std::recursive_mutex> l(reg().lock);
  if (!rootName(key).empty()) return ERROR_SUCCESS;
  auto* open = reinterpret_cast<OpenKey*>(key);
  if (reg().handles.erase(open) == 0) return ERROR_INVALID_HANDLE;
  delete open;
  return ERROR_SUCCESS;
}
