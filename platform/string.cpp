// The C runtime's wide string and formatting functions on 16-bit characters, the code-page
// conversions (the ANSI code page fixed to Windows-1252, and UTF-8) and local memory, as the
// program calls them. Case rules cover Latin-1 and Latin Extended-A only; nothing here reads the
// host's locale, so results are the same on every machine. Not provided: the uncounted swprintf
// of old runtimes, %n, and floating-point conversions (nothing formats a float).
#include <climits>
#include <cstring>

#include "wce_system.h"

namespace {

// Windows-1252 bytes 0x80-0x9F; the five undefined bytes stand for the same code point.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Outside 0x80-0x9F a byte is its own code point (0xE9 gives U+00E9); inside, the table decides,
// so 0x80 gives U+20AC.
char16_t fromCp1252(unsigned char b) {
  return (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : char16_t(b);
}

// The Windows-1252 byte of a character, or -1.
int toCp1252(char16_t c) {
  // These ranges map to themselves; the gap between them has to be searched for in the table.
  // U+20AC sits at index 0 and gives 0x80, and U+0081 comes back as 0x81, so every byte survives a
  // round trip through both functions.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == c) return 0x80 + i;
  return -1;
}

// Callers must pass at most U+10FFFF, which decodeUtf8 guarantees; there is no range check here.
void appendCodePoint(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    // The 20 bits left after the subtraction are split ten and ten. U+1F600 leaves 0xF600, so the
    // units are 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 = DE00.
    cp -= 0x10000;
    out.push_back(char16_t(0xD800 + (cp >> 10)));
    out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(char16_t(cp));
  }
}

// Decodes UTF-8; a malformed byte becomes U+FFFD (strict) or its Windows-1252 character.
std::u16string decodeText(std::string_view text, bool cp1252Fallback, bool* malformed = nullptr) {
  std::u16string out;
  // Enough for any input: no sequence yields more units than it has bytes, four bytes giving two
  // units at most.
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    char32_t cp = 0;
    size_t len = wce::decodeUtf8(s + i, n - i, cp);
    if (len == 0) {
      // The flag is only ever raised, so the caller has to start it at false.
      if (malformed) *malformed = true;
      out.push_back(cp1252Fallback ? fromCp1252(s[i]) : char16_t(0xFFFD));
      // One byte is skipped, not the whole broken sequence, so that a good character right after
      // it is kept. With the fallback, bytes E9 41 become U+00E9 and then 'A'.
      ++i;
    } else {
      appendCodePoint(out, cp);
      i += len;
    }
  }
  return out;
}

// The lead byte carries the length and the top bits, and each following byte six more. U+20AC
// gives E2 82 AC. Zero comes out as a single zero byte.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

namespace wce {

// Returns the number of bytes used, or 0 for an empty, malformed or cut-off sequence. A caller
// walking a text must step on by itself after a 0, as decodeText does, or it would loop forever.
// cp can hold a rejected value after a 0, so use it only when the result is not 0.
size_t decodeUtf8(const unsigned char* s, size_t n, char32_t& cp) {
  if (n == 0) return 0;
  unsigned char b0 = s[0];
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  // The bound is tested before the byte is read, so a sequence cut off by the end of the text
  // fails instead of reading past it.
  auto cont = [&](size_t i) { return i < n && (s[i] & 0xC0) == 0x80; };
  // The two-byte spelling of zero is the one overlong form accepted. It needs its own test because
  // the next branch starts at C2, which shuts out the other overlong two-byte forms.
  if (b0 == 0xC0 && cont(1) && s[1] == 0x80) {
    cp = 0;
    return 2;
  }
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(1)) return 0;
    cp = char32_t((b0 & 0x1F) << 6 | (s[1] & 0x3F));
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    cp = char32_t((b0 & 0x0F) << 12 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F));
    // Refuses overlong forms such as E0 80 80. Surrogates are let through one by one, so a pair
    // spelled as two three-byte sequences, ED A0 BD ED B8 80, ends up as the valid pair D83D DE00.
    if (cp < 0x800) return 0;
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    cp = char32_t((b0 & 0x07) << 18 | (s[1] & 0x3F) << 12 | (s[2] & 0x3F) << 6 | (s[3] & 0x3F));
    // F0 can still start an overlong form and F4 can still go beyond U+10FFFF, so the lead byte's
    // range alone is not enough.
    if (cp < 0x10000 || cp > 0x10FFFF) return 0;
    return 4;
  }
  return 0;
}

