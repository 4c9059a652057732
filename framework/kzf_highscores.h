// CKZFHighscores: the application's high-score tables. It creates a number of core tables of one
// length, loads each from the settings file or, when that fails, resets it from its default
// string resource, and gives the screens indexed access: rank a score, insert it, read an entry,
// reset tables and obtain the score-export code of a table's best score. Saving writes every table
// into the settings file and the file to storage, so that a failure is seen by the caller.
// Every operation checks its table index. Not here: the screens that show the tables.
#pragma once

#include <cstdint>
#include <memory>

#include "kz_highscores.h"
#include "kzf_object.h"

class CKZFHighscores : public CKZFObject {
 public:
  // Table i is stored under the table id kTableIdBase + i.
  static constexpr uint16_t kTableIdBase = 0x6830;

  explicit CKZFHighscores(CKZFObject* parent);
  ~CKZFHighscores() override;

  // Creates the tables and loads or resets each; -9 (after the application's error report) when
  // memory runs out. A table whose default text is missing or of another length stays empty.
  KZFResult init(uint16_t tableCount, uint16_t entriesPerTable, uint16_t defaultBase, uint16_t nameBase);
  // Writes every table into the settings file, then the file to storage: 0, or the first failure.
  // Before init has loaded the tables there is nothing to save.
  KZFResult saveAll();
  // Resets every table, or one, from its default text: 0, or the first failure (-1 for an index
  // out of range; -5 or -1 from the core, the table then unchanged).
  KZFResult resetAll();
  KZFResult reset(uint16_t table);
  // The rank the score would take, or took; -1 when it does not enter or the index is out of range.
  int16_t rank(uint16_t table, uint32_t score);
  int16_t insert(uint16_t table, uint32_t score, const WCHAR* name, uint32_t userData);
  // The entry, or null for a table or rank out of range.
  KZHighscoreEntry* entry(uint16_t table, uint16_t rank);
  // out holding the code of the table's best score when it beats the best of the table's default
  // text, else null (also for an index out of range and for a score the code cannot hold).
  WCHAR* exportCode(uint16_t table, KZHighscoreCode& out);
  // Lower scores rank first in that table from now on. Nothing in the game calls it.
  void markTable(uint16_t table);
  // Saves and releases every table; the save's result.
  KZFResult free();

  uint16_t getTableCount() const { return m_tableCount; }
  uint16_t getEntriesPerTable() const { return m_entriesPerTable; }
  KZHighscoreTable* getTable(uint16_t table) const { return table < m_tableCount ? m_tables[table].get() : nullptr; }

 private:
  KZErrorCode resetTable(uint16_t table);

  uint16_t m_defaultBase = 0;
  uint16_t m_nameBase = 0;
  uint16_t m_tableCount = 0;
  uint16_t m_entriesPerTable = 0;
  std::unique_ptr<std::unique_ptr<KZHighscoreTable>[]> m_tables;  // null entries after a failed init
  bool m_loaded = false;  // every table was read or reset
};
