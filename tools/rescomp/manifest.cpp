// Reading the content manifest with TinyXML. Only structure is checked here (known elements,
// numbers that parse); whether the pictures exist is found out when they are drawn.
#include "manifest.h"

#include <tinyxml.h>

#include <cmath>
#include <cstdlib>
#include <set>

namespace rescomp {

namespace {

// Values are copied into a map of strings, so an Attrs stays usable after the TinyXML document is
// gone. The row goes along with it so that errors found much later, while drawing, can still name
// the manifest line.
Attrs readAttrs(const TiXmlElement* e) {
  Attrs a;
  a.line = e->Row();
  for (const TiXmlAttribute* at = e->FirstAttribute(); at; at = at->Next()) a.values[at->Name()] = at->Value();
  return a;
}

// Accepts number, 'x', number and nothing else: the first strtod has to stop exactly at the 'x'
// and the second at the end of the text. A missing half, as in "x26" or "52x", reads as 0 and is
// turned down by the test for positive values.
bool parseSize(const std::string& text, double& w, double& h) {
  size_t x = text.find('x');
  if (x == std::string::npos) return false;
  char* end = nullptr;
  w = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + x) return false;
  h = std::strtod(text.c_str() + x + 1, &end);
  return *end == 0 && w > 0 && h > 0;
}

}  // namespace

std::string Attrs::get(const std::string& key, const std::string& fallback) const {
  auto it = values.find(key);
  return it == values.end() ? fallback : it->second;
}

// The fallback stands in only for a missing attribute. A value that is present goes through
// strtod, which gives 0 when the text doesn't start with a number.
double Attrs::number(const std::string& key, double fallback) const {
  auto it = values.find(key);
  if (it == values.end()) return fallback;
  return std::strtod(it->second.c_str(), nullptr);
}

// For key "svg" in a mode with id 68 and cell 52 the order is svg-m68, svg52, svg. Presence
// decides, not content: an attribute that is there but empty still wins. With none of the three
// the result is empty.
std::string Attrs::forMode(const std::string& key, const Mode& mode) const {
  std::string k = key + "-m" + std::to_string(mode.id);
  if (has(k)) return get(k);
  k = key + std::to_string(mode.cell);
  if (has(k)) return get(k);
  return get(key);
}

// 10 design pixels in a 26-pixel cell give 5. The floor of 1 keeps thin parts from vanishing, but
// it also turns 0 into 1, so a caller for whom zero has a meaning must handle it itself.
int scaleToCell(double designPixels, const Mode& mode) {
  return std::max(1, int(std::lround(designPixels * mode.cell / 52.0)));
}

// w and h are written only on success.
bool resolveSize(const Attrs& attrs, const std::string& key, const Mode& mode, int& w, int& h) {
  std::string k = key + "-m" + std::to_string(mode.id);
  std::string exact;
  if (attrs.has(k)) exact = attrs.get(k);
  else if (attrs.has(key + std::to_string(mode.cell))) exact = attrs.get(key + std::to_string(mode.cell));
  double dw, dh;
  // A size given for the mode or cell class is already in that mode's pixels, so it is used
  // without scaling. An empty one falls through to the plain key.
  if (!exact.empty()) {
    if (exact == "screen") {
      w = mode.width;
      h = mode.height;
      return true;
    }
    if (!parseSize(exact, dw, dh)) return false;
    w = int(dw);
    h = int(dh);
    return true;
  }
  std::string text = attrs.get(key);
  if (text == "screen") {
    w = mode.width;
    h = mode.height;
    return true;
  }
  // Only the plain key understands "cell"; in a size for one mode or cell class the word fails to
  // parse.
  if (text == "cell") {
    w = h = mode.cell;
    return true;
  }
  if (!parseSize(text, dw, dh)) return false;
  // "52x26" in a mode with 34-pixel cells becomes 34 by 17.
  w = scaleToCell(dw, mode);
  h = scaleToCell(dh, mode);
  return true;
}

// Ids are appended in the order written, duplicates included, and out is not cleared first. Empty
// text is a valid, empty list. On failure the ids read before the bad spot stay in out.
bool parseIdList(const std::string& text, std::vector<int>& out) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ',' || text[i] == ' ' || text[i] == '\n' || text[i] == '\t')) ++i;
    if (i >= text.size()) break;
    char* end = nullptr;
    long a = std::strtol(text.c_str() + i, &end, 10);
    if (end == text.c_str() + i) return false;
    i = size_t(end - text.c_str());
    long b = a;
    // The dash must follow the first number directly. A dash at the start of an entry is taken by
    // strtol as a sign instead, and the negative id is then refused.
    if (i < text.size() && text[i] == '-') {
      ++i;
      b = std::strtol(text.c_str() + i, &end, 10);
      if (end == text.c_str() + i) return false;
      i = size_t(end - text.c_str());
    }
    // Checked before the loop runs, so a huge upper end can't fill the list; a reversed range such
    // as "7-3" is refused too.
    if (a < 0 || b < a || b > 65535) return false;
    for (long v = a; v <= b; ++v) out.push_back(int(v));
  }
  return true;
}

