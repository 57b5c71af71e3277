// The pixel walks of the blits: how source pixels are read, skipped and
// handed to a kernel row, once the call has fixed everything else. Each walk
// is a template over the source kind, the skip test, the blend-factor graph
// and the row operations, so every combination gets its own loop.
//
// A row operation is called as op(d, s, g, a): d the destination pixel, s the
// source colour, g the graph weight (BlendGraphTable of the graph byte; 0
// without a graph), a the source alpha (255 for sources without alpha).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "render/BlendTables.h"
#include "render/StretchStep.h"

// ---- Source kinds ----

struct SourcePalette16 {  // 8-bit indices into RGB565 entries
  static constexpr int Bytes = 1;
  const uint16_t* Palette;
  uint32_t Colour(const uint8_t* p) const { return Palette[*p]; }
  uint32_t KeyValue(const uint8_t* p) const { return *p; }
  uint32_t Alpha(const uint8_t*) const { return 255; }
};

struct SourcePalette32 {  // 8-bit indices into 0x00RRGGBB entries
  static constexpr int Bytes = 1;
  const uint32_t* Palette;
  uint32_t Colour(const uint8_t* p) const { return Palette[*p]; }
  uint32_t KeyValue(const uint8_t* p) const { return *p; }
  uint32_t Alpha(const uint8_t*) const { return 255; }
};

struct SourceDirect16 {
  static constexpr int Bytes = 2;
  uint32_t Colour(const uint8_t* p) const { return *reinterpret_cast<const uint16_t*>(p); }
  uint32_t KeyValue(const uint8_t* p) const { return Colour(p); }
  uint32_t Alpha(const uint8_t*) const { return 255; }
};

struct SourceDirect16Alpha {  // RGB565 colour in bits 0-15, alpha in byte 2
  static constexpr int Bytes = 4;
  uint32_t Colour(const uint8_t* p) const {
    return *reinterpret_cast<const uint32_t*>(p) & 0xFFFFu;
  }
  uint32_t KeyValue(const uint8_t* p) const { return *reinterpret_cast<const uint32_t*>(p); }
  uint32_t Alpha(const uint8_t* p) const {
    return (*reinterpret_cast<const uint32_t*>(p) >> 16) & 0xFFu;
  }
};

struct SourceDirect32 {  // the whole 32-bit value; alpha in byte 3 when present
  static constexpr int Bytes = 4;
  uint32_t Colour(const uint8_t* p) const { return *reinterpret_cast<const uint32_t*>(p); }
  uint32_t KeyValue(const uint8_t* p) const { return Colour(p); }
  uint32_t Alpha(const uint8_t* p) const { return Colour(p) >> 24; }
};

enum class BlitSourceKind { Palette, Direct, DirectAlpha };

// Once per call: draw(alphaSource, src) with the reader for the kind and the
// destination width; alphaSource is a std::bool_constant.
template <bool Wide, class Draw>
void WithSource(BlitSourceKind kind, const void* palette, Draw&& draw) {
  using Palette = std::conditional_t<Wide, SourcePalette32, SourcePalette16>;
  using Direct = std::conditional_t<Wide, SourceDirect32, SourceDirect16>;
  using DirectAlpha = std::conditional_t<Wide, SourceDirect32, SourceDirect16Alpha>;
  using PaletteEntry = std::conditional_t<Wide, uint32_t, uint16_t>;
  switch (kind) {
    case BlitSourceKind::Palette:
      draw(std::false_type{}, Palette{static_cast<const PaletteEntry*>(palette)});
      break;
    case BlitSourceKind::Direct:
      draw(std::false_type{}, Direct{});
      break;
    case BlitSourceKind::DirectAlpha:
      draw(std::true_type{}, DirectAlpha{});
      break;
  }
}

// ---- Per-pixel skip ----

enum class PixelSkip {
  None,   // every pixel drawn; an alpha source weights each by its alpha
  Key,    // pixels whose key value equals the colour key are left alone
  Alpha,  // alpha 0 left alone, alpha 255 drawn by the opaque row
};

// One pixel through the skip test and the row (or the opaque row).
template <PixelSkip Skip, class Src, class Dst, class Row, class Opaque>
inline void DrawSourcePixel(Dst* d, const Src& src, const uint8_t* sp, uint32_t g, uint32_t key,
                            const Row& row, const Opaque& opaque) {
  if (Skip == PixelSkip::Key) {
    if (src.KeyValue(sp) == key) return;
    row(d, src.Colour(sp), g, 255u);
  } else if (Skip == PixelSkip::Alpha) {
    uint32_t a = src.Alpha(sp);
    if (a == 0) return;
    if (a == 255) {
      opaque(d, src.Colour(sp), g, 255u);
    } else {
      row(d, src.Colour(sp), g, a);
    }
  } else {
    row(d, src.Colour(sp), g, src.Alpha(sp));
  }
}

template <bool Graph>
inline uint32_t GraphWeight(const uint8_t* gp) {
  return Graph ? BlendGraphTable[*gp] : 0u;
}

