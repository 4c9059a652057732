// Data stream: the six element transfers in every mode, and the measure-allocate-write helpers.
#include "kzf_data_stream.h"

#include <new>

#include "byte_order.h"
#include "kzf_database.h"
#include "kzf_object.h"

namespace {

// Positions are compared in 64 bits and saturate, so that a position pushed past the limit by
// failed character or byte transfers can never wrap back inside the buffer.
bool fits(const KZFDataStream& s, uint32_t size) {
  return s.base != nullptr && uint64_t(s.position) + size <= s.limit;
}

void advance(KZFDataStream& s, uint64_t n) {
  uint64_t p = uint64_t(s.position) + n;
  s.position = p > UINT32_MAX ? UINT32_MAX : uint32_t(p);
}

// Memory streams hold their numbers big-endian.
void putBigEndian(uint8_t* p, uint8_t v) { p[0] = v; }
void putBigEndian(uint8_t* p, uint16_t v) { wce::putBE16(p, v); }
void putBigEndian(uint8_t* p, uint32_t v) { wce::putBE32(p, v); }
void putBigEndian(uint8_t* p, uint64_t v) { wce::putBE64(p, v); }
void getBigEndian(const uint8_t* p, uint8_t& v) { v = p[0]; }
void getBigEndian(const uint8_t* p, uint16_t& v) { v = wce::getBE16(p); }
void getBigEndian(const uint8_t* p, uint32_t& v) { v = wce::getBE32(p); }
void getBigEndian(const uint8_t* p, uint64_t& v) { v = wce::getBE64(p); }

// Record element operations, by width.
KZFResult recordRead(KZFDataStream& s, uint8_t& v);
KZFResult recordRead(KZFDataStream& s, uint16_t& v);
KZFResult recordRead(KZFDataStream& s, uint32_t& v);
KZFResult recordRead(KZFDataStream& s, uint64_t& v);
KZFResult recordWrite(KZFDataStream& s, uint8_t v);
KZFResult recordWrite(KZFDataStream& s, uint16_t v);
KZFResult recordWrite(KZFDataStream& s, uint32_t v);
KZFResult recordWrite(KZFDataStream& s, uint64_t v);

// Moves one element that is known to fit; the position is not changed here.
template <typename T>
KZFResult moveElement(KZFDataStream& s, T& v) {
  switch (s.mode) {
    case KZF_STREAM_READ:
      getBigEndian(s.base + s.position, v);
      return KZF_OK;
    case KZF_STREAM_WRITE:
      putBigEndian(s.base + s.position, v);
      return KZF_OK;
    case KZF_STREAM_RECORD_READ:
      return recordRead(s, v);
    case KZF_STREAM_RECORD_WRITE:
      return recordWrite(s, v);
    default:
      return KZF_ERR_FAILED;
  }
}

bool knownMode(KZFStreamMode m) { return m <= KZF_STREAM_WRITE; }

// Numbers: element by element; the element that does not fit ends the transfer and the
// position stays at it.
template <typename T>
KZFResult transferNumbers(KZFDataStream& s, T* data, uint16_t count, uint16_t since) {
  if (since > s.version) return KZF_ERR_NEWER_ELEMENT;
  if (count == 0) return KZF_OK;
  if (!knownMode(s.mode)) return KZF_ERR_FAILED;
  if (s.mode == KZF_STREAM_MEASURE) {
    advance(s, uint64_t(count) * sizeof(T));
    return KZF_OK;
  }
  if (!data) return KZF_ERR_FAILED;
  if (s.mode == KZF_STREAM_RECORD_READ || s.mode == KZF_STREAM_RECORD_WRITE) {
    if (!s.database) return KZF_ERR_FAILED;
  }
  for (uint16_t i = 0; i < count; ++i) {
    if (!fits(s, sizeof(T))) return KZF_ERR_OVERRUN;
    // A failed database write ends the transfer with its status rather than being hidden by a
    // later one that succeeds.
    KZFResult r = moveElement(s, data[i]);
    if (r < 0) return r;
    advance(s, sizeof(T));
  }
  return KZF_OK;
}

// Characters and bytes: element by element while each lies wholly inside the limit; the
// position advances by the whole count, also when the transfer fails.
template <typename T, typename E>
KZFResult transferBlock(KZFDataStream& s, uint16_t count, E* data, uint16_t since) {
  if (since > s.version) return KZF_ERR_NEWER_ELEMENT;
  if (count == 0) return KZF_OK;
  if (!knownMode(s.mode)) return KZF_ERR_FAILED;
  KZFResult result = KZF_OK;
  if (s.mode != KZF_STREAM_MEASURE) {
    bool usable = data != nullptr &&
                  ((s.mode != KZF_STREAM_RECORD_READ && s.mode != KZF_STREAM_RECORD_WRITE) || s.database);
    if (!usable) {
      result = KZF_ERR_FAILED;
    } else {
      uint32_t start = s.position;
      for (uint16_t i = 0; i < count; ++i) {
        if (!fits(s, sizeof(T))) {
          result = KZF_ERR_OVERRUN;
          break;
        }
        T v = T(data[i]);
        KZFResult r = moveElement(s, v);
        if (r < 0) {
          result = r;
          break;
        }
        data[i] = E(v);
        advance(s, sizeof(T));
      }
      s.position = start;
    }
  }
  advance(s, uint64_t(count) * sizeof(T));
  return result;
}

KZFDataStream makeStream(KZFStreamMode mode, uint8_t* base, uint32_t size, uint16_t version,
                         CKZFDatabase* database) {
  KZFDataStream s;
  s.version = version;
  s.mode = mode;
  s.base = base;
  s.limit = base ? size : 0;
  s.database = database;
  return s;
}

}  // namespace

