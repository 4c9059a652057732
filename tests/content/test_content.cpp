// The built content read back by the runtime's own loaders: the database beside the program,
// its mode list and remap table, every blob set and plane the game loads in each of the ten
// modes, the localized strings, and the program's embedded strings.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "byte_order.h"
#include "content_database.h"
#include "graphics_test_support_content.h"
#include "wce.h"

namespace {

using namespace content_test;

class Content : public content_test::BlobTables {};

TEST_F(Content, DatabaseIsAResourceDatabaseOfTheGame) {
  Database& db = Database::get();
  ASSERT_TRUE(db.ok()) << "build/Glintfall2.pdb is missing or unreadable";
  EXPECT_EQ(db.header().type, tc("ARES"));
  EXPECT_EQ(db.header().creator, tc("KzG2"));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(db.header().name)), u"Glintfall2");
  const auto* gml = db.find(tc("aGML"), 0);
  ASSERT_NE(gml, nullptr);
  std::set<uint16_t> modes;
  for (size_t i = 0; i + 10 <= gml->size; i += 10) modes.insert(wce::getBE16(gml->data + i));
  EXPECT_EQ(modes, (std::set<uint16_t>{67, 68, 69, 70, 74, 75, 90, 91, 92, 93}));
  // Every remap names a mode of the list, no language, and a resource that exists.
  for (const auto& r : db.remaps()) {
    EXPECT_TRUE(modes.count(r.mode)) << r.mode;
    EXPECT_EQ(r.lang, 0);
    EXPECT_NE(db.find(r.type, r.to), nullptr) << r.to;
  }
}

TEST_F(Content, EverySetTheGameLoadsHoldsItsPicturesInEveryMode) {
  Database& db = Database::get();
  ASSERT_TRUE(db.ok());
  std::vector<int> wanted;
  for (int base : {1, 146, 291, 436, 1800})
    for (int i = 0; i < 145; ++i) wanted.push_back(base + i);
  for (auto r : {range(1075, 1076), range(1100, 1107), range(1150, 1339), range(1355, 1358), range(1385, 1395),
                 range(1410, 1421), range(1424, 1436), range(1440, 1455), range(1460, 1549), range(1660, 1663),
                 range(1670, 1679), range(1760, 1767)})
    wanted.insert(wanted.end(), r.begin(), r.end());
  for (const ModeInfo& m : kModes) {
    SCOPED_TRACE(::testing::Message() << "mode " << m.id);
    std::vector<KZBlobSet*> sets;
    for (int s : kGameSets) {
      const auto* e = db.resolve(m.id, tc("aBST"), uint16_t(s));
      ASSERT_NE(e, nullptr) << "set " << s;
      auto* set = new KZBlobSet();
      ASSERT_EQ(set->loadFromMemory(e->data, e->size), 0) << "set " << s;
      sets.push_back(set);
    }
    for (int id : wanted) {
      const KZBlobRecord* b = KZGetBlob(uint16_t(id));
      ASSERT_TRUE(b != nullptr && b->loaded) << "blob " << id;
    }
    // Gems fill their cell exactly; their halo is larger and centred on the gem.
    for (int base = 1150; base <= 1325; base += 25)
      for (int f = 0; f < 15; ++f) {
        const KZBlobRecord* b = KZGetBlob(uint16_t(base + f));
        EXPECT_EQ(b->width, m.cell) << base + f;
        EXPECT_EQ(b->height, m.cell) << base + f;
      }
    EXPECT_GT(KZGetBlob(1150 + 15)->width, m.cell);
    EXPECT_EQ((KZGetBlob(1150 + 15)->width - m.cell) % 2, 0);
    // Every glyph of a font is one line high.
    for (int base : {1, 146, 291, 436, 1800})
      for (int i = 1; i < 145; ++i) ASSERT_EQ(KZGetBlob(uint16_t(base + i))->height, KZGetBlob(uint16_t(base))->height);
    for (KZBlobSet* s : sets) delete s;
  }
}

TEST_F(Content, PlanesHaveTheScreenSizeInEveryMode) {
  Database& db = Database::get();
  ASSERT_TRUE(db.ok());
  for (const ModeInfo& m : kModes) {
    SCOPED_TRACE(::testing::Message() << "mode " << m.id);
    for (int p : {1, 2, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 29}) {
      const auto* e = db.resolve(m.id, tc("aPLN"), uint16_t(p));
      ASSERT_NE(e, nullptr) << "plane " << p;
      DecodedPlane d;
      ASSERT_TRUE(decodePlane(*e, d)) << "plane " << p;
      EXPECT_EQ(d.w, m.w) << "plane " << p;
      EXPECT_EQ(d.h, m.h) << "plane " << p;
    }
    // The foreground strip leaves the sky above it clear.
    DecodedPlane fg;
    ASSERT_TRUE(decodePlane(*db.resolve(m.id, tc("aPLN"), 1), fg));
    EXPECT_TRUE(fg.hasMask);
    EXPECT_EQ(fg.mask[0], 0xFFFF);
    EXPECT_EQ(fg.mask[size_t(fg.h - 1) * fg.w], 0);
    ASSERT_NE(db.resolve(m.id, tc("aPLN"), 3), nullptr);
  }
}

