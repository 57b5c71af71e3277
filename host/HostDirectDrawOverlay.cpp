// The display's video overlay behind the DirectDraw stand-in: the format a
// test offers, the capability record that reports it, overlay surfaces'
// UpdateOverlay and its record (HostDisplayOverlay.h).
#include <optional>

#include "host/HostDirectDrawViews.h"
#include "host/HostDisplayOverlay.h"

namespace hostdd {

namespace {

// Under the hold.
struct OverlayState {
  // Empty while no overlay is offered; OverlayRefusal then answers DDERR_UNSUPPORTED.
  std::optional<HostOverlayOffer> Offer;
  // Calls in order, refused ones included, until HostOfferOverlay clears them.
  std::vector<HostOverlayUpdate> Updates;
};
// Made on first use and never deleted, so it outlives static destructors.
OverlayState& Overlay() {
  static auto* state = new OverlayState;
  return *state;
}

// Compares the parsed layouts, not the raw fields. A format that cannot be parsed matches nothing,
// not even itself.
bool SameRgb(const DDPIXELFORMAT& a, const DDPIXELFORMAT& b) {
  HostPixelView viewA{}, viewB{};
  return HostViewLayoutFromFormat(a, &viewA) && HostViewLayoutFromFormat(b, &viewB) &&
         HostSameLayout(viewA, viewB);
}

// Right and bottom are exclusive: with a width of 640, right may be 640 but not 641. Empty
// rectangles fail.
bool Inside(const RECT& r, int width, int height) {
  return r.left < r.right && r.top < r.bottom && r.left >= 0 && r.top >= 0 && r.right <= width &&
         r.bottom <= height;
}

// The display's alignment rules for a shown overlay's rectangles.
bool Aligned(const HostOverlayOffer& offer, const RECT& source, const RECT& dest) {
  // A rule binds only when its cap bit is set and its step is not zero, which also guards the
  // modulo. With step 4, 8 passes and 10 fails.
  auto fits = [&](DWORD cap, DWORD step, LONG value) {
    return !(offer.AlignCaps & cap) || step == 0 || static_cast<DWORD>(value) % step == 0;
  };
  // Only left edges and widths are tested. Inside has run first, so no value is negative when cast
  // to DWORD.
  return fits(DDCAPS_ALIGNBOUNDARYSRC, offer.AlignBoundarySrc, source.left) &&
         fits(DDCAPS_ALIGNSIZESRC, offer.AlignSizeSrc, source.right - source.left) &&
         fits(DDCAPS_ALIGNBOUNDARYDEST, offer.AlignBoundaryDest, dest.left) &&
         fits(DDCAPS_ALIGNSIZEDEST, offer.AlignSizeDest, dest.right - dest.left);
}

}  // namespace

HRESULT OverlayRefusal(const DDSURFACEDESC2& desc) {
  const OverlayState& state = Overlay();
  if (!state.Offer) return DDERR_UNSUPPORTED;
  const DWORD caps = desc.ddsCaps.dwCaps;
  const DWORD never = DDSCAPS_SYSTEMMEMORY | DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP |
                      DDSCAPS_COMPLEX | DDSCAPS_ZBUFFER | DDSCAPS_TEXTURE;
  if (caps & never) return DDERR_INVALIDCAPS;
  // Without a format of its own the overlay takes the display mode's, which must then match the
  // offer.
  const DDPIXELFORMAT format =
      (desc.dwFlags & DDSD_PIXELFORMAT) ? desc.ddpfPixelFormat : HostGetDisplayMode().Format;
  return SameRgb(format, state.Offer->Format) ? DD_OK : DDERR_INVALIDPIXELFORMAT;
}

void FillDeviceCaps(DDCAPS* caps, bool driver) {
  caps->dwCaps = DDCAPS_BLT | DDCAPS_BLTSTRETCH | DDCAPS_BLTCOLORFILL | DDCAPS_BLTDEPTHFILL |
                 DDCAPS_COLORKEY | DDCAPS_CANCLIP | DDCAPS_GDI | DDCAPS_READSCANLINE;
  const OverlayState& state = Overlay();
  // The overlay fields are filled only for the driver's record, and only while an offer stands.
  if (!driver || !state.Offer) return;
  const HostOverlayOffer& offer = *state.Offer;
  caps->dwCaps |= DDCAPS_OVERLAY | offer.AlignCaps;
  caps->dwMaxVisibleOverlays = 1;
  caps->dwAlignBoundarySrc = offer.AlignBoundarySrc;
  caps->dwAlignSizeSrc = offer.AlignSizeSrc;
  caps->dwAlignBoundaryDest = offer.AlignBoundaryDest;
  caps->dwAlignSizeDest = offer.AlignSizeDest;
  caps->ddsCaps.dwCaps |= DDSCAPS_OVERLAY;
}

HRESULT SurfaceObject::UpdateOverlay(const RECT* sourceRect, IDirectDrawSurface7* destSurface,
                                     const RECT* destRect, DWORD flags, const DDOVERLAYFX* fx) {
  Hold hold;
  auto* dest = static_cast<SurfaceObject*>(destSurface);
  OverlayState& state = Overlay();
  // One lambda holds all the refusals, so that each of them still reaches the record below. The
  // first failing test decides the result.
  auto check = [&]() -> HRESULT {
    if (!(Caps & DDSCAPS_OVERLAY)) return DDERR_NOTAOVERLAYSURFACE;
    if ((fx && fx->dwSize != sizeof *fx) || (flags != DDOVER_SHOW && flags != DDOVER_HIDE)) {
      return DDERR_INVALIDPARAMS;
    }
    if (!dest || !dest->IsPrimary()) return DDERR_INVALIDSURFACETYPE;
    if (Unusable() || dest->Unusable()) return DDERR_SURFACELOST;
    // Hiding succeeds before the rectangles are looked at.
    if (flags == DDOVER_HIDE) return DD_OK;
    const RECT source = sourceRect ? *sourceRect : RECT{0, 0, Width, Height};
    const RECT target = destRect ? *destRect : RECT{0, 0, dest->Width, dest->Height};
    if (!Inside(source, Width, Height) || !Inside(target, dest->Width, dest->Height)) {
      return DDERR_INVALIDRECT;
    }
    // An overlay surface can outlive its offer; no alignment rule applies then.
    return !state.Offer || Aligned(*state.Offer, source, target) ? DD_OK : DDERR_XALIGN;
  };
  const HRESULT result = check();
  // Rectangles are recorded as passed: a null one is stored as zeros, not as the whole surface
  // used in the check.
  state.Updates.push_back(
      {sourceRect ? *sourceRect : RECT{}, destRect ? *destRect : RECT{}, flags, result});
  return result;
}

}  // namespace hostdd

using namespace hostdd;

bool HostOfferOverlay(const HostOverlayOffer* offer) {
  Hold hold;
  OverlayState& state = Overlay();
  // Cleared before the format is tested, so even a refused offer empties the record.
  state.Updates.clear();
  if (!offer) {
    state.Offer.reset();
    return true;
  }
  HostPixelView view{};
  // A refused format leaves the earlier offer standing.
  if (!HostViewLayoutFromFormat(offer->Format, &view) || view.Bytes == 3) return false;
  state.Offer = *offer;
  return true;
}

std::vector<HostOverlayUpdate> HostGetOverlayUpdates() {
  Hold hold;
  // The copy is made under the hold, so later updates do not change it.
  return Overlay().Updates;
}
