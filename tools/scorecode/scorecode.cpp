// scorecode: decodes score-export codes as the web high-score table does.
//
//   scorecode [--app-id N] [--tables N] [CODE...]
//
// Takes the codes given, or one per line of standard input, and prints a line for each:
//   accepted app=A version=V table=T score=S extra=E,F platform=P
// (the score as the code holds it, after the game's export scale), or "refused: REASON". Spaces
// in a code are ignored and letters may be lower case. A code is refused unless it has eighteen
// symbols, both enciphered words lie below the modulus, both deciphered words fit the layout, the
// bit count matches, the application id is the expected one (the game's unless --app-id names
// another), the table index is one of the game's nine tables (or of --tables N), the platform code
// is one the library reports and the score is not 0. The exit status
// is 0 when every code was accepted, 1 when one was refused, 2 for a bad command line.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "kz_highscores.h"
#include "kz_system.h"

namespace {

constexpr uint32_t kSymbols = 3 * KZ_HIGHSCORE_CODE_GROUP_SYMBOLS;

// The inverse of the cipher's exponent mod modulus - 1, which deciphers (the modulus is prime).
uint32_t decipheringExponent() {
  int64_t r0 = KZ_HIGHSCORE_CIPHER_MODULUS - 1, r1 = KZ_HIGHSCORE_CIPHER_EXPONENT, t0 = 0, t1 = 1;
  while (r1 != 0) {
    const int64_t q = r0 / r1;
    int64_t r = r0 - q * r1;
    r0 = r1, r1 = r;
    const int64_t t = t0 - q * t1;
    t0 = t1, t1 = t;
  }
  const int64_t m = KZ_HIGHSCORE_CIPHER_MODULUS - 1;
  return uint32_t(((t0 % m) + m) % m);
}

// Reads the fields of a word in the order KZAppendCodeBits filled them: the first field's lowest
// bit is the word's highest used bit.
struct FieldReader {
  uint32_t word;
  int position;  // the next bit to read
  uint32_t take(uint32_t bits) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < bits; ++i, --position) v |= ((word >> position) & 1u) << i;
    return v;
  }
};

uint32_t setBits(uint32_t v) {
  uint32_t n = 0;
  for (; v; v &= v - 1) ++n;
  return n;
}

bool knownPlatform(uint32_t code) {
  for (KZPlatformCode p : {KZ_PLATFORM_UNKNOWN, KZ_PLATFORM_PALMSIZE_3, KZ_PLATFORM_POCKETPC_3, KZ_PLATFORM_POCKETPC_4,
                           KZ_PLATFORM_POCKETPC_5, KZ_PLATFORM_POCKETPC_5_2, KZ_PLATFORM_SMARTPHONE_3,
                           KZ_PLATFORM_SMARTPHONE_4, KZ_PLATFORM_SMARTPHONE_5, KZ_PLATFORM_SMARTPHONE_5_2})
    if (code == p) return true;
  return false;
}

struct Expected {
  uint16_t appId;
  uint32_t tables;
};

