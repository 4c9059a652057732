// Window classes and windows: creation with WM_CREATE, showing and activation, focus, placement,
// destruction with its synchronous messages, lookup by class and title, and the update region
// behind WM_PAINT. The first top-level window is the backend's window on the emulated screen.
// Not here: non-client areas, captions, window menus, minimised and maximised states, and window
// procedures of other threads (SendMessageW calls them on the caller's thread).
#include <unistd.h>

#include <algorithm>

#include "backend.h"
#include "wce_device.h"
#include "wce_gdi.h"
#include "instance.h"
#include "window_internal.h"
#include "wce_thread.h"

namespace wce::win {

// Built on first use, so no start-up order matters. The mutex inside is a plain std::mutex: a
// thread that already holds it must not lock it again. The code below therefore releases it before
// calling a window procedure, a callback or the backend, and looks handles up again afterwards,
// because such a call may have destroyed windows.
State& state() {
  static State s;
  return s;
}

// Takes no lock itself: the caller holds the state mutex, and the pointer is good only while it
// stays held. Windows being destroyed and pseudo windows are found too; null or an unknown handle
// gives null.
Window* find(HWND h) {
  if (h == nullptr) return nullptr;
  for (auto& w : state().windows)
    if (w->handle == h) return w.get();
  return nullptr;
}

// The lookup for calls that must refuse pseudo windows and windows already on their way out, such
// as a second DestroyWindow from inside a WM_DESTROY handler.
Window* findLive(HWND h) {
  Window* w = find(h);
  return (w != nullptr && !w->isPseudo() && !w->destroying) ? w : nullptr;
}

// A window counts as within itself. The walk stops at the first window that is not a child, so an
// owned popup is not within its owner even though its parent field names it.
bool isWithin(HWND h, HWND ancestor) {
  for (Window* w = find(h); w != nullptr; w = w->isChild() ? find(w->parent) : nullptr)
    if (w->handle == ancestor) return true;
  return false;
}

HWND topLevelOf(HWND h) {
  Window* w = find(h);
  while (w != nullptr && w->isChild()) w = find(w->parent);
  return w != nullptr ? w->handle : nullptr;
}

// Each link up to the top-level window must be visible. A hidden owner does not hide a popup,
// since the walk ends there; a child whose parent is gone counts as hidden.
bool isVisibleLocked(const Window* w) {
  while (w != nullptr) {
    if (!w->visible) return false;
    if (!w->isChild()) return true;
    w = find(w->parent);
  }
  return false;
}

bool equalsIgnoreCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    // Folds only the letters a to z, which lie 32 above their capitals ('a' is 97, 'A' is 65).
    // Accented letters must match exactly.
    if (x >= u'a' && x <= u'z') x = char16_t(x - 32);
    if (y >= u'a' && y <= u'z') y = char16_t(y - 32);
    if (x != y) return false;
  }
  return true;
}

