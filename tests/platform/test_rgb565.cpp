// The RGB565 packer: each channel keeps its top bits (5, 6 and 5) in its place, by truncation.
#include <gtest/gtest.h>

#include <cstdint>

#include "rgb565.h"

TEST(Rgb565, KeepsTheTopBitsOfEachChannel) {
  struct Case {
    int r, g, b;
    uint16_t expected;
  };
  const Case cases[] = {
      {0, 0, 0, 0x0000},   {255, 255, 255, 0xFFFF}, {255, 128, 7, 0xFC00},
      {7, 3, 7, 0x0000},   {8, 4, 8, 0x0821},       {128, 128, 128, 0x8410},
      {255, 0, 0, 0xF800}, {0, 255, 0, 0x07E0},     {0, 0, 255, 0x001F},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wce::packRgb565(c.r, c.g, c.b), c.expected) << c.r << "," << c.g << "," << c.b;
}
