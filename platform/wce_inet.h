// Internet calls as the library's HTTP client makes them: the WinINet session, connection and
// request handles, and the connection manager's synchronous connect and release. Written for this
// project from what the client relies on; implemented over libcurl.
//
// Requests never wait on the network. The session must be opened with INTERNET_FLAG_ASYNC, and
// then every call that would have to wait (HttpSendRequestW until the response's headers are in,
// InternetQueryDataAvailable and InternetReadFile until bytes or the end arrive) advances the
// transfer as far as it can without waiting and fails with ERROR_IO_PENDING; the caller asks
// again later (the client, on its next poll). A repeated HttpSendRequestW on the same request
// continues the exchange the first call began and sends nothing new. There is no status callback.
//
// Each request owns its own transfer (one libcurl easy handle on a multi handle of its own);
// requests share nothing but libcurl's one-time global start. Closing a session or connection
// leaves its requests working: each holds copies of what it needs.
//
// What reaches the wire is checked first: host names, ports and request objects (printable ASCII,
// no spaces), and extra header lines (a name, a colon, no CR, LF or other control characters
// except tab; an empty line would end the headers early and is refused). Only http and https are
// spoken, never through a proxy (the sessions are direct), and redirects are not followed: a 3xx
// arrives as its status. Nothing is cached, so the reload and no-cache-write flags change nothing.
//
// TLS: the server's certificate and name are always verified against the system's trusted
// authorities. Setting the environment variable GLINTFALL_TRUSTED_CA_FILE to a PEM file makes
// the certificates in it the trusted authorities instead (the tests give their own server's
// self-signed certificate this way); verification stays on either way.
//
// Connection manager: the desktop is always connected, so a connect for the Internet destination
// succeeds at once with a handle that release frees; the timeout has nothing to wait for.
//
// Not provided: proxies, credentials, cookies, caching, status callbacks, verbs other than GET and
// POST, header queries other than the status code, option setting, FTP and gopher.
#pragma once

#include <string_view>

#include "wce_types.h"

typedef LPVOID HINTERNET;
typedef WORD INTERNET_PORT;
typedef LONG HRESULT;

#define INTERNET_OPEN_TYPE_DIRECT 1
#define INTERNET_FLAG_ASYNC 0x10000000u

#define INTERNET_INVALID_PORT_NUMBER 0  // the scheme's default port
#define INTERNET_DEFAULT_HTTP_PORT 80
#define INTERNET_DEFAULT_HTTPS_PORT 443
#define INTERNET_SERVICE_HTTP 3

#define INTERNET_FLAG_RELOAD 0x80000000u
#define INTERNET_FLAG_NO_CACHE_WRITE 0x04000000u
#define INTERNET_FLAG_SECURE 0x00800000u

#define HTTP_QUERY_STATUS_CODE 19
#define HTTP_QUERY_FLAG_NUMBER 0x20000000u

#define ERROR_IO_PENDING 997L
#define ERROR_INTERNET_TIMEOUT 12002L
#define ERROR_INTERNET_INTERNAL_ERROR 12004L
#define ERROR_INTERNET_INVALID_URL 12005L
#define ERROR_INTERNET_NAME_NOT_RESOLVED 12007L
#define ERROR_INTERNET_INCORRECT_HANDLE_TYPE 12018L
#define ERROR_INTERNET_INCORRECT_HANDLE_STATE 12019L
#define ERROR_INTERNET_CANNOT_CONNECT 12029L
#define ERROR_INTERNET_CONNECTION_ABORTED 12030L
#define ERROR_INTERNET_CONNECTION_RESET 12031L
#define ERROR_HTTP_HEADER_NOT_FOUND 12150L
#define ERROR_HTTP_INVALID_HEADER 12153L
#define ERROR_INTERNET_SECURE_FAILURE 12175L