// Works on the view's length, so embedded zeros are converted like any other unit. The reserve is
// only a starting size; units above 0x7F take more bytes.
std::string toUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    // A high unit counts as half of a pair only if a low one follows; both are then consumed. A
    // surrogate on its own becomes U+FFFD in the branch below, so the output never holds an
    // encoded surrogate.
    if (isHigh(c) && i + 1 < text.size() && isLow(text[i + 1])) {
      appendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (isHigh(c) || isLow(c)) {
      appendUtf8(out, 0xFFFD);
    } else {
      appendUtf8(out, c);
    }
  }
  return out;
}

std::u16string fromUtf8(std::string_view text) { return decodeText(text, false); }
std::u16string fromHostText(std::string_view text) { return decodeText(text, true); }

}  // namespace wce

// ---------------------------------------------------------------------------------------------
// Case.

WCHAR towupper(WCHAR c) {
  if (c >= u'a' && c <= u'z') return WCHAR(c - 32);
  if (c < 0xE0) return c;
  // 0xF7 is the division sign, which sits among the small letters but has no capital.
  if (c <= 0xFE) return c == 0xF7 ? c : WCHAR(c - 32);
  // The capital of this Latin-1 letter lies outside Latin-1, so the fixed distance of 32 does not
  // apply.
  if (c == 0xFF) return 0x178;
  // In these runs capitals are even and each small letter follows its capital: 0x101 gives 0x100.
  // The gaps are deliberate limits of the rule: 0x130, 0x131, 0x138 and 0x149 have no partner next
  // to them and stay unchanged.
  if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
    return (c & 1) ? WCHAR(c - 1) : c;
  // Here the parity is reversed, capitals being odd: 0x13A gives 0x139.
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : WCHAR(c - 1);
  return c;
}

// The mirror of towupper, with the same runs and gaps. A change to a range in one must be made in
// the other, or letters stop converting back.
WCHAR towlower(WCHAR c) {
  if (c >= u'A' && c <= u'Z') return WCHAR(c + 32);
  if (c < 0xC0) return c;
  // 0xD7 is the multiplication sign, the counterpart of 0xF7 above.
  if (c <= 0xDE) return c == 0xD7 ? c : WCHAR(c + 32);
  if (c == 0x178) return 0xFF;
  if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
    return (c & 1) ? c : WCHAR(c + 1);
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? WCHAR(c + 1) : c;
  return c;
}

// Works in place; the length never changes because each unit maps to exactly one unit. A null
// string is returned as null.
WCHAR* _wcsupr(WCHAR* s) {
  for (WCHAR* p = s; p && *p; ++p) *p = towupper(*p);
  return s;
}

// ---------------------------------------------------------------------------------------------
// Strings.

size_t wcslen(const WCHAR* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

WCHAR* wcscpy(WCHAR* dest, const WCHAR* src) {
  size_t i = 0;
  // The test comes after the copy, so the terminator is copied too.
  do dest[i] = src[i];
  while (src[i++]);
  return dest;
}

WCHAR* wcsncpy(WCHAR* dest, const WCHAR* src, size_t count) {
  size_t i = 0;
  for (; i < count && src[i]; ++i) dest[i] = src[i];
  // Fills the rest with zeros. When src has count or more units this loop does not run and dest
  // gets no terminator, so the caller must add one.
  for (; i < count; ++i) dest[i] = 0;
  return dest;
}

WCHAR* wcscat(WCHAR* dest, const WCHAR* src) {
  wcscpy(dest + wcslen(dest), src);
  return dest;
}

// Unlike wcsncpy this always terminates, so dest needs room for up to count + 1 units after its
// present end.
WCHAR* wcsncat(WCHAR* dest, const WCHAR* src, size_t count) {
  WCHAR* d = dest + wcslen(dest);
  size_t i = 0;
  for (; i < count && src[i]; ++i) d[i] = src[i];
  d[i] = 0;
  return dest;
}

// Orders by the value of the 16-bit units, not by any language's rules, and returns exactly -1, 0
// or 1.
int wcscmp(const WCHAR* a, const WCHAR* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
    if (*a == 0) return 0;
  }
}

int wcsncmp(const WCHAR* a, const WCHAR* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (a[i] == 0) return 0;
  }
  return 0;
}

// Both sides are compared in lower case, which affects order as well as equality: "Z" sorts after
// "_" here (0x7A against 0x5F), while wcscmp puts it before.
int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    WCHAR x = towlower(a[i]), y = towlower(b[i]);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}

