// The pictures of one manifest entry in one screen mode: plain drawings (optionally cut from a
// larger drawing, or turned, scaled and brightened frame by frame), the 25-frame strip of a
// coloured gem, the prism's strip, effect strips from the drawing programs and bitmap fonts.
#include "pictures.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace rescomp {

namespace {

// An empty text gives an empty list, which pick answers with its fallback. A piece without a
// number counts as 0, so "0,,5" gives 0, 0, 5.
std::vector<double> numberList(const std::string& text) {
  std::vector<double> out;
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, ',')) out.push_back(std::strtod(item.c_str(), nullptr));
  return out;
}

// The last value holds for all later frames: "0.2,0.4" gives 0.4 at frame 5, and a single value
// applies to every frame. i must not be negative.
double pick(const std::vector<double>& list, int i, double fallback) {
  if (list.empty()) return fallback;
  return list[std::min<size_t>(size_t(i), list.size() - 1)];
}

// An empty path stays empty and an absolute one is left alone; others are taken from the
// manifest's folder.
std::string pathOf(const Manifest& m, const std::string& rel) { return rel.empty() || rel[0] == '/' ? rel : m.folder + "/" + rel; }

// The window may reach past the source on any side; pixels there are skipped and stay as the new
// Image made them.
Image crop(const Image& src, int x, int y, int w, int h) {
  Image out(w, h);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      int sx = x + i, sy = y + j;
      if (sx < 0 || sy < 0 || sx >= src.w || sy >= src.h) continue;
      std::copy_n(src.at(sx, sy), 4, out.at(i, j));
    }
  return out;
}

// Hue turned by `degrees`, for the prism's shimmer.
void hueShift(Image& img, double degrees) {
  double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
  // Rotation about the grey axis in RGB space.
  double k = (1 - c) / 3, q = std::sqrt(1.0 / 3) * s;
  // Each row adds up to c + 3k = 1, so greys keep their value. At 120 degrees k and q are both 0.5
  // and c + k is 0, which moves red wholly into green.
  double m[3][3] = {{c + k, k - q, k + q}, {k + q, c + k, k - q}, {k - q, k + q, c + k}};
  for (size_t i = 0; i < img.px.size(); i += 4) {
    // The three channels are copied first because each output channel needs all the old ones while
    // the pixel is being overwritten.
    double v[3] = {double(img.px[i]), double(img.px[i + 1]), double(img.px[i + 2])};
    for (int r = 0; r < 3; ++r)
      img.px[i + r] = uint8_t(std::clamp(m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2], 0.0, 255.0));
  }
}

// colour2 falls back to colour, and colour to white, so an entry may name one, both or neither.
bool fxColours(const Attrs& a, FxParams& p, std::string& error) {
  if (!parseColour(a.get("colour", "#ffffff"), p.colour) || !parseColour(a.get("colour2", a.get("colour", "#ffffff")), p.colour2)) {
    error = "line " + std::to_string(a.line) + ": bad colour";
    return false;
  }
  p.seed = int(a.number("seed", 1));
  return true;
}

// The explosion and shard frames (10 to 14) that every gem-like strip shares.
void breakFrames(const Image& base, std::vector<Image>& frames) {
  const int w = base.w, h = base.h;
  // Frame 10 is the whole gem, slightly enlarged and brightened.
  Image flash = transformed(base, 1.08, 0, 0, 0);
  brighten(flash, 0.55);
  frames.push_back(flash);
  Image burst(w, h);
  for (int q = 0; q < 4; ++q) {
    int qx = q % 2, qy = q / 2;
    // The size is rounded up so that odd cells are covered whole: with w = 27 the parts start at 0
    // and 13 and are 14 wide.
    Image part = crop(base, qx * w / 2, qy * h / 2, w - w / 2, h - h / 2);
    brighten(part, 0.35);
    // Each quarter moves outward by 12 percent of the cell, 6 pixels at w = 52; composite cuts off
    // what leaves the picture.
    int dx = int(std::lround((qx ? 1 : -1) * w * 0.12)), dy = int(std::lround((qy ? 1 : -1) * h * 0.12));
    composite(burst, part, qx * w / 2 + dx, qy * h / 2 + dy, 0.9);
  }
  frames.push_back(burst);
  // A shard: the gem's upper-left quarter, set in the middle of the cell and turned per frame.
  Image wedge(w, h);
  for (int y = 0; y < h / 2 + 1; ++y)
    for (int x = 0; x < w / 2 + 1; ++x)
      if (x + y < (w + h) * 0.42) std::copy_n(base.at(x, y), 4, wedge.at(x, y));
  // Frames 12 to 14 shrink through 0.95, 0.87 and 0.79 while turning by 0, 120 and 240 degrees.
  for (int k = 0; k < 3; ++k) {
    Image shard = transformed(wedge, 0.95 - 0.08 * k, 120.0 * k, w * 0.2, h * 0.2);
    brighten(shard, 0.1);
    frames.push_back(shard);
  }
}

}  // namespace

