// The headless backend: no window, no sound card, a virtual clock. Input comes from tests or from
// an input script, frames are kept to be read or saved as PNG, audio is pulled when a test asks,
// and message boxes take scripted answers. See headless.h for the test-facing side.
// Not here: real time of any kind (the clock moves only as described in headless.h), and input
// that arrives while the program is not waiting for messages from a script.
#include "headless.h"

#include <png.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>

#include "byte_order.h"
#include "input.h"
#include "wce_device.h"

namespace wce::headless {
namespace {

// One parsed script command. What a and b hold depends on the kind: milliseconds for Wait, x and y
// for the pen kinds, a code for Key and Char, 0 or 1 for Focus and Minimise. The kinds that write
// a file use path instead, and line is kept for error messages.
struct Step {
  enum Kind { Wait, Down, Move, Up, Key, Char, Screenshot, Focus, Minimise, Record, Presents, Quit } kind;
  int a = 0;
  int b = 0;
  std::string path;
  int line = 0;
};

struct State {
  std::atomic<uint64_t> clock{0};
  std::mutex mutex;  // everything below
  std::condition_variable wakeup;
  // Set by wake and used up by a pumpEvents call that is willing to wait, so a wake that comes
  // before the wait is not lost.
  bool woken = false;
  bool window = false;
  bool visible = false;
  std::u16string title;
  int raised = 0;
  // RGB565 pixels, frameWidth to a row with no padding, whatever stride the presented surface had.
  std::vector<uint16_t> frame;
  int frameWidth = 0;
  int frameHeight = 0;
  int presents = 0;
  uint64_t presentedPixels = 0;
  uint64_t largestPresent = 0;  // since the script last wrote the presents
  // Button indexes given out first in, first out, one to a message box.
  std::deque<int> answers;
  std::vector<MessageBoxShown> boxes;
  std::vector<Step> steps;
  size_t next = 0;
  // The clock value before which runScript takes no further step.
  uint64_t resumeAt = 0;
  bool running = false;
  // The button flags sent with scripted moves: MK_LBUTTON between a Down and its Up, else 0.
  WPARAM held = 0;

  // Apart from the mutex above, so that a callback may call wake without locking against itself.
  // It must not call the functions that take this one, such as audioClose or audioIsOpen.
  std::mutex audioMutex;  // held while the program's callback runs
  // Non-null exactly while the sound output is open.
  AudioPull pull = nullptr;
  void* pullContext = nullptr;
  int rate = 0;
  int channels = 0;
  int bits = 0;

