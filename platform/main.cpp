// The program's entry point on Linux: reads the emulated device's options (never the game's; the
// game reads no command line) and calls the game's WinMain as Windows CE would.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wce.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  static WCHAR emptyCommandLine[1] = {0};
  return WinMain(nullptr, nullptr, emptyCommandLine, 1);
}
