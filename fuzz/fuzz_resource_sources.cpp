// Fuzz target for what the resource manager and sources parse: 'aRIL' remap tables, 'aGML' mode
// lists, 'aSTH' string-table headers, 'aSTB' string blocks, asset index lines, and the text view
// of a resource. The first byte chooses the parser; the next few give its other arguments.
#include <cstdint>
#include <cstring>
#include <vector>

#include "byte_order.h"
#include "kz_resource_manager.h"
#include "kz_resource_sources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint8_t which = data[0] % 6;
  uint16_t arg = wce::getBE16(data + 1);
  uint8_t variant = data[3];
  // A copy of exactly the bytes that are there, so that any read past them is seen.
  std::vector<uint8_t> body(data + 4, data + size);
  const uint8_t* p = body.empty() ? nullptr : body.data();
  uint32_t n = uint32_t(body.size());
  switch (which) {
    case 0: {
      std::vector<KZRemapEntry> entries;
      KZParseRemapTable(p, n, entries);
      break;
    }
    case 1: {
      std::vector<uint16_t> modes;
      KZParseGraphicsModeList(p, n, modes);
      break;
    }
    case 2: {
      uint16_t blocks = 0, first = 0;
      if (KZSelectStringTable(p, n, arg, variant, &blocks, &first) && blocks == 0) __builtin_trap();
      break;
    }
    case 3: {
      const uint8_t* text = nullptr;
      uint16_t length = 0;
      if (KZFindStringInBlock(p, n, arg, &text, &length)) {
        if (text < p || text + length > p + n) __builtin_trap();
      }
      break;
    }
    case 4: {
      std::vector<WCHAR> line(body.size() / 2 + 1, 0);
      for (size_t i = 0; i + 1 < body.size(); i += 2) line[i / 2] = WCHAR(wce::getBE16(body.data() + i));
      KZTypeCode type;
      uint16_t id;
      WCHAR name[257];
      KZParseAssetIndexLine(line.data(), &type, &id, name, 257);
      break;
    }
    case 5: {
      // An odd start makes the 16-bit characters unaligned.
      uint32_t offset = (variant & 1) && n > 0 ? 1 : 0;
      KZResource r;
      r.data = p ? body.data() + offset : nullptr;
      r.size = n - offset;
      r.type = (variant & 2) ? KZ_RESOURCE_PROGRAM_STRING : KZ_RESOURCE_STRING;
      r.getText();
      WCHAR out[8];
      r.copyText(8, out);
      r.release();
      break;
    }
  }
  return 0;
}
