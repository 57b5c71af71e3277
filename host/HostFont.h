// GDI fonts of the platform stand-in: fonts matched by fontconfig and drawn
// by FreeType, selected into the memory DCs of HostGdi.h, with the text
// metrics and one-glyph bitmaps the font layer caches.
//
// A positive height is the character cell's height (ascent + descent), a
// negative one the em height. Face names are Shift-JIS. Glyph codes are
// Shift-JIS (Unified Hangul for HANGUL_CHARSET): one byte, or lead byte << 8
// | trail byte. A code that is no character of the code page gets the face's
// default glyph, so no code ever makes GetGlyphOutlineA fail.
#pragma once

#include "host/HostGdi.h"

// ---- Font creation ----
#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_BOLD 700

#define DEFAULT_CHARSET 1u
#define SHIFTJIS_CHARSET 128u
#define HANGUL_CHARSET 129u

#define OUT_DEFAULT_PRECIS 0u
#define CLIP_DEFAULT_PRECIS 0u
#define DEFAULT_QUALITY 0u
#define NONANTIALIASED_QUALITY 3u
#define ANTIALIASED_QUALITY 4u
#define DEFAULT_PITCH 0u
#define FIXED_PITCH 1u
#define VARIABLE_PITCH 2u

// Null when no scalable font is installed. The quality, precisions, width,
// escapement and orientation are accepted and play no part: glyphs are
// always upright, in the format GetGlyphOutlineA asks for.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, const char* faceName);
BOOL DeleteObject(HFONT font);
// CreateFontA keeps what it matched and opened for the next font of the same
// face and size; this lets it all go (the font system's end).
void HostReleaseFontCaches();

// ---- Metrics of the font selected into a DC ----
struct TEXTMETRICA {
  LONG tmHeight;  // ascent + descent
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;  // the widest advance, rounded up
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};

// FALSE for a DC that is not live or holds no font of CreateFontA's.
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);

// ---- One glyph's bitmap ----
#define GGO_BITMAP 1u        // 1 bit per pixel, bit 7 leftmost, rows of 4-byte units
#define GGO_GRAY4_BITMAP 5u  // a byte per pixel, levels 0..16, rows of 4-byte units
#define GDI_ERROR 0xFFFFFFFFu

struct GLYPHMETRICS {
  UINT gmBlackBoxX;       // bitmap width (1 for an empty outline)
  UINT gmBlackBoxY;       // bitmap height (1 for an empty outline)
  POINT gmptGlyphOrigin;  // bitmap's left column from the pen, its top row above the baseline
  short gmCellIncX;       // advance, whole pixels
  short gmCellIncY;
};

struct FIXED {
  WORD fract;
  short value;
};
struct MAT2 {
  FIXED eM11;
  FIXED eM12;
  FIXED eM21;
  FIXED eM22;
};

// With a null buffer: the bitmap's size in bytes (rows × row bytes; 0 for an
// empty outline such as a blank). With a buffer of at least that size: the
// bitmap, top row first, and the same size. The matrix is taken as the
// identity. GDI_ERROR only for a DC without a font of ours, another format
// or a buffer that is too small.
DWORD GetGlyphOutlineA(HDC dc, UINT code, UINT format, GLYPHMETRICS* metrics, DWORD bufferSize,
                       void* buffer, const MAT2* matrix);