namespace {

std::u16string fromWide(LPCWSTR s) { return s != nullptr ? std::u16string(s) : std::u16string(); }

const WindowClass* findClassLocked(LPCWSTR name) {
  if (name == nullptr) return nullptr;
  for (auto& c : state().classes) {
    // A class name may be an atom passed in place of a pointer: a value that fits in 16 bits is
    // compared with the atoms and never read as text. The result points into the class vector, so
    // it lasts only until that vector changes.
    if (IS_INTRESOURCE(name) ? c.atom == ATOM(uintptr_t(name)) : equalsIgnoreCase(c.name, name)) return &c;
  }
  return nullptr;
}

int screenWidth() { return wce::deviceIdentity().screenWidth; }
int screenHeight() { return wce::deviceIdentity().screenHeight; }

// Moves a window to the front of the z-order, keeping the windows it owns in front of it.
void bringToFrontLocked(Window* w) {
  // The vector order is the z-order, with index 0 in front.
  auto& v = state().windows;
  auto it = std::find_if(v.begin(), v.end(), [&](auto& p) { return p.get() == w; });
  // The window is moved out of its slot before the erase, which would otherwise delete it. The
  // object itself stays where it is on the heap, so Window pointers survive the reordering.
  std::unique_ptr<Window> keep = std::move(*it);
  v.erase(it);
  v.insert(v.begin(), std::move(keep));
  // Owned windows are listed before any is moved, because each recursive call reorders the vector
  // being walked. Each then lands at index 0, ahead of its owner.
  std::vector<Window*> owned;
  for (auto& p : v)
    if (!p->isChild() && p->parent == w->handle && p.get() != w) owned.push_back(p.get());
  for (Window* o : owned) bringToFrontLocked(o);
}

void sendToBackLocked(Window* w) {
  auto& v = state().windows;
  auto it = std::find_if(v.begin(), v.end(), [&](auto& p) { return p.get() == w; });
  std::unique_ptr<Window> keep = std::move(*it);
  v.erase(it);
  v.push_back(std::move(keep));
}

// The rectangle is in client coordinates, and null means the whole client area. It is clipped to
// the client area, and if nothing is left neither the update region nor the erase flag changes.
void invalidateLocked(Window* w, const RECT* r, bool erase) {
  RECT client{0, 0, w->width(), w->height()};
  RECT add = client;
  if (r != nullptr) {
    add.left = std::max(r->left, client.left);
    add.top = std::max(r->top, client.top);
    add.right = std::min(r->right, client.right);
    add.bottom = std::min(r->bottom, client.bottom);
  }
  if (add.left >= add.right || add.top >= add.bottom) return;
  if (!w->invalid) {
    w->update = add;
    w->invalid = true;
  } else {
    // The region stays a single bounding rectangle: {0,0,10,10} joined with {50,50,60,60} becomes
    // {0,0,60,60}, including the area between them.
    w->update.left = std::min(w->update.left, add.left);
    w->update.top = std::min(w->update.top, add.top);
    w->update.right = std::max(w->update.right, add.right);
    w->update.bottom = std::max(w->update.bottom, add.bottom);
  }
  // One request to erase is enough: the flag stays set through later requests without it, until
  // BeginPaint or a full ValidateRect clears it.
  w->erase = w->erase || erase;
  wakeThread(w->thread);
}

// The part of the parent that a child uncovered by moving or hiding needs painting again.
void exposeParentLocked(Window* child, const RECT& screenRect) {
  if (!child->isChild()) return;
  Window* p = find(child->parent);
  if (p == nullptr) return;
  // Window rectangles are kept in screen coordinates, update regions in client ones. With the
  // parent at (100,50), a child at {120,60,140,80} exposes {20,10,40,30}.
  RECT r{screenRect.left - p->rect.left, screenRect.top - p->rect.top, screenRect.right - p->rect.left,
         screenRect.bottom - p->rect.top};
  invalidateLocked(p, &r, true);
}

// The window and every window below it (children and owned windows), parents first.
void collectFamilyLocked(HWND h, std::vector<HWND>& out) {
  out.push_back(h);
  std::vector<HWND> below;
  for (auto& w : state().windows)
    if (w->parent == h && !w->isPseudo()) below.push_back(w->handle);
  for (HWND b : below)
    if (std::find(out.begin(), out.end(), b) == out.end()) collectFamilyLocked(b, out);
}

// Returns the earlier visibility, as ShowWindow must. State changes under the lock, while messages
// follow without it: activation first, then WM_SIZE on the first showing only.
bool showWindowImpl(HWND h, bool show, bool mayActivate) {
  bool was = false, firstShow = false, topLevel = false, backendWindow = false, noActivate = false;
  LONG w = 0, hgt = 0;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    Window* win = findLive(h);
    if (win == nullptr) return false;
    was = win->visible;
    // No change means no messages, no repaint and no activation, even for a visible window that is
    // not active.
    if (was == show) return was;
    win->visible = show;
    if (show) {
      win->style |= WS_VISIBLE;
      invalidateLocked(win, nullptr, true);
      firstShow = !win->shownOnce;
      win->shownOnce = true;
    } else {
      win->style &= ~WS_VISIBLE;
      exposeParentLocked(win, win->rect);
    }
    topLevel = !win->isChild();
    noActivate = (win->exStyle & WS_EX_NOACTIVATE) != 0;
    backendWindow = state().backendOwner == h;
    w = win->width();
    hgt = win->height();
  }
  if (backendWindow) backend().showWindow(show);
  if (show && topLevel && mayActivate && !noActivate) activate(h);
  if (!show) {
    HWND active, focus;
    {
      std::lock_guard<std::mutex> lock(state().mutex);
      active = state().active;
      focus = state().focus;
    }
    if (active == h) {
      // This also takes the focus away if it lies inside the window, so the other branch is needed
      // only when the hidden window was not the active one.
      deactivate(nullptr);
    } else if (focus != nullptr) {
      bool inside;
      {
        std::lock_guard<std::mutex> lock(state().mutex);
        inside = isWithin(focus, h);
        // Cleared before WM_KILLFOCUS goes out, so the handler already sees that nothing has the
        // focus.
        if (inside) state().focus = nullptr;
      }
      if (inside) SendMessageW(focus, WM_KILLFOCUS, 0, 0);
    }
  }
  // The activation handler may have destroyed the window, hence the check. Width goes in the low
  // word and height in the high one: 240 by 320 is sent as 0x014000F0.
  if (show && firstShow && IsWindow(h)) SendMessageW(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w, hgt));
  return was;
}

}  // namespace

