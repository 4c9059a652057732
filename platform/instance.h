// Internal to the platform layer: one running copy of the program per user and backend. The
// first start holds a lock in the user's runtime folder and answers, on a socket beside it, the
// questions of later starts: is there a window of this class and title (FindWindowW), and come
// to the front (SetForegroundWindow). Only the same user's processes are answered.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace wce {

enum class InstanceRole { First, Second, Alone };

class Instance {
 public:
  ~Instance() { stop(); }
  // Takes the lock named by `key` (letters, digits, '-' and '_') in `folder`. Alone: the lock
  // could not be made, and the program runs as if it were the only one.
  InstanceRole start(const std::string& folder, const std::string& key);
  void stop();
  InstanceRole role() const { return m_role; }
  // As a later start: asks the first. Null strings match any class or title.
  bool findRemote(const std::u16string* className, const std::u16string* title) const;
  bool raiseRemote() const;

 private:
  void listen();
  bool ask(const std::string& request) const;

  InstanceRole m_role = InstanceRole::Alone;
  std::string m_socketPath;
  int m_lockFd = -1;
  int m_listenFd = -1;
  int m_stopFd = -1;
  std::thread m_listener;
};

// $XDG_RUNTIME_DIR when it is a folder of this user's, else /tmp/glintfall2-<uid> (made, and
// checked to be this user's alone); empty when neither can be used.
std::string instanceFolder();
// What the running instance answers to one request line (without its newline).
std::string instanceAnswer(const std::string& request);

// The process's own instance, which FindWindowW and SetForegroundWindow consult.
Instance& processInstance();
bool instanceFindRemote(const std::u16string* className, const std::u16string* title);
bool instanceRaiseRemote();

}  // namespace wce
