/*
 * Turns UTF-8 text into anti-aliased glyphs blended into a Picture. The constructor asks
 * fontconfig for a font file and opens it with FreeType; the handles stay in the object until the
 * destructor. Drawing decodes the text to code points, measures the line, then renders it glyph by
 * glyph through Picture::Blend. If no face could be opened, drawing does nothing.
 */
#include "LabelText.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <vector>

namespace gamedata {

namespace {

std::vector<uint32_t> CodePoints(const std::string& utf8) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < utf8.size();) {
    const uint8_t lead = static_cast<uint8_t>(utf8[i]);
    // The lead byte gives the number of continuation bytes, and the mask below keeps its payload
    // bits. For E3 81 82, extra is 2 and the mask 0x0F, so cp goes 3, 0xC1, 0x3042.
    int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    uint32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < utf8.size(); ++k) {
      cp = (cp << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
    }
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

std::string MatchFontFile(const char* family) {
  std::string file;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
  if (!pattern) return file;
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
    FcChar8* path = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
      // The path belongs to the match pattern, so it is copied before that is destroyed.
      file = reinterpret_cast<const char*>(path);
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return file;
}

}  // namespace

LabelFont::LabelFont(const char* family) {
  const std::string file = MatchFontFile(family);
  FT_Library library = nullptr;
  if (file.empty() || FT_Init_FreeType(&library) != 0) return;
  // Stored before the face is opened, so the destructor releases the library even if that fails.
  library_ = library;
  FT_Face face = nullptr;
  if (FT_New_Face(library, file.c_str(), 0, &face) == 0) face_ = face;
}

LabelFont::~LabelFont() {
  // The face goes first, because FT_Done_FreeType also destroys the library's remaining faces.
  if (face_) FT_Done_Face(static_cast<FT_Face>(face_));
  if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

void LabelFont::DrawCentred(Picture* picture, const std::string& text, int size, int centreX,
                            int centreY, Rgb colour) const {
  if (!face_) return;
  FT_Face face = static_cast<FT_Face>(face_);
  FT_Set_Pixel_Sizes(face, 0, size);
  const std::vector<uint32_t> codes = CodePoints(text);
  // First the advance, to centre the line; then the glyphs.
  long width = 0;
  for (uint32_t cp : codes) {
    // Advances are in 1/64 pixel. Both passes drop the fraction per glyph, so the measured width
    // agrees with the pen's steps.
    if (FT_Load_Char(face, cp, FT_LOAD_DEFAULT) == 0) width += face->glyph->advance.x >> 6;
  }
  const long ascender = face->size->metrics.ascender >> 6;
  const long descender = face->size->metrics.descender >> 6;
  long penX = centreX - width / 2;
  // The descender is negative below the baseline. With 20 and -4 the baseline lies 8 under
  // centreY, and the line spans centreY - 12 to centreY + 12.
  const long baseline = centreY + (ascender + descender) / 2;
  for (uint32_t cp : codes) {
    if (FT_Load_Char(face, cp, FT_LOAD_RENDER) != 0) continue;
    // The face has one glyph slot, which the next load overwrites, so each glyph is blended before
    // moving on.
    const FT_GlyphSlot glyph = face->glyph;
    const FT_Bitmap& bitmap = glyph->bitmap;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      for (unsigned column = 0; column < bitmap.width; ++column) {
        const int coverage = bitmap.buffer[row * bitmap.pitch + column];
        picture->Blend(penX + glyph->bitmap_left + column, baseline - glyph->bitmap_top + row, colour,
                       coverage);
      }
    }
    penX += glyph->advance.x >> 6;
  }
}

}  // namespace gamedata
