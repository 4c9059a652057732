// The gadget handler: children, lookup, focus and navigation, events to the form, layout with
// frame and title, drawing, key and pen routing with the optional scrolling, removal, and state.
#include "kzf_gadget_handler.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "kz_savefile.h"
#include "kzf_application.h"
#include "kzf_bridge.h"
#include "kzf_data_stream.h"
#include "kzf_font_manager.h"
#include "kzf_form.h"
#include "kzf_form_core.h"
#include "kzf_gadget_records.h"
#include "kzf_graphics.h"
#include "kzf_keys.h"
#include "kzf_utils.h"

// Counts a walk over the tree's children on the root; the last one to end carries out the
// removals asked for meanwhile.
class KZFHandlerWalk {
 public:
  // Nested walks all count on the root, so a removal asked for at any depth sees that some loop
  // over children is still running.
  explicit KZFHandlerWalk(CKZFGadgetHandler* handler) : m_pRoot(handler->getRootHandler()) { ++m_pRoot->m_walks; }
  ~KZFHandlerWalk() {
    // The count drops before the test, so a walk inside another (2 to 1) leaves the queue alone
    // and only the outermost (1 to 0) goes on to empty it.
    if (--m_pRoot->m_walks > 0 || m_pRoot->m_pendingRemovals.empty()) return;
    std::vector<uint16_t> ids;
    // The queue is emptied into a local list first, so a walk that starts and ends during the
    // removals or the relayout finds no ids to carry out a second time.
    ids.swap(m_pRoot->m_pendingRemovals);
    for (uint16_t id : ids) {
      // A gadget that went meanwhile in the removal of another has nothing left to remove.
      (void)m_pRoot->removeNow(id);
    }
    // One layout follows the whole batch rather than each removal. It goes through the form where
    // there is one, otherwise from the root itself.
    if (m_pRoot->m_pForm)
      m_pRoot->m_pForm->relayoutGadgets();
    else
      m_pRoot->layout();
  }
  // A copy would count down a second time for a single count up, and removals would then run while
  // a loop still holds indices into m_children.
  KZFHandlerWalk(const KZFHandlerWalk&) = delete;
  KZFHandlerWalk& operator=(const KZFHandlerWalk&) = delete;

 private:
  CKZFGadgetHandler* m_pRoot;
};

namespace {

// Scroll-bar alpha steps and their top; a bar is 5 pixels wide.
constexpr uint16_t kBarStep = 40;
// Three steps of kBarStep reach it: 40, 80, 120. The bar fades out over the same steps.
constexpr uint16_t kBarMaxAlpha = 120;
constexpr int16_t kBarWidth = 5;
// The largest step of time one update takes into account.
constexpr uint32_t kMaxUpdateStep = 20;
// The largest int16_t. It serves as the starting value in the search for a minimum and as the
// height of a content area that has no bottom.
constexpr int16_t kNoLimit = 32767;

// Keys in this list move the focus when the caller asks for navigation; handleKey() offers other
// keys to the children.
bool isNavigationKey(uint16_t key) {
  return key == VK_UP || key == VK_DOWN || key == VK_LEFT || key == VK_RIGHT || key == VK_RETURN || key == VK_TAB ||
         key == KZF_KEY_BACK_TAB;
}

// 255 leaves the other alpha as it is, and 128 with 128 gives 64. The division rounds down, so two
// small non-zero alphas can give 0, which is why draw() tests the scaled value as well.
uint8_t scaled(uint8_t alpha, uint8_t formAlpha) { return uint8_t(uint32_t(alpha) * formAlpha / 255); }

void drawBlob(CKZFGraphics& g, uint16_t id, int32_t x, int32_t y, uint8_t alpha) {
  // A blob the pipe has no room for is dropped with the frame's other late records; the next
  // invalidation draws it again.
  (void)g.drawBlob(id, int16_t(x), int16_t(y), 0, alpha);
}

void fill(CKZFGraphics& g, int32_t x, int32_t y, int32_t width, int32_t height, uint8_t alpha, uint16_t colour) {
  // As for blobs: a fill that finds no room is drawn again at the next invalidation.
  (void)g.fillRect(int16_t(x), int16_t(y), int16_t(width), int16_t(height), 0, alpha, colour);
}

void flush(CKZFGraphics& g) {
  // The pipe reports its own failures; drawing goes on with what it queued.
  (void)g.flush();
}

// Whether `inner` is `outer` or lies in it.
bool within(const CKZFGadget* inner, const CKZFGadget* outer) {
  // The climb starts at the gadget itself, so a gadget counts as lying within itself. A null
  // `inner` gives false.
  for (const CKZFGadget* g = inner; g; g = g->m_pParentHandler)
    if (g == outer) return true;
  return false;
}

int32_t absolute(int32_t v) { return v < 0 ? -v : v; }

// A save file's strings are new[] blocks that reading replaces: a copy of `text` in one, or null.
WCHAR* saveFileString(const WCHAR* text) {
  // Null stays null, so a missing text is not saved as an empty one. The caller owns the block and
  // must free it with delete[]; null also comes back when memory runs out.
  if (!text) return nullptr;
  const size_t n = KZFStrLen(text);
  WCHAR* copy = new (std::nothrow) WCHAR[n + 1];
  if (copy) KZFStrCopy(copy, n + 1, text);
  return copy;
}

}  // namespace

CKZFGadgetHandler::CKZFGadgetHandler() { construct(); }

CKZFGadgetHandler::CKZFGadgetHandler(CKZFObject* parent) : CKZFGadget(parent) { construct(); }

void CKZFGadgetHandler::construct() {
  setKind(KZF_KIND_GADGET_HANDLER, this);
  setTag("gdtHndlr");
  // A group is not a stop for the focus itself; collectTree() lists the gadgets inside it in its
  // place.
  m_focusable = 0;
  // Binding without a definition cannot fail.
  (void)CKZFGadgetHandler::create(nullptr);
  // Only a handler without a parent handler looks up the form here. Groups reach it by climbing,
  // as postGadgetEvent() does.
  if (!m_pParentHandler) m_pForm = getAncestorAs<CKZFForm>(KZF_KIND_FORM);
}

// Goes through removeAllGadgets() so that the root's focus pointer is dropped before the gadgets
// it may point to are freed.
CKZFGadgetHandler::~CKZFGadgetHandler() { removeAllGadgets(); }

// --- children ------------------------------------------------------------------------------------

KZFResult CKZFGadgetHandler::addGadget(const KZFGadgetDefinition* definition, std::unique_ptr<CKZFGadget> gadget) {
  if (!gadget) return KZF_ERR_FAILED;
  gadget->setParent(this);
  const KZFResult r = gadget->create(definition);
  // The handler takes ownership only after create() succeeds. On failure the unique_ptr destroys
  // the gadget on return, and the list of children is as it was.
  if (r < 0) return r;
  // The keyboard pointer is a plain alias of a child owned by m_children, so each path that
  // removes the child must clear it too. The compare is bounded by the tag size, so it does not
  // rely on a terminator.
  if (std::strncmp(gadget->getTag(), "gdtKybd", CKZFObject::kTagSize) == 0) m_pKeyboard = gadget.get();
  m_children.push_back(std::move(gadget));
  return r;
}

void CKZFGadgetHandler::removeAllGadgets() {
  CKZFGadgetHandler* root = getRootHandler();
  // The focus may be held by the root for a gadget deep in this group. It has to go before clear()
  // frees that gadget, or the root would keep a dangling pointer. Focus on the group itself stays,
  // since the group survives.
  if (root->m_pFocused && root->m_pFocused != this && within(root->m_pFocused, this)) root->m_pFocused = nullptr;
  m_children.clear();
  m_pFocused = nullptr;
  m_pKeyboard = nullptr;
}

