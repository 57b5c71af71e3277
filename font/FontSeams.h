// What the font layer does not build yet, and the display and core use:
// the glyph caches' drawing targets and string measuring.
//
// Until glyph caches and string drawing are built, FontSeams.cpp stands
// in and reports every call to SeamCalls.
#pragma once

// Width in pixels of `length` bytes of `text` (-1 = all of it) in the font.
int MeasureStringWithFont(const char* text, int length, int font, int verticalFlag);
// Makes whichever of the font's cache targets is flagged missing: the
// memory cache's scratch 2D surface, the texture cache's graph. 0 / -1.
// Stand-in: the scratch surface reads as made (no handle is kept), and no
// texture graph can be made (-1).
int PrepareFontCacheTargets(int font);
