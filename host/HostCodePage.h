// Text conversion at the host edge: the system speaks Shift-JIS (code page
// 932), Linux and SDL speak UTF-8.
#pragma once

#include <string>

// Invalid or unconvertible input becomes '?' so the edge never fails.
std::string Cp932ToUtf8(const std::string& text);
std::string Utf8ToCp932(const std::string& text);

// The same without repair: false for a byte that does not convert.
bool Cp932ToUtf8Strict(const std::string& text, std::string* utf8);
bool Utf8ToCp932Strict(const std::string& text, std::string* cp932);

// The platform's wide text (UTF-16) back to Shift-JIS; false, strictly, for
// anything code page 932 cannot hold. MultiByteToWideChar (HostKernel.h)
// goes the other way.
bool HostUtf16ToCp932(const std::u16string& utf16, std::string* cp932);

// The bytes as exactly one character of code page 932 or 949, a Unicode
// code point; false when they are anything else.
bool DecodeCodePageCharacter(unsigned codePage, const unsigned char* bytes, size_t count,
                             char32_t* character);

// Shift-JIS lead bytes, 0x81-0x9F and 0xE0-0xFC. The second byte of a pair
// may be 0x5C ('\'): it belongs to the character and is never a separator.
inline bool HostIsLeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}
