// Internal to the platform layer's system modules: what file, registry and time code share.
#pragma once

#include <string>

#include "wce_system.h"

namespace wce {

// The device error for a host errno value.
DWORD errorFromErrno(int error);
// Sets the last error from errno and returns FALSE, for the failure paths of BOOL calls.
BOOL failFromErrno();

// True under the test harness (GLINTFALL_TEST set and not "0").
bool underTest();

// Creates a host folder and its parents; true when it exists afterwards.
bool makeHostFolders(const std::string& hostFolder);

}  // namespace wce
