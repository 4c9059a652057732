// Encoder of the image codec, and conversion between its stream and the standard interchange
// file of the same baseline coding. The forward transform is a plain floating-point DCT; what
// matters is that the stream is valid, since the decoder's output of it is fixed.
#include <cmath>
#include <cstring>

#include "byte_order.h"
#include "gfxenc.h"
#include "kz_image_decoder.h"

namespace gfxenc {

namespace {

using T = KZImageCodecTables;

// Code and bit length for each symbol, indexed by the symbol itself. A length of 0 marks a symbol
// that the table has no code for, and put() would write nothing for it.
struct HuffCode {
  uint16_t code[256];
  uint8_t length[256];
};

// Assigns canonical codes: consecutive within a length, then doubled on moving to the next. With
// no 1-bit code, one of 2 bits and several of 3, the first code is 00, and code goes 1, then 2, so
// the 3-bit ones start at 010.
void buildCodes(const uint8_t bits[16], const uint8_t* values, HuffCode& out) {
  std::memset(&out, 0, sizeof out);
  uint32_t code = 0;
  int k = 0;
  for (int len = 1; len <= 16; ++len) {
    for (int i = 0; i < bits[len - 1]; ++i, ++k, ++code) {
      out.code[values[k]] = uint16_t(code);
      out.length[values[k]] = uint8_t(len);
    }
    code <<= 1;
  }
}

// Packs bits into bytes, highest bit first. acc holds just the count bits (0 to 7) not yet
// written, so finish() must run after the last put() or the tail is lost. No zero is stuffed after
// an 0xFF byte here; codecToJpeg adds it.
struct BitWriter {
  std::vector<uint8_t>& out;
  uint32_t acc = 0;
  int count = 0;
  void put(uint32_t bits, int n) {
    for (int i = n - 1; i >= 0; --i) {
      acc = (acc << 1) | ((bits >> i) & 1);
      if (++count == 8) {
        out.push_back(uint8_t(acc));
        acc = 0;
        count = 0;
      }
    }
  }
  void finish() {  // pad with 1 bits, as the interchange format does
    while (count != 0) put(1, 1);
  }
};

// Number of bits in the magnitude of v: 0 gives 0, 5 and -5 both give 3.
int category(int v) {
  int a = v < 0 ? -v : v, n = 0;
  while (a) {
    ++n;
    a >>= 1;
  }
  return n;
}

// Negative values are stored as v + 2^cat - 1, which leaves their top bit 0 and so tells the
// decoder the sign. In category 3, 5 is written as 101 and -5 as -5 + 7 = 2, or 010.
void encodeValue(BitWriter& bw, int v, int cat) {
  if (cat == 0) return;
  uint32_t bits = v >= 0 ? uint32_t(v) : uint32_t(v + (1 << cat) - 1);
  bw.put(bits, cat);
}

// Row u of c is the cosine of frequency u, scaled to unit length. With this scaling the first
// output is 8 times the block's mean, the scale that the quantisation tables of the interchange
// format expect.
struct Dct {
  double c[8][8];
  Dct() {
    for (int u = 0; u < 8; ++u)
      for (int x = 0; x < 8; ++x)
        c[u][x] = (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16.0);
  }
  // Orthonormal 2-D DCT of level-shifted samples.
  void forward(const double in[64], double out[64]) const {
    // The transform is separable: rows first into tmp, then the columns of tmp. The result has
    // vertical frequency v as its row and horizontal frequency u as its column.
    double tmp[64];
    for (int y = 0; y < 8; ++y)
      for (int u = 0; u < 8; ++u) {
        double s = 0;
        for (int x = 0; x < 8; ++x) s += c[u][x] * in[y * 8 + x];
        tmp[y * 8 + u] = s;
      }
    for (int u = 0; u < 8; ++u)
      for (int v = 0; v < 8; ++v) {
        double s = 0;
        for (int y = 0; y < 8; ++y) s += c[v][y] * tmp[y * 8 + u];
        out[v * 8 + u] = s;
      }
  }
};

// Quantises one block and writes its DC difference, then its AC coefficients as run and size
// symbols. q is in row order like the transform's output; kZigzag gives the row-order index of
// each coded position. pred carries the DC value on to the next block of the same component.
void encodeBlock(BitWriter& bw, const double samples[64], const uint8_t q[64], int& pred,
                 const HuffCode& dc, const HuffCode& ac, const Dct& dct) {
  double f[64];
  dct.forward(samples, f);
  int z[64];
  for (int k = 0; k < 64; ++k) {
    int n = T::kZigzag[k];
    long v = std::lround(f[n] / q[n]);
    // The limits keep AC sizes within 10 bits and DC within 11, the largest that the baseline
    // Huffman tables have symbols for.
    long lim = k == 0 ? 2047 : 1023;
    if (v > lim) v = lim;
    if (v < -lim) v = -lim;
    z[k] = int(v);
  }
  int diff = z[0] - pred;
  if (diff > 2047) diff = 2047;
  if (diff < -2047) diff = -2047;
  // Adding the difference actually written, not copying z[0], keeps pred equal to the decoder's
  // value even if the clamp took effect.
  pred += diff;
  int cat = category(diff);
  bw.put(dc.code[cat], dc.length[cat]);
  encodeValue(bw, diff, cat);
  int run = 0;
  for (int k = 1; k < 64; ++k) {
    if (z[k] == 0) {
      ++run;
      continue;
    }
    // A symbol's run field has four bits, so longer gaps are first cut by 0xF0, which stands for
    // 16 zeros. After 20 zeros, a value of 3 is written as 0xF0, then 0x42 (run 4, size 2) and its
    // two bits.
    while (run > 15) {
      bw.put(ac.code[0xF0], ac.length[0xF0]);
      run -= 16;
    }
    int s = category(z[k]);
    int sym = (run << 4) | s;
    bw.put(ac.code[sym], ac.length[sym]);
    encodeValue(bw, z[k], s);
    run = 0;
  }
  // Trailing zeros collapse into one end-of-block symbol. A block whose coefficient 63 is nonzero
  // has none, as the decoder already knows it is full.
  if (run > 0) bw.put(ac.code[0x00], ac.length[0x00]);
}

void putHeader(std::vector<uint8_t>& out, int w, int h, int q) {
  const int v[3] = {w, h, q};
  for (int x : v) wce::appendLE16(out, uint16_t(x));
}

}  // namespace

std::vector<uint8_t> imageEncode(const uint8_t* rgb, int width, int height, int quality) {
  std::vector<uint8_t> out;
  putHeader(out, width, height, quality);
  // An empty picture is just the header, and rgb is not read.
  if (width <= 0 || height <= 0) return out;
  uint8_t ql[64], qc[64];
  T::scaledQuant(T::kLumaQuant, quality, ql);
  T::scaledQuant(T::kChromaQuant, quality, qc);
  HuffCode dcL, dcC, acL, acC;
  buildCodes(T::kDcLumaBits, T::kDcLumaValues, dcL);
  buildCodes(T::kDcChromaBits, T::kDcChromaValues, dcC);
  buildCodes(T::kAcLumaBits, T::kAcLumaValues, acL);
  buildCodes(T::kAcChromaBits, T::kAcChromaValues, acC);
  static const Dct dct;

  // Full-resolution planes padded by edge replication to whole 16x16 units.
  const int pw = (width + 15) / 16 * 16, ph = (height + 15) / 16 * 16;
  std::vector<double> Y(size_t(pw) * ph), Cb(size_t(pw) * ph), Cr(size_t(pw) * ph);
  for (int y = 0; y < ph; ++y)
    for (int x = 0; x < pw; ++x) {
      // Clamping the coordinates repeats the last column and row. At width 17, pw is 32 and
      // columns 17 to 31 all read column 16.
      const uint8_t* p = rgb + (size_t(std::min(y, height - 1)) * width + std::min(x, width - 1)) * 3;
      double r = p[0], g = p[1], b = p[2];
      size_t i = size_t(y) * pw + x;
      // The luma weights sum to 1 and those of each chroma row to 0, so a grey pixel keeps its
      // level in Y and gives 128 in Cb and Cr.
      Y[i] = 0.299 * r + 0.587 * g + 0.114 * b;
      Cb[i] = -0.168736 * r - 0.331264 * g + 0.5 * b + 128.0;
      Cr[i] = 0.5 * r - 0.418688 * g - 0.081312 * b + 128.0;
    }

  BitWriter bw{out};
  // One DC predictor for each component, kept for the whole picture because the stream has no
  // restarts. The four luma blocks of a unit share the first.
  int pred[3] = {0, 0, 0};
  double block[64];
  for (int uy = 0; uy < ph; uy += 16)
    for (int ux = 0; ux < pw; ux += 16) {
      // Each unit holds four luma blocks (top left, top right, bottom left, bottom right), then
      // one Cb and one Cr block. The decoder relies on this order, since nothing in the stream
      // labels a block.
      for (int b = 0; b < 4; ++b) {
        int bx = ux + (b & 1) * 8, by = uy + (b >> 1) * 8;
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x) block[y * 8 + x] = Y[size_t(by + y) * pw + bx + x] - 128.0;
        encodeBlock(bw, block, ql, pred[0], dcL, acL, dct);
      }
      for (int c = 0; c < 2; ++c) {
        const std::vector<double>& plane = c == 0 ? Cb : Cr;
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x) {
            // Each chroma sample is the mean of a 2x2 square. The farthest offset in a unit is 2 *
            // 7 + 1 = 15, so the padding to 16 keeps every read inside the plane.
            size_t i = size_t(uy + 2 * y) * pw + ux + 2 * x;
            double s = plane[i] + plane[i + 1] + plane[i + pw] + plane[i + pw + 1];
            block[y * 8 + x] = s / 4.0 - 128.0;
          }
        encodeBlock(bw, block, qc, pred[1 + c], dcC, acC, dct);
      }
    }
  bw.finish();
  return out;
}

