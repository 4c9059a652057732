// The program's start on the emulated device: what the platform does around WinMain (the device's
// options, the backend, the single-instance lock). The program's main calls it with the WinMain to
// run; nothing here knows what that WinMain starts.
#pragma once

#include "wce_types.h"

namespace wce {

typedef int(WINAPI* WinMainEntry)(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);

// Reads argv as the device's options, starts the backend, runs `winMain` and shuts the backend
// down; the exit code (2 for bad options, 1 when the backend cannot start).
int runProgram(int argc, char** argv, WinMainEntry winMain);

}  // namespace wce
