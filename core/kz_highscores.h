// High-score tables: a header and a fixed number of entries in rank order. Ranks a score against a
// table and inserts it, builds a table from a default text among the program's strings, stores a
// table in the settings file (section "KZL", "hsTable-<id>") and reads it back under a checksum
// over its scores, and encodes a table's score as the code a player types into the web high-score
// table. The integrity values (checksum constants, cipher key, code alphabet and bit layout) are
// in kz_highscore_settings.h; they deter casual edits only.
// Not here: which tables the game keeps and when it loads and stores them (the framework's
// CKZFHighscores), and decoding a code, which only the web side does (tools/scorecode).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "kz_highscore_settings.h"
#include "kz_types.h"

class KZSaveSection;

// Characters of an entry's name, and of a table's two default names as a read keeps them.
constexpr size_t KZ_HIGHSCORE_NAME_LENGTH = 11;
constexpr size_t KZ_HIGHSCORE_DEFAULT_NAME_LENGTH = 10;
// The longest default text, in characters.
constexpr size_t KZ_HIGHSCORE_DEFAULT_TEXT_LENGTH = 256;
// The largest count a default text may give where no table's length bounds it.
constexpr uint16_t KZ_HIGHSCORE_MAX_DEFAULT_COUNT = 256;

struct KZHighscoreEntry {
  uint32_t score;
  WCHAR name[KZ_HIGHSCORE_NAME_LENGTH + 1];
  uint32_t userData;
};

struct KZHighscoreTable {
  uint16_t length;
  int16_t lastHighscorePosition;  // -1 at creation; stored and read back with the table
  WCHAR defaultName[2][KZ_HIGHSCORE_DEFAULT_NAME_LENGTH + 1];
  uint8_t sortFlag;               // 0: higher scores rank first; set: lower scores rank first
  uint32_t checksum;
  uint8_t version;                // the configured table version at creation
  uint8_t encodingVersion;        // 0 at creation, 1 after a reset; picks the checksum's variant
  std::unique_ptr<KZHighscoreEntry[]> entries;  // `length` of them, rank 0 first
};

// A zeroed table with lastHighscorePosition -1 and the configured table version; null when out
// of memory.
std::unique_ptr<KZHighscoreTable> KZCreateHighscoreTable(uint16_t length, uint8_t sortFlag);
KZErrorCode KZFreeHighscoreTable(std::unique_ptr<KZHighscoreTable> table);
uint16_t KZGetHighscoreTableLength(const KZHighscoreTable* table);
KZHighscoreEntry* KZGetHighscoreEntries(KZHighscoreTable* table);

// The rank the score would take, or -1. It must beat the last entry strictly; a tie goes below
// the older entry.
int16_t KZGetHighscorePosition(const KZHighscoreTable* table, uint32_t score);
// Inserts the score at its rank (the last entry drops out), stores the new checksum and at most
// 11 characters of the name; the rank, or -1 (nothing changed).
int16_t KZInsertHighscore(KZHighscoreTable* table, uint32_t score, const WCHAR* name, uint32_t userData);

// A table from a default text: the count, a newline, then a line per entry of a name, a comma,
// the score and optionally a comma and the user data. Null when the text runs past 256
// characters or its count is not a number or above maxCount; nothing is allocated from a count
// that is refused. A text with fewer lines than its count leaves the other entries empty.
std::unique_ptr<KZHighscoreTable> KZParseHighscoreText(const WCHAR* text, size_t length, uint16_t maxCount);
// The table of string resource stringId, or null; nameId is not used.
std::unique_ptr<KZHighscoreTable> KZGetDefaultHighscoreTable(uint16_t stringId, uint16_t nameId);
// Copies the entries and version of the default table into the table, sets encoding version 1 and
// the checksum; the default names, sort flag and last position stay. -5 when no default table can
// be built or its count exceeds the table's length, -1 for a shorter one (table unchanged).
KZErrorCode KZResetHighscoreTable(KZHighscoreTable* table, uint16_t stringId, uint16_t nameId);

