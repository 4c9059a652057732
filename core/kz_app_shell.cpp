// Application shell (placeholder until the shell module lands): the program's WinMain.
#include "wce.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPWSTR, int) { return 0; }
