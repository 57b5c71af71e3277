// What the core and the software renderer use of the display layer: its start
// and end, the screen and drawing state, the operations behind the drawing
// entry points, graphs and the recovery after a lost display.
//
// Everything of the layer is real now (the headers included below): DirectDraw
// start-up and end, the screen mode and its later changes, present, surface
// data, 2D surfaces, the draw lock, the rebuild pieces, graph handles, the
// drawing front-end, the 2D draws, image decoding and loading, the mask
// screen, movies and the restore after a loss.
#pragma once

#include <cstdint>

#include "ZkColorFormat.h"
#include "ZkLib.h"  // draw-target numbers and blend modes
#include "ZkTypes.h"
#include "display/ClipRect.h"
#include "display/DirectDrawRebuild.h"
#include "display/DirectDrawStartup.h"
#include "display/DrawFrontEnd.h"
#include "display/DrawState.h"
#include "display/DrawSurfaces.h"
#include "display/GraphHandles.h"
#include "display/GraphLoading.h"
#include "display/GraphRecord.h"
#include "display/GraphsFromImages.h"
#include "display/ImageDecoding.h"  // DecodeImageAndAlpha, FreeGraphImage
#include "display/MaskScreen.h"
#include "display/Movies.h"
#include "display/Present.h"
#include "display/RestoreAfterLoss.h"
#include "display/ScreenMode.h"
#include "display/ScreenState.h"
#include "display/Surface2D.h"
#include "display/TargetDrawing2D.h"
#include "host/WinTypes.h"
#include "render/ColorValues.h"  // screen colour values come from the renderer
