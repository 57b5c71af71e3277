/*
 * Supplies the text, memory and number helpers used by the other layers. The cut in formatting,
 * the byte searches and the case change step over whole Shift-JIS characters, because the second
 * byte of a pair can equal an ASCII character. Strings end with a NUL, and copying and appending
 * check no bounds, so the caller provides the room. Comparisons tell equal (0) from different (1)
 * and give no order.
 */
#include "core/StringRoutines.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The fixed Shift-JIS rule of these routines; it ignores the two-byte mode.
inline bool StartsTwoByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Length of the longest prefix of text[0..length) that ends on a character
// boundary, so a cut never keeps a lead byte without its second byte.
size_t WholeCharacterLength(const char* text, size_t length) {
  size_t i = 0;
  while (i < length) {
    size_t step = StartsTwoByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
    // For the bytes 0x41 0x83 0x41 and a length of 2, the pair would end at 3, so the result is 1.
    if (i + step > length) break;
    i += step;
  }
  return i;
}

}  // namespace

int FormatStringV(char* buffer, size_t bufferSize, const char* format, va_list args) {
  if (buffer == nullptr || bufferSize == 0) {
    va_list copy;
    // Measuring works on a copy, so the caller can still use args to format into a buffer of the
    // returned length plus 1.
    va_copy(copy, args);
    int count = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    return count;
  }
  int count = std::vsnprintf(buffer, bufferSize, format, args);
  if (count < 0) {
    buffer[0] = '\0';
    return count;
  }
  // The text was cut, perhaps in the middle of a pair. The count returned is still the full
  // length, which lets the caller notice the cut.
  if (static_cast<size_t>(count) >= bufferSize) {
    size_t kept = WholeCharacterLength(buffer, bufferSize - 1);
    buffer[kept] = '\0';
  }
  return count;
}

// The result is 0 even when the text was cut or failed to format; FormatStringV reports the
// length.
int FormatString(char* buffer, size_t bufferSize, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatStringV(buffer, bufferSize, format, args);
  va_end(args);
  return 0;
}

void CopyString(char* destination, const char* source) {
  while ((*destination++ = *source++) != '\0') {
  }
}

void AppendString(char* destination, const char* source) {
  while (*destination != '\0') ++destination;
  // The source must not be the destination itself: the first byte copied would overwrite the NUL
  // that ends the loop.
  CopyString(destination, source);
}

const char* FindSubString(const char* text, const char* pattern) {
  // Empty text contains nothing, not even an empty pattern, while in other text an empty pattern
  // matches at the start.
  if (*text == '\0') return nullptr;
  for (const char* start = text; *start != '\0'; ++start) {
    const char* t = start;
    const char* p = pattern;
    while (*p != '\0' && *t == *p) {
      ++t;
      ++p;
    }
    if (*p == '\0') return start;
  }
  return nullptr;
}

const char* FindFirstByte(const char* text, int byte) {
  const unsigned char wanted = static_cast<unsigned char>(byte);
  for (const char* p = text; *p != '\0';) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (StartsTwoByte(c)) {
      // A lead byte just before the NUL ends the search; a step of 2 would run past the end of the
      // text.
      if (p[1] == '\0') break;
      p += 2;
      continue;
    }
    if (c == wanted) return p;
    ++p;
  }
  return nullptr;
}

// Scans forward and remembers the latest match, because from the back a second byte cannot be told
// from a single one. In 0x83 0x5C the 0x5C is not found as a backslash.
const char* FindLastByte(const char* text, int byte) {
  const unsigned char wanted = static_cast<unsigned char>(byte);
  const char* last = nullptr;
  for (const char* p = text; *p != '\0';) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (StartsTwoByte(c)) {
      if (p[1] == '\0') break;
      p += 2;
      continue;
    }
    if (c == wanted) last = p;
    ++p;
  }
  return last;
}

int CompareStrings(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return 1;
    if (*a == '\0') return 0;
  }
}

void UpperCaseString(char* text) {
  for (char* p = text; *p != '\0';) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (StartsTwoByte(c)) {
      if (p[1] == '\0') break;
      p += 2;
      continue;
    }
    // Only ASCII letters change; a second byte in the range a to z was skipped above with its lead
    // byte.
    if (c >= 'a' && c <= 'z') *p = static_cast<char>(c - 'a' + 'A');
    ++p;
  }
}

// A NUL does not stop the comparison, so both sides need n readable bytes unless they differ
// earlier. An n of 0 or less counts as equal.
int CompareStringPrefix(const char* a, const char* b, int n) {
  for (int i = 0; i < n; ++i) {
    if (a[i] != b[i]) return 1;
  }
  return 0;
}

