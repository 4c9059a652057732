// The headless backend: waiting for a timer moves the virtual clock, the input script drives the
// pen, keys, focus and minimising and refuses bad lines by number, the frame reads back and saves
// as PNG, the sound output is recorded along the clock, and a test pulls what the program plays.
#include <png.h>

#include <cstdio>

#include "byte_order.h"
#include "window_fixture.h"

namespace {
// Runs the program's loop until it quits, as WinMain would.
void runLoop() {
  // The loop ends on WM_QUIT (0) and on an error (-1) alike. The guard stops it after 100000
  // messages, so a program that does not quit shows up as failed expectations instead of a hang.
  MSG msg;
  int guard = 0;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0 && ++guard < 100000) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Returns the rows tightly packed, three bytes a pixel. The result is empty when the file cannot
// be opened or is not 8-bit RGB; in the second case w and h are still set.
std::vector<uint8_t> readPng(const std::string& path, int& w, int& h) {
  std::vector<uint8_t> rgb;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return rgb;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back to this point with a non-zero value, which skips the
  // reading and goes on to the clean-up.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_read_info(png, info);
    w = int(png_get_image_width(png, info));
    h = int(png_get_image_height(png, info));
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB && png_get_bit_depth(png, info) == 8) {
      rgb.resize(size_t(w) * size_t(h) * 3);
      for (int y = 0; y < h; ++y) png_read_row(png, rgb.data() + size_t(y) * size_t(w) * 3, nullptr);
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return rgb;
}
}  // namespace

TEST_F(WindowTest, WaitingForATimerMovesTheClockToItsDeadline) {
  HWND w = open();
  // Empties the queue of what opening the window left there, so the next message can only be the
  // timer's.
  drain();
  SetTimer(w, 1, 250, nullptr);
  MSG msg;
  ASSERT_GT(GetMessageW(&msg, nullptr, 0, 0), 0);
  EXPECT_EQ(msg.message, UINT(WM_TIMER));
  EXPECT_EQ(wce::headless::now(), 250u);
  // Sleeping moves the virtual clock as well: 250 + 40 = 290.
  wce::backend().sleep(40);
  EXPECT_EQ(wce::headless::now(), 290u);
}

TEST_F(WindowTest, ScriptDrivesPenAndKeysOnTheClockThenCloses) {
  std::string error;
  // Comments, blank lines and lines ending in CR LF are all accepted. Only the waits and the tap
  // take time on the clock.
  ASSERT_TRUE(wce::headless::setScript("# a tap, then Enter\n"
                                       "wait 50\r\n"
                                       "tap 5 6\n"
                                       "\n"
                                       "key 13\n"
                                       "char 65\n"
                                       "wait 100\n"
                                       "down 1 2\nmove 3 4\nup 3 4\n",
                                       error))
      << error;
  HWND w = open();
  MoveWindow(w, 0, 0, 240, 320, FALSE);
  // The timer gives the loop a deadline to wait for, and each such wait moves the clock towards
  // the script's next step.
  SetTimer(w, 1, 10, nullptr);
  runLoop();
  EXPECT_FALSE(IsWindow(w));
  std::vector<std::pair<UINT, uint64_t>> input;
  // Leaves out the messages that timing and painting cause, so that the list holds only what the
  // script and the window's opening and closing produce.
  for (auto& s : seen())
    if (s.message != WM_TIMER && s.message != WM_PAINT && s.message != WM_SIZE && s.message != WM_CREATE)
      input.emplace_back(s.message, s.at);
  using P = std::pair<UINT, uint64_t>;
  // The tap holds the pen down for 20 ms, from 50 to 70, and the keys follow at 70. The wait of
  // 100 puts the last stroke at 170, where the end of the script closes the window. The messages
  // must match in order as well as in time.
  EXPECT_EQ(input, (std::vector<P>{P{WM_ACTIVATE, 0}, P{WM_SETFOCUS, 0}, P{WM_LBUTTONDOWN, 50}, P{WM_LBUTTONUP, 70},
                                   P{WM_KEYDOWN, 70}, P{WM_CHAR, 70}, P{WM_KEYUP, 70}, P{WM_CHAR, 70},
                                   P{WM_LBUTTONDOWN, 170}, P{WM_MOUSEMOVE, 170}, P{WM_LBUTTONUP, 170}, P{WM_CLOSE, 170},
                                   P{WM_ACTIVATE, 170}, P{WM_KILLFOCUS, 170}, P{WM_DESTROY, 170}}));
  EXPECT_FALSE(wce::headless::scriptRunning());
}