  // The script's recording of the sound output (main thread only).
  FILE* record = nullptr;
  uint64_t recordStart = 0;    // the clock when it began
  uint64_t recordFrames = 0;   // frames written so far
  uint32_t recordDataBytes = 0;
};

State& st() {
  static State s;
  return s;
}

// The clock time between the press and the release that a tap is split into.
constexpr int kTapHoldMs = 20;

// Accepts a decimal number only if it uses up the whole string and lies within lo to hi, so "12x"
// fails. On failure out keeps its old value.
bool parseInt(const std::string& s, long lo, long hi, int& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  // strtol sets errno when the number overflows but does not clear it on success, so an old error
  // would be taken for a new one.
  errno = 0;
  long v = std::strtol(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  out = int(v);
  return true;
}

// Turns the text into steps, a command to a line, and stops at the first bad line with its number
// in error. Steps from the lines before it are then already in the vector, which is why setScript
// parses into a local one.
bool parseScript(const std::string& text, std::vector<Step>& steps, std::string& error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // getline splits at the line feed only; a file with CRLF line ends would otherwise leave the
    // carriage return at the end of a file name.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string cmd;
    if (!(words >> cmd) || cmd[0] == '#') continue;
    std::vector<std::string> args;
    for (std::string w; words >> w;) args.push_back(w);
    auto fail = [&](const char* what) {
      error = "script line " + std::to_string(number) + ": " + what;
      return false;
    };
    Step s{};
    s.line = number;
    if (cmd == "wait") {
      if (args.size() != 1 || !parseInt(args[0], 0, 100000000, s.a)) return fail("wait needs milliseconds");
      s.kind = Step::Wait;
      steps.push_back(s);
    } else if (cmd == "down" || cmd == "move" || cmd == "up" || cmd == "tap") {
      if (args.size() != 2 || !parseInt(args[0], -32768, 32767, s.a) || !parseInt(args[1], -32768, 32767, s.b))
        return fail("a pen command needs x and y");
      // "tap 5 7" becomes Down at (5, 7), Wait 20 and Up at (5, 7), the last pushed below with the
      // plain pen commands. All three carry the same line number.
      if (cmd == "tap") {
        s.kind = Step::Down;
        steps.push_back(s);
        steps.push_back(Step{Step::Wait, kTapHoldMs, 0, {}, number});
        s.kind = Step::Up;
      } else {
        s.kind = cmd == "down" ? Step::Down : cmd == "move" ? Step::Move : Step::Up;
      }
      steps.push_back(s);
    } else if (cmd == "key") {
      if (args.size() != 1 || !parseInt(args[0], 1, 0xFFFF, s.a)) return fail("key needs a virtual key from 1 to 65535");
      s.kind = Step::Key;
      steps.push_back(s);
    } else if (cmd == "char") {
      if (args.size() != 1 || !parseInt(args[0], 1, 0xFFFF, s.a)) return fail("char needs a code from 1 to 65535");
      s.kind = Step::Char;
      steps.push_back(s);
    } else if (cmd == "screenshot" || cmd == "record" || cmd == "presents") {
      // The file name is the rest of the raw line rather than args[0], so that spaces inside it
      // survive: "screenshot my shot.png" writes "my shot.png". The command is the line's first
      // word, so the first match is the command itself.
      size_t at = line.find(cmd) + cmd.size();
      std::string path = line.substr(at);
      // On a line with no name the first erase removes everything, and the second then gets npos +
      // 1, which is 0, and erases from the start of an empty string. The check below reports it.
      path.erase(0, path.find_first_not_of(" \t"));
      path.erase(path.find_last_not_of(" \t") + 1);
      if (path.empty()) return fail((cmd + " needs a file").c_str());
      s.kind = cmd == "record" ? Step::Record : cmd == "presents" ? Step::Presents : Step::Screenshot;
      s.path = path;
      steps.push_back(s);
    } else if (cmd == "focus" || cmd == "minimise") {
      if (args.size() != 1 || !parseInt(args[0], 0, 1, s.a)) return fail("focus and minimise need 0 or 1");
      s.kind = cmd == "focus" ? Step::Focus : Step::Minimise;
      steps.push_back(s);
    } else if (cmd == "quit") {
      if (!args.empty()) return fail("quit takes nothing");
      s.kind = Step::Quit;
      steps.push_back(s);
    } else {
      return fail("unknown command");
    }
  }
  return true;
}

// The recording's format: the sound output's when it is open at the start, else 22050 Hz stereo
// 16-bit (the mixer's own).
struct RecordFormat {
  int rate = 22050;
  int channels = 2;
  int bits = 16;
  // Bytes in one frame, a sample for each channel: 2 channels of 16 bits give 4.
  int blockAlign() const { return channels * bits / 8; }
};
// Fixed when a recording starts. The file has one header, so all its samples must keep to this
// format even if the output is closed and opened again.
RecordFormat g_recordFormat;

// A 44-byte PCM WAV header for `dataBytes` bytes of samples.
void writeWavHeader(FILE* f, const RecordFormat& fmt, uint32_t dataBytes) {
  uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  // The RIFF size leaves out its own 8 leading bytes: 44 - 8 = 36, plus the samples.
  wce::putLE32(h + 4, 36 + dataBytes);
  wce::putLE32(h + 16, 16);
  // Format tag 1 is uncompressed PCM.
  wce::putLE16(h + 20, 1);
  wce::putLE16(h + 22, uint16_t(fmt.channels));
  wce::putLE32(h + 24, uint32_t(fmt.rate));
  // Bytes a second: 22050 frames of 4 bytes give 88200.
  wce::putLE32(h + 28, uint32_t(fmt.rate * fmt.blockAlign()));
  wce::putLE16(h + 32, uint16_t(fmt.blockAlign()));
  wce::putLE16(h + 34, uint16_t(fmt.bits));
  std::memcpy(h + 36, "data", 4);
  wce::putLE32(h + 40, dataBytes);
  // The header is rewritten in place as the data grows; going back to the end lets the next
  // samples be appended.
  std::fseek(f, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof h, f);
  std::fseek(f, 0, SEEK_END);
}

// Only closes the file: recordUpToNow has already brought the header up to date after the last
// samples it wrote.
void stopRecording() {
  if (st().record != nullptr) std::fclose(st().record);
  st().record = nullptr;
}

void startRecording(const std::string& path, int line) {
  // An earlier recording ends here even if the new file then cannot be opened.
  stopRecording();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "glintfall2: script line %d: cannot write %s\n", line, path.c_str());
    return;
  }
  RecordFormat fmt;
  if (audioIsOpen()) fmt = RecordFormat{audioRate(), audioChannels(), audioBits()};
  g_recordFormat = fmt;
  st().record = f;
  // Samples are counted from this moment, so sound from before the record step is not in the file.
  st().recordStart = st().clock;
  st().recordFrames = 0;
  st().recordDataBytes = 0;
  // Reserves the 44 bytes ahead of the samples, with a data size of 0 until the first pull.
  writeWavHeader(f, fmt, 0);
}

