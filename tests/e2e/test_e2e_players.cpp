// The whole program, headless, and the player's profile: a Standard game and a Timed game played,
// each left for the other (as the game menu and the choose-game screen would leave them) and the
// program stopped and started again between them: the best score, the play time and the gems
// matched grow and come back, and both games come back, as the profile's saved games and as the
// game left open; and the board's background shows at 60, 80 and 100 % opacity, three different
// pictures, none of them transparent.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "byte_order.h"
#include "e2e_support.h"
#include "kz_database.h"
#include "kz_settings.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr KZTypeCode kAfrm = KZMakeTypeCode("Afrm");
constexpr KZTypeCode kApsv = KZMakeTypeCode("apSV");
constexpr uint32_t kProfileState = 212;
constexpr uint32_t kRecordHeader = 20;
// The profile's chosen game, in its state.
constexpr size_t kModeAt = 44;

// The player's database as the program left it.
struct PlayerDatabase {
  Bytes file;
  KZDatabaseHeader header{};
  std::vector<KZDatabaseImageEntry> entries;

  bool read(const e2e::fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    entries.clear();
    return KZParseDatabaseImage(file.data(), file.size(), true, header, entries) == KZ_OK;
  }
  static bool isForm(const KZDatabaseImageEntry& e, uint16_t id) {
    return e.type == kAfrm && e.size >= kRecordHeader && wce::getBE16(e.data + 6) == id;
  }
  const KZDatabaseImageEntry* form(uint16_t id) const {
    for (const KZDatabaseImageEntry& e : entries)
      if (isForm(e, id)) return &e;
    return nullptr;
  }
  // The profile's own 212 bytes end its record.
  const uint8_t* profile() const {
    const KZDatabaseImageEntry* e = form(1190);
    return e && e->size >= kRecordHeader + kProfileState ? e->data + e->size - kProfileState : nullptr;
  }
  Bytes profileBytes() const { return profile() ? Bytes(profile(), profile() + kProfileState) : Bytes(); }
  uint32_t bestScore() const { return wce::getBE32(profile() + 68); }
  uint32_t playTime() const { return wce::getBE32(profile() + 72); }
  uint32_t gemsMatched() const { return wce::getBE32(profile() + 78); }
  // The game's mode: after the record's header (20), the form's part (13), the slide-in and
  // screen mode (3), the level's number (2) and clock (4).
  uint32_t gameMode() const { return wce::getBE32(form(1010)->data + 42); }
  // The in-game screen's state as the profile keeps a saved game: its record after the header.
  Bytes gameState() const { return Bytes(form(1010)->data + kRecordHeader, form(1010)->data + form(1010)->size); }
  // The saved game of a mode, as its record holds it after the checksum and the size; empty when
  // the record says none (or there is no record).
  Bytes savedGame(uint16_t mode) const {
    for (const KZDatabaseImageEntry& e : entries)
      if (e.type == kApsv && e.id == mode && e.size >= 6 && wce::getBE16(e.data + 4) == e.size - 6)
        return Bytes(e.data + 6, e.data + e.size);
    return {};
  }

