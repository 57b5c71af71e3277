// Scan conversion of one triangle: the set-up in signed 14.18 fixed point
// (one pixel = 0x40000) and the walk of its rows and clipped spans. The
// fixed-point values are held in uint32_t so that their wrap-around is
// defined; they are read as signed wherever a sign matters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZkTypes.h"
#include "render/TriangleSetup.h"

constexpr uint32_t TriangleFixedOne = 0x40000;
constexpr int TriangleFixedBits = 18;

// Integer part of a 14.18 value, truncated toward zero (so anything between
// -1.0 and 1.0 gives 0).
inline int32_t TriangleIntPart(uint32_t value) {
  return static_cast<int32_t>(value) / static_cast<int32_t>(TriangleFixedOne);
}

// One straight piece of a left or right edge.
struct TriangleEdge {
  uint32_t X;     // 14.18 position on the current row
  uint32_t Step;  // added per row
  uint32_t Rows;  // rows left on this piece, at least 1 when set up
};

struct TriangleSide {
  TriangleEdge Current;
  TriangleEdge Second;  // used once Current runs out, unless OnLast
  bool OnLast;
};

// Everything the walk and the texel mapping need; nothing survives a call.
struct TriangleScan {
  int32_t XRef;  // anchor: the pixel of the leftmost corner
  int32_t YRef;
  uint32_t URef;  // its texel, 14.18
  uint32_t VRef;
  uint32_t DuDx;  // texel change per destination step, 14.18
  uint32_t DuDy;
  uint32_t DvDx;
  uint32_t DvDy;
  int32_t FirstRow;   // integer part of the top corner's row
  int32_t MiddleRow;  // the row the left side restarts at on its second piece
  TriangleSide Left;
  TriangleSide Right;
};

// Sorts the corners and sets up the gradients and both sides. False for a
// degenerate triangle (all three corners on one line).
bool SetupTriangleScan(const TriangleVertex* vertices, TriangleScan* scan);

// Texel position (14.18) of destination pixel (x, y); wraps like the rest.
inline void TriangleTexelAt(const TriangleScan& scan, int32_t x, int32_t y, uint32_t* u,
                            uint32_t* v) {
  const uint32_t dx = static_cast<uint32_t>(x) - static_cast<uint32_t>(scan.XRef);
  const uint32_t dy = static_cast<uint32_t>(y) - static_cast<uint32_t>(scan.YRef);
  *u = dx * scan.DuDx + dy * scan.DuDy + scan.URef;
  *v = dx * scan.DvDx + dy * scan.DvDy + scan.VRef;
}

// Calls span(row, xl, xr) for every row of the triangle from the top, clip
// area or not; xl and xr are the span's ends, both meant to be drawn.
template <class Span>
inline void WalkTriangleRows(const TriangleScan& scan, Span span) {
  TriangleEdge left = scan.Left.Current;
  TriangleEdge right = scan.Right.Current;
  bool leftOnLast = scan.Left.OnLast;
  bool rightOnLast = scan.Right.OnLast;
  int32_t row = scan.FirstRow;
  for (;;) {
    span(row, TriangleIntPart(left.X), TriangleIntPart(right.X));
    right.X += right.Step;
    left.X += left.Step;
    row = static_cast<int32_t>(static_cast<uint32_t>(row) + 1u);
    --left.Rows;
    --right.Rows;
    if (left.Rows == 0) {
      if (leftOnLast) return;
      left = scan.Left.Second;
      leftOnLast = true;
      // Restarting at the middle corner's row draws that row twice when the
      // top corner lay above row 0 (truncation toward zero).
      row = scan.MiddleRow;
    }
    if (right.Rows == 0) {
      if (rightOnLast) return;
      right = scan.Right.Second;
      rightOnLast = true;
    }
  }
}

// The part of one span inside the clip area: its first column, its pixel
// count and the texel position of its first pixel.
struct TriangleSpan {
  int32_t X;
  int32_t Count;
  uint32_t U;
  uint32_t V;
};

