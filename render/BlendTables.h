// The lookup tables the per-pixel kernels use in place of multiplications and
// divisions, and the flag that picks their packed-byte forms.
#pragma once

#include <cstdint>

// [i][s][d], each 0..63: (i*s + (63-i)*d) / 63, the mix of two channel values
// of up to 6 bits with source weight i/63.
extern uint8_t BlendCubeTable[64][64][64];
// [a][x], each 0..255: (a*x) >> 8. Note [255][x] = x - 1 for x >= 1.
extern int32_t ScaleTable[256][256];
// [a][d + 256] for d = -255..255: a*d/255 truncated toward zero, so
// [255][d + 256] = d. Index 0 of each row is never written and stays 0.
extern int32_t SignedScaleTable[256][512];
// [v]: the weight 0..255 a blend-factor-graph pixel of value v gives the source.
extern uint8_t BlendGraphTable[256];

// 1 when the 32-bit kernels take their packed-byte forms (the full-strength
// add and subtract); set from the processor at DirectDraw start-up.
extern int MmxFlag;

// The DirectDraw start-up's two steps: MmxFlag from the processor (after the
// display mode is set), then the three fixed tables in the order
// SignedScaleTable, ScaleTable, BlendCubeTable (after start-up succeeded).
// Both may run again after a DirectDraw end; the values never change.
void SetMmxFlagFromProcessor();
void BuildFixedBlendTables();

// Tests only: -1 (the default) lets SetMmxFlagFromProcessor read the
// processor; 0 or 1 is used in its place, so the plain forms stay reachable
// on machines that all have MMX.
void OverrideMmxFlagForTests(int value);

// Rebuilds BlendGraphTable for a border parameter p and border range r (both
// clamped to 0..255): p moves the threshold through the graph values, r sets
// how soft the edge is (p = 128, r = 255 gives the identity). The graph
// record is not used. 0.
int MakeBlendGraphTable(const void* graphRecord, int borderParam, int borderRange);
