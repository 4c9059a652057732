// Pictures for the content compiler: SVG rendering through librsvg and cairo, the few raster
// operations that derive animation frames from one drawing, and PNG files for the contact
// sheets. Not here: any resource format.
#include <cairo.h>
#include <librsvg/rsvg.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "rescomp.h"

namespace rescomp {

namespace {

// Rounds to the nearest value after clamping, so sums slightly outside the range don't wrap around
// in the byte.
uint8_t clamp8(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 255.0))); }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Cairo's premultiplied native-endian ARGB32 into straight RGBA.
void fromCairo(cairo_surface_t* surface, Image& out) {
  // Cairo may hold back drawing; the flush makes the pixel data current before it is read
  // directly.
  cairo_surface_flush(surface);
  const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  // Rows can be padded, so each one is found by the stride and not by the width.
  const int stride = cairo_image_surface_get_stride(surface);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  out = Image(w, h);
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
    for (int x = 0; x < w; ++x) {
      uint32_t p = row[x];
      uint8_t a = uint8_t(p >> 24);
      uint8_t* o = out.at(x, y);
      // A fully transparent pixel has no colour to recover, and dividing by its alpha would be a
      // division by zero.
      if (a == 0) {
        o[0] = o[1] = o[2] = o[3] = 0;
        continue;
      }
      // Undoes the premultiplication: a stored 64 at alpha 128 becomes 127.5, rounded to 128.
      o[0] = clamp8(((p >> 16) & 0xFF) * 255.0 / a);
      o[1] = clamp8(((p >> 8) & 0xFF) * 255.0 / a);
      o[2] = clamp8((p & 0xFF) * 255.0 / a);
      o[3] = a;
    }
  }
}

// Draws the document into a viewport of w by h pixels. The handle stays the caller's to release;
// surface and context are freed here on success and failure alike.
bool renderHandle(RsvgHandle* handle, int w, int h, Image& out, std::string& error) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  RsvgRectangle viewport = {0, 0, double(w), double(h)};
  GError* gerror = nullptr;
  bool ok = rsvg_handle_render_document(handle, cr, &viewport, &gerror);
  if (!ok) {
    error = gerror ? gerror->message : "render failed";
    if (gerror) g_error_free(gerror);
  }
  cairo_destroy(cr);
  if (ok) fromCairo(surface, out);
  cairo_surface_destroy(surface);
  return ok;
}

// Bilinear sample of premultiplied values at (fx, fy); outside the picture is transparent.
void sample(const Image& src, double fx, double fy, double acc[4]) {
  acc[0] = acc[1] = acc[2] = acc[3] = 0;
  // floor, not a plain cast, so that -0.5 falls between pixels -1 and 0; a cast would give 0 and a
  // negative weight.
  int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
  double tx = fx - x0, ty = fy - y0;
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i) {
      int x = x0 + i, y = y0 + j;
      // A neighbour outside adds nothing, not even alpha, so shapes touching the border fade out
      // there.
      if (x < 0 || y < 0 || x >= src.w || y >= src.h) continue;
      double wgt = (i ? tx : 1 - tx) * (j ? ty : 1 - ty);
      const uint8_t* p = src.at(x, y);
      // Weighting by alpha keeps the hidden colour of transparent neighbours from bleeding into
      // edges.
      double a = p[3] / 255.0;
      acc[0] += p[0] * a * wgt;
      acc[1] += p[1] * a * wgt;
      acc[2] += p[2] * a * wgt;
      acc[3] += a * wgt;
    }
}

// The reverse of sample: divides the alpha back out. Almost empty results become fully clear,
// which avoids dividing by a value near zero.
void store(uint8_t* o, const double acc[4]) {
  if (acc[3] <= 0.0005) {
    o[0] = o[1] = o[2] = o[3] = 0;
    return;
  }
  o[0] = clamp8(acc[0] / acc[3]);
  o[1] = clamp8(acc[1] / acc[3]);
  o[2] = clamp8(acc[2] / acc[3]);
  o[3] = clamp8(acc[3] * 255.0);
}

}  // namespace

