// The HTTP client: the byte queue's chunk arithmetic; URLs, headers and bodies as they are kept
// and refused; the state after every poll against the request's table, through a stand-in
// network (each failing call, the handles closed in order, the timeouts on the virtual clock,
// destruction) and through the platform's calls against a local server on 127.0.0.1 (GET, POST
// of UTF-8, chunked, slow, cut off, 404, empty, a redirect, a start while busy, the response cap,
// a server that never answers, TLS refused and then trusted).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "headless/headless.h"
#include "kz_http.h"
#include "platform/http_test_server.h"
#include "platform/system_test_support.h"
#include "wce_system.h"

namespace {

using namespace std::chrono_literals;

// ---------------------------------------------------------------------------------------------
// The byte queue.

// A queue of chunks of the given sizes holding the bytes 0, 1, 2, ... in order.
void fill(KZByteQueue& q, std::initializer_list<uint32_t> sizes) {
  // The bytes count on across chunk borders: sizes {3, 4} give chunks 0,1,2 and 3,4,5,6, so a
  // byte's value is also its offset in the queue. Keep the total at 256 or less, or the 8-bit
  // counter wraps and values repeat.
  uint8_t next = 0;
  for (uint32_t size : sizes) {
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
    for (uint32_t i = 0; i < size; ++i) bytes[i] = next++;
    // append takes over the buffer. A failed ASSERT leaves only this helper, so the calling test
    // carries on with a shorter queue.
    ASSERT_EQ(q.append(size, std::move(bytes)), KZ_OK);
  }
}

// EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and compile only in
// void functions.
std::vector<uint8_t> contents(const KZByteQueue& q) {
  std::vector<uint8_t> out(q.totalBytes());
  EXPECT_EQ(q.copyRange(0, q.totalBytes(), out.data()), q.totalBytes());
  return out;
}

// Shows how the bytes are split, which contents() can't: two queues with equal bytes may still
// differ in their chunks.
std::vector<uint32_t> chunkSizes(const KZByteQueue& q) {
  std::vector<uint32_t> sizes;
  for (uint32_t i = 0; i < q.chunkCount(); ++i) sizes.push_back(q.chunkSize(i));
  return sizes;
}

// Dropping 5 from chunks {3, 4} removes the first chunk whole and two bytes of the second, leaving
// one chunk of 2 that holds 5 and 6. A count past the total of 7 empties the queue, and the
// largest 32-bit count must do so without wrapping.
TEST(ByteQueue, DropFrontRemovesWholeChunksThenPartOfTheNext) {
  struct Case {
    uint32_t n;
    std::vector<uint32_t> chunks;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {0, {3, 4}, {0, 1, 2, 3, 4, 5, 6}},
      {1, {2, 4}, {1, 2, 3, 4, 5, 6}},
      {3, {4}, {3, 4, 5, 6}},
      {5, {2}, {5, 6}},
      {7, {}, {}},
      {8, {}, {}},
      {0xFFFFFFFFu, {}, {}},
  };
  for (const Case& c : cases) {
    KZByteQueue q;
    fill(q, {3, 4});
    q.dropFront(c.n);
    EXPECT_EQ(chunkSizes(q), c.chunks) << "dropFront " << c.n;
    EXPECT_EQ(q.chunkCount(), c.chunks.size()) << "dropFront " << c.n;
    EXPECT_EQ(q.totalBytes(), c.bytes.size()) << "dropFront " << c.n;
    EXPECT_EQ(contents(q), c.bytes) << "dropFront " << c.n;
  }
}

TEST(ByteQueue, CopyRangeGathersAcrossChunkBorders) {
  KZByteQueue q;
  // The chunks cover offsets 0-2, 3 and 4-7, so the row {2, 3} takes one byte from each of the
  // three. {6, 10} is cut to the two bytes left, and an offset at or past 8 copies nothing.
  fill(q, {3, 1, 4});
  struct Case {
    uint32_t offset, count;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {0, 8, {0, 1, 2, 3, 4, 5, 6, 7}}, {2, 3, {2, 3, 4}}, {3, 1, {3}},     {1, 6, {1, 2, 3, 4, 5, 6}},
      {6, 10, {6, 7}},                  {8, 1, {}},        {100, 1, {}},    {1, 0, {}},
  };
  for (const Case& c : cases) {
    // Sixteen bytes for a queue of eight, so out[copied] exists even after a full copy; 0xEE is no
    // value in the queue, so an overrun shows.
    std::vector<uint8_t> out(16, 0xEE);
    uint32_t copied = q.copyRange(c.offset, c.count, out.data());
    // An ASSERT, since the next two lines use `copied` to index into `out` and a wrong count could
    // step outside it.
    ASSERT_EQ(copied, c.bytes.size()) << c.offset << "+" << c.count;
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + copied), c.bytes) << c.offset << "+" << c.count;
    EXPECT_EQ(out[copied], 0xEE) << "nothing written past the bytes copied";
  }
  EXPECT_EQ(q.totalBytes(), 8u) << "copying leaves the queue as it was";
}