// The count is never reached; the terminator ends the comparison.
int _wcsicmp(const WCHAR* a, const WCHAR* b) { return _wcsnicmp(a, b, SIZE_MAX); }

const WCHAR* wcschr(const WCHAR* s, WCHAR c) {
  for (;; ++s) {
    // Tested before the end of the string, so searching for 0 finds the terminator. wcsrchr keeps
    // the same order for the same reason.
    if (*s == c) return s;
    if (*s == 0) return nullptr;
  }
}
// The cast to const picks the other overload; without it this function would call itself.
WCHAR* wcschr(WCHAR* s, WCHAR c) { return const_cast<WCHAR*>(wcschr(static_cast<const WCHAR*>(s), c)); }

const WCHAR* wcsrchr(const WCHAR* s, WCHAR c) {
  const WCHAR* found = nullptr;
  for (;; ++s) {
    if (*s == c) found = s;
    if (*s == 0) return found;
  }
}
WCHAR* wcsrchr(WCHAR* s, WCHAR c) { return const_cast<WCHAR*>(wcsrchr(static_cast<const WCHAR*>(s), c)); }

const WCHAR* wcsstr(const WCHAR* s, const WCHAR* find) {
  size_t n = wcslen(find);
  // An empty search text is found at the very start.
  if (n == 0) return s;
  for (; *s; ++s)
    if (*s == *find && wcsncmp(s, find, n) == 0) return s;
  return nullptr;
}
WCHAR* wcsstr(WCHAR* s, const WCHAR* find) {
  return const_cast<WCHAR*>(wcsstr(static_cast<const WCHAR*>(s), find));
}

// ---------------------------------------------------------------------------------------------
// Numbers.

namespace {
// Skips leading white space, takes one optional sign and stops at the first non-digit; no digits
// at all give 0. The limits must be far enough inside 64 bits for (hi + 1) * 10 + 9 to fit.
long long parseDecimal(const WCHAR* s, long long lo, long long hi) {
  if (s == nullptr) return 0;
  while (*s == u' ' || (*s >= u'\t' && *s <= u'\r')) ++s;
  bool negative = false;
  if (*s == u'+' || *s == u'-') negative = *s++ == u'-';
  long long v = 0;
  for (; *s >= u'0' && *s <= u'9'; ++s) {
    v = v * 10 + (*s - u'0');
    // Holding at hi + 1 rather than hi lets the lowest negative value through: for 32-bit limits
    // "-99999999999" stops at 2147483648 and gives -2147483648, while the positive text is clamped
    // to 2147483647.
    if (v > hi + 1) v = hi + 1;  // saturate without overflowing
  }
  v = negative ? -v : v;
  return v < lo ? lo : v > hi ? hi : v;
}

// The buffer's size is not known here, so the caller must leave room for the sign, the digits and
// the terminator. An unusable radix gives an empty string.
WCHAR* unsignedToText(unsigned long long value, bool negative, WCHAR* buffer, int radix) {
  if (buffer == nullptr) return nullptr;
  if (radix < 2 || radix > 36) {
    buffer[0] = 0;
    return buffer;
  }
  // 64 binary digits are the longest case.
  WCHAR digits[72];
  int n = 0;
  // Digits come out lowest first and are copied back in reverse. The loop runs at least once, so 0
  // gives "0".
  do {
    int d = int(value % unsigned(radix));
    digits[n++] = WCHAR(d < 10 ? u'0' + d : u'a' + d - 10);
    value /= unsigned(radix);
  } while (value);
  int o = 0;
  if (negative) buffer[o++] = u'-';
  while (n) buffer[o++] = digits[--n];
  buffer[o] = 0;
  return buffer;
}
}  // namespace

int _wtoi(const WCHAR* s) { return int(parseDecimal(s, INT32_MIN, INT32_MAX)); }
LONG _wtol(const WCHAR* s) { return LONG(parseDecimal(s, INT32_MIN, INT32_MAX)); }

// Subtracting in unsigned 64-bit arithmetic gives the magnitude of even the lowest int,
// 2147483648, without overflow. With radix 16, -1 gives "ffffffff".
WCHAR* _itow(int value, WCHAR* buffer, int radix) {
  // Only decimal shows a sign; other bases show the 32-bit pattern, as the device's runtime does.
  if (radix == 10 && value < 0) return unsignedToText(0ull - (long long)value, true, buffer, radix);
  return unsignedToText(uint32_t(value), false, buffer, radix);
}