// A rectangle of w x h destination pixels and the matching source and graph
// start pointers and pitches.
struct BlitFrame {
  uint8_t* Dest;
  ptrdiff_t DestPitch;
  const uint8_t* Source;
  ptrdiff_t SourcePitch;
  const uint8_t* Graph;  // null without a graph
  ptrdiff_t GraphPitch;
  int W;
  int H;
  uint32_t Key;
};

// Left to right, top to bottom, every pixel through the skip test.
template <class Dst, PixelSkip Skip, bool Graph, class Src, class Row, class Opaque>
void WalkPixels(const BlitFrame& f, const Src& src, const Row& row, const Opaque& opaque) {
  uint8_t* drow = f.Dest;
  const uint8_t* srow = f.Source;
  const uint8_t* grow = f.Graph;
  for (int y = 0; y < f.H; ++y) {
    Dst* d = reinterpret_cast<Dst*>(drow);
    for (int x = 0; x < f.W; ++x) {
      DrawSourcePixel<Skip>(d + x, src, srow + static_cast<ptrdiff_t>(x) * Src::Bytes,
                            GraphWeight<Graph>(Graph ? grow + x : nullptr), f.Key, row, opaque);
    }
    drow += f.DestPitch;
    srow += f.SourcePitch;
    if (Graph) grow += f.GraphPitch;
  }
}

// The run-table walk: transparent runs are stepped over; for an alpha
// source opaque runs take the opaque row and translucent runs the row with
// the alpha, otherwise both take the row. The colour key is never compared.
// A run longer than what is left of the row is cut short.
template <class Dst, bool AlphaSource, bool Graph, class Src, class Row, class Opaque>
void WalkRunTable(const BlitFrame& f, const uint8_t* codes, const Src& src, const Row& row,
                  const Opaque& opaque) {
  uint8_t* drow = f.Dest;
  const uint8_t* srow = f.Source;
  const uint8_t* grow = f.Graph;
  for (int y = 0; y < f.H; ++y) {
    Dst* d = reinterpret_cast<Dst*>(drow);
    int x = 0;
    for (;;) {
      uint8_t code = *codes++;
      int kind = code >> 6;
      if (kind == 3) break;
      int n = (code & 0x3F) + 1;
      if (n > f.W - x) n = f.W - x;
      if (kind != 0) {
        for (int end = x + n; x < end; ++x) {
          const uint8_t* sp = srow + static_cast<ptrdiff_t>(x) * Src::Bytes;
          uint32_t g = GraphWeight<Graph>(Graph ? grow + x : nullptr);
          if (AlphaSource && kind == 1) {
            opaque(d + x, src.Colour(sp), g, 255u);
          } else {
            row(d + x, src.Colour(sp), g, src.Alpha(sp));
          }
        }
      } else {
        x += n;
      }
    }
    drow += f.DestPitch;
    srow += f.SourcePitch;
    if (Graph) grow += f.GraphPitch;
  }
}

// ---- The stretched walk ----

struct StretchFrame {
  uint8_t* Dest;  // first drawn pixel
  ptrdiff_t DestPitch;
  const uint8_t* Source;       // source pixel of the first drawn pixel
  ptrdiff_t SourceColumnStep;  // + or - the source pixel size (mirrored)
  ptrdiff_t SourceRowStep;     // + or - the source pitch
  const uint8_t* Graph;        // null without a graph
  ptrdiff_t GraphColumnStep;
  ptrdiff_t GraphRowStep;
  int W;  // clipped width and height
  int H;
  uint32_t StepX;
  uint32_t StepY;
  int32_t AccX;  // accumulators at the first drawn column and row
  int32_t AccY;
  uint32_t Key;
};

// ch rows of cw pixels; the accumulators pick the source pixel of each. The
// fast loops stop their advance at 0 (StretchStep.h). Nothing is read past
// the last pixel of a row or the last row.
template <class Dst, PixelSkip Skip, bool Graph, bool Fast, class Src, class Row, class Opaque>
void WalkStretched(const StretchFrame& f, const Src& src, const Row& row, const Opaque& opaque) {
  uint8_t* drow = f.Dest;
  const uint8_t* srow = f.Source;
  const uint8_t* grow = f.Graph;
  int32_t accY = f.AccY;
  for (int y = 0;;) {
    Dst* d = reinterpret_cast<Dst*>(drow);
    const uint8_t* sp = srow;
    const uint8_t* gp = grow;
    int32_t acc = f.AccX;
    for (int x = 0;;) {
      DrawSourcePixel<Skip>(d + x, src, sp, GraphWeight<Graph>(gp), f.Key, row, opaque);
      if (++x == f.W) break;
      int32_t moves = AdvanceStretchAxis<Fast>(&acc, f.StepX);
      sp += moves * f.SourceColumnStep;
      if (Graph) gp += moves * f.GraphColumnStep;
    }
    if (++y == f.H) break;
    drow += f.DestPitch;
    int32_t moves = AdvanceStretchAxis<Fast>(&accY, f.StepY);
    srow += moves * f.SourceRowStep;
    if (Graph) grow += moves * f.GraphRowStep;
  }
}
