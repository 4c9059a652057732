// The SDL2 backend: one window showing the emulated screen scaled by a whole factor, mouse and
// keyboard as pen and device keys, text input and composition, focus, minimise and close, audio
// pulled on SDL's audio thread, and SDL's message box. Depends on SDL2 only.
// A frame is shown by copying only its changed rectangles, scaled, into the window's own surface
// and updating those rectangles of the window: no GL renderer is made (where there is no GPU it
// costs a software rasteriser and tens of megabytes). Where the video driver has no window
// surface, a streaming texture is updated by the same rectangles and drawn by SDL's renderer.
// Not here: resizing the window (the scale is fixed at creation), touch gestures, game
// controllers, more than one window or audio output.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backend.h"
#include "input.h"
#include "sdl_events.h"
#include "window_internal.h"
#include "wce_system.h"

namespace wce {
namespace {

struct SdlState {
  bool initialised = false;
  Uint32 wakeEvent = 0;
  SDL_Window* window = nullptr;
  SDL_Surface* surface = nullptr;  // the window's; null when the renderer path is taken
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int width = 0;
  int height = 0;
  int scale = 1;
  std::vector<uint16_t> frame;  // the emulated screen as last presented, drawn again when needed
  std::vector<SDL_Rect> updated;  // window rectangles of the present in progress
  // GLINTFALL_PRESENT_LOG names a file that the window's benchmark reads: every quarter second
  // at most, while presenting, a line "MS PRESENTS PIXELS" (since start, screen pixels).
  FILE* presentLog = nullptr;
  uint64_t presents = 0;
  uint64_t presentedPixels = 0;
  uint64_t loggedAt = 0;
  WPARAM buttons = 0;
  char16_t keyChar = 0;  // what TranslateMessage makes of the last key-down
  bool composing = false;
  SDL_AudioDeviceID audio = 0;
  AudioPull pull = nullptr;
  void* pullContext = nullptr;
};

SdlState g;
std::atomic<bool> g_ready{false};
const auto g_start = std::chrono::steady_clock::now();

}  // namespace

int sdl::virtualKey(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return 'A' + int(k - SDLK_a);
  if (k >= SDLK_0 && k <= SDLK_9) return '0' + int(k - SDLK_0);
  if (k >= SDLK_F1 && k <= SDLK_F12) return VK_F1 + int(k - SDLK_F1);
  switch (k) {
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_CAPSLOCK: return VK_CAPITAL;
    default: return 0;
  }
}

namespace {

// Window pixels to logical screen pixels, rounding toward minus infinity.
int logical(int v) { return v >= 0 ? v / g.scale : -((-v + g.scale - 1) / g.scale); }

// RGB565 widened to 8 bits a field by repeating each field's top bits, so that white stays white.
inline uint32_t widen(uint16_t p) {
  const uint32_t r = p >> 11, gr = (p >> 5) & 0x3F, b = p & 0x1F;
  return ((r << 3 | r >> 2) << 16) | ((gr << 2 | gr >> 4) << 8) | (b << 3 | b >> 2);
}

// Copies frame rectangle r (screen pixels) into the window surface at the window's scale; what
// would fall outside a surface smaller than asked for is left out. Returns the window rectangle.
SDL_Rect copyToSurface(ScreenRect r) {
  SDL_Surface* s = g.surface;
  const int k = g.scale;
  r.width = std::min(r.width, s->w / k - r.x);
  r.height = std::min(r.height, s->h / k - r.y);
  if (r.width <= 0 || r.height <= 0) return SDL_Rect{0, 0, 0, 0};
  const SDL_Rect shown{r.x * k, r.y * k, r.width * k, r.height * k};
  const SDL_PixelFormat* f = s->format;
  auto* base = static_cast<uint8_t*>(s->pixels);
  const bool xrgb = f->BytesPerPixel == 4 && f->Rmask == 0xFF0000 && f->Gmask == 0xFF00 && f->Bmask == 0xFF;
  const bool rgb565 = f->format == SDL_PIXELFORMAT_RGB565;
  if (!xrgb && !rgb565) {
    // Any other window format: SDL converts, a row of screen pixels at a time.
    SDL_Surface* in = SDL_CreateRGBSurfaceWithFormatFrom(g.frame.data(), g.width, g.height, 16, g.width * 2,
                                                          SDL_PIXELFORMAT_RGB565);
    if (in == nullptr) return SDL_Rect{0, 0, 0, 0};
    SDL_Rect from{r.x, r.y, r.width, r.height}, to = shown;
    SDL_BlitScaled(in, &from, s, &to);
    SDL_FreeSurface(in);
    return shown;
  }
  const size_t rowBytes = size_t(r.width) * size_t(k) * f->BytesPerPixel;
  for (int y = r.y; y < r.y + r.height; ++y) {
    const uint16_t* in = g.frame.data() + size_t(y) * size_t(g.width) + size_t(r.x);
    uint8_t* first = base + size_t(y) * size_t(k) * size_t(s->pitch) + size_t(r.x) * size_t(k) * f->BytesPerPixel;
    if (xrgb) {
      auto* out = reinterpret_cast<uint32_t*>(first);
      if (k == 1) {
        for (int x = 0; x < r.width; ++x) out[x] = widen(in[x]);
      } else {
        for (int x = 0; x < r.width; ++x) std::fill_n(out + size_t(x) * size_t(k), k, widen(in[x]));
      }
    } else {
      auto* out = reinterpret_cast<uint16_t*>(first);
      for (int x = 0; x < r.width; ++x) std::fill_n(out + size_t(x) * size_t(k), k, in[x]);
    }
    for (int i = 1; i < k; ++i) std::memcpy(first + size_t(i) * size_t(s->pitch), first, rowBytes);
  }
  return shown;
}

// Shows rectangles of g.frame in the window: through its surface, or the texture and renderer.
void showRects(const ScreenRect* rects, int count) {
  if (g.surface != nullptr) {
    if (SDL_MUSTLOCK(g.surface) && SDL_LockSurface(g.surface) != 0) return;
    g.updated.clear();
    for (int i = 0; i < count; ++i) {
      const SDL_Rect r = copyToSurface(rects[i]);
      if (r.w > 0 && r.h > 0) g.updated.push_back(r);
    }
    if (SDL_MUSTLOCK(g.surface)) SDL_UnlockSurface(g.surface);
    if (!g.updated.empty()) SDL_UpdateWindowSurfaceRects(g.window, g.updated.data(), int(g.updated.size()));
    return;
  }
  if (g.renderer == nullptr) return;
  for (int i = 0; i < count; ++i) {
    const SDL_Rect r{rects[i].x, rects[i].y, rects[i].width, rects[i].height};
    SDL_UpdateTexture(g.texture, &r, g.frame.data() + size_t(r.y) * size_t(g.width) + size_t(r.x), g.width * 2);
  }
  SDL_RenderCopy(g.renderer, g.texture, nullptr, nullptr);
  SDL_RenderPresent(g.renderer);
}

// The whole frame again (the window was uncovered, or shown).
void show() {
  if (g.frame.empty()) return;
  const ScreenRect all{0, 0, g.width, g.height};
  showRects(&all, 1);
}

}  // namespace

void sdl::beginWindow(int scale) {
  g.scale = scale > 0 ? scale : 1;
  g.buttons = 0;
  g.keyChar = 0;
  g.composing = false;
}

void sdl::handleEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      inputClose();
      break;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED: inputFocus(true); break;
        case SDL_WINDOWEVENT_FOCUS_LOST: inputFocus(false); break;
        case SDL_WINDOWEVENT_MINIMIZED: inputMinimised(true); break;
        case SDL_WINDOWEVENT_RESTORED: inputMinimised(false); break;
        case SDL_WINDOWEVENT_CLOSE: inputClose(); break;
        case SDL_WINDOWEVENT_EXPOSED: show(); break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          // The old window surface is gone; the new one is drawn whole.
          if (g.surface != nullptr) {
            g.surface = SDL_GetWindowSurface(g.window);
            show();
          }
          break;
        default: break;
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      WPARAM bit = e.button.button == SDL_BUTTON_LEFT ? MK_LBUTTON : e.button.button == SDL_BUTTON_RIGHT ? MK_RBUTTON : 0;
      if (bit == 0) break;
      bool down = e.type == SDL_MOUSEBUTTONDOWN;
      g.buttons = down ? (g.buttons | bit) : (g.buttons & ~bit);
      // Only the first button is a pen; the second is seen in the buttons of pointer moves.
      if (bit == MK_LBUTTON)
        inputPointer(down ? WM_LBUTTONDOWN : WM_LBUTTONUP, logical(e.button.x), logical(e.button.y), g.buttons);
      break;
    }
    case SDL_MOUSEMOTION:
      inputPointer(WM_MOUSEMOVE, logical(e.motion.x), logical(e.motion.y), g.buttons);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      int vk = sdl::virtualKey(e.key.keysym.sym);
      if (vk == 0) break;
      bool shift = (e.key.keysym.mod & KMOD_SHIFT) != 0, caps = (e.key.keysym.mod & KMOD_CAPS) != 0;
      bool down = e.type == SDL_KEYDOWN;
      if (down) g.keyChar = keyCharacter(vk, shift, caps);
      inputKey(down, vk, e.key.repeat != 0, shift, caps);
      break;
    }
    case SDL_TEXTINPUT: {
      std::u16string text = fromUtf8(e.text.text);
      if (g.composing) {
        g.composing = false;
        inputCommit(text);
      } else if (!(text.size() == 1 && text[0] == g.keyChar)) {
        // Characters that no key-down stands for (shifted symbols, accents); the others come
        // from TranslateMessage.
        for (char16_t c : text) inputChar(c);
      }
      g.keyChar = 0;
      break;
    }
    case SDL_TEXTEDITING: {
      std::u16string text = fromUtf8(e.edit.text);
      if (text.empty() && !g.composing) break;
      g.composing = !text.empty();
      inputComposition(text);
      break;
    }
    default:
      break;
  }
}

