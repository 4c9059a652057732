// Fixtures for the graphics manager's tests: small blob sets and plane images written byte by
// byte in the library's formats, the records a pipe holds, and an application whose graphics
// manager has a pipe and a grid without choosing a screen mode.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "byte_order.h"
#include "headless/headless.h"
#include "kz_app_shell.h"
#include "kz_blob.h"
#include "kz_pipe.h"
#include "kz_plane.h"
#include "kz_system.h"
#include "kzf_application.h"
#include "kzf_graphics.h"

namespace gfxfw {

// One blob of a single palette colour.
struct Blob {
  uint16_t id;
  int width, height;
  uint8_t colour;  // palette index
};

// An 'aBST' set of stored (uncompressed) palette pixels in RGB565.
inline std::vector<uint8_t> blobSet(const std::vector<Blob>& blobs, const std::vector<uint16_t>& palette) {
  std::vector<uint8_t> data;
  for (const Blob& b : blobs) data.insert(data.end(), size_t(b.width * b.height), b.colour);
  std::vector<uint8_t> out;
  wce::appendBE16(out, 15);
  wce::appendBE32(out, uint32_t(data.size()));
  wce::appendBE32(out, uint32_t(data.size()));
  wce::appendBE16(out, uint16_t(blobs.size()));
  out.push_back(KZ_PIXEL_RGB565);
  out.push_back(0);  // stored
  out.push_back(uint8_t(palette.size()));
  for (uint16_t c : palette) wce::appendLE16(out, c);
  for (const Blob& b : blobs) {
    wce::appendBE16(out, b.id);
    wce::appendBE16(out, uint16_t(b.width));
    wce::appendBE16(out, uint16_t(b.height));
    out.push_back(0);  // no mask
    out.push_back(0);
    wce::appendBE16(out, 0);
    wce::appendBE16(out, uint16_t(b.width * b.height));
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Loads a set into the library's tables under `setId`; false when it is refused.
inline bool loadSet(const std::vector<uint8_t>& bytes, uint16_t setId) {
  auto s = std::make_unique<KZBlobSet>();
  if (s->loadFromMemory(bytes.data(), bytes.size()) != 0) return false;
  s->setSetId(setId);
  return _AddBlobSet(std::move(s)) == 0;
}

// A raw 'aPLN' image of one colour.
inline std::vector<uint8_t> planeImage(int width, int height, uint16_t colour) {
  std::vector<uint8_t> out;
  wce::appendBE16(out, 17);
  wce::appendBE32(out, uint32_t(width * height * 2));
  wce::appendBE32(out, uint32_t(width * height * 2));
  wce::appendBE16(out, uint16_t(width));
  wce::appendBE16(out, uint16_t(height));
  out.push_back(0);  // raw, no transparent index
  out.push_back(0);
  out.push_back(0);
  for (int i = 0; i < width * height; ++i) wce::appendLE16(out, colour);
  return out;
}

// A queued record, its fields by type.
struct Record {
  uint8_t type;
  int16_t x, y, w, h;
  uint16_t flags, alpha;
  uint32_t colour;
};

inline std::vector<Record> records(const KZGraphicsPipe& pipe) {
  std::vector<Record> out;
  const uint8_t* p = pipe.buffer();
  const uint8_t* end = p + (pipe.capacity() - pipe.bytesLeft());
  while (p + 8 <= end) {
    const uint32_t size = wce::getLE32(p + 4);
    Record r{p[0], 0, 0, 0, 0, 0, 0, 0};
    switch (r.type) {
      case KZ_PIPE_BLOB:
        r.flags = wce::getLE16(p + 12);
        r.x = int16_t(wce::getLE16(p + 14));
        r.y = int16_t(wce::getLE16(p + 16));
        r.alpha = wce::getLE16(p + 18);
        break;
      case KZ_PIPE_FILL:
        r.colour = wce::getLE32(p + 8);
        r.x = int16_t(wce::getLE16(p + 12));
        r.y = int16_t(wce::getLE16(p + 14));
        r.w = int16_t(wce::getLE16(p + 16));
        r.h = int16_t(wce::getLE16(p + 18));
        r.flags = wce::getLE16(p + 20);
        r.alpha = wce::getLE16(p + 22);
        break;
      case KZ_PIPE_PLANE:
        r.x = int16_t(wce::getLE16(p + 16));
        r.y = int16_t(wce::getLE16(p + 18));
        r.w = int16_t(wce::getLE16(p + 20));
        r.h = int16_t(wce::getLE16(p + 22));
        break;
      case KZ_PIPE_ROTATED_PLANE:
        r.x = int16_t(wce::getLE16(p + 12));
        r.y = int16_t(wce::getLE16(p + 14));
        r.flags = wce::getLE16(p + 16);
        r.alpha = wce::getLE16(p + 18);
        break;
      default:
        break;
    }
    out.push_back(r);
    if (size < 8) break;
    p += size;
  }
  return out;
}

// An application that only has a graphics manager, with its pipe and a grid for a logical
// screen of the given size (drawing everything: the grid starts with a full redraw).
struct GraphicsApp : CKZFApplication {
  explicit GraphicsApp(int16_t width = 240, int16_t height = 268) {
    KZSetLogicalScreenSize(width, height);
    graphics = new CKZFGraphics(this);
    m_pGraphics.reset(graphics);
    EXPECT_EQ(graphics->createPipe(), 0);
    graphics->initDirtyGrid();
  }
  CKZFGraphics& g() { return *graphics; }
  CKZFGraphics* graphics;  // the application's
};

// Blob tables of the game's sizes on a fresh headless device.
class BlobTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wce::headless::reset();
    _SetPixelDepth(16);
    KZAppConfiguration* c = KZGetConfiguration();
    c->blobTableLength = 2000;
    c->blobSetTableLength = 50;
    ASSERT_EQ(_AllocBlobTables(), 0);
    KZClipBlobsToPlane();
    KZClearClipRect();
  }
  void TearDown() override {
    KZStopGraphicsBlob();
    KZClipBlobsToPlane();
    KZClearClipRect();
    wce::headless::reset();
  }
};

}  // namespace gfxfw
