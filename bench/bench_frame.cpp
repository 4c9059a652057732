// The whole program on the headless device at 800 x 480, each run in a child process of its own:
// the cost of a frame of play (swaps by tap, explosions, falls and cascades) against the 10 ms
// timer tick, and the peak resident memory of a ten-minute game. A frame's cost is the time of a
// run with play less that of a run without, over the frames presented in addition; the load
// screen and start-up are in both and cancel out.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app_application.h"
#include "backend.h"
#include "headless/headless.h"
#include "kz_app_shell.h"
#include "kzf_bridge.h"

namespace {

namespace fs = std::filesystem;

struct RunResult {
  double seconds = 0;
  double cpuSeconds = 0;  // user and system
  long presents = 0;
  long long presentedPixels = 0;
  long peakKiB = 0;
  bool ok = false;
};

// The player's taps at 800 x 480 (board at 208, 37, cells of 52): every neighbouring pair of
// cells in turn, each swap given time to resolve, so that matches, falls and cascades follow.
std::string playScript(int swaps) {
  std::string s = "wait 4000\n";
  int pairs[112][4];
  int n = 0;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      if (c < 7) {
        int p[4] = {c, r, c + 1, r};
        std::copy(p, p + 4, pairs[n++]);
      }
      if (r < 7) {
        int p[4] = {c, r, c, r + 1};
        std::copy(p, p + 4, pairs[n++]);
      }
    }
  auto x = [](int c) { return std::to_string(208 + 52 * c + 26); };
  auto y = [](int r) { return std::to_string(37 + 52 * r + 26); };
  for (int i = 0; i < swaps; ++i) {
    const int* p = pairs[(i * 37) % n];
    s += "tap " + x(p[0]) + " " + y(p[1]) + "\nwait 100\ntap " + x(p[2]) + " " + y(p[3]) + "\nwait 1500\n";
  }
  return s + "quit\n";
}

double toSeconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; }

// With `windowSeconds` above 0 the program runs in SDL's window on its dummy video driver (no
// display, no sound) for that long of real time instead of on the headless backend's script.
RunResult runProgram(const std::string& script, double windowSeconds = 0) {
  RunResult result;
  char folder[] = "/tmp/glintfall-bench-XXXXXX";
  if (!mkdtemp(folder)) return result;
  const fs::path root = folder;
  const fs::path scriptPath = root / "script.txt";
  std::ofstream(scriptPath) << script;
  int fds[2];
  if (pipe(fds) != 0) return result;
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    setenv("GLINTFALL_DATA_DIR", (root / "data").c_str(), 1);
    setenv("GLINTFALL_REGISTRY", (root / "registry").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    fs::create_directories(root / "data");
    wce::DeviceOptions options;
    options.screenWidth = 800;
    options.screenHeight = 480;
    const bool window = windowSeconds > 0;
    const fs::path log = root / "presents.txt";
    if (window) {
      setenv("SDL_VIDEODRIVER", "dummy", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      setenv("GLINTFALL_PRESENT_LOG", log.c_str(), 1);
      options.scale = 1;
    } else {
      options.headless = true;
      options.script = scriptPath.string();
    }
    wce::setDeviceOptions(options);
    wce::Backend* backend = window ? wce::sdlBackend() : wce::headlessBackend();
    wce::setBackend(backend);
    std::string error;
    if ((!window && !wce::headless::loadScript(options.script, error)) || !backend->init(options)) _exit(2);
    if (window) {
      // The window closes after the given time, as a click on its close box would.
      std::thread([windowSeconds] {
        std::this_thread::sleep_for(std::chrono::duration<double>(windowSeconds));
        PostMessageW(KZGetMainWindow(), WM_CLOSE, 0, 0);
      }).detach();
    }
    // Wired as the program's main wires it.
    KZSetAppCallbacks(KZFGetAppCallbacks());
    KZFSetAppFactory({.getConfiguration = AppGetConfiguration, .createApplication = AppCreateApplication});
    static WCHAR commandLine[1] = {0};
    const auto start = std::chrono::steady_clock::now();
    WinMain(nullptr, nullptr, commandLine, SW_SHOWNORMAL);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    RunResult r{seconds, toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime), long(wce::headless::presentCount()),
                (long long)(wce::headless::presentedPixels()), long(usage.ru_maxrss), true};
    if (window) {
      // The window's log: "MS PRESENTS PIXELS" lines, the last one as good as the end.
      std::ifstream in(log);
      long long ms = 0, n = 0, pixels = 0;
      while (in >> ms >> n >> pixels) {
        r.presents = long(n);
        r.presentedPixels = pixels;
      }
    }
    if (write(fds[1], &r, sizeof r) != ssize_t(sizeof r)) _exit(3);
    _exit(0);
  }
  close(fds[1]);
  if (child > 0) {
    if (read(fds[0], &result, sizeof result) != ssize_t(sizeof result)) result.ok = false;
    int status = 0;
    waitpid(child, &status, 0);
  }
  close(fds[0]);
  fs::remove_all(root);
  return result;
}

