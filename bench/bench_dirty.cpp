// The dirty grid's worth: one frame of an 800 x 480 screen (a backdrop plane and an 8 x 8 board of
// 52-pixel gems, drawn through the graphics manager and presented on the headless device) when
// only three moving gems are dirty, against the same frame redrawn whole. Each frame is drawn while
// the window handles a message, as the game's tick draws, so that the screen is presented once when
// the message has been handled. BM_DirtyToFullRatio reports dirty_over_full, the dirty frame's time
// as a fraction of the full frame's, with the presents per frame and the screens of pixels each
// kind of frame presented; the other two give each frame's time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "byte_order.h"
#include "headless/headless.h"
#include "kz_app_shell.h"
#include "kz_blob.h"
#include "kz_resource_manager.h"
#include "kz_resource_sources.h"
#include "kz_screen.h"
#include "kzf_application.h"
#include "kzf_graphics.h"
#include "kzf_resource.h"
#include "wce.h"
#include "wce_device.h"

namespace {

constexpr int kW = 800, kH = 480, kCell = 52, kBoardX = 208, kBoardY = 37;

struct Scene;
Scene* g_drawing = nullptr;  // the scene whose frame the window draws on kDrawFrame
constexpr UINT kDrawFrame = WM_APP;

LRESULT CALLBACK PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp);

// Seven gems of 52 x 52 stored palette pixels, blob ids 1 to 7.
std::vector<uint8_t> gemSet() {
  std::vector<uint8_t> out;
  const uint32_t bytes = 7u * kCell * kCell;
  wce::appendBE16(out, 15);
  wce::appendBE32(out, bytes);
  wce::appendBE32(out, bytes);
  wce::appendBE16(out, 7);
  out.push_back(KZ_PIXEL_RGB565);
  out.push_back(0);
  out.push_back(7);
  const uint16_t palette[7] = {0xF800, 0x07E0, 0x001F, 0xFFE0, 0xF81F, 0x07FF, 0xFFFF};
  for (uint16_t c : palette) wce::appendLE16(out, c);
  for (int i = 0; i < 7; ++i) {
    wce::appendBE16(out, uint16_t(i + 1));
    wce::appendBE16(out, kCell);
    wce::appendBE16(out, kCell);
    out.push_back(0);
    out.push_back(0);
    wce::appendBE16(out, 0);
    wce::appendBE16(out, kCell * kCell);
  }
  for (int i = 0; i < 7; ++i) out.insert(out.end(), size_t(kCell * kCell), uint8_t(i));
  return out;
}

struct Scene {
  HWND window = nullptr;
  CKZFApplication* app = nullptr;
  CKZFGraphics* g = nullptr;
  std::vector<uint8_t> modes;
  wce::ProgramResource resources[1];
  int moved = 0;