// Appends to out and leaves earlier pictures alone. Ids run upward from the entry's id or base. On
// failure, error is set and frames finished before it may already be in out.
bool buildItem(const Manifest& m, const Item& item, const Mode& mode, std::vector<Picture>& out, std::string& error,
               std::vector<FontSpace>* spaces) {
  const Attrs& a = item.attrs;
  auto fail = [&](const std::string& what) {
    error = "content.xml:" + std::to_string(a.line) + ": " + what;
    return false;
  };
  if (item.kind == "blob" || item.kind == "strip") {
    int id = int(a.number(item.kind == "blob" ? "id" : "base", -1));
    if (id < 0) return fail("no id");
    int w, h;
    if (!resolveSize(a, "size", mode, w, h)) return fail("no size");
    const int frames = std::max(1, int(a.number("frames", 1)));
    Image base;
    std::string svg = pathOf(m, a.forMode("svg", mode));
    if (a.has("canvas")) {
      int cw, ch, cx = 0, cy = 0;
      if (!resolveSize(a, "canvas", mode, cw, ch)) return fail("bad canvas");
      std::vector<double> c = numberList(a.forMode("crop", mode));
      if (c.size() != 2) return fail("crop needs x,y (design pixels)");
      // scaleToCell never returns less than 1, so the factor brings an offset of 0 back to 0;
      // without it a crop at the edge would start one pixel in.
      cx = scaleToCell(c[0], mode) * (c[0] > 0);
      cy = scaleToCell(c[1], mode) * (c[1] > 0);
      Image full;
      if (!renderSvg(svg, cw, ch, full, error, mode.cell)) return false;
      // The whole canvas is drawn at this mode's size and then cut, so pieces taken from one
      // drawing share the same scale.
      base = crop(full, cx, cy, w, h);
    } else if (!renderSvg(svg, w, h, base, error, mode.cell)) {
      return false;
    }
    std::vector<double> rot = numberList(a.get("rotate")), sc = numberList(a.get("scale")),
                        dy = numberList(a.get("dy")), br = numberList(a.get("bright")), al = numberList(a.get("alpha"));
    for (int f = 0; f < frames; ++f) {
      Image img = base;
      // dy is in design pixels and is scaled without rounding: 10 becomes 5 in a 26-pixel cell.
      double r = pick(rot, f, 0), s = pick(sc, f, 1), d = pick(dy, f, 0) * mode.cell / 52.0;
      // Resampling softens the drawing, so a frame that isn't moved, turned or scaled keeps the
      // rendered pixels.
      if (r != 0 || s != 1 || d != 0) img = transformed(base, s, r, 0, d);
      if (pick(br, f, 0) != 0) brighten(img, pick(br, f, 0));
      if (pick(al, f, 1) != 1) multiplyAlpha(img, pick(al, f, 1));
      out.push_back({uint16_t(id + f), std::move(img)});
    }
    return true;
  }
  if (item.kind == "gem" || item.kind == "prism") {
    int id = int(a.number("base", -1));
    if (id < 0) return fail("no base");
    // A gem's strip is its body (frames 0-14) and its blast halo (15-24); part="body" or
    // part="halo" makes one of them, so that the halo can go to a set with soft edges.
    const std::string part = a.get("part", "all");
    if (part != "all" && part != "body" && part != "halo") return fail("part is all, body or halo");
    const int cell = mode.cell;
    if (part != "halo") {
      Image base;
      if (!renderSvg(pathOf(m, a.get("svg")), cell, cell, base, error)) return false;
      std::vector<Image> frames;
      static const double kBright[10] = {0, 0.2, 0.4, 0.3, 0.2, 0.12, 0.06, 0, 0, 0};
      static const double kStar[10] = {0, 0, 0, 0.45, 0.7, 0.9, 0.7, 0.45, 0.2, 0};
      Image star;
      if (item.kind == "gem") {
        // The star is drawn once, as frame 2 of 7 of the effect, and the body frames only scale
        // and turn that picture.
        FxParams tw{"twinkle", {}, {}, 1};
        parseColour("#fff8e0", tw.colour);
        if (!drawFx(tw, 2, 7, cell, cell, star, error)) return false;
      }
      for (int f = 0; f < 10; ++f) {
        Image img = base;
        // Ten steps of 36 degrees make a full turn, so frame 9 leads back to frame 0 without a
        // jump.
        if (item.kind == "prism") hueShift(img, f * 36.0);
        brighten(img, kBright[f]);
        if (item.kind == "gem" && kStar[f] > 0) {
          // Frame 5 shows the star at 0.9 * 0.55 = 0.495 of its size, turned by 45 degrees and
          // moved up and left by 18 percent of the cell.
          Image s = transformed(star, kStar[f] * 0.55, f * 9.0, -cell * 0.18, -cell * 0.18);
          composite(img, s, 0, 0, 1.0);
        }
        frames.push_back(std::move(img));
      }
      // Must follow the ten body frames, since its five land at 10 to 14 by position. It starts
      // from the plain base, not from a brightened frame.
      breakFrames(base, frames);
      for (size_t f = 0; f < frames.size(); ++f) out.push_back({uint16_t(id + f), frames[f]});
    }
    if (item.kind == "gem" && part != "body") {
      int hw, hh;
      if (!resolveSize(a, "halo-size", mode, hw, hh)) return fail("a gem needs a halo-size");
      FxParams p{"halo", {}, {}, 1};
      if (!fxColours(a, p, error)) return false;
      for (int f = 0; f < 10; ++f) {
        Image img;
        if (!drawFx(p, f, 10, hw, hh, img, error)) return false;
        // The offset of 15 holds even when only the halo is made, so body and halo from separate
        // entries with the same base fit together without clashing.
        out.push_back({uint16_t(id + 15 + f), std::move(img)});
      }
    }
    return true;
  }
  if (item.kind == "fx") {
    int id = int(a.number("base", -1));
    int frames = int(a.number("frames", 1));
    int w, h;
    if (id < 0 || frames < 1) return fail("an effect needs base and frames");
    if (!resolveSize(a, "size", mode, w, h)) return fail("no size");
    FxParams p{a.get("program"), {}, {}, 1};
    if (!fxColours(a, p, error)) return false;
    for (int f = 0; f < frames; ++f) {
      Image img;
      if (!drawFx(p, f, frames, w, h, img, error)) return false;
      out.push_back({uint16_t(id + f), std::move(img)});
    }
    return true;
  }
  if (item.kind == "font") {
    int id = int(a.number("base", -1));
    int frames = int(a.number("frames", 145));
    if (id < 0) return fail("a font needs a base");
    FontStyle st;
    st.face = pathOf(m, a.forMode("face", mode));
    // These lookups give empty text when nothing is set, which reads as 0. That is a valid outline
    // and tracking, but a line height of 0 is refused below.
    st.lineHeight = int(std::strtol(a.forMode("height", mode).c_str(), nullptr, 10));
    st.outline = std::strtod(a.forMode("outline", mode).c_str(), nullptr);
    st.tracking = int(std::strtol(a.forMode("tracking", mode).c_str(), nullptr, 10));
    if (st.lineHeight < 4) return fail("a font needs a line height");
    // top has no default, and parseColour refuses empty text, so it is required; bottom repeats
    // top when absent, which gives an even fill.
    if (!parseColour(a.get("top"), st.top) || !parseColour(a.get("bottom", a.get("top")), st.bottom) ||
        !parseColour(a.get("edge", "#000000"), st.edge))
      return fail("bad font colours");
    std::u32string glyphs = a.has("glyphs") ? fromUtf8(a.get("glyphs")) : m.glyphs;
    std::vector<Image> imgs;
    if (!renderFont(glyphs, frames, st, imgs, error)) return false;
    // Callers that don't need the space widths leave spaces null.
    if (spaces) spaces->push_back({uint16_t(id), st.spaceWidth});
    for (size_t i = 0; i < imgs.size(); ++i) out.push_back({uint16_t(id + i), std::move(imgs[i])});
    return true;
  }
  return fail("unknown entry " + item.kind);
}

}  // namespace rescomp
