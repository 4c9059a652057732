// High-score tables, their storage in the settings file and the score-export code (see
// kz_highscores.h).
#include "kz_highscores.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "kz_app_shell.h"
#include "kz_font.h"
#include "kz_resource_manager.h"
#include "kz_savefile.h"
#include "kz_settings.h"
#include "kz_system.h"
#include "wce.h"

namespace {

constexpr uint16_t kValueVersion = 0;
// The bits that six 5-bit symbols can hold; the checksum is folded to this width before it is
// enciphered.
constexpr uint32_t kThirtyBits = (1u << 30) - 1;

// Whether `score` ranks above `other` in a table of that sort flag (strictly, or with a tie).
bool beats(uint32_t score, uint32_t other, uint8_t sortFlag) { return sortFlag ? score < other : score > other; }
// The version that accepts ties. KZGetHighscorePosition uses it to place a new score below equal
// ones already in the table.
bool atLeastAsGood(uint32_t score, uint32_t other, uint8_t sortFlag) {
  return sortFlag ? score <= other : score >= other;
}

// At most `limit` characters of [text, text + n), terminated.
void copyName(WCHAR* out, size_t limit, const WCHAR* text, size_t n) {
  // The buffer must hold limit + 1 characters, since the terminator goes after a name cut to the
  // limit.
  if (n > limit) n = limit;
  if (n) std::memcpy(out, text, n * sizeof(WCHAR));
  out[n] = 0;
}

// The leading decimal number of [text, text + n), saturating at the largest u32.
uint32_t leadingNumber(const WCHAR* text, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    const uint32_t d = uint32_t(text[i] - u'0');
    // The test runs before the multiplication, so nothing wraps: 429496729 followed by 5 still
    // fits as 4294967295, while a following 6 saturates. Once saturated, the value stays there for
    // the remaining digits.
    v = v > (UINT32_MAX - d) / 10 ? UINT32_MAX : v * 10 + d;
  }
  return v;
}

// Gives `end`, not null, when the character is absent, so callers compare the result with the end
// they passed.
const WCHAR* find(const WCHAR* from, const WCHAR* end, WCHAR c) {
  while (from < end && *from != c) ++from;
  return from;
}

// The default table of a string resource, its count bounded by maxCount. -5 when the string is
// missing, empty, too long or its count is refused.
KZErrorCode loadDefault(uint16_t stringId, uint16_t maxCount, std::unique_ptr<KZHighscoreTable>& out) {
  // One more character than a default text may hold, so that a longer one shows.
  WCHAR text[KZ_HIGHSCORE_DEFAULT_TEXT_LENGTH + 2];
  if (!KZCopyString(stringId, text, uint16_t(KZ_HIGHSCORE_DEFAULT_TEXT_LENGTH + 2))) return KZ_ERR_NOT_FOUND;
  out = KZParseHighscoreText(text, wcslen(text), maxCount);
  return out ? KZErrorCode(KZ_OK) : KZErrorCode(KZ_ERR_NOT_FOUND);
}

// Keeps the first failure of a series of value transfers.
struct FirstFailure {
  // The transfers after a failure still run; only the reported code is fixed by the first one.
  // Results of zero or more count as success.
  KZErrorCode status = KZ_OK;
  void operator()(KZErrorCode r) {
    if (status == KZ_OK && r < 0) status = r;
  }
};

std::unique_ptr<KZSaveSection> openChild(KZSaveSection* parent, const char* name, uint32_t mode, uint32_t writing) {
  std::unique_ptr<KZSaveSection> s = KZSaveSection::openSection(parent, name, mode);
  // The direction is set on each section opened, because transferBody takes it from there and
  // hands it on to the child sections.
  if (s) s->writing = writing;
  return s;
}