namespace {

// Backend entries.

bool init(const DeviceOptions&) {
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  // The window surface as the driver makes it (shared memory on X11), never one that SDL backs
  // with a GL texture of its own: finding out whether GL is fast loads the whole GL stack.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "glintfall2: cannot open the display: %s\n", SDL_GetError());
    return false;
  }
  g.initialised = true;
  if (const char* log = std::getenv("GLINTFALL_PRESENT_LOG"); log != nullptr && *log != '\0')
    g.presentLog = std::fopen(log, "w");
  g.wakeEvent = SDL_RegisterEvents(1);
  g_ready = true;
  return true;
}

// The texture, renderer and window, in that order, since each is made from the next (the window
// surface goes with the window).
void releaseWindow() {
  if (g.texture != nullptr) SDL_DestroyTexture(g.texture);
  if (g.renderer != nullptr) SDL_DestroyRenderer(g.renderer);
  if (g.window != nullptr) SDL_DestroyWindow(g.window);
  g.texture = nullptr;
  g.renderer = nullptr;
  g.surface = nullptr;
  g.window = nullptr;
}

void shutdown() {
  g_ready = false;
  if (g.audio != 0) SDL_CloseAudioDevice(g.audio);
  g.audio = 0;
  releaseWindow();
  if (g.presentLog != nullptr) std::fclose(g.presentLog);
  g.presentLog = nullptr;
  if (g.initialised) SDL_Quit();
  g.initialised = false;
}

