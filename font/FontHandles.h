// Font handles: making a font (its GDI font, metrics and glyph cache),
// deleting it, re-making every font in place after a loss, the default font
// and its settings, and the lookups. Fonts exist while graph management
// runs: its start clears the state and starts the font system, its end ends
// it. Everything runs under the ApiLock.
#pragma once

#include "font/FontRecord.h"

// Every numeric argument may be -1 for its default: size 16, thickness 6
// (GDI weight 600), type 0, the charset index of the OEM code page (2 under
// 949, else 1), edge size 1, the first free slot, the next check id. An edge
// size above 0 makes the font edged. The handle, or -1.
int CreateFontToHandleUnlocked(const char* faceName, int size, int thickness, int fontType,
                               int charSetIndex, int edgeSize, int wantedSlot, int wantedCheckID);
// Releases everything the font holds and sets its lost flag to 1. 0 / -1.
int DeleteFontHandle(int font);
int SetFontCharSpacing(int spacing, int font);
// Registers *lostFlag as the font's lost flag and sets it to 0 now; -1 (and
// nothing stored) for a handle that is not live.
int SetFontLostFlagPtr(int font, int* lostFlag);
int GetFontHandleSize(int font);  // the size asked for, or -1
// Each output may be null; faceOut must hold 256 bytes. 0 / -1.
int GetFontHandleInfo(char* faceOut, int* sizeOut, int* thicknessOut, int font);
int GetDefaultFont();
FontRecord* GetFontRecord(int font);  // null for a handle that is not live
int IsFontHandleValid(int font);      // 1 / 0
int ResetFontGlyphCache(int font);    // empties the glyph cache; 0 / -1

// Graph management's start: the table, its options and the default-font
// settings cleared, the settings' defaults set (size 16, thickness 6, type 0,
// charset index 1, edge size 1, spacing 0). StartFontSystem follows.
void ClearFontSystemState();
// Deletes every font and makes the default font again, with the old default
// font's settings when it was live. -1 while graph management is halted or
// DirectDraw is not up.
int StartFontSystem();
int EndFontSystem();  // no font exists afterwards; 0
// Makes the default font again when it differs from the settings; 0.
int RebuildDefaultFont();
// Face (cut to 127 bytes; null keeps the face), size and thickness of the
// default font, -1 for 16 and 6. -1 while halted or without DirectDraw.
int SetDefaultFontSizeThickness(const char* faceName, int size, int thickness);
// After a display or device loss: every font made again in its own slot
// with its own check id, so handles stay valid. 0.
int RebuildAllFonts();
