// Command-line front end of the picture encoders:
//   gfxenc pln [--encoding raw|lz|zlib|codec] [--quality Q] in.png|in.jpg out.pln
//       raw and zlib store RGB565; lz needs at most 256 colours (pixels with alpha below 128
//       become the transparent index); codec codes the picture, or takes a baseline .jpg of the
//       same coding as it stands.
//   gfxenc bst [--format 17|19] [--compression 0|1|8] manifest.txt out.bst
//       manifest lines: "<blob id> <file.png> [x y width height]"; '#' starts a comment; paths
//       are relative to the manifest. Pixels of alpha 0 are left out by the blob's mask.
//   gfxenc lz in out        three-stream LZ of any file
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "byte_order.h"
#include "gfxenc.h"

namespace {

using namespace gfxenc;

// Parses the command line, loads the input, and hands it to the encoders as a filled source
// structure. main picks the subcommand, and each run function returns the process exit code: 0 on
// success, 1 through die when the work fails, 2 from here when the arguments are wrong. The
// encoders report failure as false plus a message, which the run functions prefix with the input's
// name where the message lacks it. Output is built completely in memory and reaches the disk only
// through writeFile, as the last step.
int usage() {
  std::fprintf(stderr,
               "usage: gfxenc pln [--encoding raw|lz|zlib|codec] [--quality Q] in.png|in.jpg out.pln\n"
               "       gfxenc bst [--format 17|19] [--compression 0|1|8] manifest.txt out.bst\n"
               "       gfxenc lz in out\n");
  return 2;
}

bool readFile(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& data) {
  // Written beside the target and renamed over it, so a failed run leaves the old file.
  std::string tmp = path + ".tmp";
  {
    // The inner scope closes the stream before the rename, so the buffered bytes are handed over
    // while the file still has its temporary name.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (!out) return false;
  }
  // With an error_code the rename reports failure through the return value instead of throwing.
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  return !ec;
}

int die(const std::string& what) {
  std::fprintf(stderr, "gfxenc: %s\n", what.c_str());
  return 1;
}

bool endsWith(const std::string& s, const char* tail) {
  // The length test must come first, as s.size() - n would wrap around for a string shorter than
  // the tail.
  size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

int runPln(int argc, char** argv) {
  std::string encodingName = "zlib";
  int quality = 75;
  int i = 0;
  // Options come in pairs ahead of the paths, and i + 1 < argc guarantees that the value exists.
  // The loop ends at the first argument without a dash, after which exactly two paths must remain.
  for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
    if (!std::strcmp(argv[i], "--encoding")) encodingName = argv[i + 1];
    else if (!std::strcmp(argv[i], "--quality")) quality = std::atoi(argv[i + 1]);
    else return usage();
  }
  if (argc - i != 2) return usage();
  const std::string in = argv[i], outPath = argv[i + 1];
  std::string err;
  std::vector<uint8_t> out;
  PlnSource src;

  if (endsWith(in, ".jpg") || endsWith(in, ".jpeg")) {
    if (encodingName != "codec") return die("a .jpg input needs --encoding codec");
    std::vector<uint8_t> jpeg, codec;
    if (!readFile(in, jpeg)) return die("cannot read " + in);
    if (!jpegToCodec(jpeg.data(), jpeg.size(), codec, &err)) return die(in + ": " + err);
    // The codec stream opens with its width and height as little-endian 16-bit values. They are
    // read before the vector is moved into src, and writePln compares them with the stream again.
    // The quality option plays no part on this path.
    src.width = wce::getLE16(codec.data());
    src.height = wce::getLE16(codec.data() + 2);
    src.codec = std::move(codec);
    if (!writePln(src, PlnEncoding::Codec, out, &err)) return die(in + ": " + err);
    return writeFile(outPath, out) ? 0 : die("cannot write " + outPath);
  }

  std::vector<uint8_t> rgba;
  if (!readPng(in, rgba, src.width, src.height, &err)) return die(err);
  const size_t n = size_t(src.width) * src.height;
  PlnEncoding enc;
  if (encodingName == "raw" || encodingName == "zlib") {
    enc = encodingName == "raw" ? PlnEncoding::Raw : PlnEncoding::Zlib;
    for (size_t p = 0; p < n; ++p) src.pixels.push_back(wce::packRgb565(rgba[4 * p], rgba[4 * p + 1], rgba[4 * p + 2]));
  } else if (encodingName == "lz") {
    enc = PlnEncoding::PaletteLz;
    // Colours are reduced to RGB565 before they are counted, so the limit of 256 applies to the
    // reduced values and not to the PNG's own colours.
    std::vector<uint16_t> colours(n);
    std::vector<bool> clear(n);
    bool anyClear = false;
    for (size_t p = 0; p < n; ++p) {
      colours[p] = wce::packRgb565(rgba[4 * p], rgba[4 * p + 1], rgba[4 * p + 2]);
      clear[p] = rgba[4 * p + 3] < 128;
      anyClear = anyClear || clear[p];
    }
    // Only opaque pixels go into the palette, so whatever colour lies under a transparent pixel
    // uses up no entry.
    std::vector<uint16_t> opaque;
    for (size_t p = 0; p < n; ++p)
      if (!clear[p]) opaque.push_back(colours[p]);
    std::vector<uint8_t> idx;
    if (!buildPalette(opaque, idx, src.palette)) return die(in + ": more than 256 colours for --encoding lz");
    if (anyClear) {
      // Transparency takes the entry after the last real colour, so a picture with clear pixels
      // can have at most 255 opaque colours. A fully clear picture ends up with a palette of one
      // entry and index 0.
      if (src.palette.size() == 256) return die(in + ": no palette entry left for transparency");
      src.transparentIndex = int(src.palette.size());
      src.palette.push_back(0);
    }
    src.indices.resize(n);
    // idx has one element per opaque pixel, so k advances only on those. For opaque A, clear,
    // opaque B, idx is 0, 1 and the transparent index is 2, which gives 0, 2, 1.
    size_t k = 0;
    for (size_t p = 0; p < n; ++p) src.indices[p] = clear[p] ? uint8_t(src.transparentIndex) : idx[k++];
  } else if (encodingName == "codec") {
    enc = PlnEncoding::Codec;
    src.quality = quality;
    for (size_t p = 0; p < n; ++p)
      for (int c = 0; c < 3; ++c) src.rgb.push_back(rgba[4 * p + c]);
  } else {
    return usage();
  }
  if (!writePln(src, enc, out, &err)) return die(in + ": " + err);
  return writeFile(outPath, out) ? 0 : die("cannot write " + outPath);
}

int runBst(int argc, char** argv) {
  BstOptions opt;
  int i = 0;
  for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
    if (!std::strcmp(argv[i], "--format")) opt.format = uint8_t(std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--compression")) opt.compression = uint8_t(std::atoi(argv[i + 1]));
    else return usage();
  }
  if (argc - i != 2) return usage();
  // The loop below makes only 16-bit pixel values, so the 32-bit format is turned away here
  // although writeBst knows it. Other wrong formats are left for writeBst to refuse.
  if (opt.format == 32) return die("the tool builds 16-bit sets (format 17 or 19)");
  const std::filesystem::path manifest = argv[i];
  std::ifstream in(manifest);
  if (!in) return die("cannot read " + manifest.string());
  std::vector<BstBlob> blobs;
  std::string line, err;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    // The comment is cut off before parsing, so blank and comment-only lines yield no id and are
    // passed over, yet still count in lineNo.
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream ls(line);
    long id;
    std::string file;
    if (!(ls >> id)) continue;
    if (!(ls >> file) || id < 0 || id > 65535) return die(manifest.string() + ":" + std::to_string(lineNo) + ": bad line");
    // A width of -1 stands for "no rectangle given" and is replaced by the whole picture once its
    // size is known. As soon as x is present, the other three numbers are required.
    int x = 0, y = 0, w = -1, h = -1;
    if (ls >> x) {
      if (!(ls >> y >> w >> h)) return die(manifest.string() + ":" + std::to_string(lineNo) + ": need x y width height");
    }
    std::vector<uint8_t> rgba;
    int pw, ph;
    // An absolute file name replaces the manifest's folder, by the rules of the path operator.
    if (!readPng((manifest.parent_path() / file).string(), rgba, pw, ph, &err)) return die(err);
    if (w < 0) {
      w = pw;
      h = ph;
    }
    // Must come before the pixel loop, which indexes rgba without further tests. A width or height
    // of 0 passes and gives a blob without pixels.
    if (x < 0 || y < 0 || w < 0 || h < 0 || x + w > pw || y + h > ph)
      return die(manifest.string() + ":" + std::to_string(lineNo) + ": rectangle outside the picture");
    BstBlob b;
    b.id = uint16_t(id);
    b.width = w;
    b.height = h;
    bool anyClear = false;
    std::vector<uint8_t> drawn;
    for (int yy = 0; yy < h; ++yy)
      for (int xx = 0; xx < w; ++xx) {
        // Rows are pw pixels apart, not w, because the rectangle is cut from the full picture.
        // With pw = 100, x = 10 and y = 2, the first pixel starts at byte (200 + 10) * 4 = 840.
        const uint8_t* p = &rgba[(size_t(y + yy) * pw + x + xx) * 4];
        b.pixels.push_back(opt.format == 19 ? rgba4444(p[0], p[1], p[2], p[3]) : wce::packRgb565(p[0], p[1], p[2]));
        // Only alpha 0 counts as not drawn; an alpha of 1 is still drawn. Format 19 also keeps the
        // alpha in the pixel, while RGB565 drops it.
        drawn.push_back(p[3] != 0);
        anyClear = anyClear || p[3] == 0;
      }
    // Without clear pixels the mask stays empty, which writeBst takes as "everything drawn".
    // Hidden pixels remain in b.pixels, because writeBst needs both vectors at full size to leave
    // them out.
    if (anyClear) b.drawn = drawn;
    blobs.push_back(std::move(b));
  }
  std::vector<uint8_t> out;
  if (!writeBst(blobs, opt, out, &err)) return die(manifest.string() + ": " + err);
  return writeFile(argv[i + 1], out) ? 0 : die(std::string("cannot write ") + argv[i + 1]);
}

int runLz(int argc, char** argv) {
  if (argc != 2) return usage();
  std::vector<uint8_t> data;
  if (!readFile(argv[0], data)) return die(std::string("cannot read ") + argv[0]);
  return writeFile(argv[1], lzEncode(data.data(), data.size())) ? 0 : die(std::string("cannot write ") + argv[1]);
}

}  // namespace

// Each subcommand gets argv shifted by two, so its index 0 is the first argument after the
// subcommand's name.
int main(int argc, char** argv) {
  if (argc < 2) return usage();
  if (!std::strcmp(argv[1], "pln")) return runPln(argc - 2, argv + 2);
  if (!std::strcmp(argv[1], "bst")) return runBst(argc - 2, argv + 2);
  if (!std::strcmp(argv[1], "lz")) return runLz(argc - 2, argv + 2);
  return usage();
}
