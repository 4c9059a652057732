// The one small interface between the Windows CE layer and what it runs on. Two backends
// implement all of it: sdl/ (a real window, sound and message boxes) and headless/ (a virtual
// clock, injected input, a readable frame, audio pulled on demand). The layer above never
// includes SDL; it calls these functions, and the active backend answers. What a backend reports
// back (input, focus, close) goes through the calls of input.h.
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
  std::string script;     // headless only: the input script to play (see headless.h)
};

// Pulls `bytes` bytes of interleaved little-endian PCM into `out`; called on the audio thread.
typedef void (*AudioPull)(void* context, uint8_t* out, int bytes);

enum class BoxIcon { None, Error, Warning, Information, Question };

// A rectangle of the emulated screen, in its pixels.
struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// A wait of pumpEvents that only another event (or wake) ends.
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

struct Backend {
  const char* name;
  bool (*init)(const DeviceOptions& options);
  void (*shutdown)();

  // The one top-level window at the emulated screen size; made hidden, shown by showWindow.
  bool (*createWindow)(int width, int height, const std::u16string& title);
  void (*destroyWindow)();
  void (*showWindow)(bool visible);
  void (*raiseWindow)();
  // Shows the `count` changed rectangles of the screen's RGB565 pixels (rows top-down, `stride`
  // bytes apart), once for a frame; the rest of the screen is as the previous present left it. The
  // rectangles lie inside the screen and may overlap.
  void (*present)(const uint16_t* pixels, int width, int height, int stride, const ScreenRect* rects, int count);

  // Turns pending system events into window messages (input.h); when none is pending, waits at
  // most `timeoutMs` for one (0: no wait; kWaitForever). Called on the thread that made the
  // window. The headless backend's wait advances its virtual clock instead of sleeping.
  void (*pumpEvents)(uint32_t timeoutMs);
  // Ends a wait of pumpEvents early; callable from any thread (a message was posted).
  void (*wake)();

  // Milliseconds since start, monotonic, never wrapping.
  uint64_t (*ticks)();
  void (*sleep)(uint32_t ms);

  // Sound output: how many outputs there are (0: the program runs silent), and opening one.
  int (*audioDevices)();
  bool (*audioOpen)(int rate, int channels, int bits, AudioPull pull, void* context);
  // Returns once the pull callback no longer runs; never call it from inside the callback.
  void (*audioClose)();

  // A modal message box; returns the index of the chosen button (0 first), or -1 when it was
  // closed without a choice.
  int (*messageBox)(const std::u16string& title, const std::u16string& text, int buttonCount,
                    const char* const* buttonLabels, BoxIcon icon);
};

// The backend in use; set once by the platform's main (or a test) before any other call.
Backend& backend();
bool hasBackend();
void setBackend(Backend* b);
const DeviceOptions& deviceOptions();
void setDeviceOptions(const DeviceOptions& options);

// The two backends.
Backend* sdlBackend();
Backend* headlessBackend();

// Reads the emulated device's options (argv[1..]); false with `error` set on anything else.
bool parseDeviceOptions(int argc, const char* const* argv, DeviceOptions& options, std::string& error);
extern const char* const kDeviceOptionsUsage;

}  // namespace wce