void CKZFGadgetHandler::reset() {
  removeAllGadgets();
  // On the root this queue holds ids, not pointers. Left in place, it could remove newly added
  // gadgets that happen to reuse those ids.
  m_pendingRemovals.clear();
  m_scrollX = m_scrollY = 0;
  m_velocity = 0;
  m_springActive = 0;
  m_springTime = 0;
  m_touching = m_dragging = 0;
  m_scrollBarAlpha = 0;
}

// Searches depth first in list order: a child is compared before the search enters it, and a group
// is finished before its next sibling. With duplicate ids the first in that order wins.
CKZFGadget* CKZFGadgetHandler::findGadget(uint16_t id, uint8_t recurse) const {
  for (const auto& child : m_children) {
    if (child->m_id == id) return child.get();
    if (recurse)
      if (auto* group = dynamic_cast<CKZFGadgetHandler*>(child.get()))
        if (CKZFGadget* g = group->findGadget(id, recurse)) return g;
  }
  return nullptr;
}

CKZFGadget* CKZFGadgetHandler::getGadgetById(uint16_t id) const {
  // The result is what getGadget() of the found child returns, not the child itself. Code that
  // needs the tree's own node, such as setFocus(), uses findGadget() instead.
  CKZFGadget* g = findGadget(id, 1);
  return g ? g->getGadget() : nullptr;
}

CKZFGadget* CKZFGadgetHandler::getNthChild(uint16_t index) const {
  return index < m_children.size() ? m_children[index].get() : nullptr;
}

// Looks at direct children only and does not descend. removeNow() depends on this to learn which
// handler owns a gadget.
uint16_t CKZFGadgetHandler::indexOfChild(uint16_t id) const {
  for (size_t i = 0; i < m_children.size(); ++i)
    if (m_children[i]->m_id == id) return uint16_t(i);
  return KZF_NONE;
}

CKZFGadgetHandler* CKZFGadgetHandler::getRootHandler() {
  CKZFGadgetHandler* h = this;
  while (h->m_pParentHandler) h = h->m_pParentHandler;
  return h;
}

void CKZFGadgetHandler::getContentBounds(KZFRect& rect) const {
  rect = KZFRect{};
  if (m_children.empty()) return;
  // Right and bottom start at 0, left and top at the largest value. Children at (10,20) sized
  // 30x40 and at (50,5) sized 20x10 give left 10, top 5, right 70, bottom 60, so a rectangle 60
  // wide and 55 high. Hidden children count as well.
  int32_t left = kNoLimit, top = kNoLimit, right = 0, bottom = 0;
  for (const auto& child : m_children) {
    const KZFRect& r = child->m_rect;
    if (r.x < left) left = r.x;
    if (r.y < top) top = r.y;
    if (r.x + r.width > right) right = r.x + r.width;
    if (r.y + r.height > bottom) bottom = r.y + r.height;
  }
  rect.x = int16_t(left);
  rect.y = int16_t(top);
  rect.width = int16_t(right - left);
  rect.height = int16_t(bottom - top);
}

// Flattens the tree to its leaves in list order. Groups are entered but not listed, even empty
// ones, and visibility plays no part.
void CKZFGadgetHandler::collectTree(std::vector<CKZFGadget*>& out, bool focusableOnly) const {
  for (const auto& child : m_children) {
    if (auto* group = dynamic_cast<CKZFGadgetHandler*>(child.get())) {
      group->collectTree(out, focusableOnly);
    } else if (!focusableOnly || child->m_focusable) {
      out.push_back(child.get());
    }
  }
}

// --- accessors by id -------------------------------------------------------------------------------

void CKZFGadgetHandler::getGadgetRect(uint16_t id, KZFRect& rect) const {
  // An unknown id leaves the zero rectangle set here. The other accessors by id behave alike:
  // setters do nothing, getters give 0, null or KZF_NONE.
  rect = KZFRect{};
  if (CKZFGadget* g = getGadgetById(id)) g->getRect(rect);
}

void CKZFGadgetHandler::setGadgetValue(uint16_t id, uint32_t value) {
  if (CKZFGadget* g = getGadgetById(id)) g->setValue(value);
}

uint32_t CKZFGadgetHandler::getGadgetValue(uint16_t id) const {
  CKZFGadget* g = getGadgetById(id);
  return g ? g->getValue() : 0;
}

void CKZFGadgetHandler::setGadgetText(uint16_t id, const WCHAR* text) {
  if (CKZFGadget* g = getGadgetById(id)) g->setText(text);
}

const WCHAR* CKZFGadgetHandler::getGadgetText(uint16_t id) const {
  CKZFGadget* g = getGadgetById(id);
  return g ? g->getText() : nullptr;
}

void CKZFGadgetHandler::setGadgetFont(uint16_t id, uint16_t fontBase) {
  if (CKZFGadget* g = getGadgetById(id)) g->setFont(fontBase);
}

void CKZFGadgetHandler::replaceGadgetToken(uint16_t id, const WCHAR* token, const WCHAR* replacement) {
  if (CKZFGadget* g = getGadgetById(id)) g->replaceToken(token, replacement);
}

uint8_t CKZFGadgetHandler::isGadgetVisible(uint16_t id) const {
  CKZFGadget* g = getGadgetById(id);
  return g ? g->m_visible : 0;
}

uint16_t CKZFGadgetHandler::getGadgetNav(uint16_t id, uint8_t direction) const {
  CKZFGadget* g = getGadgetById(id);
  return g ? g->getNav(direction) : KZF_NONE;
}

// Lays out this gadget alone. Groups around it that fit their content are not measured again; that
// takes a layout from the root.
void CKZFGadgetHandler::layoutGadget(uint16_t id) {
  if (CKZFGadget* g = getGadgetById(id)) g->layout();
}

void CKZFGadgetHandler::setGadgetVisible(uint16_t id, uint8_t visible) {
  CKZFGadget* g = getGadgetById(id);
  if (!g) return;
  // The area is marked for redrawing while the gadget still has its old state and place; the
  // layout from the root may change both.
  g->invalidate();
  g->m_visible = visible;
  getRootHandler()->layout();
}

void CKZFGadgetHandler::setGadgetAnchors(uint16_t id, const KZFAnchor& xAnchor, const KZFAnchor& yAnchor) {
  CKZFGadget* g = getGadgetById(id);
  if (!g) return;
  // Marked once before and once after: the handler's rectangle can change when it fits its
  // content, and both the old and the new area need drawing.
  invalidate();
  g->setAnchors(xAnchor, yAnchor);
  getRootHandler()->layout();
  invalidate();
}

// --- focus -----------------------------------------------------------------------------------------

void CKZFGadgetHandler::setFocus(uint16_t id) {
  // KZF_NONE asks for the first focusable gadget; it does not clear the focus. An unknown id
  // returns early and leaves the focus where it was.
  CKZFGadget* g = id == KZF_NONE ? firstFocusable() : findGadget(id, 1);
  if (!g) return;
  // The qualified call picks the base class version, which takes an on/off flag, while this
  // class's setFocus() takes an id. The old gadget is switched off before the new one is switched
  // on, so setting the same gadget again ends with it on.
  if (m_pFocused) m_pFocused->CKZFGadget::setFocus(0);
  g->CKZFGadget::setFocus(1);
  m_pFocused = g;
}

uint16_t CKZFGadgetHandler::getFocusedId() const { return m_pFocused ? m_pFocused->m_id : KZF_NONE; }