// Takes # with six or eight hex digits; with six the colour is opaque. "#ff800040" gives 1, 0.502,
// 0 and 0.251. out is written only on success.
bool parseColour(const std::string& text, Rgba& out) {
  std::string s = text;
  if (s.empty() || s[0] != '#') return false;
  s = s.substr(1);
  if (s.size() != 6 && s.size() != 8) return false;
  int v[4] = {0, 0, 0, 255};
  for (size_t i = 0; i < s.size() / 2; ++i) {
    int hi = hexDigit(s[2 * i]), lo = hexDigit(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    v[i] = hi * 16 + lo;
  }
  out = {v[0] / 255.0, v[1] / 255.0, v[2] / 255.0, v[3] / 255.0};
  return true;
}

namespace {

// A tiny arithmetic evaluator for the size tokens of sized drawings: numbers, W, H and C, the four
// operations, parentheses, unary minus and min, max, round of two or one arguments.
struct SizeExpr {
  // Points into text that the caller owns; the string must end in a zero and outlive the
  // evaluator.
  const char* p;
  double w, h, c;
  // Once false it stays false. The operator loops then stop, and the value returned has no
  // meaning.
  bool ok = true;
  void space() {
    while (*p == ' ') ++p;
  }
  // Reads one operand: a bracketed sum, a negated operand, a size letter, a function call or a
  // number. Calling sum for the inner parts lets brackets and functions nest.
  double primary() {
    space();
    if (*p == '(') {
      ++p;
      double v = sum();
      space();
      if (*p == ')') ++p; else ok = false;
      return v;
    }
    if (*p == '-') {
      ++p;
      return -primary();
    }
    // The pointer moves on in the first comparison, so p[-1] is still the letter being tested.
    if (*p == 'W' || *p == 'H' || *p == 'C') return *p++ == 'W' ? w : p[-1] == 'H' ? h : c;
    for (const char* f : {"min", "max", "round"}) {
      const size_t n = std::strlen(f);
      if (std::strncmp(p, f, n) == 0 && p[n] == '(') {
        p += n + 1;
        // b starts as a, so min or max with a single argument returns that argument.
        double a = sum(), b = a;
        space();
        if (*p == ',') {
          ++p;
          b = sum();
          space();
        }
        if (*p == ')') ++p; else ok = false;
        // The first letter tells round from the others and the second tells min from max; round
        // ignores a second argument.
        return f[0] == 'r' ? std::round(a) : f[1] == 'i' ? std::min(a, b) : std::max(a, b);
      }
    }
    char* end = nullptr;
    double v = std::strtod(p, &end);
    if (end == p) {
      // Nothing a number starts with: the expression is bad; stay put so that the end is never passed.
      ok = false;
      return 0;
    }
    p = end;
    return v;
  }
  // Works from left to right and binds tighter than sum, so W-2*3 at W = 52 is 46. Division by
  // zero marks the expression as bad.
  double product() {
    double v = primary();
    for (space(); ok && (*p == '*' || *p == '/'); space()) {
      char op = *p++;
      double r = primary();
      v = op == '*' ? v * r : (r != 0 ? v / r : (ok = false, 0.0));
    }
    return v;
  }
  double sum() {
    double v = product();
    for (space(); ok && (*p == '+' || *p == '-'); space()) {
      char op = *p++;
      double r = product();
      v = op == '+' ? v + r : v - r;
    }
    return v;
  }
};

}  // namespace

// Copies text to out and replaces each token by its value: at w = 52, {=W/2-1} becomes 25.000.
// Text without tokens comes through unchanged. On failure out holds only the part done so far.
bool expandSizeTokens(const std::string& text, int w, int h, int cell, std::string& out, std::string& error) {
  out.clear();
  size_t at = 0;
  for (size_t open; (open = text.find("{=", at)) != std::string::npos;) {
    const size_t close = text.find('}', open);
    if (close == std::string::npos) {
      error = "a size token is not closed";
      return false;
    }
    out.append(text, at, open - at);
    // Needs a name of its own because SizeExpr keeps a pointer into it.
    const std::string expr = text.substr(open + 2, close - open - 2);
    SizeExpr e{expr.c_str(), double(w), double(h), double(cell)};
    const double v = e.sum();
    e.space();
    // The second test catches leftovers after a valid start, such as "W 3".
    if (!e.ok || *e.p != 0) {
      error = "bad size token {=" + expr + "}";
      return false;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    out += buf;
    at = close + 1;
  }
  out.append(text, at, std::string::npos);
  return true;
}

// Takes one of two ways: a drawing with size tokens is expanded and rendered from memory, any
// other is loaded by librsvg from its file. Errors from either carry the path in front.
bool renderSvg(const std::string& path, int w, int h, Image& out, std::string& error, int cell) {
  if (w <= 0 || h <= 0) {
    error = path + ": empty size";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot read";
    return false;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  if (text.find("{=") != std::string::npos) {
    // A drawing sized in pixels: its tokens are worked out for this size first.
    std::string sized;
    if (!expandSizeTokens(text, w, h, cell, sized, error)) {
      error = path + ": " + error;
      return false;
    }
    const size_t slash = path.rfind('/');
    // Text in memory has no location, so the drawing's folder is passed along for its relative
    // references.
    if (!renderSvgText(sized, slash == std::string::npos ? "." : path.substr(0, slash), w, h, out, error)) {
      error = path + ": " + error;
      return false;
    }
    return true;
  }
  GError* gerror = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_file(path.c_str(), &gerror);
  if (handle == nullptr) {
    error = path + ": " + (gerror ? gerror->message : "cannot read");
    if (gerror) g_error_free(gerror);
    return false;
  }
  bool ok = renderHandle(handle, w, h, out, error);
  if (!ok) error = path + ": " + error;
  g_object_unref(handle);
  return ok;
}

// Errors come back without a path, since only the caller knows where the text came from.
bool renderSvgText(const std::string& text, const std::string& baseFolder, int w, int h, Image& out,
                   std::string& error) {
  GError* gerror = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), text.size(), &gerror);
  if (handle == nullptr) {
    error = gerror ? gerror->message : "cannot parse SVG text";
    if (gerror) g_error_free(gerror);
    return false;
  }
  // The closing slash marks the last part as a folder; without it relative names would resolve
  // against its parent.
  if (!baseFolder.empty()) rsvg_handle_set_base_uri(handle, ("file://" + baseFolder + "/").c_str());
  bool ok = renderHandle(handle, w, h, out, error);
  g_object_unref(handle);
  return ok;
}

// Lays src over dst with straight alpha, at an offset that may be negative; what falls outside dst
// is dropped. alpha scales the whole of src.
void composite(Image& dst, const Image& src, int ox, int oy, double alpha) {
  for (int y = 0; y < src.h; ++y) {
    int ty = y + oy;
    if (ty < 0 || ty >= dst.h) continue;
    for (int x = 0; x < src.w; ++x) {
      int tx = x + ox;
      if (tx < 0 || tx >= dst.w) continue;
      const uint8_t* s = src.at(x, y);
      uint8_t* d = dst.at(tx, ty);
      double sa = s[3] / 255.0 * alpha, da = d[3] / 255.0;
      double oa = sa + da * (1 - sa);
      if (oa <= 0) continue;
      // Both colours are weighted by the alpha they contribute and divided by the joint alpha. A
      // half-transparent source over an opaque pixel gives the plain mean.
      for (int c = 0; c < 3; ++c) d[c] = clamp8((s[c] * sa + d[c] * da * (1 - sa)) / oa);
      d[3] = clamp8(oa * 255.0);
    }
  }
}

Image scaled(const Image& src, int w, int h) {
  Image out(w, h);
  if (src.w == 0 || src.h == 0) return out;
  double sx = double(src.w) / w, sy = double(src.h) / h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Box-average when shrinking by more than two, else bilinear.
      double acc[4] = {0, 0, 0, 0};
      // From 104 to 52 pixels the step is 2, so two samples per axis are taken, at source
      // positions 0 and 1 for the first pixel. When enlarging, one sample is enough.
      int nx = std::max(1, int(sx)), ny = std::max(1, int(sy));
      for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
          double s4[4];
          sample(src, (x + (i + 0.5) / nx) * sx - 0.5, (y + (j + 0.5) / ny) * sy - 0.5, s4);
          for (int c = 0; c < 4; ++c) acc[c] += s4[c];
        }
      for (double& v : acc) v /= nx * ny;
      store(out.at(x, y), acc);
    }
  return out;
}

