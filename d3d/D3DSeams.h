// What the core, the software renderer and the display layer use of the
// Direct3D layer.
#pragma once

#include "d3d/D3DDraws.h"
#include "d3d/D3DFrontEnd.h"
#include "d3d/D3DScreenCapture.h"
#include "d3d/GraphTextures.h"
#include "d3d/Surface3DData.h"
#include "d3d/TextureTransfer.h"
