// The high-score integrity values: the constants of the stored tables' checksum (both variants),
// the code cipher's exponent and modulus, the 32-symbol alphabet of the score-export code, the bit
// layout of the code's two words and the application id that the game's codes carry. Chosen once
// and fixed by test vectors: checksums stored in earlier runs, and the web table that reads the
// codes, depend on every one of them, so none may change.
//
// They deter casual edits only. Everything here ships inside the program, and the modulus is a
// prime, so anyone who reads these values can forge a checksum or a code; the game makes no claim
// that its scores are cheat-proof.
#pragma once

#include <cstdint>

// --- the stored tables' checksum ---------------------------------------------------------------
// A running value starts from the seed and is mixed with each score in rank order, by the variant
// of the table's encoding version (0, or anything else); it is folded to 30 bits and enciphered.
constexpr uint32_t KZ_HIGHSCORE_CHECKSUM_SEED = 0x78133A3Du;
// Encoding version 0: value = (value ^ score) * multiplier + addend.
constexpr uint32_t KZ_HIGHSCORE_CHECKSUM_MULTIPLIER_0 = 0x906D03E3u;
constexpr uint32_t KZ_HIGHSCORE_CHECKSUM_ADDEND_0 = 0x654519E8u;
// Other encoding versions: value = rotate-left(value, rotation) + (score ^ mask) * multiplier.
constexpr uint32_t KZ_HIGHSCORE_CHECKSUM_MULTIPLIER_1 = 0xE99105BDu;
constexpr uint32_t KZ_HIGHSCORE_CHECKSUM_MASK_1 = 0x96924355u;
constexpr uint32_t KZ_HIGHSCORE_CHECKSUM_ROTATION_1 = 8;

// --- the code cipher ---------------------------------------------------------------------------
// value ^ exponent mod modulus. The modulus is a prime below 2^30, so that an enciphered word fits
// six 5-bit symbols, and the exponent is prime to modulus - 1, so that the cipher is one-to-one on
// 0 .. modulus - 1 (the web table deciphers with the inverse exponent mod modulus - 1).
constexpr uint32_t KZ_HIGHSCORE_CIPHER_EXPONENT = 2882641u;
constexpr uint32_t KZ_HIGHSCORE_CIPHER_MODULUS = 1069753193u;

// --- the score-export code ---------------------------------------------------------------------
// 32 symbols, no two alike to the eye (no 0, O, 1 or I); symbol k stands for the 5-bit value k.
constexpr char KZ_HIGHSCORE_CODE_ALPHABET[] = "QRKXUGHB936P8DTFLVSZC5EA7W2YNMJ4";
constexpr uint32_t KZ_HIGHSCORE_CODE_SYMBOL_BITS = 5;
constexpr uint32_t KZ_HIGHSCORE_CODE_GROUP_SYMBOLS = 6;  // three groups of six, one space apart
constexpr uint32_t KZ_HIGHSCORE_CODE_LENGTH = 3 * KZ_HIGHSCORE_CODE_GROUP_SYMBOLS + 2;  // 20 characters

// The two words, each filled by KZAppendCodeBits field after field in the order of this table
// (the first field's lowest bit ends up highest in its word): word 0 holds the application id, the
// table version and the two extra values, word 1 the score (after the export scale) and the table
// index. A value that does not fit its field gives no code.
enum class KZCodeField : uint8_t { AppId, TableVersion, ExtraA, ExtraB, Score, TableIndex };
constexpr uint32_t KZ_HIGHSCORE_CODE_FIELDS = 6;
struct KZCodeFieldLayout {
  KZCodeField field;
  uint8_t word;
  uint8_t bits;
};
constexpr KZCodeFieldLayout KZ_HIGHSCORE_CODE_LAYOUT[] = {
    {KZCodeField::AppId, 0, 16},  {KZCodeField::TableVersion, 0, 8}, {KZCodeField::ExtraA, 0, 3},
    {KZCodeField::ExtraB, 0, 2},  {KZCodeField::Score, 1, 25},       {KZCodeField::TableIndex, 1, 4},
};
constexpr uint32_t KZCodeFieldBits(KZCodeField field) {
  uint32_t bits = 0;
  for (const KZCodeFieldLayout& f : KZ_HIGHSCORE_CODE_LAYOUT)
    if (f.field == field) bits += f.bits;
  return bits;
}
constexpr uint32_t KZCodeWordBits(uint32_t word) {
  uint32_t bits = 0;
  for (const KZCodeFieldLayout& f : KZ_HIGHSCORE_CODE_LAYOUT)
    if (f.word == word) bits += f.bits;
  return bits;
}
constexpr uint32_t KZ_HIGHSCORE_CODE_SCORE_BITS = KZCodeFieldBits(KZCodeField::Score);
constexpr uint32_t KZ_HIGHSCORE_CODE_TABLE_BITS = KZCodeFieldBits(KZCodeField::TableIndex);
// The third group: one symbol of the count of set bits in both words (its low five bits), then
// the platform code plus this offset, five bits a symbol, least significant first.
constexpr uint32_t KZ_HIGHSCORE_CODE_PLATFORM_OFFSET = 8192;
constexpr uint32_t KZ_HIGHSCORE_CODE_PLATFORM_SYMBOLS = 5;

