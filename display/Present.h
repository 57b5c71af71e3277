// Present: the back screen made visible by a flip of the full-screen chain or
// a copy to the primary surface (into the window's client area, scaled),
// the vertical-blank waits, the surface-to-surface copy and the count of
// presents since the last mode change.
#pragma once

#include <cstdint>

#include "host/HostDirectDraw.h"

int PresentScreenUnlocked();  // -1 without the DirectDraw object
// 0; -1 without the object; for a front-screen target the wait's result.
int PresentByCopy();
// Waits for `count` vertical blanks, pumping messages (0: until inside one).
// 0; -1 without the object or when the pump reports the window gone.
int WaitForVerticalBlanks(int count);
// The vertical blank after at least PacedWaitTime (5 ms unmeasured) since
// the last paced wait.
void WaitPacedVerticalBlank();

// Surface-copy methods: BltFast, GDI BitBlt, or the one the last mode change
// measured faster.
constexpr int CopyMethodBltFast = 0;
constexpr int CopyMethodBitBlt = 1;
constexpr int CopyMethodMeasured = -1;
// Copies `sourceRect` of `source` to (x, y) of `dest`. 0 / -1.
int CopySurfaceRect(IDirectDrawSurface7* dest, IDirectDrawSurface7* source, int x, int y,
                    const RECT* sourceRect, int method);

int ResetFlipCounter();      // 0
int IncrementFlipCounter();  // 0
uint64_t GetFlipCounter();
