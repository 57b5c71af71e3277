// Vectorised forms of the hottest kernel rows: whole rectangles of a 1:1
// draw (and the converting copy's common rows) on SSE2, the x86_64 baseline,
// or AVX2 where the processor has it, chosen at run time.
//
// Every function gives exactly the pixels of the scalar rows in
// BlendKernels32.h and BlendKernels16.h (the vector code computes the same
// integer arithmetic; row tails and pixels whose pair a key breaks go
// through the scalar kernels themselves). No byte outside the rectangle's
// destination pixels is read or written, and no source byte outside the
// source pixels the row takes (a shrink by two also reads the pixels between
// them), so views over locked or caller memory need no padding. Inside the
// rectangle a register holding skipped pixels (colour key, alpha 0) writes
// them back as they were.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/KernelContext.h"

// Instruction-set levels, lowest first.
enum VectorLevel : int {
  VectorLevelScalar = 0,  // the scalar kernels only
  VectorLevelSse2 = 1,
  VectorLevelAvx2 = 2,
};

// The highest level the processor runs.
int MachineVectorLevel();
// The level in use: the machine's, unless a test forced another.
int ActiveVectorLevel();
// Tests only: use `level` (clamped to the machine's) until called with -1.
void ForceVectorLevelForTests(int level);

// The rows, named by the kernel row they compute. "Keyed" variants skip
// source pixels equal to the key (the whole 32-bit or 16-bit value).
enum class VectorOp : uint8_t {
  Copy,        // N1, whole pixel (use with Keyed; unkeyed copies are block copies)
  Bright,      // N2 with the context's brightness
  Blend,       // A1 with W = p (brightness applied first when not white)
  Half,        // A2
  Cube,        // A3 (16-bit only)
  Signed,      // A4 (16-bit only; brightness applied first when not white)
  Add,         // D1 with W = p (brightness applied first when not white)
  AddFull,     // D2 (16-bit: pairs from the left edge, a key pixel breaks its pair)
  AddSat,      // D3 (32-bit only)
  Subtract,    // S1 with W = p (brightness applied first when not white)
  SubFull,     // S2 (16-bit: pairs as AddFull)
  SubSat,      // S3 (32-bit only)
  Multiply,    // M1 without weights (brightness applied first when not white)
  AlphaOver,   // alpha source, transparent flag on: a = 0 skipped, a = 255 the
               // whole-pixel copy, other a N3 with W = a (white, no graph)
  AlphaWeight, // alpha source, transparent flag off: N3 with W = a everywhere
};

// One rectangle: Dest and Source at its first pixel, pitches in bytes.
// 16-bit alpha sources have 4-byte pixels (colour in bits 0-15, alpha in
// byte 2); every other source has the destination's pixel size.
struct VectorFrame {
  uint8_t* Dest;
  ptrdiff_t DestPitch;
  const uint8_t* Source;
  ptrdiff_t SourcePitch;
  int W;
  int H;
  bool Keyed;
  uint32_t Key;
  const KernelContext* Kernel;  // p and brightness rows, the white test
};

// Draws the rectangle with the row on an XRGB8888 (VectorBlit32) or RGB565
// (VectorBlit16) destination and returns true; false, with nothing drawn,
// at the scalar level or for a row that has no vector form there.
bool VectorBlit32(VectorOp op, const VectorFrame& frame);
bool VectorBlit16(VectorOp op, const VectorFrame& frame);
// Whether the row has a vector form for the format (when a level is active).
inline bool VectorOpExists(VectorOp op, bool wide) {
  if (wide) return op != VectorOp::Cube && op != VectorOp::Signed;
  return op != VectorOp::AddSat && op != VectorOp::SubSat;
}

