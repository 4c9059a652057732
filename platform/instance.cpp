// Single instance (see instance.h): an flock'd file and a UNIX socket in the user's runtime
// folder. Requests are one short line; strings travel as hexadecimal UTF-16 so that no character
// of a title can break the line. Not here: anything across users or machines.
#include "instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "window_internal.h"

namespace wce {
namespace {

// Bounds a line that never brings its newline: readLine gives up once this many characters have
// gathered. A find request spends four characters on each UTF-16 unit, so class and title together
// get roughly 500 units.
constexpr size_t kMaxRequest = 2048;
// Milliseconds for each wait for more bytes, used by the listener for a request and by a later
// start for its reply.
constexpr int kReplyTimeoutMs = 2000;

// lstat does not follow a symbolic link, so a link fails the directory test even when its target
// would pass. Any permission for group or others also fails: 0700 passes, 0750 does not.
bool ownFolder(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 0077) == 0;
}

// Four lower-case digits per UTF-16 unit, highest first: "A" (0x0041) becomes "0041". Surrogates
// travel as two separate units.
std::string toHex(const std::u16string& s) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char16_t c : s)
    for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(c >> shift) & 0xF];
  return out;
}

// Accepts just what toHex writes, so upper-case digits fail. On false, `out` may hold the units
// decoded so far.
bool fromHex(const std::string& s, std::u16string& out) {
  if (s.size() % 4 != 0) return false;
  out.clear();
  for (size_t i = 0; i < s.size(); i += 4) {
    unsigned v = 0;
    for (size_t j = i; j < i + 4; ++j) {
      char c = s[j];
      int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
      if (d < 0) return false;
      v = v * 16 + unsigned(d);
    }
    out += char16_t(v);
  }
  return true;
}

// "-" for any, or "=" and the hexadecimal text.
std::string field(const std::u16string* s) { return s == nullptr ? "-" : "=" + toHex(*s); }

// "=" alone is an empty string to match, unlike "-", which matches anything and leaves `out`
// untouched.
bool parseField(const std::string& f, std::u16string& out, bool& any) {
  any = f == "-";
  if (any) return true;
  return !f.empty() && f[0] == '=' && fromHex(f.substr(1), out);
}

// Bytes that arrive after the newline are dropped, so a connection carries one line each way.
bool readLine(int fd, std::string& line, int timeoutMs) {
  line.clear();
  char buf[256];
  while (line.size() < kMaxRequest) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    line.append(buf, size_t(n));
    size_t end = line.find('\n');
    if (end != std::string::npos) {
      line.resize(end);
      return true;
    }
  }
  return false;
}

// send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a peer that has hung up
// into an error return instead of a SIGPIPE, which would by default end the program.
bool writeAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

}  // namespace

// Runs on the listener thread, so "raise" merely sets a flag and wakes the window's thread, which
// does the raising itself. Its "1" means the request was taken, not that the window is in front
// yet.
std::string instanceAnswer(const std::string& request) {
  if (request == "raise") {
    win::requestRaise();
    return "1\n";
  }
  if (request.rfind("find ", 0) == 0) {
    std::string rest = request.substr(5);
    // Neither field can hold a space, being "-" or "=" and hex, so the first space separates them:
    // "find =0041 -" asks for class "A" with any title.
    size_t space = rest.find(' ');
    if (space == std::string::npos) return "0\n";
    std::u16string cls, title;
    bool anyClass, anyTitle;
    if (!parseField(rest.substr(0, space), cls, anyClass) || !parseField(rest.substr(space + 1), title, anyTitle))
      return "0\n";
    HWND h = win::findTopLevel(anyClass ? nullptr : &cls, anyTitle ? nullptr : &title);
    return h != nullptr ? "1\n" : "0\n";
  }
  return "0\n";
}

std::string instanceFolder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg != nullptr && xdg[0] == '/' && ownFolder(xdg)) return xdg;
  std::string tmp = "/tmp/glintfall2-" + std::to_string(getuid());
  // A folder left by an earlier start is fine; the check below decides whether it is usable.
  if (mkdir(tmp.c_str(), 0700) != 0 && errno != EEXIST) return "";
  return ownFolder(tmp) ? tmp : "";
}

