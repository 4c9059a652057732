// The graphics pipe (see kz_pipe.h). Records are written field by field, little-endian, into
// the buffer; execution walks them by their stored sizes and runs each against the draw target
// of the moment.
#include "kz_pipe.h"

#include <algorithm>
#include <functional>
#include <new>

#include "byte_order.h"
#include "kz_fill.h"
#include "kz_plane_surface.h"
#include "kz_plane_transform.h"

namespace {

// Queues drawing commands as packed records and replays them later. The add methods drop calls
// that would draw nothing, take space from reserve and write a common header plus fields; execute
// walks the buffer from its start, hands each record to runRecord and ends by emptying the pipe.
// Planes and blob records are held by pointer in a side table that is emptied together with the
// buffer, so a slot number means something only until the next reset. Live pipes are chained from
// g_pipes, which lets _FlushPipesReferencing run those that still name storage about to be freed.
KZGraphicsPipe* g_pipes = nullptr;

void put8(uint8_t* p, uint8_t v) { p[0] = v; }
// Undoes the uint16_t casts of the add methods: -5 is stored as 0xFFFB and read back as -5.
int16_t geti16(const uint8_t* p) { return int16_t(wce::getLE16(p)); }

// Writes the 8 bytes that every record starts with. The size must be the whole record, header
// included, because execute steps by it. Bytes 1 to 3 are cleared since the buffer is not zeroed
// when allocated or reset.
void header(uint8_t* r, uint8_t type, uint32_t size) {
  put8(r, type);
  r[1] = r[2] = r[3] = 0;
  wce::putLE32(r + 4, size);
}

// Cuts a fill to the blob clip settings, and always to the target's pixels.
bool clipFill(int& x1, int& y1, int& x2, int& y2, int targetWidth, int targetHeight) {
  if (_GetBlobClipMode() == KZ_BLOB_CLIP_RECT) {
    const KZRect c = _GetBlobClipRect();
    const int l = c.x, t = c.y, r = c.x + c.w, b = c.y + c.h;
    // A fill that merely touches the clip passes this test and comes out empty below. With a clip
    // from 10 to 30, a fill starting at x 30 is cut to 30..30 and rejected by the final
    // comparison.
    if (x2 < l || y2 < t || x1 > r || y1 > b) return false;
    x1 = std::max(x1, l);
    y1 = std::max(y1, t);
    x2 = std::min(x2, r);
    y2 = std::min(y2, b);
  }
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, targetWidth);
  y2 = std::min(y2, targetHeight);
  // This also rejects zero and negative sizes: x 10 with width -5 gives x2 = 5.
  return x1 < x2 && y1 < y2;
}

// Measures the surface behind the draw target rather than trusting the plane record's width and
// height. False means there are no pixels to draw into, and the caller skips its record.
bool targetSize(int& w, int& h) {
  const KZPlaneRecord* t = KZGetDrawTarget();
  if (_GetPixelDepth() == 32) {
    KZSurface32 s;
    if (!_PlaneSurface(t, &s)) return false;
    w = s.width;
    h = s.height;
  } else {
    KZSurface16 s;
    if (!_PlaneSurface(t, &s)) return false;
    w = s.width;
    h = s.height;
  }
  return true;
}

}  // namespace

KZGraphicsPipe::KZGraphicsPipe(uint32_t capacity) {
  // A capacity of 0 still allocates one byte, so a null buffer can only mean that allocation
  // failed.
  m_buffer.reset(new (std::nothrow) uint8_t[capacity ? capacity : 1]);
  // The smallest record is a blob's, so this many pointers can be queued at most.
  m_pointerCapacity = capacity / kKZPipeBlobBytes + 1;
  m_pointers.reset(new (std::nothrow) const void*[m_pointerCapacity]);
  // If either allocation fails, both are dropped and the capacity becomes 0. The object stays
  // usable, but reserve then returns null and the add methods report KZ_ERR_TABLE_FULL.
  if (!m_buffer || !m_pointers) {
    m_buffer.reset();
    m_pointers.reset();
    m_pointerCapacity = 0;
    capacity = 0;
  }
  m_capacity = capacity;
  m_write = m_buffer.get();
  m_bytesLeft = capacity;
  m_executeWhenFull = 1;
  m_next = g_pipes;
  g_pipes = this;
}

