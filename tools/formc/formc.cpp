// formc: compiles the form sources of assets/forms/ (XML) into 'aFRM' resources, one file per
// form, and a manifest of "TYPE ID FILE" lines for the resource database. Every field of the
// header and of the widget records is named; numbers are checked against their widths, layout
// entries against the table, and a full-screen chrome gets its 45 bytes of title-bar, background
// and title-button data.
//
// Widgets are the elements inside <gadgets>, one per record, named by their type (button,
// sliderbar, label, checkbox, textentry, keyboard, graphic, url, list, timer, scrolltext, table,
// spinner, group, divider); a group holds its widgets, a keyboard its <key>s and a table its
// <column>s. Each widget has an id, its placement (x and y: a layout entry, or for an absolute x
// "left", "centre" or "right" of the content and for y "top", "middle" or "bottom"; with xAnchor
// or yAnchor the offset from the reference point xMode or yMode of that earlier widget of the
// same group), align, the navigation links navUp, navRight, navDown, navLeft, and the fields of
// its record by name. A layout entry is given by its number or, with --layout, by its name in the
// layout source. A source that names an unknown widget type or attribute, an entry outside the
// table, groups nested more than eight deep, an anchor that is not an earlier widget of its group,
// or a navigation link to no widget or to one that can never take the focus is refused with a
// message naming the widget, and nothing is written.
//
// usage: formc [--layout LAYOUT.csv] OUTPUT_FOLDER FORM.xml...
#include <tinyxml.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "byte_order.h"
#include "kzf_form_format.h"
#include "kzf_gadget_format.h"

namespace {

namespace F = KZFFormFormat;
namespace G = KZFGadgetFormat;

constexpr long kNone = KZF_NONE;
constexpr int kMaxNesting = 8;

struct Error {
  std::string text;
};

using Bytes = std::vector<uint8_t>;

// Fields at their offsets, in a record already as long as its fixed part; append16 adds to its end.
void put8(Bytes& b, size_t at, long v) { b[at] = uint8_t(v); }
void put16(Bytes& b, size_t at, long v) { wce::putBE16(&b[at], uint16_t(v)); }
void append16(Bytes& b, long v) { wce::appendBE16(b, uint16_t(v)); }
// Grows `b` by `n` zero bytes and answers where they start.
size_t grow(Bytes& b, size_t n) {
  b.resize(b.size() + n);
  return b.size() - n;
}

// Layout entries by name, from the layout source.
std::map<std::string, long>& layoutNames() {
  static std::map<std::string, long> names;
  return names;
}

void readLayoutNames(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw Error{"cannot read the layout source " + path};
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string number, name;
    if (!std::getline(fields, number, ',') || !std::getline(fields, name, ',')) continue;
    char* end = nullptr;
    const long v = std::strtol(number.c_str(), &end, 10);
    if (end != number.c_str() && *end == 0) layoutNames()[name] = v;
  }
}

std::string where(const TiXmlElement* e) { return e ? std::string("<") + e->Value() + ">" : std::string("the form"); }

// A number attribute (decimal, 0x hexadecimal or "none" for 0xFFFF) within [0, max].
long number(const TiXmlElement* e, const char* name, long fallback, long max) {
  const char* text = e ? e->Attribute(name) : nullptr;
  if (!text) return fallback;
  if (std::strcmp(text, "none") == 0) return kNone;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 0);
  if (errno || end == text || *end || v < 0 || v > max)
    throw Error{std::string("attribute ") + name + "=\"" + text + "\" of " + where(e) + " is out of range"};
  return v;
}

