// rescomp: builds the game's default content.
//
//   rescomp --manifest assets/content.xml --database-folder build/content/database
//           --program-cpp build/content/program_resources.cpp [--contact build/contact]
//           [--program-list puzzles.csv]... [--database-list sounds.csv]... [--jobs N]
//
// Every blob set and plane is drawn for each distinct size its screen modes need; the size of
// the base mode keeps the plain resource id and the others get ids of their own that the mode
// list ('aGML' 0) and the remap table ('aRIL' 1) point each mode at. Lists of further resources
// made by other tools (one "TYPE,id,file" line each) are merged: --program-list into the
// program's embedded table, --database-list into the database. The build fails when any id the
// game asks for is missing in any mode. The database entries are written as files with a
// manifest that tools/pdbmake turns into the database.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "byte_order.h"
#include "gfxenc.h"
#include "kz_types.h"
#include "manifest.h"
#include "pictures.h"

using namespace rescomp;

namespace {

// A four-character type code given as text, its first character in the high byte.
uint32_t code(const char* s) { return wce::getBE32(reinterpret_cast<const uint8_t*>(s)); }
constexpr uint32_t kBST = KZMakeTypeCode("aBST"), kPLN = KZMakeTypeCode("aPLN"), kRIL = KZMakeTypeCode("aRIL"),
                   kGML = KZMakeTypeCode("aGML"), kSTH = KZMakeTypeCode("aSTH"), kSTB = KZMakeTypeCode("aSTB");
// String block k goes into the database as resource 100 + k, with at most 16 blocks asked of
// buildStringTable.
constexpr uint16_t kFirstStringBlock = 100, kStringBlocks = 16;

// One resource drawn for one group of modes.
struct Variant {
  // Two modes share a variant exactly when their keys are equal as text, so whatever changes the
  // picture between modes has to show up in this string.
  std::string key;
  // Never empty once grouping is done. The variant is drawn for modes[0], which stands for the
  // rest because their keys match.
  std::vector<int> modes;  // indexes into the manifest's modes
  // The first variant of an entry keeps the manifest's id. Later ones get a derived id, and a
  // differing id is what makes main write remap entries.
  uint16_t resourceId = 0;
  std::vector<Picture> pictures;  // sets
  Image plane;                    // planes
  // The encoded resource, filled by the drawing job and copied into the database list afterwards.
  std::vector<uint8_t> bytes;
  std::vector<FontSpace> spaces;  // sets: the space width of each font drawn
  // Empty means success. A job writes only the error of its own variant, so no lock is needed, and
  // main prints the messages after all the threads have joined.
  std::string error;
};

// One blob set or plane of the manifest with its different drawings. The base mode is grouped
// first, so variants[0] is the one that covers it.
struct Entry {
  bool isSet;
  int index;  // into sets or planes
  std::vector<Variant> variants;
};

// What decides that two modes need different pictures: the cell size and every value the
// entry resolves differently per mode.
std::string variantKey(const Attrs& a, const Mode& mode) {
  // A set rather than a list, so that an attribute and its per-mode spellings count once, and in
  // sorted order, which makes the keys of two modes comparable.
  std::set<std::string> bases;
  for (auto& [k, v] : a.values) {
    std::string b = k;
    // Reduces a per-mode name to its base: "size-m3" and "size34" both become "size". The "-m"
    // part goes first, so a cell suffix standing before it is found at the end of what is left.
    size_t mpos = b.find("-m");
    if (mpos != std::string::npos) b = b.substr(0, mpos);
    for (const char* suffix : {"26", "34", "52"})
      if (b.size() > 2 && b.compare(b.size() - 2, 2, suffix) == 0) b = b.substr(0, b.size() - 2);
    bases.insert(b);
  }
  std::string key;
  for (const std::string& b : bases) {
    // The key holds the resolved value, not the spelling it came from, so modes that reach the
    // same value by different attributes still share a variant.
    std::string v = a.forMode(b, mode);
    key += b + "=" + v + ";";
    // The word "screen" is the same text in each mode but means another size, so the real size is
    // added, as in "size=screen;240x320;". Without it, modes with different screens would fall
    // into one variant.
    if (v == "screen") key += std::to_string(mode.width) + "x" + std::to_string(mode.height) + ";";
  }
  return key;
}

// Ordered-dither threshold from 0 to 15 for a pixel. The masks repeat the 4x4 pattern across the
// picture, so the result depends only on the position.
uint8_t bayer(int x, int y) {
  static const uint8_t m[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  return m[y & 3][x & 3];
}

// What a blob looks like after encoding: the preview for the contact sheet goes through the
// same reduction as the resource.
void encodeBlob(const Picture& p, uint8_t format, bool additive, const Rgba* matte, double threshold,
                gfxenc::BstBlob& blob, Image& preview) {
  const Image& img = p.img;
  blob.id = p.id;
  blob.width = img.w;
  blob.height = img.h;
  blob.pixels.assign(size_t(img.w) * img.h, 0);
  blob.drawn.assign(size_t(img.w) * img.h, 0);
  preview = Image(img.w, img.h);
  // Tracks whether the drawn mask carries any information, so that it can be dropped at the end.
  bool anyHidden = false;
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      const uint8_t* s = img.at(x, y);
      size_t i = size_t(y) * img.w + x;
      uint8_t* o = preview.at(x, y);
      double a = s[3] / 255.0;
      // Format 19 stores four bits per channel with an alpha of its own; the other formats go
      // through the RGB565 branch, where a pixel is either drawn or not.
      if (format == 19) {
        int d = bayer(x, y);
        // Scales to 0..15 and adds a position-dependent fraction before cutting off. 128 gives
        // 7.53: thresholds 0 to 7 leave 7 and thresholds 8 to 15 reach 8, so an area averages
        // about the right shade. 0 stays 0 and 255 stays 15 at every position.
        auto q4 = [&](int v) { return std::min(15, int(v * 15 / 255.0 + (d + 0.5) / 16.0)); };
        // Alpha is rounded to the nearest step without dithering, which keeps edges free of the
        // pattern. An alpha of 8 gives 247 / 255 = 0 and the pixel counts as hidden; 9 gives 262 /
        // 255 = 1.
        int r = q4(s[0]), g = q4(s[1]), b = q4(s[2]), al = std::min(15, (s[3] * 15 + 127) / 255);
        blob.pixels[i] = uint32_t((r << 12) | (g << 8) | (b << 4) | al);
        blob.drawn[i] = al > 0;
        // Multiplying by 17 spreads 0..15 over the full 0..255, since 15 * 17 = 255.
        o[0] = uint8_t(r * 17);
        o[1] = uint8_t(g * 17);
        o[2] = uint8_t(b * 17);
        o[3] = uint8_t(al * 17);
      } else {
        double r = s[0], g = s[1], b = s[2];
        bool drawn;
        // RGB565 has no room for alpha, so an additive picture carries it in its brightness:
        // half-transparent 200 becomes 100. Pixels darker than one step of a 565 channel (8 for
        // red and blue, 4 for green) would add next to nothing and are marked hidden.
        if (additive) {
          r *= a;
          g *= a;
          b *= a;
          drawn = r >= 8 || g >= 4 || b >= 8;
        } else {
          // Without additive drawing the alpha turns into a yes or no at the threshold. A drawn
          // pixel keeps its full colour unless a matte is given.
          drawn = a >= threshold;
          // Soft edge pixels are mixed with the matte, the expected backdrop, because they will be
          // drawn opaque. The matte's channels run from 0 to 1, hence the 255: with alpha 0.5, a
          // red of 200 over a black matte becomes 100.
          if (matte != nullptr && a < 1.0) {
            r = r * a + matte->r * 255 * (1 - a);
            g = g * a + matte->g * 255 * (1 - a);
            b = b * a + matte->b * 255 * (1 - a);
          }
        }
        uint16_t v = wce::packRgb565(int(r + 0.5), int(g + 0.5), int(b + 0.5));
        blob.pixels[i] = v;
        blob.drawn[i] = drawn;
        if (drawn) {
          // The preview is read back from the packed value, so the contact sheet shows the loss of
          // the 565 reduction. The division maps the top value 31 to 255.
          o[0] = uint8_t(((v >> 11) & 31) * 255 / 31);
          o[1] = uint8_t(((v >> 5) & 63) * 255 / 63);
          o[2] = uint8_t((v & 31) * 255 / 31);
          o[3] = 255;
        }
      }
      if (!blob.drawn[i]) anyHidden = true;
    }
  // An empty mask stands for a blob with every pixel drawn; any other mask has one entry per
  // pixel.
  if (!anyHidden) blob.drawn.clear();
}

// One line of a resource list. The id is a plain int so that values outside the 16-bit range can
// be seen and refused before they are narrowed.
struct CsvLine {
  std::string type;
  int id;
  std::string file;
};

// Appends the entries of one list to out and stops at the first bad line, naming it by number.
// Lines before it stay in out, so callers must not use the result after a false return.
bool readList(const std::string& path, std::vector<CsvLine>& out, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot read";
    return false;
  }
  std::string line;
  int n = 0;
  size_t slash = path.rfind('/');
  // File names in a list are relative to the list itself, not to the directory the tool is run
  // from.
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  while (std::getline(in, line)) {
    ++n;
    // std::getline leaves the carriage return of a Windows line end, which would otherwise become
    // part of the file name.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // "TYPE,id,file" as the assets index writes it, or "TYPE id file" as pdbmake reads it.
    CsvLine l;
    // The comma form is recognised by a first comma right after a four-character type and a second
    // one behind the id. In "WAVE,12,a.wav" the commas are at 4 and 7, so the id is the two
    // characters from 5. The file is all the rest and may hold commas.
    size_t c1 = line.find(','), c2 = c1 == std::string::npos ? c1 : line.find(',', c1 + 1);
    if (c1 == 4 && c2 != std::string::npos) {
      l = {line.substr(0, 4), std::atoi(line.substr(c1 + 1, c2 - c1 - 1).c_str()), line.substr(c2 + 1)};
    } else {
      std::istringstream fields(line);
      std::string idText;
      fields >> l.type >> idText;
      // Skips the blanks after the id and takes the whole remainder, so a file name with spaces
      // survives in this form as well.
      std::getline(fields >> std::ws, l.file);
      l.id = idText.empty() ? -1 : std::atoi(idText.c_str());
    }
    // The length of four is a precondition of code(), which reads four bytes of the type.
    if (l.type.size() != 4 || l.file.empty()) {
      error = path + ":" + std::to_string(n) + ": expected TYPE,id,file";
      return false;
    }
    // Ids are cast to uint16_t later on; a larger one would wrap round silently to some other
    // resource. 65535 is refused too.
    if (l.id < 0 || l.id > 65534) {
      error = path + ":" + std::to_string(n) + ": bad id";
      return false;
    }
    if (l.file.empty() || l.file[0] != '/') l.file = folder + "/" + l.file;
    out.push_back(l);
  }
  return true;
}

