// The core's string, memory and number routines.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "core/StringRoutines.h"

namespace {

// Shift-JIS pairs written as bytes: 0x95 0x5C is a character whose second
// byte is '\'; 0x82 0x61 one whose second byte is 'a'.
constexpr const char* kPairBackslash = "\x95\x5C";

// Checks the core's text, memory and number routines against fixed inputs and exact results. Most
// tests loop over a local table of cases and compare a buffer, an offset or a return value. The
// text cases mix ASCII with two-byte characters, which shows which routines step by character and
// which by byte. Offset turns a found pointer into an index, with -1 for null, so search results
// can stand in a table. No state passes from one test to another here.
int Offset(const char* text, const char* found) {
  return found ? static_cast<int>(found - text) : -1;
}

TEST(FormatString, CutsAtBufferEndOnCharacterBoundary) {
  struct Case {
    const char* text;
    size_t size;
    const char* expected;
  } cases[] = {
      {"abcdef", 4, "abc"},
      {"abcdef", 7, "abcdef"},
      {"a\x95\x5C" "b", 3, "a"},        // the pair would be cut in half: dropped
      {"a\x95\x5C" "b", 4, "a\x95\x5C"},  // the pair fits whole
      {"\x95\x5C\x95\x5C", 4, "\x95\x5C"},
      {"abc", 1, ""},
  };
  for (const Case& c : cases) {
    char buffer[16];
    // The fill makes a stray write visible: buffer[c.size] is the first byte past the size passed
    // in and must still be 'Z'. The largest size is 7, so that index stays inside the 16 bytes.
    std::memset(buffer, 'Z', sizeof buffer);
    const int count = FormatString(buffer, c.size, "%s", c.text);
    // The return is 0 whether the text was cut or fitted whole, so it can't be used as a length.
    // FormatStringV does return a count.
    EXPECT_EQ(count, 0);
    EXPECT_STREQ(buffer, c.expected) << c.text << " size " << c.size;
    EXPECT_EQ(buffer[c.size], 'Z') << "wrote past the buffer";
  }
}

// FormatStringV takes a va_list, and only a variadic function can start one, so this wrapper
// stands between it and the tests. The list must stay open until the call has returned.
int CallV(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int count = FormatStringV(buffer, size, format, args);
  va_end(args);
  return count;
}

TEST(FormatString, VReturnsFullCountAndBoundsLongOutput) {
  char small[8] = "xxxxxxx";
  // "12345-abc" is 5 + 1 + 3 = 9 characters, counted in full although none may be stored.
  EXPECT_EQ(CallV(small, 0, "%d-%s", 12345, "abc"), 9);
  EXPECT_STREQ(small, "xxxxxxx");  // size 0 writes nothing

  const std::string longText(2000, 'q');
  char buffer[1024];
  // The count is again that of the whole text, while the buffer keeps 1023 characters and the NUL.
  EXPECT_EQ(CallV(buffer, sizeof buffer, "%s", longText.c_str()), 2000);
  EXPECT_EQ(std::strlen(buffer), 1023u);
}

TEST(StringRoutines, CopyAppendCompare) {
  char buffer[32];
  // Neither call is told the buffer's size, so the caller must leave room: "abcd" and its NUL take
  // 5 of the 32 bytes.
  CopyString(buffer, "ab");
  AppendString(buffer, "cd");
  EXPECT_STREQ(buffer, "abcd");
  EXPECT_EQ(CompareStrings("abc", "abc"), 0);
  EXPECT_EQ(CompareStrings("", ""), 0);
  // Different is always 1, never a sign.
  EXPECT_EQ(CompareStrings("a", "b"), 1);
  EXPECT_EQ(CompareStrings("b", "a"), 1);
  EXPECT_EQ(CompareStrings("ab", "a"), 1);
  EXPECT_EQ(CompareStrings("A", "a"), 1);
}

// An empty pattern is found at offset 0 of a text that has characters, but an empty text gives
// null for every pattern tried, the empty one included.
TEST(StringRoutines, FindSubStringIsBytewise) {
  struct Case {
    const char* text;
    const char* pattern;
    int offset;  // -1 for null
  } cases[] = {
      {"abcabc", "ca", 2},
      {"abcabc", "abc", 0},
      {"abc", "", 0},
      {"", "", -1},
      {"", "a", -1},
      {"abc", "abcd", -1},
      {"\x95\x5Cz", "\x5Cz", 1},  // a match may start on a second byte
  };
  for (const Case& c : cases)
    EXPECT_EQ(Offset(c.text, FindSubString(c.text, c.pattern)), c.offset) << c.text << "/" << c.pattern;
}

// A lead byte takes the next byte with it, so neither is compared with the byte sought. In the
// third case the pair fills offsets 0 and 1, then '\' stands at 2, 'x' at 3 and '\' at 4, which
// gives first 2 and last 4.
TEST(StringRoutines, ByteSearchesStepOverTwoByteCharacters) {
  struct Case {
    const char* text;
    int byte;
    int first;
    int last;
  } cases[] = {
      {"a/b/c", '/', 1, 3},
      {"\x95\x5C", '\\', -1, -1},              // only a second byte matches
      {"\x95\x5C\\x\\", '\\', 2, 4},
      {"\x95/", '/', -1, -1},                  // any byte after a lead belongs to it
      {"ab\x95", 'b', 1, 1},                   // lead before the NUL ends the scan
      {"\x82\x61" "a", 'a', 2, 2},
      {"", 'a', -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Offset(c.text, FindFirstByte(c.text, c.byte)), c.first) << c.text;
    EXPECT_EQ(Offset(c.text, FindLastByte(c.text, c.byte)), c.last) << c.text;
  }
}

// '{' and '`' are the ASCII neighbours of 'z' and 'a', so they pin both ends of the range that
// changes. A 0x61 after a lead byte has the value of 'a' but must stay, or the pair would become
// another character.
TEST(StringRoutines, UpperCaseKeepsSecondBytes) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"abz{`", "ABZ{`"},
      {"a\x82\x61" "b", "A\x82\x61" "B"},
      {"x\x82", "X\x82"},
      {"", ""},
  };
  for (const Case& c : cases) {
    char buffer[16];
    // The routine changes its argument in place, and a string literal must not be written to, so
    // each case works on a copy.
    CopyString(buffer, c.text);
    UpperCaseString(buffer);
    EXPECT_STREQ(buffer, c.expected);
  }
}

