// The points where the DirectDraw stand-in asks the Direct3D stand-in
// (HostDirect3D*.cpp): the Direct3D interface of the object, the 3D surface
// capabilities it reports, and the rules and faults of texture surfaces.
// Only the DirectDraw stand-in includes this.
#pragma once

#include "host/HostDirect3D.h"
#include "host/HostDirectDrawInternal.h"

namespace hostd3d {

// IDirectDraw7::QueryInterface(IID_IDirect3D7): a new IDirect3D7 on the
// object while Direct3D is switched on.
HRESULT QueryDirect3D(hostdd::DirectDrawObject* owner, void** out);
// The surface capabilities Direct3D adds to GetCaps: DDSCAPS_3DDEVICE and
// DDSCAPS_TEXTURE while switched on, else none.
DWORD DeviceSurfaceCaps();
// Whether a DDSCAPS_TEXTURE surface of this format and size may be made.
HRESULT CheckTextureSurface(DWORD caps, const DDPIXELFORMAT& format, int width, int height);
// DD_OK, or the injected failure of a Lock of this surface.
HRESULT LockRefused(const hostdd::SurfaceObject& surface);

}  // namespace hostd3d