TEST(ByteQueue, FlattenKeepsTheBytesInOneChunk) {
  KZByteQueue q;
  fill(q, {3, 4, 1});
  // Flattening has to respect a partly consumed first chunk: 1 + 4 + 1 bytes stay, beginning with
  // value 2, and the two dropped bytes must not come back.
  q.dropFront(2);
  ASSERT_EQ(q.flatten(), KZ_OK);
  EXPECT_EQ(chunkSizes(q), std::vector<uint32_t>({6}));
  EXPECT_EQ(contents(q), std::vector<uint8_t>({2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(q.chunkBytes(0)[5], 7);

  // Flattening nothing succeeds and makes no chunk, and asking for a chunk that isn't there yields
  // null.
  KZByteQueue empty;
  ASSERT_EQ(empty.flatten(), KZ_OK);
  EXPECT_EQ(empty.chunkCount(), 0u);
  EXPECT_EQ(empty.chunkBytes(0), nullptr);
}

TEST(ByteQueue, AppendRefusesWhatItCannotCount) {
  KZByteQueue q;
  // The one byte already held is what makes the huge append below overflow: 1 + 0xFFFFFFFF wraps
  // to 0 in 32 bits.
  fill(q, {1});
  EXPECT_EQ(q.append(0, std::unique_ptr<uint8_t[]>(new uint8_t[1])), KZ_OK);
  EXPECT_EQ(q.chunkCount(), 1u) << "an empty chunk adds nothing";
  // The total is 32 bits: a chunk that would overflow it is refused (its bytes are not read).
  EXPECT_EQ(q.append(0xFFFFFFFFu, std::unique_ptr<uint8_t[]>(new uint8_t[1])), KZ_ERR_TABLE_FULL);
  EXPECT_EQ(q.append(5, nullptr), KZ_ERR_FAILED);
  // Neither refused append may change the queue, so the first byte is still the only one counted.
  EXPECT_EQ(q.totalBytes(), 1u);
  q.clear();
  EXPECT_EQ(q.totalBytes(), 0u);
  EXPECT_EQ(q.chunkCount(), 0u);
}

// ---------------------------------------------------------------------------------------------
// What a request is made of.

class Client : public ::testing::Test {
 protected:
  // Fixtures that override SetUp hide this one, so they have to call Client::SetUp() themselves
  // before their own work.
  void SetUp() override { wce::headless::reset(); }
};

TEST_F(Client, UrlsLoseTheirSchemeAndKeepHostPortAndPath) {
  struct Case {
    const char16_t* url;
    KZErrorCode status;
    std::u16string kept;
    bool secure;
  };
  const Case cases[] = {
      {nullptr, KZ_OK, u"", false},
      {u"", KZ_OK, u"", false},
      {u"http://", KZ_OK, u"", false},
      {u"http://scores.example/table?id=3", KZ_OK, u"scores.example/table?id=3", false},
      {u"HTTP://scores.example/t", KZ_OK, u"scores.example/t", false},
      {u"https://scores.example/t", KZ_OK, u"scores.example/t", true},
      {u"scores.example", KZ_OK, u"scores.example", false},
      {u"127.0.0.1:8080/x", KZ_OK, u"127.0.0.1:8080/x", false},
      {u"[::1]:8080/x", KZ_OK, u"[::1]:8080/x", false},
      // Refused before anything connects, leaving no URL.
      {u"host/a b", KZ_ERR_FAILED, u"", false},
      {u"host name/x", KZ_ERR_FAILED, u"", false},
      {u"host/\tx", KZ_ERR_FAILED, u"", false},
      {u"host/x\r\nX-Injected: 1", KZ_ERR_FAILED, u"", false},
      {u"h\u00f6st/x", KZ_ERR_FAILED, u"", false},
      {u"user@host/x", KZ_ERR_FAILED, u"", false},
      {u"host?q=1", KZ_ERR_FAILED, u"", false},
      {u"host:/x", KZ_ERR_FAILED, u"", false},
      {u"host:0/x", KZ_ERR_FAILED, u"", false},
      {u"host:65536/x", KZ_ERR_FAILED, u"", false},
      {u"host:8a/x", KZ_ERR_FAILED, u"", false},
      {u"ftp://host/x", KZ_ERR_FAILED, u"", false},
  };
  for (const Case& c : cases) {
    CKZAsyncHttpWin32 http;
    // Starts from a secure URL so that a refusal must be seen to clear both the text and the
    // secure flag; on a fresh client they would be empty anyway.
    ASSERT_EQ(http.setUrl(u"https://previous/url"), KZ_OK);
    // The null row has no text to convert, so the failure message names it by hand.
    std::string shown = c.url ? wce::toUtf8(c.url) : "(null)";
    EXPECT_EQ(http.setUrl(c.url), c.status) << shown;
    EXPECT_EQ(http.url(), c.kept) << shown;
    EXPECT_EQ(http.urlIsSecure(), c.secure) << shown;
  }
}

TEST_F(Client, HeaderLinesTheWireWouldMisreadAreRefused) {
  struct Case {
    const char16_t* headers;
    KZErrorCode status;
  };
  // Lines are separated by CR LF, with one optional line end after the last. A lone CR or LF, an
  // empty line in the middle or a line without a colon is refused, because a header could
  // otherwise split in two or end the header block early.
  const Case cases[] = {
      {u"X-Score: 100", KZ_OK},
      {u"X-Score: 100\r\nX-Name: Ann\r\n", KZ_OK},
      {u"X-Score: 100\r\nX-Injected: 1\n", KZ_ERR_FAILED},
      {u"X-Score: 100\rX-Injected: 1", KZ_ERR_FAILED},
      {u"X-Score: 100\nGET /admin HTTP/1.1", KZ_ERR_FAILED},
      {u"X-Score: 100\r\n\r\nbody", KZ_ERR_FAILED},
      {u"\r\n", KZ_OK},  // one line end alone: no headers
      {u"NoColon", KZ_ERR_FAILED},
  };
  for (const Case& c : cases) {
    CKZAsyncHttpWin32 http;
    EXPECT_EQ(http.setHeaders(c.headers), c.status) << wce::toUtf8(c.headers);
    if (c.status != KZ_OK) {
      EXPECT_EQ(http.headers(), u"") << wce::toUtf8(c.headers);
    }
  }
  // Null takes away headers set before; it is not an error and doesn't leave the old ones
  // standing.
  CKZAsyncHttpWin32 http;
  ASSERT_EQ(http.setHeaders(u"A: 1"), KZ_OK);
  ASSERT_EQ(http.setHeaders(nullptr), KZ_OK);
  EXPECT_EQ(http.headers(), u"");
}

TEST_F(Client, TheBodyIsSentAsUtf8) {
  CKZAsyncHttpWin32 http;
  ASSERT_EQ(http.setBody(u"score=100&name=Gr\u00fc\u00dfe \u4e16\u754c \U0001F600"), KZ_OK);
  // The literal is split after \x9F because "e" is a hex digit and would be read as part of the
  // escape. The last four bytes come from one surrogate pair, U+1F600, which must not be encoded
  // as two separate halves.
  EXPECT_EQ(http.body(), "score=100&name=Gr\xC3\xBC\xC3\x9F" "e \xE4\xB8\x96\xE7\x95\x8C \xF0\x9F\x98\x80");
  ASSERT_EQ(http.setBody(u""), KZ_OK);
  EXPECT_EQ(http.body(), "");
}

// A start without a URL reports the failure twice, as the return value and in result(), and leaves
// the client idle in state 0 with nothing to poll.
TEST_F(Client, StartNeedsAUrl) {
  CKZAsyncHttpWin32 http;
  EXPECT_EQ(http.startRequest(false), KZ_ERR_FAILED);
  EXPECT_EQ(http.result(), KZ_HTTP_NO_URL);
  EXPECT_FALSE(http.busy());
  EXPECT_EQ(http.state(), 0u);
}

// ---------------------------------------------------------------------------------------------
// The state table, through a stand-in network.

// A network that answers from a script and records every call.
struct FakeNet {
  // The call table holds plain functions with no object behind them, so the script and the log are
  // static and shared by all tests. reset() has to run before each case, or settings and calls
  // from the last one carry over.
  static inline std::vector<std::string> calls;
  static inline std::string failing;          // the call that fails, by name
  static inline int sendPending = 0;          // sends that answer pending before the headers
  static inline DWORD status = 200;
  // query() reports the size of the front piece and read() takes bytes from it; an empty list
  // means the body has ended.
  static inline std::vector<std::string> pieces;  // the body, as the reads deliver it
  static inline bool cutAfterPieces = false;  // the query fails once the pieces are read
  static inline bool queryPendingForever = false;
  static inline std::u16string host, object;
  static inline INTERNET_PORT port = 0;
  static inline DWORD requestFlags = 0;
  static inline std::u16string verb;

  // Only the addresses matter: each variable stands for one handle, so close() can tell from the
  // pointer which was closed. The values are not used, which is why reset() leaves them alone.
  static inline int session, connection, request, link;

  static void reset() {
    calls.clear();
    failing.clear();
    sendPending = 0;
    status = 200;
    pieces.clear();
    cutAfterPieces = false;
    queryPendingForever = false;
    host.clear();
    object.clear();
    port = 0;
    requestFlags = 0;
    verb.clear();
  }
  // Logs the call whether or not it fails, so a failed call appears in `calls` as well. The error
  // set differs from ERROR_IO_PENDING, which the other functions use to say "ask again".
  static bool fails(const char* name) {
    calls.push_back(name);
    if (failing != name) return false;
    SetLastError(ERROR_INTERNET_CANNOT_CONNECT);
    return true;
  }
  static HINTERNET open(LPCWSTR, DWORD, LPCWSTR, LPCWSTR, DWORD) { return fails("open") ? nullptr : &session; }
  static HINTERNET connect(HINTERNET, LPCWSTR h, INTERNET_PORT p, LPCWSTR, LPCWSTR, DWORD, DWORD, DWORD_PTR) {
    // The arguments are recorded before the scripted failure is decided, so a test can read them
    // after a failed connect too.
    host = h;
    port = p;
    return fails("connect") ? nullptr : &connection;
  }
  static HINTERNET openRequest(HINTERNET, LPCWSTR v, LPCWSTR o, LPCWSTR, LPCWSTR, LPCWSTR*, DWORD flags, DWORD_PTR) {
    verb = v;
    // A null object gets a text of its own, which tells it from an empty one and keeps a null
    // pointer out of the string assignment.
    object = o ? o : u"(none)";
    requestFlags = flags;
    return fails("openRequest") ? nullptr : &request;
  }
  static BOOL send(HINTERNET, LPCWSTR, DWORD, LPVOID, DWORD) {
    // The scripted failure comes before the pending count. With sendPending at 2 and no failure
    // set, two sends return FALSE with ERROR_IO_PENDING and the third succeeds.
    if (fails("send")) return FALSE;
    if (sendPending > 0) {
      --sendPending;
      SetLastError(ERROR_IO_PENDING);
      return FALSE;
    }
    return TRUE;
  }
  // Answers any question with the status as a DWORD and ignores the info level, so the buffer must
  // have room for one. The call isn't logged.
  static BOOL queryInfo(HINTERNET, DWORD, LPVOID buffer, LPDWORD, LPDWORD) {
    *static_cast<DWORD*>(buffer) = status;
    return TRUE;
  }
  static BOOL query(HINTERNET, LPDWORD available, DWORD, DWORD_PTR) {
    calls.push_back("query");
    *available = 0;
    // The order of these checks is the script: endless waiting wins over waiting pieces, and the
    // cut is reached only when no piece is left.
    if (queryPendingForever) {
      SetLastError(ERROR_IO_PENDING);
      return FALSE;
    }
    if (!pieces.empty()) {
      *available = DWORD(pieces.front().size());
      return TRUE;
    }
    if (cutAfterPieces) {
      SetLastError(ERROR_INTERNET_CONNECTION_ABORTED);
      return FALSE;
    }
    // Success with zero bytes available is how WinINet reports the end of the body.
    return TRUE;
  }
  static BOOL read(HINTERNET, LPVOID buffer, DWORD toRead, LPDWORD done) {
    *done = 0;
    if (fails("read")) return FALSE;
    // Needs a query that has just reported a piece: front() on an empty list is undefined.
    std::string& front = pieces.front();
    DWORD n = std::min<DWORD>(toRead, DWORD(front.size()));
    std::memcpy(buffer, front.data(), n);
    // What wasn't asked for stays at the front for the next query. A used-up piece has to go,
    // because its size of 0 would look like the end of the body and hide the pieces behind it.
    front.erase(0, n);
    if (front.empty()) pieces.erase(pieces.begin());
    *done = n;
    return TRUE;
  }
  static BOOL close(HINTERNET h) {
    // A handle that is neither the session nor the connection is logged as the request.
    calls.push_back(h == &session ? "closeSession" : h == &connection ? "closeConnection" : "closeRequest");
    return TRUE;
  }
  static HRESULT establish(CONNMGR_CONNECTIONINFO* info, HANDLE* out, DWORD timeout, DWORD* st) {
    // Logs the timeout and the destination in one entry, which is why this function compares
    // `failing` itself and doesn't go through fails(). Only the first field of the GUID is
    // compared.
    calls.push_back("establish " + std::to_string(timeout) + (info->guidDestNet.Data1 == IID_DestNetInternet.Data1 ? " internet" : ""));
    if (failing == "establish") return E_FAIL;
    *out = &link;
    *st = CONNMGR_STATUS_CONNECTED;
    return S_OK;
  }
  static HRESULT release(HANDLE, LONG cache) {
    calls.push_back("release " + std::to_string(cache));
    return S_OK;
  }
  static KZHttpCalls table() {
    return KZHttpCalls{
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
  }
};

// What one poll may do from each state, as the request's table has it: the state it leads to and
// the result it leaves (none listed: the result stays as it was). Sending and reading may also
// stay where they are while the network is pending; sending ends with result 8 when nothing has
// come for 30 s, reading with 8 when it fails and 9 past the cap, and only 2xx ends with 0.
struct TableStep {
  uint32_t from, to;
  std::vector<KZAsyncHttpResult> results;
};
// A poll does the work of the state it finds: 1 opens the session, 2 connects, 3 opens the
// request, 4 sends, 5 reads, and 6, 7 and 8 close request, connection and session. A failure jumps
// to the state that closes the newest handle already open, so a failed connect goes from 2 to 8.
// The closing rows list no results, so the reason for a failure survives until the request is
// idle.
const TableStep kTable[] = {
    {1, 2, {KZ_HTTP_OK}},
    {1, 0, {KZ_HTTP_SESSION_FAILED}},
    {2, 3, {KZ_HTTP_OK}},
    {2, 8, {KZ_HTTP_CONNECT_FAILED}},
    {3, 4, {KZ_HTTP_OK}},
    {3, 7, {KZ_HTTP_OPEN_REQUEST_FAILED}},
    {4, 4, {KZ_HTTP_OK}},
    {4, 5, {KZ_HTTP_OK}},
    {4, 6, {KZ_HTTP_SEND_FAILED, KZ_HTTP_READ_FAILED}},
    {5, 5, {KZ_HTTP_OK}},
    {5, 6, {KZ_HTTP_OK, KZ_HTTP_READ_FAILED, KZ_HTTP_NO_MEMORY}},
    {6, 7, {}},
    {7, 8, {}},
    {8, 0, {}},
};

// Checks the poll that went from `from` (with result `before`) against the table; busy is clear
// exactly when the request is idle again.
void expectTableStep(uint32_t from, KZAsyncHttpResult before, const CKZAsyncHttpWin32& http) {
  uint32_t to = http.state();
  KZAsyncHttpResult result = http.result();
  EXPECT_EQ(http.busy(), to != 0) << "state " << to;
  for (const TableStep& step : kTable) {
    // No pair of states appears twice in the table, so the first match decides and the function
    // returns; falling out of the loop means the step isn't allowed.
    if (step.from != from || step.to != to) continue;
    if (step.results.empty()) {
      EXPECT_EQ(result, before) << from << " -> " << to << ": the result stays";
    } else {
      EXPECT_NE(std::find(step.results.begin(), step.results.end(), result), step.results.end())
          << from << " -> " << to << " with result " << result;
    }
    return;
  }
  ADD_FAILURE() << "no step " << from << " -> " << to << " in the table";
}

// Polls until the request is no longer busy (at most 30 s of real time): the state after every
// poll, each step checked against the table.
std::vector<uint32_t> pollToEnd(CKZAsyncHttpWin32& http, uint32_t from = 1) {
  std::vector<uint32_t> states;
  // Both `from` and `before` describe the client ahead of the poll. A caller that has already
  // polled must pass the current state, because the default of 1 is right only just after
  // startRequest().
  KZAsyncHttpResult before = http.result();
  // Real time, not the virtual clock, so a request that hangs ends the loop even when nobody
  // advances the virtual one.
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (http.busy() && std::chrono::steady_clock::now() < deadline) {
    uint32_t bytes = http.response().totalBytes();
    EXPECT_EQ(http.poll(), KZ_OK);
    expectTableStep(from, before, http);
    states.push_back(http.state());
    // Sleeps only when the poll changed neither the state nor the byte count, which means the
    // network was pending. Reading stays in state 5 while data arrives, so the state alone would
    // slow down every read.
    if (http.state() == from && http.response().totalBytes() == bytes) std::this_thread::sleep_for(1ms);
    from = http.state();
    before = http.result();
  }
  EXPECT_FALSE(http.busy()) << "still busy in state " << http.state();
  return states;
}

// The states with repeats (polls that found the network pending) taken out.
std::vector<uint32_t> distinct(const std::vector<uint32_t>& states) {
  // Removes only neighbours that are equal: 2,3,4,4,5,5,6 becomes 2,3,4,5,6, while a step back to
  // an earlier state would still show.
  std::vector<uint32_t> out;
  for (uint32_t s : states)
    if (out.empty() || out.back() != s) out.push_back(s);
  return out;
}

// Every poll of a request that runs its whole course, repeats left out.
const std::vector<uint32_t> kWholeRequest = {2, 3, 4, 5, 6, 7, 8, 0};
// ... and of one whose send fails.
const std::vector<uint32_t> kSendFailed = {2, 3, 4, 6, 7, 8, 0};

std::string text(const KZByteQueue& q) {
  std::string s(q.totalBytes(), '\0');
  EXPECT_EQ(q.copyRange(0, q.totalBytes(), reinterpret_cast<uint8_t*>(s.data())), q.totalBytes());
  return s;
}

class ClientOverFakeNet : public Client {
 protected:
  void SetUp() override {
    Client::SetUp();
    FakeNet::reset();
  }
  std::unique_ptr<CKZAsyncHttpWin32> client(const char16_t* url = u"scores.example/submit") {
    // The client gets the scripted table at construction, so its network calls end up in FakeNet
    // and not in the platform.
    auto http = std::make_unique<CKZAsyncHttpWin32>(FakeNet::table());
    EXPECT_EQ(http->setUrl(url), KZ_OK);
    return http;
  }
};

TEST_F(ClientOverFakeNet, EachFailingCallEndsThroughTheClosingStates) {
  struct Case {
    const char* failing;
    KZAsyncHttpResult result;
    std::vector<uint32_t> states;
    std::vector<std::string> closes;
  };
  // The closes run newest handle first and cover just what was opened: a failed openRequest has a
  // connection and a session to close, a failed open has nothing.
  const Case cases[] = {
      {"open", KZ_HTTP_SESSION_FAILED, {0}, {}},
      {"connect", KZ_HTTP_CONNECT_FAILED, {2, 8, 0}, {"closeSession"}},
      {"openRequest", KZ_HTTP_OPEN_REQUEST_FAILED, {2, 3, 7, 8, 0}, {"closeConnection", "closeSession"}},
      {"send", KZ_HTTP_SEND_FAILED, {2, 3, 4, 6, 7, 8, 0}, {"closeRequest", "closeConnection", "closeSession"}},
      {"read", KZ_HTTP_READ_FAILED, {2, 3, 4, 5, 6, 7, 8, 0}, {"closeRequest", "closeConnection", "closeSession"}},
  };
  for (const Case& c : cases) {
    FakeNet::reset();
    FakeNet::failing = c.failing;
    // The "read" row needs a piece, since with an empty body the client would see the end from the
    // query and never call read.
    FakeNet::pieces = {"abc"};
    auto http = client();
    ASSERT_EQ(http->startRequest(false), KZ_OK);
    // Compared without distinct(): nothing is pending in this script, so each state must take
    // exactly one poll.
    EXPECT_EQ(pollToEnd(*http), c.states) << c.failing;
    EXPECT_EQ(http->result(), c.result) << c.failing;
    std::vector<std::string> closes;
    for (const std::string& call : FakeNet::calls)
      if (call.rfind("close", 0) == 0) closes.push_back(call);
    EXPECT_EQ(closes, c.closes) << c.failing;
  }
}

TEST_F(ClientOverFakeNet, ABodyCutOffEndsWithReadFailedAndKeepsWhatArrived) {
  FakeNet::pieces = {"first ", "second"};
  // Both pieces are delivered first, then the query fails with an error other than pending. The
  // status was 200, so only result() tells that the body is incomplete.
  FakeNet::cutAfterPieces = true;
  auto http = client();
  ASSERT_EQ(http->startRequest(false), KZ_OK);
  EXPECT_EQ(distinct(pollToEnd(*http)), kWholeRequest);
  EXPECT_EQ(http->result(), KZ_HTTP_READ_FAILED);
  EXPECT_EQ(text(http->response()), "first second");
}

TEST_F(ClientOverFakeNet, ReadsAreAtMost64KiB) {
  // One piece of 200000 bytes is offered at once, so the limit must come from the client: 3 x
  // 65536 = 196608, and the last read gets 3392. Each read becomes a chunk of its own.
  FakeNet::pieces = {std::string(200000, 'r')};
  auto http = client();
  ASSERT_EQ(http->startRequest(false), KZ_OK);
  pollToEnd(*http);
  EXPECT_EQ(http->result(), KZ_HTTP_OK);
  EXPECT_EQ(chunkSizes(http->response()), std::vector<uint32_t>({65536, 65536, 65536, 3392}));
}

TEST_F(ClientOverFakeNet, TheUrlReachesTheCallsAsHostPortAndObject) {
  struct Case {
    const char16_t* url;
    bool secure;
    std::u16string host;
    INTERNET_PORT port;
    std::u16string object;
    bool secureFlag;
  };
  // Either the https scheme or the argument of startRequest() makes the request secure, and the
  // default port follows: 443, otherwise 80. A port in the URL wins over both. A URL without a
  // path hands over a null object, recorded as "(none)".
  const Case cases[] = {
      {u"http://127.0.0.1:8080/x?y=1", false, u"127.0.0.1", 8080, u"/x?y=1", false},
      {u"scores.example/a/b", false, u"scores.example", 80, u"/a/b", false},
      {u"scores.example/a", true, u"scores.example", 443, u"/a", true},
      {u"https://scores.example", false, u"scores.example", 443, u"(none)", true},
      {u"https://scores.example:8443/s", false, u"scores.example", 8443, u"/s", true},
      {u"[::1]:81/v6", false, u"[::1]", 81, u"/v6", false},
  };
  for (const Case& c : cases) {
    FakeNet::reset();
    auto http = client(c.url);
    ASSERT_EQ(http->startRequest(c.secure), KZ_OK);
    pollToEnd(*http);
    std::string shown = wce::toUtf8(c.url);
    EXPECT_EQ(FakeNet::host, c.host) << shown;
    EXPECT_EQ(FakeNet::port, c.port) << shown;
    EXPECT_EQ(FakeNet::object, c.object) << shown;
    EXPECT_EQ((FakeNet::requestFlags & INTERNET_FLAG_SECURE) != 0, c.secureFlag) << shown;
    // With the secure bit masked out, exactly these two flags must remain, so a flag added to the
    // request fails here.
    EXPECT_EQ(FakeNet::requestFlags & ~DWORD(INTERNET_FLAG_SECURE), INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE);
    EXPECT_EQ(FakeNet::verb, u"GET") << shown;
  }
  // No verb is ever set: a body turns the request into a POST, and the rows above, without one,
  // are GETs.
  FakeNet::reset();
  auto http = client();
  ASSERT_EQ(http->setBody(u"a=1"), KZ_OK);
  ASSERT_EQ(http->startRequest(false), KZ_OK);
  pollToEnd(*http);
  EXPECT_EQ(FakeNet::verb, u"POST");
}

TEST_F(ClientOverFakeNet, ARefusedUrlConnectsNothing) {
  auto http = std::make_unique<CKZAsyncHttpWin32>(FakeNet::table());
  EXPECT_EQ(http->setUrl(u"http://127.0.0.1/a path\x01"), KZ_ERR_FAILED);
  EXPECT_EQ(http->startRequest(false), KZ_ERR_FAILED);
  EXPECT_EQ(http->result(), KZ_HTTP_NO_URL);
  // Polling an idle client is allowed: it returns KZ_OK and must not touch the network.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(http->poll(), KZ_OK);
  EXPECT_TRUE(FakeNet::calls.empty());
}

TEST_F(ClientOverFakeNet, NoProgressFor30sEndsTheRequest) {
  struct Case {
    const char* stage;
    bool sendPends;
  };
  for (const Case& c : {Case{"sending", true}, Case{"reading", false}}) {
    FakeNet::reset();
    // 1 << 30 pending answers are as good as endless for this test; the other case lets the send
    // through and holds the reading back.
    FakeNet::sendPending = c.sendPends ? 1 << 30 : 0;
    FakeNet::queryPendingForever = !c.sendPends;
    auto http = client();
    ASSERT_EQ(http->startRequest(false), KZ_OK);
    uint32_t waiting = c.sendPends ? 4 : 5;
    while (http->state() != waiting) ASSERT_EQ(http->poll(), KZ_OK);
    // 29990 ms is just short of the limit and the 10 ms further down reach 30000 exactly, so the
    // limit itself already ends the request.
    wce::headless::advance(29990);
    // Pending polls are not progress. If they restarted the wait, the last 10 ms would not be
    // enough to end it.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(http->poll(), KZ_OK);
    EXPECT_EQ(http->state(), waiting) << c.stage << ": not yet";
    wce::headless::advance(10);
    EXPECT_EQ(distinct(pollToEnd(*http, waiting)), std::vector<uint32_t>({6, 7, 8, 0})) << c.stage;
    EXPECT_EQ(http->result(), KZ_HTTP_READ_FAILED) << c.stage;
  }
}

TEST_F(ClientOverFakeNet, ProgressKeepsASlowRequestAlive) {
  // Fifty pieces, 20 s apart: far beyond 30 s in all, never 30 s without a byte.
  for (int i = 0; i < 50; ++i) FakeNet::pieces.push_back("p");
  auto http = client();
  ASSERT_EQ(http->startRequest(false), KZ_OK);
  while (http->busy()) {
    // Moves the clock ahead of each poll, so the wait between two polls stays under 30 s in the
    // opening and closing states as well.
    wce::headless::advance(20000);
    ASSERT_EQ(http->poll(), KZ_OK);
  }
  EXPECT_EQ(http->result(), KZ_HTTP_OK);
  EXPECT_EQ(http->response().totalBytes(), 50u);
}

TEST_F(ClientOverFakeNet, TheConnectionIsAskedForTheInternetAndReleasedOnce) {
  auto http = client();
  ASSERT_EQ(http->openConnection(), KZ_OK);
  // The second open finds the link already held and the second close finds none, so the log gets
  // one establish and one release for two calls each.
  ASSERT_EQ(http->openConnection(), KZ_OK);
  EXPECT_EQ(FakeNet::calls, std::vector<std::string>({"establish 30000 internet"}));
  ASSERT_EQ(http->closeConnection(), KZ_OK);
  ASSERT_EQ(http->closeConnection(), KZ_OK);
  EXPECT_EQ(FakeNet::calls, std::vector<std::string>({"establish 30000 internet", "release 1"}));
  EXPECT_EQ(http->result(), KZ_HTTP_CLOSED);

  FakeNet::reset();
  FakeNet::failing = "establish";
  // The same client has to ask again after a close. Had it kept the old link, this open would
  // succeed without calling establish, as the second one above did.
  EXPECT_EQ(http->openConnection(), KZ_ERR_FAILED);
}

TEST_F(ClientOverFakeNet, DestructionClosesEverythingInOrder) {
  FakeNet::sendPending = 1 << 30;
  auto http = client();
  ASSERT_EQ(http->openConnection(), KZ_OK);
  ASSERT_EQ(http->startRequest(false), KZ_OK);
  while (http->state() != 4) ASSERT_EQ(http->poll(), KZ_OK);
  // Forgets the calls made so far, so the log holds only what the destructor does. The client is
  // destroyed in state 4, mid-send, with all three handles and the link open; the link goes last
  // because the others were opened over it.
  FakeNet::calls.clear();
  http.reset();
  EXPECT_EQ(FakeNet::calls, std::vector<std::string>({"closeRequest", "closeConnection", "closeSession", "release 1"}));
}

// ---------------------------------------------------------------------------------------------
// Through the platform, against a server on 127.0.0.1.

class ClientOverLoopback : public Client {
 protected:
  // A server of its own for each test, well inside the 30 s it lives.
  void SetUp() override {
    Client::SetUp();
    m_server = std::make_unique<httptest::Server>();
    // Port 0 means that the server isn't running. The ASSERT in SetUp keeps the test body from
    // running against it.
    ASSERT_NE(m_server->port(), 0) << "the test server did not start";
  }
  void TearDown() override { m_server.reset(); }
  // A started GET (or POST with a body) of `path` on the test server.
  void start(CKZAsyncHttpWin32& http, const std::string& path, const char16_t* body = nullptr) {
    // Only prepares and starts: no poll is made, so the client is in state 1 afterwards. A null
    // body clears any earlier one and makes the request a GET.
    ASSERT_EQ(http.setUrl(m_server->url(path, "http://").c_str()), KZ_OK);
    ASSERT_EQ(http.setBody(body), KZ_OK);
    ASSERT_EQ(http.startRequest(false), KZ_OK);
  }
  std::unique_ptr<httptest::Server> m_server;
};

TEST_F(ClientOverLoopback, AGetOf200ArrivesWithItsBody) {
  CKZAsyncHttpWin32 http;
  ASSERT_EQ(http.openConnection(), KZ_OK);
  start(http, "/hello");
  EXPECT_TRUE(http.busy());
  EXPECT_EQ(http.state(), 1u);
  EXPECT_EQ(distinct(pollToEnd(http)), kWholeRequest);
  EXPECT_EQ(http.result(), KZ_HTTP_OK);
  EXPECT_EQ(http.statusCode(), 200u);
  EXPECT_EQ(text(http.response()), "Hello, world\n");
  ASSERT_EQ(http.closeConnection(), KZ_OK);
}

TEST_F(ClientOverLoopback, APostEchoesAUtf8BodyByteForByte) {
  CKZAsyncHttpWin32 http;
  // Covers two-, three- and four-byte UTF-8. The server sends back what it received, so the
  // comparison covers the upload as well as the download.
  start(http, "/echo", u"name=Zo\u00eb&city=\u6771\u4eac&mood=\U0001F600");
  EXPECT_EQ(distinct(pollToEnd(http)), kWholeRequest);
  EXPECT_EQ(http.result(), KZ_HTTP_OK);
  EXPECT_EQ(text(http.response()), "name=Zo\xC3\xAB&city=\xE6\x9D\xB1\xE4\xBA\xAC&mood=\xF0\x9F\x98\x80");
}

TEST_F(ClientOverLoopback, TheExtraHeadersAndTheAgentArriveAsGiven) {
  CKZAsyncHttpWin32 http;
  ASSERT_EQ(http.setHeaders(u"X-Score: 12345\r\nX-Mode: Timed\r\n"), KZ_OK);
  start(http, "/headers");
  pollToEnd(http);
  std::string got = text(http.response());
  EXPECT_NE(got.find("User-Agent: CeHttp\r\n"), std::string::npos) << got;
  // Both lines are searched for as one string, so they have to arrive next to each other and in
  // the order given.
  EXPECT_NE(got.find("X-Score: 12345\r\nX-Mode: Timed\r\n"), std::string::npos) << got;
}

TEST_F(ClientOverLoopback, AChunkedResponseArrivesWhole) {
  CKZAsyncHttpWin32 http;
  start(http, "/chunked");
  EXPECT_EQ(distinct(pollToEnd(http)), kWholeRequest);
  EXPECT_EQ(http.result(), KZ_HTTP_OK);
  // The transfer framing must be gone: only the payload is left, including the run of 5000 that is
  // longer than the other parts.
  EXPECT_EQ(text(http.response()), "first,second," + std::string(5000, 'x') + ",last");
}

TEST_F(ClientOverLoopback, ASlowResponseCompletes) {
  CKZAsyncHttpWin32 http;
  start(http, "/slow?n=8");
  std::vector<uint32_t> states = pollToEnd(http);
  EXPECT_EQ(http.result(), KZ_HTTP_OK);
  EXPECT_EQ(text(http.response()), "abcdefgh");
  EXPECT_GE(http.response().chunkCount(), 2u) << "the bytes came over several polls";
  // The raw list repeats states for polls that found nothing new, and how often depends on timing,
  // so only the order is compared.
  EXPECT_EQ(distinct(states), kWholeRequest);
}

TEST_F(ClientOverLoopback, AConnectionDroppedHalfWayFailsAndKeepsWhatArrived) {
  CKZAsyncHttpWin32 http;
  start(http, "/drop");
  EXPECT_EQ(distinct(pollToEnd(http)), kWholeRequest);
  EXPECT_EQ(http.result(), KZ_HTTP_READ_FAILED);
  // The headers came before the break, so the status stays 200 although the request failed.
  // Callers have to judge success by result(), not by the status alone.
  EXPECT_EQ(http.statusCode(), 200u);
  EXPECT_EQ(text(http.response()), std::string(400, 'd'));
}

TEST_F(ClientOverLoopback, AnErrorStatusIsKeptAndIsNotSuccess) {
  struct Case {
    const char* path;
    uint32_t status;
    std::string body;
  };
  // The redirect is not followed: the 302 itself is what the caller gets. Both answers run through
  // the reading state, so the text of an error page is available even though the result is a
  // failure.
  for (const Case& c : {Case{"/missing", 404, "not here\n"}, Case{"/redirect", 302, ""}}) {
    CKZAsyncHttpWin32 http;
    start(http, c.path);
    EXPECT_EQ(distinct(pollToEnd(http)), kWholeRequest) << c.path;
    EXPECT_EQ(http.statusCode(), c.status) << c.path;
    EXPECT_EQ(http.result(), KZ_HTTP_READ_FAILED) << c.path;
    EXPECT_EQ(text(http.response()), c.body) << c.path;
  }
}

TEST_F(ClientOverLoopback, AnEmptyBodyEndsFourPollsAfterTheSend) {
  CKZAsyncHttpWin32 http;
  start(http, "/empty");
  // Gets to the reading state at the network's own pace; the count of four polls starts only from
  // there.
  while (http.busy() && http.state() != 5) {
    ASSERT_EQ(http.poll(), KZ_OK);
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(http.state(), 5u);
  std::vector<uint32_t> after;
  // No sleep here: one poll finds the end of the body, and the other three each close one handle.
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(http.poll(), KZ_OK);
    after.push_back(http.state());
  }
  EXPECT_EQ(after, std::vector<uint32_t>({6, 7, 8, 0}));
  EXPECT_FALSE(http.busy());
  EXPECT_EQ(http.result(), KZ_HTTP_OK);
  EXPECT_EQ(http.response().totalBytes(), 0u);
}

TEST_F(ClientOverLoopback, ASecondStartWhileBusyIsRefusedAndTheFirstCarriesOn) {
  CKZAsyncHttpWin32 http;
  start(http, "/slow?n=3");
  for (int i = 0; i < 4; ++i) ASSERT_EQ(http.poll(), KZ_OK);
  // After four polls the request is in 4 or 5, depending on how fast the server answered, so the
  // state is read and not assumed.
  uint32_t state = http.state();
  ASSERT_TRUE(http.busy());
  // A new URL may be set while busy, but the running request keeps its own: the answer at the end
  // is still that of /slow.
  ASSERT_EQ(http.setUrl(m_server->url("/hello").c_str()), KZ_OK);
  EXPECT_EQ(http.startRequest(false), KZ_ERR_FAILED);
  EXPECT_EQ(http.result(), KZ_HTTP_BUSY);
  EXPECT_EQ(http.state(), state);
  // The refused start left KZ_HTTP_BUSY in result(). The rows for states 4 and 5 don't list it, so
  // the next poll must replace it with the running request's own result.
  pollToEnd(http, state);
  EXPECT_EQ(http.result(), KZ_HTTP_OK);
  EXPECT_EQ(text(http.response()), "abc");
}

TEST_F(ClientOverLoopback, AResponsePastTheCapStopsThere) {
  CKZAsyncHttpWin32 http;
  start(http, "/big?mib=32");
  EXPECT_EQ(distinct(pollToEnd(http)), kWholeRequest);
  EXPECT_EQ(http.result(), KZ_HTTP_NO_MEMORY);
  // The response is filled right up to the cap and not cut at the last whole read before it. The
  // tail is then checked to show that the final bytes are the right ones.
  EXPECT_EQ(http.response().totalBytes(), KZ_HTTP_RESPONSE_LIMIT);
  std::vector<uint8_t> tail(4);
  ASSERT_EQ(http.response().copyRange(KZ_HTTP_RESPONSE_LIMIT - 4, 4, tail.data()), 4u);
  EXPECT_EQ(tail, std::vector<uint8_t>({252, 253, 254, 255}));
}

TEST_F(ClientOverLoopback, AServerThatNeverAnswersTimesOut) {
  CKZAsyncHttpWin32 http;
  start(http, "/stall");
  while (http.state() != 4) ASSERT_EQ(http.poll(), KZ_OK);
  // Gives a real server real time to answer, so that staying in state 4 means something.
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(http.poll(), KZ_OK);
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(http.state(), 4u) << "waiting for the answer";
  // Only the virtual clock moves, so the 30 s limit is reached without the test waiting for it.
  wce::headless::advance(30000);
  EXPECT_EQ(distinct(pollToEnd(http, 4)), std::vector<uint32_t>({6, 7, 8, 0}));
  EXPECT_EQ(http.result(), KZ_HTTP_READ_FAILED);
}

TEST_F(ClientOverLoopback, NothingListeningFailsTheSend) {
  int port = 0;
  {
    // The server lives just long enough to supply a port number; once it is gone, nothing listens
    // there.
    httptest::Server gone;
    port = gone.port();
  }
  CKZAsyncHttpWin32 http;
  ASSERT_EQ(http.setUrl((u"127.0.0.1:" + wce::fromUtf8(std::to_string(port)) + u"/hello").c_str()), KZ_OK);
  ASSERT_EQ(http.startRequest(false), KZ_OK);
  // The connect step passes even so: the state moves from 2 to 3, and the missing server is
  // noticed only when the request is sent.
  EXPECT_EQ(distinct(pollToEnd(http)), kSendFailed);
  EXPECT_EQ(http.result(), KZ_HTTP_SEND_FAILED);
}

TEST(ClientOverTls, ASelfSignedServerIsRefusedUntilItsCertificateIsTrusted) {
  // This test doesn't use the Client fixture, so it has to do the reset itself.
  wce::headless::reset();
  systest::ScratchFolder dir;
  std::string cert, key;
  ASSERT_TRUE(httptest::makeSelfSignedCertificate(dir.host(), cert, key)) << "openssl";
  httptest::Server server(cert, key);
  ASSERT_NE(server.port(), 0);
  ::unsetenv("GLINTFALL_TRUSTED_CA_FILE");

  // "https://" alone makes the request secure.
  CKZAsyncHttpWin32 http;
  ASSERT_EQ(http.setUrl(server.url("/hello", "https://").c_str()), KZ_OK);
  ASSERT_EQ(http.startRequest(false), KZ_OK);
  EXPECT_EQ(distinct(pollToEnd(http)), kSendFailed);
  EXPECT_EQ(http.result(), KZ_HTTP_SEND_FAILED);
  // The handshake failed before any HTTP answer, so there is no status to keep.
  EXPECT_EQ(http.statusCode(), 0u);

  ::setenv("GLINTFALL_TRUSTED_CA_FILE", cert.c_str(), 1);
  // The same client starts again with the URL it already has. The trusted file is named only now,
  // so the setting must be picked up for a new request and not once for the whole process.
  ASSERT_EQ(http.startRequest(false), KZ_OK);
  EXPECT_EQ(distinct(pollToEnd(http)), kWholeRequest);
  ::unsetenv("GLINTFALL_TRUSTED_CA_FILE");
  EXPECT_EQ(http.result(), KZ_HTTP_OK);
  EXPECT_EQ(text(http.response()), "Hello, world\n");
}

}  // namespace