CKZFGadget* CKZFGadgetHandler::firstFocusable() const {
  std::vector<CKZFGadget*> tree;
  collectTree(tree, true);
  return tree.empty() ? nullptr : tree.front();
}

CKZFGadget* CKZFGadgetHandler::nextFocusable(uint16_t afterId) const {
  std::vector<CKZFGadget*> tree;
  // Gadgets that cannot be focused are collected too, because the search may start from one of
  // them. The id of a group is not in this list, so it gives null.
  collectTree(tree, false);
  for (size_t i = 0; i < tree.size(); ++i) {
    if (tree[i]->m_id != afterId) continue;
    // k runs up to the size itself, so the starting gadget is tried last. With three gadgets and a
    // start at index 2 the order is 0, 1, 2, and a lone focusable gadget is its own successor.
    for (size_t k = 1; k <= tree.size(); ++k) {
      CKZFGadget* g = tree[(i + k) % tree.size()];
      if (g->m_focusable) return g;
    }
    return nullptr;
  }
  return nullptr;
}

CKZFGadget* CKZFGadgetHandler::findTopLeftFocusable() {
  // Without graphics the width is 0, and the keys below then compare by x alone.
  const uint32_t screenWidth = m_pGraphics ? m_pGraphics->getScreenWidth() : 0;
  CKZFGadget* best = nullptr;
  uint32_t bestKey = 0;
  for (const auto& child : m_children) {
    CKZFGadget* candidate = child.get();
    if (auto* group = dynamic_cast<CKZFGadgetHandler*>(candidate)) {
      candidate = group->findTopLeftFocusable();
      if (!candidate) continue;
    } else if (!candidate->m_focusable || !candidate->canFocus()) {
      continue;
    }
    // Orders by row first, then by column. On a screen 800 wide, (700,1) gives 1500 and beats
    // (10,2) with 1610. The cast to uint16_t turns a negative position into a large one, so a
    // gadget placed off the top or left edge ranks late.
    const uint32_t key = uint32_t(uint16_t(candidate->m_yAnchor.position)) * screenWidth +
                         uint32_t(uint16_t(candidate->m_xAnchor.position));
    // The strict comparison keeps the earlier child when two share a position.
    if (!best || key < bestKey) {
      best = candidate;
      bestKey = key;
    }
  }
  return best;
}

void CKZFGadgetHandler::setRadioGroup(uint16_t groupId, uint16_t selectedId) {
  for (const auto& child : m_children) {
    if (auto* group = dynamic_cast<CKZFGadgetHandler*>(child.get())) group->setRadioGroup(groupId, selectedId);
    // The choice is exclusive by id: members of the group get 1 or 0, and gadgets of other groups
    // are untouched. As nested groups are visited too, the buttons of one radio group may be
    // spread over several handlers.
    if (child->m_radioGroup == groupId) child->setValue(child->m_id == selectedId ? 1 : 0);
  }
}

// --- events ----------------------------------------------------------------------------------------

KZFResult CKZFGadgetHandler::postGadgetEvent(KZFGadgetEvent* event) {
  // The nearest handler with a form takes the event. A tree not attached to a form answers
  // KZF_NOT_HANDLED, and the event is dropped.
  for (CKZFGadgetHandler* h = this; h; h = h->m_pParentHandler)
    if (h->m_pForm) return h->m_pForm->onGadgetEvent(event);
  return KZF_NOT_HANDLED;
}

KZFResult CKZFGadgetHandler::postFormEvent(KZFFormEvent* event) {
  for (CKZFGadgetHandler* h = this; h; h = h->m_pParentHandler)
    if (h->m_pForm) return h->m_pForm->onEvent(event);
  return KZF_NOT_HANDLED;
}

uint8_t CKZFGadgetHandler::isFormActive() const {
  const CKZFForm* form = getAncestorAs<CKZFForm>(KZF_KIND_FORM);
  return form && form->hasInputFocus() ? 1 : 0;
}

// --- geometry --------------------------------------------------------------------------------------

void CKZFGadgetHandler::setSize(uint16_t width, uint16_t height) {
  // The requested size is kept apart from m_rect, because layout() computes m_rect anew each time
  // and KZF_NONE in either value means fitting the content.
  m_requestedWidth = width;
  m_requestedHeight = height;
  layout();
}

void CKZFGadgetHandler::getScreenRect(KZFRect& rect) {
  // The root's rectangle is already in screen coordinates. A group adds its own position to its
  // parent's content origin, which in turn asks for the parent's screen rectangle, so the two
  // methods recurse up to the root.
  if (!m_pParentHandler) {
    rect = m_rect;
    return;
  }
  KZFRect origin;
  m_pParentHandler->getContentOrigin(origin);
  rect.x = int16_t(origin.x + m_rect.x);
  rect.y = int16_t(origin.y + m_rect.y);
  rect.width = origin.width;
  rect.height = origin.height;
}

void CKZFGadgetHandler::getContentOrigin(KZFRect& rect) {
  KZFRect screen;
  getScreenRect(screen);
  // Example: a root at (10,20) with insets 4 and 30, scrolled by -50, has its content origin at
  // (14,0), so a group at (0,100) inside it lies at (14,100) on the screen.
  rect.x = int16_t(screen.x + m_insetX + m_scrollX);
  rect.y = int16_t(screen.y + m_insetY + m_scrollY);
  rect.width = int16_t(m_contentWidth);
  // Content that scrolls may run far below the visible area, so its height is not limited here.
  rect.height = m_scrollable ? kNoLimit : screen.height;
}

uint8_t CKZFGadgetHandler::isInScrollable() const {
  for (const CKZFGadgetHandler* h = this; h; h = h->m_pParentHandler)
    if (h->m_scrollable) return 1;
  return 0;
}

uint8_t CKZFGadgetHandler::hasTitle() const {
  // Font, alpha and text are all needed. Without any one of them titleHeight() is 0, so layout()
  // reserves no room and draw() skips the title.
  return m_titleFont != KZF_NONE && m_titleAlpha != 0 && m_pText ? 1 : 0;
}

int16_t CKZFGadgetHandler::titleHeight() const {
  return hasTitle() && m_pFonts ? m_pFonts->getLineHeight(m_titleFont) : 0;
}

int16_t CKZFGadgetHandler::frameCornerHeight() const {
  int16_t w, h;
  KZFBlobSize(m_frameBlobs[kTopLeft], w, h);
  return h;
}

int32_t CKZFGadgetHandler::minScroll() const {
  // The lowest allowed scroll offset; the range runs from it up to 0. With 200 visible of 500 it
  // is -300, and with 200 visible of 150 the positive 50 is cut to 0, so short content does not
  // scroll.
  const int32_t m = int32_t(m_contentHeight) - m_extentHeight;
  return m < 0 ? m : 0;
}

