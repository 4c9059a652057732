// The whole program, headless, and the player's profile: a Standard game played and the program
// stopped and started again brings back the best score, the play time and the gems matched with
// the game; a profile whose chosen game is Timed starts a Timed game, whose statistics add to the
// same profile; and the board's background shows at 60, 80 and 100 % opacity, three different
// pictures, none of them transparent.
#include <cstring>
#include <string>
#include <vector>

#include "byte_order.h"
#include "e2e_support.h"
#include "kz_database.h"
#include "kz_settings.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr KZTypeCode kAfrm = KZMakeTypeCode("Afrm");
constexpr uint32_t kProfileState = 212;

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
  const KZDatabaseImageEntry* form(uint16_t id) const {
    for (const KZDatabaseImageEntry& e : entries)
      if (e.type == kAfrm && e.size >= 20 && wce::getBE16(e.data + 6) == id) return &e;
    return nullptr;
  }
  // The profile's own 212 bytes end its record.
  const uint8_t* profile() const {
    const KZDatabaseImageEntry* e = form(1190);
    return e && e->size >= 20 + kProfileState ? e->data + e->size - kProfileState : nullptr;
  }
  uint32_t bestScore() const { return wce::getBE32(profile() + 68); }
  uint32_t playTime() const { return wce::getBE32(profile() + 72); }
  uint32_t gemsMatched() const { return wce::getBE32(profile() + 78); }
  // The game's mode: after the record's header (20), the form's part (13), the slide-in and
  // screen mode (3), the level's number (2) and clock (4).
  uint32_t gameMode() const { return wce::getBE32(form(1010)->data + 42); }

  // The profile changed as a screen would have changed it, and the in-game screen left out, so
  // that the next start opens a new game; written back with the record's checksum.
  void rewrite(const e2e::fs::path& path, size_t at, const Bytes& bytes) {
    std::vector<KZDatabaseImageEntry> kept;
    Bytes record;
    for (const KZDatabaseImageEntry& e : entries) {
      if (e.type == kAfrm && wce::getBE16(e.data + 6) == 1010) continue;
      if (e.type == kAfrm && wce::getBE16(e.data + 6) == 1190) {
        record.assign(e.data, e.data + e.size);
        std::copy(bytes.begin(), bytes.end(), record.end() - long(kProfileState) + long(at));
        wce::putBE32(record.data(), KZComputeRecordChecksum(record.data(), uint32_t(record.size())));
        KZDatabaseImageEntry changed = e;
        changed.data = record.data();
        kept.push_back(changed);
        continue;
      }
      kept.push_back(e);
    }
    Bytes out;
    ASSERT_EQ(KZBuildDatabaseImage(header, kept.data(), kept.size(), true, out), KZ_OK);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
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

TEST_F(Players, TheProfileAndItsGamesComeBackAcrossRestartsAndModes) {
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

  // Started and stopped again: the restored game waited, paused, and the profile is unchanged.
  ASSERT_EQ(run("restart", {"wait 3000", "quit"}, "240x320", "player", true), 0);
  PlayerDatabase second;
  ASSERT_TRUE(second.read(database()));
  ASSERT_NE(second.profile(), nullptr);
  EXPECT_TRUE(std::equal(first.profile(), first.profile() + kProfileState, second.profile()));
  ASSERT_NE(second.form(1010), nullptr);
  EXPECT_EQ(second.form(1010)->size, first.form(1010)->size);

  // The profile's chosen game becomes Timed (as the choose-game screen would set it) with no game
  // open: the next start plays a Timed game, and its statistics join the Standard game's.
  second.rewrite(database(), 44, {0, 0, 0, 1});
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

  ASSERT_EQ(run("timed-again", {"wait 1000", "quit"}, "240x320", "player", true), 0);
  PlayerDatabase fourth;
  ASSERT_TRUE(fourth.read(database()));
  ASSERT_NE(fourth.form(1010), nullptr);
  EXPECT_EQ(fourth.gameMode(), 1u);
  EXPECT_TRUE(std::equal(third.profile(), third.profile() + kProfileState, fourth.profile()));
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
    db.rewrite(database(s.name), 36, {s.stored});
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
