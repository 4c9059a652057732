// Recording fakes for the application layer's tests: the runtime library calls, the managers
// behind the application's ports, a load screen, a minimise button and a test application.
#pragma once

#include <string>
#include <vector>

#include "kzf_application.h"
#include "kzf_bridge.h"
#include "kzf_load_screen.h"
#include "kzf_metrics.h"
#include "kzf_minimise.h"

namespace fakes {

// One log of everything the fakes see, in order.
inline std::vector<std::string>& log() {
  // One list is shared by every source file that includes this header, because a static inside an
  // inline function is a single object across the program. Nothing here empties it, so a test that
  // checks order or absence has to clear it first.
  static std::vector<std::string> l;
  return l;
}
inline void note(const std::string& s) { log().push_back(s); }
// The whole entry must match, arguments included: asking for "app.shutdown" does not find
// "app.shutdown(shutting down)".
inline bool logged(const std::string& s) {
  for (const std::string& e : log())
    if (e == s) return true;
  return false;
}
inline int countOf(const std::string& s) {
  int n = 0;
  for (const std::string& e : log()) n += e == s;
  return n;
}

// The runtime library as the application layer sees it; installed for the object's lifetime.
struct Library {
  uint32_t ticks = 1000;
  uint8_t fullScreen = 0;
  uint8_t stopped = 0;
  uint8_t orientation = 1;
  uint8_t rememberedOrientation = 1;
  uint8_t matchesPreference = 1;
  int16_t timerPeriod = 0;
  int16_t eventTimeout = 0;
  uint8_t suspended = 0;

  // The replacement calls capture nothing, so they find the live object through this pointer. The
  // destructor sets it to null without bringing back an earlier object, so the lifetimes of two
  // Libraries must not overlap.
  static Library*& current() {
    static Library* c = nullptr;
    return c;
  }
  Library() {
    // The table is copied before its first entry is replaced; afterwards the earlier calls could
    // no longer be restored.
    saved = KZFGetLibraryCalls();
    current() = this;
    KZFLibraryCalls& c = KZFGetLibraryCalls();
    c.getTicks = [] { return current()->ticks; };
    c.setFullScreen = [](uint8_t on) {
      note(on ? "lib.fullScreen(1)" : "lib.fullScreen(0)");
      // The earlier state is kept before the overwrite because the caller gets it as the result:
      // with fullScreen at 0, a call with 1 stores 1 and returns 0.
      uint8_t was = current()->fullScreen;
      current()->fullScreen = on;
      return was;
    };
    c.isFullScreen = [] { return current()->fullScreen; };
    // Only the request is recorded. The stopped field stays as the test set it, so closing the
    // window here does not change what isApplicationStopped answers.
    c.closeMainWindow = [] { note("lib.closeMainWindow"); };
    c.isApplicationStopped = [] { return current()->stopped; };
    c.setTimerPeriod = [](int16_t p) { current()->timerPeriod = p; };
    c.setEventTimeout = [](int16_t t) { current()->eventTimeout = t; };
    c.suspendScreen = [](uint8_t on) { current()->suspended = on; };
    c.isScreenSuspended = [] { return current()->suspended; };
    c.getDisplayOrientation = [] { return current()->orientation; };
    c.getRememberedOrientation = [] { return current()->rememberedOrientation; };
    c.orientationMatchesPreference = [] { return current()->matchesPreference; };
    c.enableSound = [](uint8_t on) -> int16_t {
      note(on ? "lib.enableSound(1)" : "lib.enableSound(0)");
      return 0;
    };
    c.applySoundProfile = [] { note("lib.applySoundProfile"); };
    c.getPlatformCode = []() -> uint32_t { return 0x0305; };
  }
  // The table goes back first, so that no installed call is left to follow the cleared pointer.
  ~Library() {
    KZFGetLibraryCalls() = saved;
    current() = nullptr;
  }
  // A copy would have its own destructor, which would restore the table and clear the pointer
  // while the first object was still in use.
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