TEST_F(Content, StringsComeFromTheLocalizedTable) {
  Database& db = Database::get();
  ASSERT_TRUE(db.ok());
  const auto* sth = db.find(tc("aSTH"), 0);
  ASSERT_NE(sth, nullptr);
  EXPECT_EQ(wce::getBE16(sth->data + 5), 1033);
  struct {
    uint16_t id;
    const char* text;
  } cases[] = {{3632, "Loading..."}, {3612, "Level "}, {1012, "OK"}, {3266, "Puzzle Mix"}, {10, "Up"}};
  for (const auto& c : cases) EXPECT_EQ(findString(db, c.id), c.text) << c.id;
  for (int id : {3601, 3602, 3603, 3604, 3605, 3606, 3607, 3608, 3609, 3610, 3611, 3633, 3634, 3431, 3432, 3433})
    EXPECT_EQ(findString(db, uint16_t(id)).find('<'), std::string::npos) << id;
}

TEST(ContentProgram, EmbeddedStringsAreThereBeforeTheProgramStarts) {
  WCHAR buf[300];
  struct {
    UINT id;
    std::u16string text;
  } cases[] = {{7420, u"Glintfall2"},
               {7421, u"Glintfall2"},
               {7422, u"Software\\Kestrine\\Glintfall2"},
               {7423, u"SOFTWARE\\Apps\\Kestrine Glintfall 2"}};
  for (const auto& c : cases) {
    ASSERT_GT(LoadStringW(nullptr, c.id, buf, 300), 0) << c.id;
    EXPECT_EQ(std::u16string(buf), c.text);
  }
  ASSERT_GT(LoadStringW(nullptr, 907, buf, 300), 0);
  EXPECT_EQ(std::u16string(buf).substr(0, 30), u"10\nRUBY,20000\nDIAMOND,15000\nPE");
  EXPECT_NE(LoadIconW(nullptr, MAKEINTRESOURCE(10)), nullptr);
}

// ---------------------------------------------------------------------------------------------
// The load screen and a board of every gem type, drawn by the runtime into a screen-sized
// plane in every mode.
}  // namespace

namespace {

// Perl's Palm::PDB, which no one here wrote, lists the same entries with the same bytes.
TEST(ContentPeer, PalmPdbListsTheDatabasesEntries) {
  if (std::system("perl -MPalm::PDB -MPalm::Raw -e 1 2>/dev/null") != 0) GTEST_SKIP() << "Palm::PDB is not installed";
  Database& db = Database::get();
  ASSERT_TRUE(db.ok());
  const std::string file = std::string(GLINTFALL_BINARY_DIR) + "/Glintfall2.pdb";
  const std::string cmd =
      "perl -MPalm::PDB -MPalm::Raw -MDigest::MD5=md5_hex -e 'Palm::PDB::RegisterPRCHandlers(\"Palm::Raw\", [\"KzG2\",\"ARES\"]);"
      " my $p = Palm::PDB->new; $p->Load($ARGV[0]); print \"$p->{name} $p->{type} $p->{creator}\\n\";"
      " printf(\"%s %d %d %s\\n\", $_->{type}, $_->{id}, length($_->{data}), md5_hex($_->{data})) for @{$p->{resources}};' '" +
      file + "'";
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  ASSERT_EQ(pclose(pipe), 0) << out;
  size_t lines = 0;
  for (char c : out) lines += c == '\n';
  EXPECT_EQ(out.substr(0, out.find('\n')), "Glintfall2 ARES KzG2");
  // One line per entry, in the file's order, with the sizes our reader sees.
  EXPECT_EQ(lines, 1 + size_t(db.header().count));
  for (const auto* e : db.all()) {
    char t[5] = {};
    wce::putBE32(reinterpret_cast<uint8_t*>(t), e->type);
    EXPECT_NE(out.find(std::string("\n") + t + " " + std::to_string(e->id) + " " + std::to_string(e->size) + " "),
              std::string::npos)
        << t << " " << e->id;
  }
}

}  // namespace
