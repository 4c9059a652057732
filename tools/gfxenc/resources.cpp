// Writers of 'aPLN' plane images and 'aBST' blob sets, field by field in the byte orders the
// runtime reads: big-endian headers and entries, little-endian palettes and direct pixels.
#include <zlib.h>

#include <algorithm>
#include <map>

#include "gfxenc.h"

namespace gfxenc {

namespace {

bool fail(std::string* error, const std::string& what) {
  if (error) *error = what;
  return false;
}

void be16(std::vector<uint8_t>& o, uint32_t v) {
  o.push_back(uint8_t(v >> 8));
  o.push_back(uint8_t(v));
}
void be32(std::vector<uint8_t>& o, uint32_t v) {
  be16(o, v >> 16);
  be16(o, v & 0xFFFF);
}
void le16(std::vector<uint8_t>& o, uint32_t v) {
  o.push_back(uint8_t(v));
  o.push_back(uint8_t(v >> 8));
}
void le32(std::vector<uint8_t>& o, uint32_t v) {
  le16(o, v & 0xFFFF);
  le16(o, v >> 16);
}

bool zlibPack(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  uLongf len = compressBound(uLong(in.size()));
  out.resize(len);
  if (compress2(out.data(), &len, in.data(), uLong(in.size()), 9) != Z_OK) return false;
  out.resize(len);
  return true;
}

}  // namespace

bool buildPalette(const std::vector<uint16_t>& pixels, std::vector<uint8_t>& indices,
                  std::vector<uint16_t>& palette) {
  std::map<uint16_t, uint8_t> index;
  palette.clear();
  indices.resize(pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) {
    auto it = index.find(pixels[i]);
    if (it == index.end()) {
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
  const bool wide = !src.pixels32.empty();
  std::vector<uint8_t> pixelBytes;
  if (encoding == PlnEncoding::Raw || encoding == PlnEncoding::Zlib) {
    if (wide) {
      if (src.pixels32.size() != count) return fail(error, "pixel count differs from the size");
      for (uint32_t p : src.pixels32) le32(pixelBytes, p);
    } else {
      if (src.pixels.size() != count) return fail(error, "pixel count differs from the size");
      for (uint16_t p : src.pixels) le16(pixelBytes, p);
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
      for (uint8_t i : src.indices)
        if (i >= src.palette.size()) return fail(error, "index outside the palette");
      if (src.transparentIndex >= int(src.palette.size())) return fail(error, "transparent index outside the palette");
      paletteCount = int(src.palette.size());
      for (uint16_t c : src.palette) le16(data, c);
      std::vector<uint8_t> lz = lzEncode(src.indices.data(), src.indices.size());
      data.insert(data.end(), lz.begin(), lz.end());
      unpacked = uint32_t(count);
      break;
    }
    case PlnEncoding::Codec:
      if (!src.codec.empty()) {
        if (src.codec.size() < 6 || (src.codec[0] | (src.codec[1] << 8)) != w || (src.codec[2] | (src.codec[3] << 8)) != h)
          return fail(error, "codec stream of another size");
        data = src.codec;
      } else {
        if (src.rgb.size() != count * 3) return fail(error, "RGB size differs from the size");
        data = imageEncode(src.rgb.data(), w, h, src.quality);
      }
      unpacked = uint32_t(count * 2);
      break;
  }
  out.clear();
  be16(out, 17);
  be32(out, unpacked);
  be32(out, uint32_t(data.size()));
  be16(out, uint32_t(w));
  be16(out, uint32_t(h));
  uint8_t flags = uint8_t(encoding);
  if (src.transparentIndex >= 0) flags |= 1;
  out.push_back(flags);
  out.push_back(uint8_t(src.transparentIndex >= 0 ? src.transparentIndex : 0));
  out.push_back(uint8_t(paletteCount == 256 ? 0 : paletteCount));
  out.insert(out.end(), data.begin(), data.end());
  return true;
}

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
  if (opt.format != 17 && opt.format != 19 && opt.format != 32) return fail(error, "format must be 17, 19 or 32");
  if (opt.compression != 0 && opt.compression != 1 && opt.compression != 8)
    return fail(error, "compression must be 0, 1 or 8");
  const bool direct = opt.compression == 8;
  if (opt.format == 32 && !direct) return fail(error, "32-bit pixels need zlib (direct pixels)");
  if (blobs.size() > 65535) return fail(error, "too many blobs");

  // Palette of every stored pixel value of the set, for the indexed compressions.
  std::map<uint32_t, uint8_t> index;
  std::vector<uint16_t> palette;
  auto stored = [&](const BstBlob& b, auto&& each) {
    for (size_t i = 0; i < b.pixels.size(); ++i)
      if (b.drawn.empty() || opt.depth32 || b.drawn[i]) each(b.pixels[i]);
  };
  if (!direct) {
    for (const BstBlob& b : blobs) {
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
      else if (opt.format == 32) le32(px, p);
      else le16(px, p);
    });
    be16(entries, b.id);
    be16(entries, uint32_t(b.width));
    be16(entries, uint32_t(b.height));
    entries.push_back(masked ? 1 : 0);
    entries.push_back(0);
    if (opt.depth32) {
      be32(entries, uint32_t(px.size()));
    } else {
      if (mask.size() > 65535 || px.size() > 65535) return fail(error, "blob too large for its entry");
      be16(entries, uint32_t(mask.size()));
      be16(entries, uint32_t(px.size()));
    }
    part.insert(part.end(), mask.begin(), mask.end());
    part.insert(part.end(), px.begin(), px.end());
  }

  std::vector<uint8_t> packed;
  if (opt.compression == 1) packed = lzEncode(part.data(), part.size());
  else if (opt.compression == 8) {
    if (!zlibPack(part, packed)) return fail(error, "zlib failed");
  } else packed = part;

  out.clear();
  be16(out, 15);
  be32(out, uint32_t(part.size()));
  be32(out, uint32_t(packed.size()));
  be16(out, uint32_t(blobs.size()));
  out.push_back(opt.format);
  out.push_back(opt.compression);
  // 0 means 256 for the indexed compressions and no palette with zlib.
  out.push_back(uint8_t(direct ? 0 : (palette.size() == 256 ? 0 : palette.size())));
  if (!direct) {
    for (uint16_t c : palette) le16(out, c);
    // A palette of 0 entries would read as 256; pad so the count byte and the data agree.
    if (palette.empty()) {
      out.back() = 1;
      le16(out, 0);
    }
  }
  out.insert(out.end(), entries.begin(), entries.end());
  out.insert(out.end(), packed.begin(), packed.end());
  return true;
}

}  // namespace gfxenc
