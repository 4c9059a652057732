// The form stack: pushing, deferred removal, routing, drawing, and the saved 'Afrm' records.
#include "kzf_form_handler.h"

#include <cstring>
#include <memory>
#include <new>

#include "kz_database.h"
#include "kz_database_locations.h"
#include "kz_settings.h"
#include "kzf_application.h"
#include "kzf_data_stream.h"
#include "kzf_database.h"
#include "kzf_form.h"
#include "kzf_utils.h"

namespace {

constexpr const char* kSource = "kzf_form_handler";
constexpr LANGID kUsEnglish = 1033;
constexpr LANGID kUkEnglish = 2057;

// Every entry goes, so that the database holds exactly what this save writes.
bool removeAllEntries(CKZFRsrcDatabase& db) {
  auto* core = dynamic_cast<CKZResourceDatabaseWin32*>(db.getDatabase());
  if (!core) return false;
  while (core->getEntryCount() > 0) {
    const KZDatabaseEntry& e = core->getEntry(0);
    if (db.removeRecord(e.type, e.id) != KZ_OK) return false;
  }
  return true;
}

// Leaves the file as it was: an unloaded database is not saved when it closes.
void discard(CKZFRsrcDatabase& db, bool existed) {
  if (!existed) {
    db.remove();
    return;
  }
  if (CKZResourceDatabase* core = db.getDatabase()) core->unloadAllResources();
  db.close(0);
}

}  // namespace

CKZFFormHandler::CKZFFormHandler(CKZFObject* parent) : CKZFObject(parent), m_startupLanguage(KZFGetLanguage()) {
  setKind(KZF_KIND_FORM_HANDLER, this);
}

CKZFFormHandler::~CKZFFormHandler() {
  closeAll();
  m_updating = 0;
  update();
  // Anything left (a form that reopened itself while closing) goes at once.
  while (m_pTop) remove(m_pTop);
}

CKZFApplication* CKZFFormHandler::getApplication() const {
  return getAncestorAs<CKZFApplication>(KZF_KIND_APPLICATION);
}

KZFResult CKZFFormHandler::pushForm(uint16_t formId, std::unique_ptr<CKZFForm> form, uint32_t userData) {
  if (!form) return KZF_ERR_NO_MEMORY;
  std::unique_ptr<KZFFormNode> made(new (std::nothrow) KZFFormNode);
  if (!made) return KZF_ERR_NO_MEMORY;
  form->setParent(this);
  KZFResult r = form->open(formId, userData);
  if (r < 0) return r;
  // From here the stack holds the node, and the node the form, until remove.
  KZFFormNode* node = made.release();
  node->form = std::move(form);
  node->below = m_pTop;
  if (m_pTop)
    m_pTop->above = node;
  else
    m_pBottom = node;
  KZFFormNode* previous = m_pTop;
  m_pTop = node;
  if (previous) previous->form->deactivate();
  node->form->activate();
  return KZF_OK;
}

void CKZFFormHandler::closeForm(uint16_t formId) {
  for (KZFFormNode* n = m_pTop; n; n = n->below)
    if (n->form->m_id == formId) {
      n->form->m_closing = 1;
      return;
    }
}

void CKZFFormHandler::closeFormsAbove(uint16_t formId, uint8_t inclusive) {
  // No form with the id: every form goes.
  for (KZFFormNode* n = m_pTop; n; n = n->below) {
    if (n->form->m_id == formId) {
      if (inclusive) n->form->m_closing = 1;
      return;
    }
    n->form->m_closing = 1;
  }
}

void CKZFFormHandler::closeAll() {
  for (KZFFormNode* n = m_pTop; n; n = n->below) n->form->m_closing = 1;
}

void CKZFFormHandler::remove(KZFFormNode* node) {
  if (!node) return;
  CKZFApplication* app = getApplication();
  bool leaving = app && (app->isExiting() || app->m_restartRequested);
  if (!leaving) node->form->deactivate();
  KZFFormEvent closing;
  closing.type = KZF_FORM_CLOSING;
  node->form->onEvent(&closing);
  bool wasTop = node == m_pTop;
  if (node->above) node->above->below = node->below;
  if (node->below) node->below->above = node->above;
  if (m_pBottom == node) m_pBottom = node->above;
  if (wasTop) {
    m_pTop = node->below;
    if (m_pTop && !leaving) m_pTop->form->activate();
  }
  // The form goes first, then its node.
  std::unique_ptr<KZFFormNode> taken(node);
  taken->form.reset();
}

void CKZFFormHandler::update() {
  if (m_updating) return;
  m_updating = 1;
  KZFFormNode* n = m_pTop;
  while (n) {
    KZFFormNode* below = n->below;
    if (n->form->m_closing)
      remove(n);
    else
      n->form->update();
    n = below;
  }
  m_updating = 0;
}

void CKZFFormHandler::draw() {
  for (KZFFormNode* n = m_pTop; n; n = n->below) n->form->preDraw();
  for (KZFFormNode* n = m_pBottom; n; n = n->above) n->form->draw();
}