bool createWindow(int width, int height, const std::u16string& title) {
  int scale = deviceOptions().scale;
  if (scale <= 0) {
    SDL_Rect r;
    scale = 1;
    if (SDL_GetDisplayUsableBounds(0, &r) == 0) scale = std::max(1, std::min(r.w / width, r.h / height));
  }
  g.width = width;
  g.height = height;
  sdl::beginWindow(scale);
  g.window = SDL_CreateWindow(toUtf8(title).c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              width * scale, height * scale, SDL_WINDOW_HIDDEN);
  if (g.window == nullptr) {
    std::fprintf(stderr, "glintfall2: cannot make the window: %s\n", SDL_GetError());
    return false;
  }
  g.frame.assign(size_t(width) * size_t(height), 0);
  g.surface = SDL_GetWindowSurface(g.window);
  if (g.surface != nullptr) {
    SDL_FillRect(g.surface, nullptr, 0);
    return true;
  }
  g.renderer = SDL_CreateRenderer(g.window, -1, 0);
  if (g.renderer == nullptr) g.renderer = SDL_CreateRenderer(g.window, -1, SDL_RENDERER_SOFTWARE);
  if (g.renderer != nullptr)
    g.texture = SDL_CreateTexture(g.renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING, width, height);
  if (g.texture == nullptr) {
    std::fprintf(stderr, "glintfall2: cannot draw in the window: %s\n", SDL_GetError());
    return false;
  }
  SDL_UpdateTexture(g.texture, nullptr, g.frame.data(), width * 2);
  return true;
}