// Fills out as it goes and stops at the first error, so after a false return out may be half
// filled and should not be used.
bool readManifest(const std::string& path, Manifest& out, std::string& error) {
  TiXmlDocument doc;
  if (!doc.LoadFile(path.c_str(), TIXML_ENCODING_UTF8)) {
    error = path + ": " + doc.ErrorDesc() + " at line " + std::to_string(doc.ErrorRow());
    return false;
  }
  const TiXmlElement* root = doc.RootElement();
  if (root == nullptr || std::string(root->Value()) != "content") {
    error = path + ": the root element must be <content>";
    return false;
  }
  size_t slash = path.rfind('/');
  out.folder = slash == std::string::npos ? "." : path.substr(0, slash);
  Attrs ra = readAttrs(root);
  // The fallback is the field's current value, so a missing attribute keeps the default set in
  // Manifest.
  out.name = ra.get("name", out.name);
  out.creator = ra.get("creator", out.creator);
  out.type = ra.get("type", out.type);
  out.baseMode = int(ra.number("base-mode", 68));
  if (out.creator.size() != 4 || out.type.size() != 4 || out.name.size() > 31) {
    error = path + ": creator and type are four characters, the name at most 31";
    return false;
  }
  // Sets and planes are numbered apart: a set 5 and a plane 5 can exist together, two sets 5
  // can't.
  std::set<int> setIds, planeIds;
  for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
    std::string tag = e->Value();
    Attrs a = readAttrs(e);
    // Returns false so that a caller can record the message and leave in one statement.
    auto bad = [&](const std::string& what) {
      error = path + ":" + std::to_string(e->Row()) + ": " + what;
      return false;
    };
    if (tag == "mode") {
      Mode m{int(a.number("id", 0)), int(a.number("width", 0)), int(a.number("height", 0)), int(a.number("cell", 0))};
      // A missing attribute was read as 0, so this one test catches both absent and non-positive
      // values.
      if (m.id <= 0 || m.width <= 0 || m.height <= 0 || m.cell <= 0) return bad("a mode needs id, width, height, cell");
      out.modes.push_back(m);
    } else if (tag == "glyphs") {
      out.glyphs = fromUtf8(e->GetText() ? e->GetText() : "");
    } else if (tag == "strings") {
      out.stringsFile = a.get("file");
    } else if (tag == "program-strings") {
      out.programStringsFile = a.get("file");
    } else if (tag == "icon") {
      out.iconFile = a.get("svg");
    } else if (tag == "set") {
      SetDef s;
      s.id = int(a.number("id", -1));
      s.attrs = a;
      // The insert comes last, so only an id in range is recorded; it reports false when the id
      // was already there.
      if (s.id < 0 || s.id > 65534 || !setIds.insert(s.id).second) return bad("a set needs an id of its own");
      for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
        Item it{c->Value(), readAttrs(c)};
        // These are the kinds that buildItem handles; a new one has to be added in both places.
        static const std::set<std::string> kKinds = {"blob", "strip", "gem", "prism", "fx", "font"};
        if (!kKinds.count(it.kind)) {
          error = path + ":" + std::to_string(c->Row()) + ": unknown element <" + it.kind + ">";
          return false;
        }
        s.items.push_back(it);
      }
      if (s.items.empty()) return bad("a set must hold at least one picture");
      out.sets.push_back(s);
    } else if (tag == "plane") {
      PlaneDef p{int(a.number("id", -1)), a};
      if (p.id < 0 || p.id > 1999 || !planeIds.insert(p.id).second) return bad("a plane needs an id of its own");
      out.planes.push_back(p);
    } else if (tag == "require") {
      // A missing attribute reads as empty text and adds nothing, so each list is optional.
      // Because parseIdList appends, several require elements add up.
      bool ok = parseIdList(a.get("sets"), out.require.sets) && parseIdList(a.get("blobs"), out.require.blobs) &&
                parseIdList(a.get("planes"), out.require.planes) &&
                parseIdList(a.get("screen-planes"), out.require.screenPlanes) &&
                parseIdList(a.get("strings"), out.require.strings) &&
                parseIdList(a.get("program-strings"), out.require.programStrings);
      if (!ok) return bad("unreadable id list");
    } else {
      return bad("unknown element <" + tag + ">");
    }
  }
  if (out.modes.empty()) {
    error = path + ": no modes";
    return false;
  }
  return true;
}

}  // namespace rescomp
