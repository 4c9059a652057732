// What tests use to drive the program on the headless backend: a virtual clock, injected input,
// the presented frame, audio pulled on demand, scripted message-box answers, the record of the
// shell, input-method and display stand-ins, and the input script of `--headless --script FILE`.
//
// The clock starts at 0 and moves only when a test advances it, when the program sleeps, or when
// the program waits for messages with a timer running: the wait then jumps to the timer's
// deadline, so the program runs at full speed and the same way every time.
//
// Input script: one command a line; blank lines and lines starting with '#' are skipped.
//   wait MS            let MS milliseconds of clock pass (timers run meanwhile)
//   down X Y           pen down at logical screen position X, Y
//   move X Y           pen moved (with the pen down, or hovering after an up)
//   up X Y             pen up
//   tap X Y            down, 20 ms, up
//   key VK             key down and up (TranslateMessage makes the character where there is one)
//   char CODE          a typed UTF-16 character (WM_CHAR)
//   screenshot PATH    saves the frame presented last as a PNG (the rest of the line is the path)
//   focus 0|1          the window loses (0) or gets (1) the system's focus
//   minimise 0|1       the window is minimised (1) or restored (0), as the device's power goes
//   presents PATH      appends a line to PATH: the presents so far, the pixels they showed, and
//                      the most pixels one present showed since the previous such line
//   record PATH        from now on the sound output is pulled as the clock moves and written to
//                      PATH as a WAV file (silence while no output is open); the rest of the line
//                      is the path
//   quit               ends the script here
// When the script ends, the program's window is sent WM_CLOSE.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "backend.h"
#include "window_internal.h"

namespace wce::headless {

// A fresh device for the next test: headless backend chosen (with `options`, and the default
// identity for them), clock 0, no windows, classes, messages, frames, audio, answers or recorded
// calls.
void reset(const DeviceOptions& options = DeviceOptions{});

// Clock.
uint64_t now();
void advance(uint64_t ms);

// Input, as the real backend reports it (see input.h). Positions are logical screen pixels.
void penDown(int x, int y);
void penMove(int x, int y, WPARAM buttons);
void penUp(int x, int y);
void key(int vk);  // down and up
void keyDown(int vk);
void keyUp(int vk);
void character(char16_t c);
void composition(const std::u16string& text);
void commit(const std::u16string& text);
void focus(bool gained);
void minimise(bool minimised);
void closeWindow();

// The window the backend shows.
bool windowExists();
bool windowVisible();
std::u16string windowTitle();
int raiseCount();

// The frame presented last (RGB565, rows top-down, width x height), the presents so far and the
// pixels they showed (the changed rectangles of each).
int presentCount();
uint64_t presentedPixels();
int frameWidth();
int frameHeight();
uint16_t pixel(int x, int y);
const std::vector<uint16_t>& frame();
bool savePng(const std::string& path, std::string& error);

// Audio: what the program opened, and the bytes its pull callback gives now (empty when closed).
bool audioIsOpen();
int audioRate();
int audioChannels();
int audioBits();
std::vector<uint8_t> pullAudio(int bytes);

// Message boxes: answers by button index (0 first; -1 closes the box), used in order; with none
// left the first button is chosen. Every box shown is recorded with the answer it got.
struct MessageBoxShown {
  std::u16string title;
  std::u16string text;
  std::vector<std::string> buttons;
  BoxIcon icon;
  int answer;
};
void answerMessageBox(int buttonIndex);
const std::vector<MessageBoxShown>& messageBoxes();

// What the stand-ins were asked, oldest first: {name, arguments}. Names are the calls'
// ("SHFullScreen", "ImmEscapeW", ...) and "SHCMBM_OVERRIDEKEY" for the menu bar's message.
std::vector<win::RecordedCall> recordedCalls();
void clearRecordedCalls();

// The input script: false with a message naming the line for anything it cannot read.
bool loadScript(const std::string& path, std::string& error);
bool setScript(const std::string& text, std::string& error);
bool scriptRunning();

}  // namespace wce::headless
