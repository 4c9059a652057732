// The gadget base: binding, anchors, focus, value and text, removal, and saved state.
#include "kzf_gadget.h"

#include <cstring>
#include <new>

#include "kz_savefile.h"
#include "kzf_application.h"
#include "kzf_data_stream.h"
#include "kzf_gadget_handler.h"
#include "kzf_gadget_records.h"
#include "kzf_graphics.h"
#include "kz_resource_manager.h"
#include "kzf_resource.h"
#include "kzf_utils.h"

// Null input and a failed allocation both give null, so a caller cannot tell them apart. An empty
// string gives a one-character buffer that holds only the terminator.
KZFText KZFCopyText(const WCHAR* text) {
  if (!text) return nullptr;
  const size_t n = KZFStrLen(text);
  KZFText copy(new (std::nothrow) WCHAR[n + 1]);
  if (!copy) return nullptr;
  std::memcpy(copy.get(), text, n * sizeof(WCHAR));
  copy[n] = 0;
  return copy;
}

// Null means no usable string: length 0, length KZF_NONE, a failed allocation or a failed load.
// Refusing KZF_NONE (65535) also keeps the 16-bit capacity below from wrapping: the longest
// accepted length, 65534, gives 65535.
KZFText KZFLoadText(uint16_t stringId) {
  KZFResourceHandle handle(KZGetResourceManager());
  const uint16_t length = handle.getStringLength(stringId);
  if (length == 0 || length == KZF_NONE) return nullptr;
  KZFText text(new (std::nothrow) WCHAR[size_t(length) + 1]);
  if (!text) return nullptr;
  text[0] = 0;
  if (!handle.loadString(stringId, text.get(), uint16_t(length + 1))) return nullptr;
  return text;
}

CKZFGadget::CKZFGadget() { setKind(KZF_KIND_GADGET, this); }

CKZFGadget::CKZFGadget(CKZFObject* parent) : CKZFObject(parent) { setKind(KZF_KIND_GADGET, this); }

CKZFGadget::~CKZFGadget() {
  m_pText.reset();
  m_pParentHandler = nullptr;
  m_pGraphics = nullptr;
  m_pFonts = nullptr;
  m_pStrings = nullptr;
}

// Binds the gadget by walking up its ancestors, so it must already hang under its parent when this
// runs. The definition is ignored here, and copyHead is a separate step.
KZFResult CKZFGadget::create(const KZFGadgetDefinition*) {
  m_pParentHandler = getAncestorAs<CKZFGadgetHandler>(KZF_KIND_GADGET_HANDLER);
  m_pApplication = getAncestorAs<CKZFApplication>(KZF_KIND_APPLICATION);
  if (m_pApplication) {
    m_pGraphics = m_pApplication->m_pGraphics.get();
    m_pFonts = m_pApplication->m_pFonts.get();
    m_pStrings = CKZFResourceManager::of(m_pApplication->m_pResources.get());
  }
  // Without a handler above it, a gadget that is itself a handler becomes its own root; a plain
  // gadget gets a null root.
  if (m_pParentHandler)
    m_pRootHandler = m_pParentHandler->getRootHandler();
  else
    m_pRootHandler = dynamic_cast<CKZFGadgetHandler*>(this);
  return KZF_OK;
}

void CKZFGadget::copyHead(const KZFGadgetDefinition& d) {
  m_id = d.id;
  m_xAnchor = d.x;
  m_yAnchor = d.y;
  m_alignment = d.alignment;
  m_margin = d.margin;
  m_highlightColour = d.highlightColour;
  m_highlightAlpha = d.highlightAlpha;
  for (int i = 0; i < KZF_NAV_COUNT; ++i) m_nav[i] = d.nav[i];
}

CKZFGraphics* CKZFGadget::graphicsManager() const { return CKZFGraphics::of(m_pGraphics); }

CKZFGadgetHandler* CKZFGadget::lookupHandler() const {
  return m_pParentHandler ? m_pParentHandler : m_pRootHandler;
}

// m_rect is relative to the parent handler's content origin: with an origin x of 100, a rectangle
// x of 20 becomes 120. Without a parent handler, m_rect is used as it stands.
KZFRect CKZFGadget::screenRect() {
  KZFRect r = m_rect;
  if (m_pParentHandler) {
    KZFRect origin;
    m_pParentHandler->getContentOrigin(origin);
    r.x = int16_t(origin.x + m_rect.x);
    r.y = int16_t(origin.y + m_rect.y);
  }
  return r;
}

