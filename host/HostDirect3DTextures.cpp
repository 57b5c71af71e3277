// Texture surfaces of the Direct3D stand-in: the formats and sizes they
// take, their injected faults, and IDirect3DDevice7::Load between them.
#include <cstring>
#include <vector>

#include "host/HostDirect3DHooks.h"
#include "host/HostDirect3DInternal.h"
#include "host/HostRaster.h"

namespace hostd3d {

namespace {

// Decides which texture surfaces may be made and whether a Lock of one is refused, and copies
// pixels between two of them. Creation is checked against the configured formats and device limits
// before a planned failure is used up. Load turns both interface pointers into live surfaces,
// checks arguments, formats, rectangles and surface state in that order, then copies row by row.
// It takes the hold itself and reports its outcome through a Recorder.
bool PowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// A bound of 0 is no bound. With sides of 1 to 1024 and POW2 set, 256x64 passes, 100x64 fails on
// the power of two and 2048x64 on the maximum.
bool DeviceTakes(const D3DDEVICEDESC7& d, int width, int height) {
  const auto w = static_cast<DWORD>(width), h = static_cast<DWORD>(height);
  if ((d.dwMinTextureWidth && w < d.dwMinTextureWidth) ||
      (d.dwMinTextureHeight && h < d.dwMinTextureHeight) ||
      (d.dwMaxTextureWidth && w > d.dwMaxTextureWidth) ||
      (d.dwMaxTextureHeight && h > d.dwMaxTextureHeight)) {
    return false;
  }
  const DWORD caps = d.dpcTriCaps.dwTextureCaps;
  if ((caps & D3DPTEXTURECAPS_POW2) && !(PowerOfTwo(width) && PowerOfTwo(height))) return false;
  return !(caps & D3DPTEXTURECAPS_SQUAREONLY) || width == height;
}

// Right and bottom are exclusive, so right may equal the width. An empty or reversed rectangle is
// refused.
bool Inside(const RECT& r, int width, int height) {
  return r.left < r.right && r.top < r.bottom && r.left >= 0 && r.top >= 0 && r.right <= width &&
         r.bottom <= height;
}

}  // namespace

// Compares the decoded masks, not the structures byte by byte. A format that HostRasterFormatOf
// does not take matches nothing, not even itself.
bool SameRasterFormat(const DDPIXELFORMAT& a, const DDPIXELFORMAT& b) {
  HostRasterFormat fa, fb;
  return HostRasterFormatOf(a, &fa) && HostRasterFormatOf(b, &fb) && fa.Bytes == fb.Bytes &&
         fa.RedMask == fb.RedMask && fa.GreenMask == fb.GreenMask && fa.BlueMask == fb.BlueMask &&
         fa.AlphaMask == fb.AlphaMask;
}

HRESULT CheckTextureSurface(DWORD caps, const DDPIXELFORMAT& format, int width, int height) {
  if (caps & (DDSCAPS_PRIMARYSURFACE | DDSCAPS_ZBUFFER)) return DDERR_INVALIDCAPS;
  // Switched off, a texture is a surface like any other.
  if (Enabled()) {
    const HostD3DConfig& config = St().Config;
    bool listed = false;
    for (const DDPIXELFORMAT& f : config.TextureFormats) listed = listed || SameRasterFormat(f, format);
    if (!listed) return DDERR_INVALIDPIXELFORMAT;
    // With no device configured any size goes; otherwise one device that takes the size is enough.
    bool taken = config.Devices.empty();
    for (const HostD3DDevice& d : config.Devices) taken = taken || DeviceTakes(d.Desc, width, height);
    if (!taken) return DDERR_INVALIDPARAMS;
  }
  HRESULT fault;
  const bool system = (caps & DDSCAPS_SYSTEMMEMORY) != 0;
  // Asked last, so a surface refused above does not use up a planned failure. It applies with
  // Direct3D switched off too.
  if (TakeFault(system ? HostD3DFault::TemporaryTextureCreation : HostD3DFault::TextureCreation,
                &fault)) {
    return fault;
  }
  return DD_OK;
}

HRESULT LockRefused(const hostdd::SurfaceObject& surface) {
  if (!(surface.Caps & DDSCAPS_TEXTURE)) return DD_OK;
  HRESULT fault;
  const bool system = (surface.Caps & DDSCAPS_SYSTEMMEMORY) != 0;
  if (TakeFault(system ? HostD3DFault::TemporaryTextureLock : HostD3DFault::TextureLock, &fault)) {
    return fault;
  }
  return DD_OK;
}

HRESULT DeviceObject::Load(IDirectDrawSurface7* destSurface, POINT* point,
                           IDirectDrawSurface7* sourceSurface, RECT* sourceRect, DWORD flags) {
  hostdd::Hold hold;
  Recorder record(HostD3DMethod::Load, this);
  hostdd::SurfaceObject* dest = LiveSurface(destSurface);
  hostdd::SurfaceObject* source = LiveSurface(sourceSurface);
  const POINT at = point ? *point : POINT{0, 0};
  // The arguments are recorded before the checks, so a source that is not alive gives an empty
  // rectangle instead of a null access.
  const RECT from = sourceRect ? *sourceRect
                    : source   ? RECT{0, 0, source->Width, source->Height}
                               : RECT{};
  record.Surface(destSurface);
  record.Surface(sourceSurface);
  record.Args({static_cast<DWORD>(at.x), static_cast<DWORD>(at.y), static_cast<DWORD>(from.left),
               static_cast<DWORD>(from.top), static_cast<DWORD>(from.right),
               static_cast<DWORD>(from.bottom), flags});
  if (!Alive) return record.Released();
  if (!destSurface || !sourceSurface || flags != 0) return record.Result(DDERR_INVALIDPARAMS);
  // Both pointers are non-null here, so a missing surface means a pointer to nothing alive,
  // counted as a call with a released object.
  if (!dest || !source) return record.Released();
  HRESULT fault;
  // Comes before the caps, format and rectangle checks, so a call that would fail those still uses
  // up the planned failure.
  if (TakeFault(HostD3DFault::Load, &fault)) return record.Result(fault);
  if (!(dest->Caps & DDSCAPS_TEXTURE) || !(source->Caps & DDSCAPS_TEXTURE)) {
    return record.Result(DDERR_INVALIDCAPS);
  }
  if (!SameRasterFormat(dest->Format, source->Format)) {
    return record.Result(DDERR_INVALIDPIXELFORMAT);
  }
  // 64 bits, because the rectangle is still unchecked and its edges may lie too far apart for 32.
  // A copy 64 wide to x 32 needs a destination at least 96 wide.
  const int64_t w = int64_t{from.right} - from.left, h = int64_t{from.bottom} - from.top;
  if (!Inside(from, source->Width, source->Height) || at.x < 0 || at.y < 0 ||
      at.x + w > dest->Width || at.y + h > dest->Height) {
    return record.Result(DDERR_INVALIDRECT);
  }
  if (dest->Unusable() || source->Unusable()) return record.Result(DDERR_SURFACELOST);
  if (dest->Busy() || source->Busy()) return record.Result(DDERR_SURFACEBUSY);
  // Rows through a copy, since the two may be one surface.
  const size_t rowBytes = static_cast<size_t>(w) * source->PixelBytes;
  std::vector<uint8_t> row(rowBytes);
  for (int64_t y = 0; y < h; ++y) {
    std::memcpy(row.data(),
                source->Memory + (from.top + y) * source->Pitch + from.left * source->PixelBytes,
                rowBytes);
    std::memcpy(dest->Memory + (at.y + y) * dest->Pitch + at.x * dest->PixelBytes, row.data(),
                rowBytes);
  }
  return record.Result(D3D_OK);
}

}  // namespace hostd3d
