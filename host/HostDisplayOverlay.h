// The display's video overlay, for tests: the display offers none unless a
// test offers one format, with the alignment the display asks of overlay
// rectangles. Overlay surfaces of that format can then be made (16 or 32-bit
// RGB, in video memory), GetCaps reports the overlay and its alignment, and
// every UpdateOverlay is recorded. Nothing is ever shown: the presenter draws
// the primary alone.
#pragma once

#include <vector>

#include "host/HostDirectDraw.h"

struct HostOverlayOffer {
  DDPIXELFORMAT Format;  // 16- or 32-bit RGB
  DWORD AlignCaps;       // DDCAPS_ALIGNBOUNDARYSRC, DDCAPS_ALIGNSIZESRC, ...
  DWORD AlignBoundarySrc;
  DWORD AlignSizeSrc;
  DWORD AlignBoundaryDest;
  DWORD AlignSizeDest;
};

// Null takes the offer back. Either way the record of updates starts empty.
// False for a format no surface can have.
bool HostOfferOverlay(const HostOverlayOffer* offer);

struct HostOverlayUpdate {
  RECT Source;  // as given; all zero for null
  RECT Dest;
  DWORD Flags;
  HRESULT Result;
};
// Every UpdateOverlay since the offer, in order.
std::vector<HostOverlayUpdate> HostGetOverlayUpdates();
