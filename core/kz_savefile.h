// Save files: an XML document of nested sections holding typed values, kept in the save folder as
// "<name>.save", either plain or zlib-compressed behind the five letters "COMPR". KZSaveFile is
// the document with its name and path; KZSaveSection is a handle on one element through which
// values are written or read in the handle's mode, each value carrying a version so that a
// changed layout falls back to its default.
// Writing goes through KZReplaceFile: the previous good file becomes the ".bak", and a failed or
// interrupted write keeps it. Opening a damaged file (one that does not parse, or a checksummed
// section whose checksum does not match) keeps it aside as ".corrupt" and loads the backup.
// Not here: what the sections hold (the settings records and the framework's section).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kz_types.h"

class TiXmlDocument;
class TiXmlElement;
class KZSaveSection;

// The largest text a save file may hold (also the cap on the length a "COMPR" header gives).
constexpr uint32_t KZ_SAVEFILE_MAX_TEXT = 16u << 20;
// The largest byte block a value may hold.
constexpr uint32_t KZ_SAVEFILE_MAX_BLOB = 65535;

class KZSaveFile {
 public:
  KZSaveFile();
  ~KZSaveFile();
  KZSaveFile(const KZSaveFile&) = delete;
  KZSaveFile& operator=(const KZSaveFile&) = delete;

  // A new document with the declaration and one empty root element; nothing is written yet.
  // -1 (document cleared) when the name gives no usable path or root element name.
  KZErrorCode create(const WCHAR* name, uint8_t compress);
  // Loads "<name>.save" from the save folder; a damaged file is kept aside and the backup loaded
  // instead. When neither loads, the document is cleared, the name and path forgotten, and the
  // status says why: KZ_ERR_DB_NOT_FOUND (nothing stored), KZ_ERR_READ_FAILED (a read error: the
  // file is left as it is and not saved over this run), KZ_ERR_CHECKSUM (damaged, and no backup
  // that loads; the damaged copies are kept aside), or KZ_ERR_FAILED (no usable name).
  KZErrorCode open(const WCHAR* name, uint8_t compress);
  // Loads the file at `path`; the root element of the file's name must be there. 0 or -1.
  KZErrorCode load(const WCHAR* path);
  // Finalises the section checksums and writes the file, compressed when the compress flag is set
  // and plainOnly is 0. 0 or -1.
  KZErrorCode write(uint8_t plainOnly);
  // A new handle on the root element (reading), or null without a name or root.
  std::unique_ptr<KZSaveSection> getRootSection();
  // The result of opening a second save file of that name.
  KZErrorCode verify(const WCHAR* name);

  // The file's bytes as write would store them.
  KZErrorCode render(uint8_t plainOnly, std::vector<uint8_t>& out);
  // Loads the document from a file's bytes (plain or "COMPR"); the root element must be there.
  KZErrorCode loadFromMemory(const uint8_t* bytes, size_t size);

  const WCHAR* getName() const { return m_name.c_str(); }
  const WCHAR* getPath() const { return m_path.c_str(); }
  const char* getRootName() const { return m_rootName.c_str(); }
  TiXmlDocument* getDocument() { return m_pDocument.get(); }
  uint8_t isCompressed() const { return m_compress; }

 private:
  // KZ_OK, or why not: KZ_ERR_DB_NOT_FOUND, KZ_ERR_READ_FAILED, KZ_ERR_CHECKSUM (damaged).
  KZErrorCode loadFile(const WCHAR* path);
  KZErrorCode buildPath(const WCHAR* name);
  void clearDocument();
  void forget();

  std::unique_ptr<TiXmlDocument> m_pDocument;
  uint8_t m_compress;
  std::u16string m_name;
  std::u16string m_path;
  std::string m_rootName;
};

// Modes of openSection.
enum : uint32_t {
  KZ_SECTION_FIND = 0,      // null when missing
  KZ_SECTION_CREATE = 1,    // find or create
  KZ_SECTION_RECREATE = 2,  // an existing element is removed and a new empty one made
};

// A handle on one element. It does not own the element; deleting it leaves the document alone.
// Strings and byte blocks that reading hands out are allocated with new[]; free them with
// delete[] (reading frees the old one it replaces the same way). The one call both writes the
// caller's block and reads a new one in its place, so the pointer is the caller's own in write
// mode and cannot be an owning type.
class KZSaveSection {
 public:
  explicit KZSaveSection(TiXmlElement* element);