void CKZFGadgetHandler::layout() {
  CKZFGadget::layout();
  // A width of 0xFFFF takes what the parent offers for now and fits the content below, as the
  // height does.
  int32_t width = m_requestedWidth;
  if (m_requestedWidth == KZF_NONE)
    width = m_pParentHandler ? m_pParentHandler->m_contentWidth
                             : (m_pGraphics ? m_pGraphics->getScreenWidth() : 0) - m_xAnchor.position;
  // The anchor names the left edge, the middle or the right edge, depending on the alignment. With
  // the anchor at 200 and a width of 100, centre gives x 150 and right gives 100.
  int32_t x = m_xAnchor.position;
  if (m_alignment == KZF_ALIGN_CENTRE)
    x -= width / 2;
  else if (m_alignment == KZF_ALIGN_RIGHT)
    x -= width;
  m_rect.x = int16_t(x);
  m_rect.y = m_yAnchor.position;
  int32_t height = m_requestedHeight;
  if (m_requestedHeight == KZF_NONE) height = (m_pGraphics ? m_pGraphics->getScreenHeight() : 0) - m_rect.y;
  m_rect.width = int16_t(width);
  m_rect.height = int16_t(height);

  m_contentTop = m_rect.y;
  int32_t contentWidth = width, contentHeight = height;
  m_insetX = m_insetY = 0;
  int16_t tlw = 0, tlh = 0, brw = 0, brh = 0;
  const bool framed = m_frameAlpha != 0 && m_frameBlobs[kTopLeft] != KZF_NONE;
  if (framed) {
    KZFBlobSize(m_frameBlobs[kTopLeft], tlw, tlh);
    KZFBlobSize(m_frameBlobs[kBottomRight], brw, brh);
    // The top left corner sets where the content starts, and both opposite corners reduce its
    // size. With corners of 12 and a title of 20, a height of 200 leaves 200 - 24 - 20 = 156, and
    // m_insetY ends at 32.
    m_insetX = tlw;
    m_insetY = tlh;
    contentWidth -= tlw + brw;
    contentHeight -= tlh + brh;
  }
  const int16_t th = titleHeight();
  if (th) {
    m_contentTop = int16_t(m_contentTop + th);
    m_insetY = int16_t(m_insetY + th);
    contentHeight -= th;
  }
  // Clamped before the cast: a frame larger than the group would give a negative size, and -4
  // would become 65532 as uint16_t.
  m_contentWidth = uint16_t(contentWidth > 0 ? contentWidth : 0);
  m_contentHeight = uint16_t(contentHeight > 0 ? contentHeight : 0);

  // The children come after the content size, because a group that takes the offered width reads
  // its parent's m_contentWidth. They also come before the fitting below, which measures them.
  for (size_t i = 0; i < m_children.size(); ++i) m_children[i]->layout();

  KZFRect bounds;
  getContentBounds(bounds);
  const int32_t boundsRight = bounds.x + bounds.width, boundsBottom = bounds.y + bounds.height;
  if (m_requestedWidth == KZF_NONE) {
    // Measured from 0 to the right edge of the bounds, not by their width alone, so the gap left
    // of the first child stays part of the group.
    m_contentWidth = uint16_t(boundsRight > 0 ? boundsRight : 0);
    m_rect.width = int16_t(m_contentWidth + (framed ? tlw + brw : 0));
  }
  if (m_requestedHeight == KZF_NONE) {
    int32_t fitted = boundsBottom > 0 ? boundsBottom : 0;
    // A scrollable root is held to the form's height so that something remains to scroll. With
    // rows down to 900 and a form content height of 600, the content height is 600, the extent
    // stays 900, and the scroll range becomes -300 to 0.
    if (m_scrollable && !m_pParentHandler && m_pForm && fitted > m_pForm->m_contentHeight)
      fitted = m_pForm->m_contentHeight > 0 ? m_pForm->m_contentHeight : 0;
    m_contentHeight = uint16_t(fitted);
    m_rect.height = int16_t(fitted + (framed ? tlh + brh : 0) + th);
  }
  m_extentHeight = int16_t(boundsBottom);
  m_extentWidth = int16_t(boundsRight);
  // Only the horizontal offset is reset. The vertical one survives, so a relayout does not throw
  // the user back to the top; if it no longer fits the range, updateScrolling() springs it back.
  m_scrollX = 0;
  m_scrollBarX = int16_t(m_insetX + m_contentWidth - kBarWidth);
  invalidate();
}

// --- drawing ---------------------------------------------------------------------------------------

void CKZFGadgetHandler::draw(const KZFRect& screen, uint8_t formAlpha) {
  CKZFGraphics* g = graphicsManager();
  // The group and its children are skipped as a whole when the given rectangle touches nothing
  // that needs drawing.
  if (!g || !g->isDirty(screen.x, screen.y, screen.width, screen.height)) return;
  const int32_t right = screen.x + screen.width, bottom = screen.y + screen.height;

  const uint8_t background = scaled(m_backgroundAlpha, formAlpha);
  if (m_backgroundAlpha && background) {
    const int16_t x = int16_t(screen.x + m_insetX), y = int16_t(screen.y + m_insetY);
    if (g->isDirty(x, y, int16_t(m_contentWidth), int16_t(m_contentHeight)))
      fill(*g, x, y, m_contentWidth, m_contentHeight, background, m_backgroundColour);
  }

  const int16_t th = titleHeight();
  int16_t tlw, tlh, trw, trh, brw, brh, blw, blh, tew, teh, rew, reh, bew, beh, lew, leh;
  // Read outside the frame branch, because the scroll bar further down needs the corner's height
  // as well.
  KZFBlobSize(m_frameBlobs[kTopLeft], tlw, tlh);
  const uint8_t frameAlpha = scaled(m_frameAlpha, formAlpha);
  if (m_frameAlpha && m_frameBlobs[kTopLeft] != KZF_NONE && frameAlpha) {
    KZFBlobSize(m_frameBlobs[kTopRight], trw, trh);
    KZFBlobSize(m_frameBlobs[kBottomRight], brw, brh);
    KZFBlobSize(m_frameBlobs[kBottomLeft], blw, blh);
    KZFBlobSize(m_frameBlobs[kTop], tew, teh);
    KZFBlobSize(m_frameBlobs[kRight], rew, reh);
    KZFBlobSize(m_frameBlobs[kBottom], bew, beh);
    KZFBlobSize(m_frameBlobs[kLeft], lew, leh);
    const int32_t top = screen.y + th;
    const int32_t bottomRow = bottom - beh;
    const int32_t rightColumn = right - rew;
    drawBlob(*g, m_frameBlobs[kTopLeft], screen.x, top, frameAlpha);
    drawBlob(*g, m_frameBlobs[kTopRight], rightColumn, top, frameAlpha);
    drawBlob(*g, m_frameBlobs[kBottomRight], rightColumn, bottomRow, frameAlpha);
    drawBlob(*g, m_frameBlobs[kBottomLeft], screen.x, bottomRow, frameAlpha);
    // An edge without width (or height) would never advance: it is not tiled.
    const int32_t from = screen.x + tlw;
    if (tew > 0 && rightColumn > from &&
        (g->isDirty(screen.x, int16_t(top), screen.width, teh) ||
         g->isDirty(screen.x, int16_t(bottomRow), screen.width, beh))) {
      flush(*g);
      g->pushClip(int16_t(from), int16_t(top), int16_t(rightColumn - from), int16_t(bottom - top));
      // Tiles run past the end and the clip cuts the last one: from 12 to 100 in steps of 30 they
      // start at 12, 42 and 72, and the last would reach 102. The bottom edge is stepped by the
      // top edge's width, so the two blobs should be equally wide.
      for (int32_t x = from; x < rightColumn; x += tew) {
        drawBlob(*g, m_frameBlobs[kTop], x, top, frameAlpha);
        drawBlob(*g, m_frameBlobs[kBottom], x, bottomRow, frameAlpha);
      }
      flush(*g);
      g->popClip();
    }
    const int32_t down = top + teh;
    if (reh > 0 && bottomRow > down &&
        (g->isDirty(screen.x, int16_t(top), lew, int16_t(bottom - top)) ||
         g->isDirty(int16_t(rightColumn), int16_t(top), rew, int16_t(bottom - top)))) {
      flush(*g);
      g->pushClip(screen.x, int16_t(down), screen.width, int16_t(bottomRow - down));
      // The same tiling downwards, with the right edge's height as the step for both sides. It
      // runs between the top edge and the bottom row, so the corners are not covered.
      for (int32_t y = down; y < bottomRow; y += reh) {
        drawBlob(*g, m_frameBlobs[kLeft], screen.x, y, frameAlpha);
        drawBlob(*g, m_frameBlobs[kRight], rightColumn, y, frameAlpha);
      }
      flush(*g);
      g->popClip();
    }
  }

  const bool clipped = m_scrollable || m_clipChildren;
  // The margins widen the clip beyond the content area, in the order top, bottom, left, right, so
  // that children may draw slightly outside it.
  if (clipped)
    g->pushClip(int16_t(screen.x + m_insetX - m_clipMargins[2]), int16_t(screen.y + m_insetY - m_clipMargins[0]),
                int16_t(m_contentWidth + m_clipMargins[2] + m_clipMargins[3]),
                int16_t(m_contentHeight + m_clipMargins[0] + m_clipMargins[1]));
  // Children are painted in list order, so later ones cover earlier ones. Keys and pen events go
  // through the list backwards for that reason: the topmost child is asked first.
  for (size_t i = 0; i < m_children.size(); ++i)
    if (m_children[i]->m_visible) m_children[i]->paint(formAlpha);
  // What the children queued is sent out while their clip still holds; the title and the scroll
  // bar after it are drawn without that clip.
  flush(*g);
  if (clipped) g->popClip();

  const uint8_t titleAlpha = scaled(m_titleAlpha, formAlpha);
  if (th && titleAlpha && m_pFonts && g->isDirty(screen.x, screen.y, screen.width, th))
    m_pFonts->drawString(m_pText.get(), screen.x, screen.y, screen.width, 0, m_titleFont, titleAlpha);

  if (m_scrollable && m_extentHeight > int32_t(m_contentHeight) && m_scrollBarAlpha) {
    const int32_t areaTop = screen.y + m_insetY, areaBottom = areaTop + m_contentHeight;
    int32_t top = screen.y + (m_frameAlpha ? tlh : 0) + m_thumbY, end = top + m_thumbHeight;
    // During an overshoot the thumb would leave the content area, so it is cut to it and vanishes
    // once nothing is left.
    if (top < areaTop) top = areaTop;
    if (end > areaBottom) end = areaBottom;
    if (end > top) {
      const int32_t x = screen.x + m_scrollBarX;
      const uint8_t alpha = uint8_t(m_scrollBarAlpha);
      const uint16_t colour = uint16_t(m_scrollBarColour);
      // Two fills give rounded ends: a bar 3 wide over the full length and one 5 wide that leaves
      // out the first and last row. A thumb of 2 rows or less gets the narrow one only.
      fill(*g, x + 1, top, 3, end - top, alpha, colour);
      if (end - top > 2) fill(*g, x, top + 1, kBarWidth, end - top - 2, alpha, colour);
    }
  }
}

