/* ZkLib: the library's public entry points. A game reaches the library only
   through these functions. Every one takes the library lock for the length of
   the call unless marked "no lock". Results: 0 success, -1 failure, unless
   stated. Texts are Shift-JIS. */
#ifndef ZK_LIB_H
#define ZK_LIB_H

#include <stdint.h>

#include "ZkTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ColorFormat ColorFormat; /* defined in ZkColorFormat.h */

/* Draw-target numbers; any other value is a graph handle. */
#define DrawTargetFront (-4)
#define DrawTargetBack (-2)

/* Blend modes. */
#define BlendNone 0
#define BlendAlpha 1
#define BlendAdd 2
#define BlendSubtract 3
#define BlendMultiply 4

/* Library start and end. */
int32_t InitLibrary(void);
int32_t EndLibrary(void);

/* Window and message pump. */
int32_t ProcessMessage(void);
int32_t ChangeWindowMode(int32_t windowMode);
int32_t SetWindowTitle(const char* title);
int32_t SetRunWhileInactive(int32_t flag);
int32_t SetWindowIconResource(int32_t iconId);
int32_t ShowMouseCursor(int32_t show);

/* Log. */
int32_t SetAppLogEnabled(int32_t enabled);
int32_t ClearScreenLog(void);

/* Input. */
int32_t GetMousePosition(int32_t* x, int32_t* y);
int32_t GetMouseButtons(void);
int32_t CheckKeyDown(int32_t keyCode);
int32_t CheckAnyInput(void);

/* Time, waits and random numbers. */
int32_t WaitMilliseconds(int32_t milliseconds); /* no lock */
int32_t WaitForKeyPress(void);                  /* no lock */
int32_t GetMillisecondCount(int32_t useTimeStampCounter);
int32_t GetRandomValue(int32_t maximum);

/* Screen and colours. */
int32_t GetScreenSize(int32_t* width, int32_t* height);
const DDPIXELFORMAT* GetScreenPixelFormat(void);
uint32_t MakeScreenColor(int32_t red, int32_t green, int32_t blue);
int32_t MakeColorFormat(ColorFormat* format, int32_t bitDepth, uint32_t redMask, uint32_t greenMask,
                        uint32_t blueMask, uint32_t alphaMask); /* no lock */
int32_t MakeDirectDrawPixelFormat(DDPIXELFORMAT* format, int32_t bitCount, uint32_t redMask,
                                  uint32_t greenMask, uint32_t blueMask,
                                  uint32_t alphaMask); /* no lock */
int32_t PresentScreen(void);

/* Graphs and drawing. */
int32_t DeleteAllGraphs(int32_t logFlag);
int32_t LoadFileToGraph(const char* fileName);
int32_t LoadFileToDivGraph(const char* fileName, int32_t totalCount, int32_t columns, int32_t rows,
                           int32_t pieceWidth, int32_t pieceHeight, int32_t* handles);
int32_t ClearDrawTarget(void);
int32_t DrawGraphAt(int32_t x, int32_t y, int32_t graph, int32_t transparentFlag);
int32_t DrawGraphStretched(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t graph,
                           int32_t transparentFlag);
int32_t DrawRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color,
                      int32_t fillFlag);
int32_t DrawStringAt(int32_t x, int32_t y, const char* text, uint32_t color, uint32_t edgeColor);
int32_t DrawStringWithFont(int32_t x, int32_t y, const char* text, uint32_t color, int32_t font,
                           uint32_t edgeColor, int32_t verticalFlag);
int32_t DrawStringPrintf(int32_t x, int32_t y, uint32_t color, const char* format, ...);
int32_t SetBlendMode(int32_t blendMode, int32_t parameter);
int32_t SetDrawTarget(int32_t target);
int32_t SetTransparentColor(int32_t red, int32_t green, int32_t blue);
int32_t ClipRect(RECT* rect, const RECT* clip); /* no lock */

/* Fonts. */
int32_t CreateFontToHandle(const char* faceName, int32_t size, int32_t thickness, int32_t fontType,
                           int32_t charset, int32_t edgeSize, int32_t slot, int32_t checkId);

/* Music. */
int32_t LoadMusicMem(const char* fileName);
int32_t PlayMusicHandle(int32_t music, int32_t playType);

#ifdef __cplusplus
}
#endif

#endif