void BM_FrameOfPlayAt800x480(benchmark::State& state) {
  RunResult base, play;
  for (auto _ : state) {
    base = runProgram("wait 4000\nquit\n");
    play = runProgram(playScript(40));
  }
  if (!base.ok || !play.ok || play.presents <= base.presents) {
    state.SkipWithError("the program did not run");
    return;
  }
  const double frameMs = (play.seconds - base.seconds) * 1000.0 / double(play.presents - base.presents);
  state.counters["frame_ms"] = frameMs;
  state.counters["ratio_to_10ms_tick"] = frameMs / 10.0;
  state.counters["frames"] = double(play.presents - base.presents);
}
BENCHMARK(BM_FrameOfPlayAt800x480)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PeakMemoryOfTenMinuteGame(benchmark::State& state) {
  RunResult r;
  // 10 minutes of the virtual clock: 4 s of start-up and 373 swaps of 1.6 s.
  for (auto _ : state) r = runProgram(playScript(373));
  if (!r.ok) {
    state.SkipWithError("the program did not run");
    return;
  }
  state.counters["peak_rss_MiB"] = double(r.peakKiB) / 1024.0;
  state.counters["frames"] = double(r.presents);
}
BENCHMARK(BM_PeakMemoryOfTenMinuteGame)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same start of the game (load screen, the board sliding in, standing still) through the
// window's path and the headless one: CPU per presented frame and the screens each present
// copies. The window path presents through SDL's dummy video driver, whose window surface is plain
// memory: what it adds over headless is the copy into the window surface, not a display's work.
// The window's frames run at the real clock's pace and the headless ones as fast as they can, so
// only the CPU counts.
void BM_FramesOfTheStartThroughTheWindow(benchmark::State& state) {
  RunResult headless, window;
  for (auto _ : state) {
    headless = runProgram("wait 8000\nquit\n");
    window = runProgram("", 8.0);
  }
  if (!headless.ok || !window.ok || headless.presents <= 0 || window.presents <= 0) {
    state.SkipWithError("the program did not run");
    return;
  }
  const double screen = 800.0 * 480.0;
  const double headlessMs = headless.cpuSeconds * 1000.0 / double(headless.presents);
  const double windowMs = window.cpuSeconds * 1000.0 / double(window.presents);
  state.counters["headless_cpu_ms_per_frame"] = headlessMs;
  state.counters["window_cpu_ms_per_frame"] = windowMs;
  state.counters["window_over_headless"] = windowMs / headlessMs;
  state.counters["headless_frames"] = double(headless.presents);
  state.counters["window_frames"] = double(window.presents);
  state.counters["window_screens_per_present"] = double(window.presentedPixels) / double(window.presents) / screen;
  state.counters["headless_screens_per_present"] = double(headless.presentedPixels) / double(headless.presents) / screen;
}
BENCHMARK(BM_FramesOfTheStartThroughTheWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
