// The asynchronous HTTP client: the caller sets a URL, optional extra headers and an optional
// body (which makes the request a POST), brings up a data connection, starts the request and
// then polls it, say once per frame; each poll takes one step and never waits on the network, and
// the response's body collects in a byte queue. CKZAsyncHttp holds what a request is made of;
// CKZAsyncHttpWin32 runs it over the platform's internet calls (wce_inet.h), reached through a
// table of calls that a test or fuzzer can replace.
//
// What it refuses, rather than putting on the wire: URLs whose host or path hold spaces, control
// characters or anything but printable ASCII; header lines with a bare CR or LF, without a colon,
// or empty. What it bounds: each read is at most KZ_HTTP_READ_LIMIT bytes, the response at most
// KZ_HTTP_RESPONSE_LIMIT (result 9 beyond), and a request that makes no progress for
// KZ_HTTP_STALL_TICKS ends with result 8. Only a 2xx status ends with result 0; the status is
// kept either way. Nothing in the game creates a client.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "kz_types.h"
#include "wce_inet.h"

enum KZAsyncHttpResult : uint32_t {
  KZ_HTTP_OK = 0,
  KZ_HTTP_CLOSED = 1,
  KZ_HTTP_NO_URL = 2,
  KZ_HTTP_BUSY = 3,
  KZ_HTTP_SEND_FAILED = 4,
  KZ_HTTP_OPEN_REQUEST_FAILED = 5,
  KZ_HTTP_CONNECT_FAILED = 6,
  KZ_HTTP_SESSION_FAILED = 7,
  KZ_HTTP_READ_FAILED = 8,  // also: cut off, timed out, or a status other than 2xx
  KZ_HTTP_NO_MEMORY = 9,    // also: the response passed KZ_HTTP_RESPONSE_LIMIT
};

constexpr uint32_t KZ_HTTP_READ_LIMIT = 64 * 1024;
constexpr uint32_t KZ_HTTP_RESPONSE_LIMIT = 16 * 1024 * 1024;
constexpr uint32_t KZ_HTTP_STALL_TICKS = 3000;  // 30 s in the library clock's 1/100 s

// Bytes in a list of chunks, each owned by the queue.
class KZByteQueue {
 public:
  KZByteQueue() = default;
  KZByteQueue(const KZByteQueue&) = delete;
  KZByteQueue& operator=(const KZByteQueue&) = delete;

  // Adds a chunk of `size` bytes, taking ownership of them; an empty chunk adds nothing. -2 when
  // the total would no longer fit in 32 bits, -9 when the list cannot grow; the bytes are freed.
  KZErrorCode append(uint32_t size, std::unique_ptr<uint8_t[]> bytes);
  void clear();
  // Removes n bytes from the front: whole chunks while they fit in n, then the front part of the
  // next chunk. Beyond the total it empties the queue.
  void dropFront(uint32_t n);
  // Copies up to `count` bytes from `offset` on into `out`, across chunks; the bytes copied.
  uint32_t copyRange(uint32_t offset, uint32_t count, uint8_t* out) const;
  // Replaces the chunks by one holding the same bytes; -9 (and nothing changed) without memory.
  KZErrorCode flatten();

  uint32_t totalBytes() const { return m_totalBytes; }
  uint32_t chunkCount() const { return m_chunkCount; }
  // The size and bytes of chunk `index` (0 first); 0 and null past the last.
  uint32_t chunkSize(uint32_t index) const;
  const uint8_t* chunkBytes(uint32_t index) const;

 private:
  struct Chunk {
    uint32_t size;
    std::unique_ptr<uint8_t[]> bytes;
  };
  const Chunk* chunkAt(uint32_t index) const;

  uint32_t m_totalBytes = 0;
  uint32_t m_chunkCount = 0;
  std::list<Chunk> m_chunks;
};

class CKZAsyncHttp {
 public:
  CKZAsyncHttp() = default;
  CKZAsyncHttp(const CKZAsyncHttp&) = delete;
  CKZAsyncHttp& operator=(const CKZAsyncHttp&) = delete;
  virtual ~CKZAsyncHttp() = default;

  virtual KZErrorCode openConnection() = 0;
  virtual KZErrorCode closeConnection() = 0;
  // 0 when started; -1 while another request runs (result 3, that request carries on) or without
  // a URL (result 2). `secure` asks for TLS; a URL given with "https://" is secure anyway.
  virtual KZErrorCode startRequest(bool secure) = 0;
  virtual KZErrorCode closeRequest() = 0;
  virtual KZErrorCode poll() = 0;

