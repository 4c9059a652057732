// The connection manager's synchronous connect and its release. A desktop is always on its
// network, so there is no link to bring up: a connect for the Internet destination succeeds at
// once with a handle of its own, which release frees.
// Not provided: other destinations, asynchronous connects, status notifications, cost and
// bandwidth limits.
#include <cstring>
#include <new>

#include "wce_inet.h"

// Ours, not the device's: the destination is only ever compared with itself.
const GUID IID_DestNetInternet = {0x474C4E54, 0x4E45, 0x5400, {'I', 'N', 'T', 'E', 'R', 'N', 'E', 'T'}};

namespace {

constexpr uint32_t kLinkMark = 0x4C494E4B;

struct Link {
  uint32_t mark = kLinkMark;
};

bool isInternet(const GUID& g) {
  return g.Data1 == IID_DestNetInternet.Data1 && g.Data2 == IID_DestNetInternet.Data2 &&
         g.Data3 == IID_DestNetInternet.Data3 && std::memcmp(g.Data4, IID_DestNetInternet.Data4, 8) == 0;
}

}  // namespace

HRESULT ConnMgrEstablishConnectionSync(CONNMGR_CONNECTIONINFO* info, HANDLE* connection, DWORD, DWORD* status) {
  if (connection != nullptr) *connection = nullptr;
  if (info == nullptr || connection == nullptr || info->cbSize != sizeof(CONNMGR_CONNECTIONINFO) ||
      (info->dwParams & CONNMGR_PARAM_GUIDDESTNET) == 0 || !isInternet(info->guidDestNet))
    return E_INVALIDARG;
  Link* link = new (std::nothrow) Link();
  if (link == nullptr) return E_FAIL;
  *connection = link;
  if (status != nullptr) *status = CONNMGR_STATUS_CONNECTED;
  return S_OK;
}

HRESULT ConnMgrReleaseConnection(HANDLE connection, LONG) {
  Link* link = static_cast<Link*>(connection);
  if (link == nullptr || link->mark != kLinkMark) return E_INVALIDARG;
  link->mark = 0;
  delete link;
  return S_OK;
}