// The old window hears of its loss before the new one hears of its gain. Does nothing if the
// window is already active or not live, and does not set the focus.
void activate(HWND h) {
  HWND old;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    if (state().active == h || findLive(h) == nullptr) return;
    old = state().active;
  }
  if (old != nullptr) deactivate(h);
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    // The handlers run by deactivate may have destroyed the window, so it is looked up again
    // before it is recorded as active.
    if (findLive(h) == nullptr) return;
    state().active = h;
    state().lastActive = h;
  }
  SendMessageW(h, WM_ACTIVATE, WA_ACTIVE, LPARAM(old));
}

void deactivate(HWND newActive) {
  HWND old, focus = nullptr;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    old = state().active;
    if (old == nullptr) return;
    // Cleared before the message, so that a nested call from the handler returns at once instead
    // of sending WM_ACTIVATE twice.
    state().active = nullptr;
  }
  SendMessageW(old, WM_ACTIVATE, WA_INACTIVE, LPARAM(newActive));
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    // Read only after WM_ACTIVATE has been handled, since that handler may itself have moved the
    // focus.
    if (state().focus != nullptr && isWithin(state().focus, old)) {
      focus = state().focus;
      state().focus = nullptr;
    }
  }
  if (focus != nullptr) SendMessageW(focus, WM_KILLFOCUS, 0, 0);
}

// Searches from the front of the z-order, so the foremost match wins. Class names ignore case,
// titles must match exactly, and a null argument matches anything.
HWND findTopLevel(const std::u16string* className, const std::u16string* title) {
  std::lock_guard<std::mutex> lock(state().mutex);
  for (auto& w : state().windows) {
    if (w->isChild() || w->isPseudo() || w->destroying) continue;
    if (className != nullptr && !equalsIgnoreCase(w->className, *className)) continue;
    if (title != nullptr && w->title != *title) continue;
    return w->handle;
  }
  return nullptr;
}

void resetAll() {
  resetMessages();
  resetInput();
  std::lock_guard<std::mutex> lock(state().mutex);
  State& s = state();
  // The windows go without WM_DESTROY. The handle and atom counters are not wound back here, so a
  // stale handle does not come to name a new window.
  s.windows.clear();
  s.classes.clear();
  s.active = s.lastActive = s.focus = s.pointerCapture = s.backendOwner = nullptr;
  s.backendThread = std::thread::id();
}

}  // namespace wce::win

