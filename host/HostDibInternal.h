// What the DIB drawing calls (HostDib.cpp) see of a DIB section selected
// into a memory DC; the GDI object table (HostGdi.cpp) lends it out.
#pragma once

#include <cstdint>
#include <functional>

#include "host/HostGdi.h"

struct DibSectionView {
  int Width;
  int Height;
  int BitsPerPixel;
  int Pitch;     // bytes per row, a multiple of 4
  bool TopDown;  // the section was made with a negative height
  DWORD Compression;
  uint32_t Masks[3];  // BI_BITFIELDS: red, green, blue
  uint8_t* Pixels;
};

namespace hostwin {

// Runs `draw` on the section selected into `dc` while the object table is
// held; 0 without such a section, else what `draw` returns.
int DrawIntoSelectedSection(HDC dc, const std::function<int(const DibSectionView&)>& draw);

}  // namespace hostwin
