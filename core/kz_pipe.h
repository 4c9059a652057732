// The graphics pipe: a command buffer of drawing records (blobs, fills, rotated planes, plane
// copies, gradients) that runs in order against the draw target current at execution time. It
// does not own the planes or blobs its records name; deleting either first runs every pipe that
// still names it (_FlushPipesReferencing), so no record outlives what it points at.
#pragma once

#include <cstdint>
#include <memory>

#include "kz_blob.h"
#include "kz_plane.h"
#include "kz_types.h"

void _FlushPipesReferencing(const void* begin, const void* end);

enum KZPipeRecordType : uint8_t {
  KZ_PIPE_BLOB = 1,
  KZ_PIPE_FILL = 2,
  KZ_PIPE_ROTATED_PLANE = 3,
  KZ_PIPE_PLANE = 4,
  KZ_PIPE_GRADIENT = 5,
};

// Record sizes, header (type at byte 0, total size at byte 4) included.
constexpr uint32_t kKZPipeBlobBytes = 20;
constexpr uint32_t kKZPipeFillBytes = 24;
constexpr uint32_t kKZPipeRotatedPlaneBytes = 28;
constexpr uint32_t kKZPipePlaneBytes = 28;
constexpr uint32_t kKZPipeGradientBytes = 28;

// Flags bit 0 of a blob record: the record names a KZBlobRecord, not a blob id.
constexpr uint16_t kKZPipeBlobByRecord = 0x0001;

class KZGraphicsPipe {
 public:
  explicit KZGraphicsPipe(uint32_t capacity);
  ~KZGraphicsPipe();
  KZGraphicsPipe(const KZGraphicsPipe&) = delete;
  KZGraphicsPipe& operator=(const KZGraphicsPipe&) = delete;

  KZErrorCode reset();
  uint8_t* reserve(uint32_t n);
  KZErrorCode execute();

  KZErrorCode addBlob(uint16_t blobId, int16_t x, int16_t y, uint16_t flags, uint16_t alpha);
  KZErrorCode addBlobPtr(const KZBlobRecord* record, int16_t x, int16_t y, uint16_t flags, uint16_t alpha);
  KZErrorCode addFillRectangle(uint32_t colour, int16_t x, int16_t y, int16_t width, int16_t height,
                               uint16_t flags, uint16_t alpha);
  KZErrorCode addFillRect(uint32_t colour, const KZRect* rect, uint16_t flags, uint16_t alpha);
  KZErrorCode addRotatedPlane(uint16_t planeId, int16_t cx, int16_t cy, uint16_t flags, uint16_t alpha,
                              uint16_t angle);
  KZErrorCode addPlane(uint16_t planeId, int16_t srcX, int16_t srcY, int16_t dstX, int16_t dstY, int16_t width,
                       int16_t height, uint16_t extra);
  KZErrorCode addPlanePtr(KZPlaneRecord* record, int16_t srcX, int16_t srcY, int16_t dstX, int16_t dstY,
                          int16_t width, int16_t height, uint16_t extra);
  KZErrorCode addPlaneRect(uint16_t planeId, const KZRect* source, int16_t dstX, int16_t dstY, uint16_t extra);
  KZErrorCode addGradientRectangle(uint32_t top, uint32_t bottom, int16_t x, int16_t y, int16_t width,
                                   int16_t height, uint16_t flags, uint16_t alpha);
  KZErrorCode addGradientRect(uint32_t top, uint32_t bottom, const KZRect* rect, uint16_t flags, uint16_t alpha);

  uint32_t capacity() const { return m_capacity; }
  uint32_t bytesLeft() const { return m_bytesLeft; }
  const uint8_t* buffer() const { return m_buffer.get(); }
  void setExecuteWhenFull(bool on) { m_executeWhenFull = on ? 1 : 0; }
  // True when a queued record points into [begin, end).
  bool references(const void* begin, const void* end) const;
  friend void _FlushPipesReferencing(const void* begin, const void* end);

 private:
  // Records hold 32-bit fields; a pointer goes into this side table and the record keeps its
  // slot, so that record sizes stay what they are on the 32-bit device.
  uint32_t keepPointer(const void* p);
  const void* pointerAt(uint32_t slot) const;
  void runRecord(const uint8_t* r);

  std::unique_ptr<uint8_t[]> m_buffer;
  uint8_t* m_write = nullptr;
  uint32_t m_capacity = 0;
  uint32_t m_bytesLeft = 0;
  uint8_t m_executeWhenFull = 1;
  std::unique_ptr<const void*[]> m_pointers;
  uint32_t m_pointerCapacity = 0;
  uint32_t m_pointerCount = 0;
  bool m_executing = false;
  KZGraphicsPipe* m_next = nullptr;  // every live pipe, for _FlushPipesReferencing
};

// Runs every pipe that holds a record pointing into [begin, end).
void _FlushPipesReferencing(const void* begin, const void* end);