  // Written back with `change` applied to a copy of each record (and the record's checksum put
  // back), leaving out the records it empties.
  void rewrite(const e2e::fs::path& path, const std::function<void(const KZDatabaseImageEntry&, Bytes&)>& change) {
    std::vector<Bytes> records(entries.size());
    std::vector<KZDatabaseImageEntry> kept;
    for (size_t i = 0; i < entries.size(); ++i) {
      Bytes& r = records[i];
      r.assign(entries[i].data, entries[i].data + entries[i].size);
      change(entries[i], r);
      if (r.empty()) continue;
      wce::putBE32(r.data(), KZComputeRecordChecksum(r.data(), uint32_t(r.size())));
      KZDatabaseImageEntry e = entries[i];
      e.data = r.data();
      e.size = uint32_t(r.size());
      kept.push_back(e);
    }
    Bytes out;
    ASSERT_EQ(KZBuildDatabaseImage(header, kept.data(), kept.size(), true, out), KZ_OK);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  }
  // The profile changed as a settings screen would have changed it, and the in-game screen left
  // out, so that the next start opens a new game.
  void changeProfile(const e2e::fs::path& path, size_t at, const Bytes& bytes) {
    rewrite(path, [&](const KZDatabaseImageEntry& e, Bytes& r) {
      if (isForm(e, 1010)) r.clear();
      if (isForm(e, 1190)) std::copy(bytes.begin(), bytes.end(), r.end() - long(kProfileState) + long(at));
    });
  }
  // What the game menu's "main menu" and then the choose-game screen would do to the files (no
  // menu or choose-game screen is built): the game in progress becomes the profile's saved game of
  // its mode, no game stays open, and the chosen game becomes `next`. The saved game's bytes.
  Bytes leaveGameFor(const e2e::fs::path& path, uint32_t next) {
    const uint16_t mode = uint16_t(gameMode());
    const Bytes state = gameState();
    Bytes saved(6 + state.size());
    wce::putBE16(saved.data() + 4, uint16_t(state.size()));
    std::copy(state.begin(), state.end(), saved.begin() + 6);
    rewrite(path, [&](const KZDatabaseImageEntry& e, Bytes& r) {
      if (isForm(e, 1010)) r.clear();
      if (isForm(e, 1190)) wce::putBE32(r.data() + r.size() - kProfileState + kModeAt, next);
      if (e.type == kApsv && e.id == mode) r = saved;
    });
    return state;
  }
};

class Players : public e2e::Program {
 protected:
  e2e::fs::path database(const std::string& profile = "player") { return root / profile / "data" / "Player-G2User.pdb"; }
  // A copy of one data folder under another name.
  void copyProfile(const std::string& from, const std::string& to) {
    e2e::fs::remove_all(root / to);
    e2e::fs::copy(root / from, root / to, e2e::fs::copy_options::recursive);
  }
};

TEST_F(Players, TheProfileAndBothGamesComeBackAcrossRestartsAndModes) {
  std::vector<std::string> play = {"wait 4000"};
  for (const std::string& l : e2e::boardSwaps(60, 0)) play.push_back(l);
  play.push_back("quit");
  ASSERT_EQ(run("standard", play), 0);
  PlayerDatabase first;
  ASSERT_TRUE(first.read(database()));
  ASSERT_NE(first.profile(), nullptr);
  ASSERT_NE(first.form(1010), nullptr);
  EXPECT_EQ(first.gameMode(), 0u);
  EXPECT_GT(first.bestScore(), 0u);
  EXPECT_GT(first.gemsMatched(), 0u);
  EXPECT_GE(first.playTime(), 100u);  // most of the 160 s played
  std::printf("after Standard: best score %u, play time %u s, gems matched %u, game %zu bytes\n",
              unsigned(first.bestScore()), unsigned(first.playTime()), unsigned(first.gemsMatched()),
              first.gameState().size());

  // Started and stopped again: the restored game waited, paused, and the profile is unchanged.
  ASSERT_EQ(run("restart", {"wait 3000", "quit"}, "240x320", "player", true), 0);
  PlayerDatabase second;
  ASSERT_TRUE(second.read(database()));
  EXPECT_EQ(second.profileBytes(), first.profileBytes());
  ASSERT_NE(second.form(1010), nullptr);
  EXPECT_EQ(second.gameState().size(), first.gameState().size());

  // The Standard game is left for a Timed one: the next start plays a Timed game, whose
  // statistics join the Standard game's, and the Standard game stays saved.
  const Bytes standard = second.leaveGameFor(database(), 1);
  std::vector<std::string> timed = {"wait 4000"};
  for (const std::string& l : e2e::boardSwaps(20, 60)) timed.push_back(l);
  timed.push_back("quit");
  ASSERT_EQ(run("timed", timed, "240x320", "player", true), 0);
  PlayerDatabase third;
  ASSERT_TRUE(third.read(database()));
  ASSERT_NE(third.form(1010), nullptr);
  EXPECT_EQ(third.gameMode(), 1u);
  EXPECT_GE(third.bestScore(), first.bestScore());
  EXPECT_GT(third.gemsMatched(), first.gemsMatched());
  EXPECT_GT(third.playTime(), first.playTime());
  EXPECT_EQ(third.savedGame(0), standard);
  std::printf("after Timed: best score %u, play time %u s, gems matched %u, game %zu bytes, saved Standard game %zu bytes\n",
              unsigned(third.bestScore()), unsigned(third.playTime()), unsigned(third.gemsMatched()),
              third.gameState().size(), third.savedGame(0).size());

  // Started and stopped again: the Timed game comes back open, the Standard one saved.
  ASSERT_EQ(run("timed-again", {"wait 1000", "quit"}, "240x320", "player", true), 0);
  PlayerDatabase fourth;
  ASSERT_TRUE(fourth.read(database()));
  ASSERT_NE(fourth.form(1010), nullptr);
  EXPECT_EQ(fourth.gameMode(), 1u);
  EXPECT_EQ(fourth.gameState().size(), third.gameState().size());
  EXPECT_EQ(fourth.profileBytes(), third.profileBytes());
  EXPECT_EQ(fourth.savedGame(0), standard);

  // The Timed game is left too, for Standard: a start and a stop keep both saved games, byte for
  // byte, beside the new Standard game.
  const Bytes timedGame = fourth.leaveGameFor(database(), 0);
  ASSERT_EQ(run("both", {"wait 1000", "quit"}, "240x320", "player", true), 0);
  PlayerDatabase fifth;
  ASSERT_TRUE(fifth.read(database()));
  ASSERT_NE(fifth.form(1010), nullptr);
  EXPECT_EQ(fifth.gameMode(), 0u);
  EXPECT_EQ(fifth.savedGame(0), standard);
  EXPECT_EQ(fifth.savedGame(1), timedGame);
  EXPECT_EQ(fifth.bestScore(), third.bestScore());
  EXPECT_EQ(fifth.gemsMatched(), third.gemsMatched());
  EXPECT_GE(fifth.playTime(), third.playTime());
  for (uint16_t mode = 2; mode < 9; ++mode) EXPECT_TRUE(fifth.savedGame(mode).empty()) << mode;
}