// Unlinks the pipe from the list; records still queued are discarded without being drawn. Walking
// the address of each link means the head of the list needs no special case.
KZGraphicsPipe::~KZGraphicsPipe() {
  for (KZGraphicsPipe** p = &g_pipes; *p; p = &(*p)->m_next)
    if (*p == this) {
      *p = m_next;
      break;
    }
}

// Empties the pipe without drawing. The pointer count must go back together with the write
// position, as the slots belong to the records being dropped.
KZErrorCode KZGraphicsPipe::reset() {
  m_write = m_buffer.get();
  m_bytesLeft = m_capacity;
  m_pointerCount = 0;
  return KZ_OK;
}

// Hands out the next n bytes, or null when they cannot be had. Making room may execute and reset
// the pipe, so a pointer slot must be taken after this call, not before it.
uint8_t* KZGraphicsPipe::reserve(uint32_t n) {
  if (!m_buffer || n > m_capacity) return nullptr;
  if (m_bytesLeft < n) {
    // During a run execute returns at once and frees nothing, so going on here would write past
    // the end of the buffer.
    if (!m_executeWhenFull || m_executing) return nullptr;
    // No second check is needed, since the run ends with the whole capacity free. With 100 bytes
    // of which 90 are used, a request for 20 draws everything, then starts at byte 0 and leaves
    // 80.
    execute();
  }
  uint8_t* p = m_write;
  m_write += n;
  m_bytesLeft -= n;
  return p;
}

// Needs no bounds check because each caller has just reserved a record of at least 20 bytes, and
// the table has one slot per 20 bytes plus one. A pointer queued twice takes two slots.
uint32_t KZGraphicsPipe::keepPointer(const void* p) {
  m_pointers[m_pointerCount] = p;
  return m_pointerCount++;
}

const void* KZGraphicsPipe::pointerAt(uint32_t slot) const {
  return slot < m_pointerCount ? m_pointers[slot] : nullptr;
}

bool KZGraphicsPipe::references(const void* begin, const void* end) const {
  // std::less orders pointers into unrelated objects consistently, which the built-in comparison
  // does not guarantee.
  std::less<const void*> before;
  for (uint32_t i = 0; i < m_pointerCount; ++i)
    if (!before(m_pointers[i], begin) && before(m_pointers[i], end)) return true;
  return false;
}

// Runs the whole of a matching pipe, not just the matching records, so drawing order is kept. Call
// it while the range is still valid, since the records read from it; KZDeletePlane does so before
// deleting the bitmaps.
void _FlushPipesReferencing(const void* begin, const void* end) {
  for (KZGraphicsPipe* p = g_pipes; p; p = p->m_next)
    if (p->references(begin, end)) p->execute();
}

KZErrorCode KZGraphicsPipe::execute() {
  // Stops a nested call, for example from a flush during a run, from drawing the same records
  // again.
  if (m_executing) return KZ_OK;
  m_executing = true;
  const uint8_t* p = m_buffer.get();
  const uint8_t* const end = m_write;
  while (p && end - p >= 8) {
    const uint32_t size = wce::getLE32(p + 4);
    // A size below 8 could stop the walk from advancing, and one beyond the end would read outside
    // the queued data. Either ends the run, and the remaining records are dropped by the reset.
    if (size < 8 || size > uint32_t(end - p)) break;
    runRecord(p);
    p += size;
  }
  m_executing = false;
  return reset();
}

