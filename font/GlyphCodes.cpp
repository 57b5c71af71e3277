// Splitting a text into code list entries.
#include "font/GlyphCodes.h"


// Walks the bytes once, one entry per character. `length` decides where a character may start,
// `textBytes` whether its trail may be read: bytes 0x82 0xA0 with length 1 give one whole entry
// and *bytesUsed 2.
int SplitTextToCodes(const char* text, int length, int textBytes, int charSetIndex,
                     CodeListEntry* list, int capacity, int* bytesUsed) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  int position = 0;
  int count = 0;
  while (position < length && count < capacity) {
    CodeListEntry& entry = list[count++];
    entry = CodeListEntry{{bytes[position], 0, 0}};
    if (IsLeadByte(bytes + position, charSetIndex) == 1) {
      if (position + 1 < textBytes) entry.Bytes[1] = bytes[position + 1];
      position += 2;
    } else {
      position += 1;
    }
  }
  if (bytesUsed != nullptr) *bytesUsed = position;
  return count;
}