using namespace wce::win;
using wce::backend;

ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (wc == nullptr || wc->lpfnWndProc == nullptr || wc->lpszClassName == nullptr ||
      IS_INTRESOURCE(wc->lpszClassName) || wc->lpszClassName[0] == 0)
    return 0;
  std::lock_guard<std::mutex> lock(state().mutex);
  // Registering a name twice, also in different case, fails and leaves the first class untouched.
  if (findClassLocked(wc->lpszClassName) != nullptr) return 0;
  WindowClass c;
  c.name = wc->lpszClassName;
  c.atom = state().nextAtom++;
  c.style = wc->style;
  c.proc = wc->lpfnWndProc;
  c.instance = wc->hInstance;
  state().classes.push_back(c);
  return c.atom;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
  std::lock_guard<std::mutex> lock(state().mutex);
  const WindowClass* c = findClassLocked(className);
  if (c == nullptr) return FALSE;
  auto& v = state().classes;
  // The distance from the start of the vector gives the index to erase. Existing windows go on
  // working, as each copied its procedure, name and style at creation.
  v.erase(v.begin() + (c - v.data()));
  return TRUE;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  HWND h;
  WNDPROC proc;
  std::u16string name, text = fromWide(title);
  RECT r;
  bool needBackendWindow = false;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    const WindowClass* c = findClassLocked(className);
    if (c == nullptr) return nullptr;
    Window* p = nullptr;
    // The parent must be live if one is given. With WS_CHILD it is the containing window and is
    // required; without, it is merely the owner.
    if (parent != nullptr && (p = findLive(parent)) == nullptr) return nullptr;
    bool child = (style & WS_CHILD) != 0;
    if (child && p == nullptr) return nullptr;
    // A default x decides for both coordinates, so y is then ignored.
    bool defaultPlace = x == CW_USEDEFAULT;
    if (defaultPlace) x = y = 0;
    if (width == CW_USEDEFAULT) {
      // A top-level window takes the work area: the screen below the task bar.
      RECT work = wce::deviceIdentity().workArea;
      if (!child && defaultPlace) {
        x = work.left;
        y = work.top;
      }
      // With a work area of {0,26,240,320} a top-level window becomes 240 by 294, placed at (0,26)
      // if its position was default too. A child gets no size.
      width = child ? 0 : work.right - work.left;
      height = child ? 0 : work.bottom - work.top;
    }
    width = std::max(width, 0);
    height = std::max(height, 0);
    // A child's position is given relative to its parent but stored in screen coordinates: (5,5)
    // in a parent at (10,26) becomes (15,31). An owned window is not offset.
    LONG ox = child ? p->rect.left : 0, oy = child ? p->rect.top : 0;
    r = RECT{ox + x, oy + y, ox + x + width, oy + y + height};
    auto w = std::make_unique<Window>();
    w->handle = h = HWND(state().nextHandle);
    state().nextHandle += 4;
    w->className = name = c->name;
    w->classStyle = c->style;
    w->proc = proc = c->proc;
    w->title = text;
    // The visible bit is held back until showWindowImpl sets it at the end, so WM_CREATE runs
    // while the window is still hidden.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->parent = parent;
    w->rect = r;
    w->thread = std::this_thread::get_id();
    w->threadId = GetCurrentThreadId();
    // The claim is made under the lock, so two threads creating top-level windows at once cannot
    // both take the backend window.
    needBackendWindow = !child && state().backendOwner == nullptr;
    if (needBackendWindow) {
      state().backendOwner = h;
      state().backendThread = w->thread;
    }
    state().windows.insert(state().windows.begin(), std::move(w));
  }
  if (needBackendWindow && !backend().createWindow(screenWidth(), screenHeight(), text)) {
    // The window procedure has heard nothing yet, so the entry is simply removed, and the claim is
    // released for the next top-level window.
    std::lock_guard<std::mutex> lock(state().mutex);
    auto& v = state().windows;
    v.erase(std::find_if(v.begin(), v.end(), [&](auto& p) { return p->handle == h; }));
    state().backendOwner = nullptr;
    return nullptr;
  }
  // Carries the position after defaults are resolved, still relative to the parent, and the
  // clamped size. The class name points at a local copy, so the handler must not keep that
  // pointer.
  CREATESTRUCTW cs{param,          instance, menu,         parent,       int(r.bottom - r.top),
                   int(r.right - r.left), int(y),   int(x),       LONG(style),  title,
                   name.c_str(),   exStyle};
  if (proc(h, WM_CREATE, 0, LPARAM(&cs)) == -1) {
    // A procedure that refuses creation with -1 still receives WM_DESTROY, so its clean-up must
    // cope with a half-made state.
    DestroyWindow(h);
    return nullptr;
  }
  // The WM_CREATE handler may have destroyed the window itself while returning success.
  if (!IsWindow(h)) return nullptr;
  if (style & WS_VISIBLE) showWindowImpl(h, true, true);
  return h;
}

