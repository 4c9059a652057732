// Save files: XML documents of sections and typed values, plain or "COMPR"-compressed
// (see kz_savefile.h).
#include "kz_savefile.h"

#include <tinyxml.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "byte_order.h"
#include "kz_database_locations.h"
#include "kz_stored_file.h"
#include "wce.h"

namespace {

constexpr char kCompressedMagic[5] = {'C', 'O', 'M', 'P', 'R'};
// The header is five letters, a zero byte at offset 5 and the length in bytes 6 to 9, so the zlib
// stream starts at 10. render and loadFromMemory must agree on this layout.
constexpr size_t kCompressedHeader = 10;
constexpr size_t kCompressedLength = 6;  // u32 big-endian: the text's length with its terminator

// Marks a section that has been opened. It is bookkeeping for the document in memory: the checksum
// skips it and render strips it below the root.
const char* kDirty = "dty";
// "1" here makes a section's checksum count when the file is loaded. The attribute is hashed along
// with the others, whereas "scval" is left out because a checksum cannot cover itself.
const char* kChecksummed = "sc";
const char* kChecksumValue = "scval";
const char* kValue = "value";
const char* kVersion = "ver";

// ---------------------------------------------------------------------------------------------
// Numbers as fixed-width lowercase hex, most significant digit first.

void toHex(uint32_t v, int digits, char* out) {
  static const char kDigits[] = "0123456789abcdef";
  // Fills from the right, so out needs digits + 1 bytes and digits beyond the width are dropped.
  // toHex(0x1a3, 4) stores '3', 'a', '1', '0' from the end and gives "01a3".
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = kDigits[v & 15];
    v >>= 4;
  }
  out[digits] = 0;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;  // any other character counts as 0
}

// Reads `digits` hex digits, stopping at the end of the text; missing digits count as 0.
uint32_t fromHex(const char* text, int digits) {
  uint32_t v = 0;
  bool ended = false;
  for (int i = 0; i < digits; ++i) {
    int d = 0;
    // Once the terminator is seen the text is not indexed again, so a short attribute is never
    // read past its end. The missing digits are the low ones: "1f" read as four digits gives
    // 0x1f00, not 0x1f.
    if (!ended) {
      if (text[i] == 0)
        ended = true;
      else
        d = hexDigit(text[i]);
    }
    v = (v << 4) | uint32_t(d);
  }
  return v;
}

// The decimal "ver" attribute equals the version.
bool versionMatches(const TiXmlElement* e, uint16_t version) {
  // A missing or empty attribute, or one with a non-digit in it, matches no version, and the
  // readers then fall back to the default. Numbers are compared, not texts, so "07" matches
  // version 7.
  const char* v = e->Attribute(kVersion);
  if (v == nullptr || *v == 0) return false;
  uint32_t n = 0;
  for (const char* p = v; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    n = n * 10 + uint32_t(*p - '0');
    // Checked after every digit, so n is at most 65535 before the next multiplication and cannot
    // wrap round to a matching version.
    if (n > 0xFFFF) return false;
  }
  return n == version;
}

void setVersion(TiXmlElement* e, uint16_t version) {
  char text[8];
  std::snprintf(text, sizeof(text), "%u", unsigned(version));
  e->SetAttribute(kVersion, text);
}

// A null parent gives null, and of several elements with the same name the first one counts.
TiXmlElement* child(TiXmlElement* parent, const char* name) {
  return parent ? parent->FirstChildElement(name) : nullptr;
}

// Finds or appends the value element (the document owns what is linked into it).
TiXmlElement* valueElement(TiXmlElement* section, const char* name) {
  TiXmlElement* e = child(section, name);
  if (e) return e;
  TiXmlElement* made = new (std::nothrow) TiXmlElement(name);
  // Null means the allocation failed; the number, string and blob writers report that as
  // KZ_ERR_TABLE_FULL.
  if (made == nullptr) return nullptr;
  return section->LinkEndChild(made)->ToElement();
}

void removeValue(TiXmlElement* section, const char* name) {
  TiXmlElement* e = child(section, name);
  if (e) section->RemoveChild(e);
}

// Returns the text node's own characters, which stay valid only while that node is unchanged and
// in the document. Null means the element holds no text node, which the callers treat differently
// from a missing element.
const char* textOf(const TiXmlElement* e) {
  const TiXmlNode* n = e->FirstChild();
  for (; n; n = n->NextSibling())
    if (n->ToText()) return n->Value();
  return nullptr;
}

// Replaces the element's text (an empty text leaves none).
void setText(TiXmlElement* e, const std::string& text) {
  // Clear deletes the child nodes but keeps the attributes, so a version set before this call
  // survives.
  e->Clear();
  if (!text.empty()) e->LinkEndChild(new TiXmlText(text.c_str()));
}