KZFDataStream KZFMeasuringStream(uint16_t version) {
  return makeStream(KZF_STREAM_MEASURE, nullptr, 0, version, nullptr);
}

KZFDataStream KZFMemoryReader(const uint8_t* bytes, uint32_t size, uint16_t version) {
  // Reading never writes through base.
  return makeStream(KZF_STREAM_READ, const_cast<uint8_t*>(bytes), size, version, nullptr);
}

KZFDataStream KZFMemoryWriter(uint8_t* bytes, uint32_t size, uint16_t version) {
  return makeStream(KZF_STREAM_WRITE, bytes, size, version, nullptr);
}

KZFDataStream KZFRecordReader(CKZFDatabase* database, uint8_t* record, uint32_t size, uint16_t version) {
  return makeStream(KZF_STREAM_RECORD_READ, record, size, version, database);
}

KZFDataStream KZFRecordWriter(CKZFDatabase* database, uint8_t* record, uint32_t size, uint16_t version) {
  return makeStream(KZF_STREAM_RECORD_WRITE, record, size, version, database);
}

KZFResult KZFTransferU8(KZFDataStream& s, uint8_t* data, uint16_t count, uint16_t since) {
  return transferNumbers(s, data, count, since);
}

KZFResult KZFTransferU16(KZFDataStream& s, uint16_t* data, uint16_t count, uint16_t since) {
  return transferNumbers(s, data, count, since);
}

KZFResult KZFTransferU32(KZFDataStream& s, uint32_t* data, uint16_t count, uint16_t since) {
  return transferNumbers(s, data, count, since);
}

KZFResult KZFTransferU64(KZFDataStream& s, uint64_t* data, uint16_t count, uint16_t since) {
  return transferNumbers(s, data, count, since);
}

KZFResult KZFTransferChars(KZFDataStream& s, uint16_t count, char16_t* chars, uint16_t since) {
  return transferBlock<uint16_t>(s, count, chars, since);
}

KZFResult KZFTransferBytes(KZFDataStream& s, uint16_t count, uint8_t* data, uint16_t since) {
  return transferBlock<uint8_t>(s, count, data, since);
}

KZFResult KZFMeasureState(CKZFObject& object, uint32_t& size, uint16_t version) {
  KZFDataStream s = KZFMeasuringStream(version);
  KZFResult r = object.serializeState(s);
  size = r < 0 ? 0 : s.position;
  return r;
}

KZFResult KZFStoreState(CKZFObject& object, std::unique_ptr<uint8_t[]>& bytes, uint32_t& size, uint16_t version) {
  bytes.reset();
  size = 0;
  uint32_t needed = 0;
  KZFResult r = KZFMeasureState(object, needed, version);
  if (r < 0) return r;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[needed == 0 ? 1 : needed]);
  if (!buffer) return KZF_ERR_NO_MEMORY;
  KZFDataStream s = KZFMemoryWriter(buffer.get(), needed, version);
  r = object.serializeState(s);
  if (r < 0) return r;
  bytes = std::move(buffer);
  size = needed;
  return r;
}

KZFResult KZFLoadState(CKZFObject& object, const uint8_t* bytes, uint32_t size, uint32_t* consumed,
                       uint16_t version) {
  KZFDataStream s = KZFMemoryReader(bytes, size, version);
  KZFResult r = object.serializeState(s);
  if (consumed) *consumed = s.position;
  return r;
}

// Record element operations: the database's big-endian field operations at the stream's
// position, which the caller has checked against the limit.
namespace {
KZFResult recordRead(KZFDataStream& s, uint8_t& v) {
  v = s.database->readU8(s.base, s.position);
  return KZF_OK;
}
KZFResult recordRead(KZFDataStream& s, uint16_t& v) {
  v = s.database->readU16(s.base, s.position);
  return KZF_OK;
}
KZFResult recordRead(KZFDataStream& s, uint32_t& v) {
  v = s.database->readU32(s.base, s.position);
  return KZF_OK;
}
KZFResult recordRead(KZFDataStream& s, uint64_t& v) {
  v = s.database->readU64(s.base, s.position);
  return KZF_OK;
}
KZFResult recordWrite(KZFDataStream& s, uint8_t v) { return s.database->writeU8(s.base, s.position, v); }
KZFResult recordWrite(KZFDataStream& s, uint16_t v) { return s.database->writeU16(s.base, s.position, v); }
KZFResult recordWrite(KZFDataStream& s, uint32_t v) { return s.database->writeU32(s.base, s.position, v); }
KZFResult recordWrite(KZFDataStream& s, uint64_t v) {
  return s.database->writeU64(s.base, s.position, uint32_t(v & 0xFFFFFFFFu), uint32_t(v >> 32));
}
}  // namespace
