// The players across starts and stops, over a real save folder: the first start's player, the
// list rebuilt from the databases, names that could lead out of the save folder, databases that
// do not read (an earlier build's, a damaged one) kept aside before a fresh profile replaces them,
// saves cut short at every write, and saved games of two modes coming back with their profile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "kzf_utils.h"
#include "player_test_support.h"

namespace {

using namespace player_test;
using storage_test::readFile;
using storage_test::writeFile;

// An empty 'USER' database of that name and creator in the folder.
void putDatabase(const fs::path& folder, const std::u16string& name, KZTypeCode creator = storage_test::kCreator) {
  KZDatabaseHeader h = KZNewDatabaseHeader(name.c_str(), creator, KZMakeTypeCode("USER"), 1);
  Bytes image;
  ASSERT_EQ(KZBuildDatabaseImage(h, nullptr, 0, true, image), KZ_OK);
  writeFile(folder / (wce::toUtf8(name) + ".pdb"), image);
}

class Players : public PlayerTest {};

// The storage events of this run so far, for what the player is told.
std::vector<KZStorageEvent> storageEvents() {
  std::vector<KZStorageEvent> out;
  for (KZStorageEvent e; KZTakeStorageEvent(e);) out.push_back(e);
  return out;
}

// Runs `cut` with the storage stopping dead after 0, 1, 2 ... file calls, as a program that died
// there would leave it, until a run completes. `cut` returns whether the stop came. The number of
// runs that were cut.
int everyCut(const std::function<bool(int64_t)>& cut) {
  int cuts = 0;
  for (int64_t calls = 0; cut(calls); ++calls) ++cuts;
  return cuts;
}

TEST_F(Players, TheFirstStartPlaysForPlayer) {
  start();
  EXPECT_EQ(prefs().getUserCount(), 1);
  EXPECT_EQ(prefs().getCurrentUser(), 0);
  EXPECT_EQ(forms(), (std::vector<uint16_t>{1190, 1010}));
  EXPECT_EQ(std::u16string(profile()->m_name), u"Player");
  EXPECT_EQ(game()->m_paused, 0);  // a new game, not a restored one
  // The new player's database is written at once: the profile and nine empty saved games.
  Database db;
  ASSERT_TRUE(db.read(save / "Player-G2User.pdb"));
  EXPECT_EQ(db.header.type, KZMakeTypeCode("USER"));
  EXPECT_EQ(db.count(kAfrm), 1u);
  EXPECT_EQ(db.count(kApsv), 9u);
  for (uint16_t m = 0; m < 9; ++m) {
    const KZDatabaseImageEntry* e = db.find(kApsv, m);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->size, 6u);
    EXPECT_EQ(wce::getBE32(e->data), KZComputeRecordChecksum(e->data, 6));
    EXPECT_EQ(e->data[4] | e->data[5], 0);
  }
}

TEST_F(Players, ARestartBringsBackTheStackAndTheStatistics) {
  start();
  play(GameMode::Standard, 400);
  profile()->countGemsMatched(321);
  profile()->addPlayTime(77);
  const Bytes before = profileState(*profile());
  const uint32_t score = game()->m_level.m_score;
  stop();
  start();
  EXPECT_EQ(forms(), (std::vector<uint16_t>{1190, 1010}));
  EXPECT_EQ(profileState(*profile()), before);
  EXPECT_EQ(profile()->m_gemsMatched, 321u);
  EXPECT_EQ(game()->m_paused, 1);
  EXPECT_EQ(game()->m_level.m_score, score);
  EXPECT_EQ(prefs().getCurrentUser(), 0);
}

TEST_F(Players, TheListIsReadFromDatabasesWhoseNamesEndInTheSuffix) {
  for (const char16_t* n : {u"Ann-G2User", u"Bob-G2User", u"Cy", u"Dee-G2Userx", u"a.b-G2User", u"-G2User"})
    putDatabase(save, n);
  putDatabase(save, u"Eve-G2User", KZMakeTypeCode("Othr"));  // another program's
  start();
  std::vector<std::u16string> names;
  for (int16_t i = 0; i < prefs().getUserCount(); ++i) {
    WCHAR n[CAppPreferences::kNameCapacity];
    ASSERT_EQ(prefs().getUserName(i, n, CAppPreferences::kNameCapacity), 1);
    names.push_back(n);
  }
  std::sort(names.begin(), names.begin() + 2);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Ann", u"Bob", u"Player"}));
  EXPECT_EQ(prefs().getCurrentUser(), 2);
}

