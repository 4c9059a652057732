// The one small interface between the Windows CE layer and what it runs on. Two backends
// implement all of it: sdl/ (a real window, sound and message boxes) and headless/ (a virtual
// clock, injected input, a readable frame, audio pulled on demand). The layer above never
// includes SDL; it calls these functions, and the active backend answers.
#pragma once

#include <cstdint>
#include <string>

namespace wce {

// The emulated device, from the command line of the platform's main (or a test).
struct DeviceOptions {
  int screenWidth = 240;
  int screenHeight = 320;
  bool smartphone = false;
  int scale = 0;          // whole factor for the window; 0 picks the largest that fits
  bool headless = false;
};

// Pulls `bytes` bytes of interleaved little-endian PCM into `out`; called on the audio thread.
typedef void (*AudioPull)(void* context, uint8_t* out, int bytes);

struct Backend {
  const char* name;
  bool (*init)(const DeviceOptions& options);
  void (*shutdown)();

  // The one top-level window at the emulated screen size.
  bool (*createWindow)(int width, int height, const std::u16string& title);
  void (*destroyWindow)();
  void (*showWindow)(bool visible);
  void (*raiseWindow)();
  // Shows a whole logical frame of RGB565 pixels, rows top-down, `stride` bytes apart.
  void (*present)(const uint16_t* pixels, int width, int height, int stride);

  // Turns pending system events into posted window messages; waits at most `timeoutMs` for one
  // when `wait` is set. Returns false when the system asked the program to end.
  bool (*pumpEvents)(bool wait, uint32_t timeoutMs);

  // Milliseconds since start, monotonic, never wrapping.
  uint64_t (*ticks)();
  void (*sleep)(uint32_t ms);

  // Sound output; false when there is none (the program then runs silent).
  bool (*audioOpen)(int rate, int channels, int bits, AudioPull pull, void* context);
  void (*audioClose)();

  // A modal message box; returns the index of the chosen button (0 first).
  int (*messageBox)(const std::u16string& title, const std::u16string& text, int buttonCount,
                    const char* const* buttonLabels);
};

// The backend in use; set once by the platform's main (or a test) before any other call.
Backend& backend();
void setBackend(Backend* b);
const DeviceOptions& deviceOptions();
void setDeviceOptions(const DeviceOptions& options);

}  // namespace wce