// Everything of a stored table after its length, in the section's mode. Writing leaves the table
// as it is.
KZErrorCode transferBody(KZSaveSection& s, KZHighscoreTable& t) {
  // One routine serves both directions, so the names used for writing and reading cannot drift
  // apart. The table's length must already be right, as it sets how many rows are visited.
  FirstFailure f;
  const uint32_t writing = s.writing;
  f(s.serializeI16("lastHighscorePosition", &t.lastHighscorePosition, 0, kValueVersion));
  // The stored checksum is transferred, not computed. Code that changes scores through
  // KZGetHighscoreEntries must set it again with KZComputeHighscoreChecksum before writing, or the
  // next read answers KZ_ERR_CHECKSUM.
  f(s.serializeU32("cs", &t.checksum, 0, kValueVersion));
  f(s.serializeU8("version", &t.version, 0, kValueVersion));
  f(s.serializeU8("encodingVersion", &t.encodingVersion, 0, kValueVersion));
  f(s.serializeBool("sortDescending", &t.sortFlag, 0, kValueVersion));
  // A section that cannot be opened is a failure when writing. When reading it is accepted, and
  // the fields it would have filled keep the values they had.
  const uint32_t mode = writing ? KZ_SECTION_CREATE : KZ_SECTION_FIND;
  if (std::unique_ptr<KZSaveSection> names = openChild(&s, "defaultName", mode, writing)) {
    f(names->serializeStringBuffer("N0", t.defaultName[0], KZ_HIGHSCORE_DEFAULT_NAME_LENGTH + 1, u"", kValueVersion));
    f(names->serializeStringBuffer("N1", t.defaultName[1], KZ_HIGHSCORE_DEFAULT_NAME_LENGTH + 1, u"", kValueVersion));
  } else if (writing) {
    f(KZ_ERR_TABLE_FULL);
  }
  std::unique_ptr<KZSaveSection> rows = openChild(&s, "table", mode, writing);
  if (!rows) {
    if (writing) f(KZ_ERR_TABLE_FULL);
    return f.status;  // read: no entries stored, all stay empty
  }
  for (uint16_t i = 0; i < t.length; ++i) {
    char name[16];
    std::snprintf(name, sizeof(name), "T%u", unsigned(i));
    std::unique_ptr<KZSaveSection> row = openChild(rows.get(), name, mode, writing);
    // A row missing on reading is skipped, and the checksum is then taken over the score its entry
    // was created with.
    if (!row) {
      if (writing) f(KZ_ERR_TABLE_FULL);
      continue;
    }
    KZHighscoreEntry& e = t.entries[i];
    f(row->serializeStringBuffer("scName", e.name, KZ_HIGHSCORE_NAME_LENGTH + 1, u"", kValueVersion));
    f(row->serializeU32("score", &e.score, 0, kValueVersion));
    f(row->serializeU32("userData", &e.userData, 0, kValueVersion));
  }
  return f.status;
}

// "KZL" / "hsTable-<id>" under the root: made (the table's section afresh) for writing, found for
// reading.
std::unique_ptr<KZSaveSection> openTableSection(KZSaveSection* root, uint16_t tableId, uint32_t writing) {
  // Only the table's own section is made afresh, so rows of an earlier, longer table do not
  // linger. KZL holds the sections of every table id and must survive the write.
  std::unique_ptr<KZSaveSection> kzl = openChild(root, "KZL", writing ? KZ_SECTION_CREATE : KZ_SECTION_FIND, writing);
  char name[24];
  std::snprintf(name, sizeof(name), "hsTable-%u", unsigned(tableId));
  return openChild(kzl.get(), name, writing ? KZ_SECTION_RECREATE : KZ_SECTION_FIND, writing);
}

// Null without a settings file; the callers turn that into an error code.
std::unique_ptr<KZSaveSection> settingsRoot() {
  KZSaveFile* file = KZGetSettingsFile();
  return file ? file->getRootSection() : nullptr;
}

}  // namespace

