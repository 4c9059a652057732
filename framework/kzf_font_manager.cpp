// The bitmap font manager (see kzf_font_manager.h). Every operation works before a glyph string
// or graphics manager is set: characters then have no glyph, measure 0 and draw nothing.
#include "kzf_font_manager.h"

#include <algorithm>
#include <memory>
#include <iterator>
#include <new>

#include "kz_blob.h"
#include "kzf_application.h"
#include "kzf_graphics.h"

namespace {

// Turns characters into blob frames by their position in the glyph string, and measures, wraps,
// aligns and draws text with them. setGlyphString comes first: it fetches the graphics manager and
// notes where to start searching. Measuring and drawing both go through getGlyphFrame and
// getCharWidth, which share g_cache; useFont empties it whenever another font base is asked for.
// fitChars chooses the line breaks for measureWrapped and drawWrapped, and drawWrapped hands each
// line to drawString.
constexpr int kCacheSize = 256;
KZFGlyphCacheEntry g_cache[kCacheSize];
// 0xFFFF marks the cache as belonging to no font, so the next useFont with a real base starts it
// afresh.
uint16_t g_cacheBase = 0xFFFF;

constexpr WCHAR kSpace = 32;
constexpr WCHAR kNewline = 10;

// A cleared entry has frame 0 and width 0 and so counts as empty. A character without a glyph
// counts as filled at any width, which saves searching for it again.
bool filled(const KZFGlyphCacheEntry& e) { return e.frame == kKZFNoGlyph || e.width > 0; }

// Capped at 0x7FFF so that lengths and positions fit the int16_t results of the fitting methods;
// null counts as empty.
int length(const WCHAR* text) {
  int n = 0;
  if (text)
    while (text[n] && n < 0x7FFF) ++n;
  return n;
}

}  // namespace

const KZFGlyphCacheEntry* CKZFFontManager::glyphCache() { return g_cache; }
uint16_t CKZFFontManager::glyphCacheBase() { return g_cacheBase; }
void CKZFFontManager::clearGlyphCache() { std::fill(std::begin(g_cache), std::end(g_cache), KZFGlyphCacheEntry{0, 0}); }

CKZFFontManager::CKZFFontManager(CKZFObject* parent) : CKZFObject(parent) {
  setKind(KZF_KIND_FONTS, this);
  // The cache is static, so it may hold frames found through another manager's glyph string.
  clearGlyphCache();
  g_cacheBase = 0xFFFF;
}

CKZFFontManager::~CKZFFontManager() { CKZFFontManager::reset(); }

void CKZFFontManager::useFont(uint16_t fontBase) {
  if (fontBase == g_cacheBase) return;
  g_cacheBase = fontBase;
  clearGlyphCache();
}

void CKZFFontManager::reportMissing(int line) {
  if (CKZFApplication* app = getAncestorAs<CKZFApplication>(KZF_KIND_APPLICATION))
    app->reportError("kzf_font_manager", line, KZF_ERR_MISSING);
}

KZFResult CKZFFontManager::setGlyphString(const WCHAR* glyphs) {
  CKZFApplication* app = getAncestorAs<CKZFApplication>(KZF_KIND_APPLICATION);
  if (!app) return KZF_ERR_MISSING;
  CKZFGraphics* graphics = CKZFGraphics::of(app->m_pGraphics.get());
  if (!graphics) {
    reportMissing(__LINE__);
    return KZF_ERR_MISSING;
  }
  m_pGraphics = graphics;
  m_glyphs = glyphs;
  if (!glyphs) {
    reportMissing(__LINE__);
    return KZF_ERR_MISSING;
  }
  // Look-ups made with another string would name the wrong frames.
  g_cacheBase = 0xFFFF;
  clearGlyphCache();
  m_glyphCount = uint16_t(length(glyphs));
  for (uint16_t i = 0; i < m_glyphCount; ++i) {
    const WCHAR c = glyphs[i];
    if (c == u'a') {
      m_lowerStart = i;
      m_hasLower = 1;
    } else if (c == u'A') {
      m_upperStart = i;
      m_hasUpper = 1;
    } else if (c == u'0') {
      m_digitStart = i;
      m_hasDigits = 1;
    } else if (!m_hasOthers) {
      // Every character but 'a', 'A' and '0' gets here, 'B' and '1' included. In "AB0." this is 1,
      // from where the search still reaches the '.' at 3: no symbol can lie before this position.
      m_otherStart = int16_t(i);
      m_hasOthers = 1;
    }
  }
  return KZF_OK;
}