KZFResult CKZFFormHandler::handleKey(uint16_t key, uint16_t modifier, uint8_t navigation) {
  return m_pTop ? m_pTop->form->handleKey(key, modifier, navigation) : KZF_NOT_HANDLED;
}

KZFResult CKZFFormHandler::handlePen(uint32_t type, int16_t x, int16_t y, uint32_t flags) {
  return m_pTop ? m_pTop->form->handlePen(type, x, y, flags) : KZF_NOT_HANDLED;
}

KZFResult CKZFFormHandler::handleText(const WCHAR* text) {
  return m_pTop ? m_pTop->form->handleText(text) : KZF_NOT_HANDLED;
}

void CKZFFormHandler::setAppActive(uint8_t active) {
  for (KZFFormNode* n = m_pTop; n; n = n->below) n->form->setAppActive(active);
}

uint16_t CKZFFormHandler::topFormId() const { return m_pTop ? m_pTop->form->m_id : KZF_NONE; }

CKZFForm* CKZFFormHandler::topForm() const { return m_pTop ? m_pTop->form.get() : nullptr; }

CKZFForm* CKZFFormHandler::findForm(uint16_t formId) const {
  for (KZFFormNode* n = m_pTop; n; n = n->below)
    if (n->form->m_id == formId) return n->form.get();
  return nullptr;
}

uint32_t CKZFFormHandler::formCount() const {
  uint32_t c = 0;
  for (KZFFormNode* n = m_pTop; n; n = n->below) ++c;
  return c;
}

void CKZFFormHandler::broadcast(uint32_t eventType) {
  for (KZFFormNode* n = m_pBottom; n; n = n->above) {
    KZFFormEvent e;
    e.type = eventType;
    n->form->onEvent(&e);
  }
}

KZFResult CKZFFormHandler::saveStack(uint32_t creator, const WCHAR* name) {
  // The name becomes a file name in the save folder; anything that could leave it is refused.
  if (!name || !KZIsSafeStorageName(name)) return KZF_ERR_FAILED;
  // Deleting the database closes it, which saves an open one: every return below lets it go.
  const std::unique_ptr<CKZFRsrcDatabase> db(new (std::nothrow) CKZFRsrcDatabase());
  if (!db || !db->getDatabase()) {
    if (CKZFApplication* app = getApplication()) app->reportError(kSource, __LINE__, KZF_ERR_NO_MEMORY);
    return KZF_ERR_NO_MEMORY;
  }
  // The old database stays on disk until the new content replaces it whole at the close.
  bool existed = db->open(name, creator, KZF_USER_DATABASE, 0, 0) == KZ_OK;
  if (existed) {
    if (!removeAllEntries(*db)) {
      discard(*db, true);
      return KZF_ERR_OVERRUN;
    }
  } else {
    KZErrorCode r = db->create(name, creator, KZF_USER_DATABASE);
    if (r == KZ_OK) r = db->open(name, creator, KZF_USER_DATABASE, 0, 0);
    if (r != KZ_OK) return r;
  }
  broadcast(KZF_FORM_BEFORE_SAVE);
  uint16_t index = 0;
  for (KZFFormNode* n = m_pBottom; n; n = n->above) {
    CKZFForm* form = n->form.get();
    if (form->getTag()[0] == 0 || form->m_closing) continue;
    uint32_t stateSize = form->stateSize();
    uint32_t size = KZF_FORM_RECORD_HEADER + stateSize;
    KZFResult r = KZF_ERR_FAILED;
    uint8_t* record = nullptr;
    if (stateSize > 0 && size <= KZF_DATABASE_MAX_RECORD &&
        db->newRecord(KZF_FORM_RECORD, index, size, nullptr) == KZ_OK)
      record = db->lockRecord(KZF_FORM_RECORD, index);
    if (record) {
      KZFDataStream s = KZFRecordWriter(db.get(), record, size, 4);
      uint32_t checksum = 0;
      uint16_t head[2] = {4, form->m_id};
      char tag[CKZFObject::kTagSize] = {};
      std::strncpy(tag, form->getTag(), sizeof tag);
      uint16_t language = m_startupLanguage;
      r = KZFTransferU32(s, &checksum, 1, 1);
      if (r >= 0) r = KZFTransferU16(s, head, 2, 1);
      if (r >= 0) r = KZFTransferBytes(s, sizeof tag, reinterpret_cast<uint8_t*>(tag), 1);
      if (r >= 0) r = KZFTransferU16(s, &language, 1, 1);
      if (r >= 0) r = form->writeState(s);
      if (r >= 0 && s.position != size) r = KZF_ERR_FAILED;
      if (r >= 0) r = db->writeU32(record, 0, KZComputeRecordChecksum(record, size)) == KZ_OK ? 0 : KZF_ERR_FAILED;
      db->releaseRecord(KZF_FORM_RECORD, index);
    }
    if (r < 0) {
      discard(*db, existed);
      return KZF_ERR_OVERRUN;
    }
    ++index;
  }
  // The save did not replace the file when the close fails: the old database is what remains.
  if (db->close(0) != KZ_OK) return KZF_ERR_OVERRUN;
  broadcast(KZF_FORM_SAVED);
  return KZF_OK;
}

