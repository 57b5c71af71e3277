// libFuzzer target: a text as the glyph cache splits it into code list
// entries. The first byte picks the two-byte mode (Shift-JIS or the
// high-bit mode) and the list's capacity; the rest is the text, ended by
// its terminator. The entries must hold exactly the bytes they took, in
// order, never more entries than the capacity and never a read past the
// terminator; the prefix cut must end on a character's boundary.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/StringRoutines.h"
#include "font/GlyphCodes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const int mode = (data[0] & 1) != 0 ? 2 : 1;
  const int capacity = 1 + (data[0] >> 1) % CodeListCapacity;
  // A heap copy with its terminator, so that a read one byte further shows.
  std::vector<char> text(data + 1, data + size);
  text.push_back('\0');
  const int length = static_cast<int>(std::strlen(text.data()));

  std::vector<CodeListEntry> list(static_cast<size_t>(capacity));
  int used = -1;
  const int count = SplitTextToCodes(text.data(), length, length, mode, list.data(), capacity, &used);
  if (count < 0 || count > capacity || used < 0 || used > length + 1) std::abort();
  if (count < capacity && used < length) std::abort();  // stopped early

  std::string joined;
  for (int i = 0; i < count; ++i) {
    const CodeListEntry& entry = list[static_cast<size_t>(i)];
    joined += static_cast<char>(entry.Bytes[0]);
    const bool pair = IsLeadByte(entry.Bytes, mode) == 1;
    if (pair) joined += static_cast<char>(entry.Bytes[1]);
    if (entry.Bytes[2] != 0) std::abort();
    if (GlyphCodeOf(entry, mode) > 0xFFFF || CharacterCodeOf(entry) != (entry.Bytes[0] | entry.Bytes[1] << 8))
      std::abort();
  }
  if (static_cast<int>(joined.size()) != used || std::memcmp(joined.data(), text.data(), joined.size()) != 0)
    std::abort();

  // The prefix that fits a limit never splits a character.
  const size_t limit = static_cast<size_t>(capacity);
  const size_t prefix = CharacterPrefixLength(text.data(), limit, mode);
  if (prefix > limit || prefix > static_cast<size_t>(length)) std::abort();
  for (size_t at = 0; at < prefix;) {
    const auto* byte = reinterpret_cast<const unsigned char*>(text.data() + at);
    at += IsLeadByte(byte, mode) == 1 && byte[1] != 0 ? 2 : 1;
    if (at > prefix) std::abort();
  }
  return 0;
}
