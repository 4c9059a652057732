// The pictures that one manifest entry makes for one screen mode.
#pragma once

#include "manifest.h"

namespace rescomp {

struct Picture {
  uint16_t id;
  Image img;
};

// The natural width of a space in a bitmap font drawn for one mode (the game's layout tables
// give the font manager its space width).
struct FontSpace {
  uint16_t base;
  int width;
};

bool buildItem(const Manifest& m, const Item& item, const Mode& mode, std::vector<Picture>& out, std::string& error,
               std::vector<FontSpace>* spaces = nullptr);

}  // namespace rescomp