// Serves both directions, chosen by the section's writing flag, so one sequence of calls can save
// and load a structure. digits is the stored width in hex digits, and 1 means a boolean. Null
// arguments and a detached section fail in both directions.
template <typename T>
KZErrorCode serializeNumber(KZSaveSection& s, const char* name, T* value, T defaultValue, uint16_t version,
                            int digits, bool always) {
  TiXmlElement* section = s.getElement();
  if (section == nullptr || value == nullptr || name == nullptr) return KZ_ERR_FAILED;
  if (s.writing) {
    // A value equal to its default is not stored, and reading a missing element yields the
    // reader's default. Both sides therefore have to pass the same default, unless always is set.
    if (*value == defaultValue && !always) {
      // An element left from an earlier save has to go, or the old value would be read back in
      // place of the default.
      removeValue(section, name);
      return KZ_OK;
    }
    TiXmlElement* e = valueElement(section, name);
    if (e == nullptr) return KZ_ERR_TABLE_FULL;
    uint32_t bits = 0;
    // A float is stored by its bit pattern and so returns exactly: 1.0f becomes "3f800000".
    // Integers pass through their unsigned type first, which keeps the sign from spreading:
    // int16_t -2 becomes 0xfffe and is written as "fffe".
    if constexpr (sizeof(T) == 4 && std::is_floating_point_v<T>)
      std::memcpy(&bits, value, 4);
    else
      bits = uint32_t(std::make_unsigned_t<T>(*value));
    char text[12];
    if (digits == 1)
      std::snprintf(text, sizeof(text), "%d", bits ? 1 : 0);
    else
      toHex(bits, digits, text);
    e->SetAttribute(kValue, text);
    setVersion(e, version);
    return KZ_OK;
  }
  TiXmlElement* e = child(section, name);
  const char* text = e ? e->Attribute(kValue) : nullptr;
  // A missing element, a missing value attribute or another version all give the default and still
  // KZ_OK, so the caller cannot tell from the result whether something was stored.
  if (e == nullptr || text == nullptr || !versionMatches(e, version)) {
    *value = defaultValue;
    return KZ_OK;
  }
  if (digits == 1) {
    *value = T(fromHex(text, 1) != 0 ? 1 : 0);
  } else {
    // The way back narrows to the unsigned type and then converts to T, so "fffe" read for an
    // int16_t becomes -2 again.
    uint32_t bits = fromHex(text, digits);
    if constexpr (sizeof(T) == 4 && std::is_floating_point_v<T>)
      std::memcpy(value, &bits, 4);
    else
      *value = T(std::make_unsigned_t<T>(bits));
  }
  return KZ_OK;
}

bool sameString(const WCHAR* a, const WCHAR* b) {
  // Null equals only null. An empty string and a null default therefore count as different, and
  // the string is written.
  if (a == nullptr || b == nullptr) return a == b;
  return wcscmp(a, b) == 0;
}

WCHAR* newString(const std::u16string& s) {
  // The result is a new[] array that the caller releases with delete[], which serializeString
  // relies on when it replaces an earlier string.
  WCHAR* out = new (std::nothrow) WCHAR[s.size() + 1];
  if (out == nullptr) return nullptr;
  std::memcpy(out, s.data(), s.size() * sizeof(WCHAR));
  out[s.size()] = 0;
  return out;
}

WCHAR* copyString(const WCHAR* s) {
  if (s == nullptr) return nullptr;
  return newString(std::u16string(s));
}

// ---------------------------------------------------------------------------------------------
// Section checksums.

uint32_t hashBytes(uint32_t h, const char* s) {
  // One 32-bit FNV-1a step per byte, with the multiplication wrapping modulo 2^32. The running
  // hash comes in and goes out, so several strings can be chained into one value.
  for (; *s; ++s) {
    h ^= uint8_t(*s);
    h *= 16777619u;
  }
  // A separator, so that "ab"+"c" and "a"+"bc" differ.
  h ^= 0x1F;
  h *= 16777619u;
  return h;
}

bool isTrue(const char* v) { return v != nullptr && std::strcmp(v, "1") == 0; }

// Before writing: a fresh checksum on every checksummed section, children first, and no "dty"
// left anywhere. An unchanged section gets the value it had; every section a reader verifies is
// thereby consistent, whichever of its descendants were opened.
void finaliseChecksums(TiXmlElement* e) {
  for (TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) finaliseChecksums(c);
  e->RemoveAttribute(kDirty);
  if (isTrue(e->Attribute(kChecksummed))) {
    char text[9];
    toHex(KZComputeSectionChecksum(e), 8, text);
    // Storing the result does not disturb it or the checksum of a section further up, because
    // "scval" is skipped at every level of the hash.
    e->SetAttribute(kChecksumValue, text);
  }
}

// After loading: every checksummed section's stored checksum matches its content. A section that
// says it is checksummed but carries no checksum does not.
bool checksumsHold(TiXmlElement* e) {
  // The whole tree is visited, so a checksummed section is found even when the sections around it
  // are not checksummed.
  for (TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement())
    if (!checksumsHold(c)) return false;
  if (!isTrue(e->Attribute(kChecksummed))) return true;
  const char* stored = e->Attribute(kChecksumValue);
  char text[9];
  toHex(KZComputeSectionChecksum(e), 8, text);
  // Compared as text, so the stored value must be exactly eight lowercase digits, as toHex writes
  // them.
  return stored != nullptr && std::strcmp(stored, text) == 0;
}

