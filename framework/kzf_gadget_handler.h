// CKZFGadgetHandler: the holder of a form's gadgets, itself a gadget ("gdtHndlr", object kind 19).
// Every form owns one as its root; a group record makes a nested one inside another. It keeps
// the children, looks gadgets up by id through nested groups, holds the form's keyboard focus and
// moves it along the navigation links, gives keys, text and pen events to the children, delivers
// the gadgets' events to the form, lays the children out by their anchors inside an optional
// frame of eight blobs and a title, and saves and restores their state. A group can scroll its
// content with the pen, with momentum and a spring back at the ends, and show a fading bar.
//
// A gadget may remove itself or another while the handler is walking its children (a button
// whose event closes a part of the form): such removals wait until the walk is over, so that no
// walk goes on over a deleted gadget.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kzf_gadget.h"

class CKZFForm;
struct KZFGadgetDefinition;

class CKZFGadgetHandler : public CKZFGadget {
 public:
  // Without an owner, and with one: a form (the root) or the handler of a group's parent.
  CKZFGadgetHandler();
  explicit CKZFGadgetHandler(CKZFObject* parent);
  ~CKZFGadgetHandler() override;

  KZFResult serializeXml(KZSaveSection* section) override;
  KZFResult serializeState(KZFDataStream& stream) override;
  void draw(const KZFRect& screenRect, uint8_t formAlpha) override;
  KZFResult create(const KZFGadgetDefinition* definition) override;
  KZFResult handleKey(uint16_t key, uint8_t navigation) override;
  KZFResult handlePen(uint32_t type, int16_t x, int16_t y) override;
  KZFResult handleText(const WCHAR* text) override;
  void update() override;
  void layout() override;
  void onGadgetRemoved(uint16_t removedId, const uint16_t removedNav[KZF_NAV_COUNT], const KZFAnchor& removedX,
                       const KZFAnchor& removedY) override;
  void setValue(uint32_t) override {}
  uint32_t getValue() override { return 0; }
  void setText(const WCHAR*) override {}
  const WCHAR* getText() override { return nullptr; }
  void replaceToken(const WCHAR*, const WCHAR*) override {}
  CKZFGadget* getGadget() override { return this; }
  void setFont(uint16_t) override {}
  // The legacy state: the child count, the focus and each child's state without its base fields.
  KZFResult serializeDynamicState(KZFDataStream& stream) override;

  // Children. addGadget takes the gadget in every case: -1 for none, or create's failure (the
  // gadget is deleted); otherwise create's result.
  KZFResult addGadget(const KZFGadgetDefinition* definition, std::unique_ptr<CKZFGadget> gadget);
  // 0, or -1 when no handler of the tree holds the id.
  KZFResult removeGadget(uint16_t id);
  void removeAllGadgets();
  // The child with the id, in list order; with recurse a child group is searched before the next
  // child.
  CKZFGadget* findGadget(uint16_t id, uint8_t recurse) const;
  CKZFGadget* getGadgetById(uint16_t id) const;
  CKZFGadget* getNthChild(uint16_t index) const;
  // The index of the direct child with the id, 0xFFFF when none.
  uint16_t indexOfChild(uint16_t id) const;
  uint16_t getChildCount() const { return uint16_t(m_children.size()); }
  CKZFGadgetHandler* getRootHandler();
  // The union of the children's rects (hidden ones too); all zero without children.
  void getContentBounds(KZFRect& rect) const;

  // By id, through nested groups; an unknown id does nothing (or answers 0, 0xFFFF or null).
  void getGadgetRect(uint16_t id, KZFRect& rect) const;
  void setGadgetValue(uint16_t id, uint32_t value);
  uint32_t getGadgetValue(uint16_t id) const;
  void setGadgetText(uint16_t id, const WCHAR* text);
  const WCHAR* getGadgetText(uint16_t id) const;
  void setGadgetFont(uint16_t id, uint16_t fontBase);
  void replaceGadgetToken(uint16_t id, const WCHAR* token, const WCHAR* replacement);
  uint8_t isGadgetVisible(uint16_t id) const;
  uint16_t getGadgetNav(uint16_t id, uint8_t direction) const;
  void layoutGadget(uint16_t id);
  void setGadgetVisible(uint16_t id, uint8_t visible);
  void setGadgetAnchors(uint16_t id, const KZFAnchor& xAnchor, const KZFAnchor& yAnchor);

  // Focus. setFocus with 0xFFFF focuses the first focusable gadget; an id of no gadget changes
  // nothing.
  void setFocus(uint16_t id);
  uint16_t getFocusedId() const;
  CKZFGadget* getFocused() const { return m_pFocused; }
  CKZFGadget* firstFocusable() const;
  // The first focusable gadget after the one with the id, wrapping (possibly that one); null
  // when no gadget has the id.
  CKZFGadget* nextFocusable(uint16_t afterId) const;
  CKZFGadget* findTopLeftFocusable();
  void setRadioGroup(uint16_t groupId, uint16_t selectedId);

  // Events, delivered to the form of the first handler up the chain that has one; the form's
  // answer, or 2 without a form.
  KZFResult postGadgetEvent(KZFGadgetEvent* event);
  KZFResult postFormEvent(KZFFormEvent* event);
  uint8_t isFormActive() const;
  CKZFForm* getForm() const { return m_pForm; }

