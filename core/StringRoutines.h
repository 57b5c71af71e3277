// The library's own string, memory and number routines. Texts are
// NUL-terminated Shift-JIS. Comparisons return 0 equal, 1 different.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Bounded formatting: output is cut at bufferSize - 1 bytes on a character
// boundary (never half a two-byte character) and always terminated.
// FormatStringV returns the formatter's full count; FormatString returns 0.
int FormatStringV(char* buffer, size_t bufferSize, const char* format, va_list args);
int FormatString(char* buffer, size_t bufferSize, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

void CopyString(char* destination, const char* source);
void AppendString(char* destination, const char* source);
const char* FindSubString(const char* text, const char* pattern);
const char* FindFirstByte(const char* text, int byte);
const char* FindLastByte(const char* text, int byte);
int CompareStrings(const char* a, const char* b);
void UpperCaseString(char* text);
int CompareStringPrefix(const char* a, const char* b, int n);

void FillBytes(void* destination, int value, size_t n);
int CompareBytes(const void* a, const void* b, size_t n);
void* CopyBytes(void* destination, const void* source, size_t n);  // overlap-safe
void MoveBytes(void* destination, const void* source, size_t n);

void GetSinCos(float angle, float* sine, float* cosine);
int AbsInt(int value);
float AbsFloat(float value);
int FloatToInt(float value);
int DoubleToInt(double value);
int64_t DoubleToInt64(double value);
float SqrtFloat(float value);
int ParseDecimalInt(const char* text);
char* FormatIntInRadix(int value, char* buffer, int radix);

// 1 when the byte begins a two-byte character. Mode 2: any byte of 0x80 or
// more; any other mode: the Shift-JIS lead bytes 0x81-0x9F and 0xE0-0xFC.
int IsLeadByte(const unsigned char* byte, int twoByteMode);
// The length of the longest prefix of `text`, at most `limit` bytes, that
// ends on a character boundary by IsLeadByte's rule; a lead byte just before
// the terminator stands alone.
size_t CharacterPrefixLength(const char* text, size_t limit, int twoByteMode);