// Reads fields at the byte offsets the matching add method wrote, so the two must change together.
// Draw target, pixel depth and clip settings are those in force now, not when the record was
// queued.
void KZGraphicsPipe::runRecord(const uint8_t* r) {
  switch (r[0]) {
    case KZ_PIPE_BLOB: {
      const uint32_t blob = wce::getLE32(r + 8);
      const uint16_t flags = wce::getLE16(r + 12);
      const int16_t x = geti16(r + 14), y = geti16(r + 16);
      const uint16_t alpha = wce::getLE16(r + 18);
      // The field at byte 8 is a side table slot when this bit is set and a blob id otherwise.
      if (flags & kKZPipeBlobByRecord)
        _DrawBlob(static_cast<const KZBlobRecord*>(pointerAt(blob)), x, y, flags, alpha);
      else
        KZDrawBlob(uint16_t(blob), x, y, flags, alpha);
      break;
    }
    case KZ_PIPE_FILL: {
      const uint32_t colour = wce::getLE32(r + 8);
      int x1 = geti16(r + 12), y1 = geti16(r + 14);
      // The sums are made in int, so x 30000 plus width 10000 gives 40000 instead of wrapping to a
      // negative edge.
      int x2 = x1 + geti16(r + 16), y2 = y1 + geti16(r + 18);
      const uint16_t flags = wce::getLE16(r + 20), alpha = wce::getLE16(r + 22);
      int tw, th;
      if (!targetSize(tw, th) || !clipFill(x1, y1, x2, y2, tw, th)) break;
      if (_GetPixelDepth() == 32) {
        // Widens a 5-6-5 colour to opaque 8-bit channels. The low bits stay zero rather than being
        // replicated, so 0xFFFF becomes 0xFFF8FCF8.
        const uint32_t c = 0xFF000000u | (((colour >> 8) & 0xF8) << 16) | (((colour >> 3) & 0xFC) << 8) | ((colour << 3) & 0xF8);
        KZLLFill32BPP(x1, y1, x2, y2, c, flags, alpha);
      } else {
        KZLLFill16BPP(x1, y1, x2, y2, uint16_t(colour), flags, alpha);
      }
      break;
    }
    case KZ_PIPE_ROTATED_PLANE: {
      KZPlaneRecord* plane =
          const_cast<KZPlaneRecord*>(static_cast<const KZPlaneRecord*>(pointerAt(wce::getLE32(r + 8))));
      const int16_t cx = geti16(r + 12), cy = geti16(r + 14);
      const uint16_t flags = wce::getLE16(r + 16), alpha = wce::getLE16(r + 18);
      const int16_t sin = geti16(r + 20), cos = geti16(r + 22);
      const uint16_t angle = wce::getLE16(r + 24);
      if (!plane) break;
      // Sine 0 and cosine 256 mean no rotation, so an opaque plane without flags takes the plain
      // copy. That copy wants a top-left corner, not a centre: a plane 64 wide centred on x 100
      // starts at 68.
      if (sin == 0 && cos == 256 && alpha >= 255 && flags == 0)
        KZSpriteDraw(plane, 0, 0, int16_t(cx - plane->width / 2), int16_t(cy - plane->height / 2), plane->width,
                     plane->height);
      else
        KZDrawPlaneRotated(plane, cx, cy, angle, sin, cos, alpha, flags);
      break;
    }
    case KZ_PIPE_PLANE: {
      KZPlaneRecord* plane =
          const_cast<KZPlaneRecord*>(static_cast<const KZPlaneRecord*>(pointerAt(wce::getLE32(r + 8))));
      if (plane)
        KZSpriteDraw(plane, geti16(r + 12), geti16(r + 14), geti16(r + 16), geti16(r + 18), geti16(r + 20),
                     geti16(r + 22));
      break;
    }
    case KZ_PIPE_GRADIENT: {
      const uint32_t top = wce::getLE32(r + 8), bottom = wce::getLE32(r + 12);
      int x1 = geti16(r + 16), y1 = geti16(r + 18);
      int x2 = x1 + geti16(r + 20), y2 = y1 + geti16(r + 22);
      const uint16_t flags = wce::getLE16(r + 24), alpha = wce::getLE16(r + 26);
      int tw, th;
      if (!targetSize(tw, th)) break;
      // Gradients are cut to the target only; the blob clip rectangle that bounds a fill is not
      // consulted.
      x1 = std::max(x1, 0);
      y1 = std::max(y1, 0);
      x2 = std::min(x2, tw);
      y2 = std::min(y2, th);
      if (x1 < x2 && y1 < y2) KZLLGradientFill16BPP(x1, y1, x2, y2, uint16_t(top), uint16_t(bottom), flags, alpha);
      break;
    }
    default:
      break;  // unknown records are skipped
  }
}

