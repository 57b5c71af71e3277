// Vector rows of the rasteriser's run path, on SSE2 or AVX2 as the
// renderer's rows choose per call (ActiveVectorLevel). Each gives exactly
// the pixels of the shader's per-pixel rules for its formats (HostRaster.h);
// each returns false, with nothing written, at the scalar level.
#pragma once

#include <cstddef>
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

// Each function draws `rows` rows of `count` pixels, the rows `outPitch`
// bytes apart in the target and `inPitch` in the texture.
//
// Texels written over the target's pixels: their colour (each channel
// multiplied by `modulate`'s, rounded, unless it is null; 0xRRGGBB
// channels), where the test (unless null) passes on their alpha. Any of the
// texel formats onto either target.
bool CopyTexelRows(RowTexels texels, RowPixels pixels, uint8_t* out, ptrdiff_t outPitch,
                   const uint8_t* in, ptrdiff_t inPitch, int count, int rows, const RowTest* test,
                   const uint32_t* modulate);
// Texels blended over the target by their alpha (SRCALPHA, INVSRCALPHA),
// their colour first multiplied by `modulate`'s unless it is null (0xRRGGBB
// channels). Argb8888 and Argb4444 onto either target.
bool OverTexelRows(RowTexels texels, RowPixels pixels, uint8_t* out, ptrdiff_t outPitch,
                   const uint8_t* in, ptrdiff_t inPitch, int count, int rows,
                   const uint32_t* modulate);
// 32-bit words copied, each masked by `keep` and `fill` set.
bool KeepRows(uint8_t* out, ptrdiff_t outPitch, const uint8_t* in, ptrdiff_t inPitch, int count,
              int rows, uint32_t keep, uint32_t fill);
// One colour (0xAARRGGBB) blended over the pixels by its alpha.
bool OverColorRows(RowPixels pixels, uint8_t* out, ptrdiff_t outPitch, int count, int rows,
                   uint32_t argb);

}  // namespace hostraster