// A whole image through its run table (the codes of MEMIMG's RunTable, row
// after row): each opaque and translucent run through the row `op`, cut at
// the frame's width, transparent runs passed by without a read. For an
// alpha source on XRGB8888 pass AlphaOver: opaque runs are copied whole,
// translucent runs weighted by alpha. The frame's key is not used. False,
// with nothing drawn, at the scalar level or for a row without a run form
// (the 16-bit pair rows, the 16-bit alpha source).
bool VectorBlitRuns32(VectorOp op, const VectorFrame& frame, const uint8_t* codes);
bool VectorBlitRuns16(VectorOp op, const VectorFrame& frame, const uint8_t* codes);

// Many short rows drawn by one row op: the spans of a triangle. Each span's
// source holds N pixels side by side (the destination's size, or 4-byte
// pixels for a 16-bit alpha source); Keyed skips source pixels equal to the
// key. Rows as VectorBlit32/16 takes them, the pair rows excepted. False,
// with nothing drawn, at the scalar level or for a row without that form.
struct VectorSpan {
  uint8_t* Dest;
  const uint8_t* Source;
  int N;
};
bool VectorBlitSpans32(VectorOp op, const VectorSpan* spans, int count, bool keyed, uint32_t key,
                       const KernelContext& kernel);
bool VectorBlitSpans16(VectorOp op, const VectorSpan* spans, int count, bool keyed, uint32_t key,
                       const KernelContext& kernel);

// A flat colour over a rectangle (fills and flat triangle spans): `colour`
// plays the part of the source pixel of every pixel, with the kernel's
// brightness white (the caller has scaled the colour already). Rows Copy
// (the whole value stored), Blend (32-bit), Signed (16-bit), Add, Subtract
// and Multiply; false, with nothing
// drawn, at the scalar level or for another row.
bool VectorFill32(VectorOp op, uint8_t* dest, ptrdiff_t pitch, int w, int h, uint32_t colour,
                  const KernelContext& kernel);
bool VectorFill16(VectorOp op, uint8_t* dest, ptrdiff_t pitch, int w, int h, uint32_t colour,
                  const KernelContext& kernel);

// True when the two byte ranges do not overlap. The vector rows read a
// register of source pixels before writing any of them, so a draw of an
// image onto an overlapping part of itself stays with the scalar loops.
inline bool VectorRangesApart(const uint8_t* a, size_t aBytes, const uint8_t* b, size_t bBytes) {
  const uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return x + aBytes <= y || y + bBytes <= x;
}

// dest[i] = src[2 i] for n pixels of `bytes` (2 or 4) each: a shrink by
// two. Reads nothing past src[2 (n - 1)]. False at the scalar level.
bool VectorGatherEvery2(uint8_t* dest, const uint8_t* src, int n, int bytes);

// dest[i] = src[i / 2] for n pixels of `bytes` (2 or 4) each: an
// enlargement by two. Reads nothing past src[(n - 1) / 2]. False at the
// scalar level.
bool VectorGatherTwice(uint8_t* dest, const uint8_t* src, int n, int bytes);

// The converting copy's 565 <-> X8R8G8B8 rows, n pixels (byte 3 written as
// 0 for 565 to 8888). False at the scalar level, with nothing written.
bool VectorConvert565To8888(uint8_t* dest, const uint8_t* src, int n);
bool VectorConvert8888To565(uint8_t* dest, const uint8_t* src, int n);

// The converting copy's key-to-alpha rows, n pixels, the general loop's
// pixels: 565 to A1R5G5B5 (green cut to 5 bits; alpha 0 where the cut colour
// equals `key555`, bit 15 set elsewhere; `fill` ORed in), and X8R8G8B8 to
// A8R8G8B8 (alpha 0 where the colour equals that of `key8888`, 255
// elsewhere). False at the scalar level, with nothing written.
bool VectorKeyToAlpha565To1555(uint8_t* dest, const uint8_t* src, int n, uint32_t key555,
                               uint32_t fill);
bool VectorKeyToAlpha8888(uint8_t* dest, const uint8_t* src, int n, uint32_t key8888);
