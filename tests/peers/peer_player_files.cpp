// The player's files against programs no one here wrote: Perl's Palm::PDB lists the player's
// database ('Afrm' record 0, the profile, and the nine 'apSV' saved games) as our reader does;
// xmllint accepts the settings file the game writes, and Python finds the game's preferences
// block in it (KZF/prefs/SA_7072/DataStream) and reads its 37 bytes as laid out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/player_test_support.h"
#include "peer_storage.h"

namespace {

using namespace peer_storage;
using namespace player_test;

class PlayerFilesPeer : public PlayerTest {};

TEST_F(PlayerFilesPeer, PalmPdbListsTheProfileAndItsNineSavedGames) {
  if (!havePerlModule("Palm::PDB")) GTEST_SKIP() << "Palm::PDB (libpalm-perl) is not installed";
  start();
  close();  // only the profile: the new player's database as the first start writes it
  const fs::path file = save / "Player-G2User.pdb";
  storage_test::writeFile(root / "list.pl", Bytes(kPerlLister, kPerlLister + std::strlen(kPerlLister)));
  std::string perl;
  ASSERT_TRUE(capture("perl '" + (root / "list.pl").string() + "' '" + file.string() + "'", perl));
  Database db;
  ASSERT_TRUE(db.read(file));
  EXPECT_EQ(perl, listing(db.header, true, db.entries));
  // 'Afrm' 0, then the saved games of modes 0 to 8, each its checksum and a size of 0.
  const KZDatabaseImageEntry* record = db.find(kAfrm, 0);
  ASSERT_NE(record, nullptr);
  uint8_t empty[6] = {};
  wce::putBE32(empty, KZComputeRecordChecksum(empty, 6));
  std::string expected = "name=Player-G2User type=USER creator=KzG2 resource=1\nAfrm 0 " +
                         hex(record->data, record->size) + "\n";
  for (int mode = 0; mode < 9; ++mode) expected += "apSV " + std::to_string(mode) + " " + hex(empty, 6) + "\n";
  EXPECT_EQ(perl, expected);
}

// Inflates the settings file, checks it with xmllint and prints the block's bytes in hex.
const char* kPython = R"PY(
import subprocess, sys, xml.etree.ElementTree as ET, zlib
data = open(sys.argv[1], "rb").read()
if data[:5] == b"COMPR":
    n = int.from_bytes(data[6:10], "big")
    data = zlib.decompress(data[10:])
    assert len(data) == n, "stored length"
    data = data.rstrip(b"\0")
open(sys.argv[2], "wb").write(data)
subprocess.run(["xmllint", "--noout", sys.argv[2]], check=True)
root = ET.fromstring(data)
block = bytes.fromhex(root.find("KZF/prefs/SA_7072/DataStream").text)
print(len(block), block.hex())
)PY";

TEST_F(PlayerFilesPeer, TheSettingsFileIsXmlAndHoldsThe37ByteBlock) {
  if (!haveProgram("xmllint") || !haveProgram("python3")) GTEST_SKIP() << "xmllint or python3 is not installed";
  start();
  uint16_t index = 0;
  ASSERT_EQ(prefs().addUser(u"Zo\u00EB", &index), 1);
  stop();
  storage_test::writeFile(root / "read.py", Bytes(kPython, kPython + std::strlen(kPython)));
  std::string out;
  ASSERT_TRUE(capture("python3 '" + (root / "read.py").string() + "' '" + (save / "Glintfall2-Settings.save").string() +
                          "' '" + (root / "settings.xml").string() + "'",
                      out));
  // The lead, three reserved fields, two players with the second current, and "Zoë" in 11
  // characters.
  EXPECT_EQ(out, "37 00000000" "00" "0000" "00000000" "0002" "0001" "005a006f00eb" + std::string(32, '0') + "\n");
}

}  // namespace
