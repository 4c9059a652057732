// Fuzz target for the data stream: hostile stored state read through an object tree that
// trusts counts from the stream (as saved forms and games do), and arbitrary transfer sequences
// on small memory buffers. Checks that nothing reads or writes outside its buffer and that the
// position rules hold.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "kzf_data_stream.h"
#include "kzf_database.h"
#include "kzf_object.h"

namespace {

// A node whose children count, string lengths and tags come from the stream.
struct Node : CKZFObject {
  int depth;
  explicit Node(int d) : depth(d) {}
  ~Node() override {
    for (Node* c : children) delete c;
  }
  uint8_t tag[10] = {};
  uint8_t kind = 0;
  uint32_t value = 0;
  uint64_t stamp = 0;
  std::vector<char16_t> text;
  std::vector<Node*> children;

  KZFResult serializeState(KZFDataStream& s) override {
    bool reading = s.mode == KZF_STREAM_READ;
    KZFResult r = KZFTransferU8(s, &kind, 1, 0);
    if (r == 0) r = KZFTransferU32(s, &value, 1, 0);
    if (r == 0) r = KZFTransferU64(s, &stamp, 1, 3);
    if (r == KZF_ERR_NEWER_ELEMENT) r = 0;
    uint16_t length = uint16_t(text.size());
    if (r == 0) r = KZFTransferU16(s, &length, 1, 0);
    if (r != 0) return r;
    if (reading) text.assign(length, 0);
    r = KZFTransferChars(s, length, text.data(), 0);
    if (r != 0) return r;
    uint16_t count = uint16_t(children.size());
    r = KZFTransferU16(s, &count, 1, 0);
    if (r != 0) return r;
    if (reading && (depth >= 4 || count > 16)) return KZF_ERR_FAILED;
    for (uint16_t i = 0; i < count; ++i) {
      if (reading) children.push_back(new Node(depth + 1));
      r = KZFTransferBytes(s, 10, children[i]->tag, 0);
      if (r != 0) return r;
      r = children[i]->serializeState(s);
      if (r != 0) return r;
    }
    return 0;
  }
};

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint16_t version = data[0] & 7;

  // 1. The input as stored state. Whatever it reads, writing it back uses exactly the measured
  //    size and reads back to the same bytes.
  {
    Node root(0);
    uint32_t consumed = 0;
    KZFResult r = KZFLoadState(root, data + 1, uint32_t(size - 1), &consumed, version);
    if (r == 0) {
      check(consumed <= size - 1);
      std::unique_ptr<uint8_t[]> bytes;
      uint32_t stored = 0;
      check(KZFStoreState(root, bytes, stored, version) == 0);
      check(stored == consumed);
      check(std::memcmp(bytes.get(), data + 1, stored) == 0);
      // A record stream holds the same bytes.
      CKZFRsrcDatabase db;
      std::vector<uint8_t> record(stored + 1);
      KZFDataStream w = KZFRecordWriter(&db, record.data(), stored, version);
      check(root.serializeState(w) == 0 && w.position == stored);
      check(stored == 0 || std::memcmp(record.data(), data + 1, stored) == 0);
    }
  }

  // 2. The input as a sequence of transfers on a small buffer, read and written.
  uint8_t buffer[24];
  std::memcpy(buffer, data, size < sizeof buffer ? size : sizeof buffer);
  uint32_t limit = data[0] % (sizeof buffer + 1);
  KZFDataStream s = (data[0] & 8) ? KZFMemoryWriter(buffer, limit, version) : KZFMemoryReader(buffer, limit, version);
  for (size_t i = 1; i + 1 < size; i += 2) {
    uint8_t op = data[i] & 7;
    uint16_t count = uint16_t(data[i + 1] & 15);
    uint16_t since = uint16_t(data[i] >> 5);
    uint32_t before = s.position;
    uint64_t elements[16] = {};
    KZFResult r = 0;
    uint32_t width = 1;
    switch (op) {
      case 0: r = KZFTransferU8(s, reinterpret_cast<uint8_t*>(elements), count, since); break;
      case 1: r = KZFTransferU16(s, reinterpret_cast<uint16_t*>(elements), count, since); width = 2; break;
      case 2: r = KZFTransferU32(s, reinterpret_cast<uint32_t*>(elements), count, since); width = 4; break;
      case 3: r = KZFTransferU64(s, elements, count, since); width = 8; break;
      case 4: r = KZFTransferChars(s, count, reinterpret_cast<char16_t*>(elements), since); width = 2; break;
      default: r = KZFTransferBytes(s, count, reinterpret_cast<uint8_t*>(elements), since); break;
    }
    if (r == KZF_ERR_NEWER_ELEMENT) check(s.position == before);
    if (op <= 3 && r == KZF_ERR_OVERRUN) check(s.position <= limit || s.position == before);
    if (op >= 4 && r != KZF_ERR_NEWER_ELEMENT) check(s.position - before == uint64_t(count) * width || s.position == UINT32_MAX);
  }
  return 0;
}
