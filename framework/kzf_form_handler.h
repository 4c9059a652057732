// CKZFFormHandler: the stack of open forms. The top form gets the input, every form is drawn
// from the bottom up, and a form that asks to close is removed only at the next update, so a form
// may close itself from any of its own hooks. The handler also saves the stack into a player's
// database (one 'Afrm' record per form with a class tag, bottom first, each with its checksum and
// the language it was written under) and restores it by re-creating each form from its tag.
//
// Saving replaces the database only once the new one was written whole: a failed save keeps the
// old database, and a partial restore deletes nothing. Database names go through the storage
// layer's checked names, so no name leads out of the save folder. Not here: the XML variants of
// saving and restoring, which nothing in this program calls.
#pragma once

#include <cstdint>
#include <memory>

#include "kzf_object.h"
#include "kzf_types.h"
#include "wce_types.h"

class CKZFForm;
class CKZFApplication;

constexpr KZTypeCode KZF_FORM_RECORD = 0x4166726D;  // 'Afrm'
constexpr KZTypeCode KZF_USER_DATABASE = 0x55534552;  // 'USER'
// The 20 bytes before a form's state in its record.
constexpr uint32_t KZF_FORM_RECORD_HEADER = 20;

// One entry of the stack. The handler owns its nodes (made by pushForm, deleted by remove) and
// each node owns its form; above and below only link the nodes.
struct KZFFormNode {
  std::unique_ptr<CKZFForm> form;
  KZFFormNode* above = nullptr;
  KZFFormNode* below = nullptr;
};

class CKZFFormHandler : public CKZFObject {
 public:
  explicit CKZFFormHandler(CKZFObject* parent);
  ~CKZFFormHandler() override;

  // Takes ownership of the form in every case.
  KZFResult pushForm(uint16_t formId, std::unique_ptr<CKZFForm> form, uint32_t userData);
  void closeForm(uint16_t formId);
  void closeFormsAbove(uint16_t formId, uint8_t inclusive);
  void closeAll();
  void remove(KZFFormNode* node);
  void update();
  void draw();
  KZFResult handleKey(uint16_t key, uint16_t modifier, uint8_t navigation);
  KZFResult handlePen(uint32_t type, int16_t x, int16_t y, uint32_t flags);
  KZFResult handleText(const WCHAR* text);
  void setAppActive(uint8_t active);
  uint16_t topFormId() const;
  CKZFForm* findForm(uint16_t formId) const;
  CKZFForm* topForm() const;
  KZFFormNode* getTop() const { return m_pTop; }
  KZFFormNode* getBottom() const { return m_pBottom; }
  uint32_t formCount() const;

  KZFResult saveStack(uint32_t creator, const WCHAR* name);
  // 0 all stored forms restored (or none stored), 4 stopped at a bad record with the keep form
  // restored, -4 stopped and nothing kept, or the database's open error.
  KZFResult restoreStack(uint32_t creator, const WCHAR* name, uint8_t deleteAfter, uint16_t keepId);
  KZFResult restoreLegacyStack(uint32_t creator, const WCHAR* name, uint8_t deleteAfter, uint16_t keepId);

  uint16_t m_startupLanguage;
  KZFFormNode* m_pTop = nullptr;
  KZFFormNode* m_pBottom = nullptr;

 private:
  CKZFApplication* getApplication() const;
  void broadcast(uint32_t eventType);
  KZFResult restore(uint32_t creator, const WCHAR* name, uint8_t deleteAfter, uint16_t keepId, bool legacy);
  // Set while update walks the stack; a nested update does nothing.
  uint8_t m_updating = 0;
};