TEST(HeadlessScript, BadLinesAreRefusedWithTheirNumber) {
  struct Case {
    const char* text;
    const char* where;
  } cases[] = {
      {"wait\n", "line 1"},          {"wait 10\nwait -5\n", "line 2"}, {"tap 1\n", "line 1"},
      {"key 0\n", "line 1"},         {"char 65536\n", "line 1"},      {"jump 1 2\n", "line 1"},
      {"\n\nscreenshot\n", "line 3"}, {"quit now\n", "line 1"},       {"move 1 2 3\n", "line 1"},
      {"down 40000 1\n", "line 1"},  {"wait 1x\n", "line 1"},        {"focus 2\n", "line 1"},
      {"minimise\n", "line 1"},      {"wait 5\nrecord\n", "line 2"},
  };
  for (const Case& c : cases) {
    wce::headless::reset();
    std::string error;
    EXPECT_FALSE(wce::headless::setScript(c.text, error)) << c.text;
    EXPECT_NE(error.find(c.where), std::string::npos) << error;
    // A script is refused as a whole: a good first line, as in the last case, does not start it.
    EXPECT_FALSE(wce::headless::scriptRunning());
  }
  std::string error;
  EXPECT_FALSE(wce::headless::loadScript("/nonexistent/script.txt", error));
}

TEST_F(WindowTest, TheFrameIsReadableAndTheScriptSavesItAsPng) {
  const int w = 4, h = 2;
  // Red, green, blue, white; then a row padded to a wider stride.
  uint16_t pixels[2][6] = {{0xF800, 0x07E0, 0x001F, 0xFFFF, 0xDEAD, 0xBEEF}, {0x0000, 0x8410, 0x0821, 0x1234, 0, 0}};
  const wce::ScreenRect all{0, 0, w, h};
  // The stride is in bytes: six units of two bytes make 12, though only four pixels of each row
  // belong to the frame. Reading rows as 4 wide would pull the padding into the second row.
  wce::backend().present(&pixels[0][0], w, h, 12, &all, 1);
  EXPECT_EQ(wce::headless::presentCount(), 1);
  EXPECT_EQ(wce::headless::pixel(3, 0), 0xFFFF);
  EXPECT_EQ(wce::headless::pixel(3, 1), 0x1234);
  EXPECT_EQ(wce::headless::pixel(4, 0), 0);  // outside the frame
  std::string path = std::string(GLINTFALL_BINARY_DIR) + "/headless-test-frame.png";
  // A picture left by an earlier run must not pass for this one.
  std::remove(path.c_str());
  std::string error;
  ASSERT_TRUE(wce::headless::setScript("screenshot " + path + "\n", error));
  open();
  runLoop();
  int pw = 0, ph = 0;
  std::vector<uint8_t> rgb = readPng(path, pw, ph);
  ASSERT_EQ(pw, w);
  ASSERT_EQ(ph, h);
  // The size also confirms that the file is 8-bit RGB, since readPng returns nothing for other
  // formats.
  ASSERT_EQ(rgb.size(), size_t(w * h * 3));
  EXPECT_EQ(std::vector<uint8_t>(rgb.begin(), rgb.begin() + 12),
            (std::vector<uint8_t>{255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}));
  // Channels are widened to the full 8 bits. 0x8410 holds 16, 32 and 16 in its 5, 6 and 5 bits,
  // which become 132, 130 and 132, while the largest values above become 255.
  EXPECT_EQ(std::vector<uint8_t>(rgb.begin() + 12, rgb.begin() + 18), (std::vector<uint8_t>{0, 0, 0, 132, 130, 132}));
}

TEST_F(WindowTest, ScriptTakesTheFocusAwayAndMinimisesTheWindow) {
  std::string error;
  ASSERT_TRUE(wce::headless::setScript("wait 10\nfocus 0\nwait 10\nfocus 1\nwait 10\nminimise 1\nwait 10\nminimise 0\n",
                                       error))
      << error;
  open();
  runLoop();
  std::vector<std::pair<WPARAM, uint64_t>> activations;
  for (auto& s : seen())
    if (s.message == WM_ACTIVATE && s.at < 40) activations.emplace_back(LOWORD(s.wParam), s.at);
  using A = std::pair<WPARAM, uint64_t>;
  EXPECT_EQ(activations, (std::vector<A>{A{WA_ACTIVE, 0}, A{WA_INACTIVE, 10}, A{WA_ACTIVE, 20}, A{WA_INACTIVE, 30}}));
}

