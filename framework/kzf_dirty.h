// The dirty-region grid's fixed shapes: 20 by 20 cells over the logical screen, one 32-bit mask
// per row, and the bounded rectangle lists the grid builds each frame. The grid's operations are
// CKZFGraphics methods (kzf_graphics.h), implemented in kzf_dirty.cpp with the clip stack.
#pragma once

#include <cstdint>

#include "kz_types.h"

constexpr int kKZFGridSize = 20;
constexpr int kKZFGridCells = kKZFGridSize * kKZFGridSize;

// Entry k holds the k + 1 lowest bits set: the mask of a run of k + 1 columns from column 0.
extern const uint32_t kKZFRunMasks[32];

// Rectangles in the order they were added, with room for as many as the grid can produce.
template <int N>
struct KZFRectList {
  KZRect rects[N];
  uint16_t count = 0;

  void clear() { count = 0; }
  bool push(const KZRect& r) {
    if (count >= N) return false;
    rects[count++] = r;
    return true;
  }
  KZRect& last() { return rects[count - 1]; }
  const KZRect* begin() const { return rects; }
  const KZRect* end() const { return rects + count; }
};

// A row's dirty cells become one run, so a frame has at most one update rectangle per row.
typedef KZFRectList<kKZFGridSize> KZFUpdateRects;
// The greedy cover of the uncovered dirty cells takes at most one run per ten cells of a row.
typedef KZFRectList<kKZFGridCells / 2> KZFDrawRects;
// Nested clips: lists, scrolling text and menus nest a few deep. Pushes past this depth hide
// everything until they are popped again.
typedef KZFRectList<32> KZFClipStack;