// Returns null when either allocation fails, and a length of 0 gives a table without an entries
// array. The version comes from the configuration, which a later read compares with. The checksum
// is not computed here; KZInsertHighscore and KZResetHighscoreTable do that.
std::unique_ptr<KZHighscoreTable> KZCreateHighscoreTable(uint16_t length, uint8_t sortFlag) {
  std::unique_ptr<KZHighscoreTable> t(new (std::nothrow) KZHighscoreTable{});
  if (!t) return nullptr;
  if (length) {
    t->entries.reset(new (std::nothrow) KZHighscoreEntry[length]{});
    if (!t->entries) return nullptr;
  }
  t->length = length;
  t->lastHighscorePosition = -1;
  t->sortFlag = sortFlag;
  t->version = KZGetConfiguration()->highscoreTableVersion;
  return t;
}

// Takes the table by value, so the caller has to move it in and is left with null.
KZErrorCode KZFreeHighscoreTable(std::unique_ptr<KZHighscoreTable> table) {
  table.reset();
  return KZ_OK;
}

uint16_t KZGetHighscoreTableLength(const KZHighscoreTable* table) { return table ? table->length : 0; }

KZHighscoreEntry* KZGetHighscoreEntries(KZHighscoreTable* table) { return table ? table->entries.get() : nullptr; }

// Expects entries in rank order, best first. With scores 90, 70, 70, 40 and higher being better,
// 80 gets position 1, 70 gets 3 (below its equals), and 40 gets -1 because it must beat the last
// entry, not tie with it. With sortFlag set lower is better, so nothing ranks above an entry of 0.
int16_t KZGetHighscorePosition(const KZHighscoreTable* table, uint32_t score) {
  if (!table || table->length == 0) return -1;
  const KZHighscoreEntry* e = table->entries.get();
  const int last = table->length - 1;
  if (!beats(score, e[last].score, table->sortFlag)) return -1;
  for (int i = last - 1; i >= 0; --i)
    if (atLeastAsGood(e[i].score, score, table->sortFlag)) return int16_t(i + 1);
  return 0;
}

int16_t KZInsertHighscore(KZHighscoreTable* table, uint32_t score, const WCHAR* name, uint32_t userData) {
  const int16_t rank = KZGetHighscorePosition(table, score);
  if (rank < 0) return -1;
  KZHighscoreEntry* e = table->entries.get();
  // Shifts from the bottom up, dropping the last entry; the other direction would copy one entry
  // over all those below it.
  for (int i = table->length - 1; i > rank; --i) e[i] = e[i - 1];
  e[rank].score = score;
  e[rank].userData = userData;
  // The name may follow later because the checksum covers scores only. lastHighscorePosition is
  // not touched here.
  table->checksum = KZComputeHighscoreChecksum(table);
  copyName(e[rank].name, KZ_HIGHSCORE_NAME_LENGTH, name ? name : u"", name ? wcslen(name) : 0);
  return rank;
}

