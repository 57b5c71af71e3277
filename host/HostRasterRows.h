// Vector rows of the rasteriser's run path, on SSE2 or AVX2 as the
// renderer's rows choose per call (ActiveVectorLevel). Each gives exactly
// the pixels of the shader's per-pixel rules for its formats (HostRaster.h);
// each returns false, with nothing written, at the scalar level.
#pragma once

#include <cstdint>

namespace hostraster {

// The texel formats the rows read, and the target formats they write.
enum class RowTexels : uint8_t { None, Argb8888, Argb4444, Argb1555, Xrgb1555 };
enum class RowPixels : uint8_t { None, Xrgb8888, Rgb565 };

// The alpha test as three answers: whether alpha below, equal to and above
// the reference passes.
struct RowTest {
  bool Less, Equal, Greater;
  uint32_t Reference;
};

// `count` texels written over the target's pixels: their colour (each
// channel multiplied by `modulate`'s, rounded, unless it is null; 0xRRGGBB
// channels), where the test (unless null) passes on their alpha. Any of the
// texel formats onto either target.
bool CopyRow(RowTexels texels, RowPixels pixels, uint8_t* out, const uint8_t* in, int count,
             const RowTest* test, const uint32_t* modulate);
// `count` texels blended over the target by their alpha (SRCALPHA,
// INVSRCALPHA), their colour first multiplied by `modulate`'s unless it is
// null (0xRRGGBB channels). Argb8888 and Argb4444 onto either target.
bool OverRow(RowTexels texels, RowPixels pixels, uint8_t* out, const uint8_t* in, int count,
             const uint32_t* modulate);
// One colour (0xAARRGGBB) blended over `count` pixels by its alpha.
bool OverColorRow(RowPixels pixels, uint8_t* out, int count, uint32_t argb);

}  // namespace hostraster
