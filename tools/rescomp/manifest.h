// The content manifest (assets/content.xml): the screen modes, every blob set with the pictures
// it holds, every plane image, the ids the game asks for, and where the strings live. Sizes are
// written in the pixels of the largest boards (52-pixel cells) and scaled to each mode's cell,
// unless an entry gives the size of a cell class (size26, size34, size52) or of one mode
// (size-m<mode id>) itself.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "rescomp.h"

namespace rescomp {

struct Mode {
  int id = 0, width = 0, height = 0, cell = 0;
};

// Attributes of one manifest element, with size lookups that follow the scaling rule.
struct Attrs {
  std::map<std::string, std::string> values;
  int line = 0;
  std::string get(const std::string& key, const std::string& fallback = "") const;
  bool has(const std::string& key) const { return values.count(key) != 0; }
  double number(const std::string& key, double fallback) const;
  // A value that may differ by cell class or mode: key-m<id>, then key<cell>, then key.
  std::string forMode(const std::string& key, const Mode& mode) const;
};

// One picture (or run of pictures) in a set.
struct Item {
  std::string kind;  // blob, strip, gem, prism, fx, font
  Attrs attrs;
};

struct SetDef {
  int id = 0;
  Attrs attrs;
  std::vector<Item> items;
};

struct PlaneDef {
  int id = 0;
  Attrs attrs;
};

struct Requirement {
  std::vector<int> sets, blobs, planes, screenPlanes, strings, programStrings;
};

struct Manifest {
  std::string folder;  // assets folder; paths in the manifest are relative to it
  std::string name = "Glintfall2", creator = "KzG2", type = "ARES";
  std::vector<Mode> modes;
  int baseMode = 68;
  std::u32string glyphs;
  std::vector<SetDef> sets;
  std::vector<PlaneDef> planes;
  std::string stringsFile, programStringsFile, iconFile;
  Requirement require;
};

bool readManifest(const std::string& path, Manifest& out, std::string& error);
// "1-3,7" -> 1 2 3 7
bool parseIdList(const std::string& text, std::vector<int>& out);
// "52x26" scaled to the mode's cell, or a size given for the cell class or mode; "screen" is the
// mode's screen. False when the text is not a size.
bool resolveSize(const Attrs& attrs, const std::string& key, const Mode& mode, int& w, int& h);
int scaleToCell(double designPixels, const Mode& mode);

}  // namespace rescomp