  // Geometry.
  void setSize(uint16_t width, uint16_t height);
  void getScreenRect(KZFRect& rect);
  // Where the children's rects start on the screen; scrolling moves it.
  void getContentOrigin(KZFRect& rect);
  uint8_t isAutoHeight() const { return m_requestedHeight == KZF_NONE; }
  uint8_t isInScrollable() const;

  // Scrolling, which nothing in the game switches on.
  void setScrollable(uint8_t scrollable, uint32_t barColour);
  void setClipChildren(uint8_t clip) { m_clipChildren = clip; }
  void setClipMargins(uint16_t top, uint16_t bottom, uint16_t left, uint16_t right);

  // Adds a row to a group, which nothing in the game calls: a label or a button (by
  // the definition's type) placed at the left edge below the last child, as wide as the content,
  // with this group's margin and highlight; the focus stays where it is. The definition's
  // placement and width are set here. A null gadget is made from the record types' table.
  // -1 for any other type, or for one whose widget the table does not make.
  KZFResult appendRow(KZFGadgetDefinition& definition, std::unique_ptr<CKZFGadget> gadget = nullptr);

  // Records of a form resource or a group: `count` records in at most `size` bytes; `consumed`
  // gets what they took. KZF_ERR_FAILED refuses a short, overrunning or out-of-table record.
  KZFResult loadGadgetRecords(uint16_t count, const uint8_t* data, size_t size, uint16_t margin,
                              uint16_t highlightColour, uint8_t highlightAlpha, size_t& consumed);

  // A freshly opened form's handler: no children, no focus, no scrolling.
  void reset();

  CKZFForm* m_pForm = nullptr;  // the form this root belongs to; it owns the handler
  CKZFGadget* m_pKeyboard = nullptr;
  std::vector<std::unique_ptr<CKZFGadget>> m_children;
  CKZFGadget* m_pFocused = nullptr;  // may lie in a nested group
  uint16_t m_requestedWidth = KZF_NONE;
  uint16_t m_requestedHeight = KZF_NONE;  // 0xFFFF: fit the content
  int16_t m_contentTop = 0;
  int16_t m_insetX = 0;
  int16_t m_insetY = 0;
  uint16_t m_contentWidth = 0;
  uint16_t m_contentHeight = 0;
  int16_t m_scrollX = 0;
  int16_t m_scrollY = 0;
  int16_t m_extentWidth = 0;
  int16_t m_extentHeight = 0;
  uint8_t m_scrollable = 0;
  uint8_t m_clipChildren = 0;
  uint8_t m_touching = 0;
  uint8_t m_dragging = 0;
  int16_t m_lastPenX = 0;
  int16_t m_lastPenY = 0;
  uint32_t m_lastUpdateTime = 0;
  uint32_t m_lastPenTime = 0;
  int32_t m_velocity = 0;  // 1/256 pixel per 1/100 s
  uint32_t m_springTime = 0;
  uint8_t m_springActive = 0;
  int32_t m_springStartVelocity = 0;
  int32_t m_springPeakVelocity = 0;
  int32_t m_springStartPosition = 0;
  uint16_t m_clipMargins[4] = {0, 0, 0, 0};  // top, bottom, left, right
  uint32_t m_scrollBarColour = 255;
  int16_t m_scrollBarX = 0;
  int16_t m_thumbY = 0;
  uint16_t m_thumbHeight = 0;
  uint16_t m_scrollBarAlpha = 0;
  uint16_t m_frameBlobs[8] = {KZF_NONE, KZF_NONE, KZF_NONE, KZF_NONE, KZF_NONE, KZF_NONE, KZF_NONE, KZF_NONE};
  uint8_t m_frameAlpha = 0;
  uint16_t m_backgroundColour = 0;
  uint8_t m_backgroundAlpha = 0;
  uint16_t m_titleFont = KZF_NONE;
  uint8_t m_titleAlpha = 0;
  uint16_t m_titleTextId = KZF_NONE;

  // The frame's blobs, clockwise from the top-left corner.
  enum : uint8_t {
    kTopLeft = 0,
    kTop = 1,
    kTopRight = 2,
    kRight = 3,
    kBottomRight = 4,
    kBottom = 5,
    kBottomLeft = 6,
    kLeft = 7,
  };
  // A press that moves this far scrolls the group instead.
  static constexpr int kDragThreshold = 20;
  // Time units a spring takes to bring the content back into range, and its first phase.
  static constexpr uint32_t kSpringTime = 50;
  static constexpr uint32_t kSpringRise = 10;

 private:
  friend class KZFHandlerWalk;
  void construct();
  uint8_t hasTitle() const;
  int16_t titleHeight() const;
  int16_t frameCornerHeight() const;
  // The lowest scroll offset: the content's bottom at the content area's bottom.
  int32_t minScroll() const;
  void updateScrolling(uint32_t dt);
  KZFResult navigate(uint16_t key);
  CKZFGadget* walk(CKZFGadget* from, uint8_t direction, CKZFGadget** last) const;
  KZFResult deliverPen(uint32_t type, int16_t x, int16_t y);
  void cancelChildren(int16_t x, int16_t y);
  KZFResult transferState(KZFDataStream& stream, bool legacy);
  KZFResult removeNow(uint16_t id);
  void collectTree(std::vector<CKZFGadget*>& out, bool focusableOnly) const;
  // How many walks of the tree's children are running (kept on the root), and the removals
  // asked for meanwhile.
  int m_walks = 0;
  std::vector<uint16_t> m_pendingRemovals;
};