TEST_F(Players, ASeventhDatabaseIsLeftOut) {
  for (const char16_t* n : {u"A1", u"A2", u"A3", u"A4", u"A5", u"A6", u"A7"})
    putDatabase(save, std::u16string(n) + u"-G2User");
  start();
  EXPECT_EQ(prefs().getUserCount(), 6);
  // No room for "Player": the first player plays, with a fresh profile over the empty database.
  EXPECT_EQ(prefs().getCurrentUser(), 0);
  EXPECT_EQ(forms(), (std::vector<uint16_t>{1190, 1010}));
}

TEST_F(Players, TheCurrentPlayerComesBackByName) {
  start();
  uint16_t ann = 0;
  ASSERT_EQ(prefs().addUser(u"Ann", &ann), 1);
  ASSERT_EQ(profile()->resetForUser(int16_t(ann)), KZF_OK);
  profile()->countPrism();
  stop();  // Ann is current, and saved
  start();
  WCHAR name[CAppPreferences::kNameCapacity];
  ASSERT_EQ(prefs().getUserName(prefs().getCurrentUser(), name, CAppPreferences::kNameCapacity), 1);
  EXPECT_EQ(std::u16string(name), u"Ann");
  EXPECT_EQ(std::u16string(profile()->m_name), u"Ann");
  EXPECT_EQ(profile()->m_prismsMade, 1u);
}

// Names are accepted or refused by the one rule, and whatever is tried, no file is written
// outside the save folder.
TEST_F(Players, NamesBecomeFilesOnlyInsideTheSaveFolder) {
  start();
  struct Case {
    std::u16string name;
    bool accepted;
  } cases[] = {
      {u"Ann", true},          {u"", false},    {u"Abcdefghijk", false}, {u"ann", false},  {u"../x", false},
      {u"a/b", false},         {u"..", false},  {u"a:b", false},         {u"\u0178ves", false},
      {u"..\\..\\up", false},  {u"Zo\u00EB", true},   {u"Bo", true},  {u"Cy", true},  {u"Dee", true},
      {u"Eve", false},  // a seventh player: Player, Ann, Zoë, Bo, Cy and Dee are there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(wce::toUtf8(c.name));
    uint16_t index = 0;
    const uint8_t added = prefs().addUser(c.name.c_str(), &index);
    EXPECT_EQ(added, c.accepted ? 1 : 0);
    if (added) {
      EXPECT_EQ(profile()->resetForUser(int16_t(index)), KZF_OK);
    }
  }
  // A refused name that reaches a slot anyway (as one from a damaged file would) makes no path.
  std::memcpy(prefs().m_names[0], u"../x", 5 * sizeof(WCHAR));
  EXPECT_EQ(profile()->saveUserState(0), KZF_ERR_FAILED);
  stop();
  for (const std::string& f : files()) {
    SCOPED_TRACE(f);
    EXPECT_TRUE(f.rfind("save/", 0) == 0 || f.rfind("app/", 0) == 0) << "a file outside the save folder";
  }
  for (const char* f : {"Player-G2User.pdb", "Ann-G2User.pdb", "Zo\xC3\xAB-G2User.pdb", "Dee-G2User.pdb"})
    EXPECT_TRUE(fs::exists(save / f)) << f;
  EXPECT_FALSE(fs::exists(save / "ann-G2User.pdb"));
  EXPECT_FALSE(fs::exists(save / "Eve-G2User.pdb"));
  // Two folders up from the save folder, beyond the test's own folder, is where "..\\..\\up" leads.
  EXPECT_FALSE(fs::exists(root.parent_path() / "up-G2User.pdb"));
}

// The database an earlier build wrote: the in-game screen's record alone, without a profile.
Bytes earlierBuildsDatabase(CAppGameForm& game) {
  const uint32_t state = game.stateSize();
  Bytes record(KZF_FORM_RECORD_HEADER + state);
  wce::putBE16(record.data() + 4, 4);
  wce::putBE16(record.data() + 6, CAppGameForm::kFormId);
  std::memcpy(record.data() + 8, "frmgame", 7);
  wce::putBE16(record.data() + 18, KZFGetLanguage());
  KZFDataStream w = KZFMemoryWriter(record.data() + KZF_FORM_RECORD_HEADER, state);
  EXPECT_EQ(game.writeState(w), KZF_OK);
  reseal(record.data(), uint32_t(record.size()));
  KZDatabaseHeader h = KZNewDatabaseHeader(u"Player-G2User", storage_test::kCreator, KZMakeTypeCode("USER"), 1);
  KZDatabaseImageEntry e{kAfrm, 0, 0, record.data(), uint32_t(record.size())};
  Bytes image;
  EXPECT_EQ(KZBuildDatabaseImage(h, &e, 1, true, image), KZ_OK);
  return image;
}

