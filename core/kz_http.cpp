// The asynchronous HTTP client and its byte queue (see kz_http.h).
#include "kz_http.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "kz_system.h"
#include "wce_system.h"

namespace {

constexpr std::u16string_view kPlainPrefix = u"http://";
constexpr std::u16string_view kSecurePrefix = u"https://";
constexpr DWORD kConnectTimeoutMs = 30000;

// The length test comes first, so a text shorter than the prefix is refused before the comparison,
// which then looks at no more than the prefix's own characters.
bool startsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && _wcsnicmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// Where a URL without its scheme points: the host and port before its first '/', and the object
// from that '/' on (empty when there is none).
struct HttpTarget {
  std::u16string host;
  // INTERNET_INVALID_PORT_NUMBER means the URL named no port; poll replaces it with the HTTP or
  // HTTPS default when it connects.
  INTERNET_PORT port = INTERNET_INVALID_PORT_NUMBER;
  std::u16string object;
};

// Five digits at most keep the sum at or below 99999, so it can't overflow before the range test:
// "8080" gives 8080, while "70000" passes the length test and fails the range. port is written
// only on success.
bool parsePort(std::u16string_view digits, INTERNET_PORT& port) {
  if (digits.empty() || digits.size() > 5) return false;
  uint32_t value = 0;
  for (char16_t c : digits) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + uint32_t(c - u'0');
  }
  if (value == 0 || value > 65535) return false;
  port = INTERNET_PORT(value);
  return true;
}

