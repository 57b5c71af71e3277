/*
 * Turns packed archive data back into its original bytes and complements buffers in place. A
 * nine-byte header gives both sizes and the escape byte that tells literals from commands; the
 * decoder then walks the code once, appending literals or copying earlier output, and carries the
 * last distance from one copy to the next. Damage ends in -1, possibly after part of the
 * destination has been written.
 */
#include "core/ArchiveDecompress.h"

#include <cstring>

namespace {

uint32_t ReadLittle32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// A back-reference is at best three code bytes (escape, code, length byte)
// for 8195 output bytes; a short one is two bytes for at most 35.
constexpr uint64_t LongestReference = 8195;
constexpr uint64_t LongestShortReference = 35;

}  // namespace

int ReadPackedDataHeader(const void* packed, size_t available, PackedDataHeader* header) {
  if (packed == nullptr || available < PackedDataHeaderSize) return -1;
  const auto* bytes = static_cast<const uint8_t*>(packed);
  header->UnpackedSize = ReadLittle32(bytes);
  header->PackedSize = ReadLittle32(bytes + 4);
  header->EscapeByte = bytes[8];
  if (header->PackedSize < PackedDataHeaderSize || header->PackedSize > available) return -1;
  return 0;
}

// Each whole group of three bytes counts as a longest reference and the remainder as one short
// one, which gives an upper bound: 7 code bytes yield 2 * 8195 + 35 = 16425.
uint64_t MaxUnpackedSizeFor(uint64_t codeBytes) {
  return codeBytes / 3 * LongestReference + LongestShortReference;
}

int64_t DecompressArchiveData(const void* packed, size_t available, void* destination,
                              size_t capacity) {
  PackedDataHeader header;
  if (ReadPackedDataHeader(packed, available, &header) != 0) return -1;
  // The size is widened from 32 bits, so even the largest one cannot be mistaken for -1.
  if (destination == nullptr) return header.UnpackedSize;
  const size_t unpacked = header.UnpackedSize;
  if (capacity < unpacked) return -1;

  const uint8_t escape = header.EscapeByte;
  const auto* code = static_cast<const uint8_t*>(packed) + PackedDataHeaderSize;
  const uint8_t* const codeEnd = static_cast<const uint8_t*>(packed) + header.PackedSize;
  auto* out = static_cast<uint8_t*>(destination);
  size_t produced = 0;
  size_t lastDistance = 0;  // 0: no back-reference yet

  while (code < codeEnd) {
    const uint8_t first = *code++;
    if (first != escape) {
      if (produced == unpacked) return -1;
      out[produced++] = first;
      continue;
    }
    if (code == codeEnd) return -1;
    unsigned command = *code++;
    if (command == escape) {
      if (produced == unpacked) return -1;
      out[produced++] = escape;
      continue;
    }
    // The escape value itself stands for a literal escape, so commands from
    // the escape upwards are stored one higher.
    if (command > escape) command -= 1;

    // With escape 0x10 a stored 0x2D becomes 0x2C: the upper bits give 5, bit 2 asks for a length
    // byte, and a 2 there adds 64, so 69 + 4 = 73 bytes are copied.
    size_t length = command >> 3;
    if (command & 4) {
      if (code == codeEnd) return -1;
      length += static_cast<size_t>(*code++) << 5;
    }
    length += 4;

    size_t distance;
    const unsigned fieldBytes = command & 3;
    if (fieldBytes == 3) {
      // Repeats the previous distance plus one; damage before any reference.
      if (lastDistance == 0) return -1;
      distance = lastDistance + 1;
    } else {
      const unsigned width = fieldBytes + 1;
      if (static_cast<size_t>(codeEnd - code) < width) return -1;
      size_t field = 0;
      for (unsigned i = 0; i < width; ++i) field |= static_cast<size_t>(code[i]) << (8 * i);
      code += width;
      distance = field + 1;
    }
    // produced never exceeds unpacked, so the subtraction cannot wrap.
    if (distance > produced || length > unpacked - produced) return -1;

    uint8_t* target = out + produced;
    const uint8_t* source = target - distance;
    // Distance 1 with length 5 must repeat the last byte five times, which memcpy does not promise
    // for overlapping ranges.
    if (distance >= length) {
      std::memcpy(target, source, length);
    } else {
      // Overlapping: each byte may be one this copy has just written.
      for (size_t i = 0; i < length; ++i) target[i] = source[i];
    }
    produced += length;
    lastDistance = distance;
  }
  if (produced != unpacked) return -1;
  return static_cast<int64_t>(unpacked);
}

// A second call restores the buffer. The words go through memcpy because the buffer may have any
// alignment.
void InvertBytes(void* buffer, size_t n) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint32_t word;
    std::memcpy(&word, bytes + i, 4);
    word = ~word;
    std::memcpy(bytes + i, &word, 4);
  }
  for (; i < n; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
}
