// Software drawing on DirectDraw surfaces: for one draw, the target's and
// the source's rectangles are locked and seen as MEMIMG views in the
// caller's coordinates, through a system-memory work surface when blending
// reads video memory or the display's layout must be converted; a plain copy
// between surfaces of one memory kind is left to DirectDraw. Also the
// software screens' front image kept in step with the primary surface, the
// 2D draw target and the blend-factor graph's image.
#pragma once

#include <cstdint>

#include "ZkTypes.h"
#include "host/HostDirectDraw.h"
#include "render/MemImg.h"

struct Surface2DRecord;

// 0 / -1. On 0 with DrawLockState.HardwareCopy set nothing is locked and
// the caller copies; otherwise it draws from SourceView into TargetView and
// calls UnlockDrawSurfaces. `rawColors`: the draw writes given values
// without blending; `color`, when given, is converted with the target.
int LockDrawSurfaces(Surface2DRecord* source, int hardwareCopyAllowed, const RECT* sourceRect,
                     const RECT* destRect, int rawColors, uint32_t* color);
int UnlockDrawSurfaces();  // 0
// The software screens: a rectangle of FrontImage onto the primary, and the
// primary back into FrontImage after a present put a newer picture there.
int FlushPrimaryImageRect(const RECT* rect);  // 0 / -1
int RefreshPrimaryImage();                    // 0 / -1

// A work surface at least `width` x `height` (never below the screen): made
// again, larger, with the same caps and key, when it is smaller. 0 / -1.
int EnsureWorkSurfaceSize(IDirectDrawSurface7** workSurface, int width, int height);

// The 2D layer's side of a draw-target change: the front or back screen or
// a graph (a MEMIMG graph's image, a sub-view for a derived one, or its
// surface at the data offset). Texture graphs are refused until Direct3D.
int SetDrawTarget2D(int target);  // 0, or -1 when a graph does not resolve
// The MEMIMG of the DrawState's blend-factor graph, or null.
MEMIMG* GetBlendFactorGraphMEMIMG();