InstanceRole Instance::start(const std::string& folder, const std::string& key) {
  stop();
  m_role = InstanceRole::Alone;
  if (folder.empty() || key.empty()) return m_role;
  // The key becomes part of a file name: without '/' or '.' it cannot lead out of the folder.
  for (char c : key)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return m_role;
  std::string base = folder + "/glintfall2-" + key;
  m_socketPath = base + ".sock";
  sockaddr_un addr{};
  // Equal length is refused too, since the path's terminating zero must fit in sun_path.
  if (m_socketPath.size() >= sizeof addr.sun_path) return m_role;

  m_lockFd = open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (m_lockFd < 0) return m_role;
  if (flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
    // Read before close, which may change errno. Only a lock held elsewhere makes this a second
    // start; other failures leave it Alone.
    bool held = errno == EWOULDBLOCK;
    close(m_lockFd);
    m_lockFd = -1;
    if (held) m_role = InstanceRole::Second;
    return m_role;
  }
  // Holding the lock, any socket file left is from a start that ended without cleaning up.
  unlink(m_socketPath.c_str());
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, m_socketPath.c_str(), m_socketPath.size() + 1);
  m_listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  m_stopFd = eventfd(0, EFD_CLOEXEC);
  if (m_listenFd < 0 || m_stopFd < 0 || bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(m_listenFd, 4) != 0) {
    // Without a socket the role is still First, because the lock is held; later starts then become
    // Second and their questions fail.
    std::fprintf(stderr, "glintfall2: cannot listen on %s: %s\n", m_socketPath.c_str(), std::strerror(errno));
    if (m_listenFd >= 0) close(m_listenFd);
    if (m_stopFd >= 0) close(m_stopFd);
    m_listenFd = m_stopFd = -1;
  } else {
    m_listener = std::thread([this] { listen(); });
  }
  m_role = InstanceRole::First;
  return m_role;
}

// The listener is joined before its descriptors are closed, as it polls them. The socket file goes
// before the lock, or a new start could take the lock and have its fresh socket removed.
void Instance::stop() {
  if (m_listener.joinable()) {
    uint64_t one = 1;
    if (write(m_stopFd, &one, sizeof one) < 0) std::perror("glintfall2: stopping the instance listener");
    m_listener.join();
  }
  if (m_listenFd >= 0) {
    close(m_listenFd);
    unlink(m_socketPath.c_str());
  }
  if (m_stopFd >= 0) close(m_stopFd);
  if (m_lockFd >= 0) close(m_lockFd);  // releases the lock
  m_listenFd = m_stopFd = m_lockFd = -1;
  m_role = InstanceRole::Alone;
}

void Instance::listen() {
  for (;;) {
    pollfd p[2] = {{m_listenFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked ahead of new connections, so a waiting client cannot delay the stop.
    if (p[1].revents != 0) return;
    if (!(p[0].revents & POLLIN)) continue;
    int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ucred peer{};
    socklen_t len = sizeof peer;
    std::string line;
    // The kernel supplies the peer's user id; another user's connection is closed without an
    // answer.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == getuid() &&
        readLine(fd, line, kReplyTimeoutMs))
      writeAll(fd, instanceAnswer(line));
    close(fd);
  }
}

// Each question opens its own connection. False means either "no" or that the first instance could
// not be reached in time.
bool Instance::ask(const std::string& request) const {
  if (m_role != InstanceRole::Second) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, m_socketPath.c_str(), m_socketPath.size() + 1);
  std::string reply;
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && writeAll(fd, request + "\n") &&
            readLine(fd, reply, kReplyTimeoutMs) && reply == "1";
  close(fd);
  return ok;
}

bool Instance::findRemote(const std::u16string* className, const std::u16string* title) const {
  return ask("find " + field(className) + " " + field(title));
}

bool Instance::raiseRemote() const { return ask("raise"); }

Instance& processInstance() {
  static Instance instance;
  return instance;
}

bool instanceFindRemote(const std::u16string* className, const std::u16string* title) {
  return processInstance().findRemote(className, title);
}

bool instanceRaiseRemote() { return processInstance().raiseRemote(); }

}  // namespace wce
