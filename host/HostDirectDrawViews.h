// The DirectDraw stand-in's older views and its overlay, as the object's and
// the surfaces' own code and the multimedia stand-in reach them. Only host/
// includes this.
#pragma once

#include "host/HostDirectDrawInternal.h"

namespace hostdd {

// ---- Views (HostDirectDrawViews.cpp) ----
// QueryInterface for an older view of the object or of a surface: true
// when `iid` names one, the call's result then in `*result`.
bool AnswerView(DirectDrawObject* object, REFIID iid, void** out, HRESULT* result);
bool AnswerView(SurfaceObject* surface, REFIID iid, void** out, HRESULT* result);

// The object or surface behind any interface of it; null for anything
// else. No reference is added.
DirectDrawObject* DirectDrawBehind(IUnknown* unknown);
SurfaceObject* SurfaceBehind(IUnknown* unknown);

// A new first-generation view of the surface (one reference).
IDirectDrawSurface* FirstGenerationView(SurfaceObject* surface);

// ---- Overlay (HostDirectDrawOverlay.cpp), under the hold ----
// DD_OK when an overlay surface of the description may be made: a test
// offers an overlay format and the description asks for it.
HRESULT OverlayRefusal(const DDSURFACEDESC2& desc);
// The capability bits and the overlay's figures of the driver's record.
void FillDeviceCaps(DDCAPS* caps, bool driver);

}  // namespace hostdd