// Works in three steps: mark the window and gather its family, send the messages without the lock,
// then remove all entries. Entries stay listed until the last WM_DESTROY has returned, so handlers
// can still reach parents and children by message.
BOOL DestroyWindow(HWND h) {
  std::vector<HWND> family;
  bool wasActive, backendWindow;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    Window* w = findLive(h);
    if (w == nullptr) return FALSE;
    // Marked first, so a repeated DestroyWindow from any handler below fails instead of recursing.
    w->destroying = true;
    collectFamilyLocked(h, family);
    wasActive = state().active == h;
    backendWindow = state().backendOwner == h;
  }
  // Leaving the window: it loses activation and focus before it hears of its destruction.
  if (wasActive) {
    deactivate(nullptr);
  } else {
    HWND focus = nullptr;
    {
      std::lock_guard<std::mutex> lock(state().mutex);
      if (state().focus != nullptr && isWithin(state().focus, h)) {
        focus = state().focus;
        state().focus = nullptr;
      }
    }
    if (focus != nullptr) SendMessageW(focus, WM_KILLFOCUS, 0, 0);
  }
  for (HWND f : family) {
    WNDPROC proc = nullptr;
    {
      std::lock_guard<std::mutex> lock(state().mutex);
      Window* w = find(f);
      // An earlier handler may have destroyed this child or owned window itself; it has then had
      // its WM_DESTROY already.
      if (w == nullptr) continue;
      w->destroying = true;
      proc = w->proc;
    }
    proc(f, WM_DESTROY, 0, 0);
  }
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    State& s = state();
    for (HWND f : family) {
      Window* w = find(f);
      if (w == nullptr) continue;
      // Parents are removed first, so for windows deeper in the family the parent is no longer
      // found and nothing happens. Only a surviving parent is repainted.
      if (w->visible) exposeParentLocked(w, w->rect);
      purgeWindowLocked(f);
      if (s.active == f) s.active = nullptr;
      if (s.lastActive == f) s.lastActive = nullptr;
      if (s.focus == f) s.focus = nullptr;
      if (s.pointerCapture == f) s.pointerCapture = nullptr;
      auto& v = s.windows;
      v.erase(std::find_if(v.begin(), v.end(), [&](auto& p) { return p->handle == f; }));
    }
    // The next top-level window to be created can now claim the backend window.
    if (backendWindow) s.backendOwner = nullptr;
  }
  if (backendWindow) backend().destroyWindow();
  return TRUE;
}

BOOL IsWindow(HWND h) {
  std::lock_guard<std::mutex> lock(state().mutex);
  Window* w = find(h);
  // Unlike findLive this accepts pseudo windows, so handles from GetDesktopWindow count as
  // windows.
  return w != nullptr && !w->destroying;
}

BOOL ShowWindow(HWND h, int command) {
  switch (command) {
    case SW_HIDE:
      return showWindowImpl(h, false, false);
    case SW_SHOWNORMAL:
    case SW_SHOW:
      return showWindowImpl(h, true, true);
    default:
      return IsWindowVisible(h);  // no other way of showing is asked for
  }
}

BOOL UpdateWindow(HWND h) {
  bool paint;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    Window* w = findLive(h);
    if (w == nullptr) return FALSE;
    paint = w->invalid && isVisibleLocked(w);
  }
  // Painting happens at once, inside this call. The update region is cleared by the handler's
  // BeginPaint, not here.
  if (paint) SendMessageW(h, WM_PAINT, 0, 0);
  return TRUE;
}