// A layout entry: its number or its name; `allowNone` lets "none" (0xFFFF) through.
long entry(const TiXmlElement* e, const char* name, long fallback, bool allowNone) {
  const char* text = e ? e->Attribute(name) : nullptr;
  long v = fallback;
  if (text) {
    auto named = layoutNames().find(text);
    v = named != layoutNames().end() ? named->second : number(e, name, fallback, kNone);
  }
  if (v == kNone && allowNone) return v;
  if (v < 0) throw Error{std::string("attribute ") + name + " of " + where(e) + " is missing"};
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

// --- widget records ----------------------------------------------------------------------------

// The types whose widget can hold the focus: a navigation link may lead only to one of these,
// since navigation would focus whatever it reaches.
bool takesFocus(uint8_t type) {
  switch (type) {
    case G::kLabel:
    case G::kGraphic:
    case G::kTimer:
    case G::kGroup:
    case G::kDivider:
      return false;
    default:
      return true;
  }
}

const char* const kHeadAttributes[] = {"id",      "x",      "y",        "xAnchor",  "xMode",  "yAnchor",
                                       "yMode",   "align",  "navUp",    "navRight", "navDown", "navLeft"};
const char* const kNavAttributes[] = {"navUp", "navRight", "navDown", "navLeft"};

// What a form's widgets are checked against once they are all read.
struct FormWidgets {
  std::map<long, uint8_t> typeById;
  struct Link {
    std::string gadget;
    std::string attribute;
    long target;
  };
  std::vector<Link> links;
};

std::string describe(const TiXmlElement* e, long id) {
  return "gadget " + (id >= 0 ? std::to_string(id) : std::string("without an id")) + " (" + e->Value() + ")";
}

// Counted parts that follow a record's fixed fields: written from the children, not named.
bool isCount(const char* name) {
  return std::strcmp(name, "keyCount") == 0 || std::strcmp(name, "columnCount") == 0 ||
         std::strcmp(name, "childCount") == 0;
}

void refuseUnknownAttributes(const TiXmlElement* e, const std::vector<std::string>& allowed) {
  for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
    bool known = false;
    for (const std::string& name : allowed) known = known || name == a->Name();
    if (!known) throw Error{std::string("unknown attribute ") + a->Name()};
  }
}

// A key's characters: a number, or one character in single quotes.
long character(const TiXmlElement* e, const char* name) {
  const char* text = e->Attribute(name);
  if (text && text[0] == '\'' && text[1] && text[2] == '\'' && !text[3]) return static_cast<unsigned char>(text[1]);
  return number(e, name, 0, 255);
}

// One field of a body, at its offset from `base` (the record's, a key's or a column's start).
void field(const TiXmlElement* e, const G::Field& f, Bytes& out, size_t base) {
  const size_t at = base + f.offset;
  const size_t alphaSuffix = std::strlen(f.name) > 5 ? std::strlen(f.name) - 5 : 0;
  const bool alpha = std::strcmp(f.name + alphaSuffix, "Alpha") == 0 || std::strcmp(f.name, "alpha") == 0;
  switch (f.kind) {
    case G::kByte:
      put8(out, at,
           (std::strcmp(f.name, "lower") == 0 || std::strcmp(f.name, "upper") == 0) && e->Attribute(f.name)
               ? character(e, f.name)
               : number(e, f.name, alpha ? 255 : 0, 255));
      break;
    case G::kWord:
      put16(out, at, number(e, f.name, std::strcmp(f.name, "radioGroup") == 0 ? kNone : 0, kNone));
      break;
    case G::kLong: {
      const long v = number(e, f.name, 0, 0x7FFFFFFF);
      wce::putBE32(&out[at], uint32_t(v));
      break;
    }
    case G::kString:
    case G::kBlob:
    case G::kFont:
      put16(out, at, number(e, f.name, kNone, kNone));
      break;
    case G::kBlobs3:
      blobList(e, f.name, 3, out, at);
      break;
    case G::kBlobs8:
      blobList(e, f.name, 8, out, at);
      break;
    case G::kColour:
      colour(e, f.name, out, at);
      break;
    case G::kMetric:
      put16(out, at, entry(e, f.name, -1, false));
      break;
    case G::kMetricAuto:
    case G::kMetricNone:
    case G::kMetricZero:
      put16(out, at, entry(e, f.name, kNone, true));
      break;
  }
}