// Pulls the sound output up to the clock, a driver's period at a time, so that the program's
// buffers come back and are refilled as they would on a device.
void recordUpToNow() {
  State& s = st();
  if (s.record == nullptr) return;
  const RecordFormat fmt = g_recordFormat;
  // A closed output is no reason to stop: the gap is filled with silence below. One opened again
  // in another format cannot share the header.
  if (audioIsOpen() && (audioRate() != fmt.rate || audioChannels() != fmt.channels || audioBits() != fmt.bits)) {
    std::fprintf(stderr, "glintfall2: the sound output changed its format; the recording ends here\n");
    stopRecording();
    return;
  }
  // Worked out from the start of the recording each time, so that rounding down never adds up: at
  // 22050 Hz 1 ms gives 22 frames, but 20 ms gives 441 and not 440.
  const uint64_t due = (s.clock - s.recordStart) * uint64_t(fmt.rate) / 1000;
  if (s.recordFrames >= due) return;
  constexpr uint64_t kPeriod = 1024;
  // The byte limit keeps the count and the sizes in the header within 32 bits; past it the
  // recording grows no further.
  while (s.recordFrames < due && s.recordDataBytes < 0x7FF00000u) {
    // 3000 frames due are pulled as 1024, 1024 and 952.
    const int frames = int(std::min(kPeriod, due - s.recordFrames));
    const int bytes = frames * fmt.blockAlign();
    std::vector<uint8_t> out = pullAudio(bytes);
    // pullAudio returns nothing while the output is closed. Silence is the middle value 0x80 in
    // 8-bit WAV, whose samples are unsigned, and 0 in 16-bit.
    if (int(out.size()) != bytes) out.assign(size_t(bytes), fmt.bits == 8 ? 0x80 : 0);
    std::fwrite(out.data(), 1, out.size(), s.record);
    s.recordFrames += uint64_t(frames);
    s.recordDataBytes += uint32_t(bytes);
  }
  // Updating the header and flushing after every catch-up leaves a playable file even if the
  // program ends without stopping the recording.
  writeWavHeader(s.record, fmt, s.recordDataBytes);
  std::fflush(s.record);
}

// Appends "PRESENTS PIXELS LARGEST" to the file: the presents so far, the pixels they showed, and
// the most pixels one present showed since the previous line.
void writePresents(const std::string& path, int line) {
  int presents;
  uint64_t pixels, largest;
  {
    std::lock_guard<std::mutex> lock(st().mutex);
    presents = st().presents;
    pixels = st().presentedPixels;
    largest = st().largestPresent;
    // Starts a new measuring span for the next line; the presents and pixels go on adding up.
    st().largestPresent = 0;
  }
  FILE* f = std::fopen(path.c_str(), "a");
  if (f == nullptr) {
    std::fprintf(stderr, "glintfall2: script line %d: cannot write %s\n", line, path.c_str());
    return;
  }
  std::fprintf(f, "%d %llu %llu\n", presents, static_cast<unsigned long long>(pixels),
               static_cast<unsigned long long>(largest));
  std::fclose(f);
}