// Geometry and z-order change under the lock; showing, hiding and WM_SIZE follow after it is
// released. The position is relative to the parent for a child and to the screen otherwise.
BOOL SetWindowPos(HWND h, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  bool sized = false;
  LONG nw = 0, nh = 0;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    Window* w = findLive(h);
    if (w == nullptr) return FALSE;
    RECT old = w->rect;
    RECT r = old;
    if (!(flags & SWP_NOMOVE)) {
      LONG ox = 0, oy = 0;
      if (Window* p = w->isChild() ? find(w->parent) : nullptr; p != nullptr) {
        ox = p->rect.left;
        oy = p->rect.top;
      }
      r.left = ox + x;
      r.top = oy + y;
      // A move alone keeps the old size; the block below replaces right and bottom when a size is
      // given too.
      r.right = r.left + (old.right - old.left);
      r.bottom = r.top + (old.bottom - old.top);
    }
    if (!(flags & SWP_NOSIZE)) {
      r.right = r.left + std::max(width, 0);
      r.bottom = r.top + std::max(height, 0);
    }
    LONG dx = r.left - old.left, dy = r.top - old.top;
    w->rect = r;
    // Children keep their place in their parent.
    if (dx != 0 || dy != 0) {
      std::vector<HWND> family;
      collectFamilyLocked(h, family);
      for (HWND f : family) {
        Window* c = find(f);
        if (c == w || !c->isChild()) continue;
        c->rect.left += dx;
        c->rect.right += dx;
        c->rect.top += dy;
        c->rect.bottom += dy;
      }
    }
    sized = (r.right - r.left) != (old.right - old.left) || (r.bottom - r.top) != (old.bottom - old.top);
    if (!(flags & SWP_NOZORDER)) {
      // There is no separate topmost layer: the topmost values act like top, and the not-topmost
      // one like bottom.
      if (insertAfter == HWND_BOTTOM || insertAfter == HWND_NOTOPMOST) {
        sendToBackLocked(w);
      } else if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST) {
        bringToFrontLocked(w);
      } else if (Window* a = findLive(insertAfter); a != nullptr && a != w) {
        auto& v = state().windows;
        auto it = std::find_if(v.begin(), v.end(), [&](auto& p) { return p.get() == w; });
        std::unique_ptr<Window> keep = std::move(*it);
        v.erase(it);
        // Searched only after the erase, which shifts later positions. Inserting one past it puts
        // the window directly behind: [a, b, w] becomes [a, w, b].
        auto at = std::find_if(v.begin(), v.end(), [&](auto& p) { return p.get() == a; });
        v.insert(at + 1, std::move(keep));
      }
    }
    if (w->visible && (sized || dx != 0 || dy != 0)) {
      // Uses the old rectangle, because that is the area the child has left.
      exposeParentLocked(w, old);
      invalidateLocked(w, nullptr, true);
    }
    nw = w->width();
    nh = w->height();
    // Judged before SWP_SHOWWINDOW takes effect, so a window shown here for the first time gets
    // WM_SIZE once, from showWindowImpl.
    sized = sized && w->visible;
  }
  if (flags & SWP_SHOWWINDOW) showWindowImpl(h, true, !(flags & SWP_NOACTIVATE));
  if (flags & SWP_HIDEWINDOW) showWindowImpl(h, false, false);
  if (sized) SendMessageW(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(nw, nh));
  return TRUE;
}