KZErrorCode KZGraphicsPipe::addBlob(uint16_t blobId, int16_t x, int16_t y, uint16_t flags, uint16_t alpha) {
  // Fully transparent drawing counts as success and takes no space, so it cannot trigger a run
  // either.
  if (alpha == 0) return KZ_OK;
  uint8_t* r = reserve(kKZPipeBlobBytes);
  if (!r) return KZ_ERR_TABLE_FULL;
  header(r, KZ_PIPE_BLOB, kKZPipeBlobBytes);
  wce::putLE32(r + 8, blobId);
  // The by-record bit is cleared whatever the caller passed; otherwise blob id 7 would be looked
  // up as pointer slot 7.
  wce::putLE16(r + 12, uint16_t(flags & ~kKZPipeBlobByRecord));
  wce::putLE16(r + 14, uint16_t(x));
  wce::putLE16(r + 16, uint16_t(y));
  wce::putLE16(r + 18, alpha);
  return KZ_OK;
}

// The record is not copied. It must stay valid until the pipe has run, or be flushed with
// _FlushPipesReferencing before it goes away.
KZErrorCode KZGraphicsPipe::addBlobPtr(const KZBlobRecord* record, int16_t x, int16_t y, uint16_t flags,
                                       uint16_t alpha) {
  if (alpha == 0) return KZ_OK;
  uint8_t* r = reserve(kKZPipeBlobBytes);
  if (!r) return KZ_ERR_TABLE_FULL;
  header(r, KZ_PIPE_BLOB, kKZPipeBlobBytes);
  wce::putLE32(r + 8, keepPointer(record));
  wce::putLE16(r + 12, uint16_t(flags | kKZPipeBlobByRecord));
  wce::putLE16(r + 14, uint16_t(x));
  wce::putLE16(r + 16, uint16_t(y));
  wce::putLE16(r + 18, alpha);
  return KZ_OK;
}

KZErrorCode KZGraphicsPipe::addFillRectangle(uint32_t colour, int16_t x, int16_t y, int16_t width, int16_t height,
                                             uint16_t flags, uint16_t alpha) {
  if (alpha == 0) return KZ_OK;
  uint8_t* r = reserve(kKZPipeFillBytes);
  if (!r) return KZ_ERR_TABLE_FULL;
  header(r, KZ_PIPE_FILL, kKZPipeFillBytes);
  wce::putLE32(r + 8, colour);
  wce::putLE16(r + 12, uint16_t(x));
  wce::putLE16(r + 14, uint16_t(y));
  // Sizes are stored unclipped, because the target is not known until the record runs.
  wce::putLE16(r + 16, uint16_t(width));
  wce::putLE16(r + 18, uint16_t(height));
  wce::putLE16(r + 20, flags);
  wce::putLE16(r + 22, alpha);
  return KZ_OK;
}

// The rectangle's values are copied into the record, so the caller may reuse it at once. A null
// rectangle is an error even when alpha is 0.
KZErrorCode KZGraphicsPipe::addFillRect(uint32_t colour, const KZRect* rect, uint16_t flags, uint16_t alpha) {
  if (!rect) return KZ_ERR_FAILED;
  return addFillRectangle(colour, rect->x, rect->y, rect->w, rect->h, flags, alpha);
}