// The text is a count line, then one line per entry such as "Ann,1200,7" for name, score and
// userData. Entries keep the order of the text and are not sorted, so the text must list the best
// score first for KZGetHighscorePosition to work.
std::unique_ptr<KZHighscoreTable> KZParseHighscoreText(const WCHAR* text, size_t length, uint16_t maxCount) {
  if (!text || length == 0 || length > KZ_HIGHSCORE_DEFAULT_TEXT_LENGTH) return nullptr;
  const WCHAR* at = text;
  const WCHAR* const end = text + length;
  const WCHAR* lineEnd = find(at, end, u'\n');
  // The count line: digits only (a carriage return before the newline is allowed).
  const WCHAR* countEnd = lineEnd > at && lineEnd[-1] == u'\r' ? lineEnd - 1 : lineEnd;
  if (countEnd == at) return nullptr;
  uint32_t count = 0;
  for (const WCHAR* c = at; c < countEnd; ++c) {
    if (*c < u'0' || *c > u'9') return nullptr;
    // Cannot overflow: the count was at most maxCount, a 16-bit number, before this digit was
    // added.
    count = count * 10 + uint32_t(*c - u'0');
    if (count > maxCount) return nullptr;  // before anything is allocated from it
  }
  std::unique_ptr<KZHighscoreTable> t = KZCreateHighscoreTable(uint16_t(count), 0);
  if (!t) return nullptr;
  at = lineEnd < end ? lineEnd + 1 : end;
  // Lines beyond the count are ignored, and entries without a line stay as they were created.
  for (uint16_t i = 0; i < t->length && at < end; ++i) {
    lineEnd = find(at, end, u'\n');
    const WCHAR* comma = find(at, lineEnd, u',');
    KZHighscoreEntry& e = t->entries[i];
    copyName(e.name, KZ_HIGHSCORE_NAME_LENGTH, at, size_t(comma - at));
    // Without a comma the whole line is the name and the numbers stay unset. leadingNumber stops
    // at the first character that is not a digit, so a second comma or a carriage return ends the
    // score.
    if (comma < lineEnd) {
      const WCHAR* scoreText = comma + 1;
      e.score = leadingNumber(scoreText, size_t(lineEnd - scoreText));
      const WCHAR* second = find(scoreText, lineEnd, u',');
      if (second < lineEnd) e.userData = leadingNumber(second + 1, size_t(lineEnd - second - 1));
    }
    at = lineEnd < end ? lineEnd + 1 : end;
  }
  return t;
}

// The second parameter is ignored. Any failure, whatever its cause, comes back as null.
std::unique_ptr<KZHighscoreTable> KZGetDefaultHighscoreTable(uint16_t stringId, uint16_t) {
  std::unique_ptr<KZHighscoreTable> t;
  return loadDefault(stringId, KZ_HIGHSCORE_MAX_DEFAULT_COUNT, t) == KZ_OK ? std::move(t) : nullptr;
}

KZErrorCode KZResetHighscoreTable(KZHighscoreTable* table, uint16_t stringId, uint16_t) {
  if (!table) return KZ_ERR_FAILED;
  std::unique_ptr<KZHighscoreTable> defaults;
  // A default with more entries than the table is refused here as not found, one with fewer by the
  // length test below. The table is changed only after both have passed.
  const KZErrorCode r = loadDefault(stringId, table->length, defaults);
  if (r < 0) return r;
  if (defaults->length != table->length) return KZ_ERR_FAILED;
  for (uint16_t i = 0; i < table->length; ++i) table->entries[i] = defaults->entries[i];
  table->version = defaults->version;
  // Must be set before the checksum is computed, because it selects the formula. The table's own
  // sortFlag is kept, as the text carries none.
  table->encodingVersion = 1;
  table->checksum = KZComputeHighscoreChecksum(table);
  return KZ_OK;
}

KZErrorCode KZWriteHighscoreTableTo(KZSaveSection* root, const KZHighscoreTable* table, uint16_t tableId) {
  if (!root || !table) return KZ_ERR_FAILED;
  std::unique_ptr<KZSaveSection> s = openTableSection(root, tableId, 1);
  if (!s) return KZ_ERR_TABLE_FULL;
  // Writing only reads the table's fields; the transfer takes them by pointer for both directions.
  KZHighscoreTable& t = const_cast<KZHighscoreTable&>(*table);
  FirstFailure f;
  // The length is stored apart from the body so that a read can compare it before it builds a
  // table.
  f(s->serializeU16("length", &t.length, 0, kValueVersion));
  f(transferBody(*s, t));
  return f.status;
}

