// formc: compiles the form sources of assets/forms/ (XML) into 'aFRM' resources, one file per
// form, and a manifest of "TYPE ID FILE" lines for the resource database. Every field of the
// header is named; numbers are checked against their widths, layout entries against the table,
// and a full-screen chrome gets its 45 bytes of title-bar, background and title-button data.
// Widget records are not compiled: a form that lists widgets is refused.
//
// usage: formc OUTPUT_FOLDER FORM.xml...
#include <tinyxml.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "byte_order.h"
#include "kzf_form_format.h"

namespace {

namespace F = KZFFormFormat;

constexpr long kNone = KZF_NONE;

struct Error {
  std::string text;
};

using Bytes = std::vector<uint8_t>;

// Fields at their offsets, in a record already as long as its fixed part; append16 adds to its end.
void put8(Bytes& b, size_t at, long v) { b[at] = uint8_t(v); }
void put16(Bytes& b, size_t at, long v) { wce::putBE16(&b[at], uint16_t(v)); }
void append16(Bytes& b, long v) { wce::appendBE16(b, uint16_t(v)); }

// A number attribute (decimal, 0x hexadecimal or "none" for 0xFFFF) within [0, max].
long number(const TiXmlElement* e, const char* name, long fallback, long max) {
  const char* text = e ? e->Attribute(name) : nullptr;
  if (!text) return fallback;
  if (std::strcmp(text, "none") == 0) return kNone;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 0);
  if (errno || end == text || *end || v < 0 || v > max)
    throw Error{std::string("attribute ") + name + "=\"" + text + "\" of <" + e->Value() + "> is out of range"};
  return v;
}

long entry(const TiXmlElement* e, const char* name, long fallback, bool allowNone) {
  long v = number(e, name, fallback, kNone);
  if (v == kNone && allowNone) return v;
  if (v >= KZF_LAYOUT_ENTRIES)
    throw Error{std::string("attribute ") + name + " names layout entry " + std::to_string(v) + ", beyond the table"};
  return v;
}

// "r,g,b" or "#rrggbb".
void colour(const TiXmlElement* e, const char* name, Bytes& out, size_t at) {
  const char* text = e ? e->Attribute(name) : nullptr;
  unsigned r = 0, g = 0, b = 0;
  if (text && !(text[0] == '#' && std::sscanf(text + 1, "%2x%2x%2x", &r, &g, &b) == 3) &&
      std::sscanf(text, "%u,%u,%u", &r, &g, &b) != 3)
    throw Error{std::string("colour ") + name + " is neither r,g,b nor #rrggbb"};
  if (r > 255 || g > 255 || b > 255) throw Error{std::string("colour ") + name + " is out of range"};
  put8(out, at, r);
  put8(out, at + 1, g);
  put8(out, at + 2, b);
}

