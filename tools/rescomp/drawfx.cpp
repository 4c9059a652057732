// Drawing programs for the effects: explosions, prism strikes, twinkles and the blast halo.
// They change frame by frame in ways a single drawing cannot hold, so each is a few lines of
// cairo with its colours taken from the manifest. Randomness is a fixed-seed generator, so the
// same sources always give the same pictures.
#include <cairo.h>

#include <cmath>
#include <cstdint>

#include "rescomp.h"

namespace rescomp {

namespace {

// A linear congruential generator whose state wraps at 32 bits. next() drops the low 8 bits, which
// repeat soonest in such a generator, and scales the other 24 to 0 up to but not including 1.
struct Lcg {
  uint32_t s;
  double next() {
    s = s * 1664525u + 1013904223u;
    return (s >> 8) / double(1u << 24);
  }
};

// Cairo keeps colours multiplied by their alpha, while out takes them plain, so each is divided by
// alpha again: red 64 at alpha 128 becomes 127. The flush must come before the pixels are read,
// and rows are stepped by the stride, which may differ from the width.
void toImage(cairo_surface_t* surface, Image& out) {
  cairo_surface_flush(surface);
  const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  out = Image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t p = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride)[x];
      uint8_t a = uint8_t(p >> 24);
      uint8_t* o = out.at(x, y);
      // A fully transparent pixel has no colour to recover, and dividing by its alpha would be a
      // division by zero.
      if (a == 0) continue;
      o[0] = uint8_t(std::min(255.0, ((p >> 16) & 0xFF) * 255.0 / a));
      o[1] = uint8_t(std::min(255.0, ((p >> 8) & 0xFF) * 255.0 / a));
      o[2] = uint8_t(std::min(255.0, (p & 0xFF) * 255.0 / a));
      o[3] = a;
    }
}

// Fills a disc that runs from inner at the centre to outer at 45% of the radius and fades to
// nothing at the rim. Opacity comes from innerA and outerA; the alpha inside the two colours is
// not used.
void radial(cairo_t* cr, double cx, double cy, double r, const Rgba& inner, double innerA, const Rgba& outer,
            double outerA) {
  cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, 0, cx, cy, r);
  cairo_pattern_add_color_stop_rgba(p, 0, inner.r, inner.g, inner.b, innerA);
  cairo_pattern_add_color_stop_rgba(p, 0.45, outer.r, outer.g, outer.b, outerA);
  cairo_pattern_add_color_stop_rgba(p, 1, outer.r, outer.g, outer.b, 0);
  cairo_set_source(cr, p);
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

// A four-pointed star with soft glow, the shape of twinkles and strike flashes.
void star(cairo_t* cr, double cx, double cy, double r, double thin, const Rgba& c, double a) {
  radial(cr, cx, cy, r * 0.6, {1, 1, 1, 1}, a, c, a * 0.5);
  cairo_set_source_rgba(cr, 1, 1, 1, a);
  // The star is one long spindle, tip to tip along the x axis, drawn twice with a quarter turn
  // between.
  for (int k = 0; k < 2; ++k) {
    double ang = k * M_PI / 2;
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, ang);
    cairo_move_to(cr, -r, 0);
    cairo_curve_to(cr, -r * 0.3, -thin, -thin, -thin, 0, -thin * 1.2);
    cairo_curve_to(cr, thin, -thin, r * 0.3, -thin, r, 0);
    cairo_curve_to(cr, r * 0.3, thin, thin, thin, 0, thin * 1.2);
    cairo_curve_to(cr, -thin, thin, -r * 0.3, thin, -r, 0);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_restore(cr);
  }
}