// On success the caller's entries array is replaced, so pointers obtained earlier from
// KZGetHighscoreEntries are no longer valid. On failure the caller's table is unchanged.
KZErrorCode KZReadHighscoreTableFrom(KZSaveSection* root, KZHighscoreTable* table, uint16_t tableId) {
  if (!root || !table) return KZ_ERR_FAILED;
  std::unique_ptr<KZSaveSection> s = openTableSection(root, tableId, 0);
  if (!s) return KZ_ERR_WRONG_LENGTH;
  uint16_t length = 0;
  // Lengths must agree exactly; a longer or shorter stored table is neither cut nor padded.
  if (s->serializeU16("length", &length, 0, kValueVersion) < 0 || length != table->length) return KZ_ERR_WRONG_LENGTH;
  // Read aside, so that a table that fails its checks never reaches the caller's.
  std::unique_ptr<KZHighscoreTable> read = KZCreateHighscoreTable(length, 0);
  if (!read) return KZ_ERR_NO_MEMORY;
  if (transferBody(*s, *read) < 0) return KZ_ERR_FAILED;
  // The stored encoding version chooses the formula here, and only afterwards is it compared with
  // the configuration. The table version must match exactly, while a newer encoding than the
  // configured minimum is accepted.
  if (KZComputeHighscoreChecksum(read.get()) != read->checksum) return KZ_ERR_CHECKSUM;
  const KZAppConfiguration* config = KZGetConfiguration();
  if (read->version != config->highscoreTableVersion || read->encodingVersion < config->highscoreEncodingVersion)
    return KZ_ERR_WRONG_LENGTH;
  *table = std::move(*read);
  return KZ_OK;
}

KZErrorCode KZWriteHighscoreTable(const KZHighscoreTable* table, uint16_t tableId) {
  std::unique_ptr<KZSaveSection> root = settingsRoot();
  return KZWriteHighscoreTableTo(root.get(), table, tableId);
}

KZErrorCode KZReadHighscoreTable(KZHighscoreTable* table, uint16_t tableId) {
  std::unique_ptr<KZSaveSection> root = settingsRoot();
  if (!root) return KZ_ERR_WRONG_LENGTH;  // nothing can be stored without a settings file
  return KZReadHighscoreTableFrom(root.get(), table, tableId);
}

// Depends on the scores, their order and the encoding version; names and userData can change
// without affecting it. A null or empty table gives the enciphered seed.
uint32_t KZComputeHighscoreChecksum(const KZHighscoreTable* table) {
  uint32_t v = KZ_HIGHSCORE_CHECKSUM_SEED;
  const uint16_t n = table ? table->length : 0;
  for (uint16_t i = 0; i < n; ++i) {
    const uint32_t s = table->entries[i].score;
    if (table->encodingVersion == 0) {
      v = (v ^ s) * KZ_HIGHSCORE_CHECKSUM_MULTIPLIER_0 + KZ_HIGHSCORE_CHECKSUM_ADDEND_0;
    } else {
      const uint32_t r = KZ_HIGHSCORE_CHECKSUM_ROTATION_1;
      // The unsigned arithmetic wraps at 32 bits as part of the formula. The rotation has to stay
      // within 1 to 31, since a shift by 32 is undefined.
      v = ((v << r) | (v >> (32 - r))) + (s ^ KZ_HIGHSCORE_CHECKSUM_MASK_1) * KZ_HIGHSCORE_CHECKSUM_MULTIPLIER_1;
    }
  }
  // The two bits above 30 are folded in rather than dropped.
  return KZEncipherCode((v ^ (v >> 30)) & kThirtyBits);
}

// --- the score-export code ---------------------------------------------------------------------

void KZAppendCodeBits(uint32_t value, uint32_t bits, uint32_t* word, uint32_t* count) {
  // Takes the lowest bit first, so a field lands mirrored: 6 in three bits (110) is appended as
  // 011 and adds 2 to the count. The count runs on across calls.
  if (!word) return;
  for (uint32_t i = 0; i < bits && i < 32; ++i) {
    const uint32_t bit = (value >> i) & 1u;
    *word = (*word << 1) | bit;
    if (count) *count += bit;
  }
}

