// Small surfaces for the graphics tests: a plane over plain memory inside a guard band, so a
// test can see any write that leaves the plane, and helpers to load blob sets from the tool's
// encoder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfxenc.h"
#include "headless/headless.h"
#include "kz_app_shell.h"
#include "kz_blob.h"
#include "kz_plane.h"

namespace gfxtest {

constexpr uint16_t kGuard = 0xA5A5;

// A 16-bit plane of w x h pixels in the middle of a buffer with `guard` spare pixels all round.
struct Plane16 {
  int w, h, guard, stride;
  std::vector<uint16_t> buf, maskBuf;
  KZPlaneRecord rec{};

  Plane16(int width, int height, bool withMask = false, int guardPixels = 6, uint16_t fill = 0)
      : w(width), h(height), guard(guardPixels), stride(width + 2 * guardPixels) {
    buf.assign(size_t(stride) * (h + 2 * guard), kGuard);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) at(x, y) = fill;
    KZInitPlaneRecord(&rec);
    rec.inUse = 1;
    KZSetPlaneSize(&rec, int16_t(w), int16_t(h));
    _SetPlaneBits(&rec, 0, &buf[size_t(guard) * stride + guard], stride * 2, w, h, 16);
    if (withMask) {
      maskBuf.assign(buf.size(), kGuard);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) maskAt(x, y) = 0xFFFF;
      _SetPlaneBits(&rec, 1, &maskBuf[size_t(guard) * stride + guard], stride * 2, w, h, 16);
    }
  }
  uint16_t& at(int x, int y) { return buf[size_t(y + guard) * stride + x + guard]; }
  uint16_t& maskAt(int x, int y) { return maskBuf[size_t(y + guard) * stride + x + guard]; }
  // True when no pixel outside the plane changed.
  bool guardIntact() const {
    for (size_t i = 0; i < buf.size(); ++i) {
      const int y = int(i / stride) - guard, x = int(i % stride) - guard;
      const bool inside = x >= 0 && y >= 0 && x < w && y < h;
      if (!inside && (buf[i] != kGuard || (!maskBuf.empty() && maskBuf[i] != kGuard))) return false;
    }
    return true;
  }
};

// The table lengths the configuration block gives (0: the library's default).
inline void configureTables(uint16_t planes, uint16_t blobs, uint16_t blobSets) {
  KZAppConfiguration* c = KZGetConfiguration();
  c->planeTableLength = planes;
  c->blobTableLength = blobs;
  c->blobSetTableLength = blobSets;
}

// A fresh headless device, the library at 16 bits, and the game's table lengths: what a test
// that starts the graphics (or loads planes and blobs through the resources) begins from.
inline void freshDevice() {
  wce::headless::reset(wce::DeviceOptions{});
  _SetPixelDepth(16);
  configureTables(35, 2000, 50);
}

// A plane table of the game's size, with no clip rectangle, cleared around each test; the back
// buffer's record is reset after it.
class PlaneTable : public ::testing::Test {
 protected:
  void SetUp() override {
    _SetPixelDepth(16);
    configureTables(35, 2000, 50);
    ASSERT_EQ(_AllocPlaneTable(), 0);
    KZClearClipRect();
  }
  void TearDown() override {
    _DrawToPlaneRecord(_GetBackBufferRecord());
    _FreePlaneTable();
    KZClearClipRect();
    _SetPixelDepth(16);
    KZInitPlaneRecord(_GetBackBufferRecord());
  }
  // Puts a test plane into the table's slot, so that it has an id.
  KZPlaneRecord* place(uint16_t index, Plane16& p) {
    KZPlaneRecord* r = KZGetPlane(index, 1);
    *r = p.rec;
    return r;
  }
};

// Blob tables of the game's sizes, cleared around each test.
class BlobTables : public ::testing::Test {
 protected:
  void SetUp() override {
    _SetPixelDepth(16);
    configureTables(35, 2000, 50);
    ASSERT_EQ(_AllocBlobTables(), 0);
    KZClipBlobsToPlane();
  }
  void TearDown() override {
    KZStopGraphicsBlob();
    _DrawToPlaneRecord(_GetBackBufferRecord());
    KZClipBlobsToPlane();
    _SetPixelDepth(16);
  }
};

inline std::vector<uint8_t> encodeSet(const std::vector<gfxenc::BstBlob>& blobs, uint8_t format, uint8_t compression) {
  gfxenc::BstOptions opt;
  opt.format = format;
  opt.compression = compression;
  std::vector<uint8_t> out;
  std::string err;
  EXPECT_TRUE(gfxenc::writeBst(blobs, opt, out, &err)) << err;
  return out;
}

// Loads a set from memory, lists it under `setId`, and returns it (null on failure).
inline KZBlobSet* loadSet(const std::vector<uint8_t>& bytes, uint16_t setId) {
  auto s = std::make_unique<KZBlobSet>();
  if (s->loadFromMemory(bytes.data(), bytes.size()) != 0) return nullptr;
  s->setSetId(setId);
  KZBlobSet* listed = s.get();
  return _AddBlobSet(std::move(s)) == 0 ? listed : nullptr;
}

}  // namespace gfxtest
