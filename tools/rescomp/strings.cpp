// Strings by id from XML sources, and the localized string tables the runtime reads: an 'aSTH'
// header naming the language and the first of B 'aSTB' blocks, string s living in block s mod B,
// each block's entries sorted by id with their texts in the ANSI code page (1252).
// Texts in the XML are UTF-8; "\n" stands for a line break and "\\" for a backslash, because
// the XML reader folds white space.
#include <tinyxml.h>

#include <algorithm>
#include <set>

#include "byte_order.h"
#include "rescomp.h"
#include "wce_system.h"

namespace rescomp {

namespace {

// Code page 1252's characters in 0x80..0x9F; the rest of the page equals Latin-1.
const char32_t kCp1252High[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                  0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                  0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

std::u32string unescape(const std::u32string& in) {
  std::u32string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == U'\\' && i + 1 < in.size()) {
      if (in[i + 1] == U'n') {
        out.push_back(U'\n');
        ++i;
        continue;
      }
      if (in[i + 1] == U'\\') {
        out.push_back(U'\\');
        ++i;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

}  // namespace

std::u32string fromUtf8(const std::string& s) {
  std::u32string out;
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    const size_t n = wce::decodeUtf8(bytes + i, s.size() - i, cp);
    // A byte that begins no sequence stands for itself as U+FFFD, as the program reads it.
    out.push_back(n ? cp : U'\uFFFD');
    i += n ? n : 1;
  }
  return out;
}

std::u16string toUtf16(const std::u32string& text) {
  std::u16string out;
  for (char32_t c : text) {
    if (c < 0x10000) {
      out.push_back(char16_t(c));
    } else {
      c -= 0x10000;
      out.push_back(char16_t(0xD800 + (c >> 10)));
      out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    }
  }
  return out;
}

bool toCp1252(const std::u32string& text, std::string& out) {
  out.clear();
  for (char32_t c : text) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out.push_back(char(c));
      continue;
    }
    int found = -1;
    for (int k = 0; k < 32; ++k)
      if (kCp1252High[k] == c && c != 0) found = k;
    if (found < 0) return false;
    out.push_back(char(0x80 + found));
  }
  return true;
}

bool readStrings(const std::string& path, uint16_t& language, std::vector<StringEntry>& out, std::string& error) {
  // Texts keep their spaces as written (a trailing space is part of some texts).
  TiXmlBase::SetCondenseWhiteSpace(false);
  TiXmlDocument doc;
  bool loaded = doc.LoadFile(path.c_str(), TIXML_ENCODING_UTF8);
  TiXmlBase::SetCondenseWhiteSpace(true);
  if (!loaded) {
    error = path + ": " + doc.ErrorDesc() + " at line " + std::to_string(doc.ErrorRow());
    return false;
  }
  TiXmlElement* root = doc.RootElement();
  if (root == nullptr || std::string(root->Value()) != "strings") {
    error = path + ": the root element must be <strings>";
    return false;
  }
  int lang = 0;
  root->QueryIntAttribute("language", &lang);
  language = uint16_t(lang);
  std::set<int> seen;
  for (TiXmlElement* e = root->FirstChildElement("string"); e; e = e->NextSiblingElement("string")) {
    int id = -1;
    if (e->QueryIntAttribute("id", &id) != TIXML_SUCCESS || id < 0 || id > 65534) {
      error = path + ": a string without a valid id at line " + std::to_string(e->Row());
      return false;
    }
    if (!seen.insert(id).second) {
      error = path + ": string " + std::to_string(id) + " is given twice";
      return false;
    }
    const char* text = e->GetText();
    StringEntry s;
    s.id = uint16_t(id);
    s.text = unescape(fromUtf8(text ? text : ""));
    int max = 0;
    if (e->QueryIntAttribute("max", &max) == TIXML_SUCCESS && int(s.text.size()) > max) {
      error = path + ": string " + std::to_string(id) + " is longer than its limit of " + std::to_string(max);
      return false;
    }
    out.push_back(std::move(s));
  }
  return true;
}

bool buildStringTable(const std::vector<StringEntry>& strings, uint16_t language, uint16_t firstBlock,
                      uint16_t blockCount, std::vector<uint8_t>& header, std::vector<std::vector<uint8_t>>& blocks,
                      std::string& error) {
  header.clear();
  wce::appendBE16(header, blockCount);
  header.push_back(0);
  wce::appendBE16(header, 1);
  wce::appendBE16(header, language);
  header.push_back(0);  // any screen mode
  wce::appendBE16(header, firstBlock);

  std::vector<std::vector<const StringEntry*>> byBlock(blockCount);
  for (const StringEntry& s : strings) byBlock[s.id % blockCount].push_back(&s);
  blocks.clear();
  for (auto& list : byBlock) {
    std::sort(list.begin(), list.end(), [](const StringEntry* a, const StringEntry* b) { return a->id < b->id; });
    if (list.size() > 255) {
      error = "too many strings for one block; raise the block count";
      return false;
    }
    std::vector<uint8_t> block;
    block.push_back(uint8_t(list.size()));
    std::string texts;
    size_t base = 1 + 6 * list.size();
    for (const StringEntry* s : list) {
      std::string narrow;
      if (!toCp1252(s->text, narrow)) {
        error = "string " + std::to_string(s->id) + " has a character outside code page 1252";
        return false;
      }
      size_t offset = base + texts.size();
      if (offset + narrow.size() > 0xFFFF) {
        error = "a string block is larger than 64 KiB; raise the block count";
        return false;
      }
      wce::appendBE16(block, s->id);
      wce::appendBE16(block, uint16_t(offset));
      wce::appendBE16(block, uint16_t(narrow.size()));
      texts += narrow;
      texts.push_back('\0');
    }
    block.insert(block.end(), texts.begin(), texts.end());
    blocks.push_back(std::move(block));
  }
  return true;
}

}  // namespace rescomp