// Replaces out with the file's bytes. Only a file that does not open gives false; an empty file is
// a success with no bytes.
bool readFile(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

// Leaves a file with the same content untouched, so its modification time stays and build steps
// that depend on it need not run again.
bool writeFileIfChanged(const std::string& path, const std::string& text) {
  std::vector<uint8_t> old;
  if (readFile(path, old) && std::string(old.begin(), old.end()) == text) return true;
  std::ofstream out(path, std::ios::binary);
  out << text;
  return bool(out);
}

// The inside of a C array initialiser, with a line break after every 32 values. An empty resource
// gives a single 0, because an array needs at least one element; its true length of 0 is written
// separately in the resource table.
std::string cArray(const std::vector<uint8_t>& bytes) {
  std::string s;
  char buf[8];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%u,", bytes[i]);
    s += buf;
    if (i % 32 == 31) s += "\n";
  }
  if (bytes.empty()) s = "0";
  return s;
}

// UTF-16 units as hexadecimal numbers, so the generated source does not depend on a character set.
// The closing 0 ends the string and also keeps the array of an empty text from having no elements.
std::string c16Array(const std::u16string& text) {
  std::string s;
  char buf[10];
  for (char16_t c : text) {
    std::snprintf(buf, sizeof buf, "0x%X,", unsigned(c));
    s += buf;
  }
  return s + "0";
}