  // The first child element of that name, by mode; marked as opened ("dty"). Null when the
  // parent is null, the element is missing in find mode or the mode is unknown.
  static std::unique_ptr<KZSaveSection> openSection(KZSaveSection* parent, const char* name, uint32_t mode);
  // Removes the child's element (the child handle must not be used afterwards).
  static void deleteSection(KZSaveSection* parent, KZSaveSection* child);

  // 0 read, 1 write.
  uint32_t writing;

  void setChecksummed(uint8_t on);

  // Each value call writes in write mode and reads in read mode; 0, or -2 when an element cannot
  // be made. A value equal to its default is not stored; a missing value, or one of another
  // version, reads as the default.
  KZErrorCode serializeBool(const char* name, uint8_t* value, uint8_t defaultValue, uint16_t version);
  KZErrorCode serializeI8(const char* name, int8_t* value, int8_t defaultValue, uint16_t version);
  KZErrorCode serializeU8(const char* name, uint8_t* value, uint8_t defaultValue, uint16_t version);
  KZErrorCode serializeI16(const char* name, int16_t* value, int16_t defaultValue, uint16_t version);
  KZErrorCode serializeU16(const char* name, uint16_t* value, uint16_t defaultValue, uint16_t version);
  KZErrorCode serializeI32(const char* name, int32_t* value, int32_t defaultValue, uint16_t version);
  KZErrorCode serializeU32(const char* name, uint32_t* value, uint32_t defaultValue, uint16_t version);
  KZErrorCode serializeFloat(const char* name, float* value, float defaultValue, uint16_t version);
  // Stored even when equal to the default.
  KZErrorCode serializeI32Always(const char* name, int32_t* value, int32_t defaultValue, uint16_t version);
  // *value is a new[] string or null; two missing strings count as equal.
  KZErrorCode serializeString(const char* name, WCHAR** value, const WCHAR* defaultValue, uint16_t version);
  // Reads into the caller's buffer of `capacity` characters (terminator included), cut to fit.
  KZErrorCode serializeStringBuffer(const char* name, WCHAR* buffer, uint32_t capacity, const WCHAR* defaultValue,
                                    uint16_t version);
  // Always stored; at most KZ_SAVEFILE_MAX_BLOB bytes (-1 for a larger one). Reading gives a new[]
  // block (or null) and its size.
  KZErrorCode serializeBlob(const char* name, uint8_t** data, uint32_t* size, const uint8_t* defaultData,
                            uint32_t defaultSize, uint16_t version);

  // Not used by the program: the section's tag, renaming it, and walking its children.
  const char* getTag() const;
  void setTag(const char* tag);
  std::unique_ptr<KZSaveSection> firstChild(const char* name);
  std::unique_ptr<KZSaveSection> nextSibling();

  TiXmlElement* getElement() const { return m_pElement; }

 private:
  TiXmlElement* m_pElement;
  TiXmlElement* m_pCursor;  // the child that nextSibling continues from
};

// One UTF-16 unit as UTF-8 (1 to 3 bytes; 0 becomes C0 80) into out; returns the byte count.
size_t KZEncodeUtf8Char(WCHAR unit, char out[4]);
// One unit from at most `available` bytes; *length gets the bytes taken (at least 1 while bytes
// remain). A sequence cut short or malformed gives U+FFFD.
WCHAR KZDecodeUtf8Char(const uint8_t* bytes, size_t available, size_t* length);
// Whole strings: surrogate pairs become one 4-byte sequence (and back), an unpaired surrogate
// becomes U+FFFD, so that the text is well-formed UTF-8; 3-byte surrogates of older files are
// read as they stand.
std::string KZEncodeUtf8(const WCHAR* text);
std::u16string KZDecodeUtf8(const char* text, size_t length);

// The section checksum of an element and its descendants; also removes their "dty" marks.
uint32_t KZComputeSectionChecksum(TiXmlElement* element);

// Creates every folder along a path: -1 for a path shorter than 2 characters or when the last
// creation fails, which it also does when the folder exists (callers ignore the result).
KZErrorCode KZCreateDirectoryPath(const WCHAR* path);