// Squares and multiplies, one step per exponent bit. Both factors are below 2^32, so their product
// fits 64 bits. For 3 to the power 5 modulo 7, the result goes from 1 to 3 and then to 3 x 4 % 7 =
// 5.
uint32_t KZCodePower(uint32_t base, uint32_t exponent, uint32_t modulus) {
  if (modulus == 0) return 0;
  uint64_t result = 1 % modulus;
  uint64_t b = base % modulus;
  for (uint32_t e = exponent; e; e >>= 1) {
    if (e & 1u) result = result * b % modulus;
    b = b * b % modulus;
  }
  return uint32_t(result);
}

// Distinct values stay distinct only below the modulus; KZCodePower reduces a larger one first.
uint32_t KZEncipherCode(uint32_t value) {
  return KZCodePower(value, KZ_HIGHSCORE_CIPHER_EXPONENT, KZ_HIGHSCORE_CIPHER_MODULUS);
}

uint32_t KZEncipherCodeAlias(uint32_t value) { return KZEncipherCode(value); }

void KZInitCodeAlphabet(KZCodeAlphabet* alphabet) {
  if (!alphabet) return;
  // Every character starts as no symbol, so that only the alphabet's own are recognised. Capitals
  // are entered in lower case too: Q and q both give 0.
  std::memset(alphabet->values, KZ_CODE_NOT_A_SYMBOL, sizeof(alphabet->values));
  for (uint8_t k = 0; k < (1u << KZ_HIGHSCORE_CODE_SYMBOL_BITS); ++k) {
    const char c = KZ_HIGHSCORE_CODE_ALPHABET[k];
    alphabet->symbols[k] = WCHAR(c);
    alphabet->values[uint8_t(c)] = k;
    if (c >= 'A' && c <= 'Z') alphabet->values[uint8_t(c - 'A' + 'a')] = k;
  }
}

void KZGetPlatformCodeSymbols(const KZCodeAlphabet& alphabet, WCHAR (&out)[KZ_HIGHSCORE_CODE_PLATFORM_SYMBOLS]) {
  // Platform code 0 becomes 8192, which is 8 in the third group of five bits and 0 elsewhere, so
  // its symbols are QQ9QQ.
  const uint32_t code = uint32_t(KZGetPlatformCode()) + KZ_HIGHSCORE_CODE_PLATFORM_OFFSET;
  for (uint32_t k = 0; k < KZ_HIGHSCORE_CODE_PLATFORM_SYMBOLS; ++k)
    out[k] = alphabet.symbols[(code >> (k * KZ_HIGHSCORE_CODE_SYMBOL_BITS)) & 31u];
}

