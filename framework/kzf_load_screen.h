// CKZFLoadScreen: the base of the progress screen that stands while the application starts,
// restarts or shuts down. It counts progress steps, holds the screen for a minimum time (one page
// of 2.5 s shown with 0.25 s fades, so 3 s) unless it was made during shutdown, and computes the
// fade of its pages. Drawing, showing and releasing belong to the program's subclass.
#pragma once

#include <cstdint>

#include "kzf_object.h"

class CKZFGraphicsPort;

class CKZFLoadScreen : public CKZFObject {
 public:
  // `parent` is the application; a screen made while it shuts down is fast (no minimum time).
  explicit CKZFLoadScreen(CKZFObject* parent);

  // Draws the screen; the flag is 1 when a step was just taken.
  virtual void draw(uint8_t stepped) = 0;
  // Prepares the screen's pictures; a negative result means it cannot be shown.
  virtual KZFResult show() = 0;
  // Releases what show prepared; the screen draws nothing afterwards.
  virtual void finish() = 0;

  void step();
  // Progress in percent: the smaller of the steps done and the time elapsed.
  uint8_t percent();
  // The page shown and its alpha (0 to 255) for a screen that fades between pages.
  void pageAndAlpha(uint8_t& page, uint8_t& alpha);
  uint8_t isFinished();
  void restartClock();

  uint8_t m_fast = 0;
  uint16_t m_totalSteps = 0;
  uint16_t m_doneSteps = 0;
  uint32_t m_startTick = 0;
  uint32_t m_pageLength = 0xFFFFFFFF;
  uint32_t m_minimumTime = 0xFFFFFFFF;
  CKZFGraphicsPort* m_pGraphics = nullptr;  // the application's
  uint32_t m_showTime = 250;
  uint32_t m_gapTime = 25;
  uint32_t m_fadeTime = 25;
  uint16_t m_pages = 1;

 private:
  void computeTimes();
};
