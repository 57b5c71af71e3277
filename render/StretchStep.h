// Nearest-neighbour stepping of the stretched blit along one axis (columns
// and rows step alike). A 16.16 accumulator counts destination pixels per
// source pixel; each destination pixel takes exactly one source pixel.
#pragma once

#include <cstdint>

// Sizes from 32,768 up would overflow the 16.16 products.
constexpr int64_t StretchMaxLength = 32767;

struct StretchAxis {
  uint32_t Step;  // destination pixels per source pixel, 16.16
  int32_t Start;  // source index of the first drawn pixel, in walking order
  int32_t Acc;    // accumulator at the first drawn pixel, 1..Step
};

// `length` is the destination length before clipping (1..StretchMaxLength),
// `sourceLength` the source's (at least 1), `skipped` the destination pixels
// clipped away at the start edge (0..length). False when the step comes out
// 0 (a source more than 65,536 times as long as the destination).
inline bool SetupStretchAxis(int32_t length, int32_t sourceLength, int32_t skipped,
                             StretchAxis* axis) {
  if (length < 1 || length > StretchMaxLength || sourceLength < 1 || skipped < 0 ||
      skipped > length) {
    return false;
  }
  uint32_t step = (static_cast<uint32_t>(length) << 16) / static_cast<uint32_t>(sourceLength);
  if (step == 0) return false;
  // Both fit in 31 bits: length < 2^15.
  int32_t skippedFixed = skipped * 65536;
  int32_t signedStep = static_cast<int32_t>(step);
  axis->Step = step;
  axis->Start = skippedFixed / signedStep;
  axis->Acc = signedStep - skippedFixed % signedStep;
  return true;
}

// After a destination pixel (or row): how many source pixels (or rows) to
// move on. The general loops advance until the accumulator is above 0; the
// fast loops (plain copy, full-strength subtract) stop at 0 already, which
// takes one source pixel less where a shrink lands exactly on 0.
template <bool Fast>
inline int32_t AdvanceStretchAxis(int32_t* acc, uint32_t step) {
  int32_t a = *acc - 65536;
  int32_t moves = 0;
  if (a <= 0) {
    int32_t s = static_cast<int32_t>(step);
    do {
      ++moves;
      a += s;
    } while (Fast ? a < 0 : a <= 0);
  }
  *acc = a;
  return moves;
}