// Runs the script's steps that are due; returns when it waits or has ended.
void runScript() {
  // Each turn takes one step under the lock and carries it out with the lock released, because
  // savePng, writePresents and wake take the same mutex, which cannot be locked twice by one
  // thread.
  for (;;) {
    Step s;
    bool ended = false;
    {
      std::lock_guard<std::mutex> lock(st().mutex);
      if (!st().running || st().clock < st().resumeAt) return;
      // Running out of steps closes the window just as quit does, so a script need not end with
      // quit.
      if (st().next >= st().steps.size()) {
        st().running = false;
        ended = true;
      } else {
        s = st().steps[st().next++];
      }
    }
    if (ended) {
      inputClose();
      return;
    }
    switch (s.kind) {
      case Step::Wait: {
        std::lock_guard<std::mutex> lock(st().mutex);
        // Counted from the clock as it stands now, not from when the step fell due. The next turn
        // of the loop then returns, unless the wait was 0.
        st().resumeAt = st().clock + uint64_t(s.a);
        break;
      }
      case Step::Down:
        // Remembered so that the moves that follow are sent as a drag until the Up.
        st().held = MK_LBUTTON;
        inputPointer(WM_LBUTTONDOWN, s.a, s.b, MK_LBUTTON);
        break;
      case Step::Move:
        inputPointer(WM_MOUSEMOVE, s.a, s.b, st().held);
        break;
      case Step::Up:
        st().held = 0;
        inputPointer(WM_LBUTTONUP, s.a, s.b, 0);
        break;
      case Step::Key:
        // Press and release come at the same clock time; unlike a tap there is no hold between
        // them.
        inputKey(true, s.a);
        inputKey(false, s.a);
        break;
      case Step::Char:
        inputChar(char16_t(s.a));
        break;
      case Step::Screenshot: {
        std::string error;
        // A failed screenshot is reported and the script goes on.
        if (!savePng(s.path, error))
          std::fprintf(stderr, "glintfall2: script line %d: %s\n", s.line, error.c_str());
        break;
      }
      case Step::Focus:
        inputFocus(s.a != 0);
        break;
      case Step::Minimise:
        inputMinimised(s.a != 0);
        break;
      case Step::Record:
        startRecording(s.path, s.line);
        break;
      case Step::Presents:
        writePresents(s.path, s.line);
        break;
      case Step::Quit: {
        {
          std::lock_guard<std::mutex> lock(st().mutex);
          // Steps after the quit are not run.
          st().running = false;
        }
        inputClose();
        return;
      }
    }
  }
}

// Backend entries.

bool init(const DeviceOptions&) { return true; }
void shutdown() {}

// The size is ignored: the frame takes its dimensions from what is presented. A new window starts
// hidden until showWindow.
bool createWindow(int, int, const std::u16string& title) {
  std::lock_guard<std::mutex> lock(st().mutex);
  st().window = true;
  st().visible = false;
  st().title = title;
  return true;
}

void destroyWindow() {
  std::lock_guard<std::mutex> lock(st().mutex);
  // The title and the last frame stay readable after the window is gone.
  st().window = st().visible = false;
}

void showWindow(bool visible) {
  std::lock_guard<std::mutex> lock(st().mutex);
  st().visible = visible;
}

void raiseWindow() {
  std::lock_guard<std::mutex> lock(st().mutex);
  ++st().raised;
}

// Copies the changed rectangles into the kept frame. stride is in bytes and must hold at least
// width 16-bit pixels; a call that breaks this or brings no rectangles is not counted as a
// present.
void present(const uint16_t* pixels, int width, int height, int stride, const ScreenRect* rects, int count) {
  if (pixels == nullptr || width <= 0 || height <= 0 || stride < width * 2 || count <= 0) return;
  std::lock_guard<std::mutex> lock(st().mutex);
  State& s = st();
  // After a change of size the old pixels no longer sit at the right offsets, so the whole picture
  // is copied instead of the rectangles.
  const bool resized = s.frameWidth != width || s.frameHeight != height;
  s.frame.resize(size_t(width) * size_t(height));
  auto copy = [&](int x, int y, int w, int h) {
    for (int row = y; row < y + h; ++row) {
      const auto* in = reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(pixels) + size_t(row) * size_t(stride));
      std::copy_n(in + x, w, s.frame.begin() + ptrdiff_t(size_t(row) * size_t(width) + size_t(x)));
    }
  };
  uint64_t shown = 0;
  if (resized) copy(0, 0, width, height);
  for (int i = 0; i < count; ++i) {
    // Cuts the rectangle to the picture: x = -5 with width 20 becomes x = 0 with width 15.
    const int x = std::max(rects[i].x, 0), y = std::max(rects[i].y, 0);
    const int w = std::min(rects[i].x + rects[i].width, width) - x, h = std::min(rects[i].y + rects[i].height, height) - y;
    if (w <= 0 || h <= 0) continue;
    if (!resized) copy(x, y, w, h);
    // Counts what the caller asked to show, even when a change of size copied everything;
    // overlapping rectangles count twice.
    shown += uint64_t(w) * uint64_t(h);
  }
  s.frameWidth = width;
  s.frameHeight = height;
  ++s.presents;
  s.presentedPixels += shown;
  s.largestPresent = std::max(s.largestPresent, shown);
}