KZFResult CKZFFontManager::reset() {
  m_glyphs = nullptr;
  m_pGraphics = nullptr;
  m_glyphCount = 0;
  m_upperStart = m_lowerStart = m_digitStart = 0;
  m_otherStart = 0;
  m_hasUpper = m_hasLower = m_hasDigits = m_hasOthers = 0;
  return KZF_OK;
}

int16_t CKZFFontManager::blobWidth(uint16_t frame) { return m_pGraphics ? m_pGraphics->getBlobWidth(frame) : 0; }
int16_t CKZFFontManager::blobHeight(uint16_t frame) { return m_pGraphics ? m_pGraphics->getBlobHeight(frame) : 0; }

int16_t CKZFFontManager::getSpareMetricA(uint16_t) { return 2; }
int16_t CKZFFontManager::getSpareMetricB(uint16_t) { return 2; }
int16_t CKZFFontManager::getLineHeight(uint16_t fontBase) { return blobHeight(fontBase); }
int16_t CKZFFontManager::getCharSpacing(uint16_t) { return 1; }
int16_t CKZFFontManager::getGlyphWidth(uint16_t fontBase) { return blobWidth(fontBase); }

// The cache is tried first, then the space, then a linear search of the glyph string from the
// start noted for the character's kind. Codes of 256 and up are searched for on each call.
uint16_t CKZFFontManager::getGlyphFrame(WCHAR c, uint16_t fontBase) {
  useFont(fontBase);
  if (c < kCacheSize && filled(g_cache[c])) return g_cache[c].frame;
  if (c == kSpace) {
    g_cache[kSpace] = KZFGlyphCacheEntry{kKZFNoGlyph, getGlyphWidth(fontBase)};
    return kKZFNoGlyph;
  }
  WCHAR wanted = c;
  int from = 0;
  // A font without lower case shows capitals instead, and the other way round: 'b' (98) is
  // searched for as 'B' (66) from the beginning of the string. The result is cached under the
  // character asked for.
  if (c >= u'a' && c <= u'z') {
    if (m_hasLower)
      from = m_lowerStart;
    else
      wanted = WCHAR(c - 32);
  } else if (c >= u'A' && c <= u'Z') {
    if (m_hasUpper)
      from = m_upperStart;
    else
      wanted = WCHAR(c + 32);
  } else if (c >= u'0' && c <= u'9') {
    if (m_hasDigits) from = m_digitStart;
  } else if (m_hasOthers) {
    from = m_otherStart;
  }
  for (int p = from; m_glyphs && p < m_glyphCount; ++p) {
    if (m_glyphs[p] != wanted) continue;
    // The position in the string is the offset from the font base: with base 1000, the third
    // character has frame 1002.
    const uint16_t frame = uint16_t(fontBase + p);
    if (c < kCacheSize) g_cache[c] = KZFGlyphCacheEntry{frame, blobWidth(frame)};
    return frame;
  }
  // A missing character takes up the width of the font's first glyph.
  if (c < kCacheSize) g_cache[c] = KZFGlyphCacheEntry{kKZFNoGlyph, blobWidth(fontBase)};
  return kKZFNoGlyph;
}

uint8_t CKZFFontManager::drawChar(WCHAR c, int16_t x, int16_t y, uint8_t mirrored, uint16_t fontBase, uint8_t alpha) {
  const uint16_t frame = getGlyphFrame(c, fontBase);
  if (frame == kKZFNoGlyph || !m_pGraphics) return 0;
  m_pGraphics->drawBlob(frame, x, y, mirrored ? KZ_BLOB_FLIP_H : 0, alpha);
  return 1;
}

