// Database files against programs no one here wrote: Perl's Palm::PDB reads the resource and
// record databases that the core and pdbmake write and lists the same entries; the core reads
// databases that Palm::PDB and txt2pdbdoc wrote.
#include <gtest/gtest.h>

#include <cstring>

#include "core/storage_test_support.h"
#include "byte_order.h"
#include "kz_database.h"
#include "peer_storage.h"

namespace {

using namespace storage_test;
using namespace peer_storage;

// Each test puts a database file on disk, from the core's classes, pdbmake, Palm::PDB or
// txt2pdbdoc, and then reads it back. The fixture turns a file into text twice, once through the
// Perl script and once through KZParseDatabaseImage(), and both texts have the form of listing(),
// so a plain string comparison covers header, order, ids and data. Literal expectations stand
// beside these comparisons, because two readers could agree on a wrong value. A database the core
// writes must be closed before its file is listed.
class PalmPdbPeer : public StorageTest {
 protected:
  void SetUp() override {
    // The skip returns at once, before the base class has set anything up. The script is written
    // after the base SetUp because it goes into the folder root.
    if (!havePerlModule("Palm::PDB")) GTEST_SKIP() << "Palm::PDB (libpalm-perl) is not installed";
    StorageTest::SetUp();
    // Using strlen leaves out the literal's terminating zero, so the file holds nothing but the
    // script.
    writeFile(root / "list.pl", std::vector<uint8_t>(kPerlLister, kPerlLister + std::strlen(kPerlLister)));
  }
  // A function that returns a value cannot use ASSERT, so a failed run is recorded and whatever
  // was printed is still returned for the caller to compare.
  std::string perlListing(const fs::path& file) {
    std::string out;
    EXPECT_TRUE(capture("perl '" + (root / "list.pl").string() + "' '" + file.string() + "'", out)) << file;
    return out;
  }
  // The caller has to say which kind of database it is, as the flag steers both the parser and the
  // form of the listing. The file's bytes stay alive until listing() has read the entries through
  // their data pointers.
  std::string ourListing(const fs::path& file, bool resource) {
    std::vector<uint8_t> bytes = readFile(file);
    KZDatabaseHeader h;
    std::vector<KZDatabaseImageEntry> entries;
    EXPECT_EQ(KZParseDatabaseImage(bytes.data(), bytes.size(), resource, h, entries), KZ_OK) << file;
    return listing(h, resource, entries);
  }
};

TEST_F(PalmPdbPeer, ReadsOurResourceDatabase) {
  CKZResourceDatabaseWin32 db;
  ASSERT_EQ(db.create(u"Ann-G2User", kCreator, KZMakeTypeCode("USER")), KZ_OK);
  ASSERT_EQ(db.open(u"Ann-G2User", kCreator, KZMakeTypeCode("USER"), 0, 0), KZ_OK);
  std::vector<uint8_t> big(300);
  // The pattern starts 00 07 0e 15, which the last check looks for, and wraps past 255 at index
  // 37, where 259 becomes 3.
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
  ASSERT_EQ(db.addResource(KZMakeTypeCode("apSV"), 3, uint32_t(big.size()), big.data()), KZ_OK);
  ASSERT_EQ(db.addResource(KZMakeTypeCode("Afrm"), 0, 1, "\x01"), KZ_OK);
  // An id near the top of the 16-bit range shows up a reader that treats ids as signed: 65534
  // would be listed as -2.
  ASSERT_EQ(db.addResource(KZMakeTypeCode("Afrm"), 65534, 3, "abc"), KZ_OK);
  ASSERT_EQ(db.close(), KZ_OK);
  std::string perl = perlListing(save / "Ann-G2User.pdb");
  EXPECT_EQ(perl, ourListing(save / "Ann-G2User.pdb", true));
  // This pins the header line and the first entry to known text, including that apSV, added first,
  // is listed first.
  EXPECT_NE(perl.find("name=Ann-G2User type=USER creator=KzG2 resource=1\napSV 3 00070e15"), std::string::npos) << perl;
}

TEST_F(PalmPdbPeer, ReadsOurRecordDatabase) {
  CKZRecordDatabaseWin32 db;
  ASSERT_EQ(db.create(u"Notes", kCreator, KZMakeTypeCode("DATA")), KZ_OK);
  ASSERT_EQ(db.open(u"Notes", kCreator, KZMakeTypeCode("DATA"), 0), KZ_OK);
  uint16_t index;
  // newRecord() hands back the memory of the new record, which is filled before the next one is
  // requested. The sizes leave out the terminating zero, so "first" is listed as the five bytes
  // 6669727374.
  std::memcpy(db.newRecord(5, &index), "first", 5);
  std::memcpy(db.newRecord(6, &index), "second", 6);
  ASSERT_EQ(db.close(), KZ_OK);
  std::string perl = perlListing(save / "Notes.pdb");
  EXPECT_EQ(perl, ourListing(save / "Notes.pdb", false));
  EXPECT_EQ(perl, "name=Notes type=DATA creator=KzG2 resource=0\nrecord 0 6669727374\nrecord 0 7365636f6e64\n");
}

TEST_F(PalmPdbPeer, ReadsWhatPdbmakeWrites) {
  std::string tool = std::string(GLINTFALL_BINARY_DIR) + "/tools/pdbmake/pdbmake";
  if (!fs::exists(tool)) GTEST_SKIP() << "pdbmake is not built";
  writeFile(root / "gems.bin", {1, 2, 3});
  writeFile(root / "title.bin", std::vector<uint8_t>(30, 0xAB));
  // Besides two entries, the manifest has a comment, an empty line and a line ending in CR LF.
  // None of these may add an entry or leave a stray character in a file name.
  std::string manifest = "# the test's content\naBST 1000 gems.bin\n\naPLN 7 title.bin\r\n";
  writeFile(root / "content.txt", std::vector<uint8_t>(manifest.begin(), manifest.end()));
  std::string out;
  ASSERT_TRUE(capture("'" + tool + "' --name Glintfall2 --creator KzG2 --type ARES --output '" +
                          (root / "out" / "Glintfall2.pdb").string() + "' '" + (root / "content.txt").string() + "'",
                      out));
  std::string perl = perlListing(root / "out" / "Glintfall2.pdb");
  std::string title;
  // Each of the 30 bytes of 0xAB is listed as the two digits "ab".
  for (int i = 0; i < 30; ++i) title += "ab";
  EXPECT_EQ(perl, "name=Glintfall2 type=ARES creator=KzG2 resource=1\naBST 1000 010203\naPLN 7 " + title + "\n");
  // Duplicates and bad lines are refused, and nothing is written.
  std::string twice = "aBST 1 gems.bin\naBST 1 title.bin\n";
  // Both lines name type aBST and id 1 but different files, so it is the pair of type and id that
  // makes them duplicates.
  writeFile(root / "twice.txt", std::vector<uint8_t>(twice.begin(), twice.end()));
  // capture() returns false for a nonzero exit status, which is the refusal expected here. The
  // tool's message is dropped to keep the test output quiet.
  EXPECT_FALSE(capture("'" + tool + "' --name X --creator KzG2 --type ARES --output '" + (root / "x.pdb").string() +
                           "' '" + (root / "twice.txt").string() + "' 2>/dev/null",
                       out));
  EXPECT_FALSE(fs::exists(root / "x.pdb"));
}

// A database written by Palm::PDB: its dates and unique ids are set, and it may carry no gap.
const char* kPerlWriter = R"PERL(
use strict;
use Palm::PDB;
use Palm::Raw;
&Palm::PDB::RegisterPRCHandlers("Palm::Raw", "");
my ($file, $kind) = @ARGV;
my $pdb = Palm::Raw->new;
$pdb->{name} = "PerlMade";
$pdb->{creator} = "KzG2";
if ($kind eq "prc") {
  $pdb->{type} = "ARES";
  $pdb->{attributes}{resource} = 1;
  my @items = (["aBST", 10, "ten"], ["aPLN", 2, "x" x 100], ["tSTR", 0, "h\0i\0\0\0"]);
  for my $i (@items) { my $r = $pdb->append_Resource(); $r->{type} = $i->[0]; $r->{id} = $i->[1]; $r->{data} = $i->[2]; }
} else {
  $pdb->{type} = "DATA";
  for my $d ("one", "two two", "three") { my $r = $pdb->append_Record(); $r->{data} = $d; $r->{category} = 3; }
}
$pdb->Write($file);
)PERL";