// --- keys, text and navigation ---------------------------------------------------------------------

KZFResult CKZFGadgetHandler::handleKey(uint16_t key, uint8_t navigation) {
  // A key may make a child ask for a gadget's removal. The walk holds it back until the loop is
  // over, so the indices and the child being called stay valid.
  KZFHandlerWalk walk(this);
  // Moving the focus is the work of the handler that has the form; a group answers KZF_NOT_HANDLED
  // for these keys.
  if (navigation && isNavigationKey(key)) return m_pForm ? navigate(key) : KZF_NOT_HANDLED;
  // Characters typed while an on-screen keyboard's shift is on are shifted by that keyboard; no
  // keyboard widget exists in this build, so characters pass as they are.
  for (size_t i = m_children.size(); i-- > 0;) {
    // Any answer other than KZF_NOT_HANDLED ends the search, errors included.
    const KZFResult r = m_children[i]->handleKey(key, navigation);
    if (r != KZF_NOT_HANDLED) return r;
  }
  return KZF_NOT_HANDLED;
}

KZFResult CKZFGadgetHandler::handleText(const WCHAR* text) {
  KZFHandlerWalk walk(this);
  for (size_t i = 0; i < m_children.size(); ++i) {
    // Every child is offered the text; who takes it does not matter here.
    (void)m_children[i]->handleText(text);
  }
  return KZF_OK;
}

CKZFGadget* CKZFGadgetHandler::walk(CKZFGadget* from, uint8_t direction, CKZFGadget** last) const {
  CKZFGadget* current = from;
  *last = current;
  const CKZFGadget* focused = m_pFocused;
  // The limit on links ends the walk when hidden gadgets point to one another in a circle.
  for (int links = 0; links < kMaxLinks; ++links) {
    const uint16_t id = current->m_nav[direction];
    if (id == KZF_NONE) return nullptr;
    CKZFGadget* next = getGadgetById(id);
    if (!next) return nullptr;
    // A gadget is passed over only if it is hidden, cannot take the focus and is not the focused
    // one. `last` then names it, so that navigate() can try another direction from where the chain
    // ended.
    if (next != focused && !next->canFocus() && !next->m_visible) {
      current = next;
      *last = current;
      continue;
    }
    return next;
  }
  return nullptr;
}

KZFResult CKZFGadgetHandler::navigate(uint16_t key) {
  CKZFGadget* focused = m_pFocused;
  if (!focused) return KZF_NOT_HANDLED;
  // The focused gadget sees the key first and can keep it, for instance to use the arrows itself.
  // Only KZF_HANDLED stops the focus from moving.
  const KZFResult answer = focused->handleKey(key, 1);
  if (answer == KZF_HANDLED) return KZF_HANDLED;
  if (key == VK_RETURN) return answer;
  // KZF_NAV_COUNT marks that there is no second direction; only tab and back tab set one.
  uint8_t first, second = KZF_NAV_COUNT;
  switch (key) {
    case VK_UP:
      first = KZF_NAV_UP;
      break;
    case VK_RIGHT:
      first = KZF_NAV_RIGHT;
      break;
    case VK_DOWN:
      first = KZF_NAV_DOWN;
      break;
    case VK_LEFT:
      first = KZF_NAV_LEFT;
      break;
    case VK_TAB:
      first = KZF_NAV_RIGHT;
      second = KZF_NAV_DOWN;
      break;
    default:  // back tab
      first = KZF_NAV_LEFT;
      second = KZF_NAV_UP;
      break;
  }
  CKZFGadget* ended = focused;
  CKZFGadget* target = walk(focused, first, &ended);
  // Tab goes right, and down when the row ends. The second walk starts where the first stopped: if
  // B links right only to a hidden C, the search goes on downwards from C, not from B.
  if (!target && second != KZF_NAV_COUNT) target = walk(ended, second, &ended);
  if (!target) return answer;
  // m_pFocused is read again instead of using `focused`, because the gadget's handleKey() may have
  // moved or cleared the focus meanwhile.
  if (m_pFocused) m_pFocused->CKZFGadget::setFocus(0);
  target->CKZFGadget::setFocus(1);
  m_pFocused = target;
  return KZF_HANDLED;
}

// --- pen and scrolling -----------------------------------------------------------------------------

KZFResult CKZFGadgetHandler::deliverPen(uint32_t type, int16_t x, int16_t y) {
  KZFResult r = KZF_NOT_HANDLED;
  for (size_t i = m_children.size(); i-- > 0 && r == KZF_NOT_HANDLED;) {
    CKZFGadget* child = m_children[i].get();
    if (!child->m_visible || !child->canFocus()) continue;
    // Turns the parent's coordinates into those of this group's content. With the group at y 20,
    // an inset of 30 and a scroll of -50, a pen at 150 gives 150 - 30 + 50 - 20 = 150.
    r = child->handlePen(type, int16_t(x - m_insetX - m_scrollX - m_rect.x), int16_t(y - m_insetY - m_scrollY - m_rect.y));
  }
  return r;
}