struct Options {
  std::string manifest, databaseFolder, programCpp, contact;
  std::vector<std::string> programLists, databaseLists;
  int jobs = 8;
};

// Runs work for each index from 0 to count - 1 and returns when all are done. Indexes are handed
// out in rising order but finish in any order, so work must lock whatever it shares. A jobs value
// below 1 still gives one thread.
void runParallel(size_t count, int jobs, const std::function<void(size_t)>& work) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < std::max(1, jobs); ++t)
    pool.emplace_back([&] {
      // The atomic increment gives each index to one thread only, and a thread that finishes early
      // simply takes the next, so uneven jobs balance out.
      for (size_t i; (i = next++) < count;) work(i);
    });
  for (auto& t : pool) t.join();
}

// Contact sheet: every plane, then every blob of every set, at its real size on a checker.
void drawContact(const Mode& mode, const std::vector<const Image*>& planes, const std::vector<const Image*>& blobs,
                 const std::string& path, std::string& error) {
  // Room for two screen-sized planes side by side: with the three gaps of 6 they take 2 * width +
  // 18.
  const int width = std::max(1024, 2 * mode.width + 24);
  const int gap = 6;
  struct Place {
    const Image* img;
    int x, y;
  };
  // Positions are collected first because the height of the sheet, and so its image, is known only
  // after everything has been placed.
  std::vector<Place> places;
  int x = gap, y = gap, rowH = 0;
  auto flow = [&](const Image* img) {
    // Starts a new row when the picture would cross the right edge. The test on x keeps a picture
    // wider than the sheet from leaving an empty row: at the start of a row it is placed
    // regardless.
    if (x + img->w + gap > width && x > gap) {
      x = gap;
      y += rowH + gap;
      rowH = 0;
    }
    places.push_back({img, x, y});
    x += img->w + gap;
    rowH = std::max(rowH, img->h);
  };
  for (const Image* p : planes) flow(p);
  // Ends the last row of planes by hand, so the blobs begin on a row of their own below a wider
  // gap.
  x = gap;
  y += rowH + 3 * gap;
  rowH = 0;
  for (const Image* b : blobs) flow(b);
  int height = y + rowH + gap;
  Image sheet(width, height);
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) {
      // Squares of 8 pixels alternate between two dark greys, which makes transparent parts
      // visible.
      uint8_t v = ((i / 8 + j / 8) & 1) ? 70 : 52;
      uint8_t* o = sheet.at(i, j);
      o[0] = v;
      o[1] = v;
      o[2] = uint8_t(v + 8);
      o[3] = 255;
    }
  for (const Place& p : places) composite(sheet, *p.img, p.x, p.y);
  writePng(path, sheet, error);
}

}  // namespace