KZErrorCode KZEncodeHighscore(uint16_t appId, uint8_t tableVersion, uint8_t tableIndex, uint32_t score,
                              uint32_t extraA, uint32_t extraB, KZHighscoreCode& out) {
  // Cleared first, so that each failure below leaves an empty string.
  out[0] = 0;
  KZAppConfiguration* config = KZGetConfiguration();
  // A scale of 0 would divide by zero; the 1 is written back into the shared configuration.
  if (config->highscoreExportScale == 0) config->highscoreExportScale = 1;
  // The division drops the remainder: with a scale of 10, 1234 is exported as 123, and 9 becomes 0
  // and gives no code.
  const uint32_t scaled = score / config->highscoreExportScale;
  if (scaled == 0) return KZ_ERR_FAILED;
  // Indexed by the field's enum value, so the layout table can be reordered without touching this.
  // The largest values that fit are 7 for extraA, 3 for extraB, 15 for the table index and
  // 33554431 for the scaled score.
  uint32_t values[KZ_HIGHSCORE_CODE_FIELDS] = {};
  values[uint8_t(KZCodeField::AppId)] = appId;
  values[uint8_t(KZCodeField::TableVersion)] = tableVersion;
  values[uint8_t(KZCodeField::ExtraA)] = extraA;
  values[uint8_t(KZCodeField::ExtraB)] = extraB;
  values[uint8_t(KZCodeField::Score)] = scaled;
  values[uint8_t(KZCodeField::TableIndex)] = tableIndex;
  // A value that does not fit its field would be exported as another one.
  for (uint32_t f = 0; f < KZ_HIGHSCORE_CODE_FIELDS; ++f)
    if (values[f] >> KZCodeFieldBits(KZCodeField(f))) return KZ_ERR_FAILED;
  // Each word gets 29 bits, which keeps it below the cipher's modulus. The count of set bits is
  // taken from the plain words, before enciphering.
  uint32_t words[2] = {0, 0};
  uint32_t count = 0;
  for (const KZCodeFieldLayout& f : KZ_HIGHSCORE_CODE_LAYOUT)
    KZAppendCodeBits(values[uint8_t(f.field)], f.bits, &words[f.word], &count);
  KZCodeAlphabet alphabet;
  KZInitCodeAlphabet(&alphabet);
  const uint32_t group = KZ_HIGHSCORE_CODE_GROUP_SYMBOLS;
  WCHAR* p = out;
  // Each enciphered word is written lowest five bits first and followed by a space. With the count
  // symbol and five platform symbols that makes 20 characters, so the buffer needs 21.
  for (uint32_t w = 0; w < 2; ++w) {
    const uint32_t c = KZEncipherCode(words[w]);
    for (uint32_t k = 0; k < group; ++k) *p++ = alphabet.symbols[(c >> (k * KZ_HIGHSCORE_CODE_SYMBOL_BITS)) & 31u];
    *p++ = u' ';
  }
  *p++ = alphabet.symbols[count & 31u];
  WCHAR platform[KZ_HIGHSCORE_CODE_PLATFORM_SYMBOLS];
  KZGetPlatformCodeSymbols(alphabet, platform);
  for (WCHAR c : platform) *p++ = c;
  *p = 0;
  return KZ_OK;
}

// --- not used by the program -------------------------------------------------------------------

KZErrorCode KZDrawHighscoreTable(const KZHighscoreTable* table, int16_t rankX, int16_t nameX, int16_t scoreX,
                                 int16_t y, int16_t lineHeight, uint8_t colourIndex) {
  if (!table) return KZ_ERR_FAILED;
  FirstFailure f;
  // The first entry with score 0 ends the drawing, even if others follow. A negative rankX leaves
  // out the rank column.
  for (uint16_t i = 0; i < table->length && table->entries[i].score != 0; ++i) {
    const KZHighscoreEntry& e = table->entries[i];
    const int16_t lineY = int16_t(y + i * lineHeight);
    WCHAR number[16];
    if (rankX >= 0) {
      swprintf(number, 16, u"%u", unsigned(i + 1));
      f(KZDrawText(number, rankX, lineY, 1, colourIndex));
    }
    f(KZDrawText(e.name, nameX, lineY, 0, colourIndex));
    swprintf(number, 16, u"%u", unsigned(e.score));
    f(KZDrawText(number, scoreX, lineY, 2, colourIndex));
  }
  return f.status;
}

void KZScrambleHighscoreEntries(KZHighscoreTable* table) {
  // A shuffle driven by the stored checksum, so equal checksums and lengths give the same swaps.
  // Afterwards the entries are out of rank order, while the checksum still belongs to the old
  // order.
  if (!table || table->encodingVersion != 1) return;
  uint32_t state = table->checksum;
  for (uint16_t i = table->length; i > 1; --i) {
    state = state * KZ_HIGHSCORE_SCRAMBLE_MULTIPLIER + KZ_HIGHSCORE_SCRAMBLE_INCREMENT;
    // Uses the upper half of the state, because the low bits of such a generator repeat after
    // short periods. The index is below i, so an entry may also stay where it is.
    const uint16_t j = uint16_t((state >> 16) % i);
    std::swap(table->entries[i - 1], table->entries[j]);
  }
}