// The blast of a blast gem or bomb: a white-hot core in an orange fireball, an expanding shock
// ring and flying sparks, burning down over the last frames.
void burst(cairo_t* cr, const FxParams& p, int frame, int frames, int w, int h) {
  double t = (frame + 1.0) / frames;  // 0..1
  double cx = w / 2.0, cy = h / 2.0, R = std::min(w, h) / 2.0;
  // Full strength for frames 0 to 3, then falling, but not to zero: with 10 frames the last has
  // 0.25 to the power 1.2, about 0.19.
  double fade = frame < 3 ? 1.0 : std::pow(1.0 - (frame - 3.0) / (frames - 2.0), 1.2);
  double fr = R * (0.45 + 0.5 * std::sqrt(t));
  cairo_pattern_t* g = cairo_pattern_create_radial(cx, cy, 0, cx, cy, fr);
  cairo_pattern_add_color_stop_rgba(g, 0, 1, 1, 0.95, fade);
  // This stop moves inwards from near 0.35 to 0.05 as t grows, so the hot core shrinks while the
  // fireball itself spreads.
  cairo_pattern_add_color_stop_rgba(g, 0.3 * (1 - t) + 0.05, p.colour2.r, p.colour2.g, p.colour2.b, fade);
  cairo_pattern_add_color_stop_rgba(g, 0.7, p.colour.r, p.colour.g, p.colour.b, 0.85 * fade);
  cairo_pattern_add_color_stop_rgba(g, 1, p.colour.r, p.colour.g * 0.5, 0, 0);
  cairo_set_source(cr, g);
  cairo_arc(cr, cx, cy, fr, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  cairo_set_line_width(cr, std::max(1.5, R * 0.1 * (1.2 - t)));
  cairo_set_source_rgba(cr, p.colour2.r, p.colour2.g, p.colour2.b, fade);
  cairo_arc(cr, cx, cy, R * (0.3 + 0.65 * t), 0, 2 * M_PI);
  cairo_stroke(cr);
  // Seeded alike in every frame, so each spark keeps its angle and speed and only t moves it.
  // Adding the frame to the seed, or drawing a different count of numbers per spark, would make
  // the sparks jump about.
  Lcg rnd{uint32_t(p.seed)};
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (int i = 0; i < 16; ++i) {
    double ang = rnd.next() * 2 * M_PI, speed = 0.55 + 0.45 * rnd.next();
    // The head moves faster than the tail, so a spark's streak grows longer as it flies.
    double r0 = R * speed * t * 0.7, r1 = R * speed * (t * 0.95 + 0.08);
    cairo_set_line_width(cr, std::max(1.2, R * 0.07));
    cairo_set_source_rgba(cr, 1, 0.97, 0.75, fade);
    cairo_move_to(cr, cx + std::cos(ang) * r0, cy + std::sin(ang) * r0);
    cairo_line_to(cr, cx + std::cos(ang) * r1, cy + std::sin(ang) * r1);
    cairo_stroke(cr);
  }
}

// A prism's bolt striking one gem: a white-hot flash in the bolt's colour with crackling rays
// that reach out and an expanding ring, dying away over the frames.
void strike(cairo_t* cr, const FxParams& p, int frame, int frames, int w, int h) {
  // t runs from 0 to exactly 1, which needs at least two frames. Every alpha below is scaled by a,
  // so the last frame is fully transparent.
  const double t = double(frame) / (frames - 1);
  const double cx = w / 2.0, cy = h / 2.0, R = std::min(w, h) / 2.0;
  const double a = std::pow(1.0 - t, 1.3);
  radial(cr, cx, cy, R * (1.0 - 0.35 * t), {1, 1, 1, 1}, a, p.colour2, a * 0.75);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // Unlike in burst, the frame is part of the seed, so the rays change from frame to frame and
  // seem to crackle.
  Lcg rnd{uint32_t(p.seed * 977 + frame * 131)};
  const int rays = 6;
  for (int i = 0; i < rays; ++i) {
    const double ang = (i + 0.5 * rnd.next()) * 2 * M_PI / rays + frame * 0.35;
    const double reach = R * (0.55 + 0.45 * std::sqrt(t)) * (0.8 + 0.2 * rnd.next());
    for (int pass = 0; pass < 2; ++pass) {
      cairo_set_line_width(cr, pass == 0 ? std::max(1.6, R * 0.16) : std::max(0.8, R * 0.06));
      if (pass == 0)
        cairo_set_source_rgba(cr, p.colour2.r, p.colour2.g, p.colour2.b, a * 0.8);
      else
        cairo_set_source_rgba(cr, 1, 1, 1, a);
      // Started again for each pass so that both follow the same jagged path: the wide coloured
      // stroke first, the thin white one on top as its core. One generator shared by the passes
      // would pull them apart.
      Lcg jag{uint32_t(p.seed * 31 + frame * 7 + i)};
      cairo_move_to(cr, cx, cy);
      for (int k = 1; k <= 3; ++k) {
        // The last point gets no sideways offset, so the ray's tip lies on its own line at full
        // reach.
        const double d = reach * k / 3.0, off = (jag.next() - 0.5) * R * 0.28 * (k < 3);
        cairo_line_to(cr, cx + std::cos(ang) * d - std::sin(ang) * off, cy + std::sin(ang) * d + std::cos(ang) * off);
      }
      cairo_stroke(cr);
    }
  }
  cairo_set_line_width(cr, std::max(1.0, R * 0.1 * (1.2 - t)));
  cairo_set_source_rgba(cr, p.colour.r, p.colour.g, p.colour.b, a * 0.9);
  cairo_arc(cr, cx, cy, R * (0.25 + 0.7 * t), 0, 2 * M_PI);
  cairo_stroke(cr);
}

// The prism coming alive: rainbow rings spreading over three cells.
void prismWave(cairo_t* cr, const FxParams& p, int frame, int frames, int w, int h) {
  double t = (frame + 1.0) / frames;
  double cx = w / 2.0, cy = h / 2.0, R = std::min(w, h) / 2.0;
  double fade = 1.0 - std::pow(t, 2.0) * 0.9;
  static const Rgba kBands[6] = {{1, .3, .3, 1}, {1, .7, .2, 1}, {1, 1, .3, 1},
                                 {.3, 1, .4, 1}, {.3, .6, 1, 1}, {.8, .4, 1, 1}};
  radial(cr, cx, cy, R * 0.5 * (1 - t) + R * 0.1, {1, 1, 1, 1}, fade, p.colour, fade * 0.5);
  cairo_set_line_width(cr, std::max(1.0, R * 0.07));
  for (int k = 0; k < 6; ++k) {
    // Each ring trails the one before by 0.06 R. Early on the inner ones have not started: in
    // frame 0 of 10 the first is at 0.23 R and the fifth would be at -0.01 R, so it is skipped.
    double rr = R * (0.15 + 0.8 * t) - k * R * 0.06;
    if (rr <= 0) continue;
    // The colours move on by one ring per frame, so the rainbow runs through the rings as they
    // spread.
    const Rgba& c = kBands[(k + frame) % 6];
    cairo_set_source_rgba(cr, c.r, c.g, c.b, fade);
    cairo_arc(cr, cx, cy, rr, 0, 2 * M_PI);
    cairo_stroke(cr);
  }
}

// A twinkle: a star that flares up and fades in seven steps.
void twinkle(cairo_t* cr, const FxParams& p, int frame, int frames, int w, int h) {
  static const double kSize[7] = {0.35, 0.65, 1.0, 0.85, 0.6, 0.4, 0.2};
  // The table fits seven frames only; any other count takes half a sine wave, whose ends are left
  // out so that no frame has size zero.
  double s = frames == 7 ? kSize[frame] : std::sin(M_PI * (frame + 1.0) / (frames + 1));
  double cx = w / 2.0, cy = h / 2.0, R = std::min(w, h) / 2.0 * s;
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_rotate(cr, frame * 0.12);
  star(cr, 0, 0, R, std::max(0.6, R * 0.14), p.colour, 1.0);
  cairo_restore(cr);
}

// The halo of a blast gem: a soft glow in the gem's colour round its edge and a ring of small
// flames licking outwards, turning and flickering over ten frames. Its middle stays clear so
// that the gem shows through.
void halo(cairo_t* cr, const FxParams& p, int frame, int frames, int w, int h) {
  const double cx = w / 2.0, cy = h / 2.0, R = std::min(w, h) / 2.0;
  const double pulse = 0.85 + 0.15 * std::sin(frame * 2 * M_PI / frames);
  // The gradient starts at half the radius with alpha 0, and cairo extends that first stop
  // inwards, which keeps the middle clear. The glow is strongest at 0.5 R + 0.62 * 0.5 R = 0.81 R.
  cairo_pattern_t* g = cairo_pattern_create_radial(cx, cy, R * 0.5, cx, cy, R);
  cairo_pattern_add_color_stop_rgba(g, 0, p.colour.r, p.colour.g, p.colour.b, 0);
  cairo_pattern_add_color_stop_rgba(g, 0.62, p.colour.r, p.colour.g, p.colour.b, 0.85 * pulse);
  cairo_pattern_add_color_stop_rgba(g, 1, p.colour.r, p.colour.g, p.colour.b, 0);
  cairo_set_source(cr, g);
  cairo_arc(cr, cx, cy, R, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  const int flames = 8;
  // Over the whole cycle the ring turns by one flame's spacing, so the flames end where their
  // neighbours began and the turning loops without a jump.
  const double turn = 2 * M_PI * frame / frames / flames;
  for (int i = 0; i < flames; ++i) {
    const double ang = turn + i * 2 * M_PI / flames;
    // The three-frame offset per flame keeps neighbours from flickering together. flick runs from
    // 0.4 to 1, so the tips lie between about 0.92 R and R and stay within the image.
    const double flick = 0.7 + 0.3 * std::sin((frame + i * 3) * 2 * M_PI / frames);
    const double r0 = R * 0.6, r1 = R * (0.86 + 0.14 * flick), half = R * 0.17;
    // u points outwards along the flame and v across it; the outline goes up one side to the tip
    // and mirrors back down the other with v negated.
    const double ux = std::cos(ang), uy = std::sin(ang), vx = -uy, vy = ux;
    cairo_pattern_t* f = cairo_pattern_create_linear(cx + ux * r0, cy + uy * r0, cx + ux * r1, cy + uy * r1);
    cairo_pattern_add_color_stop_rgba(f, 0, 1, 1, 0.92, 0.95);
    cairo_pattern_add_color_stop_rgba(f, 0.5, p.colour2.r, p.colour2.g, p.colour2.b, 1.0);
    cairo_pattern_add_color_stop_rgba(f, 1, p.colour.r, p.colour.g, p.colour.b, 0.15);
    cairo_set_source(cr, f);
    cairo_move_to(cr, cx + ux * r0 + vx * half, cy + uy * r0 + vy * half);
    cairo_curve_to(cr, cx + ux * (r0 + r1) / 2 + vx * half, cy + uy * (r0 + r1) / 2 + vy * half,
                   cx + ux * r1 + vx * half * 0.3, cy + uy * r1 + vy * half * 0.3, cx + ux * r1, cy + uy * r1);
    cairo_curve_to(cr, cx + ux * r1 - vx * half * 0.3, cy + uy * r1 - vy * half * 0.3,
                   cx + ux * (r0 + r1) / 2 - vx * half, cy + uy * (r0 + r1) / 2 - vy * half,
                   cx + ux * r0 - vx * half, cy + uy * r0 - vy * half);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_pattern_destroy(f);
  }
  cairo_set_line_width(cr, std::max(0.8, R * 0.05));
  cairo_set_source_rgba(cr, p.colour2.r, p.colour2.g, p.colour2.b, 0.8 * pulse);
  cairo_arc(cr, cx, cy, R * 0.8, 0, 2 * M_PI);
  cairo_stroke(cr);
}

}  // namespace

// Draws one frame, counted from 0, on a new surface that starts transparent. An unknown program
// name fills error and leaves out untouched. The pixels have to be copied before the surface is
// destroyed, since it owns them.
bool drawFx(const FxParams& params, int frame, int frames, int w, int h, Image& out, std::string& error) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  bool ok = true;
  if (params.program == "burst") {
    burst(cr, params, frame, frames, w, h);
  } else if (params.program == "strike") {
    strike(cr, params, frame, frames, w, h);
  } else if (params.program == "prismwave") {
    prismWave(cr, params, frame, frames, w, h);
  } else if (params.program == "twinkle") {
    twinkle(cr, params, frame, frames, w, h);
  } else if (params.program == "halo") {
    halo(cr, params, frame, frames, w, h);
  } else {
    error = "no drawing program named " + params.program;
    ok = false;
  }
  cairo_destroy(cr);
  if (ok) toImage(surface, out);
  cairo_surface_destroy(surface);
  return ok;
}

}  // namespace rescomp
