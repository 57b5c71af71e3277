// One pixel read or written at any alignment: rows of locked or caller
// memory, and texels, need not be aligned for their width.
#pragma once

#include <cstdint>
#include <cstring>

inline uint32_t LoadPixel16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t LoadPixel32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void StorePixel16(uint8_t* p, uint32_t value) {
  const uint16_t v = static_cast<uint16_t>(value);
  std::memcpy(p, &v, 2);
}
inline void StorePixel32(uint8_t* p, uint32_t value) { std::memcpy(p, &value, 4); }
