// The data stream: each transfer's result and position in every mode, positions past the limit,
// an object tree whose measured, written and read sizes agree, an older stream keeping a newer
// field's default, record streams holding the same bytes as memory streams, and failed record
// writes reported rather than hidden.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kzf_data_stream.h"
#include "kzf_database.h"
#include "kzf_object.h"

namespace {

enum Op { U8, U16, U32, U64, CHARS, BYTES };
const char* kOpNames[] = {"U8", "U16", "U32", "U64", "CHARS", "BYTES"};

// Runs one transfer of `values` (written, or the destination when reading) on a stream.
KZFResult run(Op op, KZFDataStream& s, std::vector<uint64_t>& values, uint16_t since) {
  uint16_t count = uint16_t(values.size());
  KZFResult r = 0;
  switch (op) {
    case U8: {
      std::vector<uint8_t> v(values.begin(), values.end());
      r = KZFTransferU8(s, v.data(), count, since);
      values.assign(v.begin(), v.end());
      break;
    }
    case U16: {
      std::vector<uint16_t> v(values.begin(), values.end());
      r = KZFTransferU16(s, v.data(), count, since);
      values.assign(v.begin(), v.end());
      break;
    }
    case U32: {
      std::vector<uint32_t> v(values.begin(), values.end());
      r = KZFTransferU32(s, v.data(), count, since);
      values.assign(v.begin(), v.end());
      break;
    }
    case U64: {
      std::vector<uint64_t> v(values);
      r = KZFTransferU64(s, v.data(), count, since);
      values = v;
      break;
    }
    case CHARS: {
      std::vector<char16_t> v(values.begin(), values.end());
      r = KZFTransferChars(s, count, v.data(), since);
      values.assign(v.begin(), v.end());
      break;
    }
    case BYTES: {
      std::vector<uint8_t> v(values.begin(), values.end());
      r = KZFTransferBytes(s, count, v.data(), since);
      values.assign(v.begin(), v.end());
      break;
    }
  }
  return r;
}

struct Case {
  Op op;
  KZFStreamMode mode;
  uint32_t limit;
  uint32_t start;          // position before the transfer
  uint16_t version;
  uint16_t since;
  std::vector<uint64_t> values;  // written, or expected after reading
  std::vector<uint8_t> bytes;    // buffer before reading, or expected after writing (0xEE = untouched)
  KZFResult result;
  uint32_t position;
};

const uint64_t X = 0x99;  // a destination element that a read leaves alone

TEST(DataStream, TransfersByModePositionAndResult) {
  const Case cases[] = {
      // Memory layout is big-endian, packed.
      {U32, KZF_STREAM_WRITE, 4, 0, 4, 0, {0x01020304}, {1, 2, 3, 4}, 0, 4},
      {U16, KZF_STREAM_WRITE, 4, 0, 4, 0, {0x0102, 0xA0B0}, {1, 2, 0xA0, 0xB0}, 0, 4},
      {U64, KZF_STREAM_WRITE, 8, 0, 4, 0, {0x0102030405060708}, {1, 2, 3, 4, 5, 6, 7, 8}, 0, 8},
      {U8, KZF_STREAM_WRITE, 3, 0, 4, 0, {7, 8, 9}, {7, 8, 9}, 0, 3},
      {CHARS, KZF_STREAM_WRITE, 4, 0, 4, 0, {u'A', 0x20AC}, {0, 0x41, 0x20, 0xAC}, 0, 4},
      {BYTES, KZF_STREAM_WRITE, 3, 0, 4, 0, {'x', 'y', 'z'}, {'x', 'y', 'z'}, 0, 3},
      {U32, KZF_STREAM_READ, 6, 2, 4, 0, {0x01020304}, {0, 0, 1, 2, 3, 4}, 0, 6},
      {U16, KZF_STREAM_READ, 4, 0, 4, 0, {0x0102, 0xA0B0}, {1, 2, 0xA0, 0xB0}, 0, 4},
      {U64, KZF_STREAM_READ, 8, 0, 4, 0, {0x0102030405060708}, {1, 2, 3, 4, 5, 6, 7, 8}, 0, 8},
      {U8, KZF_STREAM_READ, 3, 0, 4, 0, {7, 8, 9}, {7, 8, 9}, 0, 3},
      {CHARS, KZF_STREAM_READ, 4, 0, 4, 0, {u'A', 0x20AC}, {0, 0x41, 0x20, 0xAC}, 0, 4},
      {BYTES, KZF_STREAM_READ, 3, 0, 4, 0, {'x', 'y', 'z'}, {'x', 'y', 'z'}, 0, 3},
      // Measuring only advances, whatever the limit.
      {U8, KZF_STREAM_MEASURE, 0, 5, 4, 0, {1, 2, 3}, {}, 0, 8},
      {U16, KZF_STREAM_MEASURE, 0, 0, 4, 0, {1, 2, 3}, {}, 0, 6},
      {U32, KZF_STREAM_MEASURE, 0, 0, 4, 0, {1, 2, 3}, {}, 0, 12},
      {U64, KZF_STREAM_MEASURE, 0, 0, 4, 0, {1, 2}, {}, 0, 16},
      {CHARS, KZF_STREAM_MEASURE, 0, 0, 4, 0, {1, 2, 3, 4, 5}, {}, 0, 10},
      {BYTES, KZF_STREAM_MEASURE, 0, 0, 4, 0, {1, 2, 3, 4, 5, 6, 7}, {}, 0, 7},
      // A number that does not fit: -10, the position stays at it, earlier elements are done.
      {U16, KZF_STREAM_READ, 1, 0, 4, 0, {X}, {0x55}, -10, 0},
      {U32, KZF_STREAM_WRITE, 6, 0, 4, 0, {0x01020304, 0x05060708}, {1, 2, 3, 4, 0xEE, 0xEE}, -10, 4},
      {U64, KZF_STREAM_READ, 9, 2, 4, 0, {X}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, -10, 2},
      {U8, KZF_STREAM_WRITE, 2, 1, 4, 0, {5, 6}, {0xEE, 5}, -10, 2},
      // Characters and bytes that do not fit: -10, the position moves by the whole count.
      {BYTES, KZF_STREAM_READ, 2, 0, 4, 0, {'a', 'b', X}, {'a', 'b'}, -10, 3},
      {CHARS, KZF_STREAM_WRITE, 5, 0, 4, 0, {u'A', u'B', u'C'}, {0, 0x41, 0, 0x42, 0xEE}, -10, 6},
      {BYTES, KZF_STREAM_WRITE, 2, 4, 4, 0, {'a'}, {0xEE, 0xEE}, -10, 5},
      // An element newer than the stream moves nothing in any mode.
      {U32, KZF_STREAM_WRITE, 4, 0, 4, 5, {0x01020304}, {0xEE, 0xEE, 0xEE, 0xEE}, -14, 0},
      {U16, KZF_STREAM_READ, 2, 0, 4, 5, {X}, {1, 2}, -14, 0},
      {CHARS, KZF_STREAM_MEASURE, 0, 3, 4, 5, {1, 2}, {}, -14, 3},
      {BYTES, KZF_STREAM_READ, 2, 0, 4, 5, {X, X}, {1, 2}, -14, 0},
      {U8, KZF_STREAM_WRITE, 1, 0, 2, 3, {1}, {0xEE}, -14, 0},
      {U64, KZF_STREAM_MEASURE, 0, 0, 4, 5, {1}, {}, -14, 0},
      // The since-version equal to the stream's is transferred.
      {U8, KZF_STREAM_READ, 1, 0, 3, 3, {0x42}, {0x42}, 0, 1},
      // Nothing to transfer.
      {U32, KZF_STREAM_WRITE, 0, 0, 4, 0, {}, {}, 0, 0},
      {BYTES, KZF_STREAM_READ, 0, 0, 4, 0, {}, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << kOpNames[c.op] << " mode " << c.mode << " limit " << c.limit
                                      << " since " << c.since);
    std::vector<uint8_t> buffer(c.limit, 0xEE);
    KZFDataStream s;
    s.mode = c.mode;
    s.version = c.version;
    s.position = c.start;
    if (c.mode != KZF_STREAM_MEASURE) {
      s.base = buffer.data();
      s.limit = c.limit;
    }
    // Writes take `values` as input; reads start from a destination of X everywhere and must
    // end with `values`.
    std::vector<uint64_t> values = c.values;
    if (c.mode == KZF_STREAM_READ) {
      if (!c.bytes.empty()) std::memcpy(buffer.data(), c.bytes.data(), c.bytes.size());
      values.assign(c.values.size(), X);
    }
    EXPECT_EQ(run(c.op, s, values, c.since), c.result);
    EXPECT_EQ(s.position, c.position);
    if (c.mode == KZF_STREAM_WRITE) {
      EXPECT_EQ(buffer, c.bytes);
    }
    if (c.mode == KZF_STREAM_READ) {
      EXPECT_EQ(values, c.values);
    }
  }
}

TEST(DataStream, PositionPastTheLimitNeverWrapsBackIntoTheBuffer) {
  uint8_t buffer[8] = {};
  KZFDataStream s = KZFMemoryWriter(buffer, sizeof buffer);
  s.position = 0xFFFFFFFE;
  uint32_t v = 0xAABBCCDD;
  EXPECT_EQ(KZFTransferU32(s, &v, 1, 0), -10);
  uint8_t bytes[4] = {1, 2, 3, 4};
  EXPECT_EQ(KZFTransferBytes(s, 4, bytes, 0), -10);
  EXPECT_EQ(s.position, 0xFFFFFFFFu);
  EXPECT_EQ(KZFTransferU32(s, &v, 1, 0), -10);
  for (uint8_t b : buffer) EXPECT_EQ(b, 0);
}

// A small object tree in the way the framework's savers write one: scalar fields, a field that
// exists since version 3, a counted wide string, a fixed 11-character name, and children
// re-created by class tag.
struct Leaf : CKZFObject {
  Leaf() { setTag("leaf"); }
  uint16_t value = 0;
  uint64_t stamp = 0;
  KZFResult serializeState(KZFDataStream& s) override {
    KZFResult r = KZFTransferU16(s, &value, 1, 0);
    if (r == 0) r = KZFTransferU64(s, &stamp, 1, 0);
    return r;
  }
};
std::unique_ptr<CKZFObject> makeLeaf() { return std::make_unique<Leaf>(); }

struct Tree : CKZFObject {
  Tree() { setTag("tree"); }
  uint8_t flag = 0;
  int16_t offset = 0;
  uint32_t score = 0;
  uint8_t visible = 1;  // since version 3
  std::u16string text;
  char16_t name[11] = {};
  std::vector<std::unique_ptr<Leaf>> children;
  KZFClassRegistry* registry = nullptr;