TEST_F(PalmPdbPeer, WeReadWhatPalmPdbWrites) {
  writeFile(root / "write.pl", std::vector<uint8_t>(kPerlWriter, kPerlWriter + std::strlen(kPerlWriter)));
  std::string out;
  // The last argument picks the branch of the script: "prc" writes resources, any other word
  // writes records.
  ASSERT_TRUE(capture("perl '" + (root / "write.pl").string() + "' '" + (save / "PerlMade.pdb").string() + "' prc", out));
  {
    // The block ends the life of this object before the same file is read again for the two
    // listings.
    CKZResourceDatabaseWin32 db;
    ASSERT_EQ(db.open(u"PerlMade", kCreator, KZMakeTypeCode("ARES"), 1, 0), KZ_OK);
    ASSERT_EQ(db.getEntryCount(), 3);
    // The resource has no terminating zero, so the string is built from exactly three bytes.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(db.getResource(KZMakeTypeCode("aBST"), 10)), 3), "ten");
    EXPECT_EQ(db.getResourceLength(KZMakeTypeCode("aPLN"), 2), 100u);
    // The data is h, 0, i, 0, 0, 0: zeros inside and at the end count, so the length has to come
    // from the file and not from a search for a terminator.
    EXPECT_EQ(db.getResourceLength(KZMakeTypeCode("tSTR"), 0), 6u);
    EXPECT_NE(db.getHeader().creationDate, 0u);
  }
  EXPECT_EQ(perlListing(save / "PerlMade.pdb"), ourListing(save / "PerlMade.pdb", true));

  ASSERT_TRUE(capture("perl '" + (root / "write.pl").string() + "' '" + (save / "PerlRecords.pdb").string() + "' pdb", out));
  CKZRecordDatabaseWin32 records;
  // Opened by its file name; the name it stores is another.
  ASSERT_EQ(records.open(u"PerlRecords", kCreator, KZMakeTypeCode("DATA"), 1), KZ_OK);
  ASSERT_EQ(records.getRecordCount(), 3);
  // Records count from 0, so this is "two two" with its seven characters.
  EXPECT_EQ(records.getRecordSize(1), 7);
  EXPECT_EQ(std::memcmp(records.getRecord(2), "three", 5), 0);
  // The low four bits of the attributes hold the category, which the script set to 3; the upper
  // bits are flags and are masked off.
  EXPECT_EQ(records.getRecordAttributes(0) & 0x0F, 3);
  EXPECT_EQ(perlListing(save / "PerlRecords.pdb"), ourListing(save / "PerlRecords.pdb", false));
}

