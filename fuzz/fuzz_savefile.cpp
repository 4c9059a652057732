// Fuzz target for save files: the plain and "COMPR" loader, then every value kind read from
// every element of the document, the section checksums, and both written forms loading back.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <tinyxml.h>

#include "kz_savefile.h"

namespace {

// Tries every child element as each value kind, whatever it really holds; the results are dropped,
// since only a crash or a bad access counts.
void readAll(KZSaveSection& section, int depth) {
  // The root enters at depth 0, so sections down to depth 12 are read and one at 13 returns at
  // once, which bounds the recursion on nested input.
  if (depth > 12) return;
  section.writing = 0;
  for (TiXmlElement* e = section.getElement()->FirstChildElement(); e; e = e->NextSiblingElement()) {
    const char* name = e->Value();
    uint8_t b = 0, u8 = 0;
    int8_t i8 = 0;
    uint16_t u16 = 0;
    int16_t i16 = 0;
    uint32_t u32 = 0;
    int32_t i32 = 0;
    float f = 0;
    section.serializeBool(name, &b, 0, 0);
    section.serializeU8(name, &u8, 0, 0);
    section.serializeI8(name, &i8, 0, 0);
    section.serializeU16(name, &u16, 0, 0);
    section.serializeI16(name, &i16, 0, 1);
    section.serializeU32(name, &u32, 0, 0);
    section.serializeI32(name, &i32, 0, 0);
    section.serializeFloat(name, &f, 0, 0);
    // The string comes back as an array this caller must free; deleting a null one does nothing.
    WCHAR* s = nullptr;
    section.serializeString(name, &s, u"d", 0);
    delete[] s;
    WCHAR buffer[12];
    section.serializeStringBuffer(name, buffer, 12, nullptr, 0);
    uint8_t* blob = nullptr;
    uint32_t n = 0;
    section.serializeBlob(name, &blob, &n, nullptr, 0, 0);
    if (blob != nullptr && n > 0) {
      // The volatile read cannot be optimised away, so a length larger than the blob's allocation
      // touches memory out of bounds.
      volatile uint8_t last = blob[n - 1];
      (void)last;
    }
    delete[] blob;
    std::unique_ptr<KZSaveSection> child(KZSaveSection::openSection(&section, name, KZ_SECTION_FIND));
    if (child) readAll(*child, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KZSaveFile file;
  if (file.create(u"Fuzz", 1) != KZ_OK) std::abort();
  // Refused input is a normal outcome, whereas a file that loads must have a root section.
  if (file.loadFromMemory(data, size) != KZ_OK) return 0;
  std::unique_ptr<KZSaveSection> root(file.getRootSection());
  if (!root) std::abort();
  readAll(*root, 0);
  for (uint8_t plain : {0, 1}) {
    std::vector<uint8_t> out;
    // A form that fails to render is skipped, not treated as a failure.
    if (file.render(plain, out) != KZ_OK) continue;
    KZSaveFile again;
    again.create(u"Fuzz", 1);
    // What we write must load again.
    if (again.loadFromMemory(out.data(), out.size()) != KZ_OK) std::abort();
  }
  return 0;
}