void destroyWindow() {
  releaseWindow();
  g.frame.clear();
}

void showWindow(bool visible) {
  if (g.window == nullptr) return;
  if (visible) {
    SDL_ShowWindow(g.window);
    show();
  } else {
    SDL_HideWindow(g.window);
  }
}

void raiseWindow() {
  if (g.window == nullptr) return;
  SDL_RestoreWindow(g.window);
  SDL_RaiseWindow(g.window);
}

uint64_t ticks();

void present(const uint16_t* pixels, int width, int height, int stride, const ScreenRect* rects, int count) {
  if (g.window == nullptr || pixels == nullptr || width != g.width || height != g.height || stride < width * 2) return;
  std::vector<ScreenRect> inside;
  inside.reserve(size_t(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    const int x = std::max(rects[i].x, 0), y = std::max(rects[i].y, 0);
    const int w = std::min(rects[i].x + rects[i].width, width) - x, h = std::min(rects[i].y + rects[i].height, height) - y;
    if (w <= 0 || h <= 0) continue;
    inside.push_back(ScreenRect{x, y, w, h});
    for (int row = y; row < y + h; ++row)
      std::copy_n(reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(pixels) + size_t(row) * size_t(stride)) + x,
                  w, g.frame.begin() + ptrdiff_t(size_t(row) * size_t(width) + size_t(x)));
  }
  if (inside.empty()) return;
  showRects(inside.data(), int(inside.size()));
  ++g.presents;
  for (const ScreenRect& r : inside) g.presentedPixels += uint64_t(r.width) * uint64_t(r.height);
  if (g.presentLog != nullptr) {
    const uint64_t now = ticks();
    if (now - g.loggedAt >= 250) {
      g.loggedAt = now;
      std::fprintf(g.presentLog, "%llu %llu %llu\n", static_cast<unsigned long long>(now),
                   static_cast<unsigned long long>(g.presents), static_cast<unsigned long long>(g.presentedPixels));
      std::fflush(g.presentLog);
    }
  }
}

// Asking the display for its events costs system calls; the message loop asks before each
// message, so a look without waiting asks the display at most once a millisecond and otherwise
// takes what SDL has queued already.
uint64_t g_lastPump = ~uint64_t(0);

// A wait that a timer ends within kShortWaitMs does not watch the display: the thread sleeps until
// the timer or a wake and then looks once, so input waits at most that long. Watching the display
// through a wait asks it for events several times over, which is most of what an idle program
// with a frame timer spends.
constexpr uint32_t kShortWaitMs = 10;
std::mutex g_wakeLock;
std::condition_variable g_wakeSignal;
bool g_woken = false;

bool takeQueued(SDL_Event& e) { return SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0; }

void pumpEvents(uint32_t timeoutMs) {
  SDL_Event e;
  bool got;
  if (timeoutMs == 0) {
    const uint64_t now = ticks();
    if (now != g_lastPump) SDL_PumpEvents();
    g_lastPump = now;
    got = takeQueued(e);
  } else if (timeoutMs <= kShortWaitMs) {
    {
      std::unique_lock<std::mutex> lock(g_wakeLock);
      g_wakeSignal.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return g_woken; });
      g_woken = false;
    }
    SDL_PumpEvents();
    g_lastPump = ticks();
    got = takeQueued(e);
  } else {
    if (timeoutMs == kWaitForever)
      got = SDL_WaitEvent(&e) != 0;
    else
      got = SDL_WaitEventTimeout(&e, int(std::min<uint32_t>(timeoutMs, 0x7FFFFFFF))) != 0;
    g_lastPump = ticks();
    std::lock_guard<std::mutex> lock(g_wakeLock);
    g_woken = false;  // this wait has seen the wake already
  }
  while (got) {
    sdl::handleEvent(e);
    got = takeQueued(e);
  }
}

