// The application's high-score tables (see kzf_highscores.h).
#include "kzf_highscores.h"

#include <new>

#include "kzf_application.h"
#include "kzf_utils.h"

CKZFHighscores::CKZFHighscores(CKZFObject* parent) : CKZFObject(parent) { setKind(KZF_KIND_HIGHSCORES, this); }

// The save's result cannot be handed on from here; an owner that needs it calls free first.
CKZFHighscores::~CKZFHighscores() { static_cast<void>(free()); }

KZFResult CKZFHighscores::init(uint16_t tableCount, uint16_t entriesPerTable, uint16_t defaultBase,
                               uint16_t nameBase) {
  auto outOfMemory = [this](int line) {
    if (auto* app = getAncestorAs<CKZFApplication>(KZF_KIND_APPLICATION))
      app->reportError("kzf_highscores", line, KZF_ERR_NO_MEMORY);
    return KZF_ERR_NO_MEMORY;
  };
  m_loaded = false;
  m_tableCount = 0;
  m_tables.reset(new (std::nothrow) std::unique_ptr<KZHighscoreTable>[tableCount]);
  if (!m_tables) return outOfMemory(__LINE__);
  m_defaultBase = defaultBase;
  m_nameBase = nameBase;
  m_tableCount = tableCount;
  m_entriesPerTable = entriesPerTable;
  for (uint16_t i = 0; i < tableCount; ++i) {
    m_tables[i] = KZCreateHighscoreTable(entriesPerTable, 0);
    if (!m_tables[i]) return outOfMemory(__LINE__);  // the tables made so far are freed by free()
  }
  for (uint16_t i = 0; i < tableCount; ++i) {
    // A table not stored, edited or of another version comes back as its default; the read
    // leaves the table as it was made unless it succeeds. Without a usable default text the
    // table stays empty and the game goes on: its screens show it so.
    if (KZReadHighscoreTable(m_tables[i].get(), uint16_t(kTableIdBase + i)) < 0)
      static_cast<void>(resetTable(i));
  }
  m_loaded = true;
  return KZF_OK;
}

KZErrorCode CKZFHighscores::resetTable(uint16_t table) {
  const uint16_t names = m_nameBase ? uint16_t(m_nameBase + table) : uint16_t(0);
  return KZResetHighscoreTable(m_tables[table].get(), uint16_t(m_defaultBase + table), names);
}

KZFResult CKZFHighscores::saveAll() {
  // Tables that were never loaded would overwrite the stored ones with empty tables.
  if (!m_loaded) return KZF_OK;
  for (uint16_t i = 0; i < m_tableCount; ++i) {
    const KZErrorCode r = KZWriteHighscoreTable(m_tables[i].get(), uint16_t(kTableIdBase + i));
    if (r < 0) return r;
  }
  return KZFWriteSettings(0);
}

KZFResult CKZFHighscores::resetAll() {
  KZFResult first = KZF_OK;
  for (uint16_t i = 0; i < m_tableCount; ++i) {
    const KZErrorCode r = resetTable(i);
    if (r < 0 && first == KZF_OK) first = r;
  }
  return first;
}

KZFResult CKZFHighscores::reset(uint16_t table) {
  return table < m_tableCount ? KZFResult(resetTable(table)) : KZFResult(KZF_ERR_FAILED);
}

int16_t CKZFHighscores::rank(uint16_t table, uint32_t score) {
  return table < m_tableCount ? KZGetHighscorePosition(m_tables[table].get(), score) : int16_t(-1);
}

int16_t CKZFHighscores::insert(uint16_t table, uint32_t score, const WCHAR* name, uint32_t userData) {
  return table < m_tableCount ? KZInsertHighscore(m_tables[table].get(), score, name, userData) : int16_t(-1);
}

KZHighscoreEntry* CKZFHighscores::entry(uint16_t table, uint16_t rank) {
  KZHighscoreTable* t = getTable(table);
  return t && rank < t->length ? &t->entries[rank] : nullptr;
}

WCHAR* CKZFHighscores::exportCode(uint16_t table, KZHighscoreCode& out) {
  out[0] = 0;
  const KZHighscoreTable* t = getTable(table);
  if (!t || t->length == 0) return nullptr;
  const uint32_t best = t->entries[0].score;
  std::unique_ptr<KZHighscoreTable> defaults = KZGetDefaultHighscoreTable(uint16_t(m_defaultBase + table), 0);
  if (!defaults || defaults->length == 0) return nullptr;
  const uint32_t reference = defaults->entries[0].score;
  if (t->sortFlag ? !(best < reference) : !(best > reference)) return nullptr;
  if (KZEncodeHighscore(KZ_HIGHSCORE_APP_ID, t->version, uint8_t(table), best, 0, 0, out) < 0) return nullptr;
  return out;
}

void CKZFHighscores::markTable(uint16_t table) {
  if (KZHighscoreTable* t = getTable(table)) t->sortFlag = 1;
}

KZFResult CKZFHighscores::free() {
  if (!m_tables) return KZF_OK;
  const KZFResult r = saveAll();
  m_tables.reset();
  m_loaded = false;
  m_tableCount = 0;
  m_entriesPerTable = 0;
  return r;
}
