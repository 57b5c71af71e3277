// Characters of a Shift-JIS (or Hangul) text as the glyph cache sees them:
// code list entries of one or two bytes, the character code that indexes a
// font's CharMap and the code the GDI glyph call takes.
#pragma once

#include <cstdint>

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
// The other order for a two-byte character: "あ" is 0x82A0.
inline unsigned GlyphCodeOf(const CodeListEntry& entry) {
  return entry.Bytes[1] != 0 ? (entry.Bytes[0] << 8 | entry.Bytes[1]) : entry.Bytes[0];
}
// The half-width and the full-width blank draw nothing and store nothing.
inline bool IsBlankCharacter(const CodeListEntry& entry) {
  return entry.Bytes[0] == 0x20 || (entry.Bytes[0] == 0x81 && entry.Bytes[1] == 0x40);
}

// Splits the first `length` bytes of `text` into at most `capacity` entries,
// two bytes for a lead byte of the charset index (a lead byte at the end
// still takes the byte after it, the terminator at most). The number of
// entries; *bytesUsed gets the bytes they took (may be length + 1).
int SplitTextToCodes(const char* text, int length, int charSetIndex, CodeListEntry* list,
                     int capacity, int* bytesUsed);
