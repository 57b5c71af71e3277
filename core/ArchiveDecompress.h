// The archive's LZ coding and its bitwise inversion. The decoder works on
// outside data: it is bounded by the packed bytes it is given, by the
// destination's capacity and by the output already produced.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t PackedDataHeaderSize = 9;

struct PackedDataHeader {
  uint32_t UnpackedSize;
  uint32_t PackedSize;  // header included
  uint8_t EscapeByte;
};

// 0, or -1 when fewer than nine bytes are available or the packed size is
// smaller than the header or larger than the bytes available.
int ReadPackedDataHeader(const void* packed, size_t available, PackedDataHeader* header);

// The most bytes that packed code of this many bytes can produce; a header
// that claims more is damaged, and nothing is allocated for it.
uint64_t MaxUnpackedSizeFor(uint64_t codeBytes);

// Decodes packed data (header and code; `available` bytes readable). With a
// null destination returns the unpacked size from the header at once.
// Returns the unpacked size, or -1 for damaged data: a header that does not
// fit, a destination smaller than the unpacked size, code that ends inside an
// escape sequence, a back-reference reaching before the output start or past
// the unpacked size, a repeated distance before any back-reference, or output
// that ends short of the unpacked size.
int64_t DecompressArchiveData(const void* packed, size_t available, void* destination,
                              size_t capacity);

// Replaces every byte by its complement.
void InvertBytes(void* buffer, size_t n);