 private:
  KZFLibraryCalls saved;
};

struct Resources : CKZFResourcesPort {
  explicit Resources(CKZFObject* parent) : CKZFResourcesPort(parent) { setKind(KZF_KIND_RESOURCES, this); }
  ~Resources() override { note("resources.deleted"); }
  KZFResult init() override {
    note("resources.init");
    return 0;
  }
  KZFResult shutdown() override {
    note("resources.shutdown");
    return 0;
  }
  const int16_t* layoutTable() override { return table; }
  int16_t table[4] = {1, 2, 3, 4};
};

struct Audio : CKZFAudioPort {
  explicit Audio(CKZFObject* parent) : CKZFAudioPort(parent) { setKind(KZF_KIND_AUDIO, this); }
  ~Audio() override { note("audio.deleted"); }
  KZFResult init() override {
    note("audio.init");
    return initResult;
  }
  KZFResult shutdown() override {
    note("audio.shutdown");
    return 0;
  }
  KZFResult update() override {
    note("audio.update");
    return 0;
  }
  uint16_t getMusicVolume() override { return music; }
  // The new volume is logged but not stored: after setMusicVolume(10) the log holds
  // "audio.music(10)" and getMusicVolume still answers 200, unless the test changes the field.
  void setMusicVolume(uint16_t v) override { note("audio.music(" + std::to_string(v) + ")"); }
  uint16_t getEffectsVolume() override { return effects; }
  void setEffectsVolume(uint16_t v) override { note("audio.effects(" + std::to_string(v) + ")"); }
  KZFResult initResult = 0;
  uint16_t music = 200;
  uint16_t effects = 150;
};

struct Graphics : CKZFGraphicsPort {
  explicit Graphics(CKZFObject* parent) : CKZFGraphicsPort(parent) { setKind(KZF_KIND_GRAPHICS, this); }
  ~Graphics() override { note("graphics.deleted"); }
  // Only the number of mode entries is recorded. The entries are never read, so the mode and size
  // below stay the same whatever is passed.
  KZFResult init(int16_t count, const KZGraphicsModeEntry*) override {
    note("graphics.init(" + std::to_string(count) + ")");
    return 0;
  }
  KZFResult shutdown() override {
    note("graphics.shutdown");
    return 0;
  }
  uint16_t getScreenModeId() override { return 70; }
  uint16_t getScreenWidth() override { return 320; }
  uint16_t getScreenHeight() override { return 320; }
  KZFResult beginFrame() override {
    note("graphics.beginFrame");
    return 0;
  }
  void buildUpdateRects() override { note("graphics.buildUpdateRects"); }
  KZFResult flush() override {
    note("graphics.flush");
    return 0;
  }
  void blitUpdateRects() override { note("graphics.blitUpdateRects"); }
  void clearDirty() override { note("graphics.clearDirty"); }
  void setFullRedraw() override { note("graphics.setFullRedraw"); }
  void invalidate(int16_t x, int16_t y, int16_t w, int16_t h) override {
    note("graphics.invalidate(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
         std::to_string(h) + ")");
  }
};

struct UI : CKZFUIPort {
  explicit UI(CKZFObject* parent) : CKZFUIPort(parent) { setKind(KZF_KIND_UI, this); }
  ~UI() override { note("ui.deleted"); }
  KZFResult init() override {
    note("ui.init");
    return 0;
  }
  void shutdown() override { note("ui.shutdown"); }
  void update() override { note("ui.update"); }
  void draw() override { note("ui.draw"); }
  void setAppActive(uint32_t active) override { note("ui.active(" + std::to_string(active) + ")"); }
  KZFResult handlePen(uint32_t type, int16_t x, int16_t y, uint32_t) override {
    note("ui.pen(" + std::to_string(type) + "," + std::to_string(x) + "," + std::to_string(y) + ")");
    return 2;
  }
  KZFResult handleKey(uint16_t key, uint16_t, uint8_t navigation) override {
    note("ui.key(" + std::to_string(key) + "," + std::to_string(navigation) + ")");
    return 1;
  }
  KZFResult onWindowMessage(KZFWindowMessage* m) override {
    note("ui.message(" + std::to_string(m->message) + ")");
    return 2;
  }
};

struct LoadScreen : CKZFLoadScreen {
  explicit LoadScreen(CKZFObject* parent) : CKZFLoadScreen(parent) {}
  ~LoadScreen() override { note("loadScreen.deleted"); }
  // Draws are counted instead of logged, so they add no entries between the ones a test puts in
  // order.
  void draw(uint8_t) override { ++draws; }
  KZFResult show() override {
    note("loadScreen.show");
    return 0;
  }
  void finish() override { note("loadScreen.finish"); }
  int draws = 0;
};

struct Minimise : CKZFMinimise {
  explicit Minimise(CKZFObject* parent) : CKZFMinimise(parent) {}
  ~Minimise() override { note("minimise.deleted"); }
  void draw() override { note("minimise.draw"); }
};

// A program's application with every manager present, recording its hooks. Flags make a
// manager absent, out of memory or failing.
struct App : CKZFApplication {
  // The base constructor has already run here, and the base destructor runs after "app.destroyed".
  // While either runs, virtual calls do not reach these overrides, so they leave no entries.
  App() { note("app.created"); }
  ~App() override { note("app.destroyed"); }