namespace {

bool fail(std::string* error, const char* what) {
  if (error) *error = what;
  return false;
}

// The counts are compared first, so the comparison of values reads no further than either table.
bool sameTable(const uint8_t* bits, const uint8_t* values, size_t count, const uint8_t* segBits,
               const uint8_t* segValues, size_t segCount) {
  return count == segCount && std::memcmp(bits, segBits, 16) == 0 &&
         std::memcmp(values, segValues, count) == 0;
}

}  // namespace

// Walks the segments up to the scan, checking that each agrees with what the codec fixes, then
// copies the coded bits without decoding them. out is untouched until the checks pass, but a
// restart marker met later fails with out partly filled. d must not point into out.
bool jpegToCodec(const uint8_t* d, size_t n, std::vector<uint8_t>& out, std::string* error) {
  if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return fail(error, "not an interchange file");
  uint8_t quant[4][64];
  bool haveQuant[4] = {};
  // Which standard table each Huffman slot holds: bit 0 class DC, then luma/chroma.
  int dcTable[4] = {-1, -1, -1, -1}, acTable[4] = {-1, -1, -1, -1};
  int width = 0, height = 0, quantOf[3] = {-1, -1, -1};
  size_t i = 2;
  while (i + 4 <= n) {
    if (d[i] != 0xFF) return fail(error, "marker expected");
    uint8_t m = d[i + 1];
    // Extra 0xFF bytes may fill the space before a marker.
    if (m == 0xFF) {
      ++i;
      continue;
    }
    size_t len = wce::getBE16(d + i + 2);
    if (len < 2 || i + 2 + len > n) return fail(error, "segment past the end");
    const uint8_t* s = d + i + 4;
    size_t sl = len - 2;
    if (m == 0xDB) {
      for (size_t p = 0; p < sl;) {
        if ((s[p] >> 4) != 0 || (s[p] & 15) > 3 || p + 65 > sl) return fail(error, "unsupported quantisation table");
        int id = s[p] & 15;
        // The file lists the table in zigzag order; it is stored in row order to match what
        // scaledQuant produces.
        for (int k = 0; k < 64; ++k) quant[id][T::kZigzag[k]] = s[p + 1 + k];
        haveQuant[id] = true;
        p += 65;
      }
    } else if (m == 0xC4) {
      for (size_t p = 0; p < sl;) {
        if (p + 17 > sl) return fail(error, "short Huffman table");
        int cls = s[p] >> 4, id = s[p] & 15;
        size_t count = 0;
        for (int k = 0; k < 16; ++k) count += s[p + 1 + k];
        if (id > 3 || cls > 1 || p + 17 + count > sl) return fail(error, "bad Huffman table");
        const uint8_t* bits = s + p + 1;
        const uint8_t* vals = s + p + 17;
        // 0 for the luma table, 1 for the chroma table, -1 for neither.
        int which = -1;
        if (cls == 0) {
          if (sameTable(T::kDcLumaBits, T::kDcLumaValues, 12, bits, vals, count)) which = 0;
          else if (sameTable(T::kDcChromaBits, T::kDcChromaValues, 12, bits, vals, count)) which = 1;
          dcTable[id] = which;
        } else {
          if (sameTable(T::kAcLumaBits, T::kAcLumaValues, 162, bits, vals, count)) which = 0;
          else if (sameTable(T::kAcChromaBits, T::kAcChromaValues, 162, bits, vals, count)) which = 1;
          acTable[id] = which;
        }
        if (which < 0) return fail(error, "Huffman tables are not the typical ones");
        p += 17 + count;
      }
    } else if (m == 0xC0) {
      if (sl < 15 || s[0] != 8 || s[5] != 3) return fail(error, "need 8-bit samples and three components");
      height = wce::getBE16(s + 1);
      width = wce::getBE16(s + 3);
      if (s[7] != 0x22 || s[10] != 0x11 || s[13] != 0x11) return fail(error, "need 2x2 chroma subsampling");
      for (int c = 0; c < 3; ++c) quantOf[c] = s[8 + 3 * c] & 3;
    } else if ((m >= 0xC1 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC)) {
      return fail(error, "not a baseline file");
    } else if (m == 0xDD) {
      // An interval of 0 means that restarts are off, so it is accepted.
      if (sl >= 2 && wce::getBE16(s) != 0) return fail(error, "restart intervals are not supported");
    } else if (m == 0xDA) {
      if (width == 0 || height == 0) return fail(error, "scan before the frame");
      if (sl < 10 || s[0] != 3) return fail(error, "need one interleaved scan");
      for (int c = 0; c < 3; ++c) {
        int dc = s[2 + 2 * c] >> 4, ac = s[2 + 2 * c] & 15;
        int want = c == 0 ? 0 : 1;
        if (dc > 3 || ac > 3 || dcTable[dc] != want || acTable[ac] != want)
          return fail(error, "scan uses other Huffman tables");
      }
      if (s[7] != 0 || s[8] != 63 || s[9] != 0) return fail(error, "not a sequential scan");
      // The quality whose scaled tables the file carries.
      int quality = -1;
      for (int c = 0; c < 3; ++c)
        if (!haveQuant[quantOf[c]]) return fail(error, "missing quantisation table");
      // The file does not state its quality, so each one is tried until all three components'
      // tables match. The lowest match wins; any other would dequantise alike.
      for (int q = 1; q <= 100 && quality < 0; ++q) {
        uint8_t l[64], ch[64];
        T::scaledQuant(T::kLumaQuant, q, l);
        T::scaledQuant(T::kChromaQuant, q, ch);
        if (std::memcmp(l, quant[quantOf[0]], 64) == 0 && std::memcmp(ch, quant[quantOf[1]], 64) == 0 &&
            std::memcmp(ch, quant[quantOf[2]], 64) == 0)
          quality = q;
      }
      if (quality < 0) return fail(error, "quantisation tables of no single quality");
      out.clear();
      putHeader(out, width, height, quality);
      for (size_t p = i + 2 + len; p < n; ++p) {
        // Within coded data 0xFF is followed by a stuffed 0, which the codec's stream does not
        // have: FF 00 becomes FF. Any other marker but a restart ends the scan, and data that
        // stops without one is accepted too.
        if (d[p] == 0xFF) {
          if (p + 1 >= n) break;
          if (d[p + 1] == 0x00) {
            out.push_back(0xFF);
            ++p;
            continue;
          }
          if (d[p + 1] >= 0xD0 && d[p + 1] <= 0xD7) return fail(error, "restart markers are not supported");
          return true;  // the end of the scan
        }
        out.push_back(d[p]);
      }
      return true;
    }
    i += 2 + len;
  }
  return fail(error, "no scan");
}

