// Holds the backend in use and the emulated device's options (see backend.h), and reads those
// options from the command line. The game itself reads no command line.
#include "backend.h"

#include <cstdlib>
#include <cstring>

namespace wce {
namespace {
// Null until setBackend is called. The pointer is not owned: nothing here deletes it.
Backend* g_backend = nullptr;
DeviceOptions g_options;

// The screen sizes the program has layouts for.
constexpr int kScreens[][2] = {{240, 240}, {240, 320}, {320, 240}, {320, 320}, {480, 640},
                               {640, 480}, {480, 800}, {800, 480}, {240, 400}, {400, 240}};
constexpr int kMaxScale = 16;

// The text must match a listed size exactly, so "240X320" or "0240x320" is refused. `w` and `h`
// change only on a match.
bool parseScreen(const char* s, int& w, int& h) {
  for (const auto& size : kScreens) {
    std::string text = std::to_string(size[0]) + "x" + std::to_string(size[1]);
    if (text == s) {
      w = size[0];
      h = size[1];
      return true;
    }
  }
  return false;
}

bool parseScale(const char* s, int& n) {
  // Refuses an empty text, a sign and a leading zero in one test.
  if (*s < '1' || *s > '9') return false;
  long v = 0;
  for (const char* p = s; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    // Checked after each digit, so `v` never passes 169 and a long row of digits cannot overflow
    // it.
    if (v > kMaxScale) return false;
  }
  n = int(v);
  return true;
}
}  // namespace

const char* const kDeviceOptionsUsage =
    "usage: glintfall2 [--screen WxH] [--smartphone] [--scale N] [--headless [--script FILE]]\n"
    "  --screen WxH   240x240, 240x320 (default), 320x240, 320x320, 480x640, 640x480,\n"
    "                 480x800, 800x480, 240x400 or 400x240\n"
    "  --smartphone   a Smartphone instead of a Pocket PC\n"
    "  --scale N      window scale 1 to 16 (default: the largest that fits the desktop)\n"
    "  --headless     no window or sound: a virtual clock and scripted input\n"
    "  --script FILE  with --headless: play the input script FILE, then close\n";

Backend& backend() {
  if (g_backend == nullptr) std::abort();  // main or the test must choose one first
  return *g_backend;
}
bool hasBackend() { return g_backend != nullptr; }
void setBackend(Backend* b) { g_backend = b; }
const DeviceOptions& deviceOptions() { return g_options; }
void setDeviceOptions(const DeviceOptions& o) { g_options = o; }

// Options collect in a local that starts from the defaults, so `options` is untouched on failure,
// and on success whatever the command line leaves out returns to its default. When a value option
// is repeated, the last one wins.
bool parseDeviceOptions(int argc, const char* const* argv, DeviceOptions& options, std::string& error) {
  DeviceOptions o;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    bool hasValue = i + 1 < argc;
    if (std::strcmp(a, "--screen") == 0) {
      // The `hasValue` test must come first: it keeps `++i` from stepping past the last argument.
      if (!hasValue || !parseScreen(argv[++i], o.screenWidth, o.screenHeight)) {
        error = "--screen needs one of the ten screen sizes";
        return false;
      }
    } else if (std::strcmp(a, "--scale") == 0) {
      if (!hasValue || !parseScale(argv[++i], o.scale)) {
        error = "--scale needs a whole number from 1 to 16";
        return false;
      }
    } else if (std::strcmp(a, "--script") == 0) {
      // An empty name is refused because an empty `script` means that none was given.
      if (!hasValue || argv[i + 1][0] == '\0') {
        error = "--script needs a file";
        return false;
      }
      o.script = argv[++i];
    } else if (std::strcmp(a, "--smartphone") == 0) {
      o.smartphone = true;
    } else if (std::strcmp(a, "--headless") == 0) {
      o.headless = true;
    } else {
      error = std::string("unknown option ") + a;
      return false;
    }
  }
  // Tested after the loop, so that --script may come before --headless.
  if (!o.script.empty() && !o.headless) {
    error = "--script needs --headless";
    return false;
  }
  options = o;
  return true;
}

}  // namespace wce