// Splits "host:8080/a/b" into host "host", port 8080 and object "/a/b". setUrl calls it to test a
// URL, and poll calls it again on the stored text to get the parts. The URL must already be
// without its scheme, since the first '/' ends the authority.
bool splitUrl(std::u16string_view url, HttpTarget& target) {
  size_t slash = url.find(u'/');
  std::u16string_view authority = url.substr(0, slash);
  std::u16string_view object = slash == std::u16string_view::npos ? std::u16string_view() : url.substr(slash);
  // The port follows the last ':' outside an IPv6 address's brackets.
  size_t colon = authority.rfind(u':');
  size_t bracket = authority.rfind(u']');
  // In "[a::b]:80" the last ':' is at 6 and the ']' at 5, so a port follows. In "[a::b]" the last
  // ':' is at 3, before the ']', so it belongs to the address. A ':' with nothing after it fails
  // in parsePort.
  if (colon != std::u16string_view::npos && (bracket == std::u16string_view::npos || colon > bracket)) {
    if (!parsePort(authority.substr(colon + 1), target.port)) return false;
    authority = authority.substr(0, colon);
  } else {
    target.port = INTERNET_INVALID_PORT_NUMBER;
  }
  if (!wce::isHttpHost(authority) || (!object.empty() && !wce::isHttpObject(object))) return false;
  target.host.assign(authority);
  target.object.assign(object);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// KZByteQueue

KZErrorCode KZByteQueue::append(uint32_t size, std::unique_ptr<uint8_t[]> bytes) {
  // An empty append succeeds without adding a chunk, even with null bytes, so the list never gains
  // a chunk of size 0.
  if (size == 0) return KZ_OK;
  if (!bytes) return KZ_ERR_FAILED;
  // Written as a subtraction because the sum of the two could wrap around before it was compared.
  if (size > UINT32_MAX - m_totalBytes) return KZ_ERR_TABLE_FULL;
  try {
    // The totals change only after the push has succeeded, so a failed allocation leaves the queue
    // as it was. The new bytes are freed in that case, as the temporary chunk already owns them.
    m_chunks.push_back(Chunk{size, std::move(bytes)});
  } catch (const std::bad_alloc&) {
    return KZ_ERR_NO_MEMORY;
  }
  m_totalBytes += size;
  ++m_chunkCount;
  return KZ_OK;
}

void KZByteQueue::clear() {
  m_chunks.clear();
  m_totalBytes = 0;
  m_chunkCount = 0;
}

// Removes whole chunks while they fit in n, then shortens the next one. With chunks of 4 and 6
// bytes and n = 7, the first goes, n becomes 3, and the second keeps its last 3 bytes. An n above
// the total empties the queue.
void KZByteQueue::dropFront(uint32_t n) {
  while (n > 0 && !m_chunks.empty()) {
    Chunk& front = m_chunks.front();
    if (front.size <= n) {
      n -= front.size;
      m_totalBytes -= front.size;
      m_chunks.pop_front();
      --m_chunkCount;
    } else {
      // The remaining bytes move to the start of the same buffer, since a chunk has no start
      // offset; source and destination can overlap, hence memmove.
      std::memmove(front.bytes.get(), front.bytes.get() + n, front.size - n);
      front.size -= n;
      m_totalBytes -= n;
      n = 0;
    }
  }
}

// Returns the number of bytes copied, which is less than count when the queue ends first. With
// chunks of 4 and 6 bytes, offset 5 and count 3, the first chunk is skipped, offset becomes 1, and
// bytes 1 to 3 of the second are copied.
uint32_t KZByteQueue::copyRange(uint32_t offset, uint32_t count, uint8_t* out) const {
  if (out == nullptr || offset >= m_totalBytes) return 0;
  count = std::min(count, m_totalBytes - offset);
  uint32_t copied = 0;
  for (const Chunk& chunk : m_chunks) {
    if (copied == count) break;
    if (offset >= chunk.size) {
      offset -= chunk.size;
      continue;
    }
    uint32_t n = std::min(chunk.size - offset, count - copied);
    std::memcpy(out + copied, chunk.bytes.get() + offset, n);
    copied += n;
    // Only the first chunk touched can start in its middle; later ones are read from their
    // beginning.
    offset = 0;
  }
  return copied;
}

// Joins all chunks into one so that the content can be read through a single pointer. The new list
// is complete before the swap, so running out of memory leaves the old chunks in place. Pointers
// got earlier from chunkBytes are invalid after a join.
KZErrorCode KZByteQueue::flatten() {
  if (m_chunkCount <= 1) return KZ_OK;
  std::unique_ptr<uint8_t[]> whole(new (std::nothrow) uint8_t[m_totalBytes]);
  if (!whole) return KZ_ERR_NO_MEMORY;
  uint32_t copied = copyRange(0, m_totalBytes, whole.get());
  std::list<Chunk> one;
  try {
    one.push_back(Chunk{copied, std::move(whole)});
  } catch (const std::bad_alloc&) {
    return KZ_ERR_NO_MEMORY;
  }
  m_chunks.swap(one);
  m_chunkCount = 1;
  return KZ_OK;
}

// Walks the list from the front, so the cost grows with the index. The bounds test relies on
// m_chunkCount staying equal to the list's length, which each change to the list must maintain.
const KZByteQueue::Chunk* KZByteQueue::chunkAt(uint32_t index) const {
  if (index >= m_chunkCount) return nullptr;
  auto it = m_chunks.begin();
  std::advance(it, index);
  return &*it;
}

uint32_t KZByteQueue::chunkSize(uint32_t index) const {
  const Chunk* c = chunkAt(index);
  return c ? c->size : 0;
}

const uint8_t* KZByteQueue::chunkBytes(uint32_t index) const {
  const Chunk* c = chunkAt(index);
  return c ? c->bytes.get() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// CKZAsyncHttp

KZErrorCode CKZAsyncHttp::setUrl(const WCHAR* url) {
  try {
    // The old URL goes first, so a refused one leaves none behind and startRequest then answers
    // KZ_HTTP_NO_URL. Null, empty or a bare scheme clears the URL and counts as success.
    m_url.clear();
    m_urlSecure = false;
    if (url == nullptr || *url == 0) return KZ_OK;
    std::u16string_view text(url);
    // The scheme is cut off before storing, so m_urlSecure is the only record that it was https;
    // startRequest combines it with its own argument.
    bool secure = startsWithNoCase(text, kSecurePrefix);
    if (secure) text.remove_prefix(kSecurePrefix.size());
    else if (startsWithNoCase(text, kPlainPrefix)) text.remove_prefix(kPlainPrefix.size());
    if (text.empty()) return KZ_OK;
    // The parts are thrown away here: the split only checks that the text is acceptable before it
    // is stored.
    HttpTarget target;
    if (!splitUrl(text, target)) return KZ_ERR_FAILED;
    m_url.assign(text);
    m_urlSecure = secure;
    return KZ_OK;
  } catch (const std::bad_alloc&) {
    m_url.clear();
    m_urlSecure = false;
    return KZ_ERR_NO_MEMORY;
  }
}

KZErrorCode CKZAsyncHttp::setHeaders(const WCHAR* headers) {
  try {
    // As with the URL, a refused block leaves no headers rather than the earlier ones.
    m_headers.clear();
    if (headers == nullptr || *headers == 0) return KZ_OK;
    if (!wce::isHttpHeaderBlock(headers)) return KZ_ERR_FAILED;
    m_headers.assign(headers);
    return KZ_OK;
  } catch (const std::bad_alloc&) {
    m_headers.clear();
    return KZ_ERR_NO_MEMORY;
  }
}

KZErrorCode CKZAsyncHttp::setBody(const WCHAR* body) {
  try {
    m_body.clear();
    if (body == nullptr || *body == 0) return KZ_OK;
    // Kept as UTF-8 so that its size is the byte count the send needs. A body that isn't empty
    // also makes poll choose POST over GET.
    m_body = wce::toUtf8(body);
    return KZ_OK;
  } catch (const std::bad_alloc&) {
    m_body.clear();
    return KZ_ERR_NO_MEMORY;
  }
}

// ---------------------------------------------------------------------------------------------
// CKZAsyncHttpWin32

const KZHttpCalls kKZHttpPlatformCalls = {
    .internetOpen = InternetOpenW,
    .internetConnect = InternetConnectW,
    .httpOpenRequest = HttpOpenRequestW,
    .httpSendRequest = HttpSendRequestW,
    .httpQueryInfo = HttpQueryInfoW,
    .internetQueryDataAvailable = InternetQueryDataAvailable,
    .internetReadFile = InternetReadFile,
    .internetCloseHandle = InternetCloseHandle,
    .connMgrEstablishConnectionSync = ConnMgrEstablishConnectionSync,
    .connMgrReleaseConnection = ConnMgrReleaseConnection,
};

CKZAsyncHttpWin32::~CKZAsyncHttpWin32() {
  (void)closeConnection();  // always 0; nothing is left to report to
}

KZErrorCode CKZAsyncHttpWin32::openConnection() {
  // A connection already held is kept, so repeated calls don't establish a second one that
  // closeConnection would not release.
  if (m_connection != nullptr) return KZ_OK;
  CONNMGR_CONNECTIONINFO info = {};
  info.cbSize = sizeof info;
  info.dwParams = CONNMGR_PARAM_GUIDDESTNET;
  info.dwFlags = CONNMGR_FLAG_PROXY_HTTP | CONNMGR_FLAG_PROXY_WAP | CONNMGR_FLAG_PROXY_SOCKS4 | CONNMGR_FLAG_PROXY_SOCKS5;
  info.dwPriority = CONNMGR_PRIORITY_USERINTERACTIVE;
  info.bExclusive = FALSE;
  info.guidDestNet = IID_DestNetInternet;
  DWORD status = 0;
  HANDLE connection = nullptr;
  HRESULT hr = m_calls.connMgrEstablishConnectionSync(&info, &connection, kConnectTimeoutMs, &status);
  // Both answers are needed: the call can return without an error while the status says that no
  // connection was made.
  if (hr < 0 || status != CONNMGR_STATUS_CONNECTED) {
    // A handle given with a failure is not kept; its release can only fail the same way.
    if (connection != nullptr) (void)m_calls.connMgrReleaseConnection(connection, 0);
    return KZ_ERR_FAILED;
  }
  m_connection = connection;
  return KZ_OK;
}

KZErrorCode CKZAsyncHttpWin32::closeConnection() {
  (void)closeRequest();  // always 0
  if (m_connection != nullptr) {
    // Released whatever it answers: the handle is not used again either way.
    (void)m_calls.connMgrReleaseConnection(m_connection, 1);
    m_connection = nullptr;
  }
  return KZ_OK;
}

// Only prepares the request: it makes no network call itself, and each later poll carries it one
// step further.
KZErrorCode CKZAsyncHttpWin32::startRequest(bool secure) {
  if (m_busy) {
    // Written straight to m_result so that the running request's own result is untouched; the next
    // poll copies m_requestResult over it.
    m_result = KZ_HTTP_BUSY;
    return KZ_ERR_FAILED;
  }
  if (m_url.empty()) {
    setRequestResult(KZ_HTTP_NO_URL);
    return KZ_ERR_FAILED;
  }
  setRequestResult(KZ_HTTP_OK);
  m_busy = 1;
  m_secure = (secure || m_urlSecure) ? 1 : 0;
  m_statusCode = 0;
  m_response.clear();
  moveTo(1);
  return KZ_OK;
}

// Ends a request at once from whatever state it is in, where poll would take one step per call.
// Handles close in the reverse of the order they were opened, request, connect, session, and those
// not opened are null and skipped.
KZErrorCode CKZAsyncHttpWin32::closeRequest() {
  // Each close is done whatever it answers: the handle is not used again either way.
  if (m_request != nullptr) (void)m_calls.internetCloseHandle(m_request);
  if (m_connect != nullptr) (void)m_calls.internetCloseHandle(m_connect);
  if (m_session != nullptr) (void)m_calls.internetCloseHandle(m_session);
  m_request = m_connect = m_session = nullptr;
  setRequestResult(KZ_HTTP_CLOSED);
  m_busy = 0;
  m_state = 0;
  return KZ_OK;
}

// Entering a state restarts the stall clock, so time spent in an earlier step doesn't count
// against the next.
void CKZAsyncHttpWin32::moveTo(uint32_t next) {
  m_state = next;
  m_lastProgress = KZGetTicks();
}

// closing is the state that starts the clean-up and depends on what is already open: 6 closes the
// request first, 7 starts at the connect handle, 8 has only the session to close.
void CKZAsyncHttpWin32::failTo(KZAsyncHttpResult result, uint32_t closing) {
  setRequestResult(result);
  moveTo(closing);
}

// Measures time since the last progress, not since the start, so a long response may continue as
// long as bytes keep arriving.
bool CKZAsyncHttpWin32::stalled() const { return KZTicksSince(KZGetTicks(), m_lastProgress) >= KZ_HTTP_STALL_TICKS; }

// Takes one step per call: 1 opens the session, 2 connects, 3 opens the request, 4 sends, 5 reads,
// and 6 to 8 close the handles in reverse. Success and later failures both leave through the
// closing states, and m_busy stays set until 8 is done. The return value is KZ_OK even for a
// failed request; the outcome is in m_result.
KZErrorCode CKZAsyncHttpWin32::poll() {
  switch (m_state) {
    case 1:
      m_session = m_calls.internetOpen(u"CeHttp", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, INTERNET_FLAG_ASYNC);
      if (m_session == nullptr) {
        // No handle exists yet, so this failure goes straight to idle without the closing states.
        setRequestResult(KZ_HTTP_SESSION_FAILED);
        m_busy = 0;
        m_state = 0;
      } else {
        moveTo(2);
      }
      break;
    case 2: {
      HttpTarget target;
      // If the split fails, m_connect is still null, and the test below treats it like a failed
      // connect. State 3 handles m_request the same way.
      if (splitUrl(m_url, target)) {
        INTERNET_PORT port = target.port;
        if (port == INTERNET_INVALID_PORT_NUMBER) port = m_secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
        m_connect = m_calls.internetConnect(m_session, target.host.c_str(), port, nullptr, nullptr,
                                            INTERNET_SERVICE_HTTP, 0, 0);
      }
      if (m_connect == nullptr) failTo(KZ_HTTP_CONNECT_FAILED, 8);
      else moveTo(3);
      break;
    }
    case 3: {
      HttpTarget target;
      if (splitUrl(m_url, target)) {
        DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | (m_secure ? INTERNET_FLAG_SECURE : 0);
        m_request = m_calls.httpOpenRequest(m_connect, m_body.empty() ? u"GET" : u"POST",
                                            target.object.empty() ? nullptr : target.object.c_str(), nullptr,
                                            nullptr, nullptr, flags, 0);
      }
      if (m_request == nullptr) failTo(KZ_HTTP_OPEN_REQUEST_FAILED, 7);
      else moveTo(4);
      break;
    }
    case 4: {
      BOOL sent = m_calls.httpSendRequest(m_request, m_headers.empty() ? nullptr : m_headers.c_str(),
                                          DWORD(m_headers.size()), m_body.empty() ? nullptr : m_body.data(),
                                          DWORD(m_body.size()));
      if (sent) {
        DWORD status = 0;
        DWORD length = sizeof status;
        // A status that can't be read becomes 0, which readAvailable later counts as no success.
        m_statusCode = m_calls.httpQueryInfo(m_request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                                             &length, nullptr)
                           ? status
                           : 0;
        // ERROR_IO_PENDING is no failure: the state stays at 4 and the next poll makes the call
        // again, until stalled() gives up.
        moveTo(5);
      } else if (GetLastError() != ERROR_IO_PENDING) {
        failTo(KZ_HTTP_SEND_FAILED, 6);
      } else if (stalled()) {
        failTo(KZ_HTTP_READ_FAILED, 6);
      }
      break;
    }
    case 5:
      readAvailable();
      break;
    case 6:
      if (m_request != nullptr) (void)m_calls.internetCloseHandle(m_request);  // not used again either way
      m_request = nullptr;
      moveTo(7);
      break;
    case 7:
      if (m_connect != nullptr) (void)m_calls.internetCloseHandle(m_connect);  // not used again either way
      m_connect = nullptr;
      moveTo(8);
      break;
    case 8:
      if (m_session != nullptr) (void)m_calls.internetCloseHandle(m_session);  // not used again either way
      m_session = nullptr;
      m_busy = 0;
      m_state = 0;
      break;
    default:
      break;
  }
  // Copied on every poll, idle ones included, so a result set during this step is visible as soon
  // as it returns.
  m_result = m_requestResult;
  return KZ_OK;
}

// Reads at most one piece per poll and stays in state 5 until the body ends or something fails.
void CKZAsyncHttpWin32::readAvailable() {
  DWORD available = 0;
  if (!m_calls.internetQueryDataAvailable(m_request, &available, 0, 0)) {
    if (GetLastError() != ERROR_IO_PENDING || stalled()) failTo(KZ_HTTP_READ_FAILED, 6);
    return;
  }
  // The end is tested before the room, so a body of exactly KZ_HTTP_RESPONSE_LIMIT bytes is
  // accepted, and only further data fails it.
  if (available == 0) {
    // The body has ended; only a success status makes it the response asked for.
    if (m_statusCode < 200 || m_statusCode > 299) setRequestResult(KZ_HTTP_READ_FAILED);
    moveTo(6);
    return;
  }
  // Can't go below zero, because each piece is capped at the room left before it is appended.
  uint32_t room = KZ_HTTP_RESPONSE_LIMIT - m_response.totalBytes();
  if (room == 0) {
    failTo(KZ_HTTP_NO_MEMORY, 6);
    return;
  }
  uint32_t n = std::min({uint32_t(available), KZ_HTTP_READ_LIMIT, room});
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[n]);
  if (!buffer) {
    failTo(KZ_HTTP_NO_MEMORY, 6);
    return;
  }
  DWORD read = 0;
  if (!m_calls.internetReadFile(m_request, buffer.get(), n, &read)) {
    if (GetLastError() != ERROR_IO_PENDING || stalled()) failTo(KZ_HTTP_READ_FAILED, 6);
    return;
  }
  // Keeps the size recorded in the queue within the buffer, whatever count the call reported.
  read = std::min<DWORD>(read, n);
  // Nothing read after data was announced is not taken as the end of the body; the next poll tries
  // again until the stall limit.
  if (read == 0) {
    if (stalled()) failTo(KZ_HTTP_READ_FAILED, 6);
    return;
  }
  if (m_response.append(read, std::move(buffer)) != KZ_OK) {
    failTo(KZ_HTTP_NO_MEMORY, 6);
    return;
  }
  // The state doesn't change here, so moveTo isn't called and the stall clock has to be restarted
  // by hand.
  m_lastProgress = KZGetTicks();
}
