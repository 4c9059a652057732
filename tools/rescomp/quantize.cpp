// Colour reduction for palette planes: median cut over the picture's RGB565 colours, weighted by
// how often each occurs, then every pixel mapped to its nearest palette entry. Transparent
// pixels keep one reserved index so that the plane's mask can leave them out.
#include <algorithm>
#include <array>
#include <map>

#include "rescomp.h"
#include "rgb565.h"

namespace rescomp {

namespace {

struct Colour {
  int r, g, b;  // 8-bit channels of an RGB565 value
  uint32_t count;
};

// A group of colours that will share one palette entry; quantize splits boxes until there are
// enough of them.
struct Box {
  std::vector<Colour> colours;
  // Returns the widest spread among the three channels and names that channel; on a tie the first
  // one wins. An empty box gives -1 and leaves channel untouched.
  int range(int& channel) const {
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (const Colour& c : colours) {
      int v[3] = {c.r, c.g, c.b};
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], v[k]);
        hi[k] = std::max(hi[k], v[k]);
      }
    }
    int best = -1;
    for (int k = 0; k < 3; ++k)
      if (hi[k] - lo[k] > best) {
        best = hi[k] - lo[k];
        channel = k;
      }
    return best;
  }
};

}  // namespace

// A negative transparentIndex means that no index is reserved and alpha is ignored. Indices are
// stored in a byte, so the palette must not pass 256 entries.
void quantize(const Image& img, int colours, int transparentIndex, std::vector<uint8_t>& indices,
              std::vector<uint16_t>& palette) {
  std::map<uint16_t, uint32_t> histogram;
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      const uint8_t* p = img.at(x, y);
      if (transparentIndex >= 0 && p[3] < 128) continue;
      ++histogram[wce::packRgb565(p[0], p[1], p[2])];
    }
  // The reserved entry takes one of the requested colours: 16 with transparency leaves 15 for the
  // picture.
  const int slots = transparentIndex >= 0 ? colours - 1 : colours;
  std::vector<Box> boxes(1);
  for (auto& [v, n] : histogram)
    boxes[0].colours.push_back({(v >> 8) & 0xF8, (v >> 3) & 0xFC, (v << 3) & 0xF8, n});
  while (int(boxes.size()) < slots) {
    int pick = -1, bestRange = 0, channel = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
      int ch = 0;
      int r = boxes[i].colours.size() > 1 ? boxes[i].range(ch) : 0;
      if (r > bestRange) {
        bestRange = r;
        pick = int(i);
        channel = ch;
      }
    }
    // No box holds two different colours any more, so the picture needs fewer entries than
    // allowed.
    if (pick < 0) break;
    auto& cs = boxes[pick].colours;
    std::sort(cs.begin(), cs.end(), [channel](const Colour& a, const Colour& b) {
      int va = channel == 0 ? a.r : channel == 1 ? a.g : a.b, vb = channel == 0 ? b.r : channel == 1 ? b.g : b.b;
      return va < vb;
    });
    uint64_t total = 0, half = 0;
    for (const Colour& c : cs) total += c.count;
    // The cut goes near the middle by pixel count, not by number of colours: counts 1, 1, 10 split
    // into the first two and the last. With 10, 1, 1 the loop stops at 0 and the cut is moved to
    // 1, so neither half is ever empty.
    size_t cut = 0;
    while (cut + 1 < cs.size() && half + cs[cut].count < total / 2) half += cs[cut++].count;
    if (cut == 0) cut = 1;
    Box other;
    other.colours.assign(cs.begin() + long(cut), cs.end());
    cs.resize(cut);
    boxes.push_back(std::move(other));
  }
  palette.clear();
  std::vector<std::array<int, 3>> entries;
  for (const Box& b : boxes) {
    // The entry is the mean weighted by pixel count, so a frequent colour pulls it closer.
    double r = 0, g = 0, bl = 0, n = 0;
    for (const Colour& c : b.colours) {
      r += c.r * double(c.count);
      g += c.g * double(c.count);
      bl += c.b * double(c.count);
      n += c.count;
    }
    // Only the first box can be empty, when the picture has no pixel that counts.
    if (n == 0) continue;
    entries.push_back({int(r / n + 0.5), int(g / n + 0.5), int(bl / n + 0.5)});
  }
  if (entries.empty()) entries.push_back({0, 0, 0});
  int t = transparentIndex;
  // The reserved entry must sit exactly at t. With 3 entries and t = 5 the last colour is repeated
  // up to 5 entries before black is inserted; with more than t entries the later ones move up by
  // one.
  if (t >= 0) {
    while (int(entries.size()) < t) entries.push_back(entries.back());
    entries.insert(entries.begin() + t, {0, 0, 0});
  }
  for (auto& e : entries) palette.push_back(wce::packRgb565(std::min(e[0], 255), std::min(e[1], 255), std::min(e[2], 255)));
  // Remembers the answer for each RGB565 value, so the palette is searched once per distinct
  // colour.
  std::map<uint16_t, uint8_t> nearest;
  indices.resize(size_t(img.w) * img.h);
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      const uint8_t* p = img.at(x, y);
      size_t i = size_t(y) * img.w + x;
      if (t >= 0 && p[3] < 128) {
        indices[i] = uint8_t(t);
        continue;
      }
      uint16_t key = wce::packRgb565(p[0], p[1], p[2]);
      auto it = nearest.find(key);
      if (it == nearest.end()) {
        int best = 0;
        long bestD = -1;
        for (size_t k = 0; k < entries.size(); ++k) {
          // Opaque black must not land on the reserved entry, or the mask would leave it out.
          if (int(k) == t) continue;
          long dr = entries[k][0] - ((key >> 8) & 0xF8), dg = entries[k][1] - ((key >> 3) & 0xFC),
               db = entries[k][2] - ((key << 3) & 0xF8);
          // Squared distance that weighs green most and blue least; on a tie the lower index
          // stays.
          long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
          if (bestD < 0 || d < bestD) {
            bestD = d;
            best = int(k);
          }
        }
        it = nearest.emplace(key, uint8_t(best)).first;
      }
      indices[i] = it->second;
    }
}

}  // namespace rescomp