TEST(StringRoutines, PrefixComparesExactlyNBytes) {
  // The texts first differ at index 3, so three bytes are equal and four are not. With a count of
  // 0 nothing is compared and the result is equal.
  EXPECT_EQ(CompareStringPrefix("abcx", "abcy", 3), 0);
  EXPECT_EQ(CompareStringPrefix("abcx", "abcy", 4), 1);
  EXPECT_EQ(CompareStringPrefix("a", "b", 0), 0);
  // It does not stop at a NUL: bytes after it still count.
  const char a[] = {'a', '\0', 'x'};
  const char b[] = {'a', '\0', 'y'};
  EXPECT_EQ(CompareStringPrefix(a, b, 3), 1);
  EXPECT_EQ(CompareStringPrefix(a, b, 2), 0);
}

TEST(MemoryRoutines, FillCompareCopyMove) {
  unsigned char block[8];
  FillBytes(block, 0xAB, sizeof block);
  for (unsigned char byte : block) EXPECT_EQ(byte, 0xAB);
  EXPECT_EQ(CompareBytes("abc", "abd", 2), 0);
  EXPECT_EQ(CompareBytes("abc", "abd", 3), 1);
  EXPECT_EQ(CompareBytes("a", "b", 0), 0);

  // Source and destination overlap by five bytes when they are one apart. Moving "abcdef" up by
  // one must give "aabcdefh"; a plain forward byte loop would read bytes it had just written and
  // repeat the 'a'.
  struct Case {
    int destination;
    int source;
    const char* expected;
  } cases[] = {
      {1, 0, "aabcdefh"},  // up by one: no smearing
      {0, 1, "bcdefggh"},  // down by one
      {0, 0, "abcdefgh"},
  };
  for (const Case& c : cases) {
    char moved[] = "abcdefgh";
    // Six bytes from offset 1 end at index 6, so the 'h' and the NUL are left alone.
    MoveBytes(moved + c.destination, moved + c.source, 6);
    EXPECT_STREQ(moved, c.expected);
    char copied[] = "abcdefgh";
    // CopyBytes is held to the same results for overlapping blocks as MoveBytes, and it returns
    // its destination.
    EXPECT_EQ(CopyBytes(copied + c.destination, copied + c.source, 6), copied + c.destination);
    EXPECT_STREQ(copied, c.expected);
  }
}

