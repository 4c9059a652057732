// Load screen base: progress steps, the minimum showing time and the page fades.
#include "kzf_load_screen.h"

#include "kzf_application.h"
#include "kzf_bridge.h"

CKZFLoadScreen::CKZFLoadScreen(CKZFObject* parent) : CKZFObject(parent) {
  if (CKZFApplication* app = getAncestorAs<CKZFApplication>(KZF_KIND_APPLICATION)) m_fast = app->m_shuttingDown;
  m_startTick = KZFGetTicks();
}

void CKZFLoadScreen::step() {
  if (CKZFApplication* app = getAncestorAs<CKZFApplication>(KZF_KIND_APPLICATION)) app->m_framesSinceLoadStep = 0;
  if (m_doneSteps < m_totalSteps) ++m_doneSteps;
  draw(1);
}

// Both the bar and the finish test need the times, so whichever runs first computes them; a
// screen whose drawing never asks for the percentage still finishes.
void CKZFLoadScreen::computeTimes() {
  if (m_minimumTime != 0xFFFFFFFF) return;
  m_pageLength = m_showTime + 2 * m_fadeTime;
  m_minimumTime = m_pages * m_pageLength + (m_pages > 0 ? (m_pages - 1) * m_gapTime : 0);
}

uint8_t CKZFLoadScreen::percent() {
  computeTimes();
  uint32_t steps = m_totalSteps == 0 ? 100 : uint32_t(m_doneSteps) * 100 / m_totalSteps;
  uint64_t time = 100;
  if (!m_fast && m_minimumTime > 0) {
    time = uint64_t(KZFGetTicks() - m_startTick) * 100 / m_minimumTime;
    if (time > 100) time = 100;
  }
  return uint8_t(steps < time ? steps : time);
}

void CKZFLoadScreen::pageAndAlpha(uint8_t& page, uint8_t& alpha) {
  uint32_t p = percent();
  uint32_t pages = m_pages == 0 ? 1 : (m_pages > 100 ? 100 : m_pages);
  uint32_t pg = p * pages / 100;
  uint32_t f;
  if (pg >= pages) {
    // At 100 % the last page is at its end (there is no page after it).
    pg = pages - 1;
    f = 100;
  } else {
    f = (p - pg * 100 / pages) * 100 / (100 / pages);
  }
  // A page's time runs over its length and the following gap; the last page has no gap after
  // it, so that its fade-out ends when the minimum time does.
  uint32_t span = m_pageLength + (pg + 1 < pages ? m_gapTime : 0);
  uint32_t t = f * span / 100;
  uint32_t fade = m_fadeTime;
  uint32_t a;
  if (fade > 0 && t < fade)
    a = t * 255 / fade;
  else if (t > m_pageLength)
    a = 0;
  else if (fade > 0 && t > m_pageLength - fade)
    a = (m_pageLength - t) * 255 / fade;
  else
    a = 255;
  page = uint8_t(pg);
  alpha = uint8_t(a);
}

uint8_t CKZFLoadScreen::isFinished() {
  computeTimes();
  if (KZFGetTicks() - m_startTick >= m_minimumTime) return 1;
  return (m_fast && m_doneSteps == m_totalSteps) ? 1 : 0;
}

void CKZFLoadScreen::restartClock() { m_startTick = KZFGetTicks(); }
