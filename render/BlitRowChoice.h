// Which kernel row a drawing call applies, decided once per call from the
// blend state and the kind of source. The blits, the fills and the lines
// share the common rules and differ only in the special rows they offer.
#pragma once

#include <cstdint>

enum class KernelRow : uint8_t {
  Z0,  // nothing drawn
  N1,
  N2,
  N3,
  A1,
  A2,
  A3,
  A4,
  D1,
  D2,
  D3,
  S1,
  S2,
  S3,
  M1,
};

// The routine asking: each offers its own special rows.
enum class RowRoutine : uint8_t {
  BlitPerPixel,  // 1:1 blit, pixel walk: half, cube, add-full, subtract-full
  BlitRunTable,  // 1:1 blit, run-table walk: none of them
  Stretch,       // stretched blit: subtract-full only
  Flat,          // fills and lines: none of them
};

struct RowQuery {
  int Mode;                 // the DrawState blend mode, unchecked
  int Param;                // p, 0..255
  bool Graph;               // a blend-factor graph weights the pixel
  bool Alpha;               // the source alpha weights the pixel
  bool SourceWithoutAlpha;  // palette source, or direct without UseAlphaFlag
  bool White;               // brightness low 24 bits are 0xFFFFFF
  bool Mmx;                 // MmxFlag is 1
  bool Wide;                // XRGB8888 destination (else RGB565)
  RowRoutine Routine;
};

inline KernelRow ChooseKernelRow(const RowQuery& q) {
  const bool weighted = q.Graph || q.Alpha;
  const bool plain = !q.Graph && q.White && q.SourceWithoutAlpha;  // the special rows' case
  int mode = q.Mode;
  if (mode == 1 && q.Param == 255) mode = 0;  // full-strength alpha is a plain draw
  switch (mode) {
    case 0:
      if (weighted) return KernelRow::N3;
      return q.White ? KernelRow::N1 : KernelRow::N2;
    case 1:
      if (q.Param == 0) return KernelRow::Z0;
      if (q.Wide) {
        if (q.Routine == RowRoutine::BlitPerPixel && q.Param == 128 && plain) return KernelRow::A2;
        return KernelRow::A1;
      }
      if (weighted) return KernelRow::A1;
      if (q.Routine == RowRoutine::BlitPerPixel && plain) {
        return q.Param == 128 ? KernelRow::A2 : KernelRow::A3;
      }
      return KernelRow::A4;
    case 2:
      if (q.Param == 0) return KernelRow::Z0;
      if (q.Routine == RowRoutine::BlitPerPixel && q.Param == 255 && plain) {
        return q.Wide && q.Mmx ? KernelRow::D3 : KernelRow::D2;
      }
      return KernelRow::D1;
    case 3:
      if (q.Param == 0) return KernelRow::Z0;
      if ((q.Routine == RowRoutine::BlitPerPixel || q.Routine == RowRoutine::Stretch) &&
          q.Param == 255 && plain) {
        return q.Wide && q.Mmx ? KernelRow::S3 : KernelRow::S2;
      }
      return KernelRow::S1;
    case 4:
      return KernelRow::M1;
    default:
      return KernelRow::Z0;
  }
}