KZFResult CKZFFormHandler::restoreStack(uint32_t creator, const WCHAR* name, uint8_t deleteAfter, uint16_t keepId) {
  return restore(creator, name, deleteAfter, keepId, false);
}

KZFResult CKZFFormHandler::restoreLegacyStack(uint32_t creator, const WCHAR* name, uint8_t deleteAfter,
                                              uint16_t keepId) {
  return restore(creator, name, deleteAfter, keepId, true);
}

KZFResult CKZFFormHandler::restore(uint32_t creator, const WCHAR* name, uint8_t deleteAfter, uint16_t keepId,
                                   bool legacy) {
  CKZFApplication* app = getApplication();
  if (!name || !KZIsSafeStorageName(name)) return KZ_ERR_DB_NOT_FOUND;
  std::unique_ptr<CKZFRsrcDatabase> db(new (std::nothrow) CKZFRsrcDatabase());
  if (!db || !db->getDatabase()) {
    if (app) app->reportError(kSource, __LINE__, KZF_ERR_NO_MEMORY);
    return KZF_ERR_NO_MEMORY;
  }
  // The database, then its backup when a record of it turns out damaged: a copy is read whole or
  // not at all.
  bool failed = false;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Read whole but never written back: the restore does not rewrite the database, and a read
    // error (not damage) leaves it where it is.
    KZErrorCode opened = db->open(name, creator, KZF_USER_DATABASE, 0, KZ_OPEN_READ_WHOLE);
    if (opened != KZ_OK) return opened;
    failed = false;
    bool damaged = false;
    uint16_t pushed = 0;
    for (uint16_t index = 0;; ++index) {
      uint16_t size = db->recordSize(KZF_FORM_RECORD, index);
      if (size == 0) break;
      uint8_t* record = db->lockRecord(KZF_FORM_RECORD, index);
      bool ok = record && size >= KZF_FORM_RECORD_HEADER;
      KZFDataStream s = KZFRecordReader(db.get(), record, size, 4);
      uint32_t stored = 0;
      uint16_t head[2] = {0, 0};
      uint8_t tag[CKZFObject::kTagSize + 1] = {};
      uint16_t language = 0;
      if (ok) {
        KZFTransferU32(s, &stored, 1, 1);
        ok = stored == KZComputeRecordChecksum(record, size);
      }
      // A record that is not the bytes its writer stored.
      damaged = !ok;
      if (ok) {
        KZFTransferU16(s, head, 2, 1);
        // A stream version beyond ours would read elements this program does not know.
        ok = head[0] >= 1 && head[0] <= KZF_STREAM_VERSION;
        s.version = head[0];
        KZFTransferBytes(s, CKZFObject::kTagSize, tag, 1);
        KZFTransferU16(s, &language, 1, 1);
      }
      std::unique_ptr<CKZFForm> form;
      if (ok && app) {
        // Made by its tag; an object of that tag that is not a form goes at once.
        std::unique_ptr<CKZFObject> made = app->m_classes.create(reinterpret_cast<const char*>(tag));
        if (auto* f = dynamic_cast<CKZFForm*>(made.get())) {
          (void)made.release();
          form.reset(f);
        }
      }
      ok = ok && form;
      if (ok && language != m_startupLanguage && !form->m_keepOnLanguageChange &&
          !(legacy && language == kUsEnglish && m_startupLanguage == kUkEnglish)) {
        form.reset();
        ok = false;
      }
      if (ok) {
        KZFResult r = pushForm(head[1], std::move(form), 0);
        ok = r >= 0 && topFormId() == head[1];
        if (r >= 0) ++pushed;
      }
      if (ok) {
        KZFFormEvent e;
        e.type = KZF_FORM_BEFORE_RESTORE;
        m_pTop->form->onEvent(&e);
        KZFResult r = legacy ? m_pTop->form->readLegacyState(s) : m_pTop->form->readState(s);
        if (r >= 0) {
          e.type = KZF_FORM_RESTORED;
          m_pTop->form->onEvent(&e);
        } else {
          remove(m_pTop);
          --pushed;
          ok = false;
        }
      }
      if (record) db->releaseRecord(KZF_FORM_RECORD, index);
      if (!ok) {
        failed = true;
        break;
      }
    }
    if (!damaged) break;
    // Damage: the file is kept aside and its backup, put in its place, is read from the start.
    // Without a backup, what was read before the damaged record is all there is.
    if (db->setAsideAsDamaged() != KZ_OK) break;
    for (; pushed > 0 && m_pTop; --pushed) remove(m_pTop);
  }
  if (!failed) {
    if (deleteAfter)
      db->remove();
    else
      db->close(0);
    return KZF_OK;
  }
  if (keepId != KZF_NONE) {
    for (KZFFormNode* n = m_pTop; n; n = n->below)
      if (n->form->m_id != keepId) n->form->m_closing = 1;
    update();
  }
  // A partial restore deletes nothing: the records that failed are still there to read.
  db->close(0);
  db.reset();
  if (keepId != KZF_NONE && findForm(keepId)) return KZF_PARTLY_RESTORED;
  closeAll();
  return KZF_ERR_NOTHING_STORED;
}
