// RGB565 and RGBA4444 pixel arithmetic shared by the blob drawers, fills and plane transforms.
// RGB565 blends work on all three channels at once in the lane form, where green moves to bits
// 21-26 so that each channel has room to carry; the arithmetic is unsigned 32-bit throughout.
#pragma once

#include <cstdint>

constexpr uint32_t kKZLaneMask = 0x07E0F81Fu;

inline uint32_t KZLane(uint16_t p) { return (uint32_t(p) | (uint32_t(p) << 16)) & kKZLaneMask; }
inline uint16_t KZUnlane(uint32_t r) { return uint16_t(r | (r >> 16)); }

// Moves t toward s by k / 32 (k = alpha >> 3, 0..32).
inline uint16_t KZBlend565(uint16_t t, uint16_t s, uint32_t k) {
  const uint32_t lt = KZLane(t);
  const uint32_t r = (lt + (((KZLane(s) - lt) * k) >> 5)) & kKZLaneMask;
  return KZUnlane(r);
}

// Adds k / 16 of s to t (k = alpha >> 4, 0..16), each channel saturating at its maximum.
inline uint16_t KZAdd565(uint16_t t, uint16_t s, uint32_t k) {
  uint32_t r = KZLane(t) + ((KZLane(s) * k) >> 4);
  if (r & 0x20u) r |= 0x1Fu;
  if (r & 0x10000u) r |= 0xF800u;
  if (r & 0x08000000u) r |= 0x07E00000u;
  return KZUnlane(r & kKZLaneMask);
}

// RGBA4444 as stored (red 15-12, green 11-8, blue 7-4, alpha 3-0) widened to RGB565: each
// channel's top bit fills the lowest bit (green's fills the one above it).
inline uint16_t KZWiden4444(uint16_t p) {
  const uint32_t r4 = p >> 12, g4 = (p >> 8) & 15, b4 = (p >> 4) & 15;
  const uint32_t r = (r4 << 1) | (r4 >> 3), g = (g4 << 2) | ((g4 >> 3) << 1), b = (b4 << 1) | (b4 >> 3);
  return uint16_t((r << 11) | (g << 5) | b);
}

// Moves each channel of t toward the RGBA4444 source by weight / 16. The blend source differs
// from the widened colour in red, which gets no fill bit.
inline uint16_t KZBlend4444(uint16_t t, uint16_t p, int weight) {
  const int r4 = p >> 12, g4 = (p >> 8) & 15, b4 = (p >> 4) & 15;
  const int sr = r4 << 1, sg = (g4 << 2) | ((g4 >> 3) << 1), sb = (b4 << 1) | (b4 >> 3);
  int tr = t >> 11, tg = (t >> 5) & 63, tb = t & 31;
  tr += ((sr - tr) * weight) >> 4;
  tg += ((sg - tg) * weight) >> 4;
  tb += ((sb - tb) * weight) >> 4;
  return uint16_t((tr << 11) | (tg << 5) | tb);
}

// 32-bit ARGB: each colour byte of t moves toward s by k / 256; t's top byte stays.
inline uint32_t KZBlend8888(uint32_t t, uint32_t s, int k) {
  uint32_t out = t & 0xFF000000u;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int tc = int((t >> shift) & 0xFF), sc = int((s >> shift) & 0xFF);
    out |= uint32_t((tc + (((sc - tc) * k) >> 8)) & 0xFF) << shift;
  }
  return out;
}
