// Holds the backend in use and the emulated device's options (see backend.h).
#include "backend.h"

#include <cstdlib>

namespace wce {
namespace {
Backend* g_backend = nullptr;
DeviceOptions g_options;
}  // namespace

Backend& backend() {
  if (g_backend == nullptr) std::abort();  // main or the test must choose one first
  return *g_backend;
}
void setBackend(Backend* b) { g_backend = b; }
const DeviceOptions& deviceOptions() { return g_options; }
void setDeviceOptions(const DeviceOptions& o) { g_options = o; }

}  // namespace wce
