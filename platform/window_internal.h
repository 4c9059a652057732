// Internal to the platform layer: the window table shared by the window, message, input and shell
// modules. One lock guards windows, classes, queues and the active and focus windows; it is never
// held while a window procedure or the backend runs.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "wce_window.h"

namespace wce::win {

struct WindowClass {
  std::u16string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
};

struct Window {
  HWND handle = nullptr;
  std::u16string className;
  UINT classStyle = 0;
  WNDPROC proc = nullptr;
  std::u16string title;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = nullptr;   // the parent of a child window, the owner of a top-level one
  RECT rect{};             // screen coordinates
  bool visible = false;
  bool shownOnce = false;  // the first show sends WM_SIZE
  bool destroying = false;
  bool desktop = false;    // GetDesktopWindow's stand-in
  bool remote = false;     // a window of the running instance of the program (FindWindowW)
  std::thread::id thread;
  DWORD threadId = 0;
  bool invalid = false;    // the update region, kept as its bounding rectangle
  RECT update{};
  bool erase = false;

  bool isChild() const { return (style & WS_CHILD) != 0; }
  bool isPseudo() const { return desktop || remote; }
  LONG width() const { return rect.right - rect.left; }
  LONG height() const { return rect.bottom - rect.top; }
};

struct State {
  std::mutex mutex;
  std::vector<std::unique_ptr<Window>> windows;  // front of the z-order first
  std::vector<WindowClass> classes;
  ATOM nextAtom = 0xC000;
  uintptr_t nextHandle = 0x10000;
  HWND active = nullptr;
  HWND lastActive = nullptr;  // the window to activate again when the system focus comes back
  HWND focus = nullptr;
  HWND pointerCapture = nullptr;
  HWND backendOwner = nullptr;  // the top-level window that the backend's window shows
  std::thread::id backendThread;
};

State& state();
// With the lock held: the live window of a handle, or null.
Window* find(HWND h);
Window* findLive(HWND h);  // also not a pseudo window and not being destroyed
bool isWithin(HWND h, HWND ancestor);
HWND topLevelOf(HWND h);
bool isVisibleLocked(const Window* w);

// Activation as the system would do it: sends WM_ACTIVATE (and WM_KILLFOCUS) synchronously.
void activate(HWND h);
void deactivate(HWND newActive);

// Message module: whether this thread made the backend's window; whether it may present the
// screen (it made the backend's window, or there is none); whether it is dispatching a message
// now (the screen is then presented when the message has been handled).
bool onBackendThread();
bool mayPresentHere();
bool dispatchingHere();
// Message module: forgets a destroyed window's posted messages and timers; wakes a thread that
// waits for messages (after a post or an invalidation).
void purgeWindowLocked(HWND h);
void wakeThread(std::thread::id t);
// The single-instance listener asked for the window to come to the front (any thread).
void requestRaise();
// Searches this process's top-level windows by class and/or title (null: any), with the lock
// taken by the call.
HWND findTopLevel(const std::u16string* className, const std::u16string* title);

// The stand-ins' record of what they were asked, oldest first (tests read it through headless.h).
struct RecordedCall {
  std::string name;
  std::vector<int64_t> args;
};
void recordCall(const char* name, std::vector<int64_t> args);
std::vector<RecordedCall> recordedCalls();
void clearRecordedCalls();

// Forgets every window, class, queue, timer and recorded call (tests).
void resetAll();
void resetMessages();
void resetInput();

bool equalsIgnoreCase(const std::u16string& a, const std::u16string& b);

}  // namespace wce::win