TEST(NumberRoutines, Conversions) {
  EXPECT_EQ(FloatToInt(-2.7f), -2);
  EXPECT_EQ(FloatToInt(2.7f), 2);
  EXPECT_EQ(DoubleToInt(-0.9), 0);
  // The fraction is dropped before the range matters: this value lies above INT_MAX but still
  // truncates to it.
  EXPECT_EQ(DoubleToInt(2147483647.9), 2147483647);
  EXPECT_EQ(DoubleToInt(-2147483648.9), INT_MIN);
  EXPECT_EQ(DoubleToInt64(-1e10), -10000000000ll);
  // Out of range and NaN give the most negative value, not undefined behaviour.
  EXPECT_EQ(DoubleToInt(3e9), INT_MIN);
  EXPECT_EQ(FloatToInt(NAN), INT_MIN);
  EXPECT_EQ(DoubleToInt64(1e19), INT64_MIN);
  EXPECT_EQ(AbsInt(-5), 5);
  EXPECT_EQ(AbsInt(7), 7);
  // The positive counterpart of INT_MIN does not fit in an int, so the value comes back unchanged.
  EXPECT_EQ(AbsInt(INT_MIN), INT_MIN);
  EXPECT_EQ(AbsFloat(-1.5f), 1.5f);
  EXPECT_EQ(AbsFloat(1.5f), 1.5f);
  EXPECT_EQ(SqrtFloat(2.0f), std::sqrt(2.0f));
  float s = 0, c = 0;
  GetSinCos(0.5f, &s, &c);
  // Exact equality holds only if the result equals the double-precision sine rounded to float.
  EXPECT_EQ(s, static_cast<float>(std::sin(0.5)));
  EXPECT_EQ(c, static_cast<float>(std::cos(0.5)));
}

// Text before the first digit or minus sign is skipped, and parsing ends at the first non-digit
// after it. With neither present the result is -1, while a minus without a digit right after it
// gives 0, as in "--5". Large values wrap at 32 bits: 4294967297 is 2^32 + 1 and gives 1.
TEST(NumberRoutines, ParseDecimalInt) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {
      {" 200 OK more", 200}, {"abc", -1},  {"", -1},        {"-", 0},   {"x-12y", -12},
      {"--5", 0},            {"007", 7},   {"4294967297", 1}, {"port:10001", 10001},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDecimalInt(c.text), c.value) << c.text;
}

TEST(NumberRoutines, FormatIntInRadix) {
  struct Case {
    int value;
    int radix;
    const char* text;
  } cases[] = {
      {255, 16, "ff"}, {-10, 10, "-10"}, {0, 10, "0"},  {5, 2, "101"},
      {35, 36, "z"},   {INT_MIN, 10, "-2147483648"}, {INT_MAX, 16, "7fffffff"},
      {12, 1, ""},     {12, 37, ""},  // no digits exist for these radixes
  };
  for (const Case& c : cases) {
    // The longest possible text is 32 binary digits with a sign and a NUL, 34 bytes, so 40 are
    // enough.
    char buffer[40];
    EXPECT_EQ(FormatIntInRadix(c.value, buffer, c.radix), buffer);
    EXPECT_STREQ(buffer, c.text) << c.value << " radix " << c.radix;
  }
}

// The bytes sit on both sides of each boundary: modes 0 and 1 accept 0x81 to 0x9F and 0xE0 to
// 0xFC, and mode 2 accepts everything from 0x80 up.
TEST(NumberRoutines, IsLeadByteByMode) {
  struct Case {
    unsigned char byte;
    int shiftJis;  // modes 0 and 1
    int anyHigh;   // mode 2
  } cases[] = {
      {0x41, 0, 0}, {0x7F, 0, 0}, {0x80, 0, 1}, {0x81, 1, 1}, {0x9F, 1, 1}, {0xA0, 0, 1},
      {0xDF, 0, 1}, {0xE0, 1, 1}, {0xFC, 1, 1}, {0xFD, 0, 1}, {0xFF, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsLeadByte(&c.byte, 0), c.shiftJis) << int(c.byte);
    EXPECT_EQ(IsLeadByte(&c.byte, 1), c.shiftJis) << int(c.byte);
    EXPECT_EQ(IsLeadByte(&c.byte, 2), c.anyHigh) << int(c.byte);
  }
}

}  // namespace
