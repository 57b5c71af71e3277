// Vector rows of the rasteriser's run path, on SSE2 or AVX2 as the
// renderer's rows choose per call (ActiveVectorLevel). Each gives exactly
// the pixels of the shader's per-pixel rules for its formats; each returns
// false, with nothing written, at the scalar level.
#pragma once

#include <cstdint>

namespace hostraster {

// `count` texels blended over the target by their alpha (SRCALPHA,
// INVSRCALPHA): A8R8G8B8 texels onto X8R8G8B8 pixels, and A4R4G4B4 texels
// onto R5G6B5 pixels.
bool OverRowArgb8888OnXrgb8888(uint8_t* out, const uint8_t* texels, int count);
bool OverRowArgb4444OnRgb565(uint8_t* out, const uint8_t* texels, int count);

}  // namespace hostraster
