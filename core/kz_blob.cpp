// Blob sets: the 'aBST' loader, the blob map and set list, cloning and colour shifting. A set's
// bytes are untrusted (they come from resource databases beside the program), so the loader
// checks every count, size, run and palette index before it copies anything, and registers the
// set's blobs only once the whole set is known to be sound. Drawing is kz_blob_draw.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <memory>

#include "byte_order.h"
#include "kz_app_shell.h"
#include "kz_blob.h"
#include "kz_lz.h"
#include "kz_pipe.h"
#include "kz_resource_manager.h"
#include "rgb565.h"

namespace {

constexpr uint16_t kDefaultBlobMapLength = 64;
constexpr uint16_t kDefaultBlobSetCount = 32;
// Limits on what one set may ask for, far above any real set, so that a hostile header cannot
// make the loader allocate without bound.
constexpr uint64_t kMaxSetBytes = 64u << 20;
// The bound also lets the loader narrow width and height to the int16_t fields of a record without
// changing them.
constexpr int kMaxBlobSide = 4096;

// These two outlive a stop, so a later start whose configuration gives no lengths reuses the last
// ones given.
uint16_t g_mapLengthDefault = kDefaultBlobMapLength;
uint16_t g_setCountDefault = kDefaultBlobSetCount;

// The blob map points into the listed sets' records; the set list owns the sets.
std::unique_ptr<KZBlobRecord*[]> g_map;
// Zero whenever no tables exist. The loops over the map and the set list rely on the two counts
// instead of testing the pointers.
uint16_t g_mapLength = 0;
std::unique_ptr<std::unique_ptr<KZBlobSet>[]> g_sets;
uint16_t g_setCount = 0;

// Rounds up to an even number, 5 to 6 while 6 stays 6, so that every pixel block in a set's buffer
// starts at an even offset.
uint32_t pad2(uint32_t n) { return n + (n & 1); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Tables

KZErrorCode _AllocBlobTables() {
  // Lengths given by the configuration block also become the defaults for later starts.
  const KZAppConfiguration* config = KZGetConfiguration();
  // A length of zero keeps the default in force.
  if (config->blobTableLength) g_mapLengthDefault = config->blobTableLength;
  if (config->blobSetTableLength) g_setCountDefault = config->blobSetTableLength;
  // The sets of an earlier start without a stop go as the stop deletes them.
  KZStopGraphicsBlob();
  // The trailing parentheses null every entry, and null is what marks a slot as free in both
  // tables.
  g_map.reset(new (std::nothrow) KZBlobRecord*[g_mapLengthDefault]());
  g_sets.reset(new (std::nothrow) std::unique_ptr<KZBlobSet>[g_setCountDefault]());
  // Either both tables exist or neither does, with both lengths back at zero.
  if (!g_map || !g_sets) {
    g_map.reset();
    g_sets.reset();
    g_mapLength = g_setCount = 0;
    return KZ_ERR_FAILED;
  }
  g_mapLength = g_mapLengthDefault;
  g_setCount = g_setCountDefault;
  return KZ_OK;
}

// Deleting a set runs its unload, which still reads the map to clear its own entries, so the sets
// must go before the map is freed. A second call finds both counts at zero and does nothing.
KZErrorCode KZStopGraphicsBlob() {
  // Each set leaves the list before it is deleted (reset clears the entry first).
  for (uint16_t i = 0; i < g_setCount; ++i) g_sets[i].reset();
  g_sets.reset();
  g_map.reset();
  g_setCount = g_mapLength = 0;
  return KZ_OK;
}

uint16_t _GetBlobMapLength() { return g_mapLength; }

// Uses the first free slot. Duplicate set ids are not looked for here; KZLoadBlobSet and
// KZDuplicateBlobSet search the list before they build a set.
KZErrorCode _AddBlobSet(std::unique_ptr<KZBlobSet> set) {
  for (uint16_t i = 0; i < g_setCount; ++i)
    if (!g_sets[i]) {
      g_sets[i] = std::move(set);
      return KZ_OK;
    }
  return KZ_ERR_TABLE_FULL;
}

// Moving the pointer out leaves the entry null, which frees the slot for the next _AddBlobSet. The
// set's blobs stay in the map until the caller lets the returned set go.
std::unique_ptr<KZBlobSet> _RemoveBlobSet(KZBlobSet* set) {
  for (uint16_t i = 0; i < g_setCount; ++i)
    if (g_sets[i].get() == set) return std::move(g_sets[i]);
  return nullptr;
}

KZBlobSet* KZFindBlobSet(uint16_t setId) {
  for (uint16_t i = 0; i < g_setCount; ++i)
    if (g_sets[i] && g_sets[i]->setId() == setId) return g_sets[i].get();
  return nullptr;
}

// Takes a whole draw word: the flip, clip and blend bits are masked off first, so 0x1805 looks up
// blob 5. The result is null for an empty slot or an index past the map, and the pointer is good
// only while the owning set stays loaded.
KZBlobRecord* KZGetBlob(uint16_t id) {
  const uint16_t i = id & KZ_BLOB_INDEX_MASK;
  if (!g_map || i >= g_mapLength) return nullptr;
  return g_map[i];
}

// A slot counts as inactive when it is empty or its record is not marked loaded. Gives -1 when
// every slot is taken, and also when there is no map.
int _FindInactiveBlob() {
  for (uint16_t i = 0; i < g_mapLength; ++i)
    if (!g_map[i] || !g_map[i]->loaded) return i;
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Sets

KZBlobSet::~KZBlobSet() { unload(); }

// The newest set wins a contested id, because its record overwrites the entry. Ids outside the map
// are skipped without an error: those blobs exist in the set but KZGetBlob cannot reach them.
void KZBlobSet::registerBlobs() {
  for (uint16_t i = 0; i < m_count; ++i) {
    const int16_t id = m_blobs[i].blobId;
    if (g_map && id >= 0 && id < g_mapLength) g_map[id] = &m_blobs[i];
  }
}

// The order matters: queued drawing is flushed, then the map entries are cleared, and only then is
// the memory they point to freed. The set id is left alone, and the emptied set can be loaded
// again.
KZErrorCode KZBlobSet::unload() {
  if (m_blobs) {
    // Queued drawing that names these records runs now, while they still exist.
    _FlushPipesReferencing(m_blobs.get(), m_blobs.get() + m_count);
    for (uint16_t i = 0; i < m_count; ++i) {
      const int16_t id = m_blobs[i].blobId;
      // A later set may have taken the slot; only our own record is cleared.
      if (g_map && id >= 0 && id < g_mapLength && g_map[id] == &m_blobs[i]) g_map[id] = nullptr;
    }
  }
  m_blobs.reset();
  m_buffer.reset();
  m_bufferSize = 0;
  m_count = 0;
  return KZ_OK;
}

// The id is taken over only on success. Loading puts the blobs in the map, but KZFindBlobSet does
// not see the set until _AddBlobSet lists it.
KZErrorCode KZBlobSet::load(uint16_t setId, uint16_t graphicsMode, int remappedOnly) {
  KZErrorCode r = loadResource(setId, graphicsMode, remappedOnly);
  if (r >= 0) m_setId = setId;
  return r;
}

// Walks the mask as alternating skip and draw runs, starting with skip. For width 4 and height 2
// the bytes 1, 3, 4 skip one pixel, draw three, then skip the whole second row, giving 3. A run of
// zero only switches the state, so a 300-pixel skip can be written 255, 0, 45.
int64_t _CheckBlobMask(const uint8_t* mask, size_t maskBytes, int width, int height, size_t storedPixels) {
  size_t at = 0;
  bool draw = false;
  uint64_t drawn = 0;
  for (int row = 0; row < height; ++row) {
    int col = 0;
    while (col < width) {
      if (at >= maskBytes) return -1;
      const int run = mask[at++];
      if (col + run > width) return -1;  // runs end at row ends
      if (draw) drawn += uint64_t(run);
      col += run;
      // The state carries over from one row to the next; a new row does not start again with a
      // skip. A row that needs the same state as the end of the last one must begin with a zero
      // run.
      draw = !draw;
    }
  }
  if (drawn > storedPixels) return -1;
  return int64_t(drawn);
}

// Old contents go first, so a failed load leaves the set empty. The data is read as header,
// palette, blob entries and data part, in that order. One pass adds up the sizes, a second fills
// local buffers, and the members are assigned only after both have succeeded.
KZErrorCode KZBlobSet::loadFromMemory(const uint8_t* data, size_t length) {
  unload();
  const int depth = _GetPixelDepth();
  namespace F = KZBlobSetFormat;
  if (!data || length < F::kHeaderSize || (depth != 16 && depth != 32)) return KZ_ERR_FAILED;
  const uint16_t headerLength = wce::getBE16(data + F::kHeaderLength);
  const uint32_t unpackedSize = wce::getBE32(data + F::kUnpackedSize);
  const uint32_t storedSize = wce::getBE32(data + F::kStoredSize);
  const uint16_t count = wce::getBE16(data + F::kBlobCount);
  const uint8_t format = data[F::kPixelFormat];
  const uint8_t compression = data[F::kCompression];
  const uint8_t paletteByte = data[F::kPaletteCount];
  // The palette is found through the length the header states, so a header longer than the known
  // fields is stepped over. The upper bound keeps the subtractions from `length` below from
  // wrapping.
  if (headerLength < F::kHeaderSize || headerLength > length) return KZ_ERR_FAILED;
  if (format != KZ_PIXEL_RGB565 && format != KZ_PIXEL_RGBA4444 && format != KZ_PIXEL_ARGB32) return KZ_ERR_FAILED;
  const bool direct = compression == F::kCompressionZlib;
  // Indexed pixels expand to 16 bits, which would not fill 32-bit ARGB blobs.
  if (format == KZ_PIXEL_ARGB32 && !direct) return KZ_ERR_FAILED;
  const uint32_t bytesPerPixel = format == KZ_PIXEL_ARGB32 ? 4 : 2;
  // A palette byte of zero means 256 entries for indexed pixels, a count one byte cannot hold, and
  // no palette for direct ones.
  const uint32_t paletteCount = paletteByte ? paletteByte : (direct ? 0 : 256);

  size_t at = headerLength;
  // Dividing the bytes that remain, instead of multiplying the count, leaves nothing to overflow;
  // the entry table is checked the same way.
  if ((length - at) / F::kPaletteEntrySize < paletteCount) return KZ_ERR_FAILED;
  uint16_t palette[256] = {};
  for (uint32_t i = 0; i < paletteCount; ++i) palette[i] = wce::getLE16(data + at + F::kPaletteEntrySize * i);
  at += F::kPaletteEntrySize * size_t(paletteCount);
  if ((length - at) / F::kEntrySize < count) return KZ_ERR_FAILED;
  const uint8_t* entries = data + at;
  at += F::kEntrySize * size_t(count);
  if (length - at < storedSize) return KZ_ERR_FAILED;
  const uint8_t* stored = data + at;

  // First pass: what each blob takes from the data part and from the set's buffer.
  struct Entry {
    uint16_t id, width, height;
    bool masked;
    uint32_t maskBytes, sourceBytes, pixelBytes;
  };
  // A set with no blobs is accepted and loads as an empty set.
  std::unique_ptr<Entry[]> list(new (std::nothrow) Entry[count ? count : 1]);
  if (!list) return KZ_ERR_NO_MEMORY;
  uint64_t required = 0, bufferSize = 0;
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* e = entries + F::kEntrySize * size_t(i);
    Entry& b = list[i];
    b.id = wce::getBE16(e + F::kEntryId);
    b.width = wce::getBE16(e + F::kEntryWidth);
    b.height = wce::getBE16(e + F::kEntryHeight);
    if (b.width > kMaxBlobSide || b.height > kMaxBlobSide) return KZ_ERR_FAILED;
    if (depth == 32) {
      b.masked = false;  // a 32-bit set carries no masks; alpha is per pixel
      b.maskBytes = 0;
      b.sourceBytes = wce::getBE32(e + F::kEntryPixelBytes32);
      // Checked before the doubling below, so that twice the size still fits in 32 bits.
      if (b.sourceBytes > kMaxSetBytes) return KZ_ERR_FAILED;
    } else {
      b.masked = e[F::kEntryHasMask] != 0;
      b.maskBytes = b.masked ? wce::getBE16(e + F::kEntryMaskBytes) : 0;
      b.sourceBytes = wce::getBE16(e + F::kEntryPixelCount);
    }
    // An indexed pixel takes one byte in the data part and two in the buffer: 100 source bytes
    // become 200 pixel bytes.
    b.pixelBytes = direct ? b.sourceBytes : 2 * b.sourceBytes;
    const uint64_t storedPixels = b.pixelBytes / bytesPerPixel;
    // Without a mask every pixel must be stored, so an indexed 10 x 10 blob needs at least 100
    // source bytes. A masked blob may store fewer, and is checked in the second pass, once its
    // runs can be counted.
    if (!b.masked && storedPixels < uint64_t(b.width) * b.height) return KZ_ERR_FAILED;
    required += uint64_t(b.maskBytes) + b.sourceBytes;
    // The second pass must advance `dst` by exactly these amounts. Pixels of 6 bytes with a mask
    // of 5 take 6 + 6 = 12.
    bufferSize += pad2(b.pixelBytes) + uint64_t(pad2(b.maskBytes));
    // Tested after each blob on 64-bit sums, so the totals cannot wrap. The buffer gets twice the
    // allowance because indexed pixels double in size.
    if (required > kMaxSetBytes || bufferSize > 2 * kMaxSetBytes) return KZ_ERR_FAILED;
  }

  // The data part, unpacked.
  std::unique_ptr<uint8_t[]> unpacked;
  // Data that is not compressed is read in place from the caller's bytes.
  const uint8_t* part = stored;
  size_t partLength = storedSize;
  if (compression == F::kCompressionLz || compression == F::kCompressionZlib) {
    if (unpackedSize < required || unpackedSize > kMaxSetBytes) return KZ_ERR_FAILED;
    unpacked.reset(new (std::nothrow) uint8_t[unpackedSize ? unpackedSize : 1]);
    if (!unpacked) return KZ_ERR_NO_MEMORY;
    if (unpackedSize > 0) {
      if (compression == F::kCompressionZlib) {
        // Holds the room available on entry and the bytes written on return. The stream may unpack
        // to less than the header says, so the real length is kept for the check below.
        uLongf got = unpackedSize;
        if (uncompress(unpacked.get(), &got, stored, uLong(storedSize)) != Z_OK) return KZ_ERR_FAILED;
        partLength = got;
      } else {
        if (decompress(stored, unpacked.get(), storedSize, unpackedSize) != int32_t(unpackedSize))
          return KZ_ERR_FAILED;
        partLength = unpackedSize;
      }
    } else {
      partLength = 0;
    }
    part = unpacked.get();
  }
  // The one bound that covers all ways of storing the data. The second pass relies on it and does
  // not test `src` against the end again.
  if (partLength < required) return KZ_ERR_FAILED;

  std::unique_ptr<KZBlobRecord[]> records(new (std::nothrow) KZBlobRecord[count ? count : 1]());
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[bufferSize ? bufferSize : 1]());
  if (!records || !buffer) return KZ_ERR_NO_MEMORY;

  // Second pass: check each mask and index, then copy the blob into the buffer.
  size_t src = 0, dst = 0;
  bool ok = true;
  for (uint16_t i = 0; i < count && ok; ++i) {
    const Entry& b = list[i];
    KZBlobRecord& r = records[i];
    uint8_t* pixels = buffer.get() + dst;
    // The data part stores a blob's mask before its pixels; the buffer holds the pixels first and
    // the mask after their padding.
    uint8_t* mask = buffer.get() + dst + pad2(b.pixelBytes);
    const uint32_t storedPixels = b.pixelBytes / bytesPerPixel;
    if (b.masked) {
      if (_CheckBlobMask(part + src, b.maskBytes, b.width, b.height, storedPixels) < 0) {
        ok = false;
        break;
      }
      std::memcpy(mask, part + src, b.maskBytes);
      src += b.maskBytes;
    }
    const uint8_t* in = part + src;
    if (direct) {
      // Direct pixels are little-endian values of the set's format.
      if (bytesPerPixel == 4) {
        for (uint32_t k = 0; k < storedPixels; ++k) {
          const uint32_t v = wce::getLE32(in + 4 * k);
          std::memcpy(pixels + 4 * k, &v, 4);
        }
      } else {
        for (uint32_t k = 0; k < storedPixels; ++k) {
          const uint16_t v = wce::getLE16(in + 2 * k);
          std::memcpy(pixels + 2 * k, &v, 2);
        }
      }
    } else {
      for (uint32_t k = 0; k < b.sourceBytes; ++k) {
        // Only entries that the set really supplied may be used. With a palette of 16, index 16
        // rejects the whole set.
        if (in[k] >= paletteCount) {
          ok = false;
          break;
        }
        std::memcpy(pixels + 2 * k, &palette[in[k]], 2);
      }
    }
    // The two offsets move at different rates: an unmasked indexed blob of 100 bytes advances
    // `src` by 100 and `dst` by 200.
    src += b.sourceBytes;
    r.loaded = 1;
    r.width = int16_t(b.width);
    r.height = int16_t(b.height);
    r.pixelFormat = format;
    r.hasMask = b.masked ? 1 : 0;
    r.pixels = pixels;
    r.mask = b.masked ? mask : nullptr;
    r.maskBytes = b.maskBytes;
    r.pixelBytes = b.pixelBytes;
    r.paddedPixelBytes = pad2(b.pixelBytes);
    // Ids from 0x8000 up turn negative here, and registerBlobs leaves those out of the map.
    r.blobId = int16_t(b.id);
    dst += pad2(b.pixelBytes) + pad2(b.maskBytes);
  }
  if (!ok) return KZ_ERR_FAILED;
  // Moving the arrays does not move their memory, so the pixel and mask pointers set above stay
  // valid. Registration has to come after this, since it takes the addresses of the records in
  // m_blobs.
  m_blobs = std::move(records);
  m_buffer = std::move(buffer);
  m_bufferSize = uint32_t(bufferSize);
  m_count = count;
  registerBlobs();
  return KZ_OK;
}

// Makes a deep copy whose blobs are numbered newBaseId, newBaseId + 1 and so on, whatever ids the
// source used. The copy's blobs enter the map at once, but its set id stays 0 until the caller
// sets one.
std::unique_ptr<KZBlobSet> KZBlobSet::clone(uint16_t newBaseId) const {
  std::unique_ptr<KZBlobSet> c(new (std::nothrow) KZBlobSet());
  if (!c) return nullptr;
  c->m_blobs.reset(new (std::nothrow) KZBlobRecord[m_count ? m_count : 1]());
  c->m_buffer.reset(new (std::nothrow) uint8_t[m_bufferSize ? m_bufferSize : 1]());
  if (!c->m_blobs || !c->m_buffer) return nullptr;
  if (m_bufferSize) std::memcpy(c->m_buffer.get(), m_buffer.get(), m_bufferSize);
  c->m_bufferSize = m_bufferSize;
  c->m_count = m_count;
  for (uint16_t i = 0; i < m_count; ++i) {
    const KZBlobRecord& s = m_blobs[i];
    KZBlobRecord& d = c->m_blobs[i];
    d = s;
    d.loaded = 1;
    d.blobId = int16_t(uint16_t(newBaseId + i));
    // The record was copied with pointers into the source's buffer. Each is moved to the same
    // offset in the copy's buffer, so the copy does not depend on the source staying loaded.
    d.pixels = s.pixels ? c->m_buffer.get() + (s.pixels - m_buffer.get()) : nullptr;
    d.mask = s.mask ? c->m_buffer.get() + (s.mask - m_buffer.get()) : nullptr;
  }
  c->registerBlobs();
  return c;
}

// Adds a signed amount to each colour channel in place; masks are untouched. With a key set, a
// pixel changes only if the pixel at the same position in the key set's blob has the key colour.
KZErrorCode KZBlobSet::colourShift(int8_t dr, int8_t dg, int8_t db, const KZBlobSet* keySet, uint16_t keyColour) {
  if (m_count == 0) return KZ_ERR_FAILED;
  if (keySet && keySet->m_count != m_count) return KZ_ERR_FAILED;
  // The loader gives every blob of a set the same format, so the first one speaks for all. 32-bit
  // sets are left as they are, and that counts as success.
  const uint8_t format = m_blobs[0].pixelFormat;
  if (format != KZ_PIXEL_RGB565 && format != KZ_PIXEL_RGBA4444) return KZ_OK;
  auto clamp = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
  for (uint16_t i = 0; i < m_count; ++i) {
    KZBlobRecord& b = m_blobs[i];
    const KZBlobRecord* key = keySet ? &keySet->m_blobs[i] : nullptr;
    // Pixels are paired by position, so a blob whose key blob has another size is skipped, not
    // treated as an error.
    if (key && key->pixelBytes != b.pixelBytes) continue;
    const uint32_t n = b.pixelBytes / 2;
    for (uint32_t k = 0; k < n; ++k) {
      uint16_t p;
      std::memcpy(&p, b.pixels + 2 * k, 2);
      if (key) {
        uint16_t kp;
        std::memcpy(&kp, key->pixels + 2 * k, 2);
        // For RGBA4444 the low four bits, the alpha, are ignored: key colour 0x1230 also matches
        // 0x123F.
        if (format == KZ_PIXEL_RGBA4444 ? (kp & 0xFFF0) != (keyColour & 0xFFF0) : kp != keyColour) continue;
      }
      if (format == KZ_PIXEL_RGB565) {
        int r = clamp(((p >> 8) & 0xF8) + dr), g = clamp(((p >> 3) & 0xFC) + dg), bl = clamp(((p << 3) & 0xF8) + db);
        p = wce::packRgb565(r, g, bl);
      } else {
        // Channels are shifted on a 0 to 255 scale but stored in steps of 16. For 0x8421, a red
        // shift of +8 gives 0x88 and changes nothing, +16 gives 0x9421, and -1 gives 0x7F and so
        // already drops a step to 0x7421.
        int r = clamp(((p >> 8) & 0xF0) + dr), g = clamp(((p >> 4) & 0xF0) + dg), bl = clamp((p & 0xF0) + db);
        p = uint16_t(((r >> 4) << 12) | ((g & 0xF0) << 4) | (bl & 0xF0) | (p & 0x000F));
      }
      std::memcpy(b.pixels + 2 * k, &p, 2);
    }
  }
  return KZ_OK;
}

// ---------------------------------------------------------------------------------------------
// Set operations by id

KZErrorCode KZLoadBlobSet(uint16_t setId, uint16_t graphicsMode, int remappedOnly) {
  // A set already listed under this id counts as success and is not read again, whatever the other
  // arguments say.
  if (KZFindBlobSet(setId)) return KZ_OK;
  std::unique_ptr<KZBlobSet> set(new (std::nothrow) KZBlobSet());
  if (!set) return KZ_ERR_NO_MEMORY;
  KZErrorCode r = set->load(setId, graphicsMode, remappedOnly);
  if (r < 0) return r;
  // A set that cannot be listed is deleted, which unregisters its blobs.
  return _AddBlobSet(std::move(set));
}

// Pointers to the set or its records obtained earlier from KZFindBlobSet or KZGetBlob are dead
// after this call.
KZErrorCode KZUnloadBlobSet(uint16_t setId) {
  KZBlobSet* set = KZFindBlobSet(setId);
  if (!set) return KZ_ERR_FAILED;
  _RemoveBlobSet(set);  // deleted here, out of the list
  return KZ_OK;
}

KZErrorCode KZDuplicateBlobSet(uint16_t sourceSetId, uint16_t newSetId, uint16_t newBaseId) {
  KZBlobSet* source = KZFindBlobSet(sourceSetId);
  if (!source) return KZ_ERR_NOT_FOUND;
  // An existing set with the new id is kept unchanged and reported as success.
  if (KZFindBlobSet(newSetId)) return KZ_OK;
  std::unique_ptr<KZBlobSet> c = source->clone(newBaseId);
  if (!c) return KZ_ERR_TABLE_FULL;
  // Must come before listing, because KZFindBlobSet goes by this id.
  c->setSetId(newSetId);
  return _AddBlobSet(std::move(c));
}

KZErrorCode KZColourShiftBlobSet(uint16_t setId, int8_t dr, int8_t dg, int8_t db, uint16_t keySetId,
                                 uint16_t keyColour) {
  KZBlobSet* set = KZFindBlobSet(setId);
  if (!set) return KZ_ERR_NOT_FOUND;
  KZBlobSet* key = nullptr;
  // 65535 means no key set, so every pixel is shifted. Any other id must name a listed set.
  if (keySetId < 65535) {
    key = KZFindBlobSet(keySetId);
    if (!key) return KZ_ERR_NOT_FOUND;
  }
  return set->colourShift(dr, dg, db, key, keyColour);
}

KZErrorCode KZBlobSetHook(int32_t, int32_t, int32_t) { return KZ_OK; }

// The graphics mode is not used. A missing manager and a missing resource give the same not-found
// code, and in both cases the set keeps what it held.
KZErrorCode KZBlobSet::loadResource(uint16_t id, uint16_t, int remappedOnly) {
  CKZResourceManager* manager = KZGetResourceManager();
  std::unique_ptr<KZResource> r =
      manager ? manager->getResource(kKZBlobSetType, id, uint8_t(remappedOnly ? 1 : 0)) : nullptr;
  if (!r) return KZ_ERR_NOT_FOUND;
  const int depth = _GetPixelDepth();
  // The set copies what it needs, so the resource goes back at once.
  return (depth == 16 || depth == 32) ? loadFromMemory(r->data, r->size) : KZErrorCode(KZ_ERR_FAILED);
}
