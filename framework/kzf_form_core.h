// The chrome cores of a form: CKZFFormCoreStandard, the dialog chrome (centred content inside a
// tiled frame with a title over it), and CKZFFormCoreIForm, the full-screen chrome (a title bar
// with two title buttons over a screen-sized content area). A core keeps no geometry of its own:
// it reads the form's appearance fields and writes the form's rectangles.
// Not here: text in the title and on the title buttons, which is neither measured nor drawn: a
// title takes the height of its font's base blob and no width.
#pragma once

#include <cstdint>

#include "kzf_form.h"

struct KZFTitleButton {
  uint8_t visible = 0;
  uint16_t buttonId = 0;
  uint16_t captionId = KZF_NONE;
  uint16_t font = KZF_NONE;
  uint8_t alpha = 0;
  uint16_t blobs[6] = {KZF_NONE, KZF_NONE, KZF_NONE, KZF_NONE, KZF_NONE, KZF_NONE};
  KZFRect rect;
  uint8_t pressed = 0;
};

// Width and height of a loaded blob; 0, 0 for a missing one.
void KZFBlobSize(uint16_t id, int16_t& width, int16_t& height);

class CKZFFormCore : public CKZFObject {
 public:
  explicit CKZFFormCore(CKZFForm* form) : CKZFObject(form), m_pForm(form) {}
  virtual void setSize(uint16_t widthEntry, uint16_t heightEntry) = 0;
  // The bytes of the extension data this core takes from their start; negative when the data are
  // too short for it.
  virtual int32_t parseExtension(uint16_t length, const uint8_t* data) = 0;
  virtual void draw() = 0;
  virtual void layout() = 0;
  virtual void layoutTitle() = 0;
  virtual KZFResult handlePen(uint32_t type, int16_t x, int16_t y) = 0;

 protected:
  int16_t screenWidth() const;
  int16_t screenHeight() const;
  CKZFForm* m_pForm;  // the form that owns this core
};

class CKZFFormCoreStandard : public CKZFFormCore {
 public:
  explicit CKZFFormCoreStandard(CKZFForm* form) : CKZFFormCore(form) {}
  void setSize(uint16_t widthEntry, uint16_t heightEntry) override;
  int32_t parseExtension(uint16_t, const uint8_t*) override { return 0; }
  void draw() override;
  void layout() override;
  void layoutTitle() override;
  KZFResult handlePen(uint32_t, int16_t, int16_t) override { return KZF_NOT_HANDLED; }
  // alpha - (255 - opacity), or 0 when that is not positive.
  static int32_t effectiveAlpha(int32_t alpha, uint8_t opacity);
};

class CKZFFormCoreIForm : public CKZFFormCore {
 public:
  explicit CKZFFormCoreIForm(CKZFForm* form) : CKZFFormCore(form) {}
  void setSize(uint16_t widthEntry, uint16_t heightEntry) override;
  int32_t parseExtension(uint16_t length, const uint8_t* data) override;
  void draw() override;
  void layout() override;
  void layoutTitle() override {}
  KZFResult handlePen(uint32_t type, int16_t x, int16_t y) override;
  void layoutTitleButton(KZFTitleButton& button, bool rightSide);
  // alpha x opacity / 255.
  static int32_t effectiveAlpha(int32_t alpha, uint8_t opacity);

  uint16_t m_titleBarBlob = KZF_NONE;
  uint8_t m_titleBarAlpha = 0;
  uint16_t m_backgroundBlob = KZF_NONE;
  KZFTitleButton m_buttons[2];
  int16_t m_margin = 0;
};
