// CKZFFontManager: measures and draws text in bitmap fonts (object kind 5). A font is a run of
// consecutive blob frames named by its first frame (the font base); one glyph string, shared by
// every font of the manager, lists the characters in frame order. A 256-entry glyph cache, shared
// by every font manager, holds one font's look-ups at a time. A program's subclass overrides the
// five metric operations with its own per-font values.
// Drawing goes through the graphics manager's pipe and only where the dirty grid says so. GDI text
// is the runtime library's (kz_font), not this module's.
#pragma once

#include <cstdint>

#include "kzf_object.h"
#include "wce_types.h"

class CKZFGraphics;
struct KZRect;

constexpr uint16_t kKZFNoGlyph = 0xFFFF;

struct KZFGlyphCacheEntry {
  uint16_t frame;  // kKZFNoGlyph: the character has no glyph, `width` is its advance
  int16_t width;   // a frame with a width of 0 or less counts as not yet looked up
};

class CKZFFontManager : public CKZFObject {
 public:
  explicit CKZFFontManager(CKZFObject* parent);
  ~CKZFFontManager() override;

  // The string is not copied: the caller keeps it alive. -50 without an application, without
  // its graphics manager or without a string.
  virtual KZFResult setGlyphString(const WCHAR* glyphs);
  virtual KZFResult reset();
  virtual int16_t getSpareMetricA(uint16_t fontBase);
  virtual int16_t getSpareMetricB(uint16_t fontBase);
  virtual int16_t getLineHeight(uint16_t fontBase);
  virtual int16_t getCharSpacing(uint16_t fontBase);
  virtual int16_t getGlyphWidth(uint16_t fontBase);

  uint16_t getGlyphFrame(WCHAR c, uint16_t fontBase);
  // 1 when a glyph was queued, 0 when the character has none.
  uint8_t drawChar(WCHAR c, int16_t x, int16_t y, uint8_t mirrored, uint16_t fontBase, uint8_t alpha);
  int16_t getCharWidth(WCHAR c, uint16_t fontBase);
  uint16_t getStringWidth(const WCHAR* text, uint16_t fontBase, uint16_t maxChars);
  // How much of the text from `start` goes on one line. On an overflow without an earlier space
  // (or with breakAnywhere) this is the index of the character before the one that overflowed,
  // -1 when the first character is already too wide; callers take only a positive result as a
  // count of characters.
  int16_t fitChars(const WCHAR* text, int16_t start, int16_t maxWidth, uint16_t fontBase, uint8_t breakAnywhere,
                   int16_t* usedWidth);
  int16_t fitCharsBackward(const WCHAR* text, int16_t start, int16_t maxWidth, uint16_t fontBase,
                           uint8_t breakAnywhere);
  int16_t getAlignOffset(const WCHAR* text, int16_t width, uint8_t align, uint16_t fontBase);
  // Writes the rectangle's width and height only.
  void measureWrapped(const WCHAR* text, uint16_t fontBase, int16_t width, KZRect* rect, uint16_t* maxLineChars,
                      uint16_t* lineCount, uint16_t maxHeight);
  void drawString(const WCHAR* text, int16_t x, int16_t y, int16_t width, uint8_t align, uint16_t fontBase,
                  uint8_t alpha);
  void drawWrapped(const WCHAR* text, int16_t x, int16_t y, int16_t width, int16_t maxHeight, uint8_t align,
                   uint16_t fontBase, uint8_t alpha);

  const WCHAR* getGlyphString() const { return m_glyphs; }
  uint16_t getGlyphCount() const { return m_glyphCount; }
  CKZFGraphics* getGraphics() const { return m_pGraphics; }

  // The shared cache, for the glyph look-ups of the font it holds now.
  static const KZFGlyphCacheEntry* glyphCache();
  static uint16_t glyphCacheBase();
  static void clearGlyphCache();

 protected:
  int16_t blobWidth(uint16_t frame);
  int16_t blobHeight(uint16_t frame);

 private:
  void useFont(uint16_t fontBase);
  void reportMissing(int line);

  const WCHAR* m_glyphs = nullptr;
  uint16_t m_upperStart = 0;
  uint16_t m_lowerStart = 0;
  uint16_t m_digitStart = 0;
  int16_t m_otherStart = 0;
  uint8_t m_hasUpper = 0;
  uint8_t m_hasLower = 0;
  uint8_t m_hasDigits = 0;
  uint8_t m_hasOthers = 0;
  uint16_t m_glyphCount = 0;
  CKZFGraphics* m_pGraphics = nullptr;  // the application's
};