// Stores the table as "hsTable-<tableId>" under "KZL" of the settings file (in memory: the file
// reaches storage when it is written). Values equal to 0 or empty are left out. 0, or negative
// when the settings file is not open or an element cannot be made.
KZErrorCode KZWriteHighscoreTable(const KZHighscoreTable* table, uint16_t tableId);
// Reads it back: -14 when none is stored, its length differs, or its version is not the
// configured one or its encoding version is below the configured minimum; -13 when its checksum
// does not match its scores. The table takes what was read only when the result is 0.
KZErrorCode KZReadHighscoreTable(KZHighscoreTable* table, uint16_t tableId);
// The same under a given root section (the settings file's root for the two above).
KZErrorCode KZWriteHighscoreTableTo(KZSaveSection* root, const KZHighscoreTable* table, uint16_t tableId);
KZErrorCode KZReadHighscoreTableFrom(KZSaveSection* root, KZHighscoreTable* table, uint16_t tableId);

// The integrity value over the scores in rank order, by the variant of the encoding version.
uint32_t KZComputeHighscoreChecksum(const KZHighscoreTable* table);

// --- the score-export code ---------------------------------------------------------------------

// The code as it is shown: three groups of six symbols, one space apart, and a terminator.
typedef WCHAR KZHighscoreCode[KZ_HIGHSCORE_CODE_LENGTH + 1];

// Writes the code for the score (divided by the configured export scale, 0 counting as 1 and
// stored back as 1) into out. -1, and an empty out, when the scaled score is 0 or any value does
// not fit its field (a score of 2^25 or more after the scale, a table index above 15).
KZErrorCode KZEncodeHighscore(uint16_t appId, uint8_t tableVersion, uint8_t tableIndex, uint32_t score,
                              uint32_t extraA, uint32_t extraB, KZHighscoreCode& out);
// Shifts the low `bits` bits of value into the word, lowest bit first, and adds the set ones to
// *count when count is given.
void KZAppendCodeBits(uint32_t value, uint32_t bits, uint32_t* word, uint32_t* count);
// value ^ exponent mod modulus of the code cipher's key (value is reduced mod the modulus first).
uint32_t KZEncipherCode(uint32_t value);
uint32_t KZEncipherCodeAlias(uint32_t value);
// base ^ exponent mod modulus by square-and-multiply, for a modulus of at most 2^31.
uint32_t KZCodePower(uint32_t base, uint32_t exponent, uint32_t modulus);

// The code's symbols and, for decoding typed input, the value of every character (either case;
// KZ_CODE_NOT_A_SYMBOL for others).
constexpr uint8_t KZ_CODE_NOT_A_SYMBOL = 0xFF;
struct KZCodeAlphabet {
  WCHAR symbols[1u << KZ_HIGHSCORE_CODE_SYMBOL_BITS];
  uint8_t values[128];
};
void KZInitCodeAlphabet(KZCodeAlphabet* alphabet);
// The platform code plus 8192, five bits a symbol, lowest first.
void KZGetPlatformCodeSymbols(const KZCodeAlphabet& alphabet, WCHAR (&out)[KZ_HIGHSCORE_CODE_PLATFORM_SYMBOLS]);

// --- not used by the program -------------------------------------------------------------------

// Draws the entries up to the first score of 0 with the core's GDI text, a line apart: the rank
// from 1 centred at rankX (only when rankX is not negative), the name from nameX and the score
// ending at scoreX. 0, or the first failed draw.
KZErrorCode KZDrawHighscoreTable(const KZHighscoreTable* table, int16_t rankX, int16_t nameX, int16_t scoreX,
                                 int16_t y, int16_t lineHeight, uint8_t colourIndex);
// Shuffles the entries in place, keyed by the stored checksum; only for encoding version 1.
void KZScrambleHighscoreEntries(KZHighscoreTable* table);