void pumpEvents(uint32_t timeoutMs) {
  // Before the script, so that a running recording is brought up to the clock before a due step
  // can stop or replace it.
  recordUpToNow();
  runScript();
  // A poll neither moves the clock nor uses up a pending wake.
  if (timeoutMs == 0) return;
  std::unique_lock<std::mutex> lock(st().mutex);
  if (st().woken) {
    st().woken = false;
    return;
  }
  // Waiting is the clock jumping to the next thing due: the script's next step or the timer.
  if (st().running) {
    // At clock 100 with the next step due at 150, a timeout of 30 moves the clock to 130 and an
    // endless wait moves it to 150. The step itself runs at the next call.
    uint64_t target = st().resumeAt;
    if (timeoutMs != kWaitForever) target = std::min<uint64_t>(target, st().clock + timeoutMs);
    // The clock must not go backwards when the step is already due.
    if (target > st().clock) st().clock = target;
    return;
  }
  if (timeoutMs != kWaitForever) {
    st().clock += timeoutMs;
    return;
  }
  // With no script and no timeout nothing in virtual time can end the wait, so the thread really
  // blocks until another one calls wake. The condition guards against spurious wakeups.
  st().wakeup.wait(lock, [] { return st().woken; });
  st().woken = false;
}

void wake() {
  std::lock_guard<std::mutex> lock(st().mutex);
  // Set under the lock, so it cannot fall between the waiter's check and its sleep.
  st().woken = true;
  st().wakeup.notify_all();
}

uint64_t ticks() { return st().clock; }
// Returns at once. Script steps and recording that fall due in the skipped time catch up at the
// next pumpEvents.
void sleepMs(uint32_t ms) { st().clock += ms; }

int audioDevices() { return 1; }

bool audioOpen(int rate, int channels, int bits, AudioPull pull, void* context) {
  std::lock_guard<std::mutex> lock(st().audioMutex);
  // One output at a time: a second open fails until audioClose, and a null callback is refused
  // because null marks the output as closed.
  if (st().pull != nullptr || pull == nullptr) return false;
  st().pull = pull;
  st().pullContext = context;
  st().rate = rate;
  st().channels = channels;
  st().bits = bits;
  return true;
}

void audioClose() {
  // pullAudio holds this lock during the callback, so once this function returns the callback is
  // not running and its context may be freed.
  std::lock_guard<std::mutex> lock(st().audioMutex);
  st().pull = nullptr;
  st().pullContext = nullptr;
}

int messageBox(const std::u16string& title, const std::u16string& text, int count, const char* const* labels,
               BoxIcon icon) {
  std::lock_guard<std::mutex> lock(st().mutex);
  // With no answer queued the box returns 0; it never waits for one.
  MessageBoxShown shown{title, text, {}, icon, 0};
  for (int i = 0; i < count; ++i) shown.buttons.push_back(labels[i]);
  if (!st().answers.empty()) {
    shown.answer = st().answers.front();
    st().answers.pop_front();
  }
  st().boxes.push_back(shown);
  // A program played by a script has no one to see its boxes: they go to standard error, so that
  // whoever runs the script reads what the player would have been told.
  if (!st().steps.empty())
    std::fprintf(stderr, "glintfall2: message box \"%s\": %s\n", toUtf8(title).c_str(), toUtf8(text).c_str());
  return shown.answer;
}