TEST_F(Players, AnEarlierBuildsDatabaseOpensAsPlayerAndIsKeptAside) {
  start();
  play(GameMode::Standard, 300);
  const Bytes old = earlierBuildsDatabase(*game());
  close();
  fs::remove_all(save);
  fs::create_directories(save);
  // Cut at every write of the start that follows: the earlier build's bytes are always on disk.
  const int cuts = everyCut([&](int64_t calls) {
    SCOPED_TRACE(calls);
    for (const auto& e : fs::directory_iterator(save)) fs::remove_all(e.path());
    writeFile(save / "Player-G2User.pdb", old);
    KZSimulateStorageCrashAfter(calls);
    start();
    const bool crashed = KZStorageCrashHappened();
    KZSimulateStorageCrashAfter(-1);
    bool kept = false;
    for (const auto& e : fs::directory_iterator(save)) kept = kept || readFile(e.path()) == old;
    EXPECT_TRUE(kept);
    if (!crashed) {
      EXPECT_EQ(readFile(save / "Player-G2User.pdb.corrupt"), old);
      // The player is told that the earlier game was not taken over and where it is kept.
      const std::vector<KZStorageEvent> told = storageEvents();
      EXPECT_EQ(told.size(), 1u);
      if (!told.empty()) {
        EXPECT_EQ(told[0].kind, KZ_STORAGE_LOST);
        EXPECT_EQ(wce::hostPath(told[0].aside.c_str()), (save / "Player-G2User.pdb.corrupt").string());
      }
      EXPECT_EQ(forms(), (std::vector<uint16_t>{1190, 1010}));
      EXPECT_EQ(std::u16string(profile()->m_name), u"Player");
      Database db;
      EXPECT_TRUE(db.read(save / "Player-G2User.pdb"));
      EXPECT_EQ(db.profile().size(), CAppUserForm::kStateSize);
    }
    close();
    return crashed;
  });
  std::printf("%d starts cut short, each left the earlier build's database on disk\n", cuts);
  EXPECT_GT(cuts, 0);
}

// A profile record that does not read: the damaged copy is kept aside and the backup comes back,
// or, without a backup, a fresh profile replaces it; either way the player is told once.
TEST_F(Players, ADamagedProfileIsKeptAsideAndItsBackupOrAFreshOneReplacesIt) {
  start();
  profile()->countGemsMatched(7);
  app->saveCurrentUser();  // the copy that becomes the backup
  profile()->countPrism();
  stop();
  const fs::path file = save / "Player-G2User.pdb";
  ASSERT_TRUE(fs::exists(fs::path(file.string() + ".bak")));
  Database db;
  ASSERT_TRUE(db.read(file));
  auto* record = const_cast<KZDatabaseImageEntry*>(db.find(kAfrm, 0));
  ASSERT_NE(record, nullptr);
  const_cast<uint8_t*>(record->data)[record->size - 5] ^= 0x10;

  for (bool backup : {true, false}) {
    SCOPED_TRACE(backup ? "with its backup" : "without a backup");
    for (const auto& e : fs::directory_iterator(save))
      if (e.path().extension() == ".corrupt") fs::remove(e.path());
    if (!backup) fs::remove(fs::path(file.string() + ".bak"));
    db.write(file);
    const Bytes damaged = readFile(file);
    start();
    EXPECT_EQ(readFile(fs::path(file.string() + ".corrupt")), damaged);
    EXPECT_EQ(std::u16string(profile()->m_name), u"Player");
    EXPECT_EQ(profile()->m_gemsMatched, backup ? 7u : 0u);
    EXPECT_EQ(profile()->m_prismsMade, 0u);
    const std::vector<KZStorageEvent> told = storageEvents();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, backup ? KZ_STORAGE_RESTORED : KZ_STORAGE_LOST);
    EXPECT_EQ(wce::hostPath(told[0].path.c_str()), file.string());
    // The profile that came back is the one saved from now on.
    stop();
    Database saved;
    ASSERT_TRUE(saved.read(file));
    ASSERT_EQ(saved.profile().size(), CAppUserForm::kStateSize);
    EXPECT_EQ(wce::getBE32(saved.profile().data() + 78), backup ? 7u : 0u);
  }
}