std::string decode(const std::string& text, const Expected& expected, const KZCodeAlphabet& alphabet,
                   uint32_t exponent, bool& accepted) {
  accepted = false;
  std::vector<uint32_t> symbols;
  for (unsigned char c : text) {
    if (c == ' ') continue;
    const uint8_t v = c < 128 ? alphabet.values[c] : KZ_CODE_NOT_A_SYMBOL;
    if (v == KZ_CODE_NOT_A_SYMBOL) return "refused: not a code symbol";
    symbols.push_back(v);
  }
  if (symbols.size() != kSymbols) return "refused: not eighteen symbols";
  auto number = [&](uint32_t first, uint32_t count) {
    uint32_t v = 0;
    for (uint32_t k = 0; k < count; ++k) v |= symbols[first + k] << (k * KZ_HIGHSCORE_CODE_SYMBOL_BITS);
    return v;
  };
  const uint32_t group = KZ_HIGHSCORE_CODE_GROUP_SYMBOLS;
  const uint32_t enciphered[2] = {number(0, group), number(group, group)};
  uint32_t words[2];
  for (int w = 0; w < 2; ++w) {
    if (enciphered[w] >= KZ_HIGHSCORE_CIPHER_MODULUS) return "refused: word above the modulus";
    words[w] = KZCodePower(enciphered[w], exponent, KZ_HIGHSCORE_CIPHER_MODULUS);
    if (words[w] >> KZCodeWordBits(uint32_t(w))) return "refused: word outside the layout";
  }
  if (((setBits(words[0]) + setBits(words[1])) & 31u) != symbols[2 * group]) return "refused: bit count";
  FieldReader readers[2] = {{words[0], int(KZCodeWordBits(0)) - 1}, {words[1], int(KZCodeWordBits(1)) - 1}};
  uint32_t values[KZ_HIGHSCORE_CODE_FIELDS] = {};
  for (const KZCodeFieldLayout& f : KZ_HIGHSCORE_CODE_LAYOUT) values[uint8_t(f.field)] = readers[f.word].take(f.bits);
  const uint32_t app = values[uint8_t(KZCodeField::AppId)], version = values[uint8_t(KZCodeField::TableVersion)];
  const uint32_t extraA = values[uint8_t(KZCodeField::ExtraA)], extraB = values[uint8_t(KZCodeField::ExtraB)];
  const uint32_t score = values[uint8_t(KZCodeField::Score)], table = values[uint8_t(KZCodeField::TableIndex)];
  if (app != expected.appId) return "refused: application id";
  if (table >= expected.tables) return "refused: table index";
  const uint32_t platform = number(2 * group + 1, KZ_HIGHSCORE_CODE_PLATFORM_SYMBOLS);
  if (platform < KZ_HIGHSCORE_CODE_PLATFORM_OFFSET || !knownPlatform(platform - KZ_HIGHSCORE_CODE_PLATFORM_OFFSET))
    return "refused: platform code";
  if (score == 0) return "refused: score 0";
  accepted = true;
  return "accepted app=" + std::to_string(app) + " version=" + std::to_string(version) +
         " table=" + std::to_string(table) + " score=" + std::to_string(score) + " extra=" + std::to_string(extraA) +
         "," + std::to_string(extraB) + " platform=" + std::to_string(platform - KZ_HIGHSCORE_CODE_PLATFORM_OFFSET);
}

}  // namespace

int main(int argc, char** argv) {
  // The game's application id and its nine tables.
  Expected expected{KZ_HIGHSCORE_APP_ID, 9};
  std::vector<std::string> codes;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--app-id" || a == "--tables") && i + 1 < argc) {
      char* end = nullptr;
      const unsigned long v = std::strtoul(argv[++i], &end, 0);
      const unsigned long largest = a == "--app-id" ? 0xFFFF : (1u << KZ_HIGHSCORE_CODE_TABLE_BITS);
      if (end == argv[i] || *end != 0 || v > largest) {
        std::fprintf(stderr, "scorecode: bad value for %s: %s\n", a.c_str(), argv[i]);
        return 2;
      }
      if (a == "--app-id")
        expected.appId = uint16_t(v);
      else
        expected.tables = uint32_t(v);
    } else if (a.rfind("--", 0) == 0) {
      std::fprintf(stderr, "usage: scorecode [--app-id N] [--tables N] [CODE...]\n");
      return 2;
    } else {
      codes.push_back(a);
    }
  }
  const bool fromInput = codes.empty();
  KZCodeAlphabet alphabet;
  KZInitCodeAlphabet(&alphabet);
  const uint32_t exponent = decipheringExponent();
  bool allAccepted = true;
  std::string line;
  for (size_t i = 0; fromInput ? bool(std::getline(std::cin, line)) : i < codes.size(); ++i) {
    const std::string& code = fromInput ? line : codes[i];
    bool accepted = false;
    std::cout << decode(code, expected, alphabet, exponent, accepted) << "\n";
    allAccepted = allAccepted && accepted;
  }
  std::cout.flush();
  return allAccepted ? 0 : 1;
}