// Groups modes into variants, draws and encodes them, collects the database entries, checks them
// against what the game requires, and only then writes output. The order matters: remap entries
// need the final ids, and the checks need the drawn pictures. A bad command line returns 2, bad
// content or a failed required file returns 1.
int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the argument after the option and moves i onto it, so that the loop does not read the
    // value as an option.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "rescomp: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--manifest") opt.manifest = value();
    else if (a == "--database-folder") opt.databaseFolder = value();
    else if (a == "--program-cpp") opt.programCpp = value();
    else if (a == "--contact") opt.contact = value();
    else if (a == "--program-list") opt.programLists.push_back(value());
    else if (a == "--database-list") opt.databaseLists.push_back(value());
    else if (a == "--jobs") opt.jobs = std::atoi(value().c_str());
    else {
      std::fprintf(stderr, "rescomp: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (opt.manifest.empty() || opt.databaseFolder.empty() || opt.programCpp.empty()) {
    std::fprintf(stderr, "rescomp: --manifest, --database-folder and --program-cpp are needed\n");
    return 2;
  }
  std::string error;
  Manifest m;
  if (!readManifest(opt.manifest, m, error)) {
    std::fprintf(stderr, "rescomp: %s\n", error.c_str());
    return 1;
  }
  // Stays 0, the first mode, when no mode carries the base id.
  int baseIndex = 0;
  for (size_t i = 0; i < m.modes.size(); ++i)
    if (m.modes[i].id == m.baseMode) baseIndex = int(i);

  // Group the modes of every set and plane by what they need drawn.
  std::vector<Entry> entries;
  for (size_t s = 0; s < m.sets.size(); ++s) entries.push_back({true, int(s), {}});
  for (size_t p = 0; p < m.planes.size(); ++p) entries.push_back({false, int(p), {}});
  for (Entry& e : entries) {
    const int id = e.isSet ? m.sets[e.index].id : m.planes[e.index].id;
    // The base mode must come first: the first variant made gets the plain resource id, and that
    // one has to serve the base mode.
    std::vector<int> order = {baseIndex};
    for (int i = 0; i < int(m.modes.size()); ++i)
      if (i != baseIndex) order.push_back(i);
    for (int mi : order) {
      const Mode& mode = m.modes[mi];
      std::string key;
      if (e.isSet) {
        // A set is encoded as one resource, so its key joins the format, the cell size and the key
        // of each item. One item that differs in a mode is enough to give that mode a variant of
        // the whole set.
        key = m.sets[e.index].attrs.get("format") + "|" + std::to_string(mode.cell) + "|";
        for (const Item& it : m.sets[e.index].items) key += it.kind + ":" + variantKey(it.attrs, mode) + "|";
      } else {
        key = variantKey(m.planes[e.index].attrs, mode);
      }
      auto v = std::find_if(e.variants.begin(), e.variants.end(), [&](const Variant& x) { return x.key == key; });
      if (v == e.variants.end()) {
        Variant nv;
        nv.key = key;
        size_t k = e.variants.size();
        // The first variant needs no derived id, so ids above 63 are fine as long as all modes
        // share one drawing.
        if (k > 0 && id > 63) {
          std::fprintf(stderr, "rescomp: %s %d needs per-mode variants; ids above 63 have no room for them\n",
                       e.isSet ? "set" : "plane", id);
          return 1;
        }
        // Each further variant has a block of 64 ids: set 5 gets 1000 + 64 + 5 = 1069 for k = 1
        // and 1133 for k = 2. With ids up to 63 the blocks cannot overlap. A clash with a plain id
        // of the same type is caught by the duplicate check below.
        nv.resourceId = uint16_t(k == 0 ? id : 1000 + 64 * k + id);
        e.variants.push_back(nv);
        // push_back may move the variants, so the iterator is taken afresh.
        v = e.variants.end() - 1;
      }
      v->modes.push_back(mi);
    }
  }

  // Draw and encode every variant, in parallel.
  struct Job {
    // Jobs point into entries and into each entry's variants, so neither vector may grow from here
    // on. The addresses of the variants also serve as keys of the previews.
    Entry* entry;
    Variant* variant;
  };
  std::vector<Job> jobs;
  for (Entry& e : entries)
    for (Variant& v : e.variants) jobs.push_back({&e, &v});
  // Big planes first, so that the pool is not left waiting on one at the end.
  std::stable_sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return !a.entry->isSet && b.entry->isSet; });
  // Kept until the contact sheets are drawn. Jobs insert from several threads, so they take
  // previewLock for it.
  std::map<const Variant*, std::vector<Image>> previews;
  std::mutex previewLock;
  // A job reads the manifest, writes to its own variant and touches nothing shared but the
  // previews. Failures go into the variant's error instead of ending the program, so one run
  // reports them all.
  runParallel(jobs.size(), opt.jobs, [&](size_t j) {
    Entry& e = *jobs[j].entry;
    Variant& v = *jobs[j].variant;
    const Mode& mode = m.modes[v.modes[0]];
    std::string err;
    if (e.isSet) {
      const SetDef& set = m.sets[e.index];
      for (const Item& it : set.items)
        if (!buildItem(m, it, mode, v.pictures, err, &v.spaces)) {
          v.error = "set " + std::to_string(set.id) + ": " + err;
          return;
        }
      gfxenc::BstOptions o;
      o.format = uint8_t(set.attrs.number("format", 17));
      o.compression = 8;
      const bool additive = set.attrs.get("additive") == "1";
      Rgba matte;
      // A matte that is absent or does not parse leaves the pointer null below, and edge pixels
      // then keep their own colour.
      const bool hasMatte = set.attrs.has("matte") && parseColour(set.attrs.get("matte"), matte);
      const double threshold = set.attrs.number("threshold", 0.5);
      std::vector<gfxenc::BstBlob> blobs(v.pictures.size());
      std::vector<Image> pv(v.pictures.size());
      for (size_t i = 0; i < v.pictures.size(); ++i)
        encodeBlob(v.pictures[i], o.format, additive, hasMatte ? &matte : nullptr, threshold, blobs[i], pv[i]);
      if (additive)
        for (Image& img : pv)  // additive pictures show as light on black
          for (size_t k = 3; k < img.px.size(); k += 4) img.px[k] = 255;
      if (!gfxenc::writeBst(blobs, o, v.bytes, &err)) v.error = "set " + std::to_string(set.id) + ": " + err;
      // Taken only after the slow drawing and encoding, so the threads wait for each other just
      // for the move.
      std::lock_guard<std::mutex> lock(previewLock);
      previews[&v] = std::move(pv);
    } else {
      const PlaneDef& p = m.planes[e.index];
      int w, h;
      if (!resolveSize(p.attrs, "size", mode, w, h)) {
        v.error = "plane " + std::to_string(p.id) + ": no size";
        return;
      }
      std::string svg = p.attrs.forMode("svg", mode);
      // A relative path counts from the manifest's folder, as it does for the strings and the
      // icon.
      if (!svg.empty() && svg[0] != '/') svg = m.folder + "/" + svg;
      if (!renderSvg(svg, w, h, v.plane, err, mode.cell)) {
        v.error = "plane " + std::to_string(p.id) + ": " + err;
        return;
      }
      gfxenc::PlnSource src;
      src.width = w;
      src.height = h;
      std::string enc = p.attrs.get("encoding", "codec");
      gfxenc::PlnEncoding encoding = gfxenc::PlnEncoding::Codec;
      Image preview(w, h);
      if (enc == "codec") {
        // The codec source has three bytes per pixel and no alpha, so the preview is made opaque
        // as well.
        src.rgb.resize(size_t(w) * h * 3);
        for (size_t i = 0; i < size_t(w) * h; ++i)
          for (int c = 0; c < 3; ++c) src.rgb[i * 3 + c] = v.plane.px[i * 4 + c];
        src.quality = int(p.attrs.number("quality", 80));
        preview = v.plane;
        for (size_t i = 3; i < preview.px.size(); i += 4) preview.px[i] = 255;
      } else if (enc == "palette") {
        encoding = gfxenc::PlnEncoding::PaletteLz;
        // -1 means no transparent index; the preview then comes out opaque everywhere.
        int t = int(p.attrs.number("transparent", -1));
        quantize(v.plane, 256, t, src.indices, src.palette);
        src.transparentIndex = t;
        // Rebuilds the preview from indices and palette, so the contact sheet shows the colours
        // left after quantizing.
        for (size_t i = 0; i < src.indices.size(); ++i) {
          uint16_t c = src.palette[src.indices[i]];
          bool clear = t >= 0 && src.indices[i] == t;
          preview.px[i * 4] = uint8_t(((c >> 11) & 31) * 255 / 31);
          preview.px[i * 4 + 1] = uint8_t(((c >> 5) & 63) * 255 / 63);
          preview.px[i * 4 + 2] = uint8_t((c & 31) * 255 / 31);
          preview.px[i * 4 + 3] = clear ? 0 : 255;
        }
      } else {
        // Any encoding name other than codec and palette ends up here, as RGB565 pixels without
        // alpha.
        encoding = gfxenc::PlnEncoding::Zlib;
        src.pixels.resize(size_t(w) * h);
        for (size_t i = 0; i < src.pixels.size(); ++i)
          src.pixels[i] = wce::packRgb565(v.plane.px[i * 4], v.plane.px[i * 4 + 1], v.plane.px[i * 4 + 2]);
        preview = v.plane;
      }
      if (!gfxenc::writePln(src, encoding, v.bytes, &err)) v.error = "plane " + std::to_string(p.id) + ": " + err;
      std::lock_guard<std::mutex> lock(previewLock);
      previews[&v] = {std::move(preview)};
    }
  });
  // Reported from one thread in job order, so messages do not mix. The same counter collects the
  // missing ids further down.
  int failures = 0;
  for (Job& j : jobs)
    if (!j.variant->error.empty()) {
      std::fprintf(stderr, "rescomp: %s\n", j.variant->error.c_str());
      ++failures;
    }
  if (failures) return 1;

  // Database resources.
  std::vector<std::pair<std::pair<uint32_t, uint16_t>, std::vector<uint8_t>>> db;
  std::vector<uint8_t> ril, gml;
  // Remap entries are collected first because the table's header states their number.
  std::vector<std::vector<uint8_t>> rilEntries;
  for (Entry& e : entries) {
    const int id = e.isSet ? m.sets[e.index].id : m.planes[e.index].id;
    for (Variant& v : e.variants) {
      db.push_back({{e.isSet ? kBST : kPLN, v.resourceId}, v.bytes});
      // A variant under the plain id is found without help; only the modes of the others need
      // remapping.
      if (v.resourceId == id) continue;
      // One entry of 12 bytes per mode: mode id (2), type (4), a zero (2), the id asked for (2)
      // and the id to use instead (2). If mode 3 needs the second drawing of set 5, its entry maps
      // 5 to 1069.
      for (int mi : v.modes) {
        std::vector<uint8_t> r;
        wce::appendBE16(r, uint16_t(m.modes[mi].id));
        wce::appendBE32(r, e.isSet ? kBST : kPLN);
        wce::appendBE16(r, 0);
        wce::appendBE16(r, uint16_t(id));
        wce::appendBE16(r, v.resourceId);
        rilEntries.push_back(r);
      }
    }
  }
  // The header gives the number of entries and the size of each. The 12 must follow any change to
  // the fields appended above.
  wce::appendBE16(ril, 0);
  wce::appendBE16(ril, uint16_t(rilEntries.size()));
  wce::appendBE16(ril, 12);
  for (auto& r : rilEntries) ril.insert(ril.end(), r.begin(), r.end());
  // Ten bytes per mode: its id and eight zeros, in the manifest's order.
  for (const Mode& mode : m.modes) {
    wce::appendBE16(gml, uint16_t(mode.id));
    for (int k = 0; k < 8; ++k) gml.push_back(0);
  }
  db.push_back({{kRIL, 1}, ril});
  db.push_back({{kGML, 0}, gml});

  std::vector<StringEntry> strings;
  uint16_t language = 1033;
  // Without a strings file no string resources are made, and any string the manifest requires is
  // then reported as missing.
  if (!m.stringsFile.empty()) {
    if (!readStrings(m.folder + "/" + m.stringsFile, language, strings, error)) {
      std::fprintf(stderr, "rescomp: %s\n", error.c_str());
      return 1;
    }
    std::vector<uint8_t> header;
    std::vector<std::vector<uint8_t>> blocks;
    if (!buildStringTable(strings, language, kFirstStringBlock, kStringBlocks, header, blocks, error)) {
      std::fprintf(stderr, "rescomp: %s\n", error.c_str());
      return 1;
    }
    db.push_back({{kSTH, 0}, header});
    for (size_t k = 0; k < blocks.size(); ++k) db.push_back({{kSTB, uint16_t(kFirstStringBlock + k)}, blocks[k]});
  }
  for (const std::string& list : opt.databaseLists) {
    std::vector<CsvLine> lines;
    if (!readList(list, lines, error)) {
      std::fprintf(stderr, "rescomp: %s\n", error.c_str());
      return 1;
    }
    for (const CsvLine& l : lines) {
      std::vector<uint8_t> bytes;
      if (!readFile(l.file, bytes)) {
        std::fprintf(stderr, "rescomp: %s: cannot read %s\n", list.c_str(), l.file.c_str());
        return 1;
      }
      // readList has already checked that the type has four characters and that the id fits 16
      // bits.
      db.push_back({{code(l.type.c_str()), uint16_t(l.id)}, bytes});
    }
  }
  // Sorting by type and then id puts equal keys side by side for the check below and gives the
  // output a fixed order, whatever order the lists came in.
  std::sort(db.begin(), db.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 1; i < db.size(); ++i)
    if (db[i].first == db[i - 1].first) {
      std::fprintf(stderr, "rescomp: resource %08X %u is made twice\n", db[i].first.first, db[i].first.second);
      return 1;
    }

  // Every id the game asks for, in every mode.
  std::set<int> stringIds;
  for (const StringEntry& s : strings) stringIds.insert(s.id);
  for (size_t mi = 0; mi < m.modes.size(); ++mi) {
    const Mode& mode = m.modes[mi];
    // Gathers blobs from the required sets only. A blob that exists just in some other set still
    // counts as missing, because the game does not load that set.
    std::set<int> blobsHere;
    // The variant of a set or plane that serves the current mode. Grouping put each mode into one
    // variant of every entry, so null means that the manifest has no such set or plane.
    auto variantFor = [&](bool isSet, int id) -> const Variant* {
      for (const Entry& e : entries) {
        if (e.isSet != isSet || (isSet ? m.sets[e.index].id : m.planes[e.index].id) != id) continue;
        for (const Variant& v : e.variants)
          if (std::count(v.modes.begin(), v.modes.end(), int(mi))) return &v;
      }
      return nullptr;
    };
    for (int s : m.require.sets) {
      const Variant* v = variantFor(true, s);
      if (v == nullptr) {
        std::fprintf(stderr, "rescomp: mode %d has no blob set %d\n", mode.id, s);
        ++failures;
        // Goes on after a missing set so that one run lists every gap, although the blobs of that
        // set are then reported too.
        continue;
      }
      for (const Picture& p : v->pictures) blobsHere.insert(p.id);
    }
    for (int b : m.require.blobs)
      if (!blobsHere.count(b)) {
        std::fprintf(stderr, "rescomp: mode %d has no blob %d in the sets the game loads\n", mode.id, b);
        ++failures;
      }
    for (int p : m.require.planes)
      if (variantFor(false, p) == nullptr) {
        std::fprintf(stderr, "rescomp: mode %d has no plane %d\n", mode.id, p);
        ++failures;
      }
    // Compares the size actually drawn with the mode's screen. A plane that does not exist is
    // passed over here; the loop above reports it if it is also among the required planes.
    for (int p : m.require.screenPlanes) {
      const Variant* v = variantFor(false, p);
      if (v != nullptr && (v->plane.w != mode.width || v->plane.h != mode.height)) {
        std::fprintf(stderr, "rescomp: plane %d is %dx%d in mode %d, not the screen's size\n", p, v->plane.w,
                     v->plane.h, mode.id);
        ++failures;
      }
    }
  }
  // Strings do not vary by mode, so one check outside the loop is enough.
  for (int s : m.require.strings)
    if (!stringIds.count(s)) {
      std::fprintf(stderr, "rescomp: string %d is missing\n", s);
      ++failures;
    }

  // The program's embedded resources.
  std::vector<StringEntry> programStrings;
  if (!m.programStringsFile.empty()) {
    uint16_t unused;
    if (!readStrings(m.folder + "/" + m.programStringsFile, unused, programStrings, error)) {
      std::fprintf(stderr, "rescomp: %s\n", error.c_str());
      return 1;
    }
  }
  std::set<int> programIds;
  for (const StringEntry& s : programStrings) programIds.insert(s.id);
  for (int s : m.require.programStrings)
    if (!programIds.count(s)) {
      std::fprintf(stderr, "rescomp: program string %d is missing\n", s);
      ++failures;
    }
  // Nothing has been written up to this point, so content that fails the checks leaves the earlier
  // output as it was.
  if (failures) return 1;

  // A resource is typed either by name or by number: typeId counts only when typeName is empty.
  // Entries from the lists always have a name.
  struct ProgramRes {
    std::string typeName;  // empty: integer type
    int typeId;
    int id;
    std::vector<uint8_t> bytes;
  };
  std::vector<ProgramRes> program;
  if (!m.iconFile.empty()) {
    // The icon as a 48-pixel PNG: the platform only looks it up.
    Image icon;
    if (!renderSvg(m.folder + "/" + m.iconFile, 48, 48, icon, error)) {
      std::fprintf(stderr, "rescomp: %s\n", error.c_str());
      return 1;
    }
    // writePng writes to a path, so the icon takes a detour through a temporary file next to the
    // generated source, which is read back and removed.
    std::string tmp = opt.programCpp + ".icon.png";
    if (!writePng(tmp, icon, error)) {
      std::fprintf(stderr, "rescomp: %s\n", error.c_str());
      return 1;
    }
    ProgramRes r{"", 14, 10, {}};
    readFile(tmp, r.bytes);
    std::remove(tmp.c_str());
    program.push_back(r);
  }
  // The soft-key bar 7800: the menu it names and no buttons of its own.
  program.push_back({"", 10, 7800, {0x78, 0x1E, 0, 0}});
  for (const std::string& list : opt.programLists) {
    std::vector<CsvLine> lines;
    if (!readList(list, lines, error)) {
      std::fprintf(stderr, "rescomp: %s\n", error.c_str());
      return 1;
    }
    for (const CsvLine& l : lines) {
      ProgramRes r{l.type, 0, l.id, {}};
      if (!readFile(l.file, r.bytes)) {
        std::fprintf(stderr, "rescomp: %s: cannot read %s\n", list.c_str(), l.file.c_str());
        return 1;
      }
      program.push_back(r);
    }
  }
  std::ostringstream cpp;
  cpp << "// Made by tools/rescomp from assets/: the program file's resources. Not to be edited.\n"
         "#include \"wce_device.h\"\n\nnamespace {\n";
  // The position in the vector names the arrays, kData0 and so on, and the table below refers to
  // them by the same index. A kType array exists only for resources with a type name.
  for (size_t i = 0; i < program.size(); ++i) {
    cpp << "const unsigned char kData" << i << "[] = {" << cArray(program[i].bytes) << "};\n";
    if (!program[i].typeName.empty())
      cpp << "const WCHAR kType" << i << "[] = {" << c16Array(toUtf16(fromUtf8(program[i].typeName))) << "};\n";
  }
  for (size_t i = 0; i < programStrings.size(); ++i)
    cpp << "const WCHAR kText" << i << "[] = {" << c16Array(toUtf16(programStrings[i].text)) << "};\n";
  // Never an empty array, because the soft-key bar is in the program list in every run.
  cpp << "const wce::ProgramResource kResources[] = {\n";
  for (size_t i = 0; i < program.size(); ++i)
    cpp << "  {" << (program[i].typeName.empty() ? "nullptr" : "kType" + std::to_string(i)) << ", "
        << program[i].typeId << ", nullptr, " << program[i].id << ", kData" << i << ", " << program[i].bytes.size()
        << "},\n";
  cpp << "};\nconst wce::ProgramString kStrings[] = {\n";
  for (size_t i = 0; i < programStrings.size(); ++i)
    cpp << "  {" << programStrings[i].id << ", kText" << i << "},\n";
  // A C++ array cannot be empty, so a dummy row stands in. The count written below is still 0, so
  // the row is not announced as a string.
  if (programStrings.empty()) cpp << "  {0, nullptr},\n";
  cpp << "};\n\n// Registered before WinMain runs, as the program file's resources are there from the start.\n"
         "struct Registration {\n  Registration() {\n"
         "    wce::setProgramResources(kResources, sizeof kResources / sizeof kResources[0]);\n"
         "    wce::setProgramStrings(kStrings, "
      << programStrings.size()
      << ");\n  }\n} g_registration;\n\n}  // namespace\n";
  // When nothing has changed the source keeps its time stamp and need not be compiled again.
  if (!writeFileIfChanged(opt.programCpp, cpp.str())) {
    std::fprintf(stderr, "rescomp: cannot write %s\n", opt.programCpp.c_str());
    return 1;
  }

  // The database's entries as files and the manifest that pdbmake turns into the database.
  std::ostringstream manifest;
  manifest << "# Made by tools/rescomp: the entries of " << m.name << ".pdb, for pdbmake.\n";
  size_t total = 0;
  for (auto& [key, bytes] : db) {
    std::string type(4, ' ');
    // Turns the type number back into its four characters, high byte first, the reverse of code().
    // Set 5 is written as "aBST-5.bin".
    wce::putBE32(reinterpret_cast<uint8_t*>(type.data()), key.first);
    std::string file = type + "-" + std::to_string(key.second) + ".bin";
    if (!writeFileIfChanged(opt.databaseFolder + "/" + file, std::string(bytes.begin(), bytes.end()))) {
      std::fprintf(stderr, "rescomp: cannot write %s/%s\n", opt.databaseFolder.c_str(), file.c_str());
      return 1;
    }
    // The blank-separated form that readList accepts as well, with file names relative to the
    // manifest.
    manifest << type << " " << key.second << " " << file << "\n";
    total += bytes.size();
  }
  if (!writeFileIfChanged(opt.databaseFolder + "/database.manifest", manifest.str())) {
    std::fprintf(stderr, "rescomp: cannot write the database manifest\n");
    return 1;
  }

  // The size of every picture in every mode, for whoever sets the layout values that place them.
  {
    std::ostringstream sizes;
    sizes << "# Made by tools/rescomp: the size of every blob in every mode.\nmode,blob,width,height\n";
    for (size_t mi = 0; mi < m.modes.size(); ++mi) {
      // Keyed by id, so the rows come out sorted. If two sets hold the same blob id, the later
      // entry's size is the one listed.
      std::map<int, std::pair<int, int>> byId;
      for (const Entry& e : entries)
        if (e.isSet)
          for (const Variant& v : e.variants)
            if (std::count(v.modes.begin(), v.modes.end(), int(mi)))
              for (const Picture& p : v.pictures) byId[p.id] = {p.img.w, p.img.h};
      for (auto& [id, wh] : byId) sizes << m.modes[mi].id << "," << id << "," << wh.first << "," << wh.second << "\n";
    }
    // Goes into the parent of the database folder, apart from the entries. The outcome of this
    // write and of the font table's does not affect the exit code.
    writeFileIfChanged(opt.databaseFolder + "/../blob-sizes.csv", sizes.str());
    std::ostringstream spaces;
    spaces << "# Made by tools/rescomp: the natural space width of every bitmap font in every mode.\nmode,font,space\n";
    for (size_t mi = 0; mi < m.modes.size(); ++mi) {
      std::map<int, int> byBase;
      for (const Entry& e : entries)
        if (e.isSet)
          for (const Variant& v : e.variants)
            if (std::count(v.modes.begin(), v.modes.end(), int(mi)))
              for (const FontSpace& f : v.spaces) byBase[f.base] = f.width;
      for (auto& [base, w] : byBase) spaces << m.modes[mi].id << "," << base << "," << w << "\n";
    }
    writeFileIfChanged(opt.databaseFolder + "/../font-spaces.csv", spaces.str());
  }

  if (!opt.contact.empty()) {
    // One sheet per mode, drawn in parallel; the threads share the entries and previews for
    // reading.
    runParallel(m.modes.size(), opt.jobs, [&](size_t mi) {
      std::vector<const Image*> planes, blobs;
      for (const Entry& e : entries)
        for (const Variant& v : e.variants) {
          if (!std::count(v.modes.begin(), v.modes.end(), int(mi))) continue;
          // Each variant got its previews in the drawing pass, so the lookup inserts nothing. The
          // pointers collected here go into the map's images and hold as long as the map is left
          // alone.
          for (const Image& img : previews[&v]) (e.isSet ? blobs : planes).push_back(&img);
        }
      std::string err;
      drawContact(m.modes[mi], planes, blobs, opt.contact + "/mode-" + std::to_string(m.modes[mi].id) + ".png", err);
      // A sheet is only an aid for looking at the result, so a failure is printed but the run
      // still returns 0.
      if (!err.empty()) std::fprintf(stderr, "rescomp: %s\n", err.c_str());
    });
  }
  std::printf("rescomp: %zu resources, %zu bytes for the database\n", db.size(), total);
  return 0;
}