void CKZFGadgetHandler::cancelChildren(int16_t x, int16_t y) {
  for (size_t i = m_children.size(); i-- > 0;) {
    CKZFGadget* child = m_children[i].get();
    // KZF_PEN_OUTSIDE goes to the child that reacted to the press, so that it lets go when the
    // touch turns into a drag. Unlike deliverPen(), hidden children are asked too.
    const KZFResult r = child->handlePen(KZF_PEN_OUTSIDE, int16_t(x - m_insetX - m_scrollX - m_rect.x),
                                         int16_t(y - m_insetY - m_scrollY - m_rect.y));
    if (r != KZF_NOT_HANDLED) break;
  }
}

KZFResult CKZFGadgetHandler::handlePen(uint32_t type, int16_t x, int16_t y) {
  KZFHandlerWalk walking(this);
  if (!m_scrollable) return deliverPen(type, x, y);
  if (!m_rect.contains(x, y)) {
    m_touching = m_dragging = 0;
    return KZF_NOT_HANDLED;
  }
  const int32_t low = minScroll();
  // The signed distance back into the range. With a lowest offset of -300, a scroll of -320 gives
  // 20, a scroll of 15 gives -15, and anything between gives 0.
  const int32_t overshoot = m_scrollY < low ? low - m_scrollY : m_scrollY > 0 ? -m_scrollY : 0;
  const uint32_t now = KZFGetTicks();
  switch (type) {
    case KZF_PEN_DOWN:
      m_lastPenX = x;
      m_lastPenY = y;
      m_lastPenTime = now;
      m_touching = 1;
      m_dragging = 0;
      // A touch stops a glide or a spring at once. Any overshoot is taken back before the event is
      // delivered, so the children get coordinates that match the corrected position.
      m_velocity = 0;
      m_springActive = 0;
      m_springTime = 0;
      if (overshoot) {
        m_scrollY = int16_t(m_scrollY + overshoot);
        invalidate();
      }
      return deliverPen(type, x, y);
    case KZF_PEN_MOVE: {
      int32_t dy = y - m_lastPenY;
      // Small moves still belong to the children. The last pen position is not updated here, so
      // slow movement adds up from the press until it reaches the threshold.
      if (absolute(dy) < kDragThreshold && !m_dragging) return deliverPen(type, x, y);
      if (!m_dragging) cancelChildren(x, y);
      if (overshoot) {
        // Beyond the range the content follows with growing resistance. With an extent of 500 and
        // an overshoot of 100, a move of 10 gives 10 * 400 / 1000 = 4. An extent of 0 makes `room`
        // negative, so the division is not reached.
        const int32_t room = m_extentHeight - absolute(overshoot);
        dy = room > 0 ? dy * room / (2 * m_extentHeight) : 0;
      }
      m_scrollY = int16_t(m_scrollY + dy);
      m_dragging = 1;
      m_lastPenX = x;
      m_lastPenY = y;
      invalidate();
      const uint32_t elapsed = now - m_lastPenTime;
      if (elapsed > 0) {
        // The velocity is in 1/256 pixel per tick: 8 pixels in 16 ticks give 128. Two moves in the
        // same tick keep the earlier velocity, which also avoids a division by zero.
        m_velocity = dy * 256 / int32_t(elapsed);
        m_lastPenTime = now;
      }
      return KZF_HANDLED;
    }
    case KZF_PEN_UP: {
      // Saved before the flags are cleared. The children were told at the start of the drag that
      // the pen had left, so the release is not passed on to them. The velocity is kept, and
      // updateScrolling() carries on with it.
      const bool dragged = m_dragging;
      m_lastPenX = x;
      m_lastPenY = y;
      m_lastPenTime = now;
      m_touching = m_dragging = 0;
      invalidate();
      return dragged ? KZF_HANDLED : deliverPen(type, x, y);
    }
    default:
      return deliverPen(type, x, y);
  }
}

void CKZFGadgetHandler::updateScrolling(uint32_t dt) {
  auto keepFrameRate = [this] {
    if (m_pApplication) m_pApplication->m_framesSinceLoadStep = 0;
  };
  if (!m_touching) {
    const int32_t low = minScroll();
    // Starts once the pen is up and the content lies outside its range, with the velocity it has
    // at that moment, so the motion has no visible jump.
    if ((m_scrollY < low || m_scrollY > 0) && !m_springActive) {
      const int32_t target = m_scrollY < low ? low : 0;
      const int32_t d = target - m_scrollY;
      m_springTime = 0;
      m_springStartVelocity = m_velocity;
      // Over the whole spring the formulas below cover (start * kSpringRise + peak * kSpringTime)
      // / 512 pixels; this solves for the peak that covers exactly d. The 10 and 50 stand in the
      // places of those constants and must change with them. From rest, d = 20 gives 10240 / 50 =
      // 204.
      m_springPeakVelocity = (512 * d - 10 * m_springStartVelocity) / 50;
      m_springStartPosition = m_scrollY;
      m_springActive = 1;
      keepFrameRate();
    }
    if (m_springActive) {
      m_springTime += dt;
      const int32_t t = int32_t(m_springTime);
      const int32_t start = m_springStartVelocity, peak = m_springPeakVelocity;
      // The spring only starts outside the range, so the sign of its start position tells which
      // end it returns to. The lower end is computed anew, so a layout during the spring is
      // respected.
      if (m_springTime >= kSpringTime) {
        // It lands exactly on its end of the range.
        m_scrollY = int16_t(m_springStartPosition <= 0 ? low : 0);
        m_velocity = 0;
        m_springActive = 0;
        m_springTime = 0;
      } else if (m_springTime < kSpringRise) {
        m_velocity = start + (peak - start) * t / int32_t(kSpringRise);
        // The distance is the mean of start and current velocity times the time. The shift by 9
        // does both divisions at once: by 2 for the mean and by 256 for the velocity's unit.
        m_scrollY = int16_t(m_springStartPosition + (((start + m_velocity) * t) >> 9));
      } else {
        const int32_t fall = t - int32_t(kSpringRise);
        m_velocity = peak - peak * fall / int32_t(kSpringTime - kSpringRise);
        // The distance gained in the rising part is added as a whole to that of the falling part,
        // so the position depends on the total time alone and rounding does not pile up from step
        // to step.
        m_scrollY = int16_t(m_springStartPosition +
                            (((peak + m_velocity) * fall + (start + peak) * int32_t(kSpringRise)) >> 9));
      }
      invalidate();
    } else if (m_velocity) {
      // A 32-bit product: a fast flick would wrap in 16 bits and throw the content backwards.
      m_scrollY = int16_t(m_scrollY + ((m_velocity * int32_t(dt)) >> 8));
      invalidate();
      // Friction takes dt/32 of the velocity: at 512 and dt 16 the content moves 32 pixels and the
      // velocity drops to 256, which the next update finds below 16 * 32 and sets to 0. As dt is
      // at most 20, the velocity cannot change sign.
      if (absolute(m_velocity) < int32_t(dt) * 32)
        m_velocity = 0;
      else
        m_velocity -= m_velocity * int32_t(dt) / 32;
    }
  }
  // Without children the extent is 0, and the thumb formulas would divide by it.
  if (m_extentHeight != 0) {
    const int32_t content = m_contentHeight;
    // The thumb is to the view as the view is to the content. With 200 visible of 500 it is 80
    // high, and a scroll of -300 puts it at 300 * 200 / 500 = 120, so it ends at 200, level with
    // the view. This holds when the inset equals the corner's height, which draw() adds back.
    m_thumbHeight = uint16_t(content * content / m_extentHeight);
    m_thumbY = int16_t((m_insetY - m_scrollY - (m_frameAlpha ? frameCornerHeight() : 0)) * content / m_extentHeight);
    if (m_velocity != 0 || m_dragging) {
      m_scrollBarAlpha = uint16_t(m_scrollBarAlpha + kBarStep > kBarMaxAlpha ? kBarMaxAlpha : m_scrollBarAlpha + kBarStep);
    } else if (m_scrollBarAlpha > 0) {
      m_scrollBarAlpha = uint16_t(m_scrollBarAlpha > kBarStep ? m_scrollBarAlpha - kBarStep : 0);
      keepFrameRate();
    }
  }
}

