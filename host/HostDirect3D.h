// Direct3D 7 of the platform stand-in: so far only the interface's name, by
// which the display layer asks the DirectDraw object for it. No object here
// hands it out, so Direct3D never comes up and every graph takes the 2D path.
#pragma once

#include "host/HostCom.h"

struct IDirect3D7 : IUnknown {};

extern const IID IID_IDirect3D7;