// The focus fill is issued before draw, so that the gadget's own content comes after it and is not
// covered.
void CKZFGadget::paint(uint8_t formAlpha) {
  const KZFRect r = screenRect();
  if (m_focused) drawFocus(r);
  draw(r, formAlpha);
}

void CKZFGadget::drawFocus(const KZFRect& r) {
  CKZFGraphics* g = graphicsManager();
  if (!g || !g->isDirty(r.x, r.y, r.width, r.height)) return;
  const KZRect fill{r.x, r.y, r.width, r.height};
  // A fill the pipe has no room for is dropped with the frame's other late records; the next
  // invalidation draws it again.
  (void)g->fillRectClipped(&fill, 0, m_highlightAlpha, m_highlightColour);
}

// Does nothing while there is no graphics object, so the setters that call it need no check of
// their own.
void CKZFGadget::invalidate() {
  if (!m_pGraphics) return;
  const KZFRect r = screenRect();
  m_pGraphics->invalidate(r.x, r.y, r.width, r.height);
}

uint8_t CKZFGadget::isDirty() {
  CKZFGraphics* g = graphicsManager();
  // With no graphics manager to ask, the gadget counts as dirty.
  if (!g) return 1;
  const KZFRect r = screenRect();
  return g->isDirty(r.x, r.y, r.width, r.height);
}

// Only gaining the focus posts a notice. It goes out before m_focused changes, so code that runs
// during the notice still sees the old state.
void CKZFGadget::setFocus(uint8_t focused) {
  if (focused) {
    CKZFGadgetHandler* h = lookupHandler();
    if (h) {
      KZFFormEvent e;
      e.type = KZF_FORM_GADGET_FOCUSED;
      e.gadgetId = m_id;
      // The form's answer to the notice changes nothing here.
      (void)h->postFormEvent(&e);
    }
  }
  invalidate();
  m_focused = focused;
}

void CKZFGadget::setAnchors(const KZFAnchor& xAnchor, const KZFAnchor& yAnchor) {
  invalidate();
  m_xAnchor = xAnchor;
  m_yAnchor = yAnchor;
  layout();
}

KZFResult CKZFGadget::handleKey(uint16_t, uint8_t) { return KZF_NOT_HANDLED; }
KZFResult CKZFGadget::handlePen(uint32_t, int16_t, int16_t) { return KZF_NOT_HANDLED; }
KZFResult CKZFGadget::handleText(const WCHAR*) { return KZF_NOT_HANDLED; }
void CKZFGadget::update() {}
uint8_t CKZFGadget::canFocus() { return m_enabled; }
void CKZFGadget::setFont(uint16_t) {}
void CKZFGadget::setAlignment(uint32_t alignment) { m_alignment = alignment; }
KZFResult CKZFGadget::serializeDynamicState(KZFDataStream&) { return KZF_OK; }

void CKZFGadget::setValue(uint32_t value) {
  m_value = value;
  invalidate();
}

uint32_t CKZFGadget::getValue() { return m_value; }

// The copy is made before the old text is released, so passing the pointer from getText works.
// Null clears the text.
void CKZFGadget::setText(const WCHAR* text) { m_pText = KZFCopyText(text); }

const WCHAR* CKZFGadget::getText() { return m_pText.get(); }

// The capacity is the old length plus the replacement's length plus the terminator, without
// subtracting the token: 10 characters and a replacement of 4 give 15. If the allocation fails,
// the text is dropped and getText returns null.
void CKZFGadget::replaceToken(const WCHAR* token, const WCHAR* replacement) {
  if (!m_pText) return;
  const size_t capacity = size_t(KZFStrLen(m_pText.get())) + (replacement ? KZFStrLen(replacement) : 0) + 1;
  KZFText replaced(new (std::nothrow) WCHAR[capacity]);
  if (!replaced) {
    m_pText.reset();
    return;
  }
  KZFStrCopy(replaced.get(), capacity, m_pText.get());
  // The buffer has room for one replacement, so this never refuses for want of space; a text
  // without the token stays as it was.
  (void)KZFReplaceFirst(replaced.get(), capacity, token, replacement);
  m_pText = std::move(replaced);
}

