// CKZFUI: owns the form stack and turns the window's key, character and input-method messages
// into key and text events for the top form. It decides which keys arrive as navigation keys,
// swallows the character message that follows Enter and the soft keys, carries out the
// program-wide keys (Escape and F4 end the program, the volume keys step the output volume) and
// feeds the input method's composition text to the top form. Pen events and the per-frame update
// and draw pass straight to the form stack.
#pragma once

#include <cstdint>
#include <memory>

#include "kzf_application.h"

class CKZFFormHandler;

class CKZFUI : public CKZFUIPort {
 public:
  static constexpr int kTextCapacity = 100;

  explicit CKZFUI(CKZFObject* parent);
  ~CKZFUI() override;

  KZFResult init() override;
  void shutdown() override;
  void update() override;
  void draw() override;
  void setAppActive(uint32_t active) override;
  KZFResult handlePen(uint32_t type, int16_t x, int16_t y, uint32_t flags) override;
  KZFResult handleKey(uint16_t key, uint16_t modifier, uint8_t navigation) override;
  KZFResult onWindowMessage(KZFWindowMessage* message) override;

  CKZFFormHandler* getFormHandler() const { return m_pFormHandler.get(); }

  uint8_t m_enterPressed = 0;
  uint8_t m_softKeyPressed = 0;
  uint32_t m_platformCode;
  WCHAR m_text[kTextCapacity] = {};
  uint8_t m_textStarted = 0;
  std::unique_ptr<CKZFFormHandler> m_pFormHandler;

 private:
  bool isSmartphone() const { return ((m_platformCode >> 8) & 0xF) == 4; }
  bool isPocketPC() const { return ((m_platformCode >> 8) & 0xF) == 3; }
  KZFResult onKeyDown(uint32_t key);
  KZFResult onKeyUp(uint32_t key);
  KZFResult onChar(uint32_t character);
  void stepVolume(int32_t step);
};