// A session: the agent names the program in every request's User-Agent header.
HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass, DWORD flags);
// A connection to one server; nothing is sent yet. User and password must be null.
HINTERNET InternetConnectW(HINTERNET session, LPCWSTR serverName, INTERNET_PORT port, LPCWSTR userName,
                           LPCWSTR password, DWORD service, DWORD flags, DWORD_PTR context);
// A request on a connection: verb "GET" or "POST" (null is GET), the object from its first '/',
// HTTP/1.1 (version null or "HTTP/1.1"); no referrer or accept types.
HINTERNET HttpOpenRequestW(HINTERNET connection, LPCWSTR verb, LPCWSTR objectName, LPCWSTR version,
                           LPCWSTR referrer, LPCWSTR* acceptTypes, DWORD flags, DWORD_PTR context);
// Sends the request with the extra header lines (length in characters, or -1 up to the
// terminator) and the body (length in bytes, sent as given). Succeeds when the response's status
// and headers have arrived.
BOOL HttpSendRequestW(HINTERNET request, LPCWSTR headers, DWORD headersLength, LPVOID optional,
                      DWORD optionalLength);
// HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER only: the response's status into a DWORD.
BOOL HttpQueryInfoW(HINTERNET request, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength, LPDWORD index);
// The bytes of the body that can be read now; 0 (with success) once the body has ended. A body
// cut off by the server fails here, after its last bytes were read.
BOOL InternetQueryDataAvailable(HINTERNET request, LPDWORD bytesAvailable, DWORD flags, DWORD_PTR context);
// Reads up to `toRead` bytes of the body; 0 bytes read (with success) once it has ended.
BOOL InternetReadFile(HINTERNET request, LPVOID buffer, DWORD toRead, LPDWORD bytesRead);
BOOL InternetCloseHandle(HINTERNET handle);

// ---------------------------------------------------------------------------------------------
// Connection manager.

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
// The destination network "the Internet".
extern const GUID IID_DestNetInternet;

#define S_OK 0
#define E_FAIL ((HRESULT)0x80004005u)
#define E_INVALIDARG ((HRESULT)0x80070057u)

#define CONNMGR_PARAM_GUIDDESTNET 0x1u
#define CONNMGR_FLAG_PROXY_HTTP 0x1u
#define CONNMGR_FLAG_PROXY_WAP 0x2u
#define CONNMGR_FLAG_PROXY_SOCKS4 0x4u
#define CONNMGR_FLAG_PROXY_SOCKS5 0x8u
#define CONNMGR_PRIORITY_USERINTERACTIVE 0x08000u
#define CONNMGR_STATUS_CONNECTED 0x10u

struct CONNMGR_CONNECTIONINFO {
  DWORD cbSize;
  DWORD dwParams;
  DWORD dwFlags;
  DWORD dwPriority;
  BOOL bExclusive;
  BOOL bDisabled;
  GUID guidDestNet;
  HWND hWnd;
  UINT uMsg;
  LPARAM lParam;
  ULONG ulMaxCost;
  ULONG ulMinRcvBw;
  ULONG ulMaxConnLatency;
};

// Only the Internet destination is known; a request for another fails with E_INVALIDARG.
HRESULT ConnMgrEstablishConnectionSync(CONNMGR_CONNECTIONINFO* info, HANDLE* connection, DWORD timeout,
                                       DWORD* status);
// Frees the connection's handle; `cache` (whether the manager may keep the link up) changes nothing.
HRESULT ConnMgrReleaseConnection(HANDLE connection, LONG cache);

namespace wce {

// The checks the calls above make on what reaches the wire, for callers that refuse bad input
// before they start. A host: a name of letters, digits, '-' and '.', or an IPv6 address in
// brackets. An object: '/' then printable ASCII without spaces. Headers: see the top.
bool isHttpHost(std::u16string_view host);
bool isHttpObject(std::u16string_view object);
bool isHttpHeaderBlock(std::u16string_view headers);

}  // namespace wce
