// WinINet's session, connection and request handles over libcurl, for the library's HTTP client.
// Each request drives its own easy handle on a multi handle of its own, one non-blocking
// curl_multi_perform per call, so no call ever waits on the network (see wce_inet.h). The body
// collects in the request's own buffer until it is read; a buffer past kUnreadLimit pauses the
// transfer until the reader catches up, so a fast server cannot make it grow without end.
// Not provided: see wce_inet.h.
#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "wce_inet.h"
#include "wce_system.h"

namespace {

// Unread body bytes above which the transfer pauses.
constexpr size_t kUnreadLimit = 256 * 1024;
// Flags HttpOpenRequestW accepts; any other bit fails the call. INTERNET_FLAG_SECURE alone changes
// the request, choosing https. The two cache flags are accepted without effect, as nothing here
// keeps a cache.
constexpr DWORD kKnownRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_SECURE;
constexpr char kTrustedCaVariable[] = "GLINTFALL_TRUSTED_CA_FILE";

enum class Kind : uint32_t { Session = 0x53455353, Connection = 0x434F4E4E, Request = 0x52455154 };

// Every handle starts with its kind, so a handle of one kind passed as another is refused.
struct Handle {
  explicit Handle(Kind k) : kind(k) {}
  // Virtual so that InternetCloseHandle can delete through a Handle pointer and still run
  // Request's curl cleanup.
  virtual ~Handle() { kind = Kind(0); }
  Kind kind;
};

struct Session : Handle {
  Session() : Handle(Kind::Session) {}
  std::string agent;
};

// Holds its own copy of the session's agent and no pointer back, so the session may be closed
// while its connections live. Requests copy from their connection in the same way.
struct Connection : Handle {
  Connection() : Handle(Kind::Connection) {}
  std::string agent;
  std::string host;
  INTERNET_PORT port = 0;
};

// One transfer and its buffers. Its address must not change once started, because curl is given a
// pointer to it for the callbacks.
struct Request : Handle {
  Request() : Handle(Kind::Request) {}
  ~Request() override {
    // The order matters: the easy handle leaves the multi handle before either is cleaned up. The
    // header list goes last because curl uses it in place rather than copying it. Closing a
    // request in mid-transfer therefore abandons the transfer here.
    if (multi && easy) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    curl_slist_free_all(headerList);
  }
  // Cannot wrap below zero: take() moves readFrom forward by at most the unread count, and both
  // places that shrink the buffer reset readFrom to 0.
  size_t unread() const { return received.size() - readFrom; }

