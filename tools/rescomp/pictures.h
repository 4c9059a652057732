// The pictures that one manifest entry makes for one screen mode.
#pragma once

#include "manifest.h"

namespace rescomp {

struct Picture {
  uint16_t id;
  Image img;
};

bool buildItem(const Manifest& m, const Item& item, const Mode& mode, std::vector<Picture>& out, std::string& error);

}  // namespace rescomp
