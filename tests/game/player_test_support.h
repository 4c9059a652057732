// Helpers for the player tests: the forms of the profile and the in-game screen from memory, the
// two on a real form stack, and the game's application object with its real UI, preferences and
// settings file over a temporary save folder (see storage_test_support.h), started and stopped as
// the program's start-up and shutdown do for the players; a profile with a distinct value in
// every field; and the player databases read back as the files hold them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../core/storage_test_support.h"
#include "../framework/form_test_support.h"
#include "app_application.h"
#include "app_form_game.h"
#include "app_form_user.h"
#include "app_preferences.h"
#include "byte_order.h"
#include "game_harness.h"
#include "kz_app_shell.h"
#include "kz_database.h"
#include "kz_settings.h"
#include "kz_stored_file.h"
#include "kzf_data_stream.h"
#include "wce_system.h"

namespace player_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr KZTypeCode kAfrm = KZMakeTypeCode("Afrm");
constexpr KZTypeCode kApsv = KZMakeTypeCode("apSV");

// A profile with a distinct value in every field (the reserved ones included), and the 212
// bytes it stores.
inline void fillDistinct(CAppUserForm& p) {
  const char16_t name[11] = {u'Z', u'o', u'\u00EB', u'-', u'1', u'2', u'3', u'4', u'5', u'6', 0};
  std::copy(name, name + 11, p.m_name);
  uint8_t v = 1;
  for (uint8_t& f : p.m_tipFlags) f = v++;
  uint8_t* const bytes[] = {
      reinterpret_cast<uint8_t*>(&p.m_tip8Count), reinterpret_cast<uint8_t*>(&p.m_tip9Count), &p.m_plainUnlocked,
      &p.m_rapidUnlocked, &p.m_hazardUnlocked, &p.m_puzzleMixUnlocked, &p.m_reserved1, &p.m_hintsOn,
      &p.m_indicatorsShown, &p.m_helpSeen};
  for (uint8_t* b : bytes) *b = v++;
  p.m_boardOpacity = 33;
  p.m_reserved2 = 0x41;
  p.m_reserved3 = 0x42;
  p.m_twelveHourClock = 0x43;
  p.m_batteryAsNumber = 0x44;
  p.m_screensaverStyle = 2;
  p.m_reserved4[0] = 0x45;
  p.m_reserved4[1] = 0x46;
  p.m_gameMode = 7;
  p.m_resumeRequested = 0x47;
  p.m_transitionStyle = 0x48;
  p.m_screensaverSilent = 0x49;
  for (uint32_t i = 0; i < 4; ++i) p.m_reservedWords[i] = 0x50515253u + i;
  p.m_firstVisitShown = 0x54;
  p.m_bestScore = 0x01020304;
  p.m_playTime = 0x05060708;
  p.m_puzzlesSolved = 0x090A;
  p.m_gemsMatched = 0x0B0C0D0E;
  p.m_bestCascade = 0x0F10;
  p.m_bestMovePoints = 0x11121314;
  p.m_blastGemsMade = 0x15161718;
  p.m_prismsMade = 0x191A1B1C;
  for (uint32_t m = 0; m < 9; ++m) p.m_bestLevel[m] = int16_t(0x0100 + m);
  for (int planet = 0; planet < 16; ++planet) {
    p.m_planetVisited[planet] = uint8_t(0x60 + planet);
    for (int z = 0; z < 5; ++z) p.m_puzzleSolved[planet][z] = uint8_t(0x80 + planet * 5 + z);
  }
  p.m_currentPlanet = 14;
  p.m_currentPuzzle = 3;
}

// The profile's state (its own 212 bytes) as a memory stream writes it.
inline Bytes profileState(CAppUserForm& p) {
  KZFDataStream m = KZFMeasuringStream();
  EXPECT_EQ(p.serializeState(m), KZF_OK);
  Bytes b(m.position);
  KZFDataStream w = KZFMemoryWriter(b.data(), uint32_t(b.size()));
  EXPECT_EQ(p.serializeState(w), KZF_OK);
  return b;
}

// A database file's entries, as the file holds them.
struct Database {
  KZDatabaseHeader header{};
  Bytes image;
  std::vector<KZDatabaseImageEntry> entries;
  bool read(const fs::path& file) {
    image = storage_test::readFile(file);
    entries.clear();
    return !image.empty() && KZParseDatabaseImage(image.data(), image.size(), true, header, entries) == KZ_OK;
  }
  const KZDatabaseImageEntry* find(KZTypeCode type, uint16_t id) const {
    for (const KZDatabaseImageEntry& e : entries)
      if (e.type == type && e.id == id) return &e;
    return nullptr;
  }
  size_t count(KZTypeCode type) const {
    size_t n = 0;
    for (const KZDatabaseImageEntry& e : entries) n += e.type == type ? 1 : 0;
    return n;
  }
  // The profile's 212 bytes: the last bytes of 'Afrm' record 0.
  Bytes profile() const {
    const KZDatabaseImageEntry* e = find(kAfrm, 0);
    if (!e || e->size < CAppUserForm::kStateSize) return {};
    return Bytes(e->data + e->size - CAppUserForm::kStateSize, e->data + e->size);
  }
  void write(const fs::path& file) const {
    Bytes out;
    ASSERT_EQ(KZBuildDatabaseImage(header, entries.data(), entries.size(), true, out), KZ_OK);
    storage_test::writeFile(file, out);
  }
};

// Puts the record checksum of an edited record back, big-endian in its first four bytes.
inline void reseal(uint8_t* record, uint32_t size) {
  wce::putBE32(record, KZComputeRecordChecksum(record, size));
}

