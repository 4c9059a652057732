// 'aBST' blob sets from hostile bytes: the loader must refuse or load cleanly, and whatever loads
// must draw inside its target, at both pixel depths.
#include <cstdint>
#include <vector>

#include "kz_app_shell.h"
#include "kz_blob.h"
#include "kz_plane.h"

namespace {

void drawAll(KZBlobSet& set, int depth) {
  constexpr int kW = 40, kH = 30;
  KZPlaneRecord target{};
  target.inUse = 1;
  KZSetPlaneSize(&target, kW, kH);
  std::vector<uint32_t> pixels(kW * kH), mask(kW * kH);
  const int bytes = depth / 8;
  // The buffers are sized for 32-bit pixels; at depth 16 a row takes 40 * 2 = 80 bytes, so the
  // same vectors serve both depths.
  _SetPlaneBits(&target, 0, pixels.data(), kW * bytes, kW, kH, depth);
  _SetPlaneBits(&target, 1, mask.data(), kW * bytes, kW, kH, depth);
  _DrawToPlaneRecord(&target);
  const uint16_t flags[] = {0, KZ_BLOB_FLIP_H, KZ_BLOB_FLIP_V | KZ_BLOB_ADDITIVE, KZ_BLOB_NO_CLIP | KZ_BLOB_FLIP_H};
  const int alphas[] = {256, 128, 255, 17};
  for (uint16_t i = 0; i < set.blobCount(); ++i) {
    const KZBlobRecord* b = set.blob(i);
    for (int k = 0; k < 4; ++k) {
      // k picks position, flags and alpha together: k = 0 draws at (-12, -6), across the left and
      // top edges, and k = 3 at (15, 15) with alpha 17.
      _DrawBlob(b, int16_t(k * 9 - 12), int16_t(k * 7 - 6), flags[k], alphas[k]);
      KZCheckForPointInBlob(uint16_t(b->blobId), 0, 0, int16_t(k * 3), int16_t(k));
    }
  }
  // The target and its pixels are locals, so drawing must leave them before they go out of scope.
  _DrawToPlaneRecord(_GetBackBufferRecord());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Runs once per process, with the table lengths set before the allocation that follows them.
  static bool ready = [] {
    KZGetConfiguration()->blobTableLength = 2000;
    KZGetConfiguration()->blobSetTableLength = 50;
    return _AllocBlobTables() == 0;
  }();
  if (!ready) return 0;
  for (int depth : {16, 32}) {
    _SetPixelDepth(depth);
    // A new set for each depth, loaded only after that depth is selected.
    KZBlobSet set;
    if (set.loadFromMemory(data, size) == 0) {
      drawAll(set, depth);
      if (std::unique_ptr<KZBlobSet> copy = set.clone(100)) copy->colourShift(5, -5, 9, &set, 0x1234);
    }
  }
  _SetPixelDepth(16);
  return 0;
}