void CKZFGadgetHandler::update() {
  KZFHandlerWalk walk(this);
  if (!m_scrollable) {
    // Only a group whose scrolling was just switched off has anything to put back.
    if (m_scrollY || m_velocity || m_springActive) {
      m_scrollY = 0;
      m_velocity = 0;
      m_springActive = 0;
      m_springTime = 0;
      invalidate();
    }
  } else {
    // Only scrolling needs the time; a group switched on later takes one step of at most 20.
    const uint32_t now = KZFGetTicks();
    // The unsigned difference stays right when the tick counter wraps round.
    uint32_t dt = now - m_lastUpdateTime;
    if (dt > kMaxUpdateStep) dt = kMaxUpdateStep;
    updateScrolling(dt);
    m_lastUpdateTime = now;
  }
  // Children are updated after the scrolling, so they already see this step's offset. The size is
  // read again on each turn, so a child added meanwhile is included.
  for (size_t i = 0; i < m_children.size(); ++i) m_children[i]->update();
}

void CKZFGadgetHandler::setScrollable(uint8_t scrollable, uint32_t barColour) {
  m_scrollable = scrollable;
  m_scrollBarColour = barColour;
  layout();
}

void CKZFGadgetHandler::setClipMargins(uint16_t top, uint16_t bottom, uint16_t left, uint16_t right) {
  m_clipMargins[0] = top;
  m_clipMargins[1] = bottom;
  m_clipMargins[2] = left;
  m_clipMargins[3] = right;
}

KZFResult CKZFGadgetHandler::appendRow(KZFGadgetDefinition& definition, std::unique_ptr<CKZFGadget> gadget) {
  // Rows exist only for labels and buttons, because the width is set in a field that belongs to
  // each of the two types.
  if (definition.type != KZFGadgetFormat::kLabel && definition.type != KZFGadgetFormat::kButton)
    return KZF_ERR_FAILED;
  if (!gadget) {
    const KZFGadgetConstructor make = KZFGadgetConstructorFor(uint8_t(definition.type));
    if (!make) return KZF_ERR_FAILED;
    gadget = make(this);
    if (!gadget) return KZF_ERR_FAILED;
  }
  int16_t below = 0;
  if (!m_children.empty()) {
    // The row goes below the last child in the list, not below the lowest one: a last child at y
    // 40 with height 24 puts it at 64.
    const KZFRect& last = m_children.back()->m_rect;
    below = int16_t(last.y + last.height);
  }
  // The caller's definition is overwritten here: position, alignment, margin, highlight and width
  // come from the group, whatever was set before.
  definition.x = KZFAnchor{};
  definition.y = KZFAnchor{};
  definition.y.position = below;
  definition.alignment = KZF_ALIGN_LEFT;
  definition.margin = m_margin;
  definition.highlightColour = m_highlightColour;
  definition.highlightAlpha = m_highlightAlpha;
  if (definition.type == KZFGadgetFormat::kLabel)
    definition.label.width = m_contentWidth;
  else
    definition.button.minWidth = m_contentWidth;
  const KZFResult r = addGadget(&definition, std::move(gadget));
  if (r < 0) return r;
  // A group that fits its content grows by the row, and so may the form around it.
  CKZFGadgetHandler* root = getRootHandler();
  if (root->m_pForm)
    root->m_pForm->relayoutGadgets();
  else
    root->layout();
  return r;
}

// --- create and removal ----------------------------------------------------------------------------

KZFResult CKZFGadgetHandler::create(const KZFGadgetDefinition* definition) {
  const KZFResult r = CKZFGadget::create(definition);
  if (r < 0) return r;
  if (!definition) {
    // construct() comes through here without a definition; the handler then only gets a first
    // layout, and frame and title keep their values.
    layout();
    return KZF_OK;
  }
  copyHead(*definition);
  const KZFGroupBody& g = definition->group;
  for (int i = 0; i < 8; ++i) m_frameBlobs[i] = g.frameBlobs[i];
  m_frameAlpha = g.frameAlpha;
  m_titleFont = g.titleFont;
  m_titleAlpha = g.titleAlpha;
  m_titleTextId = g.titleTextId;
  m_backgroundColour = g.backgroundColour;
  m_backgroundAlpha = g.backgroundAlpha;
  // setSize() already lays the group out, but without the new title text. Once that is loaded,
  // titleHeight() may change, so a second layout has to follow.
  setSize(g.width, g.height);
  if (m_titleFont != KZF_NONE && m_titleAlpha != 0 && m_titleTextId != KZF_NONE) m_pText = KZFLoadText(m_titleTextId);
  layout();
  return KZF_OK;
}

// During a walk KZF_OK means only that the id is queued. The root later looks it up in the whole
// tree, so ids should be unique across groups. Outside a walk the gadget goes at once, but no
// layout follows; that is left to the caller.
KZFResult CKZFGadgetHandler::removeGadget(uint16_t id) {
  CKZFGadgetHandler* root = getRootHandler();
  if (root->m_walks > 0) {
    // Removed once the walk is over; the gadget stays until then.
    if (!findGadget(id, 1)) return KZF_ERR_FAILED;
    root->m_pendingRemovals.push_back(id);
    return KZF_OK;
  }
  return removeNow(id);
}

KZFResult CKZFGadgetHandler::removeNow(uint16_t id) {
  // The handler whose child it is: this one's own children first, then each group in turn.
  CKZFGadgetHandler* owner = nullptr;
  size_t index = 0;
  std::vector<CKZFGadgetHandler*> pending{this};
  // The list grows while it is read, which searches the tree level by level and keeps the owner at
  // hand; findGadget() would give only the gadget.
  for (size_t at = 0; at < pending.size() && !owner; ++at) {
    CKZFGadgetHandler* h = pending[at];
    const uint16_t i = h->indexOfChild(id);
    if (i != KZF_NONE) {
      owner = h;
      index = i;
      break;
    }
    for (const auto& child : h->m_children)
      if (auto* group = dynamic_cast<CKZFGadgetHandler*>(child.get())) pending.push_back(group);
  }
  if (!owner) return KZF_ERR_FAILED;
  CKZFGadget* gadget = owner->m_children[index].get();
  CKZFGadgetHandler* root = getRootHandler();

  // The root settles the focus first. A group that goes takes the focus of what lies in it.
  if (!root->m_pFocused) root->setFocus(KZF_NONE);
  if (root->m_pFocused && within(root->m_pFocused, gadget)) {
    // Switched off while the gadget still exists, and the pointer is cleared so that setFocus()
    // below does not switch it off again.
    root->m_pFocused->CKZFGadget::setFocus(0);
    root->m_pFocused = nullptr;
    // The next focusable gadget after it (after the last of a group's), wrapping, unless it is
    // what goes.
    std::vector<CKZFGadget*> tree;
    root->collectTree(tree, false);
    size_t after = 0;
    for (size_t i = 0; i < tree.size(); ++i)
      if (within(tree[i], gadget)) after = i;
    // With leaves A, B, C, D and a group of B and C leaving, `after` is 2 and D is tried first,
    // then A. If nothing focusable remains, the focus stays empty.
    for (size_t k = 1; k <= tree.size(); ++k) {
      CKZFGadget* g = tree[(after + k) % tree.size()];
      if (g->m_focusable && !within(g, gadget)) {
        root->setFocus(g->m_id);
        break;
      }
    }
  }

  // Taken out of the list but kept alive until the end: its links and anchors are handed to the
  // remaining gadgets, and it marks its own area for redrawing, while the round over the tree no
  // longer reaches it.
  std::unique_ptr<CKZFGadget> removed = std::move(owner->m_children[index]);
  owner->m_children.erase(owner->m_children.begin() + std::ptrdiff_t(index));
  root->onGadgetRemoved(id, removed->m_nav, removed->m_xAnchor, removed->m_yAnchor);
  if (owner->m_pKeyboard == removed.get()) owner->m_pKeyboard = nullptr;
  removed->invalidate();
  return KZF_OK;
}

