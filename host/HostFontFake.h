// The font stand-in's controls for tests: the record of CreateFontA calls,
// creations made to fail, the face a font got, and a glyph source of fixed
// metrics and bitmaps that replaces FreeType so that cell sizes and pixels
// are exact. Safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/HostFont.h"

// What one CreateFontA call asked for.
struct HostFontRequest {
  int Height;
  int Weight;
  DWORD CharSet;
  DWORD Quality;
  DWORD PitchAndFamily;
  bool FaceGiven;    // false for a null face name
  std::string Face;  // Shift-JIS, as passed
};
std::vector<HostFontRequest> HostFontRequests();
void HostClearFontRequests();

// The next `count` CreateFontA calls return null (-1: every call until
// HostFailFontCreations(0)). They are recorded all the same.
void HostFailFontCreations(int count);

// Fonts of CreateFontA not yet deleted.
int HostLiveFontCount();

// The family (UTF-8) and file the font was matched to: "test" and "" for a
// font of the test source. False for a handle that is not a live font.
bool HostFontFace(HFONT font, std::string* familyUtf8, std::string* file);

// What the font caches have cost so far: fontconfig searches and FreeType
// faces opened. A font of a face and size made before costs neither.
struct HostFontCacheCounts {
  int Searches;
  int FacesOpened;
};
HostFontCacheCounts HostFontCacheCountsNow();

// ---- The test glyph source ----
// While on, CreateFontA makes fonts of the test source (fonts made before
// keep theirs). For a cell height H (a negative height counts as its
// magnitude, 0 as 16): tmHeight H, tmAscent H - H/8, tmDescent H/8,
// tmMaxCharWidth H, tmAveCharWidth H/2. Each code's glyph, unless set below:
// - 0x20 and 0x8140 (the blanks): an empty outline, advance H/2 and H;
// - one-byte codes: width max(1, H/2 - 2), advance H/2; two-byte codes:
//   width max(1, H - 2), advance H;
// - height h = max(1, tmAscent - 2), origin (1, h): the bitmap's bottom row
//   sits on the baseline, its top row 2 below the cell's top;
// - level at (x, y) = (x + y + code) % 17; in GGO_BITMAP a pixel is set when
//   its level is not 0.
void HostUseTestGlyphSource(bool on);

// A glyph of the test source for `code`, at every size, until cleared:
// `levels` holds width × height levels 0..16, top row first (GGO_BITMAP
// sets the pixels whose level is not 0). Width or height 0: an empty outline.
struct HostTestGlyph {
  int Width;
  int Height;
  int OriginX;
  int OriginY;
  int Advance;
  std::vector<uint8_t> Levels;
};
void HostSetTestGlyph(UINT code, const HostTestGlyph& glyph);
void HostClearTestGlyphs();