  bool start() {
    wce::DeviceOptions o;
    o.screenWidth = kW;
    o.screenHeight = kH;
    o.headless = true;
    wce::headless::reset(o);
    _SetPixelDepth(16);
    KZAppConfiguration* c = KZGetConfiguration();
    c->planeTableLength = 35;
    c->blobTableLength = 2000;
    c->blobSetTableLength = 50;
    WNDCLASSW wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = u"Bench";
    RegisterClassW(&wc);
    window = CreateWindowExW(0, u"Bench", u"Bench", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    KZGetShellState()->mainWindow = window;
    modes = {0, 91, 0, 0, 0, 0, 0, 0, 0, 0};
    resources[0] = wce::ProgramResource{u"aGML", 0, nullptr, 0, modes.data(), DWORD(modes.size())};
    wce::setProgramResources(resources, 1);
    KZCreateResourceManager()->addSource(std::make_unique<CKZResourceSourceEXE>());
    if (KZStartScreen() != 0) return false;
    KZSetFullScreen(1);
    app = new CKZFApplication();
    app->m_pResources = std::make_unique<CKZFResourceManager>(app);
    g = new CKZFGraphics(app);
    app->m_pGraphics.reset(g);
    const KZGraphicsModeEntry mode{91, 16, kW, kH, 0, {}};
    if (g->init(1, &mode) != 0) return false;
    auto set = std::make_unique<KZBlobSet>();
    const std::vector<uint8_t> bytes = gemSet();
    if (set->loadFromMemory(bytes.data(), bytes.size()) != 0) return false;
    set->setSetId(1);
    _AddBlobSet(std::move(set));
    if (KZCreatePlane(4, kW, kH, 0) != 0) return false;
    KZDrawToPlane(4);
    KZClearDrawTarget(0x18E3);
    KZDrawToScreen();
    frame(true);
    return true;
  }

  void stop() {
    delete app;
    KZStopScreen();
    KZDestroyResourceManager();
    wce::setProgramResources(nullptr, 0);
    KZGetShellState()->mainWindow = nullptr;
    DestroyWindow(window);
    wce::headless::reset();
  }

  // One frame, drawn while the window handles a message.
  void frame(bool full) {
    g_drawing = this;
    const MSG m{window, kDrawFrame, WPARAM(full), 0, 0, {}};
    DispatchMessageW(&m);
  }

  // Three gems move by a pixel each frame: each marks its old and its new rectangle.
  void draw(bool full) {
    if (full) {
      g->setFullRedraw();
    } else {
      for (int k = 0; k < 3; ++k) {
        const int x = kBoardX + (1 + 2 * k) * kCell, y = kBoardY + moved % kCell;
        g->invalidate(int16_t(x), int16_t(y), kCell, kCell);
        g->invalidate(int16_t(x), int16_t(y + 1), kCell, kCell);
      }
      ++moved;
    }
    g->beginFrame();
    g->buildUpdateRects();
    g->unageCells();
    g->buildUncoveredMasks();
    g->buildDrawRects();
    g->drawPlaneInUpdateRects(4);
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) {
        const int16_t x = int16_t(kBoardX + c * kCell), y = int16_t(kBoardY + r * kCell);
        if (g->isDirty(x, y, kCell, kCell)) g->drawBlob(uint16_t(1 + (r * 3 + c) % 7), x, y, 0, 255);
      }
    g->flush();
    g->blitUpdateRects();
    g->clearDirty();
  }
};

LRESULT CALLBACK PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == kDrawFrame && g_drawing != nullptr) {
    g_drawing->draw(wp != 0);
    return 0;
  }
  return DefWindowProcW(w, m, wp, lp);
}

void BM_FullFrame800x480(benchmark::State& state) {
  Scene s;
  if (!s.start()) {
    state.SkipWithError("the scene did not start");
    return;
  }
  for (auto _ : state) s.frame(true);
  s.stop();
}
BENCHMARK(BM_FullFrame800x480)->Unit(benchmark::kMicrosecond);

void BM_DirtyFrame800x480(benchmark::State& state) {
  Scene s;
  if (!s.start()) {
    state.SkipWithError("the scene did not start");
    return;
  }
  for (auto _ : state) s.frame(false);
  s.stop();
}
BENCHMARK(BM_DirtyFrame800x480)->Unit(benchmark::kMicrosecond);

// Both frames in turn, 50 of each per iteration, timed apart.
void BM_DirtyToFullRatio(benchmark::State& state) {
  Scene s;
  if (!s.start()) {
    state.SkipWithError("the scene did not start");
    return;
  }
  using Clock = std::chrono::steady_clock;
  Clock::duration full{}, dirty{};
  long frames = 0, presents = 0;
  uint64_t fullPixels = 0, dirtyPixels = 0;
  for (auto _ : state) {
    const int p0 = wce::headless::presentCount();
    const uint64_t x0 = wce::headless::presentedPixels();
    Clock::time_point t0 = Clock::now();
    for (int i = 0; i < 50; ++i) s.frame(true);
    Clock::time_point t1 = Clock::now();
    const uint64_t x1 = wce::headless::presentedPixels();
    for (int i = 0; i < 50; ++i) s.frame(false);
    Clock::time_point t2 = Clock::now();
    full += t1 - t0;
    dirty += t2 - t1;
    frames += 100;
    presents += wce::headless::presentCount() - p0;
    fullPixels += x1 - x0;
    dirtyPixels += wce::headless::presentedPixels() - x1;
  }
  const double screen = double(kW) * kH, each = double(frames) / 2;
  state.counters["dirty_over_full"] = double(dirty.count()) / double(full.count() ? full.count() : 1);
  state.counters["presents_per_frame"] = double(presents) / double(frames);
  state.counters["full_frame_screens"] = double(fullPixels) / each / screen;
  state.counters["dirty_frame_screens"] = double(dirtyPixels) / each / screen;
  s.stop();
}
BENCHMARK(BM_DirtyToFullRatio)->Unit(benchmark::kMillisecond);

}  // namespace