TEST_F(Players, ASaveCutAtAnyWriteLeavesTheOldProfileOrTheNew) {
  start();
  profile()->countGemsMatched(1000);
  stop();
  const int cuts = everyCut([&](int64_t calls) {
    SCOPED_TRACE(calls);
    start();
    EXPECT_EQ(profile()->m_gemsMatched, 1000u);
    profile()->countGemsMatched(5);
    KZSimulateStorageCrashAfter(calls);
    app->saveCurrentUser();
    const bool crashed = KZStorageCrashHappened();
    KZSimulateStorageCrashAfter(-1);
    close();
    start();
    const uint32_t gems = profile()->m_gemsMatched;
    EXPECT_TRUE(gems == 1000u || gems == 1005u) << gems;
    if (!crashed) {
      EXPECT_EQ(gems, 1005u);
    }
    // Back to the old profile for the next cut.
    profile()->m_gemsMatched = 1000;
    app->saveCurrentUser();
    close();
    return crashed;
  });
  std::printf("%d saves cut short, each left the old profile or the new\n", cuts);
  EXPECT_GT(cuts, 0);
}

// A Standard and a Timed game are left in turn (as the game menu's "main menu" leaves a game),
// the player is saved, and after a restart both saved games are there, byte for byte, and each
// plays on.
TEST_F(Players, SavedGamesOfTwoModesComeBackWithTheProfile) {
  start();
  wce::srand(5);
  play(GameMode::Standard, 500);
  app->saveGameInProgress();
  // The puzzle mode keeps none.
  game()->m_level.m_mode = GameMode::Puzzle;
  app->saveGameInProgress();
  wce::srand(6);
  play(GameMode::Timed, 500);
  app->saveGameInProgress();
  const Bytes standard(profile()->savedGame(0), profile()->savedGame(0) + profile()->savedGameSize(0));
  const Bytes timed(profile()->savedGame(1), profile()->savedGame(1) + profile()->savedGameSize(1));
  ASSERT_FALSE(standard.empty());
  ASSERT_FALSE(timed.empty());
  EXPECT_FALSE(profile()->hasSavedGame(2));
  stop();

  Database db;
  ASSERT_TRUE(db.read(save / "Player-G2User.pdb"));
  EXPECT_EQ(db.find(kApsv, 0)->size, 6 + standard.size());
  EXPECT_EQ(db.find(kApsv, 1)->size, 6 + timed.size());

  start();
  ASSERT_EQ(Bytes(profile()->savedGame(0), profile()->savedGame(0) + profile()->savedGameSize(0)), standard);
  ASSERT_EQ(Bytes(profile()->savedGame(1), profile()->savedGame(1) + profile()->savedGameSize(1)), timed);
  for (uint32_t mode : {0u, 1u}) {
    SCOPED_TRACE(mode);
    EXPECT_GE(profile()->restoreGame(mode, *game(), 1), 0);
    EXPECT_EQ(game()->m_level.m_mode, GameMode(mode));
    EXPECT_FALSE(profile()->hasSavedGame(mode));
    for (int i = 0; i < 50; ++i) game()->onUpdate();
  }
}

// What a damaged saved-game record costs: that mode's game, never the profile or another game.
TEST_F(Players, ADamagedSavedGameLosesThatGameOnly) {
  start();
  wce::srand(5);
  play(GameMode::Standard, 300);
  app->saveGameInProgress();
  play(GameMode::Endless, 300);
  app->saveGameInProgress();
  profile()->countPrism();
  stop();
  Database good;
  ASSERT_TRUE(good.read(save / "Player-G2User.pdb"));
  struct Case {
    const char* name;
    void (*damage)(Bytes& record);
  } cases[] = {
      {"one byte flipped", [](Bytes& r) { r[40] ^= 0x01; }},
      {"cut short, resealed", [](Bytes& r) { r.resize(r.size() - 1), reseal(r.data(), uint32_t(r.size())); }},
      {"under 6 bytes", [](Bytes& r) { r.resize(5); }},
      {"a size beyond the record, resealed", [](Bytes& r) { r[4] = 0x7F, reseal(r.data(), uint32_t(r.size())); }},
      {"gone", [](Bytes& r) { r.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Database db = good;
    Bytes record;
    for (auto it = db.entries.begin(); it != db.entries.end(); ++it)
      if (it->type == kApsv && it->id == 3) {
        record.assign(it->data, it->data + it->size);
        c.damage(record);
        if (record.empty()) {
          db.entries.erase(it);
        } else {
          it->data = record.data();
          it->size = uint32_t(record.size());
        }
        break;
      }
    db.write(save / "Player-G2User.pdb");
    start();
    EXPECT_EQ(forms(), (std::vector<uint16_t>{1190, 1010}));
    EXPECT_EQ(profile()->m_prismsMade, 1u);
    EXPECT_TRUE(profile()->hasSavedGame(0));
    EXPECT_FALSE(profile()->hasSavedGame(3));
    close();
  }
}

}  // namespace