// Sets position to the offset plus a point on the reference gadget. Horizontally, mode 1 is the
// middle and 2 the far edge; vertically, 1 is the middle and 4 the far edge; other modes take the
// near edge. With x 20, width 50, mode 1 and offset 5, position is 20 + 25 + 5 = 50. The
// reference's m_rect must be up to date first. An absolute anchor keeps its position.
void CKZFGadget::resolveAnchor(KZFAnchor& anchor, bool horizontal) {
  if (!anchor.relative) return;
  CKZFGadget* reference = nullptr;
  CKZFGadgetHandler* handler = lookupHandler();
  uint16_t id = anchor.anchorId;
  // A hidden gadget that is itself relative passes the walk on to its own anchor.
  for (int links = 0; handler && id != KZF_NONE && links < kMaxLinks; ++links) {
    CKZFGadget* g = handler->getGadgetById(id);
    // An unknown id ends the walk without a reference, so the position becomes the bare offset.
    // The same happens when hidden gadgets anchor to each other in a circle and kMaxLinks stops
    // the loop.
    if (!g) break;
    const KZFAnchor& next = horizontal ? g->m_xAnchor : g->m_yAnchor;
    if (g->m_visible || !next.relative) {
      reference = g;
      break;
    }
    id = next.anchorId;
  }
  int32_t point = 0;
  if (reference) {
    const KZFRect& r = reference->m_rect;
    const uint8_t mode = uint8_t(anchor.mode);
    if (horizontal)
      point = r.x + (mode == 1 ? r.width / 2 : mode == 2 ? r.width : 0);
    else
      point = r.y + (mode == 1 ? r.height / 2 : mode == 4 ? r.height : 0);
  }
  anchor.position = int16_t(anchor.offset + point);
}

void CKZFGadget::layout() {
  invalidate();
  resolveAnchor(m_xAnchor, true);
  resolveAnchor(m_yAnchor, false);
  invalidate();
}

// Closes the gap a removed gadget leaves. If A leads to B and B to C in one direction, removing B
// makes A lead to C.
void CKZFGadget::onGadgetRemoved(uint16_t removedId, const uint16_t removedNav[KZF_NAV_COUNT],
                                 const KZFAnchor& removedX, const KZFAnchor& removedY) {
  for (int d = 0; d < KZF_NAV_COUNT; ++d)
    if (m_nav[d] == removedId) m_nav[d] = removedNav[d];
  auto inherit = [removedId](KZFAnchor& own, const KZFAnchor& removed) {
    if (!own.relative || own.anchorId != removedId) return;
    if (removed.relative) {
      own.anchorId = removed.anchorId;  // mode and offset stay this gadget's own
    } else {
      // The removed gadget had no anchor to pass on, so this one becomes absolute at 0.
      // resolveAnchor then returns early and no longer adds the offset.
      own.relative = 0;
      own.position = 0;
    }
  };
  inherit(m_xAnchor, removedX);
  inherit(m_yAnchor, removedY);
}

KZFResult CKZFGadget::serializeXml(KZSaveSection* section) {
  if (!section) return KZF_OK;
  // A value that cannot be stored leaves the gadget visible, as a missing one does.
  (void)section->serializeBool("visible", &m_visible, 1, 0);
  return KZF_OK;
}

KZFResult CKZFGadget::serializeState(KZFDataStream& stream) {
  // Only streams of version 3 and later hold the flag; an older one keeps the gadget visible.
  if (KZFTransferU8(stream, &m_visible, 1, 3) == KZF_ERR_NEWER_ELEMENT) m_visible = 1;
  return KZF_OK;
}

// Stores a 16-bit length and then the characters, without a terminator. Null and empty text both
// write length 0, which reads back as null.
KZFResult _TransferWideString(KZFDataStream& stream, KZFText& text, uint16_t sinceVersion) {
  if (sinceVersion > stream.version) return KZF_ERR_NEWER_ELEMENT;
  const bool reading = stream.mode == KZF_STREAM_READ || stream.mode == KZF_STREAM_RECORD_READ;
  uint16_t length = (!reading && text) ? KZFStrLen(text.get()) : 0;
  KZFResult r = KZFTransferU16(stream, &length, 1, sinceVersion);
  if (r < 0) return r;
  if (!reading) return length ? KZFTransferChars(stream, length, text.get(), sinceVersion) : KZF_OK;
  // The old text goes once a length has been read, so a later failure leaves null; a failure
  // before this point keeps the old text.
  text.reset();
  if (length == 0) return KZF_OK;
  // The characters land in a local buffer first, so a read that fails partway never reaches the
  // caller's text.
  KZFText read(new (std::nothrow) WCHAR[size_t(length) + 1]);
  if (!read) return KZF_ERR_NO_MEMORY;
  r = KZFTransferChars(stream, length, read.get(), sinceVersion);
  if (r < 0) return r;
  read[length] = 0;
  text = std::move(read);
  return KZF_OK;
}