  std::string agent;
  std::string host;
  INTERNET_PORT port = 0;
  bool secure = false;
  bool post = false;
  std::string object;

  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* headerList = nullptr;
  std::string sent;  // the request body, alive for the whole transfer
  std::vector<char> received;  // the response body; the bytes before readFrom were read
  size_t readFrom = 0;
  // Set at the end of a successful start(), so later HttpSendRequestW calls just step the
  // transfer.
  bool started = false;
  // Opens the way to the status and the body: until it is set, the query and read functions fail.
  bool headersIn = false;
  // Set by onBody when the buffer is full and cleared by take(). While it is set, advance() does
  // nothing.
  bool paused = false;
  // Kept apart from outcome because curl reports a callback that stopped the transfer as a write
  // error; advance() uses this to report the real cause.
  bool outOfMemory = false;
  bool done = false;
  CURLcode outcome = CURLE_OK;
  long status = 0;
};

// T and kind must name the same type, as the matching kind is what makes the final cast valid.
// Null gives ERROR_INVALID_HANDLE, another kind gives ERROR_INTERNET_INCORRECT_HANDLE_TYPE, and
// the caller need only return its failure value.
template <typename T>
T* handleOf(HINTERNET h, Kind kind) {
  Handle* handle = static_cast<Handle*>(h);
  if (handle == nullptr || handle->kind != kind) {
    SetLastError(handle == nullptr ? ERROR_INVALID_HANDLE : ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return nullptr;
  }
  return static_cast<T*>(handle);
}

bool isTokenChar(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return true;
  return c != 0 && std::u16string_view(u"!#$%&'*+-.^_`|~").find(c) != std::u16string_view::npos;
}

// A header value or agent: no control characters but tab.
bool isFieldText(std::u16string_view text) {
  // Refusing CR and LF keeps a value from starting a header line of its own. Characters above 0x7F
  // pass and are sent as UTF-8.
  for (char16_t c : text)
    if ((c < 0x20 && c != u'\t') || c == 0x7F) return false;
  return true;
}

// Needs at least one name character before the first colon, so ": x" and "Na me: x" fail. Later
// colons belong to the value. An empty value passes, and curl takes an entry such as "Name:" as a
// request to leave that header out.
bool isHeaderLine(std::u16string_view line) {
  size_t colon = line.find(u':');
  if (colon == 0 || colon == std::u16string_view::npos) return false;
  for (size_t i = 0; i < colon; ++i)
    if (!isTokenChar(line[i])) return false;
  return isFieldText(line.substr(colon + 1));
}

// The header block without its one optional final CRLF, split into its lines.
std::vector<std::u16string_view> headerLines(std::u16string_view headers) {
  std::vector<std::u16string_view> lines;
  // Just one ending is removed. "A: 1\r\n" gives one line, but "A: 1\r\n\r\n" gives "A: 1" and an
  // empty line, which isHeaderLine refuses for want of a colon. A block thus cannot end the
  // headers early.
  if (headers.size() >= 2 && headers.substr(headers.size() - 2) == u"\r\n") headers.remove_suffix(2);
  if (headers.empty()) return lines;
  for (size_t start = 0;;) {
    size_t end = headers.find(u"\r\n", start);
    lines.push_back(headers.substr(start, end == std::u16string_view::npos ? end : end - start));
    if (end == std::u16string_view::npos) break;
    start = end + 2;
  }
  return lines;
}

// Several curl codes share one WinINet error, and codes not listed become
// ERROR_INTERNET_INTERNAL_ERROR. That includes CURLE_FAILED_INIT, which advance() uses for a
// failed multi handle.
DWORD errorFor(CURLcode code) {
  switch (code) {
    case CURLE_OK: return ERROR_SUCCESS;
    case CURLE_OUT_OF_MEMORY: return ERROR_NOT_ENOUGH_MEMORY;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return ERROR_INTERNET_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_HOST: return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT: return ERROR_INTERNET_TIMEOUT;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR: return ERROR_INTERNET_SECURE_FAILURE;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY: return ERROR_INTERNET_CONNECTION_ABORTED;
    default: return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  Request& r = *static_cast<Request*>(user);
  size_t bytes = size * count;
  // Checked before the block is added, so the buffer may pass the limit by one block: with 262143
  // bytes unread a whole further block is still taken. After a pause curl keeps the refused block
  // and delivers it again, so nothing is lost.
  if (r.unread() >= kUnreadLimit) {
    r.paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  try {
    // Drops the read bytes once they are at least half the buffer, so no more bytes are moved than
    // are freed. With 1000 bytes held, 500 read bytes are dropped but 400 are left for later.
    if (r.readFrom > 0 && r.readFrom >= r.received.size() / 2) {
      r.received.erase(r.received.begin(), r.received.begin() + std::ptrdiff_t(r.readFrom));
      r.readFrom = 0;
    }
    r.received.insert(r.received.end(), data, data + bytes);
  } catch (const std::bad_alloc&) {
    r.outOfMemory = true;
    return 0;  // ends the transfer
  }
  return bytes;
}

// The empty line after a final (not 1xx) status's headers means the response has begun.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  Request& r = *static_cast<Request*>(user);
  size_t bytes = size * count;
  std::string_view line(data, bytes);
  // curl hands over one header line a call. An interim 100 response also ends in an empty line,
  // which the test for 200 and above passes over.
  if (line == "\r\n" || line == "\n") {
    long code = 0;
    if (curl_easy_getinfo(r.easy, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code >= 200) {
      r.headersIn = true;
      r.status = code;
    }
  }
  return bytes;
}

// One non-blocking step of the transfer.
void advance(Request& r) {
  // A paused transfer waits for take() to resume it; a finished one keeps its outcome for later
  // calls.
  if (r.done || r.paused) return;
  int running = 0;
  CURLMcode step = curl_multi_perform(r.multi, &running);
  // The multi handle itself failed, so no message will carry a result for this transfer; one is
  // set here to keep the caller from polling forever.
  if (step != CURLM_OK) {
    r.done = true;
    r.outcome = step == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
    return;
  }
  int left = 0;
  // The end is read from the messages rather than the running count, because they also carry the
  // result code.
  while (CURLMsg* message = curl_multi_info_read(r.multi, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    r.done = true;
    r.outcome = r.outOfMemory ? CURLE_OUT_OF_MEMORY : message->data.result;
    // A transfer that succeeded without onHeader seeing a final status still counts as answered,
    // so HttpSendRequestW cannot end with neither success nor an error.
    if (r.outcome == CURLE_OK && !r.headersIn) {
      r.headersIn = true;
      curl_easy_getinfo(r.easy, CURLINFO_RESPONSE_CODE, &r.status);
    }
  }
}

// Takes up to `capacity` unread bytes, and lets a paused transfer go on once there is room.
size_t take(Request& r, char* out, size_t capacity) {
  size_t n = std::min(capacity, r.unread());
  // The test matters for a read of zero bytes, where out may be null.
  if (n > 0) std::memcpy(out, r.received.data() + r.readFrom, n);
  r.readFrom += n;
  if (r.readFrom == r.received.size()) {
    r.received.clear();
    r.readFrom = 0;
  }
  if (r.paused && r.unread() < kUnreadLimit) {
    // Cleared before curl is called, since the call can run onBody at once, and onBody may fill
    // the buffer and set the flag again. Clearing it afterwards would lose that second pause. The
    // copy and readFrom are finished by then too, because onBody may move the buffer.
    r.paused = false;
    curl_easy_pause(r.easy, CURLPAUSE_CONT);  // may deliver held bytes at once
  }
  return n;
}

// Runs curl's global setup once, even with several threads calling. A failure is remembered, so
// each later InternetOpenW fails too.
bool curlStarted() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] { started = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return started;
}

// Sets up the transfer and adds it to the request's multi handle; an error value, or 0.
DWORD start(Request& r, LPCWSTR headers, DWORD headersLength, LPVOID optional, DWORD optionalLength) {
  // A length of DWORD(-1) means the text ends at its null; another length counts UTF-16
  // characters. A null pointer or a length of 0 means no extra headers.
  std::u16string_view headerText;
  if (headers != nullptr && headersLength != 0)
    headerText = headersLength == DWORD(-1) ? std::u16string_view(headers) : std::u16string_view(headers, headersLength);
  if (!wce::isHttpHeaderBlock(headerText)) return ERROR_HTTP_INVALID_HEADER;
  // A body needs both a pointer and a POST request. A POST without a body is allowed.
  if (optionalLength != 0 && (optional == nullptr || !r.post)) return ERROR_INVALID_PARAMETER;
  try {
    for (std::u16string_view line : headerLines(headerText)) {
      // curl copies the string, so the temporary may go. The result is held in `more` first
      // because a failed append returns null and the existing list must stay owned by the request.
      curl_slist* more = curl_slist_append(r.headerList, wce::toUtf8(line).c_str());
      if (more == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
      r.headerList = more;
    }
    // No "Expect: 100-continue" wait before a body.
    curl_slist* more = curl_slist_append(r.headerList, "Expect:");
    if (more == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    r.headerList = more;
    // Copied so that the caller may reuse its buffer while the transfer is still pending.
    if (optionalLength != 0) r.sent.assign(static_cast<const char*>(optional), optionalLength);
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }

  r.easy = curl_easy_init();
  r.multi = curl_multi_init();
  if (r.easy == nullptr || r.multi == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  std::string url = (r.secure ? "https://" : "http://") + r.host;
  // Without a port in the URL, curl uses the scheme's default: 80 for http, 443 for https.
  if (r.port != INTERNET_INVALID_PORT_NUMBER) url += ":" + std::to_string(r.port);
  url += r.object;

  CURL* e = r.easy;
  // curl copies string options such as the URL, so the local string may end here. The header list
  // and the post body are used in place and must live in the request. Dot segments in the path are
  // sent as given, and a redirect is not followed: the caller sees its 3xx status.
  bool ok = curl_easy_setopt(e, CURLOPT_URL, url.c_str()) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, r.secure ? "https" : "http") == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
            // Direct: whatever proxy the environment names is not used.
            curl_easy_setopt(e, CURLOPT_PROXY, "") == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_NOPROXY, "*") == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1)) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_HTTPHEADER, r.headerList) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_WRITEDATA, &r) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_HEADERDATA, &r) == CURLE_OK;
  if (ok && !r.agent.empty()) ok = curl_easy_setopt(e, CURLOPT_USERAGENT, r.agent.c_str()) == CURLE_OK;
  if (ok && r.post) {
    // The explicit size lets the body hold zero bytes. For an empty body it is 0, and data() is
    // still not null, so curl sends an empty POST instead of asking a read callback for data.
    ok = curl_easy_setopt(e, CURLOPT_POST, 1L) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.sent.size())) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.sent.data()) == CURLE_OK;
  } else if (ok) {
    ok = curl_easy_setopt(e, CURLOPT_HTTPGET, 1L) == CURLE_OK;
  }
  if (ok) {
    // When the variable is set and not empty, its file replaces curl's default CA file and the CA
    // directory is cleared. The peer and host checks stay on.
    const char* trusted = std::getenv(kTrustedCaVariable);
    if (trusted != nullptr && *trusted != 0)
      ok = curl_easy_setopt(e, CURLOPT_CAINFO, trusted) == CURLE_OK &&
           curl_easy_setopt(e, CURLOPT_CAPATH, static_cast<char*>(nullptr)) == CURLE_OK;
  }
  if (!ok) return ERROR_INTERNET_INTERNAL_ERROR;
  if (curl_multi_add_handle(r.multi, e) != CURLM_OK) return ERROR_INTERNET_INTERNAL_ERROR;
  r.started = true;
  return ERROR_SUCCESS;
}

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Unread bytes first; then success at the body's end, or the transfer's error, or pending.
BOOL bodyState(const Request& r) {
  // Callers look for unread bytes before coming here, so data that arrived ahead of a failure is
  // handed out before the error.
  if (!r.done) return fail(ERROR_IO_PENDING);
  if (r.outcome != CURLE_OK) return fail(errorFor(r.outcome));
  return TRUE;
}

}  // namespace