// The table through which the platform layer reaches the functions above; reset installs it and
// headlessBackend hands it out.
Backend g_backend = {
    .name = "headless",
    .init = init,
    .shutdown = shutdown,
    .createWindow = createWindow,
    .destroyWindow = destroyWindow,
    .showWindow = showWindow,
    .raiseWindow = raiseWindow,
    .present = present,
    .pumpEvents = pumpEvents,
    .wake = wake,
    .ticks = ticks,
    .sleep = sleepMs,
    .audioDevices = audioDevices,
    .audioOpen = audioOpen,
    .audioClose = audioClose,
    .messageBox = messageBox,
};

}  // namespace

// Puts the backend and the emulated system back to their starting state, with headless forced on
// whatever the options say.
void reset(const DeviceOptions& options) {
  DeviceOptions o = options;
  o.headless = true;
  setDeviceOptions(o);
  setBackend(&g_backend);
  resetDeviceIdentity();
  stopRecording();
  // Called before either lock is taken, since backend entries such as destroyWindow lock the same
  // mutexes, and before the state is cleared, so that nothing such entries change outlives the
  // reset.
  win::resetAll();
  win::clearRecordedCalls();
  {
    // This lock is released before the other is taken, so the two are never held together here.
    std::lock_guard<std::mutex> lock(st().audioMutex);
    st().pull = nullptr;
    st().pullContext = nullptr;
    st().rate = st().channels = st().bits = 0;
  }
  std::lock_guard<std::mutex> lock(st().mutex);
  State& s = st();
  s.clock = 0;
  s.woken = s.window = s.visible = s.running = false;
  s.title.clear();
  s.raised = s.frameWidth = s.frameHeight = s.presents = 0;
  s.presentedPixels = s.largestPresent = 0;
  s.frame.clear();
  s.answers.clear();
  s.boxes.clear();
  s.steps.clear();
  s.next = 0;
  s.resumeAt = 0;
  s.held = 0;
}

uint64_t now() { return st().clock; }
// Moves only the clock; due script steps wait for the next pumpEvents.
void advance(uint64_t ms) { st().clock += ms; }

void penDown(int x, int y) { inputPointer(WM_LBUTTONDOWN, x, y, MK_LBUTTON); }
// The caller gives the buttons; the script's held flag is not consulted.
void penMove(int x, int y, WPARAM buttons) { inputPointer(WM_MOUSEMOVE, x, y, buttons); }
void penUp(int x, int y) { inputPointer(WM_LBUTTONUP, x, y, 0); }
void key(int vk) {
  inputKey(true, vk);
  inputKey(false, vk);
}
void keyDown(int vk) { inputKey(true, vk); }
void keyUp(int vk) { inputKey(false, vk); }
void character(char16_t c) { inputChar(c); }
void composition(const std::u16string& text) { inputComposition(text); }
void commit(const std::u16string& text) { inputCommit(text); }
void focus(bool gained) { inputFocus(gained); }
void minimise(bool minimised) { inputMinimised(minimised); }
void closeWindow() { inputClose(); }

bool windowExists() {
  std::lock_guard<std::mutex> lock(st().mutex);
  return st().window;
}
bool windowVisible() {
  std::lock_guard<std::mutex> lock(st().mutex);
  return st().window && st().visible;
}
std::u16string windowTitle() {
  std::lock_guard<std::mutex> lock(st().mutex);
  return st().title;
}
int raiseCount() {
  std::lock_guard<std::mutex> lock(st().mutex);
  return st().raised;
}

int presentCount() {
  std::lock_guard<std::mutex> lock(st().mutex);
  return st().presents;
}
uint64_t presentedPixels() {
  std::lock_guard<std::mutex> lock(st().mutex);
  return st().presentedPixels;
}
int frameWidth() { return st().frameWidth; }
int frameHeight() { return st().frameHeight; }
uint16_t pixel(int x, int y) {
  std::lock_guard<std::mutex> lock(st().mutex);
  // Outside the frame, or before the first present, the result is 0, the same as a black pixel.
  if (x < 0 || y < 0 || x >= st().frameWidth || y >= st().frameHeight) return 0;
  return st().frame[size_t(y) * size_t(st().frameWidth) + size_t(x)];
}
// The live vector and not a copy: a later present or reset changes it under the reference.
const std::vector<uint16_t>& frame() { return st().frame; }