namespace {
// Writes a rising 16-bit ramp whose position lives in the caller's counter, so a lost, repeated or
// reordered pull shows as a break in the numbers. The mask keeps samples from going negative, and
// an odd last byte is left alone.
void rampPull(void* context, uint8_t* out, int bytes) {
  int& n = *static_cast<int*>(context);
  for (int i = 0; i + 1 < bytes; i += 2, ++n) wce::putLE16(out + i, uint16_t(n & 0x7FFF));
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) { return wce::getLE32(b.data() + at); }
}  // namespace

// The recording follows the clock: 250 ms at 8000 Hz mono are 2000 frames, all of them pulled
// from the output in order, behind a header that says so.
TEST_F(WindowTest, ScriptRecordsTheSoundOutputAlongTheClock) {
  int counter = 0;
  ASSERT_TRUE(wce::backend().audioOpen(8000, 1, 16, rampPull, &counter));
  std::string path = std::string(GLINTFALL_BINARY_DIR) + "/headless-test-record.wav";
  std::remove(path.c_str());
  std::string error;
  ASSERT_TRUE(wce::headless::setScript("wait 100\nrecord " + path + "\nwait 250\nquit\n", error)) << error;
  HWND w = open();
  SetTimer(w, 1, 10, nullptr);
  runLoop();
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // Well above the expected 44 + 4000 bytes, so a recording that is too long is seen as such and
  // not cut to fit.
  std::vector<uint8_t> wav(100000);
  wav.resize(std::fread(wav.data(), 1, wav.size(), f));
  std::fclose(f);
  // Makes sure the header is there before its fields at 24 (the sample rate) and 40 (the data
  // size) are read.
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(le32(wav, 24), 8000u);
  const uint32_t data = le32(wav, 40);
  EXPECT_EQ(data, 2u * 2000);
  ASSERT_EQ(wav.size(), 44u + data);
  // Frame 0 must be sample 0, so nothing may be pulled from the program during the 100 ms before
  // the recording starts.
  for (uint32_t i = 0; i < data / 2; ++i)
    ASSERT_EQ(wce::getLE16(wav.data() + 44 + 2 * i), i & 0x7FFF) << "frame " << i;
  // The output holds the address of the local counter, so it is closed before the counter goes
  // away.
  wce::backend().audioClose();
}

TEST(HeadlessFrame, SavingWithoutAFrameSaysSo) {
  wce::headless::reset();
  std::string error;
  EXPECT_FALSE(wce::headless::savePng(std::string(GLINTFALL_BINARY_DIR) + "/never.png", error));
  EXPECT_FALSE(error.empty());
}

namespace {
// Each byte is the next number, wrapping after 255. The count goes on from one pull to the next
// through the caller's counter.
void countingPull(void* context, uint8_t* out, int bytes) {
  int& n = *static_cast<int*>(context);
  for (int i = 0; i < bytes; ++i) out[i] = uint8_t(n++);
}
}  // namespace

TEST(HeadlessAudio, TheTestPullsWhatTheProgramGives) {
  wce::headless::reset();
  int counter = 0;
  EXPECT_EQ(wce::backend().audioDevices(), 1);
  ASSERT_TRUE(wce::backend().audioOpen(22050, 1, 16, countingPull, &counter));
  EXPECT_FALSE(wce::backend().audioOpen(22050, 1, 16, countingPull, &counter));  // one output
  EXPECT_EQ(wce::headless::audioRate(), 22050);
  // The argument counts bytes, not samples, and the second pull carries on where the first
  // stopped.
  EXPECT_EQ(wce::headless::pullAudio(4), (std::vector<uint8_t>{0, 1, 2, 3}));
  EXPECT_EQ(wce::headless::pullAudio(2), (std::vector<uint8_t>{4, 5}));
  wce::backend().audioClose();
  EXPECT_FALSE(wce::headless::audioIsOpen());
  // Once closed, a pull gives nothing and does not call the program.
  EXPECT_TRUE(wce::headless::pullAudio(4).empty());
}
