// The internet calls against a local server: what may reach the wire (hosts, objects, header
// lines), a request driven call by call without ever waiting (pending until the headers and the
// bytes are in), the agent and extra headers as the server received them, sessions that ignore
// the environment's proxies, redirects arriving as their status, TLS refused for an unknown
// certificate and accepted once it is the trusted one, handles of the wrong kind, and the
// connection manager.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/http_test_server.h"
#include "platform/system_test_support.h"
#include "wce_inet.h"
#include "wce_system.h"

namespace {

using namespace std::literals;

// Each text goes through all three checks, so a row also shows that what one check admits the
// others turn down: "NoColon" is a good host but no header line. An empty text passes as a header
// block, yet not as a host or an object.
TEST(InetChecks, WhatMayReachTheWire) {
  struct Case {
    std::u16string_view text;
    bool host, object, headers;
  };
  // The last row needs the sv suffix: it gives the view its full length, while a plain literal
  // would end at the zero character and leave "A: nul", which has the form of an accepted header
  // line.
  const Case cases[] = {
      {u"127.0.0.1", true, false, false},
      {u"example.org", true, false, false},
      {u"[::1]", true, false, false},
      {u"a..b", false, false, false},
      {u"host name", false, false, false},
      {u"user@host", false, false, false},
      {u"h\u00e9te", false, false, false},
      {u"/a/b?x=1&y=%20", false, true, false},
      {u"/a b", false, false, false},
      {u"/a\tb", false, false, false},
      {u"/\u00e9", false, false, false},
      {u"X-Score: 100", false, false, true},
      {u"X-Score: 100\r\n", false, false, true},
      {u"A: 1\r\nB: two words\tand a tab\r\n", false, false, true},
      {u"", false, false, true},
      {u"A: 1\r\n\r\n", false, false, false},       // an empty line would end the headers
      {u"A: 1\r\n\r\nGET /x HTTP/1.1", false, false, false},
      {u"A: 1\nB: 2", false, false, false},         // bare LF
      {u"A: 1\rB: 2", false, false, false},         // bare CR
      {u"NoColon", true, false, false},
      {u": no name", false, false, false},
      {u"Bad Name: 1", false, false, false},
      {u" folded: 1", false, false, false},
      {u"A: nul\0here"sv, false, false, false},
  };
  for (const Case& c : cases) {
    std::string shown = wce::toUtf8(c.text);
    EXPECT_EQ(wce::isHttpHost(c.text), c.host) << shown;
    EXPECT_EQ(wce::isHttpObject(c.text), c.object) << shown;
    EXPECT_EQ(wce::isHttpHeaderBlock(c.text), c.headers) << shown;
  }
}

TEST(InetHandles, SessionsAreDirectAndPolledAndKindsAreChecked) {
  // This call differs from the one that succeeds further down only in the missing
  // INTERNET_FLAG_ASYNC, so the flag alone decides.
  EXPECT_EQ(InternetOpenW(u"t", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0), nullptr)
      << "a caller expecting blocking calls would read a pending call as the end";
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(InternetOpenW(u"t", 3, u"proxy:8080", nullptr, INTERNET_FLAG_ASYNC), nullptr);
  // A line break in the agent's name would end the User-Agent line and begin another header of the
  // caller's making.
  EXPECT_EQ(InternetOpenW(u"bad\r\nagent", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, INTERNET_FLAG_ASYNC), nullptr);

  HINTERNET session = InternetOpenW(u"t", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, INTERNET_FLAG_ASYNC);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(InternetConnectW(session, u"bad host", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNET_INVALID_URL));
  // The handle is expected although nothing listens on port 9: connecting is left to the send, as
  // NoServerFailsTheSend shows.
  HINTERNET connection = InternetConnectW(session, u"127.0.0.1", 9, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(HttpOpenRequestW(connection, u"DELETE", u"/", nullptr, nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(HttpOpenRequestW(connection, u"GET", u"/a b", nullptr, nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(HttpOpenRequestW(session, u"GET", u"/", nullptr, nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNET_INCORRECT_HANDLE_TYPE));

  HINTERNET request = HttpOpenRequestW(connection, u"GET", u"/", nullptr, nullptr, nullptr, INTERNET_FLAG_RELOAD, 0);
  ASSERT_NE(request, nullptr);
  DWORD n = 0;
  // The same query fails in two ways: on a request not yet sent the handle's state is wrong, on a
  // connection its type is.
  EXPECT_FALSE(InternetQueryDataAvailable(request, &n, 0, 0)) << "nothing to read before the send";
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNET_INCORRECT_HANDLE_STATE));
  EXPECT_FALSE(InternetQueryDataAvailable(connection, &n, 0, 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNET_INCORRECT_HANDLE_TYPE));
  // Headers that would change the request on the wire are refused before anything is sent.
  EXPECT_FALSE(HttpSendRequestW(request, u"A: 1\r\nHost: elsewhere\n", DWORD(-1), nullptr, 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_HTTP_INVALID_HEADER));
  char body[] = "x";
  EXPECT_FALSE(HttpSendRequestW(request, nullptr, 0, body, 1)) << "a GET sends no body";

  // Closing the parents first leaves the request a handle that closes cleanly.
  EXPECT_TRUE(InternetCloseHandle(session));
  EXPECT_TRUE(InternetCloseHandle(connection));
  EXPECT_TRUE(InternetCloseHandle(request));
  EXPECT_FALSE(InternetCloseHandle(nullptr));
}

// A request on one handle chain, driven call by call.
class InetRequest : public ::testing::Test {
 protected:
  // Closes children before parents: request, connection, session. A member is still null when
  // open() stopped early, and closing null would fail the expectation, so null members are
  // skipped.
  void TearDown() override {
    for (HINTERNET h : {m_request, m_connection, m_session}) {
      if (h != nullptr) {
        EXPECT_TRUE(InternetCloseHandle(h));
      }
    }
  }
  void open(int port, const char16_t* verb, const char16_t* object, DWORD flags = 0) {
    m_session = InternetOpenW(u"InetTest/1", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, INTERNET_FLAG_ASYNC);
    ASSERT_NE(m_session, nullptr);
    m_connection = InternetConnectW(m_session, u"127.0.0.1", INTERNET_PORT(port), nullptr, nullptr,
                                    INTERNET_SERVICE_HTTP, 0, 0);
    ASSERT_NE(m_connection, nullptr);
    m_request = HttpOpenRequestW(m_connection, verb, object, nullptr, nullptr, nullptr, flags, 0);
    ASSERT_NE(m_request, nullptr);
  }
  // Repeats the send until it is no longer pending: its last answer and error, and how many
  // times it was pending.
  BOOL send(const char16_t* headers, DWORD& error, int& pending, void* body = nullptr, DWORD bodyLength = 0) {
    pending = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      // A length of DWORD(-1) means that the headers end at their zero character. The same
      // arguments go in on every round, so headers and body have to outlive the whole loop.
      BOOL ok = HttpSendRequestW(m_request, headers, headers ? DWORD(-1) : 0, body, bodyLength);
      // Taken straight after the call, before the clock or the sleep can change the thread's last
      // error.
      error = ok ? 0 : GetLastError();
      // Past the deadline the caller gets FALSE with ERROR_IO_PENDING still in error, which tells
      // a send that never finished from one that was refused.
      if (ok || error != ERROR_IO_PENDING || std::chrono::steady_clock::now() > deadline) return ok;
      ++pending;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Reads the body to its end through the query and the read; false when a call failed with
  // anything but pending.
  bool readAll(std::string& out, DWORD& error) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      DWORD available = 0;
      if (!InternetQueryDataAvailable(m_request, &available, 0, 0)) {
        error = GetLastError();
        if (error != ERROR_IO_PENDING) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      // Success with 0 bytes is the end of the body; a body that is merely late answers pending
      // above.
      if (available == 0) return true;
      std::string buffer(available, '\0');
      DWORD read = 0;
      // The query has just announced these bytes, so the read has to deliver at once: unlike
      // there, even ERROR_IO_PENDING ends the helper with false.
      if (!InternetReadFile(m_request, buffer.data(), available, &read)) {
        error = GetLastError();
        return false;
      }
      EXPECT_GT(read, 0u);
      // The read may hand over fewer bytes than announced, so only the part it filled is kept; the
      // next round asks for the rest.
      out.append(buffer, 0, read);
    }
    error = ERROR_INTERNET_TIMEOUT;
    return false;
  }
  // Gives 0 when no status can be read. No HTTP response has that code, so a test may compare with
  // 0 to mean that no answer came.
  DWORD status() {
    DWORD value = 0, length = sizeof value;
    return HttpQueryInfoW(m_request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &value, &length, nullptr)
               ? value
               : 0;
  }

  HINTERNET m_session = nullptr;
  HINTERNET m_connection = nullptr;
  HINTERNET m_request = nullptr;
};

TEST_F(InetRequest, AGetArrivesWithTheAgentAndTheExtraHeadersAsGiven) {
  httptest::Server server;
  ASSERT_NE(server.port(), 0);
  open(server.port(), u"GET", u"/headers", INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE);
  DWORD value = 0, length = sizeof value;
  EXPECT_FALSE(HttpQueryInfoW(m_request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &value, &length, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_HTTP_HEADER_NOT_FOUND));

  DWORD error = 0;
  int pending = 0;
  ASSERT_TRUE(send(u"X-Player: Ann \u00e9\r\nX-Score: 100\r\n", error, pending)) << error;
  EXPECT_EQ(status(), 200u);
  std::string body;
  ASSERT_TRUE(readAll(body, error)) << error;
  EXPECT_NE(body.find("User-Agent: InetTest/1\r\n"), std::string::npos) << body;
  EXPECT_NE(body.find("X-Player: Ann \xC3\xA9\r\n"), std::string::npos) << body;
  EXPECT_NE(body.find("X-Score: 100\r\n"), std::string::npos) << body;
  EXPECT_EQ(body.find("Expect:"), std::string::npos) << body;
  // At the end, the read answers 0 bytes, as often as it is asked.
  char byte;
  // Starts at 1 so that the 0 checked below must have been written by the call.
  DWORD read = 1;
  EXPECT_TRUE(InternetReadFile(m_request, &byte, 1, &read));
  EXPECT_EQ(read, 0u);
}

// The server is local to the test body and is gone before TearDown runs, so this also requires
// that closing a request that is still pending succeeds.
TEST_F(InetRequest, CallsAnswerPendingInsteadOfWaitingForTheServer) {
  httptest::Server server;
  ASSERT_NE(server.port(), 0);
  open(server.port(), u"GET", u"/stall");
  // Twenty sends with 5 ms after each cover at least 100 ms, and each one has to report pending,
  // not success or another error.
  for (int i = 0; i < 20; ++i) {
    EXPECT_FALSE(HttpSendRequestW(m_request, nullptr, 0, nullptr, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST_F(InetRequest, APostSendsItsBodyAsGiven) {
  httptest::Server server;
  ASSERT_NE(server.port(), 0);
  open(server.port(), u"POST", u"/echo");
  // The length is given because the data begins with a zero byte, at which a plain C string would
  // already end; the body must travel by its count.
  std::string sent("\x00\x01\xFFpayload\xC3\xA9", 11);
  DWORD error = 0;
  int pending = 0;
  ASSERT_TRUE(send(u"Content-Type: application/octet-stream", error, pending, sent.data(), DWORD(sent.size())));
  std::string body;
  ASSERT_TRUE(readAll(body, error)) << error;
  EXPECT_EQ(body, sent);
}

TEST_F(InetRequest, ARedirectArrivesAsItsStatus) {
  httptest::Server server;
  ASSERT_NE(server.port(), 0);
  open(server.port(), u"GET", u"/redirect");
  DWORD error = 0;
  int pending = 0;
  ASSERT_TRUE(send(nullptr, error, pending)) << error;
  EXPECT_EQ(status(), 302u);
}

TEST_F(InetRequest, ABodyCutOffFailsAfterItsLastBytes) {
  httptest::Server server;
  ASSERT_NE(server.port(), 0);
  open(server.port(), u"GET", u"/drop");
  DWORD error = 0;
  int pending = 0;
  ASSERT_TRUE(send(nullptr, error, pending)) << error;
  std::string body;
  // readAll keeps what it had appended before the failing call, so the 400 bytes that did arrive
  // can be checked after the failure.
  EXPECT_FALSE(readAll(body, error));
  EXPECT_EQ(error, DWORD(ERROR_INTERNET_CONNECTION_ABORTED));
  EXPECT_EQ(body, std::string(400, 'd'));
}

TEST_F(InetRequest, AProxyNamedByTheEnvironmentIsNotUsed) {
  httptest::Server server;
  ASSERT_NE(server.port(), 0);
  // Nothing listens on port 9, so a request that went through this proxy would fail.
  const char* proxies[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
  const char* exceptions[] = {"no_proxy", "NO_PROXY"};
  for (const char* name : proxies) ::setenv(name, "http://127.0.0.1:9", 1);
  for (const char* name : exceptions) ::unsetenv(name);
  open(server.port(), u"GET", u"/hello");
  DWORD error = 0;
  int pending = 0;
  // The results are kept in variables instead of being asserted here: a failed ASSERT would leave
  // the test with the proxies still set for those that follow.
  BOOL sent = send(nullptr, error, pending);
  std::string body;
  bool read = sent && readAll(body, error);
  for (const char* name : proxies) ::unsetenv(name);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(status(), 200u);
  EXPECT_EQ(body, "Hello, world\n");
}

TEST_F(InetRequest, NoServerFailsTheSend) {
  // A port nothing listens on: the server's port, once it has stopped.
  int port = 0;
  {
    httptest::Server server;
    port = server.port();
  }
  ASSERT_NE(port, 0);
  open(port, u"GET", u"/hello");
  DWORD error = 0;
  int pending = 0;
  EXPECT_FALSE(send(nullptr, error, pending));
  EXPECT_EQ(error, DWORD(ERROR_INTERNET_CANNOT_CONNECT));
}

class InetTls : public InetRequest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(httptest::makeSelfSignedCertificate(m_dir.host(), m_cert, m_key)) << "openssl";
    ::unsetenv("GLINTFALL_TRUSTED_CA_FILE");
  }
  // Unsets the variable so that later tests do not trust this certificate, then calls the base,
  // which closes the handles; an override without that call would leave them open.
  void TearDown() override {
    ::unsetenv("GLINTFALL_TRUSTED_CA_FILE");
    InetRequest::TearDown();
  }
  systest::ScratchFolder m_dir;
  std::string m_cert, m_key;
};

TEST_F(InetTls, AnUnknownCertificateIsRefusedAndTheTrustedOneAccepted) {
  httptest::Server server(m_cert, m_key);
  ASSERT_NE(server.port(), 0);
  open(server.port(), u"GET", u"/hello", INTERNET_FLAG_SECURE);
  DWORD error = 0;
  int pending = 0;
  EXPECT_FALSE(send(nullptr, error, pending));
  EXPECT_EQ(error, DWORD(ERROR_INTERNET_SECURE_FAILURE));
  EXPECT_EQ(status(), 0u);
  // Closed by hand because m_request is about to be overwritten, and TearDown closes only the
  // handle it finds there.
  EXPECT_TRUE(InternetCloseHandle(m_request));

  ::setenv("GLINTFALL_TRUSTED_CA_FILE", m_cert.c_str(), 1);
  // The session and the connection are older than the variable's new value, so the trusted file
  // has to take effect for a request opened after it was set.
  m_request = HttpOpenRequestW(m_connection, u"GET", u"/hello", nullptr, nullptr, nullptr, INTERNET_FLAG_SECURE, 0);
  ASSERT_NE(m_request, nullptr);
  ASSERT_TRUE(send(nullptr, error, pending)) << error;
  EXPECT_EQ(status(), 200u);
  std::string body;
  ASSERT_TRUE(readAll(body, error)) << error;
  EXPECT_EQ(body, "Hello, world\n");
}

TEST_F(InetTls, TheTrustedCertificateMustStillNameTheServer) {
  // Trusted, but made out to another name than the address asked for.
  systest::ScratchFolder other;
  std::string cert, key;
  ASSERT_TRUE(httptest::makeSelfSignedCertificate(other.host(), cert, key, "DNS:scores.example")) << "openssl";
  httptest::Server server(cert, key);
  ASSERT_NE(server.port(), 0);
  ::setenv("GLINTFALL_TRUSTED_CA_FILE", cert.c_str(), 1);
  // With the certificate already trusted, its name is the one thing left to refuse: it says
  // scores.example, while open() connects to 127.0.0.1.
  open(server.port(), u"GET", u"/hello", INTERNET_FLAG_SECURE);
  DWORD error = 0;
  int pending = 0;
  EXPECT_FALSE(send(nullptr, error, pending));
  EXPECT_EQ(error, DWORD(ERROR_INTERNET_SECURE_FAILURE));
}

TEST(ConnectionManager, ConnectsToTheInternetOnly) {
  CONNMGR_CONNECTIONINFO info = {};
  info.cbSize = sizeof info;
  // Marks guidDestNet as filled in. With dwParams at 0, as in noDestination below, the same GUID
  // does not count.
  info.dwParams = CONNMGR_PARAM_GUIDDESTNET;
  info.dwPriority = CONNMGR_PRIORITY_USERINTERACTIVE;
  info.guidDestNet = IID_DestNetInternet;
  HANDLE link = nullptr;
  DWORD status = 0;
  ASSERT_EQ(ConnMgrEstablishConnectionSync(&info, &link, 30000, &status), S_OK);
  EXPECT_NE(link, nullptr);
  EXPECT_EQ(status, DWORD(CONNMGR_STATUS_CONNECTED));
  EXPECT_EQ(ConnMgrReleaseConnection(link, 1), S_OK);

  CONNMGR_CONNECTIONINFO other = info;
  // Flipping one bit gives a GUID that surely differs from IID_DestNetInternet, while everything
  // else stays valid.
  other.guidDestNet.Data1 ^= 1;
  EXPECT_EQ(ConnMgrEstablishConnectionSync(&other, &link, 30000, &status), E_INVALIDARG);
  // link still held the released handle from the first call, so null here proves that a failing
  // call clears it.
  EXPECT_EQ(link, nullptr);
  CONNMGR_CONNECTIONINFO noDestination = info;
  noDestination.dwParams = 0;
  EXPECT_EQ(ConnMgrEstablishConnectionSync(&noDestination, &link, 30000, &status), E_INVALIDARG);
  EXPECT_EQ(ConnMgrReleaseConnection(nullptr, 1), E_INVALIDARG);
}

}  // namespace