WCHAR* _ultow(ULONG value, WCHAR* buffer, int radix) { return unsignedToText(value, false, buffer, radix); }

// ---------------------------------------------------------------------------------------------
// Formatting.

namespace {

// A bounded writer for vswprintf: text beyond the buffer is dropped but remembered, and the result
// is terminated in every case. The count must be at least 1, since finish writes a terminator
// unconditionally.
class Output {
 public:
  Output(WCHAR* buffer, size_t count) : m_buffer(buffer), m_count(count) {}
  void put(WCHAR c) {
    // One unit is held back for the terminator. With a count of 4, "1234" leaves "123" in the
    // buffer and finish returns -1.
    if (m_length + 1 < m_count)
      m_buffer[m_length++] = c;
    else
      m_cut = true;
  }
  void repeat(WCHAR c, int n) {
    for (int i = 0; i < n; ++i) put(c);
  }
  int finish(bool bad) {
    m_buffer[m_length] = 0;
    return (m_cut || bad) ? -1 : int(m_length);
  }

 private:
  WCHAR* m_buffer;
  size_t m_count;
  size_t m_length = 0;
  bool m_cut = false;
};

// The flags, width and precision of one % item. A precision of -1 means none was given, which
// differs from 0.
struct Conversion {
  bool left = false, zero = false, plus = false, space = false, alt = false;
  int width = 0;
  int precision = -1;
};

void putPadded(Output& out, const Conversion& field, const std::u16string& body) {
  // Negative when the body is wider than the field; repeat then adds nothing and the body is
  // written uncut.
  int pad = field.width - int(body.size());
  if (!field.left) out.repeat(u' ', pad);
  for (char16_t c : body) out.put(c);
  if (field.left) out.repeat(u' ', pad);
}

// Takes the magnitude and the sign apart, so that signed and unsigned values of full 64-bit range
// share one path. Digits are built first, then the prefix, then zero padding between the two.
void putInteger(Output& out, const Conversion& field, unsigned long long magnitude, bool negative,
                bool isSigned, int radix, bool upper) {
  std::u16string digits;
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  for (unsigned long long v = magnitude; v; v /= unsigned(radix)) digits.insert(digits.begin(), char16_t(set[v % unsigned(radix)]));
  // Zero has produced no digits so far. An explicit precision of 0 leaves it that way and prints
  // nothing, while no precision gives "0".
  if (field.precision >= 0) {
    if (int(digits.size()) < field.precision) digits.insert(0, size_t(field.precision) - digits.size(), u'0');
  } else if (digits.empty()) {
    digits = u"0";
  }
  // Runs after the precision has added its zeros, so a leading zero already there is not doubled:
  // 8 gives "010".
  if (field.alt && radix == 8 && (digits.empty() || digits[0] != u'0')) digits.insert(digits.begin(), u'0');
  std::u16string prefix;
  if (isSigned) {
    if (negative) prefix = u"-";
    else if (field.plus) prefix = u"+";
    else if (field.space) prefix = u" ";
  }
  if (field.alt && radix == 16 && magnitude != 0) prefix += upper ? u"0X" : u"0x";
  int length = int(prefix.size() + digits.size());
  // Zeros go after the prefix, not before it: "%08d" with -42 has length 3 and gets five zeros,
  // "-0000042". Left alignment or a precision turns the flag off.
  if (field.zero && !field.left && field.precision < 0 && length < field.width)
    digits.insert(0, size_t(field.width - length), u'0');
  putPadded(out, field, prefix + digits);
}

// Reads a count (width or precision) given as digits or '*'.
bool readCount(const WCHAR*& f, va_list& args, int& value, bool& given) {
  given = false;
  if (*f == u'*') {
    // Taken from the argument list at this point, so a '*' consumes its int before the value being
    // formatted. It may be negative; the caller decides what that means.
    value = va_arg(args, int);
    given = true;
    ++f;
    return true;
  }
  long v = 0;
  while (*f >= u'0' && *f <= u'9') {
    v = v * 10 + (*f++ - u'0');
    if (v > 100000) return false;  // no sensible width is this large
    given = true;
  }
  value = int(v);
  return true;
}

}  // namespace

