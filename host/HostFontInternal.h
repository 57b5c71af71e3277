// Inside the font stand-in: what an HFONT holds, the glyph sources behind
// it (FreeType, or the tests' fixed source) and the GDI object table's
// side (HostGdi.cpp keeps font objects and the font selected into a DC).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/HostFont.h"

// One glyph as a source draws it.
struct HostGlyphBitmap {
  int Width = 0;  // 0 x 0 for an empty outline
  int Height = 0;
  int OriginX = 0;  // left column from the pen
  int OriginY = 0;  // top row above the baseline
  int Advance = 0;  // whole pixels
  // Width × Height, top row first: 0/1 for a mono bitmap, else levels 0..16.
  std::vector<uint8_t> Values;
};

class HostGlyphSource {
 public:
  virtual ~HostGlyphSource() = default;
  // `code` as GetGlyphOutlineA takes it. Never fails: a code the source
  // cannot draw gets its default glyph, or an empty outline.
  virtual void Render(UINT code, bool mono, HostGlyphBitmap* glyph) = 0;
};

struct HostFontObject;
// The face `file` (face `index`) at CreateFontA's `height` in the font's
// code page, emboldened when `weight` is at least 200 above the face's own;
// fills the font's cell height, metrics, pixel size and bold flag. Null when
// FreeType cannot open the face.
std::unique_ptr<HostGlyphSource> HostMakeFreeTypeSource(const std::string& file, int index,
                                                        int height, int weight,
                                                        HostFontObject* font);
// Closes the faces deleted fonts left open for the next font of their face
// and size.
void HostReleaseIdleFreeTypeFaces();
// Faces FreeType has opened so far (the tests' count of the face cache).
int HostFreeTypeFacesOpened();
// The tests' fixed source (HostFontFake.h); fills the font's cell height and
// metrics.
std::unique_ptr<HostGlyphSource> HostMakeTestGlyphSource(int height, HostFontObject* font);

// The best installed outline font for the face (UTF-8, empty for none), the
// charset's language and the weight; false when there is none.
// Each answer is kept for the next request of the same face, charset and
// weight until HostForgetFontMatches.
bool HostMatchFontFile(const std::string& familyUtf8, DWORD charSet, int weight, std::string* file,
                       int* index, std::string* family);
void HostForgetFontMatches();
// fontconfig searches made so far (the tests' count of the match cache).
int HostFontSearchesMade();

// What an HFONT holds.
struct HostFontObject {
  HostFontObject();
  ~HostFontObject();
  std::mutex Mutex;  // a source draws one glyph at a time
  std::unique_ptr<HostGlyphSource> Source;
  std::string Family;  // UTF-8
  std::string File;
  int Height = 0;  // the cell height
  UINT CodePage = 932;
  double PixelSize = 0;  // the em, in pixels
  bool Bold = false;     // emboldened: advances and tmMaxCharWidth are 1 more
  TEXTMETRICA Metrics{};
};

namespace hostwin {

// Puts the font into the GDI object table.
HFONT AddFontObject(std::shared_ptr<HostFontObject> font);
// The font of CreateFontA's that `font` names, or that is selected into
// `dc`; null for anything else.
std::shared_ptr<HostFontObject> FindFontObject(HFONT font);
std::shared_ptr<HostFontObject> SelectedFontObject(HDC dc);

}  // namespace hostwin