// One axis of the head, in the record that starts at `start`: flags, anchor id and metric.
void placement(const TiXmlElement* e, bool horizontal, const std::set<long>& earlier, Bytes& out, size_t start) {
  const size_t flagsAt = start + (horizontal ? G::kXFlags : G::kYFlags);
  const size_t anchorAt = start + (horizontal ? G::kXAnchor : G::kYAnchor);
  const size_t metricAt = start + (horizontal ? G::kXMetric : G::kYMetric);
  const char* axis = horizontal ? "x" : "y";
  const char* anchorName = horizontal ? "xAnchor" : "yAnchor";
  const char* modeName = horizontal ? "xMode" : "yMode";
  if (!e->Attribute(axis)) throw Error{std::string("attribute ") + axis + " is missing"};
  if (e->Attribute(anchorName)) {
    const long anchor = number(e, anchorName, 0, kNone - 1);
    if (!earlier.count(anchor))
      throw Error{std::string(anchorName) + " " + std::to_string(anchor) + " is no earlier widget of its group"};
    const std::string mode = e->Attribute(modeName) ? e->Attribute(modeName) : (horizontal ? "left" : "top");
    long m;
    if (horizontal)
      m = mode == "left" ? G::kModeLeft : mode == "centre" ? G::kModeCentre : mode == "right" ? G::kModeRight : -1;
    else
      m = mode == "top" ? G::kModeTop : mode == "middle" ? G::kModeMiddle : mode == "bottom" ? G::kModeBottom : -1;
    if (m < 0) throw Error{std::string(modeName) + " \"" + mode + "\" is not a reference point"};
    put8(out, flagsAt, G::kRelative | m);
    put16(out, anchorAt, anchor);
    put16(out, metricAt, entry(e, axis, -1, false));
    return;
  }
  if (e->Attribute(modeName)) throw Error{std::string(modeName) + " needs " + anchorName};
  const std::string v = e->Attribute(axis);
  long metric = -1;
  if (horizontal)
    metric = v == "left" ? G::kSpecialMetric : v == "centre" ? G::kSpecialMetric | G::kSpecialHalf
           : v == "right" ? G::kSpecialMetric | G::kSpecialFullWidth : -1;
  else
    metric = v == "top" ? G::kSpecialMetric : v == "middle" ? G::kSpecialMetric | G::kSpecialHalf
           : v == "bottom" ? G::kSpecialMetric | G::kSpecialFullHeight : -1;
  if (metric < 0 && !layoutNames().count(v)) {
    // A number of 0xFFF0 or more is a special value as it stands.
    const long raw = number(e, axis, -1, kNone);
    if (raw >= G::kSpecialMetric && raw != kNone) metric = raw;
  }
  if (metric < 0) metric = entry(e, axis, -1, false);
  put8(out, flagsAt, 0);
  put16(out, anchorAt, 0);
  put16(out, metricAt, metric);
}

void records(const TiXmlElement* parent, int nesting, FormWidgets& form, Bytes& out, long& count);

void record(const TiXmlElement* e, int nesting, std::set<long>& earlier, FormWidgets& form, Bytes& out) {
  const G::TypeLayout* layout = nullptr;
  for (const G::TypeLayout& t : G::kTypes)
    if (std::strcmp(t.name, e->Value()) == 0) layout = &t;
  long id = -1;
  try {
    id = number(e, "id", -1, kNone - 1);
    if (!layout) throw Error{"unknown gadget type"};
    if (id < 0) throw Error{"a gadget needs an id"};
    if (form.typeById.count(id)) throw Error{"the id is taken by another gadget of the form"};
    form.typeById[id] = layout->type;

    std::vector<std::string> allowed(std::begin(kHeadAttributes), std::end(kHeadAttributes));
    for (size_t i = 0; i < layout->fieldCount; ++i)
      if (!isCount(layout->fields[i].name)) allowed.push_back(layout->fields[i].name);
    refuseUnknownAttributes(e, allowed);

    const size_t start = grow(out, layout->size);
    put16(out, start + G::kId, id);
    put8(out, start + G::kType, layout->type);
    placement(e, true, earlier, out, start);
    placement(e, false, earlier, out, start);
    const std::string align = e->Attribute("align") ? e->Attribute("align") : "left";
    if (align != "left" && align != "centre" && align != "right")
      throw Error{"align \"" + align + "\" is neither left, centre nor right"};
    put8(out, start + G::kAlignment,
         align == "centre" ? G::kAlignCentre : align == "right" ? G::kAlignRight : G::kAlignLeft);
    for (size_t i = 0; i < G::kNavCount; ++i) {
      const char* nav = kNavAttributes[i];
      const long target = number(e, nav, kNone, kNone);
      put16(out, start + G::kNavUp + 2 * i, target);
      if (target != kNone) form.links.push_back({describe(e, id), nav, target});
    }

    // The body's fields, then what follows the fixed part.
    const char* childName = layout->type == G::kKeyboard ? "key" : layout->type == G::kTable ? "column" : nullptr;
    long children = 0;
    for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
      if (layout->type != G::kGroup && (!childName || std::strcmp(c->Value(), childName) != 0))
        throw Error{std::string("<") + c->Value() + "> does not belong in it"};
      ++children;
    }
    Bytes tail;
    if (layout->type == G::kGroup) {
      if (nesting >= kMaxNesting) throw Error{"groups are nested more than 8 deep"};
      records(e, nesting + 1, form, tail, children);
    } else if (childName) {
      if (children > 255) throw Error{"more than 255 " + std::string(childName) + "s"};
      const G::Field* fields = layout->type == G::kKeyboard ? G::kKeyFields.data() : G::kColumnFields.data();
      const size_t n = layout->type == G::kKeyboard ? G::kKeyFields.size() : G::kColumnFields.size();
      for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
        std::vector<std::string> names;
        for (size_t i = 0; i < n; ++i) names.push_back(fields[i].name);
        refuseUnknownAttributes(c, names);
        const size_t base = grow(tail, layout->type == G::kKeyboard ? G::Keyboard::kKeySize : G::Table::kColumnSize);
        for (size_t i = 0; i < n; ++i) field(c, fields[i], tail, base);
      }
    }
    for (size_t i = 0; i < layout->fieldCount; ++i) {
      const G::Field& f = layout->fields[i];
      if (!isCount(f.name)) {
        field(e, f, out, start);
      } else if (f.kind == G::kWord) {
        put16(out, start + f.offset, children);
      } else {
        put8(out, start + f.offset, children);
      }
    }
    out.insert(out.end(), tail.begin(), tail.end());
    earlier.insert(id);
  } catch (const Error& error) {
    // The innermost widget names itself once; the groups around it let the message through.
    if (error.text.rfind("gadget ", 0) == 0) throw;
    throw Error{describe(e, id) + ": " + error.text};
  }
}