// Works backwards: each output pixel is traced to the spot in src it comes from, so no holes
// appear. Seen forwards, the picture is scaled, then turned clockwise about its centre, then
// shifted. The canvas keeps its size, so parts pushed outside are cut off. scale must not be 0.
Image transformed(const Image& src, double scale, double degrees, double dx, double dy) {
  Image out(src.w, src.h);
  double rad = degrees * M_PI / 180.0, c = std::cos(rad), s = std::sin(rad);
  double cx = src.w / 2.0, cy = src.h / 2.0;
  for (int y = 0; y < src.h; ++y)
    for (int x = 0; x < src.w; ++x) {
      // The halves address pixel centres; with scale 1, no turn and no shift, ux comes out as
      // exactly x.
      double px = x + 0.5 - cx - dx, py = y + 0.5 - cy - dy;
      double ux = (c * px + s * py) / scale + cx - 0.5, uy = (-s * px + c * py) / scale + cy - 0.5;
      double acc[4];
      sample(src, ux, uy, acc);
      store(out.at(x, y), acc);
    }
  return out;
}

Image rotated(const Image& src, double degrees) { return transformed(src, 1.0, degrees, 0, 0); }

// Moves each channel the given share of the way to white: 100 with 0.2 becomes 131. Alpha is
// untouched.
void brighten(Image& img, double amount) {
  for (size_t i = 0; i < img.px.size(); i += 4)
    for (int c = 0; c < 3; ++c) img.px[i + c] = clamp8(img.px[i + c] + (255 - img.px[i + c]) * amount);
}