TEST_F(Players, TheBoardBackgroundShowsAtEveryOpacity) {
  ASSERT_EQ(run("first", {"wait 500", "quit"}), 0);
  PlayerDatabase db;
  ASSERT_TRUE(db.read(database()));
  struct Shot {
    std::string name;
    uint8_t stored;  // percent - 60
    e2e::Picture before, after;
  } shots[] = {{"o60", 0, {}, {}}, {"o80", 20, {}, {}}, {"o100", 40, {}, {}}};
  for (Shot& s : shots) {
    copyProfile("player", s.name);
    db.changeProfile(database(s.name), 36, {s.stored});
    // While the board slides in from the right (after the load screen), and once it is in place.
    ASSERT_EQ(run(s.name, {"wait 3100", "screenshot " + file(s.name + "-before.png"), "wait 1200",
                           "screenshot " + file(s.name + "-after.png"), "quit"},
                  "240x320", s.name, true),
              0);
    s.before = readPng(file(s.name + "-before.png"));
    s.after = readPng(file(s.name + "-after.png"));
    ASSERT_EQ(s.after.width, 240);
  }
  // The frame's top-left corner piece, left of and above the first cell (the board's background
  // begins at (17, 40) and its cells at (27, 50) in this mode): before the board has slid in,
  // only the backdrop shows there.
  int distinct = 0;
  for (int y = 40; y < 50; ++y)
    for (int x = 17; x < 27; ++x) {
      const uint32_t p60 = e2e::pixel(shots[0].after, x, y), p80 = e2e::pixel(shots[1].after, x, y),
                     p100 = e2e::pixel(shots[2].after, x, y);
      const uint32_t backdrop = e2e::pixel(shots[2].before, x, y);
      EXPECT_EQ(backdrop, e2e::pixel(shots[0].before, x, y));
      if (p60 != p80 && p80 != p100 && p60 != p100 && p60 != backdrop && p80 != backdrop && p100 != backdrop) {
        if (distinct == 0)
          std::printf("at (%d, %d): backdrop %06x, 60 %% %06x, 80 %% %06x, 100 %% %06x\n", x, y, unsigned(backdrop),
                      unsigned(p60), unsigned(p80), unsigned(p100));
        ++distinct;
      }
    }
  std::printf("%d of 100 pixels of the corner piece differ at each opacity and from the backdrop\n", distinct);
  EXPECT_GT(distinct, 0);
}

}  // namespace
