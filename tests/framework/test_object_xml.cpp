// Objects in save files: binary state stored in the tagged child's block and read back (also
// through the printed file), objects that store values keeping no binary block, and untagged
// objects and oversized state refused.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstring>
#include <string>
#include <vector>

#include "kz_savefile.h"
#include "kzf_data_stream.h"
#include "kzf_object.h"

namespace {

// An object with only binary state.
struct Binary : CKZFObject {
  Binary() { setTag("frmgame"); }
  uint32_t score = 0;
  std::vector<uint8_t> blob;
  KZFResult serializeState(KZFDataStream& s) override {
    KZFResult r = KZFTransferU32(s, &score, 1, 0);
    uint16_t n = uint16_t(blob.size());
    if (r == 0) r = KZFTransferU16(s, &n, 1, 0);
    if (r == 0 && s.mode == KZF_STREAM_READ) blob.assign(n, 0);
    if (r == 0) r = KZFTransferBytes(s, n, blob.data(), 0);
    return r;
  }
};

// An object that stores itself as save-file values.
struct Valued : CKZFObject {
  Valued() { setTag("objlev"); }
  uint16_t level = 0;
  int stateCalls = 0;
  KZFResult serializeXml(KZSaveSection* section) override { return section->serializeU16("level", &level, 0, 1); }
  KZFResult serializeState(KZFDataStream&) override {
    ++stateCalls;
    return 0;
  }
};

// A document with one root element, as a save file holds it.
struct Doc {
  TiXmlDocument doc;
  TiXmlElement* root;
  Doc() {
    root = new TiXmlElement("Glintfall2-Settings");
    doc.LinkEndChild(root);
  }
  explicit Doc(const std::string& text) {
    doc.Parse(text.c_str());
    root = doc.RootElement();
  }
  std::string print() {
    TiXmlPrinter p;
    doc.Accept(&p);
    return p.CStr();
  }
};

TEST(ObjectXml, BinaryStateGoesIntoTheTaggedChildAndComesBack) {
  Doc written;
  KZSaveSection node(written.root);
  node.writing = 1;
  Binary b;
  b.score = 0x01020304;
  b.blob = {0xAB, 0xCD};
  ASSERT_EQ(b.serializeObjectXml(&node, 3), 0);
  TiXmlElement* child = written.root->FirstChildElement("frmgame3");
  ASSERT_NE(child, nullptr);
  TiXmlElement* block = child->FirstChildElement("dataStream");
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block->GetText(), "010203040002abcd");

  // Through the printed file and back.
  Doc read(written.print());
  ASSERT_NE(read.root, nullptr);
  KZSaveSection readNode(read.root);
  readNode.writing = 0;
  Binary copy;
  EXPECT_EQ(copy.serializeObjectXml(&readNode, 3), 0);
  EXPECT_EQ(copy.score, 0x01020304u);
  EXPECT_EQ(copy.blob, (std::vector<uint8_t>{0xAB, 0xCD}));

  // Another index names another child, which has nothing stored.
  Binary other;
  EXPECT_EQ(other.serializeObjectXml(&readNode, 4), KZF_ERR_NOT_HERE);
  EXPECT_EQ(other.score, 0u);
}

TEST(ObjectXml, ObjectsThatStoreValuesKeepNoBinaryBlock) {
  Doc d;
  KZSaveSection node(d.root);
  node.writing = 1;
  Valued v;
  v.level = 12;
  ASSERT_EQ(v.serializeObjectXml(&node, 0), 0);
  TiXmlElement* child = d.root->FirstChildElement("objlev0");
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->FirstChildElement("dataStream"), nullptr);
  EXPECT_EQ(v.stateCalls, 0);

  node.writing = 0;
  Valued copy;
  ASSERT_EQ(copy.serializeObjectXml(&node, 0), 0);
  EXPECT_EQ(copy.level, 12);
}

TEST(ObjectXml, UntaggedObjectsAndOversizedStateAreRefused) {
  Doc d;
  KZSaveSection node(d.root);
  node.writing = 1;
  Binary untagged;
  untagged.setTag("");
  EXPECT_EQ(untagged.serializeObjectXml(&node, 1), KZF_ERR_FAILED);
  EXPECT_EQ(d.root->FirstChild(), nullptr);

  Binary big;
  big.blob.assign(65535, 7);  // with its six header bytes the state exceeds a block
  EXPECT_EQ(big.serializeObjectXml(&node, 0), KZF_ERR_OVERRUN);
  TiXmlElement* child = d.root->FirstChildElement("frmgame0");
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->FirstChildElement("dataStream"), nullptr);
}

}  // namespace
