// Plane transforms drawn into the current draw target: zoom, rotation about a centre (by given
// factors, by angle, in batches, and combined with a zoom), and the glow-plane builder. 16-bit
// targets only; every routine cuts its box to the target as well as to the clip rectangle.
#pragma once

#include <cstdint>
#include <memory>

#include "kz_plane.h"
#include "kz_types.h"

enum : uint16_t {
  KZ_ROTATE_IGNORE_MASK = 0x8000,
  KZ_ROTATE_ADDITIVE = 0x4000,
};

KZErrorCode KZDrawPlaneZoomed(uint16_t planeId, int16_t cx, int16_t cy, int32_t scale);
KZErrorCode KZDrawPlaneRotated(KZPlaneRecord* record, int16_t cx, int16_t cy, uint16_t angle, int16_t sin,
                               int16_t cos, int alpha, uint16_t flags);
KZErrorCode KZDrawPlaneRotatedById(uint16_t planeId, int16_t cx, int16_t cy, int angle, int alpha, int additive);

// One plane of a batch: drawn opaque, rotated by the angle (0..255) about (cx, cy).
struct KZRotatedPlaneEntry {
  uint16_t planeId;
  int16_t cx;
  int16_t cy;
  uint16_t angle;
};
KZErrorCode KZDrawPlanesRotated(int count, const KZRotatedPlaneEntry* list);
// Rotation by the angle (0..255) and zoom by scale / 2048, stepped in 13-bit fixed point; the
// plane's mask applies unless the id has bit 0x4000.
KZErrorCode KZDrawPlaneRotoZoomed(uint16_t planeId, int16_t cx, int16_t cy, int angle, int32_t scale);

// A halo in one colour (red in bits 8-15, green 16-23, blue 24-31) around the opaque pixels of
// the source's region, as a new record with a mask, (width + 2 radius) x (height + 2 radius).
// The record and its bitmaps belong to the caller (deleting the record leaves the bitmaps alone);
// null on failure.
std::unique_ptr<KZPlaneRecord> KZCreateGlowPlane(const KZPlaneRecord* source, int16_t x, int16_t y, int16_t width, int16_t height,
                                 int16_t radius, uint32_t colour, int lowPercent, int highPercent);