// Returns the length without the terminator, or -1 when the text was cut or the format is bad; the
// buffer then still holds what was written so far, terminated.
int vswprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list argsIn) {
  if (buffer == nullptr || count == 0) return -1;
  Output out(buffer, count);
  if (format == nullptr) return out.finish(true);
  va_list args;
  // Works on a copy, so the caller's own list is not advanced.
  va_copy(args, argsIn);
  bool bad = false;
  for (const WCHAR* f = format; *f && !bad; ++f) {
    if (*f != u'%') {
      out.put(*f);
      continue;
    }
    ++f;
    Conversion field;
    for (;; ++f) {
      if (*f == u'-') field.left = true;
      else if (*f == u'0') field.zero = true;
      else if (*f == u'+') field.plus = true;
      else if (*f == u' ') field.space = true;
      else if (*f == u'#') field.alt = true;
      else break;
    }
    bool given = false;
    if (!readCount(f, args, field.width, given)) {
      bad = true;
      break;
    }
    // A negative width from '*' means left alignment, so -6 acts like the flag '-' with width 6.
    if (field.width < 0) {
      field.left = true;
      field.width = -field.width;
    }
    if (*f == u'.') {
      ++f;
      if (!readCount(f, args, field.precision, given)) {
        bad = true;
        break;
      }
      // A lone '.' counts as precision 0.
      if (!given) field.precision = 0;
      // A negative precision from '*' is treated as if none had been given.
      if (field.precision < 0) field.precision = -1;
    }
    // Size: h, hh, l (32-bit, as the device's long), ll, I64, I32, w (wide).
    enum { kInt, kShort, kChar, kLong64, kNarrow, kWide } size = kInt;
    // The doubled letters are tested before the single ones; otherwise "hh" would be read as h
    // followed by an unknown conversion.
    if (f[0] == u'h' && f[1] == u'h') size = kChar, f += 2;
    else if (*f == u'h') size = kShort, ++f;
    else if (f[0] == u'l' && f[1] == u'l') size = kLong64, f += 2;
    else if (*f == u'l') ++f;
    else if (f[0] == u'I' && f[1] == u'6' && f[2] == u'4') size = kLong64, f += 3;
    else if (f[0] == u'I' && f[1] == u'3' && f[2] == u'2') f += 3;
    else if (*f == u'w') size = kWide, ++f;
    WCHAR conv = *f;
    switch (conv) {
      case u'%':
        out.put(u'%');
        break;
      case u'd':
      case u'i': {
        long long v;
        if (size == kLong64) v = va_arg(args, long long);
        else v = va_arg(args, int);
        // The argument arrives as an int and is cut to its stated size here: "%hd" with 40000
        // prints -25536.
        if (size == kShort) v = short(v);
        else if (size == kChar) v = (signed char)(v);
        bool negative = v < 0;
        // Negating as unsigned also gives the right magnitude for the lowest 64-bit value.
        unsigned long long m = negative ? 0ull - (unsigned long long)v : (unsigned long long)v;
        putInteger(out, field, m, negative, true, 10, false);
        break;
      }
      case u'u':
      case u'x':
      case u'X':
      case u'o': {
        unsigned long long v;
        if (size == kLong64) v = va_arg(args, unsigned long long);
        else v = va_arg(args, unsigned int);
        if (size == kShort) v = (unsigned short)(v);
        else if (size == kChar) v = (unsigned char)(v);
        int radix = conv == u'u' ? 10 : conv == u'o' ? 8 : 16;
        putInteger(out, field, v, false, false, radix, conv == u'X');
        break;
      }
      case u'p': {
        Conversion p = field;
        // Pads to the pointer's full width in hex digits, 16 when pointers have 8 bytes, in place
        // of any precision in the format.
        p.precision = int(2 * sizeof(void*));
        putInteger(out, p, (uintptr_t)va_arg(args, void*), false, false, 16, true);
        break;
      }
      case u'c':
      case u'C': {
        int v = va_arg(args, int);
        bool narrow = (conv == u'C') ? size != kWide : (size == kShort || size == kChar);
        WCHAR c = narrow ? fromCp1252((unsigned char)v) : WCHAR(v);
        putPadded(out, field, std::u16string(1, c));
        break;
      }
      case u's':
      case u'S': {
        // Plain %s takes 16-bit text and plain %S takes bytes; h or hh makes %s narrow, and w
        // makes %S wide. A wrong match would read the argument as the wrong type.
        bool narrow = (conv == u'S') ? size != kWide : (size == kShort || size == kChar);
        std::u16string text;
        if (narrow) {
          const char* s = va_arg(args, const char*);
          // Bytes are read as UTF-8, with those that do not decode taken as Windows-1252. The
          // precision is applied afterwards, in 16-bit units, so the source must be terminated.
          text = s ? wce::fromHostText(s) : u"(null)";
        } else {
          const WCHAR* s = va_arg(args, const WCHAR*);
          if (s == nullptr) s = u"(null)";
          // Stops at the precision before looking at the next unit, so an unterminated array can
          // be printed with a precision no larger than its size.
          size_t n = 0;
          while (s[n] && (field.precision < 0 || n < size_t(field.precision))) ++n;
          text.assign(s, n);
        }
        if (field.precision >= 0 && text.size() > size_t(field.precision)) text.resize(size_t(field.precision));
        putPadded(out, field, text);
        break;
      }
      default:
        bad = true;  // unknown conversion, %n, or the format ended inside one
        break;
    }
    // The format ended inside an item. Leaving here keeps the loop's increment from stepping past
    // the terminator.
    if (conv == 0) break;
  }
  va_end(args);
  return out.finish(bad);
}

int swprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vswprintf(buffer, count, format, args);
  va_end(args);
  return n;
}

// ---------------------------------------------------------------------------------------------
// Code pages.

namespace {

// Hands a converted text to the caller: its length in units when no room is given, else the
// units themselves, or 0 with the error when they do not fit.
template <typename Unit>
int deliverConverted(const std::basic_string<Unit>& text, Unit* dest, int capacity) {
  if (text.size() > size_t(INT_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Asking for the length comes before the size check, so a capacity of 0 is never an error and
  // dest may be null.
  if (capacity == 0) return int(text.size());
  // Nothing is written when the text does not fit; dest keeps its old content.
  if (text.size() > size_t(capacity)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dest, text.data(), text.size() * sizeof(Unit));
  return int(text.size());
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceBytes, LPWSTR dest,
                        int destChars) {
  if (source == nullptr || sourceBytes == 0 || sourceBytes < -1 || destChars < 0 ||
      (destChars > 0 && dest == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // With -1 the terminator is converted and counted too, so "abc" gives 4. With an explicit count
  // no terminator is added, and the caller must not expect one.
  size_t n = sourceBytes == -1 ? std::strlen(source) + 1 : size_t(sourceBytes);
  std::string_view in(source, n);
  std::u16string text;
  if (codePage == CP_UTF8) {
    bool malformed = false;
    text = decodeText(in, false, &malformed);
    // Without the flag malformed bytes are accepted and stand as U+FFFD in the result.
    if (malformed && (flags & MB_ERR_INVALID_CHARS)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
  } else if (codePage == CP_ACP || codePage == CP_OEMCP || codePage == 1252) {
    text.reserve(n);
    for (char c : in) text.push_back(fromCp1252((unsigned char)c));
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return deliverConverted(text, dest, destChars);
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR source, int sourceChars, LPSTR dest,
                        int destBytes, LPCSTR defaultChar, BOOL* usedDefaultChar) {
  if (source == nullptr || sourceChars == 0 || sourceChars < -1 || destBytes < 0 ||
      (destBytes > 0 && dest == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = sourceChars == -1 ? wcslen(source) + 1 : size_t(sourceChars);
  std::u16string_view in(source, n);
  std::string text;
  bool usedDefault = false;
  if (codePage == CP_UTF8) {
    text = wce::toUtf8(in);
  } else if (codePage == CP_ACP || codePage == CP_OEMCP || codePage == 1252) {
    // Only the first byte of the caller's replacement is used.
    char fallback = defaultChar ? defaultChar[0] : '?';
    for (size_t i = 0; i < n; ++i) {
      int b = toCp1252(in[i]);
      if (b < 0) {
        usedDefault = true;
        text.push_back(fallback);
        if (isHigh(in[i]) && i + 1 < n && isLow(in[i + 1])) ++i;  // one character, one byte
      } else {
        text.push_back(char(b));
      }
    }
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Set before delivery, so it is also valid when only the length was asked for or the buffer
  // proves too small. The UTF-8 path leaves it FALSE.
  if (usedDefaultChar) *usedDefaultChar = usedDefault ? TRUE : FALSE;
  return deliverConverted(text, dest, destBytes);
}

// ---------------------------------------------------------------------------------------------
// Local memory.

HLOCAL LocalAlloc(UINT flags, size_t bytes) {
  // A request for 0 bytes becomes 1, so that a null result means only that memory ran out.
  void* p = (flags & LMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
  if (p == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

// Takes blocks from LocalAlloc, which come from the C heap; null is accepted. The null result
// reports success.
HLOCAL LocalFree(HLOCAL memory) {
  std::free(memory);
  return nullptr;
}
