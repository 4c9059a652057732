// The HTTP client's response path on hostile bytes: a stand-in network that answers every call
// from the input (pending, failing, or succeeding; any status; any claimed and delivered sizes;
// time passing), behind a URL and headers also taken from the input. The request must end with
// its handles closed in order, and the byte queue must then take any drop, copy and flatten.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "headless/headless.h"
#include "kz_http.h"
#include "wce_system.h"

namespace {

struct Input {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t at = 0;

  uint8_t byte() { return at < size ? data[at++] : 0xFF; }
  uint32_t number(int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | byte();
    return v;
  }
  std::u16string text() {
    std::u16string s;
    for (uint32_t n = byte() % 48; n > 0 && at + 1 < size; --n) s.push_back(char16_t(number(2)));
    return s;
  }
};

Input g_in;
int g_session, g_connection, g_request;
int g_open;  // handles open
uint32_t g_claimed;  // bytes the last query said were available

bool failsNow() { return (g_in.byte() & 0x3F) == 0; }

void timePasses() {
  uint8_t b = g_in.byte();
  if (b >= 0xF0) wce::headless::advance(uint64_t(b - 0xF0) * 4000);
}

HINTERNET open(LPCWSTR, DWORD, LPCWSTR, LPCWSTR, DWORD) {
  if (failsNow()) return nullptr;
  ++g_open;
  return &g_session;
}

HINTERNET connect(HINTERNET, LPCWSTR, INTERNET_PORT, LPCWSTR, LPCWSTR, DWORD, DWORD, DWORD_PTR) {
  if (failsNow()) return nullptr;
  ++g_open;
  return &g_connection;
}

HINTERNET openRequest(HINTERNET, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR*, DWORD, DWORD_PTR) {
  if (failsNow()) return nullptr;
  ++g_open;
  return &g_request;
}

BOOL send(HINTERNET, LPCWSTR, DWORD, LPVOID, DWORD) {
  timePasses();
  uint8_t b = g_in.byte();
  if (b < 0x40) {
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }
  if (b < 0x48) {
    SetLastError(ERROR_INTERNET_CANNOT_CONNECT);
    return FALSE;
  }
  return TRUE;
}

BOOL queryInfo(HINTERNET, DWORD, LPVOID buffer, LPDWORD length, LPDWORD) {
  if (failsNow()) return FALSE;
  DWORD status = g_in.number(2) % 1000;
  std::memcpy(buffer, &status, sizeof status);
  *length = sizeof status;
  return TRUE;
}

BOOL query(HINTERNET, LPDWORD available, DWORD, DWORD_PTR) {
  timePasses();
  *available = 0;
  uint8_t b = g_in.byte();
  if (b < 0x28) {
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }
  if (b < 0x30) {
    SetLastError(ERROR_INTERNET_CONNECTION_ABORTED);
    return FALSE;
  }
  if (b < 0x38 || g_in.at >= g_in.size) return TRUE;  // the end
  // Any size at all, whatever is left to deliver.
  g_claimed = b < 0xF8 ? g_in.number(2) : g_in.number(4);
  *available = g_claimed;
  return TRUE;
}

BOOL read(HINTERNET, LPVOID buffer, DWORD toRead, LPDWORD done) {
  *done = 0;
  uint8_t b = g_in.byte();
  if (b < 0x08) {
    SetLastError(ERROR_INTERNET_CONNECTION_RESET);
    return FALSE;
  }
  if (b < 0x10) {
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }
  size_t n = std::min<size_t>({toRead, g_claimed, g_in.size - g_in.at});
  if (n > 0) std::memcpy(buffer, g_in.data + g_in.at, n);
  g_in.at += n;
  *done = DWORD(n);
  return TRUE;
}

BOOL close(HINTERNET h) {
  if (h != &g_session && h != &g_connection && h != &g_request) __builtin_trap();
  --g_open;
  return TRUE;
}

HRESULT establish(CONNMGR_CONNECTIONINFO*, HANDLE* out, DWORD, DWORD* status) {
  static int link;
  *out = &link;
  *status = CONNMGR_STATUS_CONNECTED;
  return S_OK;
}

HRESULT release(HANDLE, LONG) { return S_OK; }

const KZHttpCalls kFakeCalls = {
    .internetOpen = open,
    .internetConnect = connect,
    .httpOpenRequest = openRequest,
    .httpSendRequest = send,
    .httpQueryInfo = queryInfo,
    .internetQueryDataAvailable = query,
    .internetReadFile = read,
    .internetCloseHandle = close,
    .connMgrEstablishConnectionSync = establish,
    .connMgrReleaseConnection = release,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    wce::headless::reset();
    return true;
  }();
  (void)started;
  g_in = Input{data, size, 0};
  g_open = 0;
  g_claimed = 0;
  {
    CKZAsyncHttpWin32 http(kFakeCalls);
    std::u16string url = g_in.text();
    std::u16string headers = g_in.text();
    // Refusals are part of what is fuzzed: a refused URL leaves none, refused headers none.
    (void)http.setUrl(url.empty() ? u"fuzz.example/r" : url.c_str());
    (void)http.setHeaders(headers.c_str());
    uint8_t flags = g_in.byte();  // 1 a body, 2 secure, 4 a second start while busy
    (void)http.setBody((flags & 1) ? u"a=1" : nullptr);
    (void)http.openConnection();
    if (http.startRequest(flags & 2) == KZ_OK) {
      for (int polls = 0; http.busy() && polls < 100000; ++polls) {
        (void)http.poll();  // always 0
        if (polls == 3 && (flags & 4)) (void)http.startRequest(false);  // refused: busy
      }
      if (http.busy() || http.response().totalBytes() > KZ_HTTP_RESPONSE_LIMIT) __builtin_trap();
      if (http.result() == KZ_HTTP_OK && (http.statusCode() < 200 || http.statusCode() > 299)) __builtin_trap();
    }
    KZByteQueue& q = http.response();
    uint32_t total = q.totalBytes();
    uint8_t out[256];
    uint32_t copied = q.copyRange(g_in.number(3), sizeof out, out);
    if (copied > sizeof out) __builtin_trap();
    q.dropFront(g_in.number(2));
    if (q.totalBytes() > total) __builtin_trap();
    if (q.flatten() == KZ_OK && q.chunkCount() > 1) __builtin_trap();
  }
  // Destruction closes whatever was still open.
  if (g_open != 0) __builtin_trap();
  return 0;
}
