// The Direct3D layer's texture formats as a device's enumeration leaves
// them, for tests of texture users that run without Direct3D up.
#pragma once

#include <cstring>
#include <initializer_list>

#include "d3d/D3DFrontEnd.h"
#include "d3d/D3DState.h"

namespace d3dtest {

inline void ClearTextureFormats() {
  std::memset(D3DSystemState.TextureFormatTable, 0, sizeof D3DSystemState.TextureFormatTable);
}

// The formats in the order a device lists them, with the empty entries
// filled as the start-up fills them.
inline void OfferTextureFormats(std::initializer_list<DDPIXELFORMAT> formats) {
  ClearTextureFormats();
  int found = 0;
  for (DDPIXELFORMAT format : formats) G_D3D_EnumTextureFormatCallback(&format, &found);
  FillEmptyTextureFormats();
}

}  // namespace d3dtest