void CKZFGadgetHandler::onGadgetRemoved(uint16_t removedId, const uint16_t removedNav[KZF_NAV_COUNT],
                                        const KZFAnchor& removedX, const KZFAnchor& removedY) {
  CKZFGadget::onGadgetRemoved(removedId, removedNav, removedX, removedY);
  // Groups pass the news on in the same way, so a call on the root reaches the whole tree with the
  // links and anchors of the gadget that went.
  for (size_t i = 0; i < m_children.size(); ++i)
    m_children[i]->onGadgetRemoved(removedId, removedNav, removedX, removedY);
}

KZFResult CKZFGadgetHandler::loadGadgetRecords(uint16_t count, const uint8_t* data, size_t size, uint16_t margin,
                                               uint16_t highlightColour, uint8_t highlightAlpha, size_t& consumed) {
  int nesting = 0;
  // Counts the handlers above this one: 0 for the root, 1 for a group directly in it. The record
  // loader continues from that depth.
  for (const CKZFGadgetHandler* h = m_pParentHandler; h; h = h->m_pParentHandler) ++nesting;
  return KZFLoadGadgetRecords(*this, count, data, size, margin, highlightColour, highlightAlpha, nesting, consumed);
}

// --- state -----------------------------------------------------------------------------------------

KZFResult CKZFGadgetHandler::transferState(KZFDataStream& stream, bool legacy) {
  const bool reading = stream.mode == KZF_STREAM_READ || stream.mode == KZF_STREAM_RECORD_READ;
  KZFResult r;
  // The legacy form leaves out the base class state and the title text. The order of the transfers
  // is the stream's layout, so reading and writing share this one path.
  if (!legacy && (r = CKZFGadget::serializeState(stream)) < 0) return r;
  // When writing, these values go out; when reading, the stream replaces them. The comparison
  // below can therefore only fail on a read.
  uint16_t head[2] = {uint16_t(m_children.size()), getFocusedId()};
  if ((r = KZFTransferU16(stream, head, 2, 1)) < 0) return r;
  if (!legacy && (r = _TransferWideString(stream, m_pText, 1)) < 0) return r;
  // A state of another layout of gadgets does not belong to these.
  if (head[0] != m_children.size()) return KZF_ERR_MISSING;
  for (size_t i = 0; i < m_children.size(); ++i) {
    CKZFGadget* child = m_children[i].get();
    uint8_t tag[CKZFObject::kTagSize] = {};
    std::memcpy(tag, child->getTag(), sizeof(tag));
    if ((r = KZFTransferBytes(stream, sizeof(tag), tag, 1)) < 0) return r;
    // The buffer now holds the stream's tag, and a gadget of another kind ends the read. Children
    // read before it keep their new state; nothing is rolled back.
    if (reading && std::memcmp(tag, child->getTag(), sizeof(tag)) != 0) return KZF_ERR_MISSING;
    r = legacy ? child->serializeDynamicState(stream) : child->serializeState(stream);
    if (r < 0) return r;
    // Saving changes nothing: only a read lays the gadget out anew and gives the focus back.
    if (reading) child->layout();
  }
  // Comes after the children have their state. KZF_NONE is left out, because setFocus() would take
  // it as a request for the first focusable gadget.
  if (reading && head[1] != KZF_NONE) setFocus(head[1]);
  return KZF_OK;
}

KZFResult CKZFGadgetHandler::serializeState(KZFDataStream& stream) { return transferState(stream, false); }

KZFResult CKZFGadgetHandler::serializeDynamicState(KZFDataStream& stream) { return transferState(stream, true); }

KZFResult CKZFGadgetHandler::serializeXml(KZSaveSection* section) {
  if (!section) return KZF_ERR_FAILED;
  const bool reading = section->writing == 0;
  KZFResult r = CKZFGadget::serializeXml(section);
  if (r < 0) return r;
  uint16_t count = uint16_t(m_children.size());
  uint16_t selected = getFocusedId();
  // The keys are part of the save format, so "gadetCount" must stay spelled as it is or existing
  // saves will no longer be found.
  if (section->serializeU16("gadetCount", &count, 0, 0) < 0 || section->serializeU16("selectedId", &selected, KZF_NONE, 0) < 0)
    return KZF_ERR_FAILED;
  WCHAR* text = reading ? nullptr : saveFileString(m_pText.get());
  const KZErrorCode stored = section->serializeString("m_pText", &text, nullptr, 0);
  if (reading) m_pText = KZFCopyText(text);
  // The block is freed before the result is tested, so the failing path does not leak. m_pText
  // holds its own copy by then.
  delete[] text;
  if (stored < 0) return KZF_ERR_FAILED;
  if (count != m_children.size()) return KZF_ERR_MISSING;
  for (size_t i = 0; i < m_children.size(); ++i) {
    CKZFGadget* child = m_children[i].get();
    char name[16];
    // Sections are numbered downwards: of three children the first is gdt-3 and the last gdt-1.
    // The count was checked above, so reading arrives at the same names.
    std::snprintf(name, sizeof(name), "gdt-%u", unsigned(count - i));
    std::unique_ptr<KZSaveSection> node =
        KZSaveSection::openSection(section, name, reading ? KZ_SECTION_FIND : KZ_SECTION_CREATE);
    if (!node) return KZF_ERR_MISSING;
    node->writing = section->writing;
    WCHAR tag[CKZFObject::kTagSize + 1] = {};
    // The cast through uint8_t keeps characters above 127 from being widened as negative numbers.
    // The array starts zeroed and has one extra place, so the tag is terminated even at full
    // length.
    for (int k = 0; k < CKZFObject::kTagSize && child->getTag()[k]; ++k) tag[k] = WCHAR(uint8_t(child->getTag()[k]));
    WCHAR* stringTag = reading ? nullptr : saveFileString(tag);
    const KZErrorCode named = node->serializeString("name", &stringTag, nullptr, 0);
    // Checked when saving too: there the string is a copy of the tag, and the test fails only if
    // the copy could not be allocated or the section changed it.
    const bool matches = stringTag && KZFStrCompare(stringTag, tag) == 0;
    delete[] stringTag;
    if (named < 0 || !matches) return KZF_ERR_MISSING;
    if ((r = child->serializeObjectXml(node.get(), 0)) < 0) return r;
    if (reading) child->layout();
  }
  if (reading && selected != KZF_NONE) setFocus(selected);
  return KZF_OK;
}