// Wraps the coded data in the headers that the codec leaves implicit, rebuilding the quantisation
// tables from the quality in its header. codec must not point into out, which is cleared and grown
// here.
bool codecToJpeg(const uint8_t* codec, size_t n, std::vector<uint8_t>& out, std::string* error) {
  if (n < 6) return fail(error, "short codec stream");
  const int w = wce::getLE16(codec), h = wce::getLE16(codec + 2), q = wce::getLE16(codec + 4);
  uint8_t ql[64], qc[64];
  T::scaledQuant(T::kLumaQuant, q, ql);
  T::scaledQuant(T::kChromaQuant, q, qc);
  out.clear();
  auto u8 = [&](int v) { out.push_back(uint8_t(v)); };
  auto u16 = [&](int v) { wce::appendBE16(out, uint16_t(v)); };
  u16(0xFFD8);
  u16(0xFFE0);
  u16(16);
  for (char c : std::string("JFIF")) u8(c);
  u8(0);
  u16(0x0101);
  u8(0);
  u16(1);
  u16(1);
  u8(0);
  u8(0);
  u16(0xFFDB);
  // One segment carries both tables: its own 2 length bytes, then an id and 64 values for each,
  // 132 in all.
  u16(2 + 65 * 2);
  u8(0);
  for (int k = 0; k < 64; ++k) u8(ql[T::kZigzag[k]]);
  u8(1);
  for (int k = 0; k < 64; ++k) u8(qc[T::kZigzag[k]]);
  u16(0xFFC0);
  u16(17);
  u8(8);
  // Height comes before width here, the reverse of the codec's header.
  u16(h);
  u16(w);
  u8(3);
  // Component id, sampling factors and quantisation table. 0x22 against 0x11 gives luma twice the
  // chroma resolution both ways.
  const int comps[3][3] = {{1, 0x22, 0}, {2, 0x11, 1}, {3, 0x11, 1}};
  for (auto& c : comps) {
    u8(c[0]);
    u8(c[1]);
    u8(c[2]);
  }
  // tc has the class in its high four bits (0 DC, 1 AC) and the slot in the low ones. Luma goes to
  // slot 0 and chroma to slot 1, as the scan header selects below.
  auto dht = [&](int tc, const uint8_t* bits, const uint8_t* vals, int count) {
    u16(0xFFC4);
    u16(2 + 17 + count);
    u8(tc);
    for (int k = 0; k < 16; ++k) u8(bits[k]);
    for (int k = 0; k < count; ++k) u8(vals[k]);
  };
  dht(0x00, T::kDcLumaBits, T::kDcLumaValues, 12);
  dht(0x10, T::kAcLumaBits, T::kAcLumaValues, 162);
  dht(0x01, T::kDcChromaBits, T::kDcChromaValues, 12);
  dht(0x11, T::kAcChromaBits, T::kAcChromaValues, 162);
  u16(0xFFDA);
  u16(12);
  u8(3);
  u8(1);
  u8(0x00);
  u8(2);
  u8(0x11);
  u8(3);
  u8(0x11);
  u8(0);
  u8(63);
  u8(0);
  // Coded data starts after the 6-byte header. Each 0xFF gets a zero after it, or a reader would
  // take it for a marker; jpegToCodec removes it again.
  for (size_t p = 6; p < n; ++p) {
    u8(codec[p]);
    if (codec[p] == 0xFF) u8(0);
  }
  u16(0xFFD9);
  return true;
}

}  // namespace gfxenc
