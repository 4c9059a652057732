// Starts http_test_server.py (beside this file) on 127.0.0.1 at a free port for one test, with
// or without TLS, and makes the self-signed certificate the TLS tests give it. The server stops
// when the test's Server goes (its standard input closes), and by itself after 30 s.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tools/tool_test_support.h"

namespace httptest {

// A certificate signed by its own key, as cert.pem and key.pem in `folder`, for the server name
// `subjectAltName` gives (by default the address the tests' server listens on); false when
// openssl failed.
inline bool makeSelfSignedCertificate(const std::string& folder, std::string& cert, std::string& key,
                                      const std::string& subjectAltName = "IP:127.0.0.1") {
  cert = folder + "/cert.pem";
  key = folder + "/key.pem";
  return tooltest::run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=glintfall2 test server",
                        "-addext", "subjectAltName=" + subjectAltName}) == 0;
}

class Server {
 public:
  // Plain HTTP, or TLS with the given certificate and key. port() is 0 when it did not start.
  explicit Server(const std::string& cert = "", const std::string& key = "") {
    // Close-on-exec, so that a second server started meanwhile holds no copy of this one's stdin
    // (which would keep it alive after its test); the server's own ends are dup'ed into place.
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    std::vector<std::string> args = {"python3", std::string(GLINTFALL_SOURCE_DIR) + "/tests/platform/http_test_server.py"};
    if (!cert.empty()) args.insert(args.end(), {"--tls", cert, key});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    int r = posix_spawnp(&m_pid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    m_stdin = in[1];
    if (r != 0) {
      m_pid = -1;
      close(out[0]);
      return;
    }
    // The first line is the port; give the interpreter up to 10 s to start.
    std::string line;
    pollfd p = {out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0) {
      char buffer[64];
      ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, size_t(n));
    }
    close(out[0]);
    m_port = std::atoi(line.c_str());
  }
  ~Server() {
    if (m_stdin >= 0) close(m_stdin);
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      int status = 0;
      waitpid(m_pid, &status, 0);
    }
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int port() const { return m_port; }
  // "127.0.0.1:port" followed by `path`, as the client's URL.
  std::u16string url(const std::string& path, const char* scheme = "") const {
    std::string text = std::string(scheme) + "127.0.0.1:" + std::to_string(m_port) + path;
    return std::u16string(text.begin(), text.end());
  }
  std::u16string host() const { return u"127.0.0.1"; }

 private:
  pid_t m_pid = -1;
  int m_stdin = -1;
  int m_port = 0;
};

}  // namespace httptest
