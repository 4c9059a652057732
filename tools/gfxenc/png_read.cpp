// PNG input of the tool, through libpng's simplified reader.
#include <png.h>

#include "gfxenc.h"

namespace gfxenc {

// Loads a PNG as 8-bit RGBA rows without padding; width and height are set only on success.
bool readPng(const std::string& path, std::vector<uint8_t>& rgba, int& width, int& height,
             std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    if (error) *error = path + ": " + image.message;
    return false;
  }
  // Must be set before the size is computed: PNG_IMAGE_SIZE depends on the format, and libpng
  // converts any PNG to it.
  image.format = PNG_FORMAT_RGBA;
  rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    if (error) *error = path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  width = int(image.width);
  height = int(image.height);
  return true;
}

}  // namespace gfxenc