// The application id of this game's codes.
constexpr uint16_t KZ_HIGHSCORE_APP_ID = 0x27FB;

// --- the unused entry scrambling ---------------------------------------------------------------
// A linear congruential step keyed by the stored checksum.
constexpr uint32_t KZ_HIGHSCORE_SCRAMBLE_MULTIPLIER = 0x8DEB49EDu;
constexpr uint32_t KZ_HIGHSCORE_SCRAMBLE_INCREMENT = 0x4EF19777u;

// Six symbols hold 30 bits: an enciphered word (below the modulus) must fit them, and every packed
// word must lie below the modulus, or the cipher would fold two words into one code.
constexpr bool KZIsPrimeBelow2To30(uint32_t n) {
  if (n < 2 || n > (1u << 30)) return false;
  for (uint32_t d = 2; d * d <= n; ++d)
    if (n % d == 0) return false;
  return true;
}
constexpr uint32_t KZGreatestCommonDivisor(uint32_t a, uint32_t b) {
  return b == 0 ? a : KZGreatestCommonDivisor(b, a % b);
}
static_assert(KZ_HIGHSCORE_CIPHER_MODULUS <= (1u << (KZ_HIGHSCORE_CODE_SYMBOL_BITS * KZ_HIGHSCORE_CODE_GROUP_SYMBOLS)),
              "an enciphered word must fit one group of symbols");
static_assert(KZIsPrimeBelow2To30(KZ_HIGHSCORE_CIPHER_MODULUS), "the cipher's modulus must be a prime of at most 2^30");
static_assert(KZGreatestCommonDivisor(KZ_HIGHSCORE_CIPHER_EXPONENT, KZ_HIGHSCORE_CIPHER_MODULUS - 1) == 1,
              "the cipher's exponent must be prime to modulus - 1, or two words would share a code");
static_assert((uint64_t(1) << KZCodeWordBits(0)) - 1 < KZ_HIGHSCORE_CIPHER_MODULUS,
              "every packed first word must lie below the modulus");
static_assert((uint64_t(1) << KZCodeWordBits(1)) - 1 < KZ_HIGHSCORE_CIPHER_MODULUS,
              "every packed second word must lie below the modulus");
static_assert(KZCodeWordBits(0) + KZCodeWordBits(1) ==
                  KZCodeFieldBits(KZCodeField::AppId) + KZCodeFieldBits(KZCodeField::TableVersion) +
                      KZCodeFieldBits(KZCodeField::ExtraA) + KZCodeFieldBits(KZCodeField::ExtraB) +
                      KZ_HIGHSCORE_CODE_SCORE_BITS + KZ_HIGHSCORE_CODE_TABLE_BITS,
              "every field lies in one of the two words");
constexpr bool KZIsCodeAlphabetClear(const char* a) {
  for (int i = 0; a[i]; ++i) {
    const char c = a[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= '2' && c <= '9')) || c == 'O' || c == 'I') return false;
    for (int j = 0; j < i; ++j)
      if (a[j] == c) return false;
  }
  return true;
}
static_assert(sizeof(KZ_HIGHSCORE_CODE_ALPHABET) == (1u << KZ_HIGHSCORE_CODE_SYMBOL_BITS) + 1,
              "one symbol for every 5-bit value");
static_assert(KZIsCodeAlphabetClear(KZ_HIGHSCORE_CODE_ALPHABET),
              "the symbols must differ and be capitals or digits 2 to 9 other than O and I");
static_assert(KZCodeWordBits(0) < 32 && KZCodeWordBits(1) < 32, "a field is narrower than its word");
static_assert(KZCodeFieldBits(KZCodeField::AppId) == 16, "the application id is a 16-bit number");
static_assert(KZ_HIGHSCORE_CODE_PLATFORM_OFFSET + 0xFFFFu <
                  (1u << (KZ_HIGHSCORE_CODE_SYMBOL_BITS * KZ_HIGHSCORE_CODE_PLATFORM_SYMBOLS)),
              "every platform code must fit its symbols");
