// The presenter's rows into a window surface, which only the display reads:
// stores that bypass the caches spare a read of every line and leave the
// frame's own lines cached. The caller fences (HostFenceWindowRows) after
// its rows. Only host/ includes this.
#pragma once

#include <cstddef>
#include <cstdint>

// `bytes` bytes as they are.
void HostCopyWindowRow(uint8_t* out, const uint8_t* in, size_t bytes);

// `count` 5:6:5 pixels widened into X8R8G8B8 with the top byte 0xFF, each
// channel to the value SDL's own conversion gives, so that a 16-bit frame
// looks as it did through SDL's renderer.
void HostWidenRgb565Row(uint32_t* out, const uint16_t* in, size_t count);

// After the rows: the streamed stores reach memory before the surface is shown.
void HostFenceWindowRows();
