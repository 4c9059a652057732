// GDI tests: a headless device, and DIB sections selected into memory contexts whose pixels the
// tests read through the pointer the program would use.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "headless/headless.h"
#include "wce.h"

// Gives GDI tests real pixel memory to draw on. The three masks lie straight after the
// BITMAPINFOHEADER, where a BITMAPINFO has its colour table, so a DibHeader's address can be
// passed as one. Dib selects such a section into its own memory context: tests draw through dc()
// and check the same pixels through at() or at32(). GdiTest resets the headless device before each
// test.
struct DibHeader {
  BITMAPINFOHEADER header;
  DWORD masks[3];
};

inline DibHeader dibHeader(int width, int height, int bpp) {
  DibHeader h{};
  h.header.biSize = sizeof(BITMAPINFOHEADER);
  h.header.biWidth = width;
  // Negative means top-down, so row 0 comes first in memory, as at() assumes; a negative height
  // passed in gives a bottom-up header.
  h.header.biHeight = -height;
  h.header.biPlanes = 1;
  h.header.biBitCount = WORD(bpp);
  h.header.biCompression = BI_BITFIELDS;
  if (bpp == 16) {
    h.masks[0] = 0xF800;
    h.masks[1] = 0x07E0;
    h.masks[2] = 0x001F;
  } else {
    h.masks[0] = 0xFF0000;
    h.masks[1] = 0xFF00;
    h.masks[2] = 0xFF;
  }
  return h;
}

// A DIB section selected into its own memory context.
class Dib {
 public:
  Dib(int width, int height, int bpp = 16) : width_(width), height_(height), bpp_(bpp) {
    DibHeader h = dibHeader(width, height, bpp);
    bitmap_ = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&h), DIB_RGB_COLORS, &bits_, nullptr, 0);
    dc_ = CreateCompatibleDC(nullptr);
    old_ = SelectObject(dc_, bitmap_);
  }
  ~Dib() {
    // A selected bitmap has to leave the context before either is deleted.
    SelectObject(dc_, old_);
    DeleteDC(dc_);
    DeleteObject(bitmap_);
  }
  Dib(const Dib&) = delete;
  Dib& operator=(const Dib&) = delete;

  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }
  void* bits() const { return bits_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Rows are rounded up to two bytes: 5 pixels of 16 bits give 95 / 16 * 2 = 10.
  int stride() const { return (width_ * bpp_ + 15) / 16 * 2; }
  uint16_t& at(int x, int y) const {
    return reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(bits_) + size_t(y) * size_t(stride()))[x];
  }
  uint32_t& at32(int x, int y) const {
    return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(bits_) + size_t(y) * size_t(stride()))[x];
  }
  // For 16-bit surfaces only, since it writes through at().
  void fillWith(uint16_t v) const {
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) at(x, y) = v;
  }

 private:
  int width_, height_, bpp_;
  HBITMAP bitmap_ = nullptr;
  void* bits_ = nullptr;
  HDC dc_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

class GdiTest : public ::testing::Test {
 protected:
  void SetUp() override { wce::headless::reset(wce::DeviceOptions{}); }

  static void fillRect(HDC dc, int l, int t, int r, int b, COLORREF c) {
    HBRUSH brush = CreateSolidBrush(c);
    RECT rect{l, t, r, b};
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
  }
};
