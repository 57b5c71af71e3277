// The 2D layer's operations straight on the draw target: clearing it, line
// lists, strings, and the hooks the front-end calls around masked draws and
// on transform changes.
#pragma once

#include <cstdint>

#include "render/LineSegment2D.h"

// 0; -1 while 2D drawing is disabled, without DirectDraw, or for a graph
// target that does not resolve. A derived graph clears only its own part.
int ClearDrawTarget2D();
int DrawLineList2D(const LineSegment2D* lines, int count);  // 0 / -1
// Colours are screen pixel values; the caller has checked the font. 0 / -1.
int DrawStringWithFont2D(int x, int y, const char* text, uint32_t color, int font,
                         uint32_t edgeColor, int verticalFlag);
int BeginMaskedDraw2D(int x1, int y1, int x2, int y2);  // 0
int EndMaskedDraw2D(int x1, int y1, int x2, int y2);    // 0
// Hooks that the 2D path needs nothing from. 0.
int SetMaskScreenTarget2D(int flag);
int SetWorldMatrix2D(const float* matrix);
int SetViewMatrix2D(const float* matrix);
int SetProjectionMatrix2D(const float* matrix);
