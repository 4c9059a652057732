// The emulated device's command line: the options that are taken, the lines that are refused, and
// the program's usage message and exit code 2 for an unknown option.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "backend.h"

namespace {
bool parse(std::vector<const char*> args, wce::DeviceOptions& o, std::string& error) {
  // The parser gets a full argv, so the program's name goes in front. args is a copy: the caller's
  // table, and the args[0] in its failure text, stay as written.
  args.insert(args.begin(), "glintfall2");
  return wce::parseDeviceOptions(int(args.size()), args.data(), o, error);
}
}  // namespace

// Every row states the whole result, so options that were not given are checked for their defaults
// as well: 240x320, no smartphone, not headless, scale 0 and no script.
TEST(DeviceOptions, GoodCommandLines) {
  struct Case {
    std::vector<const char*> args;
    int w, h;
    bool smartphone, headless;
    int scale;
    std::string script;
  } cases[] = {
      {{}, 240, 320, false, false, 0, ""},
      {{"--screen", "240x240"}, 240, 240, false, false, 0, ""},
      {{"--screen", "320x240"}, 320, 240, false, false, 0, ""},
      {{"--screen", "320x320"}, 320, 320, false, false, 0, ""},
      {{"--screen", "480x640"}, 480, 640, false, false, 0, ""},
      {{"--screen", "640x480"}, 640, 480, false, false, 0, ""},
      {{"--screen", "480x800"}, 480, 800, false, false, 0, ""},
      {{"--screen", "800x480"}, 800, 480, false, false, 0, ""},
      {{"--screen", "240x400"}, 240, 400, false, false, 0, ""},
      {{"--screen", "400x240", "--smartphone"}, 400, 240, true, false, 0, ""},
      {{"--scale", "1"}, 240, 320, false, false, 1, ""},
      {{"--scale", "16", "--headless"}, 240, 320, false, true, 16, ""},
      {{"--headless", "--script", "run.txt"}, 240, 320, false, true, 0, "run.txt"},
      {{"--script", "run.txt", "--headless", "--screen", "240x320"}, 240, 320, false, true, 0, "run.txt"},
  };
  for (const Case& c : cases) {
    // A fresh object for each row, since a value left from the row before could hide an option
    // that was not taken.
    wce::DeviceOptions o;
    std::string error;
    ASSERT_TRUE(parse(c.args, o, error)) << error;
    EXPECT_EQ(o.screenWidth, c.w);
    EXPECT_EQ(o.screenHeight, c.h);
    EXPECT_EQ(o.smartphone, c.smartphone);
    EXPECT_EQ(o.headless, c.headless);
    EXPECT_EQ(o.scale, c.scale);
    EXPECT_EQ(o.script, c.script);
  }
}

TEST(DeviceOptions, BadCommandLinesAreRefused) {
  // Among these are missing values, a size not on the list, a capital X, trailing characters,
  // scales just outside 1 to 16, a number too large for an integer, a script without --headless
  // and an empty script name.
  std::vector<std::vector<const char*>> cases = {
      {"--screen"},          {"--screen", "241x320"}, {"--screen", "320X240"}, {"--screen", "240x320x"},
      {"--screen", "0x0"},   {"--scale"},             {"--scale", "0"},        {"--scale", "17"},
      {"--scale", "2x"},     {"--scale", "-1"},       {"--scale", "99999999999999999999"},
      {"--script", "a.txt"}, {"--headless", "--script"}, {"--headless", "--script", ""},
      {"--help"},            {"-h"},                  {"game.sav"},            {"--headless=1"},
  };
  for (auto& args : cases) {
    wce::DeviceOptions o;
    // 42 is outside the accepted scales, so finding it afterwards means that the parser did not
    // write the field, not even with its default.
    o.scale = 42;
    std::string error;
    EXPECT_FALSE(parse(args, o, error)) << args[0];
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(o.scale, 42);  // nothing is half-set
  }
}

TEST(DeviceOptions, TheProgramRefusesAnUnknownOptionWithUsageAndCode2) {
  std::string program = std::string(GLINTFALL_BINARY_DIR) + "/glintfall2";
  std::string out = std::string(GLINTFALL_BINARY_DIR) + "/options-test-usage.txt";
  // std::system returns a wait status, not the exit code, hence the two macros below. The error
  // stream goes to a file so that its text can be read back.
  int status = std::system((program + " --fullscreen 2>" + out + " >/dev/null").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  FILE* f = std::fopen(out.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char buf[512] = {};
  // One byte less than the buffer is read; the text is then built from the count, so it needs no
  // terminator.
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  std::string text(buf, n);
  // The message has to name the option that was refused, not just show the usage.
  EXPECT_NE(text.find("--fullscreen"), std::string::npos);
  EXPECT_NE(text.find("usage:"), std::string::npos);
}