void blobList(const TiXmlElement* e, const char* name, size_t count, Bytes& out, size_t at) {
  const char* text = e ? e->Attribute(name) : nullptr;
  std::vector<long> ids;
  if (text) {
    std::string s(text);
    size_t at = 0;
    while (at <= s.size()) {
      size_t comma = s.find(',', at);
      std::string part = s.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      TiXmlElement tmp("blob");
      tmp.SetAttribute("id", part.c_str());
      ids.push_back(number(&tmp, "id", kNone, kNone));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
  }
  if (!ids.empty() && ids.size() != count)
    throw Error{std::string(name) + " needs " + std::to_string(count) + " blob ids"};
  for (size_t i = 0; i < count; ++i) put16(out, at + 2 * i, ids.empty() ? kNone : ids[i]);
}

void titleButton(const TiXmlElement* b, Bytes& out, size_t at) {
  put8(out, at + F::kButtonVisible, b && number(b, "visible", 0, 1) ? 1 : 0);
  put16(out, at + F::kButtonId, number(b, "id", 0, kNone));
  put16(out, at + F::kButtonCaption, number(b, "caption", kNone, kNone));
  put16(out, at + F::kButtonFont, number(b, "font", kNone, kNone));
  put8(out, at + F::kButtonAlpha, number(b, "alpha", 255, 255));
  blobList(b, "blobs", F::kButtonBlobCount, out, at + F::kButtonBlobs);
}

Bytes compile(const TiXmlElement* form, long& id) {
  id = number(form, "id", -1, 65534);
  if (id < 0) throw Error{"a form needs an id"};
  Bytes b(F::kHeaderSize, 0);
  const TiXmlElement* frame = form->FirstChildElement("frame");
  blobList(frame, "blobs", F::kFrameBlobCount, b, F::kFrameBlobs);
  put8(b, F::kFrameAlpha, number(frame, "alpha", 255, 255));
  const TiXmlElement* titleBar = form->FirstChildElement("titlebar");
  blobList(titleBar, "blobs", F::kTitleBarBlobCount, b, F::kTitleBarBlobs);
  put8(b, F::kTitleBarAlpha, number(titleBar, "alpha", 255, 255));
  const TiXmlElement* title = form->FirstChildElement("title");
  put16(b, F::kTitleFont, number(title, "font", kNone, kNone));
  put8(b, F::kTitleAlpha, number(title, "alpha", 255, 255));
  put16(b, F::kTitleString, number(title, "string", kNone, kNone));
  const TiXmlElement* background = form->FirstChildElement("background");
  put8(b, F::kBackgroundAlpha, number(background, "alpha", 255, 255));
  colour(background, "colour", b, F::kBackgroundColour);
  const TiXmlElement* gadgets = form->FirstChildElement("gadgets");
  put8(b, F::kGadgetAlpha, number(gadgets, "alpha", 255, 255));
  colour(gadgets, "colour", b, F::kGadgetColour);
  put16(b, F::kWidth, entry(form, "width", 405, false));
  put16(b, F::kHeight, entry(form, "height", 404, true));
  put16(b, F::kMenu, number(form, "menu", kNone, kNone));
  const std::string chrome = form->Attribute("chrome") ? form->Attribute("chrome") : "dialog";
  long flags = number(form, "flags", 0, 0xFFFF) & ~long(KZF_FORM_FLAGS_FULL_SCREEN);
  if (chrome == "fullscreen")
    flags |= KZF_FORM_FLAGS_FULL_SCREEN;
  else if (chrome != "dialog")
    throw Error{"chrome is fullscreen or dialog"};
  if (number(form, "drag", 1, 1) == 0) flags |= KZF_FORM_FLAG_NO_DRAG;
  put16(b, F::kFlags, flags);
  if (flags & KZF_FORM_FLAG_EXTENSION) {
    Bytes ext;
    if (chrome == "fullscreen") {
      ext.assign(F::kFullScreenExtensionSize, 0);
      const TiXmlElement* bar = form->FirstChildElement("fullscreen");
      put16(ext, F::kExtensionTitleBar, number(bar, "titlebar", kNone, kNone));
      put8(ext, F::kExtensionTitleBarAlpha, number(bar, "titlebarAlpha", 255, 255));
      put16(ext, F::kExtensionBackground, number(bar, "background", kNone, kNone));
      const TiXmlElement* left = bar ? bar->FirstChildElement("left") : nullptr;
      const TiXmlElement* right = bar ? bar->FirstChildElement("right") : nullptr;
      titleButton(left, ext, F::kExtensionLeftButton);
      titleButton(right, ext, F::kExtensionRightButton);
    }
    append16(b, long(ext.size()));
    b.insert(b.end(), ext.begin(), ext.end());
  }
  append16(b, entry(form, "font", kNone, true));
  append16(b, number(form, "focus", kNone, kNone));
  if (gadgets && gadgets->FirstChildElement())
    throw Error{"widget records are not compiled; form " + std::to_string(id) + " lists some"};
  append16(b, 0);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: formc OUTPUT_FOLDER FORM.xml...\n");
    return 2;
  }
  const std::string out = argv[1];
  std::string manifest;
  std::vector<long> seen;
  for (int i = 2; i < argc; ++i) {
    TiXmlDocument doc(argv[i]);
    if (!doc.LoadFile()) {
      std::fprintf(stderr, "formc: %s: %s\n", argv[i], doc.ErrorDesc());
      return 1;
    }
    const TiXmlElement* root = doc.RootElement();
    try {
      if (!root || std::strcmp(root->Value(), "forms") != 0) throw Error{"the root element is <forms>"};
      for (const TiXmlElement* f = root->FirstChildElement("form"); f; f = f->NextSiblingElement("form")) {
        long id = 0;
        Bytes bytes = compile(f, id);
        for (long s : seen)
          if (s == id) throw Error{"form " + std::to_string(id) + " is defined twice"};
        seen.push_back(id);
        std::string name = "aFRM-" + std::to_string(id) + ".bin";
        std::ofstream file(out + "/" + name, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!file) throw Error{"cannot write " + out + "/" + name};
        manifest += "aFRM " + std::to_string(id) + " " + name + "\n";
      }
    } catch (const Error& e) {
      std::fprintf(stderr, "formc: %s: %s\n", argv[i], e.text.c_str());
      return 1;
    }
  }
  std::ofstream m(out + "/forms.manifest", std::ios::binary);
  m << manifest;
  return m ? 0 : 1;
}