namespace wce {

// The host goes into the URL unescaped, so characters such as '/', '@' or a port's ':' must not
// get through. Bracketed text is checked for its characters alone, not parsed as an address;
// "[::]" is the shortest accepted.
bool isHttpHost(std::u16string_view host) {
  if (host.empty() || host.size() > 253) return false;
  if (host.front() == u'[') {
    if (host.size() < 4 || host.back() != u']') return false;
    for (char16_t c : host.substr(1, host.size() - 2)) {
      bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
      if (!hex && c != u':' && c != u'.') return false;
    }
    return true;
  }
  // Length of the current label. A 64th character fails, and so does an empty label: "a.b" passes,
  // while ".a", "a..b" and "a." do not.
  size_t label = 0;
  for (char16_t c : host) {
    if (c == u'.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-';
    if (!allowed || ++label > 63) return false;
  }
  return label > 0;
}

// Path and query must already be percent-encoded: spaces, control characters and anything beyond
// ASCII are refused, which also keeps line breaks out of the request line.
bool isHttpObject(std::u16string_view object) {
  if (object.empty() || object.front() != u'/') return false;
  for (char16_t c : object)
    if (c <= 0x20 || c >= 0x7F) return false;
  return true;
}

bool isHttpHeaderBlock(std::u16string_view headers) {
  for (std::u16string_view line : headerLines(headers))
    if (!isHeaderLine(line)) return false;
  return true;
}

}  // namespace wce

// Takes one combination of arguments: direct access, no proxy strings and exactly
// INTERNET_FLAG_ASYNC. A null agent becomes an empty one, and start() then sets no user agent.
HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass, DWORD flags) {
  if (accessType != INTERNET_OPEN_TYPE_DIRECT || proxy != nullptr || proxyBypass != nullptr ||
      flags != INTERNET_FLAG_ASYNC) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string_view agentText = agent ? std::u16string_view(agent) : std::u16string_view();
  if (!isFieldText(agentText)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!curlStarted()) {
    SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
    return nullptr;
  }
  Session* session = new (std::nothrow) Session();
  if (session == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  session->agent = wce::toUtf8(agentText);
  return session;
}

// Records the target without touching the network; a host that cannot be resolved or reached shows
// up later, from HttpSendRequestW.
HINTERNET InternetConnectW(HINTERNET sessionHandle, LPCWSTR serverName, INTERNET_PORT port, LPCWSTR userName,
                           LPCWSTR password, DWORD service, DWORD flags, DWORD_PTR) {
  Session* session = handleOf<Session>(sessionHandle, Kind::Session);
  if (session == nullptr) return nullptr;
  if (service != INTERNET_SERVICE_HTTP || userName != nullptr || password != nullptr || flags != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (serverName == nullptr || !wce::isHttpHost(serverName)) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return nullptr;
  }
  Connection* connection = new (std::nothrow) Connection();
  if (connection == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  connection->agent = session->agent;
  connection->host = wce::toUtf8(serverName);
  connection->port = port;
  return connection;
}

HINTERNET HttpOpenRequestW(HINTERNET connectionHandle, LPCWSTR verb, LPCWSTR objectName, LPCWSTR version,
                           LPCWSTR referrer, LPCWSTR* acceptTypes, DWORD flags, DWORD_PTR) {
  Connection* connection = handleOf<Connection>(connectionHandle, Kind::Connection);
  if (connection == nullptr) return nullptr;
  // The comparison is case-sensitive, so "post" is refused. A null verb means GET.
  bool post = verb != nullptr && wcscmp(verb, u"POST") == 0;
  bool get = verb == nullptr || wcscmp(verb, u"GET") == 0;
  if ((!post && !get) || (version != nullptr && wcscmp(version, u"HTTP/1.1") != 0) || referrer != nullptr ||
      acceptTypes != nullptr || (flags & ~kKnownRequestFlags) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  LPCWSTR object = objectName ? objectName : u"/";
  if (!wce::isHttpObject(object)) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return nullptr;
  }
  Request* request = new (std::nothrow) Request();
  if (request == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  request->agent = connection->agent;
  request->host = connection->host;
  request->port = connection->port;
  request->secure = (flags & INTERNET_FLAG_SECURE) != 0;
  request->post = post;
  request->object = wce::toUtf8(object);
  return request;
}

// Called again and again until it stops failing with ERROR_IO_PENDING. The first call sets up the
// transfer; once that has succeeded, later calls ignore the header and body arguments. TRUE means
// the final status is in, while the body may still be arriving.
BOOL HttpSendRequestW(HINTERNET requestHandle, LPCWSTR headers, DWORD headersLength, LPVOID optional,
                      DWORD optionalLength) {
  Request* r = handleOf<Request>(requestHandle, Kind::Request);
  if (r == nullptr) return FALSE;
  if (!r->started) {
    DWORD error = start(*r, headers, headersLength, optional, optionalLength);
    if (error != ERROR_SUCCESS) return fail(error);
  }
  advance(*r);
  // Tested before done, so a transfer that fails after its headers still succeeds here and reports
  // the failure through the body functions.
  if (r->headersIn) return TRUE;
  return fail(r->done ? errorFor(r->outcome) : ERROR_IO_PENDING);
}

BOOL HttpQueryInfoW(HINTERNET requestHandle, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength, LPDWORD index) {
  Request* r = handleOf<Request>(requestHandle, Kind::Request);
  if (r == nullptr) return FALSE;
  if (infoLevel != (HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER) || (index != nullptr && *index != 0))
    return fail(ERROR_NOT_SUPPORTED);
  if (bufferLength == nullptr) return fail(ERROR_INVALID_PARAMETER);
  // Comes before the headersIn test, so the needed size can be asked for at any time.
  if (buffer == nullptr || *bufferLength < sizeof(DWORD)) {
    *bufferLength = sizeof(DWORD);
    return fail(ERROR_INSUFFICIENT_BUFFER);
  }
  if (!r->headersIn) return fail(ERROR_HTTP_HEADER_NOT_FOUND);
  DWORD status = DWORD(r->status);
  // Copied as bytes because the caller's buffer may not be aligned for a DWORD.
  std::memcpy(buffer, &status, sizeof status);
  *bufferLength = sizeof status;
  return TRUE;
}

BOOL InternetQueryDataAvailable(HINTERNET requestHandle, LPDWORD bytesAvailable, DWORD flags, DWORD_PTR) {
  Request* r = handleOf<Request>(requestHandle, Kind::Request);
  if (r == nullptr) return FALSE;
  if (bytesAvailable == nullptr || flags != 0) return fail(ERROR_INVALID_PARAMETER);
  *bytesAvailable = 0;
  if (!r->headersIn) return fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  // Steps the transfer even when bytes are waiting, so polling here keeps filling the buffer up to
  // the pause limit.
  advance(*r);
  if (r->unread() > 0) {
    *bytesAvailable = DWORD(std::min<size_t>(r->unread(), 0xFFFFFFFFu));
    return TRUE;
  }
  // TRUE from here leaves the count at 0, which marks the end of the body.
  return bodyState(*r);
}

BOOL InternetReadFile(HINTERNET requestHandle, LPVOID buffer, DWORD toRead, LPDWORD bytesRead) {
  Request* r = handleOf<Request>(requestHandle, Kind::Request);
  if (r == nullptr) return FALSE;
  if (bytesRead == nullptr || (buffer == nullptr && toRead != 0)) return fail(ERROR_INVALID_PARAMETER);
  *bytesRead = 0;
  if (!r->headersIn) return fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  // The network is touched only when the buffer is empty, so a waiting block is served without a
  // step.
  if (r->unread() == 0) advance(*r);
  // A read of zero bytes skips this and succeeds at once. Otherwise TRUE with a count of 0 means
  // the end of the body.
  if (r->unread() == 0 && toRead != 0) return bodyState(*r);
  *bytesRead = DWORD(take(*r, static_cast<char*>(buffer), toRead));
  return TRUE;
}

// Closes one handle alone; connections and requests made from it keep their own copies and must be
// closed separately.
BOOL InternetCloseHandle(HINTERNET handle) {
  Handle* h = static_cast<Handle*>(handle);
  if (h == nullptr || (h->kind != Kind::Session && h->kind != Kind::Connection && h->kind != Kind::Request))
    return fail(ERROR_INVALID_HANDLE);
  delete h;
  return TRUE;
}