  // Replaces the URL, without its "http://" or "https://" (which makes the request secure). A
  // missing or empty one leaves none; one whose host (a name, an address, or either with a port
  // after ':') or path is not fit for the wire is refused with -1 and leaves none. -9 without
  // memory.
  KZErrorCode setUrl(const WCHAR* url);
  // Replaces the extra header lines, each ended by CRLF (the last one may go without); none for
  // missing or empty. -1, and none kept, for a line the wire would misread.
  KZErrorCode setHeaders(const WCHAR* headers);
  // Replaces the body with its UTF-8 text; none for missing or empty. A body makes the request a
  // POST.
  KZErrorCode setBody(const WCHAR* body);

  bool busy() const { return m_busy != 0; }
  KZAsyncHttpResult result() const { return m_result; }
  // The response's HTTP status, 0 until it has arrived.
  uint32_t statusCode() const { return m_statusCode; }
  KZByteQueue& response() { return m_response; }
  const KZByteQueue& response() const { return m_response; }

  const std::u16string& url() const { return m_url; }
  const std::u16string& headers() const { return m_headers; }
  const std::string& body() const { return m_body; }
  bool urlIsSecure() const { return m_urlSecure; }

 protected:
  // Sets the result and what the running request reports when it ends.
  void setRequestResult(KZAsyncHttpResult result) { m_result = m_requestResult = result; }

  uint32_t m_busy = 0;
  KZAsyncHttpResult m_result = KZ_HTTP_OK;
  // The running request's own result: a refused start shows result 3 only until the next poll.
  KZAsyncHttpResult m_requestResult = KZ_HTTP_OK;
  uint32_t m_statusCode = 0;
  KZByteQueue m_response;
  std::u16string m_url;  // the host (and port), then the path from its first '/'
  std::u16string m_headers;
  std::string m_body;
  bool m_urlSecure = false;
};

// The platform calls the client makes, so that a test or fuzzer can stand in for the network.
struct KZHttpCalls {
  decltype(&InternetOpenW) internetOpen;
  decltype(&InternetConnectW) internetConnect;
  decltype(&HttpOpenRequestW) httpOpenRequest;
  decltype(&HttpSendRequestW) httpSendRequest;
  decltype(&HttpQueryInfoW) httpQueryInfo;
  decltype(&InternetQueryDataAvailable) internetQueryDataAvailable;
  decltype(&InternetReadFile) internetReadFile;
  decltype(&InternetCloseHandle) internetCloseHandle;
  decltype(&ConnMgrEstablishConnectionSync) connMgrEstablishConnectionSync;
  decltype(&ConnMgrReleaseConnection) connMgrReleaseConnection;
};

// The platform's own calls.
extern const KZHttpCalls kKZHttpPlatformCalls;

// The request as a state machine of polls: 1 open the session, 2 connect, 3 open the request,
// 4 send it (until the response's headers are in), 5 read what is available (until the body
// ends), 6 to 8 close the request, connection and session handles in turn; 0 idle. A failure
// sets the result and goes on through the closing states, so the handles always close in order
// and the response keeps whatever arrived.
class CKZAsyncHttpWin32 : public CKZAsyncHttp {
 public:
  explicit CKZAsyncHttpWin32(const KZHttpCalls& calls = kKZHttpPlatformCalls) : m_calls(calls) {}
  ~CKZAsyncHttpWin32() override;

  // Asks the connection manager for the Internet, waiting up to 30 s; -1 when it fails.
  KZErrorCode openConnection() override;
  // closeRequest, then releases the connection.
  KZErrorCode closeConnection() override;
  KZErrorCode startRequest(bool secure) override;
  // Closes the handles that are open; result 1, not busy, state 0.
  KZErrorCode closeRequest() override;
  KZErrorCode poll() override;

  uint32_t state() const { return m_state; }
  bool secure() const { return m_secure != 0; }

 private:
  // Goes to `next`, noting the progress that the stall timeout measures from.
  void moveTo(uint32_t next);
  // Ends the request with `result`: on through the closing states from `closing`.
  void failTo(KZAsyncHttpResult result, uint32_t closing);
  bool stalled() const;
  void readAvailable();

  KZHttpCalls m_calls;
  uint32_t m_secure = 0;
  uint32_t m_state = 0;
  HANDLE m_connection = nullptr;
  HINTERNET m_session = nullptr;
  HINTERNET m_connect = nullptr;
  HINTERNET m_request = nullptr;
  uint32_t m_lastProgress = 0;  // library clock
};