void records(const TiXmlElement* parent, int nesting, FormWidgets& form, Bytes& out, long& count) {
  count = 0;
  std::set<long> earlier;
  for (const TiXmlElement* e = parent->FirstChildElement(); e; e = e->NextSiblingElement()) {
    record(e, nesting, earlier, form, out);
    if (++count > 0xFFFF) throw Error{"more than 65535 gadgets"};
  }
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
  const long focus = number(form, "focus", kNone, kNone);
  append16(b, focus);
  FormWidgets widgets;
  Bytes body;
  long count = 0;
  if (gadgets) records(gadgets, 0, widgets, body, count);
  append16(b, count);
  b.insert(b.end(), body.begin(), body.end());
  // Navigation lands on what it names: each link must name a widget that can hold the focus.
  for (const FormWidgets::Link& link : widgets.links) {
    auto target = widgets.typeById.find(link.target);
    if (target == widgets.typeById.end())
      throw Error{link.gadget + ": " + link.attribute + " " + std::to_string(link.target) + " names no gadget of the form"};
    if (!takesFocus(target->second))
      throw Error{link.gadget + ": " + link.attribute + " " + std::to_string(link.target) +
                  " names a gadget that can never take the focus"};
  }
  if (focus != kNone && !widgets.typeById.count(focus))
    throw Error{"focus " + std::to_string(focus) + " names no gadget of the form"};
  return b;
}


}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  try {
    if (argc > 2 && std::strcmp(argv[1], "--layout") == 0) {
      readLayoutNames(argv[2]);
      first = 3;
    }
  } catch (const Error& e) {
    std::fprintf(stderr, "formc: %s\n", e.text.c_str());
    return 1;
  }
  if (argc < first + 2) {
    std::fprintf(stderr, "usage: formc [--layout LAYOUT.csv] OUTPUT_FOLDER FORM.xml...\n");
    return 2;
  }
  const std::string out = argv[first];
  // Everything is compiled before anything is written, so a bad source leaves no output.
  std::vector<std::pair<std::string, Bytes>> files;
  std::string manifest;
  std::vector<long> seen;
  for (int i = first + 1; i < argc; ++i) {
    TiXmlDocument doc(argv[i]);
    if (!doc.LoadFile()) {
      std::fprintf(stderr, "formc: %s: %s\n", argv[i], doc.ErrorDesc());
      return 1;
    }
    const TiXmlElement* root = doc.RootElement();
    long id = -1;
    try {
      if (!root || std::strcmp(root->Value(), "forms") != 0) throw Error{"the root element is <forms>"};
      for (const TiXmlElement* f = root->FirstChildElement("form"); f; f = f->NextSiblingElement("form")) {
        id = -1;
        Bytes bytes = compile(f, id);
        for (long s : seen)
          if (s == id) throw Error{"form " + std::to_string(id) + " is defined twice"};
        seen.push_back(id);
        std::string name = "aFRM-" + std::to_string(id) + ".bin";
        files.emplace_back(name, std::move(bytes));
        manifest += "aFRM " + std::to_string(id) + " " + name + "\n";
      }
    } catch (const Error& e) {
      const std::string form = id >= 0 ? "form " + std::to_string(id) + ", " : "";
      std::fprintf(stderr, "formc: %s: %s%s\n", argv[i], form.c_str(), e.text.c_str());
      return 1;
    }
  }
  for (const auto& [name, bytes] : files) {
    std::ofstream file(out + "/" + name, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!file) {
      std::fprintf(stderr, "formc: cannot write %s/%s\n", out.c_str(), name.c_str());
      return 1;
    }
  }
  std::ofstream m(out + "/forms.manifest", std::ios::binary);
  m << manifest;
  return m ? 0 : 1;
}
