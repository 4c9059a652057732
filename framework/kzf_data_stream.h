// KZFDataStream: the framework's one binary serialisation. An object's serializeState transfers
// its fields element by element in the stream's mode, so one routine measures, writes and reads.
// Memory streams store numbers big-endian; record streams go through the framework database's
// element operations, which store the same bytes. Elements carry a since-version so that a
// reader of an older stream keeps its defaults. The stream owns no memory; it does not grow.
#pragma once

#include <cstdint>
#include <memory>

#include "kzf_types.h"

class CKZFDatabase;
class CKZFObject;

typedef uint32_t KZFStreamMode;

enum : KZFStreamMode {
  KZF_STREAM_MEASURE = 0,       // nothing read or written; the position advances
  KZF_STREAM_RECORD_READ = 1,   // through the database's read operations
  KZF_STREAM_RECORD_WRITE = 2,  // through the database's write operations
  KZF_STREAM_READ = 3,          // from memory
  KZF_STREAM_WRITE = 4,         // to memory
};

constexpr uint16_t KZF_STREAM_VERSION = 4;

struct KZFDataStream {
  uint16_t version = KZF_STREAM_VERSION;
  KZFStreamMode mode = KZF_STREAM_MEASURE;
  // Memory modes: the buffer. Record modes: the locked record handed to the database.
  uint8_t* base = nullptr;
  // Bytes available; not consulted when measuring.
  uint32_t limit = 0;
  // Offset of the next element; after measuring, the size needed.
  uint32_t position = 0;
  // A position a reader saves before retrying with a lower version.
  uint32_t mark = 0;
  CKZFDatabase* database = nullptr;
};

// Streams over memory or a locked record, at position 0.
KZFDataStream KZFMeasuringStream(uint16_t version = KZF_STREAM_VERSION);
KZFDataStream KZFMemoryReader(const uint8_t* bytes, uint32_t size, uint16_t version = KZF_STREAM_VERSION);
KZFDataStream KZFMemoryWriter(uint8_t* bytes, uint32_t size, uint16_t version = KZF_STREAM_VERSION);
KZFDataStream KZFRecordReader(CKZFDatabase* database, uint8_t* record, uint32_t size,
                              uint16_t version = KZF_STREAM_VERSION);
KZFDataStream KZFRecordWriter(CKZFDatabase* database, uint8_t* record, uint32_t size,
                              uint16_t version = KZF_STREAM_VERSION);

// Each transfer returns 0, KZF_ERR_NEWER_ELEMENT (-14) when `since` is above the stream's version
// (nothing moves), or KZF_ERR_OVERRUN (-10) when an element does not fit. Numbers stop at the
// element that does not fit, leaving the position there; characters and bytes always advance
// the position by the whole count.
KZFResult KZFTransferU8(KZFDataStream& stream, uint8_t* data, uint16_t count, uint16_t since);
KZFResult KZFTransferU16(KZFDataStream& stream, uint16_t* data, uint16_t count, uint16_t since);
KZFResult KZFTransferU32(KZFDataStream& stream, uint32_t* data, uint16_t count, uint16_t since);
KZFResult KZFTransferU64(KZFDataStream& stream, uint64_t* data, uint16_t count, uint16_t since);
KZFResult KZFTransferChars(KZFDataStream& stream, uint16_t count, char16_t* chars, uint16_t since);
KZFResult KZFTransferBytes(KZFDataStream& stream, uint16_t count, uint8_t* data, uint16_t since);

// The measure-allocate-write pattern: measures the object's state, allocates exactly that many
// bytes and writes the state into them. On failure `bytes` is empty and `size` 0.
KZFResult KZFMeasureState(CKZFObject& object, uint32_t& size, uint16_t version = KZF_STREAM_VERSION);
KZFResult KZFStoreState(CKZFObject& object, std::unique_ptr<uint8_t[]>& bytes, uint32_t& size,
                        uint16_t version = KZF_STREAM_VERSION);
// Reads the object's state from stored bytes; `consumed` gets the stream's final position.
KZFResult KZFLoadState(CKZFObject& object, const uint8_t* bytes, uint32_t size, uint32_t* consumed = nullptr,
                       uint16_t version = KZF_STREAM_VERSION);
