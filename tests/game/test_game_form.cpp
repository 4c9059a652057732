// The in-game screen: a standard game started, slid in and played by keys and pen; pause and its
// veil; the saved game written, read and written again to the same bytes, refused cleanly when
// damaged, and moved to the new layout when read in another screen mode.
#include <gtest/gtest.h>

#include <vector>

#include "../framework/form_test_support.h"
#include "app_form_game.h"
#include "app_form_user.h"
#include "game_fakes.h"
#include "kzf_data_stream.h"
#include "kzf_metrics.h"
#include "player_test_support.h"
#include "wce_system.h"

namespace {

using form_test::Bytes;

struct GameFormTest : player_test::ScreensTest {
  fakes::Canvas canvas;
  CAppGameForm*& form = game;

  void SetUp() override {
    ScreensTest::SetUp();
    app.m_pCanvas = &canvas;
    wce::srand(7);
    form->startNewGame();
  }
  // Updates until the board slid in and rests.
  void settle() {
    for (int i = 0; i < 5000 && (form->m_sliding || form->m_level.m_board.m_state != BoardState::Idle); ++i)
      form->onUpdate();
    ASSERT_FALSE(form->m_sliding);
    ASSERT_EQ(form->m_level.m_board.m_state, BoardState::Idle);
  }
  Bytes store(CAppGameForm& f) {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t size = 0;
    EXPECT_EQ(KZFStoreState(f, bytes, size), KZF_OK);
    return Bytes(bytes.get(), bytes.get() + size);
  }
  KZFResult load(CAppGameForm& f, const Bytes& b) {
    return KZFLoadState(f, b.data(), uint32_t(b.size()));
  }
  CAppGameForm* second() {
    auto* f = new CAppGameForm();
    EXPECT_EQ(ui->getFormHandler()->pushForm(1010, std::unique_ptr<CKZFForm>(f), 0), 0);
    return f;
  }
};

TEST_F(GameFormTest, NewGameSlidesInThenTakesKeys) {
  EXPECT_TRUE(form->m_sliding);
  EXPECT_EQ(form->menuForState(), 0);
  settle();
  EXPECT_EQ(form->m_level.m_board.m_gemCount, 64);
  KZFKeyEvent right{39, 0, 1};
  form->onKey(&right);
  EXPECT_EQ(form->m_cursorShown, 1);
  EXPECT_EQ(form->m_level.m_board.m_cursorColumn, 1);
  KZFKeyEvent other{65, 0, 0};
  EXPECT_EQ(form->onKey(&other), KZF_NOT_HANDLED);
}

TEST_F(GameFormTest, PauseVeilsAndAMappedKeyResumes) {
  settle();
  form->setAppActive(0);
  EXPECT_EQ(form->m_paused, 1);
  EXPECT_EQ(form->menuForState(), 12);
  canvas.blobs.clear();
  form->onDraw();
  // Standard: the board stays visible under the veil, the pause panel over it.
  ASSERT_FALSE(canvas.blobs.empty());
  EXPECT_EQ(canvas.blobs.back().id, CAppGameForm::kPausePanel);
  EXPECT_GT(canvas.blobs.size(), 1u);

  KZFKeyEvent letter{65, 0, 0};
  EXPECT_EQ(form->onKey(&letter), KZF_HANDLED);  // consumed, still paused
  EXPECT_EQ(form->m_paused, 1);
  KZFKeyEvent enter{13, 0, 1};
  form->onKey(&enter);
  EXPECT_EQ(form->m_paused, 0);

  // Timed: neither board nor effects are drawn while the clock is stopped.
  wce::srand(3);
  profile->setGameMode(GameMode::Timed);
  form->startNewGame();
  settle();
  form->setPaused(1);
  canvas.blobs.clear();
  form->onDraw();
  ASSERT_EQ(canvas.blobs.size(), 1u);
  EXPECT_EQ(canvas.blobs[0].id, CAppGameForm::kPausePanel);
}

TEST_F(GameFormTest, SavedGameRoundTripsToTheSameBytes) {
  settle();
  form->m_level.m_board.selectCell(3, 4, false);
  Bytes first = store(*form);
  ASSERT_GT(first.size(), 400u);
  EXPECT_EQ(first[0], 0);  // not sliding
  CAppGameForm* g = second();
  ASSERT_EQ(load(*g, first), KZF_OK);
  EXPECT_EQ(store(*g), first);
  EXPECT_EQ(g->m_level.m_score, form->m_level.m_score);
  EXPECT_EQ(g->m_level.m_board.m_cursorColumn, 3);
  for (int i = 0; i < CBoard::kCells; ++i)
    ASSERT_EQ(g->m_level.m_board.m_snapshot[i], form->m_level.m_board.m_snapshot[i]) << i;
}

TEST_F(GameFormTest, GameSavedDuringTheSlideSlidesInAgain) {
  for (int i = 0; i < 5; ++i) form->onUpdate();
  ASSERT_TRUE(form->m_sliding);
  Bytes b = store(*form);
  CAppGameForm* g = second();
  ASSERT_EQ(load(*g, b), KZF_OK);
  EXPECT_TRUE(g->m_sliding);
  EXPECT_EQ(g->m_slideX, app.xToUnits(263));
}

TEST_F(GameFormTest, GameReadInAnotherScreenModeMovesEveryGemToItsCell) {
  settle();
  Bytes b = store(*form);
  // Saved in the 800 x 480 mode, with gems placed for it.
  b[1] = 0;
  b[2] = 91;
  CAppGameForm* g = second();
  ASSERT_EQ(load(*g, b), KZF_OK);
  EXPECT_EQ(g->m_screenMode, 70);  // the graphics port's mode
  for (int c = 0; c < 8; ++c)
    for (int r = 0; r < 8; ++r) {
      CGem* gem = g->m_level.m_board.gemAt(c, r);
      ASSERT_NE(gem, nullptr);
      EXPECT_EQ(gem->m_pixelX, CBoard::cellX(c));
      EXPECT_EQ(gem->m_pixelY, CBoard::cellY(r));
    }
}

TEST_F(GameFormTest, DamagedSavedGamesAreRefused) {
  settle();
  const Bytes good = store(*form);
  // Offsets in the level's part follow its own layout: mode at 6, multiplier at 21; the move
  // log's count 90 bytes after the level's 237-byte header.
  constexpr size_t kLevel = 3;
  struct Case {
    const char* name;
    size_t at;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"slide-in flag 2", 0, {2}},
      {"mode 12", kLevel + 6, {0, 0, 0, 12}},
      {"multiplier 0", kLevel + 21, {0, 0, 0, 0}},
      {"move-log count 31", kLevel + 237 + 90, {0, 31}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bad = good;
    std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + long(c.at));
    CAppGameForm* g = second();
    EXPECT_LT(load(*g, bad), 0);
  }
  for (size_t cut : {size_t(0), size_t(2), size_t(100), good.size() - 1}) {
    SCOPED_TRACE(cut);
    CAppGameForm* g = second();
    EXPECT_LT(load(*g, Bytes(good.begin(), good.begin() + long(cut))), 0);
  }
}

TEST_F(GameFormTest, PenPlaysTheBoardAfterTheSlide) {
  settle();
  KZFPenEvent down{KZF_PEN_DOWN, int16_t(CBoard::cellX(2) + 5), int16_t(CBoard::cellY(2) + 5), 0};
  form->onPen(&down);
  EXPECT_EQ(form->m_level.m_board.m_selected, 1);
  EXPECT_EQ(form->m_level.m_board.m_cursorColumn, 2);
}

}  // namespace
