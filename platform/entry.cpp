// The start of the program on Linux, under the program's main: reads the emulated device's
// options (never the game's; the game reads no command line), chooses the backend, takes the
// single-instance lock, and calls the WinMain it is handed as Windows CE would. A second start goes
// on into WinMain as well: the game finds the first one's window there, brings it to the front and
// ends.
#include "entry.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "backend.h"
#include "headless/headless.h"
#include "instance.h"
#include "wce.h"

namespace {

// The lock is per backend, so that a headless run never meets a window on the desktop; scripted
// headless runs also key on the script, so that runs of different scripts never meet.
std::string instanceKey(const wce::DeviceOptions& options) {
  std::string key = options.headless ? "headless" : "sdl";
  if (options.script.empty()) return key;
  char* full = realpath(options.script.c_str(), nullptr);
  std::string path = full != nullptr ? full : options.script;
  std::free(full);
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : path) h = (h ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return key + "-" + hex;
}

}  // namespace

int wce::runProgram(int argc, char** argv, WinMainEntry winMain) {
  wce::DeviceOptions options;
  std::string error;
  if (!wce::parseDeviceOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "glintfall2: %s\n%s", error.c_str(), wce::kDeviceOptionsUsage);
    return 2;
  }
  wce::setDeviceOptions(options);
  wce::Backend* backend = options.headless ? wce::headlessBackend() : wce::sdlBackend();
  wce::setBackend(backend);
  if (!options.script.empty() && !wce::headless::loadScript(options.script, error)) {
    std::fprintf(stderr, "glintfall2: %s\n", error.c_str());
    return 2;
  }
  if (!backend->init(options)) return 1;
  wce::processInstance().start(wce::instanceFolder(), instanceKey(options));
  static WCHAR emptyCommandLine[1] = {0};
  int code = winMain(nullptr, nullptr, emptyCommandLine, SW_SHOWNORMAL);
  wce::processInstance().stop();
  backend->shutdown();
  return code;
}