  bool withUI = true;
  bool withGraphics = true;
  bool graphicsOutOfMemory = false;
  bool noLayout = false;
  KZFResult updateResult = 0;
  KZFResult failInitAt = 0;  // the n-th init from now fails, 0 never
  std::vector<std::string> reports;

  KZFResult init() override {
    note("app.init");
    // The countdown stops at 0. With failInitAt at 2, the first init lowers it to 1 and goes on to
    // the base, the second reaches 0 and returns -9 without calling the base, and later ones pass.
    if (failInitAt && --failInitAt == 0) return -9;
    return CKZFApplication::init();
  }
  KZFResult shutdown() override {
    // The flag is read before the base runs, so the entry shows whether the application was
    // already shutting down on entry.
    note(m_shuttingDown ? "app.shutdown(shutting down)" : "app.shutdown");
    return CKZFApplication::shutdown();
  }
  void paceFrame() override { note("app.pace"); }
  KZFResult updateGame() override {
    note("app.update");
    return updateResult;
  }
  void drawFrame() override {
    note("app.draw");
    CKZFApplication::drawFrame();
  }
  KZFResult onActivate(uint32_t active) override {
    note("app.activate(" + std::to_string(active) + ")");
    return CKZFApplication::onActivate(active);
  }
  const int16_t* selectScreenMode(uint16_t modeId) override {
    note("app.selectScreenMode(" + std::to_string(modeId) + ")");
    // The base runs even with noLayout set, so whatever it does still happens and only the answer
    // becomes null.
    const int16_t* t = CKZFApplication::selectScreenMode(modeId);
    return noLayout ? nullptr : t;
  }
  void reportError(const char* file, int, KZFResult code) override {
    // The line number is dropped, so expectations do not depend on it: "a.cpp" with code -9 gives
    // "a.cpp:-9".
    reports.push_back(std::string(file) + ":" + std::to_string(code));
  }
  KZFResult newResourceManager(std::unique_ptr<CKZFResourcesPort>& out) override {
    note("resources.new");
    out = std::make_unique<Resources>(this);
    return 0;
  }
  KZFResult newAudioManager(std::unique_ptr<CKZFAudioPort>& out) override {
    note("audio.new");
    out = std::make_unique<Audio>(this);
    return 0;
  }
  KZFResult newGraphics(std::unique_ptr<CKZFGraphicsPort>& out) override {
    note("graphics.new");
    // Emptying out first deletes a manager it still held and leaves null for both cases below. Out
    // of memory is tested before absence and returns -9, whereas an absent manager is null with a
    // result of 0.
    out.reset();
    if (graphicsOutOfMemory) return -9;
    if (withGraphics) out = std::make_unique<Graphics>(this);
    return 0;
  }
  KZFResult newUI(std::unique_ptr<CKZFUIPort>& out) override {
    note("ui.new");
    if (withUI)
      out = std::make_unique<UI>(this);
    else
      out.reset();
    return 0;
  }
};

// What the factory the bridge is handed in these tests makes (see test_bridge.cpp); null means out
// of memory.
inline std::unique_ptr<CKZFApplication> (*appFactory)() = nullptr;
// The count runs on from test to test, so callers compare it with a value read beforehand.
inline int configurations = 0;

}  // namespace fakes