// While it lives: the harness's layout table, and the forms of the in-game screen and the profile
// served from memory (with whatever else a test adds to `source`).
struct MemoryForms {
  MemoryForms() : previousLayout(kzfLayout) {
    kzfLayout = harnessLayoutTable();
    KZDestroyResourceManager();
    source = new form_test::MemorySource();
    KZCreateResourceManager()->addSource(std::unique_ptr<CKZResourceSource>(source));
    source->items[{KZF_FORM_RESOURCE, CAppGameForm::kFormId}] = form_test::fullScreenForm();
    source->items[{KZF_FORM_RESOURCE, CAppUserForm::kFormId}] = form_test::fullScreenForm();
  }
  ~MemoryForms() {
    KZDestroyResourceManager();
    kzfLayout = previousLayout;
  }
  MemoryForms(const MemoryForms&) = delete;
  MemoryForms& operator=(const MemoryForms&) = delete;
  const int16_t* previousLayout;
  form_test::MemorySource* source = nullptr;
};

// The profile and an in-game screen above it on the real form stack of a 240 x 320 screen, under
// the harness's application (which records the questions and messages it is asked for).
struct ScreensTest : ::testing::Test {
  std::unique_ptr<MemoryForms> memoryForms;
  CHarnessApp app;
  form_test::Graphics* graphics = nullptr;  // the application's
  CKZFUI* ui = nullptr;  // the application's
  CAppUserForm* profile = nullptr;
  CAppGameForm* game = nullptr;

  void SetUp() override {
    memoryForms = std::make_unique<MemoryForms>();
    graphics = new form_test::Graphics();
    graphics->width = 240;
    graphics->height = 320;
    graphics->setParent(&app);
    app.m_pGraphics.reset(graphics);
    app.m_closeKeepsRunning = 1;
    ui = new CKZFUI(&app);
    app.m_pUI.reset(ui);
    ASSERT_EQ(ui->init(), 0);
    profile = new CAppUserForm();
    ASSERT_EQ(ui->getFormHandler()->pushForm(CAppUserForm::kFormId, std::unique_ptr<CKZFForm>(profile), 0), 0);
    game = new CAppGameForm();
    ASSERT_EQ(ui->getFormHandler()->pushForm(CAppGameForm::kFormId, std::unique_ptr<CKZFForm>(game), 0), 0);
  }
  void TearDown() override {
    app.m_pUI.reset();
    app.m_pGraphics.reset();
    memoryForms.reset();
  }
};

// The game's application over a temporary save folder, with the players' part of its start-up
// and shutdown; no graphics, fonts or sound.
class PlayerTest : public storage_test::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    previousCreator = KZGetConfiguration()->creatorCode;
    KZGetConfiguration()->creatorCode = storage_test::kCreator;
    memoryForms = std::make_unique<MemoryForms>();
  }
  void TearDown() override {
    if (app) close();
    memoryForms.reset();
    KZGetConfiguration()->creatorCode = previousCreator;
    StorageTest::TearDown();
  }

  // The application with its UI and the settings file open, before the players start.
  void open() {
    ASSERT_EQ(KZOpenSettingsAs(u"Glintfall2", 1, storage_test::kCreator), KZ_OK);
    app = std::make_unique<CAppApplication>();
    ASSERT_EQ(app->registerClasses(), KZF_OK);
    auto graphics = std::make_unique<form_test::Graphics>();
    graphics->setParent(app.get());
    app->m_pGraphics = std::move(graphics);
    app->m_pUI = std::make_unique<CKZFUI>(app.get());
    ASSERT_EQ(app->m_pUI->init(), 0);
    app->m_closeKeepsRunning = 1;
  }
  // The players' part of a start: preferences, the player list and the screens.
  void start() {
    open();
    ASSERT_EQ(app->startPlayers(), KZF_OK);
  }
  // The application goes without saving anything.
  void close() {
    app->m_pUI.reset();
    app->m_pGraphics.reset();
    app->m_pPreferences.reset();
    app.reset();
    (void)KZCloseSettings();  // the test decides what it reads back
    // The run is over: the next start knows nothing of this one's files.
    KZForgetStoredFiles();
  }
  // The players' part of a stop: the player and the preferences saved, the settings written.
  void stop() {
    app->stopPlayers();
    close();
  }

  CKZFFormHandler& stack() { return *app->getFormHandler(); }
  CAppUserForm* profile() { return app->findUserForm(); }
  CAppGameForm* game() { return app->findGameForm(); }
  CAppPreferences& prefs() { return *app->getPreferences(); }
  // The form ids from the bottom of the stack up.
  std::vector<uint16_t> forms() {
    std::vector<uint16_t> ids;
    for (KZFFormNode* n = stack().getBottom(); n; n = n->above) ids.push_back(n->form->m_id);
    return ids;
  }
  // Every file under the test's root, by path relative to it.
  std::vector<std::string> files() {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).string());
    return out;
  }
  // A game of `mode` played for `frames` frames; the frame time is the metrics' (one tick).
  void play(GameMode mode, int frames) {
    CAppGameForm* g = game();
    ASSERT_NE(g, nullptr);
    profile()->setGameMode(mode);
    g->startNewGame();
    for (int i = 0; i < frames; ++i) g->onUpdate();
  }

  std::unique_ptr<MemoryForms> memoryForms;
  std::unique_ptr<CAppApplication> app;
  uint32_t previousCreator = 0;
};

}  // namespace player_test
