// Characters of a Shift-JIS (or Hangul) text as the glyph cache sees them:
// code list entries of one or two bytes, the character code that indexes a
// font's CharMap and the code the GDI glyph call takes.
#pragma once

#include <cstdint>

#include "core/StringRoutines.h"

// A character's byte or bytes followed by zero bytes.
struct CodeListEntry {
  uint8_t Bytes[3];
};

// Characters a code list holds, in the text engine and in CacheStringGlyphs.
constexpr int CodeListCapacity = 512;

// The first byte in the low 8 bits: "あ" (0x82 0xA0) is 0xA082.
inline uint16_t CharacterCodeOf(const CodeListEntry& entry) {
  return static_cast<uint16_t>(entry.Bytes[0] | entry.Bytes[1] << 8);
}
// The other order for a two-byte character: "あ" is 0x82A0. An entry is two
// bytes when it starts with a lead byte of the charset index, even when its
// trail is 0 (a lead byte at the end of a text gives 0x8200).
inline unsigned GlyphCodeOf(const CodeListEntry& entry, int charSetIndex) {
  return IsLeadByte(entry.Bytes, charSetIndex) == 1 ? (entry.Bytes[0] << 8 | entry.Bytes[1])
                                                     : entry.Bytes[0];
}
// The half-width and the full-width blank draw nothing and store nothing.
inline bool IsBlankCharacter(const CodeListEntry& entry) {
  return entry.Bytes[0] == 0x20 || (entry.Bytes[0] == 0x81 && entry.Bytes[1] == 0x40);
}

// Splits the first `length` bytes of `text` into at most `capacity` entries,
// two bytes for a lead byte of the charset index. A lead byte at the end
// still takes the byte after it when that lies among the `textBytes` the
// text holds, else 0: nothing past the text is read. The number of
// entries; *bytesUsed gets the bytes they took (may be length + 1).
int SplitTextToCodes(const char* text, int length, int textBytes, int charSetIndex,
                     CodeListEntry* list, int capacity, int* bytesUsed);
