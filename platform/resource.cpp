// The program file's resources, served from the table the build generates and registers at
// start (wce::setProgramResources, wce::setProgramStrings): finding one by type and name,
// its bytes and size, string table entries, and the icon and accelerator lookups. Resources are
// read-only and live as long as the table, so loading, locking and freeing do no work.
// Not provided: language variants of one resource, and "#123" names for integer ids.
#include <cstring>
#include <mutex>

#include "wce_device.h"
#include "wce_system.h"

namespace wce {
namespace {
std::mutex g_resourceLock;
const ProgramResource* g_resources = nullptr;
size_t g_resourceCount = 0;
const ProgramString* g_strings = nullptr;
size_t g_stringCount = 0;

// A type or name as the caller gives it against one side of a table entry.
bool matches(LPCWSTR wanted, const WCHAR* entryName, WORD entryId) {
  if (IS_INTRESOURCE(wanted)) return entryName == nullptr && entryId == WORD(ULONG_PTR(wanted));
  return entryName != nullptr && _wcsicmp(wanted, entryName) == 0;
}

const ProgramResource* find(LPCWSTR name, LPCWSTR type) {
  std::lock_guard<std::mutex> lock(g_resourceLock);
  for (size_t i = 0; i < g_resourceCount; ++i) {
    const ProgramResource& r = g_resources[i];
    if (matches(type, r.typeName, r.typeId) && matches(name, r.name, r.id)) return &r;
  }
  return nullptr;
}

// Known only when the handle came from this table.
const ProgramResource* entryOf(HRSRC handle) {
  std::lock_guard<std::mutex> lock(g_resourceLock);
  auto* r = reinterpret_cast<const ProgramResource*>(handle);
  if (g_resources == nullptr || r < g_resources || r >= g_resources + g_resourceCount) return nullptr;
  return r;
}
}  // namespace

void setProgramResources(const ProgramResource* table, size_t count) {
  std::lock_guard<std::mutex> lock(g_resourceLock);
  g_resources = table;
  g_resourceCount = table ? count : 0;
}

void setProgramStrings(const ProgramString* table, size_t count) {
  std::lock_guard<std::mutex> lock(g_resourceLock);
  g_strings = table;
  g_stringCount = table ? count : 0;
}

const ProgramString* getProgramStrings(size_t* count) {
  std::lock_guard<std::mutex> lock(g_resourceLock);
  if (count) *count = g_stringCount;
  return g_strings;
}

}  // namespace wce

using namespace wce;

HRSRC FindResourceW(HMODULE, LPCWSTR name, LPCWSTR type) {
  if (type == nullptr) {  // a null name is MAKEINTRESOURCE(0)
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const ProgramResource* r = find(name, type);
  if (r == nullptr) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return reinterpret_cast<HRSRC>(const_cast<ProgramResource*>(r));
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
  const ProgramResource* r = entryOf(resource);
  if (r == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return const_cast<void*>(r->data);
}

LPVOID LockResource(HGLOBAL loaded) { return loaded; }

DWORD SizeofResource(HMODULE, HRSRC resource) {
  const ProgramResource* r = entryOf(resource);
  if (r == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return r->size;
}

BOOL FreeResource(HGLOBAL) { return FALSE; }  // as on the device: there is nothing to free

int LoadStringW(HINSTANCE, UINT id, LPWSTR buffer, int size) {
  if (buffer == nullptr || size <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  buffer[0] = 0;
  const WCHAR* text = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_resourceLock);
    for (size_t i = 0; i < g_stringCount; ++i)
      if (g_strings[i].id == id) {
        text = g_strings[i].text;
        break;
      }
  }
  if (text == nullptr) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  size_t n = wcslen(text);
  if (n > size_t(size - 1)) n = size_t(size - 1);
  std::memcpy(buffer, text, n * sizeof(WCHAR));
  buffer[n] = 0;
  return int(n);
}

HICON LoadIconW(HINSTANCE, LPCWSTR name) {
  if (name == nullptr) return nullptr;
  return reinterpret_cast<HICON>(const_cast<ProgramResource*>(find(name, RT_GROUP_ICON)));
}

HACCEL LoadAcceleratorsW(HINSTANCE, LPCWSTR name) {
  if (name == nullptr) return nullptr;
  return reinterpret_cast<HACCEL>(const_cast<ProgramResource*>(find(name, RT_ACCELERATOR)));
}
