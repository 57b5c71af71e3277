// Glyphs of an installed face through FreeType, sized and measured the way
// GDI sizes a font by its cell height.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/HostCodePage.h"
#include "host/HostFontInternal.h"

namespace {

// Faces are opened and closed one at a time on the one library; each face
// is then used by its own font only. A deleted font's face stays open and
// sized, idle, for the next font of the same face, height and weight (an
// application remakes the same few fonts), until the font system ends.
std::mutex LibraryMutex;

struct FaceKey {
  std::string File;
  int Index;
  int Height;
  int Weight;
  bool operator==(const FaceKey& other) const {
    return File == other.File && Index == other.Index && Height == other.Height &&
           Weight == other.Weight;
  }
};

struct IdleFace {
  FaceKey Key;
  FT_Face Face;
};

constexpr size_t MaxIdleFaces = 8;
std::vector<IdleFace> IdleFaces;  // under LibraryMutex, the latest last
int FacesOpened = 0;              // under LibraryMutex

// Keeps the face for the next font of its key, closing the longest idle one
// beyond the limit. Under LibraryMutex.
void KeepIdleFace(const FaceKey& key, FT_Face face) {
  IdleFaces.push_back({key, face});
  if (IdleFaces.size() > MaxIdleFaces) {
    FT_Done_Face(IdleFaces.front().Face);
    IdleFaces.erase(IdleFaces.begin());
  }
}

// An idle face of the key, taken out of the pool; null for none. Under
// LibraryMutex.
FT_Face TakeIdleFace(const FaceKey& key) {
  for (auto it = IdleFaces.rbegin(); it != IdleFaces.rend(); ++it) {
    if (it->Key == key) {
      FT_Face face = it->Face;
      IdleFaces.erase(std::next(it).base());
      return face;
    }
  }
  return nullptr;
}
FT_Library Library() {
  static FT_Library library = [] {
    FT_Library made = nullptr;
    return FT_Init_FreeType(&made) == 0 ? made : nullptr;
  }();
  return library;
}

// The face's line: the OS/2 table's Windows ascent and descent, which GDI
// uses, else the horizontal header's.
void FaceLine(FT_Face face, double* ascent, double* descent) {
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    *ascent = os2->usWinAscent;
    *descent = os2->usWinDescent;
    return;
  }
  *ascent = face->ascender;
  *descent = -face->descender;
  if (*ascent + *descent <= 0) {
    *ascent = face->units_per_EM * 0.8;
    *descent = face->units_per_EM * 0.2;
  }
}

int FaceWeight(FT_Face face) {
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 && os2->version != 0xFFFF && os2->usWeightClass != 0) return os2->usWeightClass;
  return (face->style_flags & FT_STYLE_FLAG_BOLD) ? FW_BOLD : FW_NORMAL;
}

class FreeTypeSource : public HostGlyphSource {
 public:
  FreeTypeSource(FT_Face face, FaceKey key, UINT codePage, bool bold)
      : Face(face), Key(std::move(key)), CodePage(codePage), Bold(bold) {}
  ~FreeTypeSource() override {
    std::lock_guard<std::mutex> hold(LibraryMutex);
    if (Sized) {
      KeepIdleFace(Key, Face);
    } else {
      FT_Done_Face(Face);
    }
  }

  bool Sized = false;  // set to the key's size: worth keeping

  void Render(UINT code, bool mono, HostGlyphBitmap* glyph) override {
    *glyph = HostGlyphBitmap{};
    unsigned char bytes[2] = {static_cast<unsigned char>(code >> 8),
                              static_cast<unsigned char>(code)};
    const bool twoBytes = code > 0xFF;
    char32_t character = 0;
    FT_UInt index = 0;  // the face's default glyph
    if (code <= 0xFFFF && DecodeCodePageCharacter(CodePage, twoBytes ? bytes : bytes + 1,
                                                  twoBytes ? 2 : 1, &character)) {
      index = FT_Get_Char_Index(Face, character);
    }
    if (!Load(index, mono) && (index == 0 || !Load(0, mono))) return;  // an empty outline
    FT_GlyphSlot slot = Face->glyph;
    glyph->Advance = static_cast<int>((slot->advance.x + 32) >> 6) + (Bold ? 1 : 0);
    const FT_Bitmap& bitmap = slot->bitmap;
    // FreeType draws an outline without points as one clear pixel.
    if (slot->outline.n_points == 0 || bitmap.width == 0 || bitmap.rows == 0) return;
    glyph->Width = static_cast<int>(bitmap.width);
    glyph->Height = static_cast<int>(bitmap.rows);
    glyph->OriginX = slot->bitmap_left;
    glyph->OriginY = slot->bitmap_top;
    glyph->Values.resize(static_cast<size_t>(glyph->Width) * glyph->Height);
    for (int y = 0; y < glyph->Height; ++y) {
      const unsigned char* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
      uint8_t* out = glyph->Values.data() + static_cast<size_t>(y) * glyph->Width;
      for (int x = 0; x < glyph->Width; ++x) {
        out[x] = mono ? (row[x >> 3] >> (7 - (x & 7))) & 1
                      : static_cast<uint8_t>((row[x] * 16 + 127) / 255);
      }
    }
  }

