// What the core uses of the font layer: font handles for the on-screen log
// and the public font entry point, and string measuring.
//
// Until the font layer is built, FontSeams.cpp stands in: no font can be
// made (DirectDraw never starts here), every call reports to SeamCalls.
#pragma once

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
int SetDefaultFontSizeThickness(const char* faceName, int size, int thickness);  // 0 / -1
