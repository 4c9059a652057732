// Blobs (sprites) and blob sets: the 'aBST' loader, the global blob map by blob id and the set
// list, cloning and colour shifting of sets, blob clipping, the drawers (run-length masks, flips,
// constant alpha, additive blending, RGBA4444) and the hit test. Blobs draw into the current draw
// target of kz_plane; this module does not own any surface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "kz_blob_format.h"
#include "kz_plane.h"
#include "kz_types.h"

// The 16-bit blob draw word.
enum : uint16_t {
  KZ_BLOB_INDEX_MASK = 0x07FF,
  KZ_BLOB_FLIP_V = 0x0800,
  KZ_BLOB_FLIP_H = 0x1000,
  KZ_BLOB_NO_CLIP = 0x2000,
  KZ_BLOB_ADDITIVE = 0x4000,
};

enum KZBlobClipMode : uint8_t {
  KZ_BLOB_CLIP_OFF = 0,
  KZ_BLOB_CLIP_PLANE = 1,
  KZ_BLOB_CLIP_RECT = 2,
};

constexpr KZTypeCode kKZBlobSetType = 0x61425354;  // 'aBST'

struct KZBlobRecord {
  uint8_t loaded;
  int16_t width;
  int16_t height;
  uint8_t pixelFormat;
  uint8_t hasMask;
  uint8_t* pixels;
  uint8_t* mask;
  uint32_t pixelBytes;
  uint32_t paddedPixelBytes;
  int16_t blobId;
  uint32_t maskBytes;  // length of the run-length mask
};

class KZBlobSet {
 public:
  KZBlobSet() = default;
  ~KZBlobSet();
  KZBlobSet(const KZBlobSet&) = delete;
  KZBlobSet& operator=(const KZBlobSet&) = delete;

  KZErrorCode load(uint16_t setId, uint16_t graphicsMode, int remappedOnly);
  KZErrorCode loadResource(uint16_t id, uint16_t graphicsMode, int remappedOnly);
  // Parses an 'aBST' resource of `length` bytes. Every count, size and run is checked before use;
  // a malformed set gives -1 (-9 when memory runs out) and leaves nothing loaded or registered.
  KZErrorCode loadFromMemory(const uint8_t* data, size_t length);
  KZErrorCode unload();
  std::unique_ptr<KZBlobSet> clone(uint16_t newBaseId) const;
  KZErrorCode colourShift(int8_t dr, int8_t dg, int8_t db, const KZBlobSet* keySet, uint16_t keyColour);

  uint16_t setId() const { return m_setId; }
  void setSetId(uint16_t id) { m_setId = id; }
  uint16_t blobCount() const { return m_count; }
  KZBlobRecord* blob(uint16_t i) { return i < m_count ? &m_blobs[i] : nullptr; }
  const KZBlobRecord* records() const { return m_blobs.get(); }
  uint32_t bufferSize() const { return m_bufferSize; }
  // True when the record lies in this set's record array.
  bool owns(const KZBlobRecord* r) const { return m_blobs && r >= m_blobs.get() && r < m_blobs.get() + m_count; }

 private:
  void registerBlobs();
  uint16_t m_setId = 0;
  uint16_t m_count = 0;
  std::unique_ptr<KZBlobRecord[]> m_blobs;
  std::unique_ptr<uint8_t[]> m_buffer;  // every record's pixels and mask
  uint32_t m_bufferSize = 0;
};

// Tables.
KZErrorCode _AllocBlobTables();
KZErrorCode KZStopGraphicsBlob();
uint16_t _GetBlobMapLength();
// Lists the set, which the table then owns until it is removed or the blob stop; a set that does
// not fit is deleted.
KZErrorCode _AddBlobSet(std::unique_ptr<KZBlobSet> set);
// Takes the set out of the table and hands it back; null when it is not listed.
std::unique_ptr<KZBlobSet> _RemoveBlobSet(KZBlobSet* set);
KZBlobSet* KZFindBlobSet(uint16_t setId);
KZBlobRecord* KZGetBlob(uint16_t id);
int _FindInactiveBlob();

// Sets.
KZErrorCode KZLoadBlobSet(uint16_t setId, uint16_t graphicsMode, int remappedOnly);
KZErrorCode KZUnloadBlobSet(uint16_t setId);
KZErrorCode KZDuplicateBlobSet(uint16_t sourceSetId, uint16_t newSetId, uint16_t newBaseId);
KZErrorCode KZColourShiftBlobSet(uint16_t setId, int8_t dr, int8_t dg, int8_t db, uint16_t keySetId,
                                 uint16_t keyColour);
KZErrorCode KZBlobSetHook(int32_t a, int32_t b, int32_t c);

// Clipping and drawing.
void KZClipBlobsOff();
void KZClipBlobsToPlane();
void KZClipBlobsToRectangle(int16_t x, int16_t y, int16_t width, int16_t height);
void KZClipBlobsToRect(const KZRect* rect);
uint8_t _GetBlobClipMode();
KZRect _GetBlobClipRect();
int _ClipBlob(const KZPlaneRecord* target, KZRect* source, int16_t* x, int16_t* y);
KZErrorCode KZDrawBlob(uint16_t id, int16_t x, int16_t y, uint16_t flags, int alpha);
KZErrorCode _DrawBlob(const KZBlobRecord* record, int16_t x, int16_t y, uint16_t flags, int alpha);
KZErrorCode KZDrawBlobs(int count, const int16_t* list);
int KZCheckForPointInBlob(uint16_t id, int16_t x, int16_t y, int16_t px, int16_t py);

// The drawers, on a target already made safe: (x, y) is where the visible part starts and
// `source` the visible part of the unflipped blob (null for all of it); both lie inside the
// target. Flipped blobs show their mirror image within that area.
struct KZBlobTarget16 {
  uint16_t* pixels;
  uint16_t* mask;
  int stride;
  int maskStride;
};
KZErrorCode _DrawBlob16(const KZBlobTarget16& target, const KZBlobRecord* record, int x, int y,
                        const KZRect* source, uint16_t flags, int alpha);
struct KZBlobTarget32 {
  uint32_t* pixels;
  int stride;
};
KZErrorCode _DrawBlob32(const KZBlobTarget32& target, const KZBlobRecord* record, int x, int y,
                        const KZRect* source, uint16_t flags, int alpha);

// Checks a run-length mask against a blob of width x height: every row's runs add up to the
// width, and the draw runs need no more than `storedPixels`. Gives the pixels the mask draws,
// or -1.
int64_t _CheckBlobMask(const uint8_t* mask, size_t maskBytes, int width, int height, size_t storedPixels);
