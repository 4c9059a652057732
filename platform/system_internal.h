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

// Writes bytes to a host file so that an interrupted write leaves the old file whole: a
// temporary file beside it, flushed to disk, then renamed over it.
bool writeFileAtomically(const std::string& hostPath, const std::string& bytes);
// For tests: called with the temporary file's path once it is written, before it replaces the
// old file (a test ends the process there to play an interrupted write).
extern void (*g_beforeReplace)(const std::string& tempPath);

}  // namespace wce
