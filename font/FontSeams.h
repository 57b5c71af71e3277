// What the core and the display layer use of the font layer: font handles
// for the on-screen log and the public font entry point, the font system's
// start and end with graph management, the default font, and string
// rendering and measuring.
//
// Until the font layer is built, FontSeams.cpp stands in: no font can be
// made (DirectDraw never starts here), every call reports to SeamCalls.
#pragma once

#include <cstdint>

#include "ZkTypes.h"
#include "font/FontRecord.h"

struct MEMIMG;

// -1 selects the default for each of the last six arguments; bit 0 of
// `fontType` makes an edged font. The handle, or -1.
int CreateFontToHandleUnlocked(const char* faceName, int size, int thickness, int fontType,
                               int charSetIndex, int edgeSize, int slot, int checkId);
// Sets the registered lost flag to 1. 0, or -1 for a handle that is not live.
int DeleteFontHandle(int font);
// Width in pixels of `length` bytes of `text` (-1 = all of it) in the font.
int MeasureStringWithFont(const char* text, int length, int font, int verticalFlag);
// Registers *lostFlag as the font's lost flag and sets it to 0 now; -1 (and
// nothing stored) for a handle that is not live.
int SetFontLostFlagPtr(int font, int* lostFlag);

// The default font, which the screen-mode change keeps across the change.
int GetDefaultFont();              // the default font handle; -1 while none exists
int IsFontHandleValid(int font);  // 1 / 0
// Each output may be null; faceName holds 256 bytes. 0, or -1 for a bad handle.
int GetFontHandleInfo(char* faceName, int* size, int* thickness, int font);
int SetDefaultFontSizeThickness(const char* faceName, int size, int thickness);

// With graph management: the font state and the default font's settings
// cleared to their defaults (size 16, thickness 6, type 0, charset index 1,
// edge size 1, spacing 0), then the font system's start; its end.
void ClearFontSystemState();
int StartFontSystem();  // 0 / -1
int EndFontSystem();    // 0
int RebuildDefaultFont();  // 0
int GetFontHandleSize(int font);      // the size asked for, or -1
FontRecord* GetFontRecord(int font);  // null for a handle that is not live
// Makes whichever of the font's cache targets is flagged missing. 0 / -1.
int PrepareFontCacheTargets(int font);
// Draws (draw 1) or measures (draw 0) `length` bytes of `text` (-1: all);
// the pen total, 0 for an empty text, -1 for a bad font. sizeOut, when
// given, gets the width and height. Stand-in: no font renders (-1); a
// forced result n >= 0 measures every text as n x n.
int RenderStringWithFont(int draw, int x, int y, const char* text, uint32_t color,
                         MEMIMG* targetImage, const RECT* clipRect, int transparent, int font,
                         uint32_t edgeColor, int length, int verticalFlag, int* sizeOut);
// Tests only: the one record GetFontRecord finds (under `font`) until the
// font table exists; null forgets it.
void SetFontRecordForTests(int font, FontRecord* record);