// Clips the span xl..xr (inclusive) of `row` to `clip` (right and bottom
// exclusive). False when nothing of it is to be drawn. The texel start is
// taken at the clipped start, so a span cut at the left edge starts with the
// texel of that edge.
inline bool ClipTriangleSpan(const TriangleScan& scan, const RECT& clip, int32_t row, int32_t xl,
                             int32_t xr, TriangleSpan* out) {
  if (row < clip.top || row >= clip.bottom) return false;
  uint32_t count = static_cast<uint32_t>(xr) - static_cast<uint32_t>(xl);
  if (xl < clip.left) {
    count -= static_cast<uint32_t>(clip.left) - static_cast<uint32_t>(xl);
    xl = clip.left;
  }
  count += 1;
  if (xl >= clip.right || static_cast<int32_t>(count) <= 0) return false;
  TriangleTexelAt(scan, xl, row, &out->U, &out->V);
  // The walk stops at the clip area's right edge as well.
  const uint32_t room = static_cast<uint32_t>(clip.right) - static_cast<uint32_t>(xl);
  out->X = xl;
  out->Count = static_cast<int32_t>(count < room ? count : room);
  return true;
}

// The image constants of one call, read once.
struct TriangleImages {
  uint8_t* DestPixels;
  ptrdiff_t DestPitch;
  int DestBytes;  // 2 or 4
  RECT Clip;
  const uint8_t* SourcePixels;  // null for a flat triangle
  ptrdiff_t SourcePitch;
  int SourceBytes;          // 1 palette, 2 RGB565, 4 XRGB8888 or RGB565 with alpha
  uint32_t SourceWidthFixed;   // Width x 0x40000, for the outside test
  uint32_t SourceHeightFixed;  // Height x 0x40000
  const uint8_t* GraphPixels;  // null without a blend-factor graph
  ptrdiff_t GraphPitch;
};

// Runs pixel(dest, texel, graphByte) for every covered destination pixel
// whose texel lies inside the source; with WithGraph, graphByte is the
// blend-factor graph's byte at the same texel (else null). Texel positions
// taken as unsigned are compared with the source size, so a negative one is
// outside and no read leaves the source.
template <bool WithGraph, class Pixel>
inline void DrawTexturedTriangleSpans(const TriangleScan& scan, const TriangleImages& images,
                                      Pixel pixel) {
  WalkTriangleRows(scan, [&](int32_t row, int32_t xl, int32_t xr) {
    TriangleSpan span;
    if (!ClipTriangleSpan(scan, images.Clip, row, xl, xr, &span)) return;
    uint8_t* dest = images.DestPixels + static_cast<ptrdiff_t>(span.X) * images.DestBytes +
                    static_cast<ptrdiff_t>(row) * images.DestPitch;
    uint32_t u = span.U;
    uint32_t v = span.V;
    for (int32_t i = 0; i < span.Count; ++i) {
      if (u < images.SourceWidthFixed && v < images.SourceHeightFixed) {
        const ptrdiff_t tx = static_cast<ptrdiff_t>(u >> TriangleFixedBits);
        const ptrdiff_t ty = static_cast<ptrdiff_t>(v >> TriangleFixedBits);
        const uint8_t* texel = images.SourcePixels + tx * images.SourceBytes +
                               ty * images.SourcePitch;
        const uint8_t* graph = nullptr;
        if constexpr (WithGraph) graph = images.GraphPixels + tx + ty * images.GraphPitch;
        pixel(dest, texel, graph);
      }
      u += scan.DuDx;
      v += scan.DvDx;
      dest += images.DestBytes;
    }
  });
}

// Runs pixel(dest) for every covered destination pixel.
template <class Pixel>
inline void DrawFlatTriangleSpans(const TriangleScan& scan, const TriangleImages& images,
                                  Pixel pixel) {
  WalkTriangleRows(scan, [&](int32_t row, int32_t xl, int32_t xr) {
    TriangleSpan span;
    if (!ClipTriangleSpan(scan, images.Clip, row, xl, xr, &span)) return;
    uint8_t* dest = images.DestPixels + static_cast<ptrdiff_t>(span.X) * images.DestBytes +
                    static_cast<ptrdiff_t>(row) * images.DestPitch;
    for (int32_t i = 0; i < span.Count; ++i) {
      pixel(dest);
      dest += images.DestBytes;
    }
  });
}
