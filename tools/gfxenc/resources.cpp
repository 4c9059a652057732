// Writers of 'aPLN' plane images and 'aBST' blob sets, field by field in the byte orders the
// runtime reads: big-endian headers and entries, little-endian palettes and direct pixels.
#include <zlib.h>

#include <algorithm>
#include <map>

#include "byte_order.h"
#include "gfxenc.h"
#include "kz_image_decoder.h"

namespace gfxenc {

namespace {

// Builds two kinds of file in memory, a single plane and a set of blobs. Each writer checks its
// input, gathers the pixel data, packs it, and then puts a header with the sizes in front. Both
// assign out only after the last check that can fail, so a refused input leaves the caller's
// buffer as it was. Failures pass through this helper, which stores the message if the caller
// wants one and returns false for a direct return. Palettes, masks and indices come from the
// shared helpers, and the LZ block from lzEncode.
bool fail(std::string* error, const std::string& what) {
  if (error) *error = what;
  return false;
}

bool zlibPack(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  // compressBound gives the worst case, so the buffer is large enough even for data that grows.
  // compress2 then overwrites len with the real size, to which the vector is cut.
  uLongf len = compressBound(uLong(in.size()));
  out.resize(len);
  if (compress2(out.data(), &len, in.data(), uLong(in.size()), 9) != Z_OK) return false;
  out.resize(len);
  return true;
}

}  // namespace

// Numbers colours in the order they first appear: pixels 7, 9, 7 give the palette 7, 9 and the
// indices 0, 1, 0. Empty input succeeds with an empty palette. On the 257th colour it returns
// false, with both outputs only partly filled.
bool buildPalette(const std::vector<uint16_t>& pixels, std::vector<uint8_t>& indices,
                  std::vector<uint16_t>& palette) {
  std::map<uint16_t, uint8_t> index;
  palette.clear();
  indices.resize(pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) {
    auto it = index.find(pixels[i]);
    if (it == index.end()) {
      // Tested before the cast below, so the new index is at most 255 and fits its byte.
      if (palette.size() == 256) return false;
      it = index.emplace(pixels[i], uint8_t(palette.size())).first;
      palette.push_back(pixels[i]);
    }
    indices[i] = it->second;
  }
  return true;
}

bool writePln(const PlnSource& src, PlnEncoding encoding, std::vector<uint8_t>& out, std::string* error) {
  const int w = src.width, h = src.height;
  if (w <= 0 || h <= 0 || w > 4096 || h > 4096) return fail(error, "plane size out of range");
  const size_t count = size_t(w) * h;
  std::vector<uint8_t> data;
  uint32_t unpacked = 0;
  int paletteCount = 0;
  // 32-bit pixels take precedence: when pixels32 holds anything, pixels is not looked at.
  const bool wide = !src.pixels32.empty();
  std::vector<uint8_t> pixelBytes;
  if (encoding == PlnEncoding::Raw || encoding == PlnEncoding::Zlib) {
    if (wide) {
      if (src.pixels32.size() != count) return fail(error, "pixel count differs from the size");
      for (uint32_t p : src.pixels32) wce::appendLE32(pixelBytes, p);
    } else {
      if (src.pixels.size() != count) return fail(error, "pixel count differs from the size");
      for (uint16_t p : src.pixels) wce::appendLE16(pixelBytes, p);
    }
  }
  switch (encoding) {
    case PlnEncoding::Raw:
      data = pixelBytes;
      unpacked = uint32_t(data.size());
      break;
    case PlnEncoding::Zlib:
      if (!zlibPack(pixelBytes, data)) return fail(error, "zlib failed");
      unpacked = uint32_t(pixelBytes.size());
      break;
    case PlnEncoding::PaletteLz: {
      if (src.indices.size() != count) return fail(error, "index count differs from the size");
      if (src.palette.empty() || src.palette.size() > 256) return fail(error, "palette needs 1 to 256 colours");
      // The palette may be shorter than 256, so an index that fits its byte can still point past
      // the end.
      for (uint8_t i : src.indices)
        if (i >= src.palette.size()) return fail(error, "index outside the palette");
      // The cast keeps the comparison signed; a negative index means "no transparency" and would
      // otherwise turn into a huge number and be refused.
      if (src.transparentIndex >= int(src.palette.size())) return fail(error, "transparent index outside the palette");
      paletteCount = int(src.palette.size());
      // The palette stands uncompressed in front of the LZ block. It counts towards the packed
      // size but not towards the unpacked size, which is one byte per index.
      for (uint16_t c : src.palette) wce::appendLE16(data, c);
      std::vector<uint8_t> lz = lzEncode(src.indices.data(), src.indices.size());
      data.insert(data.end(), lz.begin(), lz.end());
      unpacked = uint32_t(count);
      break;
    }
    case PlnEncoding::Codec:
      // A ready stream is taken over unchanged once its own width and height match; otherwise the
      // RGB bytes are encoded at the given quality.
      if (!src.codec.empty()) {
        if (src.codec.size() < kKZImageHeaderBytes || wce::getLE16(src.codec.data()) != w ||
            wce::getLE16(src.codec.data() + 2) != h)
          return fail(error, "codec stream of another size");
        data = src.codec;
      } else {
        if (src.rgb.size() != count * 3) return fail(error, "RGB size differs from the size");
        data = imageEncode(src.rgb.data(), w, h, src.quality);
      }
      // Counts two bytes per pixel, whatever the length of the codec stream.
      unpacked = uint32_t(count * 2);
      break;
  }
  namespace F = KZPlnFormat;
  out.assign(F::kHeaderSize, 0);
  wce::putBE16(&out[F::kHeaderLength], uint16_t(F::kHeaderSize));
  wce::putBE32(&out[F::kUnpackedSize], unpacked);
  wce::putBE32(&out[F::kPackedSize], uint32_t(data.size()));
  wce::putBE16(&out[F::kWidth], uint16_t(w));
  wce::putBE16(&out[F::kHeight], uint16_t(h));
  // The encoding's value forms the base of the flags byte, and the transparency bit is added to
  // it. That bit is what tells a transparent index of 0 from none, as both write 0 in the index
  // field.
  uint8_t flags = uint8_t(encoding);
  if (src.transparentIndex >= 0) flags |= F::kFlagTransparent;
  out[F::kFlags] = flags;
  out[F::kTransparentIndex] = uint8_t(src.transparentIndex >= 0 ? src.transparentIndex : 0);
  // 256 does not fit in a byte and is written as 0.
  out[F::kPaletteCount] = uint8_t(paletteCount == 256 ? 0 : paletteCount);
  out.insert(out.end(), data.begin(), data.end());
  return true;
}

// Writes run lengths whose kind alternates, starting with "not drawn". Runs end at each row's end,
// but the alternation carries on into the next row. With width 3, the rows 1 1 0 and 0 0 0 give 0,
// 2, 1 and then 0, 3: each 0 is an empty run that corrects the kind.
std::vector<uint8_t> encodeMask(const std::vector<uint8_t>& drawn, int width, int height) {
  std::vector<uint8_t> runs;
  bool drawing = false;  // the kind of the next run
  for (int y = 0; y < height; ++y) {
    int x = 0;
    while (x < width) {
      bool d = drawn[size_t(y) * width + x] != 0;
      if (d != drawing) {
        runs.push_back(0);  // an empty run only switches the kind
        drawing = d;
      }
      int n = 0;
      while (x + n < width && (drawn[size_t(y) * width + x + n] != 0) == d) ++n;
      x += n;
      // A run of 300 becomes 255, 0, 45; the 0 is an empty run of the other kind, so the 45
      // continues the first. Exactly 255 needs no split.
      while (n > 255) {
        runs.push_back(255);
        runs.push_back(0);
        n -= 255;
      }
      runs.push_back(uint8_t(n));
      drawing = !drawing;
    }
  }
  return runs;
}

bool writeBst(const std::vector<BstBlob>& blobs, const BstOptions& opt, std::vector<uint8_t>& out,
              std::string* error) {
  namespace F = KZBlobSetFormat;
  if (opt.format != KZ_PIXEL_RGB565 && opt.format != KZ_PIXEL_RGBA4444 && opt.format != KZ_PIXEL_ARGB32)
    return fail(error, "format must be 17, 19 or 32");
  if (opt.compression != F::kCompressionNone && opt.compression != F::kCompressionLz &&
      opt.compression != F::kCompressionZlib)
    return fail(error, "compression must be 0, 1 or 8");
  // With zlib the pixel values themselves are stored; the other two compressions store one palette
  // index per pixel.
  const bool direct = opt.compression == F::kCompressionZlib;
  if (opt.format == KZ_PIXEL_ARGB32 && !direct) return fail(error, "32-bit pixels need zlib (direct pixels)");
  if (blobs.size() > 65535) return fail(error, "too many blobs");

  // Palette of every stored pixel value of the set, for the indexed compressions.
  std::map<uint32_t, uint8_t> index;
  std::vector<uint16_t> palette;
  // Both the palette pass and the pixel pass go through this filter, so every value looked up
  // later already has an index. Hidden pixels are skipped, except with depth32, which writes no
  // mask and therefore needs them all.
  auto stored = [&](const BstBlob& b, auto&& each) {
    for (size_t i = 0; i < b.pixels.size(); ++i)
      if (b.drawn.empty() || opt.depth32 || b.drawn[i]) each(b.pixels[i]);
  };
  if (!direct) {
    for (const BstBlob& b : blobs) {
      // The lambda cannot return from writeBst, so it leaves its verdict in ok.
      bool ok = true;
      stored(b, [&](uint32_t p) {
        if (index.count(p)) return;
        if (palette.size() == 256 || p > 0xFFFF) {
          ok = false;
          return;
        }
        index.emplace(p, uint8_t(palette.size()));
        palette.push_back(uint16_t(p));
      });
      if (!ok) return fail(error, "more than 256 colours for an indexed blob set");
    }
  }

  // Entries and pixel data grow in the same blob order. An entry holds sizes but no offset, so a
  // blob's data is found by adding up the sizes before it.
  std::vector<uint8_t> entries, part;
  for (const BstBlob& b : blobs) {
    if (b.width < 0 || b.height < 0 || b.width > 4096 || b.height > 4096) return fail(error, "blob size out of range");
    if (b.pixels.size() != size_t(b.width) * b.height) return fail(error, "pixel count differs from the size");
    if (!b.drawn.empty() && b.drawn.size() != b.pixels.size()) return fail(error, "mask size differs from the size");
    const bool masked = !b.drawn.empty() && !opt.depth32;
    std::vector<uint8_t> mask = masked ? encodeMask(b.drawn, b.width, b.height) : std::vector<uint8_t>();
    std::vector<uint8_t> px;
    stored(b, [&](uint32_t p) {
      if (!direct) px.push_back(index[p]);
      else if (opt.format == KZ_PIXEL_ARGB32) wce::appendLE32(px, p);
      else wce::appendLE16(px, uint16_t(p));
    });
    uint8_t entry[F::kEntrySize] = {};
    wce::putBE16(entry + F::kEntryId, b.id);
    wce::putBE16(entry + F::kEntryWidth, uint16_t(b.width));
    wce::putBE16(entry + F::kEntryHeight, uint16_t(b.height));
    entry[F::kEntryHasMask] = masked ? 1 : 0;
    if (opt.depth32) {
      wce::putBE32(entry + F::kEntryPixelBytes32, uint32_t(px.size()));
    } else {
      // Both sizes are in bytes and must fit 16 bits. A fully drawn 200 x 200 blob passes as
      // indices with 40000 bytes, but as direct 16-bit pixels it needs 80000 and is refused.
      if (mask.size() > 65535 || px.size() > 65535) return fail(error, "blob too large for its entry");
      wce::putBE16(entry + F::kEntryMaskBytes, uint16_t(mask.size()));
      wce::putBE16(entry + F::kEntryPixelCount, uint16_t(px.size()));
    }
    entries.insert(entries.end(), entry, entry + F::kEntrySize);
    part.insert(part.end(), mask.begin(), mask.end());
    part.insert(part.end(), px.begin(), px.end());
  }

  std::vector<uint8_t> packed;
  // All masks and pixels are packed as one block, so repeats between blobs are found too.
  if (opt.compression == F::kCompressionLz) packed = lzEncode(part.data(), part.size());
  else if (opt.compression == F::kCompressionZlib) {
    if (!zlibPack(part, packed)) return fail(error, "zlib failed");
  } else packed = part;

  out.assign(F::kHeaderSize, 0);
  wce::putBE16(&out[F::kHeaderLength], uint16_t(F::kHeaderSize));
  wce::putBE32(&out[F::kUnpackedSize], uint32_t(part.size()));
  wce::putBE32(&out[F::kStoredSize], uint32_t(packed.size()));
  wce::putBE16(&out[F::kBlobCount], uint16_t(blobs.size()));
  out[F::kPixelFormat] = opt.format;
  out[F::kCompression] = opt.compression;
  // 0 means 256 for the indexed compressions and no palette with zlib.
  out[F::kPaletteCount] = uint8_t(direct ? 0 : (palette.size() == 256 ? 0 : palette.size()));
  if (!direct) {
    // Colours were appended as their indices were given out, so position equals index.
    for (uint16_t c : palette) wce::appendLE16(out, c);
    // A palette of 0 entries would read as 256; pad so the count byte and the data agree.
    if (palette.empty()) {
      out[F::kPaletteCount] = 1;
      wce::appendLE16(out, 0);
    }
  }
  // The entries stay uncompressed, ahead of the packed block.
  out.insert(out.end(), entries.begin(), entries.end());
  out.insert(out.end(), packed.begin(), packed.end());
  return true;
}

}  // namespace gfxenc