int16_t CKZFFontManager::getCharWidth(WCHAR c, uint16_t fontBase) {
  useFont(fontBase);
  if (c >= kCacheSize) {
    const uint16_t frame = getGlyphFrame(c, fontBase);
    return blobWidth(frame != kKZFNoGlyph ? frame : fontBase);
  }
  if (!filled(g_cache[c])) {
    if (c == kSpace)
      g_cache[kSpace] = KZFGlyphCacheEntry{kKZFNoGlyph, getGlyphWidth(fontBase)};
    else
      getGlyphFrame(c, fontBase);
  }
  return g_cache[c].width;
}

// Spacing follows each character that has a glyph, the last one too, but not spaces or missing
// characters. With glyphs 6 wide, a space of 4 and spacing 1, "A B" measures 7 + 4 + 7 = 18.
uint16_t CKZFFontManager::getStringWidth(const WCHAR* text, uint16_t fontBase, uint16_t maxChars) {
  if (!text) return 0;
  const int spacing = getCharSpacing(fontBase);
  uint16_t sum = 0;
  for (int i = 0; text[i] && i < maxChars; ++i) {
    sum = uint16_t(sum + getCharWidth(text[i], fontBase));
    if (getGlyphFrame(text[i], fontBase) != kKZFNoGlyph) sum = uint16_t(sum + spacing);
  }
  return sum;
}

// Stops at a newline, which is not counted, or at the first character that passes maxWidth, then
// goes back to the last space. With 7 pixels per letter and 4 per space, "ab cd" in 20 pixels
// overflows at 'c' (25) and returns 2. usedWidth then includes the overflowing character, so it
// can exceed maxWidth.
int16_t CKZFFontManager::fitChars(const WCHAR* text, int16_t start, int16_t maxWidth, uint16_t fontBase,
                                  uint8_t breakAnywhere, int16_t* usedWidth) {
  const int spacing = getCharSpacing(fontBase);
  const int n = length(text);
  if (n <= 0) return 0;
  if (start >= n) {
    if (usedWidth) *usedWidth = 0;
    return int16_t(n - start);
  }
  const int from = std::max<int>(start, 0);
  int lastSpace = start, width = 0;
  for (int i = from; i < n; ++i) {
    const WCHAR c = text[i];
    width += getCharWidth(c, fontBase);
    if (getGlyphFrame(c, fontBase) != kKZFNoGlyph) width += spacing;
    // Noted before the width test, so a space that itself overflows can still be the break.
    if (c == kSpace) lastSpace = i;
    if (c == kNewline) {
      if (usedWidth) *usedWidth = int16_t(width);
      return int16_t(i - start);
    }
    if (width > maxWidth) {
      if (usedWidth) *usedWidth = int16_t(width);
      if (lastSpace - start != 0 && !breakAnywhere) return int16_t(lastSpace - start);
      return int16_t(i - 1);
    }
  }
  if (usedWidth) *usedWidth = int16_t(width);
  return int16_t(n - start);
}

// Counts characters back from start, while the one at start is measured as well. lastSpace ends up
// as the space furthest back that was seen, so as many whole words as possible are kept.
int16_t CKZFFontManager::fitCharsBackward(const WCHAR* text, int16_t start, int16_t maxWidth, uint16_t fontBase,
                                          uint8_t breakAnywhere) {
  if (start <= 0 || !text) return 0;
  const int n = length(text);
  const int spacing = getCharSpacing(fontBase);
  int lastSpace = start, width = 0;
  for (int i = std::min<int>(start, n - 1); i >= 0; --i) {
    const WCHAR c = text[i];
    width += getCharWidth(c, fontBase);
    if (getGlyphFrame(c, fontBase) != kKZFNoGlyph) width += spacing;
    if (c == kSpace) lastSpace = i;
    if (c == kNewline) return int16_t(start - i);
    if (width > maxWidth) {
      if (start - lastSpace != 0 && !breakAnywhere) return int16_t(start - lastSpace);
      return int16_t(start - i - 1);
    }
  }
  return start;
}

// 1 centres and 2 aligns right: 61 pixels of text in 100 give 19 and 39. Text that is too wide
// starts at the left edge.
int16_t CKZFFontManager::getAlignOffset(const WCHAR* text, int16_t width, uint8_t align, uint16_t fontBase) {
  const int w = getStringWidth(text, fontBase, 0xFFFF);
  if (w > width) return 0;
  switch (align) {
    case 1: return int16_t((width - w) / 2);
    case 2: return int16_t(width - w);
    default: return 0;
  }
}

