// The game's small subclasses of framework classes: CAppFontManager (the per-font metrics of the
// game's bitmap fonts from the layout table, and the glyph string), CAppLoadScreen (the progress
// screen of start-up and shutdown), CAppMinimise (the corner button that ends the program) and
// CAppShoulderForm (the two soft keys as widget events 7 and 8).
#pragma once

#include <cstdint>
#include <memory>

#include "kzf_font_manager.h"
#include "kzf_form.h"
#include "kzf_load_screen.h"
#include "kzf_minimise.h"

class CKZFGraphics;

// The 144 characters whose glyphs the game's fonts hold, frame base + i for character i.
extern const WCHAR kAppGlyphString[145];

class CAppFontManager : public CKZFFontManager {
 public:
  using CKZFFontManager::CKZFFontManager;
  int16_t getSpareMetricA(uint16_t fontBase) override;
  int16_t getSpareMetricB(uint16_t fontBase) override;
  int16_t getLineHeight(uint16_t fontBase) override;
  int16_t getCharSpacing(uint16_t fontBase) override;
  int16_t getGlyphWidth(uint16_t fontBase) override;
};

class CAppLoadScreen : public CKZFLoadScreen {
 public:
  explicit CAppLoadScreen(CKZFObject* parent) : CKZFLoadScreen(parent) {}
  ~CAppLoadScreen() override;
  void draw(uint8_t stepped) override;
  KZFResult show() override;
  void finish() override;

  std::unique_ptr<CAppFontManager> m_pFontManager;
  uint8_t m_starting = 1;
  CKZFGraphics* m_pFrameworkGraphics = nullptr;  // the application's
};

class CAppMinimise : public CKZFMinimise {
 public:
  explicit CAppMinimise(CKZFObject* parent);
  void draw() override;
};

class CAppShoulderForm : public CKZFForm {
 public:
  KZFResult onKey(KZFKeyEvent* event) override;
};
