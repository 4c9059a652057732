// The blob drawers: fixed cases of the mask walk, clipping, flips, alpha and additive blending,
// and a randomised comparison of the specialised drawers with a plain per-pixel reference, with
// the target inside a guard band that must stay untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

#include "byte_order.h"
#include "graphics_test_support.h"
#include "kz_blob.h"
#include "kz_pipe.h"

namespace {

using gfxtest::Plane16;

// A hand-made stored (compression 0) RGB565 set of one 4x2 masked blob with the given runs; the
// palette holds the colours 1..7 so stored pixel i has colour i + 1.
std::vector<uint8_t> maskedSet(uint16_t id, const std::vector<uint8_t>& runs, int storedPixels) {
  std::vector<uint8_t> s = {0, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 17, 0, 8};
  for (int i = 0; i < 8; ++i) wce::appendLE16(s, uint16_t(i));  // palette entry i = colour i
  const uint32_t part = uint32_t(runs.size() + storedPixels);
  wce::putBE32(s.data() + 2, part);
  wce::putBE32(s.data() + 6, part);
  uint8_t entry[12] = {0, 0, 0, 4, 0, 2, 1, 0};  // 4 x 2, masked
  wce::putBE16(entry, id);
  wce::putBE16(entry + 8, uint16_t(runs.size()));
  wce::putBE16(entry + 10, uint16_t(storedPixels));
  s.insert(s.end(), entry, entry + 12);
  s.insert(s.end(), runs.begin(), runs.end());
  for (int i = 0; i < storedPixels; ++i) s.push_back(uint8_t(i + 1));
  return s;
}

class BlobDraw : public gfxtest::BlobTables {};

TEST_F(BlobDraw, MaskRunsCarryAcrossRowEnds) {
  struct Case {
    std::vector<uint8_t> runs;
    int stored;
    std::vector<uint16_t> expect;  // 4x2 target, 0 where nothing is drawn
  };
  const Case cases[] = {
      // Row 0 is one skip run; row 1 starts with a draw run because the alternation carries on.
      {{4, 2, 2}, 2, {0, 0, 0, 0, 1, 2, 0, 0}},
      // An empty skip run at the start of row 1 only switches to drawing.
      {{1, 3, 0, 4}, 7, {0, 1, 2, 3, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    KZBlobSet* set = gfxtest::loadSet(maskedSet(9, c.runs, c.stored), 1);
    ASSERT_NE(set, nullptr);
    Plane16 t(4, 2);
    _DrawToPlaneRecord(&t.rec);
    EXPECT_EQ(KZDrawBlob(9, 0, 0, 0, 256), 0);
    std::vector<uint16_t> got;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) got.push_back(t.at(x, y));
    EXPECT_EQ(got, c.expect);
    EXPECT_TRUE(t.guardIntact());
    KZUnloadBlobSet(1);
  }
}

TEST_F(BlobDraw, ClippingToThePlaneAndTheRectangle) {
  std::vector<gfxenc::BstBlob> blobs(1);
  blobs[0].id = 3;
  blobs[0].width = 6;
  blobs[0].height = 1;
  blobs[0].pixels = {10, 11, 12, 13, 14, 15};
  ASSERT_NE(gfxtest::loadSet(gfxtest::encodeSet(blobs, 17, 8), 1), nullptr);
  struct Case {
    int mode;  // 0 off, 1 plane, 2 rectangle (2, 0, 3, 1)
    uint16_t flags;
    int x;
    std::vector<uint16_t> expect;  // 8 target columns
  };
  const Case cases[] = {
      {1, 0, -3, {13, 14, 15, 0, 0, 0, 0, 0}},
      {1, 0, 8, {0, 0, 0, 0, 0, 0, 0, 0}},
      {1, 0, 5, {0, 0, 0, 0, 0, 10, 11, 12}},
      {1, KZ_BLOB_FLIP_H, -3, {12, 11, 10, 0, 0, 0, 0, 0}},
      {2, 0, 0, {0, 0, 12, 13, 14, 0, 0, 0}},
      {2, KZ_BLOB_FLIP_H, 0, {0, 0, 13, 12, 11, 0, 0, 0}},
      // Neither mode 0 nor the no-clip flag lets a blob write past its target.
      {0, 0, 4, {0, 0, 0, 0, 10, 11, 12, 13}},
      {2, KZ_BLOB_NO_CLIP, -2, {12, 13, 14, 15, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " flags " << c.flags << " x " << c.x);
    if (c.mode == 0) KZClipBlobsOff();
    if (c.mode == 1) KZClipBlobsToPlane();
    if (c.mode == 2) KZClipBlobsToRectangle(2, 0, 3, 1);
    Plane16 t(8, 1);
    _DrawToPlaneRecord(&t.rec);
    EXPECT_EQ(KZDrawBlob(3, int16_t(c.x), 0, c.flags, 256), 0);
    std::vector<uint16_t> got(8);
    for (int x = 0; x < 8; ++x) got[x] = t.at(x, 0);
    EXPECT_EQ(got, c.expect);
    EXPECT_TRUE(t.guardIntact());
  }
}

TEST_F(BlobDraw, AlphaAndAdditiveArithmetic) {
  std::vector<gfxenc::BstBlob> blobs(2);
  blobs[0].id = 1;
  blobs[0].width = blobs[0].height = 1;
  blobs[0].pixels = {0xFFFF};
  blobs[1].id = 2;
  blobs[1].width = blobs[1].height = 1;
  blobs[1].pixels = {0x8410};  // half of each channel (16, 32, 16)
  ASSERT_NE(gfxtest::loadSet(gfxtest::encodeSet(blobs, 17, 8), 1), nullptr);
  struct Case {
    uint16_t id, flags;
    int alpha;
    uint16_t target, expect;
  };
  const Case cases[] = {
      {1, 0, 0, 0x0000, 0x0000},
      {1, 0, 256, 0x0000, 0xFFFF},
      {1, 0, 128, 0x0000, 0x7BEF},  // each channel halved, truncated
      {1, 0, 128, 0xFFFF, 0xFFFF},
      {2, 0, 128, 0xFFFF, 0xBDF7},  // 31 + (-15 x 16 >> 5): the shift rounds down
      {2, KZ_BLOB_ADDITIVE, 128, 0x0000, 0x4208},   // half of the source added
      {2, KZ_BLOB_ADDITIVE, 256, 0x8410, 0xFFFF},   // 16+16, 32+32, 16+16 saturate
      {2, KZ_BLOB_ADDITIVE, 256, 0x0821, 0x8C31},
      {2, KZ_BLOB_ADDITIVE, 256, 0xF800, 0xFC10},   // red saturates alone
      {1, KZ_BLOB_ADDITIVE, 15, 0x1234, 0x1234},    // weight alpha >> 4 is 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "id " << c.id << " alpha " << c.alpha << " flags " << c.flags);
    Plane16 t(1, 1, false, 2, c.target);
    _DrawToPlaneRecord(&t.rec);
    KZDrawBlob(c.id, 0, 0, c.flags, c.alpha);
    EXPECT_EQ(t.at(0, 0), c.expect);
  }
}

TEST_F(BlobDraw, Rgba4444ThroughItsAlphaNibble) {
  std::vector<gfxenc::BstBlob> blobs(1);
  blobs[0].id = 4;
  blobs[0].width = 4;
  blobs[0].height = 1;
  // Opaque white, transparent, half-transparent red, opaque 0x8 grey.
  blobs[0].pixels = {0xFFFF, 0x1230, 0xF008, 0x888F};
  ASSERT_NE(gfxtest::loadSet(gfxtest::encodeSet(blobs, 19, 8), 1), nullptr);
  struct Case {
    uint16_t flags;
    int alpha;
    std::vector<uint16_t> expect;
  };
  // The widened grey is 0x8C51 (10001, 100010, 10001); the blend target of red 15 is 30.
  const Case cases[] = {
      {0, 256, {0xFFDF, 0, 0x7800, 0x8C51}},
      {KZ_BLOB_ADDITIVE, 64, {0xFFDF, 0, 0x7800, 0x8C51}},  // additive draws as opaque
      {0, 255, {0xFFDF, 0, 0x6800, 0x8C51}},  // opaque pixels store; red at weight 8 x 255 >> 8 = 7
      {0, 128, {0x6B6D, 0, 0x3800, 0x39C7}},  // weights 7, 4 and 7 sixteenths
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "alpha " << c.alpha << " flags " << c.flags);
    Plane16 t(4, 1);
    _DrawToPlaneRecord(&t.rec);
    KZDrawBlob(4, 0, 0, c.flags, c.alpha);
    std::vector<uint16_t> got(4);
    for (int x = 0; x < 4; ++x) got[x] = t.at(x, 0);
    EXPECT_EQ(got, c.expect);
  }
}

TEST_F(BlobDraw, MaskedBlobsMakeTheirPixelsOpaqueInTheTargetMask) {
  std::vector<gfxenc::BstBlob> blobs(2);
  for (int i = 0; i < 2; ++i) {
    blobs[i].id = uint16_t(i + 1);
    blobs[i].width = 3;
    blobs[i].height = 1;
    blobs[i].pixels = {7, 8, 9};
  }
  blobs[0].drawn = {1, 0, 1};
  ASSERT_NE(gfxtest::loadSet(gfxtest::encodeSet(blobs, 17, 8), 1), nullptr);
  Plane16 t(3, 2, true);
  _DrawToPlaneRecord(&t.rec);
  KZDrawBlob(1, 0, 0, 0, 256);
  KZDrawBlob(2, 0, 1, 0, 128);  // unmasked blobs leave the target's mask alone
  EXPECT_EQ(t.maskAt(0, 0), 0);
  EXPECT_EQ(t.maskAt(1, 0), 0xFFFF);
  EXPECT_EQ(t.maskAt(2, 0), 0);
  for (int x = 0; x < 3; ++x) EXPECT_EQ(t.maskAt(x, 1), 0xFFFF);
  EXPECT_TRUE(t.guardIntact());
}

TEST_F(BlobDraw, IdsAndTheMap) {
  std::vector<gfxenc::BstBlob> blobs(2);
  blobs[0].id = 5;
  blobs[1].id = 2001;  // beyond the 2000-slot map: loads, but cannot be drawn by id
  for (auto& b : blobs) {
    b.width = b.height = 1;
    b.pixels = {0x1111};
  }
  KZBlobSet* set = gfxtest::loadSet(gfxtest::encodeSet(blobs, 17, 8), 1);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->blobCount(), 2);
  Plane16 t(1, 1);
  _DrawToPlaneRecord(&t.rec);
  EXPECT_EQ(KZDrawBlob(2048 + 5, 0, 0, 0, 256), 0);
  EXPECT_EQ(t.at(0, 0), 0x1111);
  EXPECT_EQ(KZDrawBlob(2047, 0, 0, 0, 256), -1);
  EXPECT_EQ(KZDrawBlob(6, 0, 0, 0, 256), -1) << "an empty slot";
  EXPECT_EQ(KZGetBlob(2001 & 0x7FF), nullptr);
  _DrawToPlaneRecord(_GetBackBufferRecord());
  EXPECT_EQ(KZDrawBlob(5, 0, 0, 0, 256), -1) << "a target without pixels";
}

TEST_F(BlobDraw, PointInBlob) {
  std::vector<gfxenc::BstBlob> blobs(2);
  blobs[0].id = 1;
  blobs[0].width = 4;
  blobs[0].height = 2;
  blobs[0].pixels.assign(8, 1);
  blobs[1] = blobs[0];
  blobs[1].id = 2;
  blobs[1].drawn = {0, 0, 1, 1, 1, 1, 0, 0};
  ASSERT_NE(gfxtest::loadSet(gfxtest::encodeSet(blobs, 17, 8), 1), nullptr);
  struct Case {
    uint16_t id;
    int px, py, expect;
  };
  const Case cases[] = {
      {1, 10 + 4, 20, 1},      // the box takes in the right edge
      {1, 10 + 5, 20, 0},
      {1, 10, 20 + 2, 1},      // and the bottom edge
      {1, 9, 20, 0},
      {2, 10 + 3, 20, 1},      // run end 4 reaches 3: the draw run
      {2, 10 + 2, 20, 0},      // run end 2 reaches 2: still the skip run
      {2, 10 + 1, 20 + 1, 1},
      {2, 10 + 3, 20 + 1, 0},
      {2, 10 + 1, 20 + 2, 0},  // the row below a masked blob is never walked
  };
  for (const Case& c : cases)
    EXPECT_EQ(KZCheckForPointInBlob(c.id, 10, 20, int16_t(c.px), int16_t(c.py)), c.expect)
        << "id " << c.id << " at " << c.px << "," << c.py;
}

TEST_F(BlobDraw, BatchDrawsOpaqueUntilABadId) {
  std::vector<gfxenc::BstBlob> blobs(1);
  blobs[0].id = 7;
  blobs[0].width = blobs[0].height = 1;
  blobs[0].pixels = {0x0F0F};
  ASSERT_NE(gfxtest::loadSet(gfxtest::encodeSet(blobs, 17, 8), 1), nullptr);
  Plane16 t(4, 1);
  _DrawToPlaneRecord(&t.rec);
  const int16_t list[] = {7, 0, 0, 8, 1, 0, 7, 2, 0, 2047, 3, 0, 7, 3, 0};
  EXPECT_EQ(KZDrawBlobs(5, list), -1);
  EXPECT_EQ(t.at(0, 0), 0x0F0F);
  EXPECT_EQ(t.at(1, 0), 0) << "an empty slot is skipped";
  EXPECT_EQ(t.at(2, 0), 0x0F0F);
  EXPECT_EQ(t.at(3, 0), 0) << "entries after the bad id are not drawn";
}

// ---------------------------------------------------------------------------------------------
// The specialised drawers against a plain reference: every blob pixel is placed by itself,
// mirrored as the flags say, kept only inside the target and the clip area, and combined by the
// per-channel rules.

struct RefBlob {
  int w, h, format;
  std::vector<uint16_t> px;
  std::vector<uint8_t> drawn;  // empty: every pixel
};

uint16_t refChannels(int r, int g, int b) { return uint16_t((r << 11) | (g << 5) | b); }

uint16_t refBlend(uint16_t t, uint16_t s, int k) {  // k / 32
  auto c = [&](int tc, int sc) { return tc + (((sc - tc) * k) >> 5); };
  return refChannels(c(t >> 11, s >> 11), c((t >> 5) & 63, (s >> 5) & 63), c(t & 31, s & 31));
}

uint16_t refAdd(uint16_t t, uint16_t s, int k) {  // k / 16, saturating
  auto c = [&](int tc, int sc, int max) { return std::min(max, tc + ((sc * k) >> 4)); };
  return refChannels(c(t >> 11, s >> 11, 31), c((t >> 5) & 63, (s >> 5) & 63, 63), c(t & 31, s & 31, 31));
}

uint16_t refWiden(uint16_t p) {
  int r = p >> 12, g = (p >> 8) & 15, b = (p >> 4) & 15;
  return refChannels((r << 1) | (r >> 3), (g << 2) | ((g >> 3) << 1), (b << 1) | (b >> 3));
}

uint16_t refBlend4444(uint16_t t, uint16_t p, int weight) {
  int r = p >> 12, g = (p >> 8) & 15, b = (p >> 4) & 15;
  int sr = r << 1, sg = (g << 2) | ((g >> 3) << 1), sb = (b << 1) | (b >> 3);
  int tr = t >> 11, tg = (t >> 5) & 63, tb = t & 31;
  return refChannels(tr + (((sr - tr) * weight) >> 4), tg + (((sg - tg) * weight) >> 4), tb + (((sb - tb) * weight) >> 4));
}

void refDraw(Plane16& t, const RefBlob& b, int x, int y, uint16_t flags, int alpha, int mode, KZRect clip) {
  alpha = std::clamp(alpha, 0, 256);
  if (alpha == 0) return;
  int l = 0, top = 0, r = t.w, bottom = t.h;
  if (mode == 2 && !(flags & KZ_BLOB_NO_CLIP)) {
    l = std::max<int>(l, clip.x);
    top = std::max<int>(top, clip.y);
    r = std::min<int>(r, clip.x + clip.w);
    bottom = std::min<int>(bottom, clip.y + clip.h);
  }
  const bool additive = flags & KZ_BLOB_ADDITIVE;
  for (int by = 0; by < b.h; ++by)
    for (int bx = 0; bx < b.w; ++bx) {
      if (!b.drawn.empty() && !b.drawn[size_t(by) * b.w + bx]) continue;
      const int tx = x + ((flags & KZ_BLOB_FLIP_H) ? b.w - 1 - bx : bx);
      const int ty = y + ((flags & KZ_BLOB_FLIP_V) ? b.h - 1 - by : by);
      if (tx < l || tx >= r || ty < top || ty >= bottom) continue;
      const uint16_t p = b.px[size_t(by) * b.w + bx];
      uint16_t& d = t.at(tx, ty);
      bool written = true;
      if (b.format == 19) {
        const int a = p & 15;
        if (a == 0) written = false;
        else if (alpha == 256 || additive) d = a == 15 ? refWiden(p) : refBlend4444(d, p, a);
        else d = (a == 15 && alpha >= 255) ? refWiden(p) : refBlend4444(d, p, (a * alpha) >> 8);
      } else if (additive) {
        d = refAdd(d, p, alpha >> 4);
      } else if (alpha == 256) {
        d = p;
      } else {
        d = refBlend(d, p, alpha >> 3);
      }
      if (written && !b.drawn.empty() && !t.maskBuf.empty()) t.maskAt(tx, ty) = 0;
    }
}

TEST_F(BlobDraw, SpecialisedDrawersMatchThePlainReference) {
  std::mt19937 rng(20240611);
  auto pick = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
  const int alphas[] = {0, 1, 8, 15, 16, 17, 100, 128, 200, 254, 255, 256};
  int changed = 0;
  for (int iter = 0; iter < 1500; ++iter) {
    RefBlob b;
    b.format = pick(0, 1) ? 19 : 17;
    b.w = iter % 50 == 0 ? pick(256, 300) : pick(1, 14);  // some rows need runs split at 255
    b.h = pick(1, 12);
    const int compression = std::array<int, 3>{0, 1, 8}[size_t(pick(0, 2))];
    // Indexed sets hold at most 256 colours, so draw from a small pool for them.
    for (int i = 0; i < b.w * b.h; ++i) {
      uint16_t v = compression == 8 ? uint16_t(rng()) : uint16_t((rng() % 40) * 1601);
      b.px.push_back(v);
    }
    const int density = pick(0, 3);
    if (density > 0) {
      b.drawn.resize(size_t(b.w) * b.h);
      for (auto& d : b.drawn) d = uint8_t(int(rng() % 4) < density || (b.w > 255 && rng() % 2));
    }
    gfxenc::BstBlob blob;
    blob.id = 11;
    blob.width = b.w;
    blob.height = b.h;
    blob.pixels.assign(b.px.begin(), b.px.end());
    blob.drawn = b.drawn;
    KZBlobSet* set = gfxtest::loadSet(gfxtest::encodeSet({blob}, uint8_t(b.format), uint8_t(compression)), 1);
    ASSERT_NE(set, nullptr) << "iteration " << iter;

    const int tw = pick(1, 24), th = pick(1, 16);
    const bool targetMask = pick(0, 1);
    const uint16_t flags = uint16_t((pick(0, 1) ? KZ_BLOB_FLIP_H : 0) | (pick(0, 1) ? KZ_BLOB_FLIP_V : 0) |
                                    (pick(0, 5) == 0 ? KZ_BLOB_NO_CLIP : 0) | (pick(0, 2) == 0 ? KZ_BLOB_ADDITIVE : 0));
    const int alpha = alphas[pick(0, 11)];
    const int mode = pick(0, 2);
    const KZRect clip{int16_t(pick(-4, tw)), int16_t(pick(-4, th)), int16_t(pick(0, tw + 8)), int16_t(pick(0, th + 8))};
    // Mostly overlapping the target, sometimes just off any edge.
    const bool near = pick(0, 4) == 0;
    const int x = near ? pick(-b.w - 2, tw + 2) : pick(-b.w / 2, tw - 1);
    const int y = near ? pick(-b.h - 2, th + 2) : pick(-b.h / 2, th - 1);
    if (mode == 0) KZClipBlobsOff();
    if (mode == 1) KZClipBlobsToPlane();
    if (mode == 2) KZClipBlobsToRect(&clip);

    Plane16 got(tw, th, targetMask), want(tw, th, targetMask);
    for (int i = 0; i < tw * th; ++i) got.at(i % tw, i / tw) = want.at(i % tw, i / tw) = uint16_t(rng());
    const std::vector<uint16_t> before = got.buf;
    _DrawToPlaneRecord(&got.rec);
    ASSERT_EQ(KZDrawBlob(11, int16_t(x), int16_t(y), flags, alpha), 0);
    refDraw(want, b, x, y, flags, alpha, mode, clip);
    ASSERT_EQ(got.buf, want.buf) << "iteration " << iter << ": " << b.w << "x" << b.h << " format " << b.format
                                 << " at " << x << "," << y << " flags " << flags << " alpha " << alpha << " mode "
                                 << mode;
    ASSERT_EQ(got.maskBuf, want.maskBuf) << "iteration " << iter;
    ASSERT_TRUE(got.guardIntact()) << "iteration " << iter;
    changed += got.buf != before;
    KZUnloadBlobSet(1);
  }
  EXPECT_GT(changed, 750) << "most draws should reach the target";
}

TEST_F(BlobDraw, UnloadingASetRunsQueuedDrawingThatNamesItsBlobs) {
  std::vector<gfxenc::BstBlob> blobs(1);
  blobs[0].id = 3;
  blobs[0].width = blobs[0].height = 1;
  blobs[0].pixels = {0x4444};
  KZBlobSet* set = gfxtest::loadSet(gfxtest::encodeSet(blobs, 17, 8), 1);
  ASSERT_NE(set, nullptr);
  Plane16 t(1, 1);
  _DrawToPlaneRecord(&t.rec);
  KZGraphicsPipe pipe(8192);
  ASSERT_EQ(pipe.addBlobPtr(KZGetBlob(3), 0, 0, 0, 256), 0);
  KZGraphicsPipe other(8192);
  ASSERT_EQ(other.addBlob(3, 0, 0, 0, 256), 0);  // by id: looked up when it runs, so it may wait
  EXPECT_EQ(KZUnloadBlobSet(1), 0);
  EXPECT_EQ(t.at(0, 0), 0x4444);
  EXPECT_EQ(pipe.bytesLeft(), pipe.capacity());
  EXPECT_LT(other.bytesLeft(), other.capacity());
  t.at(0, 0) = 0;
  EXPECT_EQ(other.execute(), 0);
  EXPECT_EQ(t.at(0, 0), 0) << "the blob is gone; its id draws nothing";
}

}  // namespace