void CKZFFontManager::measureWrapped(const WCHAR* text, uint16_t fontBase, int16_t width, KZRect* rect,
                                     uint16_t* maxLineChars, uint16_t* lineCount, uint16_t maxHeight) {
  if (rect) rect->w = rect->h = 0;
  if (maxLineChars) *maxLineChars = 0;
  if (lineCount) *lineCount = 0;
  if (!text) return;
  const int lineHeight = getLineHeight(fontBase), spacing = getCharSpacing(fontBase);
  int measuredW = 0, measuredH = 0, lines = 0, longest = 0;
  int16_t used = 0;
  int n = fitChars(text, 0, width, fontBase, 0, &used);
  while (n > 0) {
    ++lines;
    longest = std::max(longest, n);
    measuredH += lineHeight;
    // used may include the character that overflowed, so the width is capped at the one allowed.
    if (used >= measuredW) measuredW = std::min<int>(used + spacing, width);
    text += n;
    while (*text == kSpace) ++text;
    if (*text == kNewline) ++text;
    // Tested after the line was added: with lines of 12 and a maxHeight of 30, three lines are
    // counted and the height is 36.
    if (uint16_t(measuredH) >= maxHeight) break;
    n = fitChars(text, 0, width, fontBase, 0, &used);
  }
  if (rect) {
    rect->w = int16_t(measuredW);
    rect->h = int16_t(measuredH);
  }
  if (maxLineChars) *maxLineChars = uint16_t(longest);
  if (lineCount) *lineCount = uint16_t(lines);
}

void CKZFFontManager::drawString(const WCHAR* text, int16_t x, int16_t y, int16_t width, uint8_t align,
                                 uint16_t fontBase, uint8_t alpha) {
  const int spacing = getCharSpacing(fontBase);
  if (!text || !*text || !m_pGraphics) return;
  const int16_t lineHeight = getLineHeight(fontBase);
  if (!m_pGraphics->isDirty(x, y, width, lineHeight)) return;
  int pen = getAlignOffset(text, width, align, fontBase);
  // Both quote characters share this toggle; the first, third and so on are drawn mirrored.
  bool mirrorNext = true;
  for (int i = 0; text[i]; ++i) {
    if (pen > width) break;
    const WCHAR c = text[i];
    uint8_t mirrored = 0;
    if (c == u'\'' || c == u'"') {
      mirrored = mirrorNext ? 1 : 0;
      mirrorNext = !mirrorNext;
    }
    if (c != kSpace) drawChar(c, int16_t(x + pen), y, mirrored, fontBase, alpha);
    // Must advance exactly as getStringWidth adds up, or centred and right-aligned text would be
    // misplaced.
    pen += getCharWidth(c, fontBase);
    if (getGlyphFrame(c, fontBase) != kKZFNoGlyph) pen += spacing;
  }
}

void CKZFFontManager::drawWrapped(const WCHAR* text, int16_t x, int16_t y, int16_t width, int16_t maxHeight,
                                  uint8_t align, uint16_t fontBase, uint8_t alpha) {
  if (!text) return;
  // Room for the whole text, since a single line may hold all of it.
  const std::unique_ptr<WCHAR[]> buffer(new (std::nothrow) WCHAR[size_t(length(text)) + 1]);
  if (!buffer) return;
  WCHAR* line = buffer.get();
  const int lineHeight = getLineHeight(fontBase);
  int lineY = y;
  int n = fitChars(text, 0, width, fontBase, 0, nullptr);
  while (n > 0) {
    std::copy(text, text + n, line);
    line[n] = 0;
    drawString(line, x, int16_t(lineY), width, align, fontBase, alpha);
    lineY += lineHeight;
    // Tests the top of the next line: with lines of 12 and a maxHeight of 30, lines start at 0, 12
    // and 24, and 36 ends the loop.
    if (lineY > int(y) + maxHeight) break;
    text += n;
    if (*text == kSpace || *text == kNewline) ++text;
    n = fitChars(text, 0, width, fontBase, 0, nullptr);
  }
}