BOOL MoveWindow(HWND h, int x, int y, int width, int height, BOOL) {
  // The repaint argument is ignored: SetWindowPos invalidates a visible window whenever its place
  // or size changes.
  return SetWindowPos(h, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL GetWindowRect(HWND h, LPRECT rect) {
  if (rect == nullptr) return FALSE;
  std::lock_guard<std::mutex> lock(state().mutex);
  Window* w = find(h);
  // A window of the running instance has no known rectangle here. The desktop does, which is why
  // find is used rather than findLive.
  if (w == nullptr || w->remote) return FALSE;
  *rect = w->rect;
  return TRUE;
}

BOOL GetClientRect(HWND h, LPRECT rect) {
  if (rect == nullptr) return FALSE;
  std::lock_guard<std::mutex> lock(state().mutex);
  Window* w = find(h);
  if (w == nullptr || w->remote) return FALSE;
  *rect = RECT{0, 0, w->width(), w->height()};
  return TRUE;
}

BOOL IsWindowVisible(HWND h) {
  std::lock_guard<std::mutex> lock(state().mutex);
  Window* w = findLive(h);
  return w != nullptr && isVisibleLocked(w);
}

BOOL IsWindowEnabled(HWND h) {
  std::lock_guard<std::mutex> lock(state().mutex);
  Window* w = findLive(h);
  return w != nullptr && !(w->style & WS_DISABLED);
}

LONG GetWindowLongW(HWND h, int index) {
  std::lock_guard<std::mutex> lock(state().mutex);
  Window* w = findLive(h);
  // Zero is also returned for an unknown window or index, so callers cannot tell that from a style
  // of 0.
  if (w == nullptr) return 0;
  if (index == GWL_STYLE) return LONG(w->style);
  if (index == GWL_EXSTYLE) return LONG(w->exStyle);
  return 0;
}

DWORD GetWindowThreadProcessId(HWND h, LPDWORD processId) {
  std::lock_guard<std::mutex> lock(state().mutex);
  Window* w = findLive(h);
  if (w == nullptr) return 0;
  if (processId != nullptr) *processId = DWORD(getpid());
  return w->threadId;
}

BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC callback, LPARAM lParam) {
  if (callback == nullptr) return FALSE;
  // The handles are copied first, so callbacks run without the lock and may create or destroy
  // windows; those gone by their turn are skipped. FALSE means that nothing was found or that a
  // callback stopped the walk.
  std::vector<HWND> list;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    for (auto& w : state().windows)
      if (!w->isChild() && !w->isPseudo() && !w->destroying && w->threadId == threadId) list.push_back(w->handle);
  }
  if (list.empty()) return FALSE;
  for (HWND h : list)
    if (IsWindow(h) && !callback(h, lParam)) return FALSE;
  return TRUE;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR title) {
  std::u16string c = fromWide(className), t = fromWide(title);
  if (className != nullptr && IS_INTRESOURCE(className)) return nullptr;
  // Null is passed on as null, meaning any, while an empty title matches only untitled windows.
  HWND h = findTopLevel(className ? &c : nullptr, title ? &t : nullptr);
  if (h != nullptr) return h;
  // Not one of ours: the running instance of the program may have it.
  if (!wce::instanceFindRemote(className ? &c : nullptr, title ? &t : nullptr)) return nullptr;
  std::lock_guard<std::mutex> lock(state().mutex);
  // A single entry stands for the other instance and is reused by later searches. Its handle lets
  // SetForegroundWindow recognise it.
  for (auto& w : state().windows)
    if (w->remote) return w->handle;
  auto w = std::make_unique<Window>();
  w->handle = h = HWND(state().nextHandle);
  state().nextHandle += 4;
  w->remote = true;
  w->className = c;
  w->title = t;
  state().windows.push_back(std::move(w));
  return h;
}

BOOL SetForegroundWindow(HWND h) {
  bool remote = false, backendWindow = false;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    Window* w = find(h);
    if (w == nullptr || w->destroying) return FALSE;
    // The desktop has nothing to show on this device; bringing it forward changes nothing.
    if (w->desktop) return TRUE;
    remote = w->remote;
    // Activation belongs to top-level windows, so a child's handle is replaced by that of the
    // window containing it.
    h = topLevelOf(h);
    backendWindow = state().backendOwner == h;
  }
  if (remote) return wce::instanceRaiseRemote() ? TRUE : FALSE;
  activate(h);
  // Done even if the window was already active here, as activate then returns without doing
  // anything.
  if (backendWindow) backend().raiseWindow();
  return TRUE;
}