void wake() {
  if (!g_ready) return;
  {
    std::lock_guard<std::mutex> lock(g_wakeLock);
    g_woken = true;
  }
  g_wakeSignal.notify_one();
  // A long wait watches the display: an event of our own ends it.
  SDL_Event e{};
  e.type = g.wakeEvent;
  SDL_PushEvent(&e);
}

uint64_t ticks() {
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_start).count());
}

void sleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool audioReady() {
  if (SDL_WasInit(SDL_INIT_AUDIO) != 0) return true;
  return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

int audioDevices() {
  if (!audioReady()) return 0;
  int n = SDL_GetNumAudioDevices(0);
  return n < 0 ? 1 : n;  // -1: the outputs cannot be listed, but the default one opens
}

void audioCallback(void*, Uint8* stream, int len) {
  if (g.pull != nullptr) g.pull(g.pullContext, stream, len);
}

bool audioOpen(int rate, int channels, int bits, AudioPull pull, void* context) {
  if (g.audio != 0 || pull == nullptr || (bits != 8 && bits != 16) || !audioReady()) return false;
  SDL_AudioSpec want{}, have{};
  want.freq = rate;
  want.format = bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
  want.channels = Uint8(channels);
  want.samples = 1024;
  want.callback = audioCallback;
  g.pull = pull;
  g.pullContext = context;
  g.audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // SDL converts to what the card takes
  if (g.audio == 0) {
    g.pull = nullptr;
    return false;
  }
  SDL_PauseAudioDevice(g.audio, 0);
  return true;
}

void audioClose() {
  if (g.audio != 0) SDL_CloseAudioDevice(g.audio);  // returns once the callback has finished
  g.audio = 0;
  g.pull = nullptr;
  g.pullContext = nullptr;
}

int messageBox(const std::u16string& title, const std::u16string& text, int count, const char* const* labels,
               BoxIcon icon) {
  std::vector<SDL_MessageBoxButtonData> buttons;
  for (int i = 0; i < count; ++i) {
    Uint32 flags = 0;
    if (i == 0) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (count == 1 || std::string(labels[i]) == "Cancel") flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    buttons.push_back(SDL_MessageBoxButtonData{flags, i, labels[i]});
  }
  Uint32 flags = SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  if (icon == BoxIcon::Error) flags |= SDL_MESSAGEBOX_ERROR;
  else if (icon == BoxIcon::Warning) flags |= SDL_MESSAGEBOX_WARNING;
  else if (icon != BoxIcon::None) flags |= SDL_MESSAGEBOX_INFORMATION;
  std::string t = toUtf8(title), m = toUtf8(text);
  SDL_MessageBoxData data{flags, g.window, t.c_str(), m.c_str(), int(buttons.size()), buttons.data(), nullptr};
  int chosen = -1;
  if (SDL_ShowMessageBox(&data, &chosen) != 0) {
    std::fprintf(stderr, "glintfall2: %s: %s\n", t.c_str(), m.c_str());  // no box could be shown
    return -1;
  }
  return chosen;
}

Backend g_backend = {
    .name = "sdl",
    .init = init,
    .shutdown = shutdown,
    .createWindow = createWindow,
    .destroyWindow = destroyWindow,
    .showWindow = showWindow,
    .raiseWindow = raiseWindow,
    .present = present,
    .pumpEvents = pumpEvents,
    .wake = wake,
    .ticks = ticks,
    .sleep = sleepMs,
    .audioDevices = audioDevices,
    .audioOpen = audioOpen,
    .audioClose = audioClose,
    .messageBox = messageBox,
};

}  // namespace

Backend* sdlBackend() { return &g_backend; }

}  // namespace wce
