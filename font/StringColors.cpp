// Colours of a string.
#include "font/StringColors.h"

#include "display/DrawState.h"
#include "render/ColorValues.h"

namespace {

// Splits the pixel value and scales each component by its own brightness byte. The integer
// division rounds down: 200 at brightness 128 gives 200 * 128 / 255 = 100, while brightness 255
// leaves it at 200.
uint32_t Scale(uint32_t value, uint32_t bright, uint32_t unusedBits, uint32_t* packed) {
  int red = 0, green = 0, blue = 0;
  SplitScreenColor(value, &red, &green, &blue);
  red = red * static_cast<int>((bright >> 16) & 0xFF) / 255;
  green = green * static_cast<int>((bright >> 8) & 0xFF) / 255;
  blue = blue * static_cast<int>(bright & 0xFF) / 255;
  *packed = 0xFF000000u | static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 |
            static_cast<uint32_t>(blue);
  return MakeScreenColorUnlocked(red, green, blue) & ~unusedBits;
}

}  // namespace

StringColors ScaleStringColors(uint32_t text, uint32_t edge) {
  const uint32_t bright = DrawState.DrawBright;
  // Black sets no component bits, so what remains in its pixel value are the bits no colour uses;
  // Scale clears them from both colours.
  const uint32_t unusedBits = MakeScreenColorUnlocked(0, 0, 0);
  StringColors colors{};
  colors.Text = Scale(text, bright, unusedBits, &colors.PackedText);
  colors.Edge = Scale(edge, bright, unusedBits, &colors.PackedEdge);
  return colors;
}