  KZFResult serializeState(KZFDataStream& s) override {
    bool reading = s.mode == KZF_STREAM_READ || s.mode == KZF_STREAM_RECORD_READ;
    KZFResult r = KZFTransferU8(s, &flag, 1, 0);
    if (r == 0) r = KZFTransferU16(s, reinterpret_cast<uint16_t*>(&offset), 1, 0);
    if (r == 0) r = KZFTransferU32(s, &score, 1, 0);
    if (r == 0) {
      r = KZFTransferU8(s, &visible, 1, 3);
      if (r == KZF_ERR_NEWER_ELEMENT) r = 0;
    }
    uint16_t length = uint16_t(text.size());
    if (r == 0) r = KZFTransferU16(s, &length, 1, 0);
    if (r == 0) {
      std::u16string buffer = reading ? std::u16string(length, u'\0') : text;
      r = KZFTransferChars(s, length, buffer.data(), 0);
      if (reading) text = buffer;
    }
    if (r == 0) r = KZFTransferChars(s, 11, name, 0);
    uint16_t count = uint16_t(children.size());
    if (r == 0) r = KZFTransferU16(s, &count, 1, 0);
    for (uint16_t i = 0; r == 0 && i < count; ++i) {
      uint8_t tag[10] = {};
      if (!reading) std::memcpy(tag, children[i]->getTag(), 10);
      r = KZFTransferBytes(s, 10, tag, 0);
      if (r != 0) break;
      if (reading) {
        char t[11] = {};
        std::memcpy(t, tag, 10);
        std::unique_ptr<CKZFObject> made = registry->create(t);
        auto* leaf = dynamic_cast<Leaf*>(made.get());
        if (!leaf) return KZF_ERR_FAILED;
        (void)made.release();
        children.emplace_back(leaf);
      }
      r = children[i]->serializeState(s);
    }
    return r;
  }
};

TEST(DataStream, MeasuredSizeEqualsWrittenSizeEqualsBytesConsumedByReading) {
  KZFClassRegistry registry;
  registry.add("leaf", makeLeaf);
  Tree tree;
  tree.flag = 1;
  tree.offset = -300;
  tree.score = 123456789;
  tree.visible = 0;
  tree.text = u"Glintfall \u00eb";
  std::memcpy(tree.name, u"Ann\0\0\0\0\0\0\0", sizeof tree.name);
  tree.name[9] = u'z';  // the tail after the terminator is stored too
  for (uint16_t i = 0; i < 3; ++i) {
    auto l = std::make_unique<Leaf>();
    l->value = uint16_t(1000 + i);
    l->stamp = 0x0102030405060708ull * (i + 1);
    tree.children.push_back(std::move(l));
  }

  uint32_t measured = 0;
  ASSERT_EQ(KZFMeasureState(tree, measured), 0);
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t size = 0;
  ASSERT_EQ(KZFStoreState(tree, bytes, size), 0);
  EXPECT_EQ(size, measured);
  EXPECT_EQ(measured, 1u + 2 + 4 + 1 + 2 + 2 * 11 + 2 * 11 + 2 + 3 * (10 + 2 + 8));
  // The writing pass used exactly the measured bytes: a stream one byte shorter overruns.
  std::vector<uint8_t> shorter(measured - 1);
  KZFDataStream w = KZFMemoryWriter(shorter.data(), measured - 1);
  EXPECT_EQ(tree.serializeState(w), -10);

  Tree copy;
  copy.registry = &registry;
  uint32_t consumed = 0;
  ASSERT_EQ(KZFLoadState(copy, bytes.get(), size, &consumed), 0);
  EXPECT_EQ(consumed, size);
  EXPECT_EQ(copy.flag, 1);
  EXPECT_EQ(copy.offset, -300);
  EXPECT_EQ(copy.score, 123456789u);
  EXPECT_EQ(copy.visible, 0);
  EXPECT_EQ(copy.text, tree.text);
  EXPECT_EQ(0, std::memcmp(copy.name, tree.name, sizeof tree.name));
  ASSERT_EQ(copy.children.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(copy.children[i]->value, tree.children[i]->value);
    EXPECT_EQ(copy.children[i]->stamp, tree.children[i]->stamp);
  }

  // Truncated stored state fails cleanly at every length.
  for (uint32_t n = 0; n < size; ++n) {
    Tree partial;
    partial.registry = &registry;
    EXPECT_LT(KZFLoadState(partial, bytes.get(), n), 0) << n;
  }
}

TEST(DataStream, OlderStreamKeepsTheDefaultOfANewerField) {
  Tree tree;
  tree.visible = 0;
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t size = 0;
  ASSERT_EQ(KZFStoreState(tree, bytes, size, 2), 0);
  Tree copy;
  ASSERT_EQ(KZFLoadState(copy, bytes.get(), size, nullptr, 2), 0);
  EXPECT_EQ(copy.visible, 1);
}

// A database whose element writes fail from the n-th on, counting every element call.
struct CountingDatabase : CKZFRsrcDatabase {
  int calls = 0;
  int failFrom = 0;
  KZErrorCode writeU16(uint8_t* record, uint32_t offset, uint16_t value) override {
    if (failFrom && ++calls >= failFrom) return -1;
    return CKZFRsrcDatabase::writeU16(record, offset, value);
  }
  uint32_t readU32(const uint8_t* record, uint32_t offset) override {
    ++calls;
    return CKZFRsrcDatabase::readU32(record, offset);
  }
};

TEST(DataStream, RecordStreamsHoldTheSameBytesAsMemoryStreams) {
  KZFClassRegistry registry;
  registry.add("leaf", makeLeaf);
  Tree tree;
  tree.flag = 9;
  tree.offset = 77;
  tree.score = 0xDEADBEEF;
  tree.text = u"record";
  tree.children.push_back(std::make_unique<Leaf>());
  tree.children[0]->value = 0xABCD;
  tree.children[0]->stamp = 0x1122334455667788ull;
  std::unique_ptr<uint8_t[]> memory;
  uint32_t size = 0;
  ASSERT_EQ(KZFStoreState(tree, memory, size), 0);

  CKZFRsrcDatabase db;
  std::vector<uint8_t> record(size, 0xEE);
  KZFDataStream w = KZFRecordWriter(&db, record.data(), size);
  ASSERT_EQ(tree.serializeState(w), 0);
  EXPECT_EQ(w.position, size);
  EXPECT_EQ(0, std::memcmp(record.data(), memory.get(), size));

  Tree copy;
  copy.registry = &registry;
  KZFDataStream r = KZFRecordReader(&db, record.data(), size);
  ASSERT_EQ(copy.serializeState(r), 0);
  EXPECT_EQ(r.position, size);
  EXPECT_EQ(copy.score, 0xDEADBEEFu);
  EXPECT_EQ(copy.text, u"record");
  ASSERT_EQ(copy.children.size(), 1u);
  EXPECT_EQ(copy.children[0]->stamp, 0x1122334455667788ull);
}

TEST(DataStream, RecordWriteFailureIsReportedAndNothingPassesTheLimit) {
  CountingDatabase db;
  db.failFrom = 2;
  std::vector<uint8_t> record(8, 0);
  KZFDataStream w = KZFRecordWriter(&db, record.data(), 8);
  uint16_t values[3] = {0x0102, 0x0304, 0x0506};
  // The second write fails; the third would succeed but must not hide the failure.
  EXPECT_EQ(KZFTransferU16(w, values, 3, 0), -1);
  EXPECT_EQ(w.position, 2u);
  EXPECT_EQ(record[0], 1);
  EXPECT_EQ(record[1], 2);
  EXPECT_EQ(record[2], 0);

  // Elements that do not fit never reach the database.
  db.calls = 0;
  KZFDataStream r = KZFRecordReader(&db, record.data(), 7);
  uint32_t v[2] = {};
  EXPECT_EQ(KZFTransferU32(r, v, 2, 0), -10);
  EXPECT_EQ(db.calls, 1);
  EXPECT_EQ(r.position, 4u);
}

struct Failing : CKZFObject {
  KZFResult serializeState(KZFDataStream& s) override { return s.mode == KZF_STREAM_MEASURE ? 0 : -10; }
};

TEST(DataStream, StoreGivesNothingWhenTheWritingPassFails) {
  Failing f;
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t size = 99;
  EXPECT_EQ(KZFStoreState(f, bytes, size), -10);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(size, 0u);
}

}  // namespace
