// The text and edge colours of a string, scaled by the draw brightness.
#pragma once

#include <cstdint>

struct StringColors {
  uint32_t Text;  // pixel values of the screen format, without its unused bits
  uint32_t Edge;
  uint32_t PackedText;  // 0xFF, then the scaled red, green and blue bytes
  uint32_t PackedEdge;
};

// Each 8-bit component times the brightness's, over 255.
StringColors ScaleStringColors(uint32_t text, uint32_t edge);
