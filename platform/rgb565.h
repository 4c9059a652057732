// The one packer of 8-bit red, green and blue into a 16-bit RGB565 pixel (red in bits 15-11,
// green 10-5, blue 4-0), by truncation, as the screen, the blob and image formats and the
// framework's colours all take it. Header-only, so that the build tools use the same one.
#pragma once

#include <cstdint>

namespace wce {

// Channels 0..255.
constexpr uint16_t packRgb565(int red, int green, int blue) {
  return uint16_t(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
}

}  // namespace wce