void FillBytes(void* destination, int value, size_t n) {
  // With n at 0 the pointer is not touched and may be null.
  if (n != 0) std::memset(destination, value, n);
}

int CompareBytes(const void* a, const void* b, size_t n) {
  if (n == 0) return 0;
  return std::memcmp(a, b, n) == 0 ? 0 : 1;
}

void* CopyBytes(void* destination, const void* source, size_t n) {
  // Overlap-safe in every direction; forward copying callers see the same bytes.
  if (n != 0 && destination != source) std::memmove(destination, source, n);
  return destination;
}

void MoveBytes(void* destination, const void* source, size_t n) {
  if (n != 0 && destination != source) std::memmove(destination, source, n);
}

void GetSinCos(float angle, float* sine, float* cosine) {
  // Worked at double precision and rounded once, as one combined instruction would.
  const double a = angle;
  *sine = static_cast<float>(std::sin(a));
  *cosine = static_cast<float>(std::cos(a));
}

int AbsInt(int value) {
  // The most negative int stays as it is, as the processor's negation leaves it.
  const unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  return static_cast<int>(magnitude);
}

float AbsFloat(float value) { return value < 0.0f ? -value : value; }

// Out-of-range and NaN inputs give the processor's "integer indefinite"
// value (the most negative integer) instead of undefined behaviour.
int FloatToInt(float value) { return DoubleToInt(static_cast<double>(value)); }

int DoubleToInt(double value) {
  // The cast drops the fraction, so -2147483648.5 still fits and the lower bound lies one further
  // down. The negated form also catches NaN, for which both comparisons are false.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT_MIN;
  return static_cast<int>(value);
}

int64_t DoubleToInt64(double value) {
  // Doubles of this size have no fraction, so the lower bound is the smallest integer itself,
  // included.
  if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<int64_t>(value);
}

float SqrtFloat(float value) { return std::sqrt(value); }

int ParseDecimalInt(const char* text) {
  const char* p = text;
  while (*p != '\0' && !(*p >= '0' && *p <= '9') && *p != '-') ++p;
  // Text without a digit or minus gives -1, the same as the text "-1".
  if (*p == '\0') return -1;
  bool negative = false;
  // The first minus counts as the sign wherever it stands: "x-12y" gives -12, and "a-b12" gives 0
  // because no digit follows it.
  if (*p == '-') {
    negative = true;
    ++p;
  }
  unsigned value = 0;  // wraps like the 32-bit arithmetic it stands for
  while (*p >= '0' && *p <= '9') {
    value = value * 10u + static_cast<unsigned>(*p - '0');
    ++p;
  }
  if (negative) value = 0u - value;
  return static_cast<int>(value);
}

char* FormatIntInRadix(int value, char* buffer, int radix) {
  char* out = buffer;
  if (radix < 2 || radix > 36) {  // no digits exist for such a radix
    *out = '\0';
    return buffer;
  }
  if (value == 0) {
    out[0] = '0';
    out[1] = '\0';
    return buffer;
  }
  // Unsigned magnitude, so the most negative int prints its true digits.
  unsigned magnitude = static_cast<unsigned>(value);
  if (value < 0) {
    *out++ = '-';
    magnitude = 0u - magnitude;
  }
  // Radix 2 needs up to 32 digits. The sign goes straight to the caller's buffer, which therefore
  // needs up to 34 bytes with the NUL.
  char digits[33];
  int count = 0;
  while (magnitude != 0) {
    const unsigned digit = magnitude % static_cast<unsigned>(radix);
    // Digits come out lowest first and are reversed below: 26 in radix 16 yields a, then 1, and is
    // written as "1a".
    digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + (digit - 10));
    magnitude /= static_cast<unsigned>(radix);
  }
  while (count > 0) *out++ = digits[--count];
  *out = '\0';
  return buffer;
}

int IsLeadByte(const unsigned char* byte, int twoByteMode) {
  const unsigned char c = *byte;
  // In mode 2 any byte from 0x80 up leads a pair, so 0xB1 is a lead byte there but a single
  // character under the Shift-JIS rule.
  if (twoByteMode == 2) return c >= 0x80 ? 1 : 0;
  return StartsTwoByte(c) ? 1 : 0;
}

size_t CharacterPrefixLength(const char* text, size_t limit, int twoByteMode) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (bytes[i] != 0) {
    // A lead byte right before the NUL counts as one byte, so the NUL is never stepped over. Three
    // pairs with a limit of 5 give 4.
    const size_t step = IsLeadByte(bytes + i, twoByteMode) && bytes[i + 1] != 0 ? 2 : 1;
    if (i + step > limit) break;
    i += step;
  }
  return i;
}