KZErrorCode KZGraphicsPipe::addRotatedPlane(uint16_t planeId, int16_t cx, int16_t cy, uint16_t flags, uint16_t alpha,
                                            uint16_t angle) {
  // The angle indexes the table below, so values above 255 are ignored, with KZ_OK returned.
  if (angle > 255 || alpha == 0) return KZ_OK;
  // The id is resolved now, and the record keeps the plane's address. An id without a plane in use
  // queues nothing and still returns KZ_OK.
  KZPlaneRecord* plane = KZGetPlane(planeId, 0);
  if (!plane) return KZ_OK;
  const KZAngleEntry& e = KZGetAngleTable()[angle];
  uint8_t* r = reserve(kKZPipeRotatedPlaneBytes);
  if (!r) return KZ_ERR_TABLE_FULL;
  header(r, KZ_PIPE_ROTATED_PLANE, kKZPipeRotatedPlaneBytes);
  wce::putLE32(r + 8, keepPointer(plane));
  wce::putLE16(r + 12, uint16_t(cx));
  wce::putLE16(r + 14, uint16_t(cy));
  wce::putLE16(r + 16, flags);
  wce::putLE16(r + 18, alpha);
  wce::putLE16(r + 20, uint16_t(e.sin));
  // The table holds the negated cosine, so an entry of -256 is stored as 256, the value runRecord
  // tests for an unrotated plane.
  wce::putLE16(r + 22, uint16_t(-e.minusCos));
  wce::putLE16(r + 24, angle);
  // Fills the last two of the record's 28 bytes, which hold no field.
  wce::putLE16(r + 26, 0);
  return KZ_OK;
}

KZErrorCode KZGraphicsPipe::addPlanePtr(KZPlaneRecord* plane, int16_t srcX, int16_t srcY, int16_t dstX, int16_t dstY,
                                        int16_t width, int16_t height, uint16_t extra) {
  // Accepting null here lets addPlane pass on the result of KZGetPlane unchecked.
  if (!plane) return KZ_OK;
  uint8_t* r = reserve(kKZPipePlaneBytes);
  if (!r) return KZ_ERR_TABLE_FULL;
  header(r, KZ_PIPE_PLANE, kKZPipePlaneBytes);
  wce::putLE32(r + 8, keepPointer(plane));
  wce::putLE16(r + 12, uint16_t(srcX));
  wce::putLE16(r + 14, uint16_t(srcY));
  wce::putLE16(r + 16, uint16_t(dstX));
  wce::putLE16(r + 18, uint16_t(dstY));
  wce::putLE16(r + 20, uint16_t(width));
  wce::putLE16(r + 22, uint16_t(height));
  wce::putLE16(r + 24, extra);
  wce::putLE16(r + 26, 0);
  return KZ_OK;
}

KZErrorCode KZGraphicsPipe::addPlane(uint16_t planeId, int16_t srcX, int16_t srcY, int16_t dstX, int16_t dstY,
                                     int16_t width, int16_t height, uint16_t extra) {
  return addPlanePtr(KZGetPlane(planeId, 0), srcX, srcY, dstX, dstY, width, height, extra);
}

KZErrorCode KZGraphicsPipe::addPlaneRect(uint16_t planeId, const KZRect* source, int16_t dstX, int16_t dstY,
                                         uint16_t extra) {
  // A null rectangle is reported as an error, while an unknown plane id is quietly ignored by
  // addPlanePtr.
  if (!source) return KZ_ERR_FAILED;
  return addPlane(planeId, source->x, source->y, dstX, dstY, source->w, source->h, extra);
}

KZErrorCode KZGraphicsPipe::addGradientRectangle(uint32_t top, uint32_t bottom, int16_t x, int16_t y, int16_t width,
                                                 int16_t height, uint16_t flags, uint16_t alpha) {
  if (alpha == 0) return KZ_OK;
  uint8_t* r = reserve(kKZPipeGradientBytes);
  if (!r) return KZ_ERR_TABLE_FULL;
  header(r, KZ_PIPE_GRADIENT, kKZPipeGradientBytes);
  // Both colours keep 32 bits in the record, but runRecord passes on only the low 16.
  wce::putLE32(r + 8, top);
  wce::putLE32(r + 12, bottom);
  wce::putLE16(r + 16, uint16_t(x));
  wce::putLE16(r + 18, uint16_t(y));
  wce::putLE16(r + 20, uint16_t(width));
  wce::putLE16(r + 22, uint16_t(height));
  wce::putLE16(r + 24, flags);
  wce::putLE16(r + 26, alpha);
  return KZ_OK;
}

KZErrorCode KZGraphicsPipe::addGradientRect(uint32_t top, uint32_t bottom, const KZRect* rect, uint16_t flags,
                                            uint16_t alpha) {
  if (!rect) return KZ_ERR_FAILED;
  return addGradientRectangle(top, bottom, rect->x, rect->y, rect->w, rect->h, flags, alpha);
}
