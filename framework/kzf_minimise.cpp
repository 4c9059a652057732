// Minimise button: press tracking and the exit request on a release inside.
#include "kzf_minimise.h"

#include "kzf_application.h"

CKZFMinimise::CKZFMinimise(CKZFObject* parent) : CKZFObject(parent) {
  setKind(KZF_KIND_MINIMISE, this);
  // Without an application among the ancestors the pointer stays null, and invalidate then does
  // nothing.
  if (CKZFApplication* app = getAncestorAs<CKZFApplication>(KZF_KIND_APPLICATION)) m_pGraphics = app->m_pGraphics.get();
}

void CKZFMinimise::invalidate() {
  if (m_pGraphics) m_pGraphics->invalidate(m_x, m_y, m_width, m_height);
}

KZFResult CKZFMinimise::onPen(uint32_t type, int16_t x, int16_t y) {
  // Edges count as inside.
  bool inside = x >= m_x && x <= m_x + m_width && y >= m_y && y <= m_y + m_height;
  if (inside) {
    if (type == 1) {
      m_pressed = 1;
      invalidate();
    } else if (type == 0) {
      m_pressed = 0;
      invalidate();
      if (CKZFApplication* app = getAncestorAs<CKZFApplication>(KZF_KIND_APPLICATION)) app->requestExit();
    }
    return KZF_HANDLED;
  }
  // A press that began inside keeps the pen with the button after it slides off: later events are
  // still consumed, and a release out here drops the press without requesting an exit.
  if (!m_pressed) return KZF_NOT_HANDLED;
  if (type == 0) {
    m_pressed = 0;
    invalidate();
  }
  return KZF_HANDLED;
}