bool savePng(const std::string& path, std::string& error) {
  std::vector<uint16_t> pixels;
  int w, h;
  {
    // Works on a copy, so that encoding and writing the file do not hold up present.
    std::lock_guard<std::mutex> lock(st().mutex);
    pixels = st().frame;
    w = st().frameWidth;
    h = st().frameHeight;
  }
  // Checked before the file is opened, so an existing file at the path is not emptied for nothing.
  if (w == 0 || h == 0) {
    error = "no frame has been presented";
    return false;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    error = "cannot write " + path;
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // Allocated before setjmp, so that a long jump does not pass over its construction and its
  // memory is still freed on return.
  std::vector<png_byte> row(size_t(w) * 3);
  // Volatile: libpng reports a failed write by a long jump back into the setjmp below, and a
  // register copy of the flag would not survive it.
  volatile bool ok = png != nullptr && info != nullptr;
  // A libpng error in the block below lands here a second time with a non-zero value; the block is
  // then skipped and the clean-up still runs.
  if (ok && setjmp(png_jmpbuf(png)) != 0) ok = false;
  if (ok) {
    png_init_io(png, f);
    png_set_compression_level(png, 1);  // screenshots are many and short-lived: speed over size
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        uint16_t p = pixels[size_t(y) * size_t(w) + size_t(x)];
        unsigned r = p >> 11, g = (p >> 5) & 0x3F, b = p & 0x1F;
        // Widen each field by repeating its top bits, so that white stays 255.
        row[size_t(x) * 3] = png_byte((r << 3) | (r >> 2));
        // Green has 6 bits, so it moves up by 2 and repeats its top 2: 63 gives 252 + 3 = 255, and
        // 32 gives 128 + 2 = 130.
        row[size_t(x) * 3 + 1] = png_byte((g << 2) | (g >> 4));
        row[size_t(x) * 3 + 2] = png_byte((b << 3) | (b >> 2));
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr);
  // Buffered data may reach the disk only now, so a full disk can show up first in fclose.
  if (std::fclose(f) != 0) ok = false;
  if (!ok) error = "cannot write " + path;
  return ok;
}

bool audioIsOpen() {
  std::lock_guard<std::mutex> lock(st().audioMutex);
  return st().pull != nullptr;
}
// These three keep the last opened format after audioClose, so ask audioIsOpen first, as
// startRecording does.
int audioRate() { return st().rate; }
int audioChannels() { return st().channels; }
int audioBits() { return st().bits; }

// Runs the program's callback on the calling thread, with the audio lock held, for exactly the
// bytes asked for. An empty result means that the output is closed or bytes is not positive.
std::vector<uint8_t> pullAudio(int bytes) {
  std::lock_guard<std::mutex> lock(st().audioMutex);
  if (st().pull == nullptr || bytes <= 0) return {};
  // Zeroed first, so that whatever the callback leaves unwritten reads as 0.
  std::vector<uint8_t> out(size_t(bytes), 0);
  st().pull(st().pullContext, out.data(), bytes);
  return out;
}

void answerMessageBox(int buttonIndex) {
  std::lock_guard<std::mutex> lock(st().mutex);
  st().answers.push_back(buttonIndex);
}

const std::vector<MessageBoxShown>& messageBoxes() { return st().boxes; }

std::vector<win::RecordedCall> recordedCalls() { return win::recordedCalls(); }
void clearRecordedCalls() { win::clearRecordedCalls(); }

bool setScript(const std::string& text, std::string& error) {
  std::vector<Step> steps;
  // A script with an error leaves the one already set as it was.
  if (!parseScript(text, steps, error)) return false;
  std::lock_guard<std::mutex> lock(st().mutex);
  st().steps = std::move(steps);
  st().next = 0;
  // Makes the first step due at the next pumpEvents. A text without any steps still counts as
  // running, and that call then closes the window.
  st().resumeAt = st().clock;
  st().running = true;
  return true;
}

bool loadScript(const std::string& path, std::string& error) {
  // Binary mode keeps the text as it is; parseScript deals with the carriage returns.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the script " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return setScript(text.str(), error);
}

bool scriptRunning() {
  std::lock_guard<std::mutex> lock(st().mutex);
  // Stays true after the last step has been taken, until runScript finds none left; a quit ends it
  // at once.
  return st().running;
}

}  // namespace wce::headless

namespace wce {
Backend* headlessBackend() { return &headless::g_backend; }
}  // namespace wce
