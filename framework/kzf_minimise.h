// CKZFMinimise: the corner button that ends the program when tapped. It tracks the press and
// asks the application to exit on a release inside; the picture and placement belong to the
// program's subclass.
#pragma once

#include <cstdint>

#include "kzf_object.h"

class CKZFGraphicsPort;

class CKZFMinimise : public CKZFObject {
 public:
  // `parent` is the application, whose graphics manager the button marks dirty.
  explicit CKZFMinimise(CKZFObject* parent);

  virtual void draw() = 0;
  // 1 when the event was for the button, 2 when it goes on to the forms.
  virtual KZFResult onPen(uint32_t type, int16_t x, int16_t y);

  CKZFGraphicsPort* m_pGraphics = nullptr;  // the application's
  uint8_t m_pressed = 0;
  int16_t m_x = 0;
  int16_t m_y = 0;
  int16_t m_width = 0;
  int16_t m_height = 0;

 private:
  void invalidate();
};