TEST_F(PalmPdbPeer, WeReadWhatTxt2pdbdocWrites) {
  if (!haveProgram("txt2pdbdoc")) GTEST_SKIP() << "txt2pdbdoc is not installed";
  std::string text;
  // The 800 lines come to 40690 bytes, enough for txt2pdbdoc to spread them over several records.
  for (int i = 0; i < 800; ++i) text += "Line " + std::to_string(i) + " of a document that needs several records.\n";
  writeFile(root / "doc.txt", std::vector<uint8_t>(text.begin(), text.end()));
  std::string out;
  ASSERT_TRUE(capture("txt2pdbdoc -c 'Our Document' '" + (root / "doc.txt").string() + "' '" + (save / "Doc.pdb").string() +
                          "'",
                      out));
  CKZRecordDatabaseWin32 db;
  // The database is found by the name of its file, Doc, while its header keeps the title given on
  // the command line.
  ASSERT_EQ(db.open(u"Doc", KZMakeTypeCode("REAd"), KZMakeTypeCode("TEXt"), 1), KZ_OK);
  EXPECT_EQ(std::u16string(db.getHeader().name), u"Our Document");
  // More than two records means the header and at least two records of text, so the joining below
  // is really put to work.
  ASSERT_GT(db.getRecordCount(), 2);
  // Record 0 is the document header: version, spare, then the text's length.
  const uint8_t* first = db.getRecord(0);
  // The length is four bytes at offset 4, so the record must have at least 8 bytes before it is
  // read.
  ASSERT_GE(db.getRecordSize(0), 8);
  EXPECT_EQ(wce::getBE32(first + 4), text.size());
  // Uncompressed (-c): the records hold the text itself.
  std::string joined;
  // Starts at 1 to leave out the header record and appends in index order, since the text is cut
  // at record borders and not at line ends.
  for (uint16_t i = 1; i < db.getRecordCount(); ++i)
    joined.append(reinterpret_cast<const char*>(db.getRecord(i)), db.getRecordSize(i));
  // Bytes after the text are ignored, but a joined text that is too short still fails the
  // comparison.
  EXPECT_EQ(joined.substr(0, text.size()), text);
  EXPECT_EQ(perlListing(save / "Doc.pdb"), ourListing(save / "Doc.pdb", false));
}

}  // namespace
