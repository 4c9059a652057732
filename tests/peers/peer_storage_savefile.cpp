// Save files against programs no one here wrote: xmllint accepts what we write, plain and (once
// Python's zlib has inflated it) compressed, and the "COMPR" body is an ordinary zlib stream of
// exactly the stored length, ending in its zero byte.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/storage_test_support.h"
#include "kz_savefile.h"
#include "kz_settings.h"
#include "peer_storage.h"

namespace {

using namespace storage_test;
using namespace peer_storage;

// A settings file with the library's records, a high-score-like table and awkward strings.
void writeRichFile(uint8_t compress) {
  ASSERT_EQ(KZOpenSettingsAs(u"Glintfall 2", compress, KZMakeTypeCode("KzG2")), KZ_OK);
  ASSERT_EQ(KZLoadLibrarySettings(), KZ_OK);
  KZGetSPrefs()->loudness = 1;
  KZGetSPrefs()->language = 1031;
  std::unique_ptr<KZSaveSection> root(KZGetSettingsFile()->getRootSection());
  root->writing = 1;
  std::unique_ptr<KZSaveSection> kzl(KZSaveSection::openSection(root.get(), "KZL", KZ_SECTION_CREATE));
  std::unique_ptr<KZSaveSection> table(KZSaveSection::openSection(kzl.get(), "hsTable-3", KZ_SECTION_RECREATE));
  table->setChecksummed(1);
  for (int rank = 0; rank < 3; ++rank) {
    std::string n = "T" + std::to_string(rank);
    std::unique_ptr<KZSaveSection> row(KZSaveSection::openSection(table.get(), n.c_str(), KZ_SECTION_CREATE));
    WCHAR name[] = u"Zo\u00EB <&> \"'\U0001F48E";
    WCHAR* p = name;
    row->serializeString("scName", &p, nullptr, 0);
    uint32_t score = 10000u - uint32_t(rank);
    row->serializeU32("score", &score, 0, 0);
  }
  uint8_t block[] = {0, 1, 0x7F, 0x80, 0xFF};
  uint8_t* b = block;
  uint32_t n = sizeof(block);
  table->serializeBlob("dataStream", &b, &n, nullptr, 0, 4);
  ASSERT_EQ(KZSaveLibrarySettings(), KZ_OK);
  ASSERT_EQ(KZCloseSettings(), KZ_OK);
}

class SaveFilePeer : public StorageTest {};

TEST_F(SaveFilePeer, XmllintAcceptsThePlainFile) {
  if (!haveProgram("xmllint")) GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
  writeRichFile(0);
  fs::path file = save / "Glintfall_2-Settings.save";
  ASSERT_TRUE(fs::exists(file));
  std::string out;
  EXPECT_TRUE(capture("xmllint --noout '" + file.string() + "' 2>&1", out)) << out;
  EXPECT_TRUE(out.empty()) << out;
}

TEST_F(SaveFilePeer, PythonInflatesTheCompressedBodyAndXmllintAcceptsIt) {
  if (!haveProgram("python3") || !haveProgram("xmllint")) GTEST_SKIP() << "python3 or xmllint is not installed";
  writeRichFile(1);
  fs::path file = save / "Glintfall_2-Settings.save";
  fs::path text = root / "inflated.xml";
  // Python's own zlib, from byte 10; the stored length must be the text's with its zero byte.
  std::string script =
      "import sys, zlib\n"
      "d = open(sys.argv[1], 'rb').read()\n"
      "assert d[:6] == b'COMPR\\x00', d[:6]\n"
      "n = int.from_bytes(d[6:10], 'big')\n"
      "t = zlib.decompress(d[10:])\n"
      "assert len(t) == n, (len(t), n)\n"
      "assert t[-1] == 0 and t.count(0) == 1\n"
      "assert b'\\n' not in t\n"
      "open(sys.argv[2], 'wb').write(t[:-1])\n";
  writeFile(root / "inflate.py", std::vector<uint8_t>(script.begin(), script.end()));
  std::string out;
  ASSERT_TRUE(capture("python3 '" + (root / "inflate.py").string() + "' '" + file.string() + "' '" + text.string() + "' 2>&1",
                      out))
      << out;
  EXPECT_TRUE(capture("xmllint --noout '" + text.string() + "' 2>&1", out)) << out;
  std::vector<uint8_t> xml = readFile(text);
  std::string s(xml.begin(), xml.end());
  EXPECT_NE(s.find("<kzSPrefs sc=\"1\" scval=\""), std::string::npos);
  EXPECT_NE(s.find("<dataStream ver=\"4\">00017f80ff</dataStream>"), std::string::npos);
  EXPECT_NE(s.find("\xF0\x9F\x92\x8E"), std::string::npos);  // the pair as one four-byte sequence
}

}  // namespace