// Bytes from 0x80 up are accepted, which lets the UTF-8 bytes of non-ASCII letters through without
// decoding them.
bool isXmlNameStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; }
bool isXmlNameChar(unsigned char c) {
  return isXmlNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// A root element name that a parser reads back: not beginning with "xml" either.
bool validRootName(const std::string& name) {
  if (name.empty() || !isXmlNameStart(uint8_t(name[0]))) return false;
  for (char c : name)
    if (!isXmlNameChar(uint8_t(c))) return false;
  // Setting bit 0x20 folds ASCII case, so "xml", "Xml" and "XML" are all refused as a beginning.
  if (name.size() >= 3 && (name[0] | 0x20) == 'x' && (name[1] | 0x20) == 'm' && (name[2] | 0x20) == 'l') return false;
  return true;
}

// Replaces every byte that does not begin a complete UTF-8 sequence with U+FFFD. The parser takes
// a sequence's length from its first byte alone, so a broken one would swallow the quote or the
// '<' after it when the document is printed and read again.
bool wellFormedUtf8(const char* text, std::string& out) {
  // out always receives the full text, repaired or not. The result says whether something was
  // replaced, so true means the input was not well formed.
  out.clear();
  bool changed = false;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(text);
  size_t n = std::strlen(text);
  for (size_t i = 0; i < n;) {
    uint8_t c = b[i];
    // The length follows from the lead byte. A continuation byte on its own (0x80 to 0xBF) or a
    // byte from 0xF8 up gets 0 and is replaced.
    size_t need = c < 0x80 ? 1 : (c >= 0xC0 && c < 0xE0) ? 2 : (c >= 0xE0 && c < 0xF0) ? 3 : (c >= 0xF0 && c < 0xF8) ? 4 : 0;
    bool ok = need > 0 && i + need <= n;
    for (size_t k = 1; ok && k < need; ++k) ok = (b[i + k] & 0xC0) == 0x80;
    if (ok) {
      out.append(text + i, need);
      i += need;
    } else {
      out.append("\xEF\xBF\xBD");
      changed = true;
      // Only the bad byte is skipped, so the next one is judged afresh. For 0xC3 followed by a
      // quote, the 0xC3 becomes U+FFFD and the quote is kept.
      ++i;
    }
  }
  return changed;
}

// The parser descends once per nested element, so a hostile file could nest deep enough to
// exhaust the stack. Saved documents are a few levels deep; far deeper ones are refused unread.
constexpr int kMaxNesting = 200;

// A plain scan of the raw text, made before the parser recurses into it. An opening tag adds one
// level, "</" and "/>" take one away, and "<?" and "<!" do not count: <a><b/></a> goes 1, 2, 1, 0.
// Depth 200 passes and 201 is refused.
bool nestingWithinLimit(const char* text) {
  int depth = 0;
  for (const char* p = text; *p; ++p) {
    if (p[0] == '<') {
      if (p[1] == '/')
        --depth;
      else if (p[1] != '?' && p[1] != '!' && ++depth > kMaxNesting)
        return false;
    } else if (p[0] == '/' && p[1] == '>') {
      --depth;
    }
  }
  return true;
}

void makeWellFormed(TiXmlNode* node) {
  std::string fixed;
  // Siblings are handled in the loop and only children recurse, so stack use follows the nesting
  // depth, which nestingWithinLimit has already bounded, and not the number of elements.
  for (; node; node = node->NextSibling()) {
    if (wellFormedUtf8(node->Value(), fixed)) node->SetValue(fixed.c_str());
    if (TiXmlElement* e = node->ToElement()) {
      for (TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
        if (wellFormedUtf8(a->Name(), fixed)) a->SetName(fixed.c_str());
        if (wellFormedUtf8(a->Value(), fixed)) a->SetValue(fixed.c_str());
      }
    }
    makeWellFormed(node->FirstChild());
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// UTF-8.

size_t KZEncodeUtf8Char(WCHAR unit, char out[4]) {
  // Encodes a single UTF-16 unit and returns the byte count without the terminator it also stores.
  // Surrogates are not paired here, so each would become three bytes of its own; KZEncodeUtf8
  // combines pairs before it gets this far.
  uint32_t c = unit;
  // A zero unit is kept out of this branch and becomes the two bytes C0 80, so that no zero byte
  // lands in the middle of a text.
  if (c >= 1 && c < 0x80) {
    out[0] = char(c);
    out[1] = 0;
    return 1;
  }
  // U+00E9, for example, splits into 3 and 0x29 and becomes C3 A9.
  if (c < 0x800) {
    out[0] = char(0xC0 | (c >> 6));
    out[1] = char(0x80 | (c & 0x3F));
    out[2] = 0;
    return 2;
  }
  out[0] = char(0xE0 | (c >> 12));
  out[1] = char(0x80 | ((c >> 6) & 0x3F));
  out[2] = char(0x80 | (c & 0x3F));
  out[3] = 0;
  return 3;
}

WCHAR KZDecodeUtf8Char(const uint8_t* b, size_t available, size_t* length) {
  // This is the only case that reports length 0; otherwise at least one byte is consumed, so a
  // caller that adds the length moves forward.
  if (available == 0) {
    *length = 0;
    return 0;
  }
  uint8_t b0 = b[0];
  // At most three bytes are taken, as a longer sequence does not fit one WCHAR. KZDecodeUtf8
  // handles complete four-byte sequences before it calls this.
  size_t need = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : 3;
  if (b0 < 0x80) {
    *length = 1;
    return b0;
  }
  // Never past the bytes that are there, and never over the next sequence's lead byte.
  for (size_t i = 1; i < need; ++i) {
    // The length reported covers just the bytes accepted so far. C3 followed by a quote gives
    // U+FFFD with length 1, and the quote is decoded by the next call.
    if (i >= available || (b[i] & 0xC0) != 0x80) {
      *length = i;
      return 0xFFFD;
    }
  }
  *length = need;
  // C3 A9 gives (3 << 6) | 0x29 = 0xE9.
  if (need == 2) return WCHAR(((b0 & 31) << 6) | (b[1] & 63));
  return WCHAR(((b0 & 15) << 12) | ((b[1] & 63) << 6) | (b[2] & 63));
}

std::string KZEncodeUtf8(const WCHAR* text) {
  std::string out;
  if (text == nullptr) return out;
  for (size_t i = 0; text[i]; ++i) {
    uint32_t c = text[i];
    // Looking one unit ahead stays inside the string, because text[i] is not zero and so at least
    // the terminator follows.
    if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98 80.
      uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
      out.push_back(char(0xF0 | (cp >> 18)));
      out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
      // Skips the low surrogate; the loop's own increment skips the high one.
      ++i;
      continue;
    }
    // A surrogate without its partner has no valid UTF-8 form, so it is stored as the replacement
    // character.
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    char unit[4];
    size_t n = KZEncodeUtf8Char(WCHAR(c), unit);
    out.append(unit, n);
  }
  return out;
}

std::u16string KZDecodeUtf8(const char* text, size_t length) {
  std::u16string out;
  if (text == nullptr) return out;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(text);
  size_t i = 0;
  while (i < length) {
    if (b[i] >= 0xF0 && b[i] < 0xF5 && i + 3 < length && (b[i + 1] & 0xC0) == 0x80 && (b[i + 2] & 0xC0) == 0x80 &&
        (b[i + 3] & 0xC0) == 0x80) {
      uint32_t cp = (uint32_t(b[i] & 7) << 18) | (uint32_t(b[i + 1] & 63) << 12) | (uint32_t(b[i + 2] & 63) << 6) |
                    uint32_t(b[i + 3] & 63);
      // Four well-formed bytes can still spell a value out of range: F0 80 80 80 gives 0 and F4 90
      // 80 80 gives 0x110000. Each such sequence becomes one U+FFFD and all four bytes are
      // consumed.
      if (cp >= 0x10000 && cp <= 0x10FFFF) {
        cp -= 0x10000;
        // The reverse of the encoder's pairing: 0x1F600 less 0x10000 is 0xF600, which splits into
        // D83D and DE00.
        out.push_back(char16_t(0xD800 + (cp >> 10)));
        out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
      } else {
        out.push_back(u'\xFFFD');
      }
      i += 4;
      continue;
    }
    size_t n = 0;
    WCHAR c = KZDecodeUtf8Char(b + i, length - i, &n);
    if (n == 0) break;
    // A zero inside the text would end the string early; keep it as the replacement character.
    out.push_back(c == 0 ? u'\xFFFD' : c);
    i += n;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------

uint32_t KZComputeSectionChecksum(TiXmlElement* e) {
  // Attribute values come first, then the element's texts, both in document order, and then the
  // children's hashes. What is hashed and in which order is part of the file format: after a
  // change here, checksumsHold would refuse files saved before it.
  uint32_t h = 2166136261u;
  for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
    if (std::strcmp(a->Name(), kChecksumValue) == 0 || std::strcmp(a->Name(), kDirty) == 0) continue;
    h = hashBytes(h, a->Value());
  }
  for (const TiXmlNode* n = e->FirstChild(); n; n = n->NextSibling())
    if (n->ToText()) h = hashBytes(h, n->Value());
  // The hash is not read-only: it takes the "dty" mark off this element and, through the
  // recursion, off everything below it. The attribute loop has finished by now, so it cannot be
  // left standing on a deleted attribute.
  e->RemoveAttribute(kDirty);
  // Each child is hashed from the start value and combined by XOR, so the order of the children
  // does not affect the result.
  for (TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) h ^= KZComputeSectionChecksum(c);
  return h;
}

KZErrorCode KZCreateDirectoryPath(const WCHAR* path) {
  if (path == nullptr) return KZ_ERR_FAILED;
  size_t n = wcslen(path);
  if (n < 2) return KZ_ERR_FAILED;
  std::u16string prefix(path, n);
  // Starts at 1 so that a leading separator does not produce an empty prefix. For "\a\b" the loop
  // creates "\a" and the final call creates "\a\b".
  for (size_t i = 1; i < n; ++i) {
    if (path[i] == u'\\' || path[i] == u'/') {
      std::u16string part = prefix.substr(0, i);
      // The result is ignored because the upper folders usually exist already, which also makes
      // the call fail.
      CreateDirectoryW(part.c_str(), nullptr);
    }
  }
  // A folder that is already there gives KZ_ERR_FAILED too, so a failure does not prove that the
  // path is missing. buildPath ignores it for that reason.
  return CreateDirectoryW(path, nullptr) ? KZ_OK : KZ_ERR_FAILED;
}

// ---------------------------------------------------------------------------------------------

KZSaveFile::KZSaveFile() : m_compress(0) {
  // Texts keep their spaces as they were written.
  TiXmlBase::SetCondenseWhiteSpace(false);
  // The document is created once and later only emptied, so the methods use m_pDocument without a
  // null check. The whitespace setting above is static in TinyXML and so applies to the whole
  // process.
  m_pDocument = std::make_unique<TiXmlDocument>();
}

KZSaveFile::~KZSaveFile() = default;

// Deletes the nodes that KZSaveSection objects point to. Sections obtained earlier must not be
// used after create, open, load or loadFromMemory, which all begin with this.
void KZSaveFile::clearDocument() { m_pDocument->Clear(); }

// With the path and root name empty, write and getRootSection refuse to work until create or open
// succeeds, so a failed open cannot lead to a save over the file that did not load.
void KZSaveFile::forget() {
  clearDocument();
  m_name.clear();
  m_path.clear();
  m_rootName.clear();
}

KZErrorCode KZSaveFile::buildPath(const WCHAR* name) {
  // Both stay empty until all the checks below have passed, so a failure halfway leaves no path
  // that write could use.
  m_path.clear();
  m_rootName.clear();
  if (name == nullptr) return KZ_ERR_FAILED;
  m_name = name;
  // Spaces become underscores for the file and the root element alike: "My Game" is stored as
  // "My_Game.save" with the root My_Game.
  for (char16_t& c : m_name)
    if (c == u' ') c = u'_';
  WCHAR folder[KZ_STORAGE_PATH_LENGTH];
  KZGetSaveFolder(folder);
  KZCreateDirectoryPath(folder);
  WCHAR path[KZ_STORAGE_PATH_LENGTH];
  if (!KZJoinStoragePath(path, KZ_STORAGE_PATH_LENGTH, folder, m_name.c_str(), u".save")) return KZ_ERR_FAILED;
  std::string root;
  for (char16_t c : m_name) {
    // '!' stays in the file name but is left out of the element name, where it is not allowed:
    // "Slot!1" gives the file "Slot!1.save" and the root Slot1.
    if (c == u'!') continue;
    char unit[4];
    root.append(unit, KZEncodeUtf8Char(c, unit));
  }
  // A root that is not an XML name would give a file that never parses again.
  if (!validRootName(root)) return KZ_ERR_FAILED;
  m_path = path;
  m_rootName = root;
  return KZ_OK;
}

KZErrorCode KZSaveFile::create(const WCHAR* name, uint8_t compress) {
  m_compress = compress;
  clearDocument();
  if (buildPath(name) != KZ_OK) {
    forget();
    return KZ_ERR_FAILED;
  }
  // Builds the document in memory only; a stored file with this name is not replaced until write.
  m_pDocument->LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", "yes"));
  m_pDocument->LinkEndChild(new TiXmlElement(m_rootName.c_str()));
  return KZ_OK;
}

KZErrorCode KZSaveFile::loadFile(const WCHAR* path) {
  clearDocument();
  std::vector<uint8_t> bytes;
  KZErrorCode r = KZReadStoredFile(path, KZ_SAVEFILE_MAX_TEXT + kCompressedHeader + 1024, bytes);
  if (r != KZ_OK) return r;
  // Content that does not load is reported as KZ_ERR_CHECKSUM, while a read error keeps its own
  // code. open depends on the difference, since it sets the file aside and tries again only for
  // KZ_ERR_CHECKSUM.
  return loadFromMemory(bytes.data(), bytes.size()) == KZ_OK ? KZ_OK : KZ_ERR_CHECKSUM;
}

KZErrorCode KZSaveFile::load(const WCHAR* path) {
  if (path == nullptr) return KZ_ERR_FAILED;
  // The document must have the root name set by an earlier successful create or open, or
  // loadFromMemory refuses it. The stored path does not change, so a later write goes to that path
  // and not to this one.
  return loadFile(path) == KZ_OK ? KZ_OK : KZ_ERR_FAILED;
}

KZErrorCode KZSaveFile::loadFromMemory(const uint8_t* bytes, size_t size) {
  // Emptied before the checks, so the previous content is gone even when the new bytes are
  // refused.
  clearDocument();
  if (bytes == nullptr || size == 0) return KZ_ERR_FAILED;
  std::vector<char> text;
  if (size >= sizeof(kCompressedMagic) && std::memcmp(bytes, kCompressedMagic, sizeof(kCompressedMagic)) == 0) {
    // The byte after the letters is always 0.
    if (size < kCompressedHeader || bytes[sizeof(kCompressedMagic)] != 0) return KZ_ERR_FAILED;
    uint32_t n = wce::getBE32(bytes + kCompressedLength);
    // The stored length decides the allocation, so it is capped, and it must be exactly what the
    // stream holds.
    if (n == 0 || n > KZ_SAVEFILE_MAX_TEXT) return KZ_ERR_FAILED;
    try {
      text.resize(size_t(n) + 1);
    } catch (const std::bad_alloc&) {
      return KZ_ERR_FAILED;
    }
    // Goes in as the space available and comes out as the bytes written. uncompress fails when the
    // stream holds more than n bytes, and the comparison refuses one that holds fewer.
    uLongf produced = n;
    if (uncompress(reinterpret_cast<Bytef*>(text.data()), &produced, bytes + kCompressedHeader,
                   uLong(size - kCompressedHeader)) != Z_OK ||
        produced != n)
      return KZ_ERR_FAILED;
  } else {
    if (size > KZ_SAVEFILE_MAX_TEXT) return KZ_ERR_FAILED;
    text.assign(bytes, bytes + size);
    text.push_back(0);
  }
  text.back() = 0;
  // Has to come before Parse, whose recursion it limits. This scan and the UTF-8 repair both stop
  // at the first zero, so bytes after an embedded zero are ignored.
  if (!nestingWithinLimit(text.data())) return KZ_ERR_FAILED;
  // The parser takes a sequence's length from its first byte and reads on without looking, so
  // it only ever sees complete sequences, and a few zero bytes beyond the end.
  std::string wellFormed;
  wellFormedUtf8(text.data(), wellFormed);
  wellFormed.append(4, '\0');
  m_pDocument->Parse(wellFormed.c_str(), nullptr, TIXML_ENCODING_UTF8);
  // Without a root name nothing can be accepted, and a document with a different root counts as
  // not loaded.
  TiXmlElement* root = m_pDocument->Error() || m_rootName.empty() ? nullptr : m_pDocument->FirstChildElement(m_rootName.c_str());
  // A section whose checksum does not match its content was changed since it was written.
  if (root == nullptr || !checksumsHold(root)) {
    clearDocument();
    return KZ_ERR_FAILED;
  }
  // What this document is written as later must read back.
  makeWellFormed(m_pDocument->FirstChild());
  // The repair above runs only after the checksums have been compared, because it may alter values
  // they cover. render computes new ones, so the repaired content is consistent when saved.
  return KZ_OK;
}

KZErrorCode KZSaveFile::open(const WCHAR* name, uint8_t compress) {
  m_compress = compress;
  clearDocument();
  if (buildPath(name) != KZ_OK) {
    forget();
    return KZ_ERR_FAILED;
  }
  KZRestoreInterruptedReplace(m_path.c_str());
  // The file, then its backup when the file is damaged (the damaged copy is kept aside).
  KZErrorCode r = KZ_ERR_CHECKSUM;
  for (int attempt = 0; attempt < 3 && r == KZ_ERR_CHECKSUM; ++attempt) {
    r = loadFile(m_path.c_str());
    if (r == KZ_OK) {
      // Reached only after the content has parsed and its checksums hold, so a file that merely
      // could be read is not marked.
      KZMarkStoredFileGood(m_path.c_str());
      return KZ_OK;
    }
    if (r == KZ_ERR_CHECKSUM && KZSetDamagedFileAside(m_path.c_str()) != KZ_OK) break;
  }
  // Nothing there, a read error (the file stays, and is not saved over), or nothing that loads.
  forget();
  // The last attempt's code goes out as it is, whereas load turns each failure into KZ_ERR_FAILED.
  return r;
}

KZErrorCode KZSaveFile::render(uint8_t plainOnly, std::vector<uint8_t>& out) {
  out.clear();
  TiXmlElement* root = m_rootName.empty() ? nullptr : m_pDocument->FirstChildElement(m_rootName.c_str());
  // Rendering changes the document: it renews the checksums and removes the "dty" marks. It has to
  // precede printing, or the output would carry the old values.
  if (root) finaliseChecksums(root);
  TiXmlPrinter printer;
  bool compressed = m_compress && !plainOnly;
  // Prints without indentation or line breaks, which makes the text to be compressed smaller.
  if (compressed) printer.SetStreamPrinting();
  m_pDocument->Accept(&printer);
  const char* text = printer.CStr();
  size_t length = printer.Size();
  if (!compressed) {
    out.assign(text, text + length);
    return KZ_OK;
  }
  // The terminator is counted and compressed with the text: 1000 bytes of XML store the length
  // 1001, as 00 00 03 E9. Adding in 64 bits keeps the sum from wrapping before the limit check.
  uint64_t n = uint64_t(length) + 1;
  if (n > KZ_SAVEFILE_MAX_TEXT) return KZ_ERR_FAILED;
  // compressBound gives the worst case for n bytes. compress then replaces bound with the size
  // actually used, and the buffer is cut to that at the end.
  uLongf bound = compressBound(uLong(n));
  try {
    out.resize(kCompressedHeader + bound);
  } catch (const std::bad_alloc&) {
    return KZ_ERR_FAILED;
  }
  std::memcpy(out.data(), kCompressedMagic, sizeof(kCompressedMagic));
  out[5] = 0;
  wce::putBE32(out.data() + kCompressedLength, uint32_t(n));
  // The text and its terminating zero.
  if (compress(out.data() + kCompressedHeader, &bound, reinterpret_cast<const Bytef*>(text), uLong(n)) != Z_OK) {
    out.clear();
    return KZ_ERR_FAILED;
  }
  out.resize(kCompressedHeader + bound);
  return KZ_OK;
}

KZErrorCode KZSaveFile::write(uint8_t plainOnly) {
  // Empty until create or open has succeeded.
  if (m_path.empty()) return KZ_ERR_FAILED;
  std::vector<uint8_t> bytes;
  // The complete image is built before the file is touched, so a failure in rendering leaves the
  // stored file as it was.
  if (render(plainOnly, bytes) != KZ_OK) return KZ_ERR_FAILED;
  return KZReplaceFile(m_path.c_str(), bytes.data(), bytes.size());
}

std::unique_ptr<KZSaveSection> KZSaveFile::getRootSection() {
  if (m_name.empty() || m_rootName.empty()) return nullptr;
  TiXmlElement* root = m_pDocument->FirstChildElement(m_rootName.c_str());
  if (root == nullptr) return nullptr;
  // The caller owns the section object, but the element stays with the document. The section
  // starts in reading mode; set writing before opening subsections, because they copy the flag
  // when they are opened.
  return std::unique_ptr<KZSaveSection>(new (std::nothrow) KZSaveSection(root));
}

KZErrorCode KZSaveFile::verify(const WCHAR* name) {
  // A separate object reads the file back, so this document and its sections are left alone. It
  // runs the full open, including the step that sets a damaged file aside, so it is more than a
  // passive check.
  KZSaveFile other;
  return other.open(name, m_compress);
}

// ---------------------------------------------------------------------------------------------

KZSaveSection::KZSaveSection(TiXmlElement* element) : writing(0), m_pElement(element), m_pCursor(nullptr) {}

std::unique_ptr<KZSaveSection> KZSaveSection::openSection(KZSaveSection* parent, const char* name, uint32_t mode) {
  if (parent == nullptr || parent->m_pElement == nullptr || name == nullptr || mode > KZ_SECTION_RECREATE)
    return nullptr;
  TiXmlElement* e = parent->m_pElement->FirstChildElement(name);
  if (mode == KZ_SECTION_RECREATE && e != nullptr) {
    // Deletes the old element with everything in it; other section objects that refer to it or to
    // something below it must not be used afterwards.
    parent->m_pElement->RemoveChild(e);
    e = nullptr;
  }
  if (e == nullptr) {
    // The other modes create the missing section, even when the parent is in reading mode.
    if (mode == KZ_SECTION_FIND) return nullptr;
    TiXmlElement* made = new (std::nothrow) TiXmlElement(name);
    if (made == nullptr) return nullptr;
    e = parent->m_pElement->LinkEndChild(made)->ToElement();
  }
  // Reading an unmarked checksummed section computes its checksum as the file was written.
  if (isTrue(e->Attribute(kChecksummed)) && !isTrue(e->Attribute(kDirty))) {
    (void)KZComputeSectionChecksum(e);
  }
  // Set for reading as well as writing. It does not affect the checksum, and finaliseChecksums
  // removes it before the document is printed.
  e->SetAttribute(kDirty, "1");
  std::unique_ptr<KZSaveSection> s(new (std::nothrow) KZSaveSection(e));
  if (s) s->writing = parent->writing;
  return s;
}

void KZSaveSection::deleteSection(KZSaveSection* parent, KZSaveSection* childSection) {
  if (parent == nullptr || childSection == nullptr || parent->m_pElement == nullptr || childSection->m_pElement == nullptr)
    return;
  // Removes the element only when it is a direct child of this parent. The section object is
  // detached in either case and remains the caller's to release.
  if (childSection->m_pElement->Parent() == parent->m_pElement) parent->m_pElement->RemoveChild(childSection->m_pElement);
  childSection->m_pElement = nullptr;
}

void KZSaveSection::setChecksummed(uint8_t on) {
  // Only sets the mark; the checksum itself is computed by render. After switching off, an old
  // "scval" may remain but is no longer compared.
  if (m_pElement) m_pElement->SetAttribute(kChecksummed, on ? "1" : "0");
}

KZErrorCode KZSaveSection::serializeBool(const char* name, uint8_t* value, uint8_t d, uint16_t version) {
  if (value && writing) {
    // Any non-zero value is true.
    uint8_t v = *value ? 1 : 0;
    // The default is reduced to 0 or 1 like the value, so a value of 5 equals a default of 1 and
    // is not stored.
    return serializeNumber<uint8_t>(*this, name, &v, d ? 1 : 0, version, 1, false);
  }
  // Also takes a null value while writing, which serializeNumber answers with KZ_ERR_FAILED.
  return serializeNumber<uint8_t>(*this, name, value, d, version, 1, false);
}
KZErrorCode KZSaveSection::serializeI8(const char* name, int8_t* value, int8_t d, uint16_t version) {
  // The width is two hex digits per byte of the type, here and in the methods below. It is part of
  // the format, because fromHex fills a shorter text with zeros on the right.
  return serializeNumber<int8_t>(*this, name, value, d, version, 2, false);
}
KZErrorCode KZSaveSection::serializeU8(const char* name, uint8_t* value, uint8_t d, uint16_t version) {
  return serializeNumber<uint8_t>(*this, name, value, d, version, 2, false);
}
KZErrorCode KZSaveSection::serializeI16(const char* name, int16_t* value, int16_t d, uint16_t version) {
  return serializeNumber<int16_t>(*this, name, value, d, version, 4, false);
}
KZErrorCode KZSaveSection::serializeU16(const char* name, uint16_t* value, uint16_t d, uint16_t version) {
  return serializeNumber<uint16_t>(*this, name, value, d, version, 4, false);
}
KZErrorCode KZSaveSection::serializeI32(const char* name, int32_t* value, int32_t d, uint16_t version) {
  return serializeNumber<int32_t>(*this, name, value, d, version, 8, false);
}
KZErrorCode KZSaveSection::serializeU32(const char* name, uint32_t* value, uint32_t d, uint16_t version) {
  return serializeNumber<uint32_t>(*this, name, value, d, version, 8, false);
}
KZErrorCode KZSaveSection::serializeFloat(const char* name, float* value, float d, uint16_t version) {
  return serializeNumber<float>(*this, name, value, d, version, 8, false);
}
KZErrorCode KZSaveSection::serializeI32Always(const char* name, int32_t* value, int32_t d, uint16_t version) {
  // Stores the element even when the value equals the default, so a later reader with another
  // default still gets the saved number.
  return serializeNumber<int32_t>(*this, name, value, d, version, 8, true);
}

KZErrorCode KZSaveSection::serializeString(const char* name, WCHAR** value, const WCHAR* d, uint16_t version) {
  if (m_pElement == nullptr || value == nullptr || name == nullptr) return KZ_ERR_FAILED;
  if (writing) {
    if (sameString(*value, d)) {
      removeValue(m_pElement, name);
      return KZ_OK;
    }
    TiXmlElement* e = valueElement(m_pElement, name);
    if (e == nullptr) return KZ_ERR_TABLE_FULL;
    setVersion(e, version);
    // A null or empty string that differs from the default leaves an element with a version but no
    // text, and it reads back as null instead of the default.
    setText(e, KZEncodeUtf8(*value));
    return KZ_OK;
  }
  // Reading: *value is the caller's new[] string from an earlier read (or null), replaced here.
  delete[] *value;
  *value = nullptr;
  TiXmlElement* e = child(m_pElement, name);
  if (e == nullptr || !versionMatches(e, version)) {
    *value = copyString(d);
    return KZ_OK;
  }
  const char* text = textOf(e);
  if (text != nullptr) *value = newString(KZDecodeUtf8(text, std::strlen(text)));
  return KZ_OK;
}

KZErrorCode KZSaveSection::serializeStringBuffer(const char* name, WCHAR* buffer, uint32_t capacity, const WCHAR* d,
                                                 uint16_t version) {
  if (m_pElement == nullptr || buffer == nullptr || capacity == 0 || name == nullptr) return KZ_ERR_FAILED;
  if (writing) {
    WCHAR* text = buffer;
    // The buffer may be full to its last character without a terminator.
    std::u16string bounded;
    // Counts at most capacity characters. With a capacity of 4 and "ABCD" filling the buffer, a
    // terminated copy is written; a shorter text is used in place.
    size_t n = 0;
    while (n < capacity && buffer[n]) ++n;
    if (n == capacity) {
      bounded.assign(buffer, n);
      text = bounded.data();
    }
    return serializeString(name, &text, d, version);
  }
  // Starts as null because the reading path of serializeString deletes what it finds here. The
  // array it returns is released by owned when the method ends.
  WCHAR* read = nullptr;
  KZErrorCode r = serializeString(name, &read, d, version);
  const std::unique_ptr<WCHAR[]> owned(read);
  buffer[0] = 0;
  if (read) {
    size_t n = wcslen(read);
    // A text that is too long is cut to leave room for the terminator: "ABCDE" read into a
    // capacity of 4 becomes "ABC".
    if (n > capacity - 1) n = capacity - 1;
    std::memcpy(buffer, read, n * sizeof(WCHAR));
    buffer[n] = 0;
  }
  return r;
}

KZErrorCode KZSaveSection::serializeBlob(const char* name, uint8_t** data, uint32_t* size, const uint8_t* defaultData,
                                         uint32_t defaultSize, uint16_t version) {
  if (m_pElement == nullptr || data == nullptr || size == nullptr || name == nullptr) return KZ_ERR_FAILED;
  if (writing) {
    // Refuses sizes above the limit the reader applies, and a null pointer with a non-zero size.
    // Null with size 0 is a valid empty blob.
    if (*size > KZ_SAVEFILE_MAX_BLOB || (*data == nullptr && *size > 0)) return KZ_ERR_FAILED;
    // Unlike numbers and strings, a blob is written even when it equals the default, so an empty
    // one can be told from a missing one.
    TiXmlElement* e = valueElement(m_pElement, name);
    if (e == nullptr) return KZ_ERR_TABLE_FULL;
    setVersion(e, version);
    // Two hex digits per byte, high half first: 0x3f becomes "3f".
    std::string text(size_t(*size) * 2, '0');
    for (uint32_t i = 0; i < *size; ++i) {
      static const char kDigits[] = "0123456789abcdef";
      text[i * 2] = kDigits[(*data)[i] >> 4];
      text[i * 2 + 1] = kDigits[(*data)[i] & 15];
    }
    setText(e, text);
    return KZ_OK;
  }
  // Reading: *data is the caller's new[] block from an earlier read (or null), replaced here.
  delete[] *data;
  *data = nullptr;
  *size = 0;
  TiXmlElement* e = child(m_pElement, name);
  const char* text = (e != nullptr && versionMatches(e, version)) ? textOf(e) : nullptr;
  size_t length = text ? std::strlen(text) : 0;
  // A blob that is missing, has another version or is too large is replaced by a copy of the
  // default. If there is no default or its copy cannot be allocated, the result stays null with
  // size 0, still with KZ_OK.
  if (e == nullptr || !versionMatches(e, version) || length / 2 > KZ_SAVEFILE_MAX_BLOB) {
    if (defaultSize > 0 && defaultData != nullptr) {
      *data = new (std::nothrow) uint8_t[defaultSize];
      if (*data) {
        std::memcpy(*data, defaultData, defaultSize);
        *size = defaultSize;
      }
    }
    return KZ_OK;
  }
  uint32_t n = uint32_t(length / 2);
  // The element exists without content, so the saved blob was empty; the default is deliberately
  // not used. An odd last digit is dropped by the division above.
  if (n == 0) return KZ_OK;
  *data = new (std::nothrow) uint8_t[n];
  // A failed allocation also returns KZ_OK, so callers must go by *data and *size and not by the
  // result alone.
  if (*data == nullptr) return KZ_OK;
  for (uint32_t i = 0; i < n; ++i) (*data)[i] = uint8_t((hexDigit(text[i * 2]) << 4) | hexDigit(text[i * 2 + 1]));
  *size = n;
  return KZ_OK;
}

// The text belongs to the element and is valid until the tag changes or the element is deleted.
const char* KZSaveSection::getTag() const { return m_pElement ? m_pElement->Value() : nullptr; }

void KZSaveSection::setTag(const char* tag) {
  if (m_pElement && tag) m_pElement->SetValue(tag);
}

std::unique_ptr<KZSaveSection> KZSaveSection::firstChild(const char* name) {
  // Starts the walk and sets the section's single cursor, so a second call restarts it. A null
  // name accepts any child element, including stored values, since these are elements too. The
  // name selects only the starting point.
  m_pCursor = m_pElement == nullptr ? nullptr : name ? m_pElement->FirstChildElement(name) : m_pElement->FirstChildElement();
  if (m_pCursor == nullptr) return nullptr;
  std::unique_ptr<KZSaveSection> s(new (std::nothrow) KZSaveSection(m_pCursor));
  if (s) s->writing = writing;
  return s;
}

std::unique_ptr<KZSaveSection> KZSaveSection::nextSibling() {
  // Steps from the element returned last, whatever the next one is called, so that element must
  // still be in the document. After the end the cursor stays null, and further calls return null
  // until firstChild is called again.
  m_pCursor = m_pCursor ? m_pCursor->NextSiblingElement() : nullptr;
  if (m_pCursor == nullptr) return nullptr;
  std::unique_ptr<KZSaveSection> s(new (std::nothrow) KZSaveSection(m_pCursor));
  if (s) s->writing = writing;
  return s;
}