 private:
  // Loads and renders one glyph into the face's slot: a one-bit bitmap from
  // mono hinting, or 256 levels.
  bool Load(FT_UInt index, bool mono) {
    if (FT_Load_Glyph(Face, index,
                      FT_LOAD_NO_BITMAP | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL)) !=
        0) {
      return false;
    }
    FT_GlyphSlot slot = Face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    if (Bold) FT_Outline_EmboldenXY(&slot->outline, 64, 0);  // a pixel wider
    return FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) == 0;
  }

  FT_Face Face;
  FaceKey Key;
  UINT CodePage;
  bool Bold;
};

}  // namespace

std::unique_ptr<HostGlyphSource> HostMakeFreeTypeSource(const std::string& file, int index,
                                                        int height, int weight,
                                                        HostFontObject* font) {
  FaceKey key{file, index, height, weight};
  FT_Face face = nullptr;
  bool sized = false;
  {
    std::lock_guard<std::mutex> hold(LibraryMutex);
    face = TakeIdleFace(key);
    sized = face != nullptr;
    if (face == nullptr) {
      if (!Library() || FT_New_Face(Library(), file.c_str(), index, &face) != 0) return nullptr;
      ++FacesOpened;
    }
  }
  const bool bold = weight >= FaceWeight(face) + 200;
  auto source = std::make_unique<FreeTypeSource>(face, std::move(key), font->CodePage, bold);
  double ascent = 0, descent = 0;
  FaceLine(face, &ascent, &descent);
  const double em = face->units_per_EM;
  // A positive height is the cell (ascent + descent), a negative one the em.
  int cell = height > 0 ? height : 16;
  double pixels = cell * em / (ascent + descent);
  if (height < 0) {
    pixels = -height;
    cell = static_cast<int>(std::lround(pixels * (ascent + descent) / em));
  }
  if (!sized &&
      FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(pixels * 64)), 72, 72) != 0) {
    return nullptr;
  }
  source->Sized = true;
  TEXTMETRICA& m = font->Metrics;
  m.tmHeight = cell;
  m.tmAscent = static_cast<LONG>(std::lround(ascent * cell / (ascent + descent)));
  m.tmDescent = cell - m.tmAscent;
  m.tmInternalLeading = cell - static_cast<LONG>(std::lround(pixels));
  m.tmMaxCharWidth = static_cast<LONG>(std::ceil(face->max_advance_width * pixels / em)) + bold;
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  m.tmAveCharWidth = os2 && os2->version != 0xFFFF
                         ? static_cast<LONG>(std::lround(os2->xAvgCharWidth * pixels / em))
                         : m.tmMaxCharWidth / 2;
  m.tmDigitizedAspectX = m.tmDigitizedAspectY = 96;
  m.tmFirstChar = 0x20;
  m.tmLastChar = 0xFC;
  m.tmDefaultChar = 0x1F;
  m.tmBreakChar = 0x20;
  font->Height = cell;
  font->PixelSize = pixels;
  font->Bold = bold;
  return source;
}

void HostReleaseIdleFreeTypeFaces() {
  std::lock_guard<std::mutex> hold(LibraryMutex);
  for (const IdleFace& idle : IdleFaces) FT_Done_Face(idle.Face);
  IdleFaces.clear();
}

int HostFreeTypeFacesOpened() {
  std::lock_guard<std::mutex> hold(LibraryMutex);
  return FacesOpened;
}