// Like brighten, but towards the given colour, whose own alpha is ignored; an amount of 1 replaces
// the colour completely.
void tint(Image& img, const Rgba& colour, double amount) {
  const double t[3] = {colour.r * 255, colour.g * 255, colour.b * 255};
  for (size_t i = 0; i < img.px.size(); i += 4)
    for (int c = 0; c < 3; ++c) img.px[i + c] = clamp8(img.px[i + c] + (t[c] - img.px[i + c]) * amount);
}

// Starts at 3 because alpha is the last of a pixel's four bytes.
void multiplyAlpha(Image& img, double factor) {
  for (size_t i = 3; i < img.px.size(); i += 4) img.px[i] = clamp8(img.px[i] * factor);
}

bool writePng(const std::string& path, const Image& img, std::string& error) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    error = path + ": cannot write";
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here, so this branch must release all that was opened;
  // an unfinished file may stay on disk.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    error = path + ": PNG write failed";
    return false;
  }
  png_init_io(png, f);
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, img.w, img.h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < img.h; ++y) png_write_row(png, const_cast<png_bytep>(img.at(0, y)));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return true;
}

bool readPngImage(const std::string& path, Image& out, std::string& error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  // libpng's simplified interface wants a zeroed structure with the version set before the first
  // call.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    error = path + ": cannot read PNG";
    return false;
  }
  // Asks libpng to convert to 8-bit RGBA whatever the file holds, to match the layout of Image.
  image.format = PNG_FORMAT_RGBA;
  out = Image(int(image.width), int(image.height));
  // A row stride of 0 means rows without padding. out already has its new size here, so a failure
  // leaves it changed.
  if (!png_image_finish_read(&image, nullptr, out.px.data(), 0, nullptr)) {
    error = path + ": bad PNG";
    return false;
  }
  return true;
}

}  // namespace rescomp
