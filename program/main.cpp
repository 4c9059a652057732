// The program: the one place that knows every layer. It hands the runtime library the framework's
// bridge as the application's callbacks and the bridge the game's configuration and factory, then
// starts the emulated device and runs the library's WinMain on it.
#include "app_application.h"
#include "entry.h"
#include "kz_app_shell.h"
#include "kzf_bridge.h"

int main(int argc, char** argv) {
  KZSetAppCallbacks(KZFGetAppCallbacks());
  KZFSetAppFactory({.getConfiguration = AppGetConfiguration, .createApplication = AppCreateApplication});
  return wce::runProgram(argc, argv, WinMain);
}