HWND GetForegroundWindow() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().active;
}

HWND GetActiveWindow() {
  std::lock_guard<std::mutex> lock(state().mutex);
  Window* w = find(state().active);
  // Only the thread that created the active window sees it; other threads get null, unlike with
  // GetForegroundWindow.
  return (w != nullptr && w->thread == std::this_thread::get_id()) ? w->handle : nullptr;
}

HWND GetFocus() {
  std::lock_guard<std::mutex> lock(state().mutex);
  Window* w = find(state().focus);
  return (w != nullptr && w->thread == std::this_thread::get_id()) ? w->handle : nullptr;
}

HWND GetDesktopWindow() {
  std::lock_guard<std::mutex> lock(state().mutex);
  for (auto& w : state().windows)
    if (w->desktop) return w->handle;
  // Made on the first request and reused after that. It goes to the end of the list, behind the
  // existing windows.
  auto w = std::make_unique<Window>();
  HWND h = w->handle = HWND(state().nextHandle);
  state().nextHandle += 4;
  w->desktop = true;
  w->visible = true;
  w->rect = RECT{0, 0, screenWidth(), screenHeight()};
  w->thread = std::this_thread::get_id();
  state().windows.push_back(std::move(w));
  return h;
}

HWND SetFocus(HWND h) {
  HWND old;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    if (h != nullptr) {
      Window* w = findLive(h);
      // Null here means refusal, but it is also the normal result when nothing had the focus
      // before.
      if (w == nullptr || (w->style & WS_DISABLED)) return nullptr;
    }
    old = state().focus;
    if (old == h) return old;
    // Recorded before either message, so GetFocus already gives the new window while the old one
    // handles WM_KILLFOCUS.
    state().focus = h;
  }
  if (old != nullptr && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, WPARAM(h), 0);
  // Checked again because the WM_KILLFOCUS handler may have destroyed the window about to gain the
  // focus.
  if (h != nullptr && IsWindow(h)) SendMessageW(h, WM_SETFOCUS, WPARAM(old), 0);
  return old;
}

int GetSystemMetrics(int index) {
  if (index == SM_CXSCREEN) return screenWidth();
  if (index == SM_CYSCREEN) return screenHeight();
  return 0;
}

HDC BeginPaint(HWND h, PAINTSTRUCT* ps) {
  if (ps == nullptr) return nullptr;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    Window* w = findLive(h);
    if (w == nullptr) return nullptr;
    *ps = PAINTSTRUCT{};
    // Without a pending update the rectangle stays empty from the zeroing above.
    if (w->invalid) ps->rcPaint = w->update;
    ps->fErase = w->erase;
    // Cleared before drawing starts, so anything invalidated during painting makes a new region
    // and is not lost. No WM_ERASEBKGND is sent from here; the painter is told through fErase.
    w->invalid = w->erase = false;
  }
  ps->hdc = GetDC(h);
  return ps->hdc;
}

BOOL EndPaint(HWND h, const PAINTSTRUCT* ps) {
  if (ps != nullptr && ps->hdc != nullptr) ReleaseDC(h, ps->hdc);
  return TRUE;
}

BOOL InvalidateRect(HWND h, const RECT* rect, BOOL erase) {
  std::lock_guard<std::mutex> lock(state().mutex);
  Window* w = findLive(h);
  if (w == nullptr) return FALSE;
  invalidateLocked(w, rect, erase != FALSE);
  return TRUE;
}

// Validating {0,0,50,30} of a region {0,0,50,50} therefore leaves the whole region waiting, and
// the rest is painted with it.
BOOL ValidateRect(HWND h, const RECT* rect) {
  std::lock_guard<std::mutex> lock(state().mutex);
  Window* w = findLive(h);
  if (w == nullptr) return FALSE;
  // The region is kept as one rectangle: it goes only when all of it is validated.
  if (rect == nullptr || (rect->left <= w->update.left && rect->top <= w->update.top &&
                          rect->right >= w->update.right && rect->bottom >= w->update.bottom))
    w->invalid = w->erase = false;
  return TRUE;
}
