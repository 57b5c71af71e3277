// The drawing blocks of the triangle rasteriser: textured on 32-bit and on
// 16-bit images, and flat colour. The set-up has already refused what it
// must; each block picks its span loop once from the blend state.
#pragma once

#include <cstdint>
#include <type_traits>

#include "render/PixelAccess.h"
#include "render/TriangleScan.h"

struct MEMIMG;

struct TriangleCall {
  TriangleScan Scan;
  TriangleImages Images;
  const MEMIMG* Source;  // null for a flat triangle
  bool TransFlag;
  // The blend mode after the parameter rules: 0..4, never BlendAlpha with
  // p = 0 or 255 (255 arrives as BlendNone), never add or subtract with p = 0.
  int Mode;
  int Param;        // 0..255
  uint32_t Bright;  // 0x00RRGGBB
  bool White;       // the brightness's low 24 bits are 0xFFFFFF
};

void DrawTexturedTriangle32(const TriangleCall& call);
void DrawTexturedTriangle16(const TriangleCall& call);
// `flatColour` is a pixel value of the destination's format.
void DrawFlatTriangle32(const TriangleCall& call, uint32_t flatColour);
void DrawFlatTriangle16(const TriangleCall& call, uint32_t flatColour);

// Turns a condition of the call into a compile-time one: fn gets
// std::true_type or std::false_type, so each combination of conditions
// gets its own span loop with nothing of the draw state tested per pixel.
template <class Fn>
inline void WithCondition(bool condition, Fn fn) {
  if (condition) {
    fn(std::true_type{});
  } else {
    fn(std::false_type{});
  }
}
