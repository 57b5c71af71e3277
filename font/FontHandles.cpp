// Font handles and the default font.
#include "font/FontHandles.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/AppLog.h"
#include "core/StringRoutines.h"
#include "core/TrackedMemory.h"
#include "d3d/D3DSeams.h"
#include "display/DisplaySeams.h"
#include "display/DrawState.h"
#include "display/GraphHandles.h"
#include "font/FontCacheTargets.h"
#include "host/HostFont.h"
#include "host/HostGdi.h"
#include "host/HostKernel.h"

// Indexed by a font's CharSetIndex, which creation limits to 0..2.
const int CharSetTable[3] = {DEFAULT_CHARSET, SHIFTJIS_CHARSET, HANGUL_CHARSET};

// Holds the font records by slot; a null entry is a free slot, and a record stays here from early
// in its creation until DeleteFontHandle.
FontTableRecord FontTable{};
DefaultFontSettingsRecord DefaultFontSettings{};

namespace {

constexpr int DefaultSize = 16;
constexpr int DefaultThickness = 6;
constexpr int MemoryCacheBytes = 0x50000;  // an 8-bit cache of any cell size
constexpr int TextureCacheStart = 512;
constexpr int TextureCacheMinGlyphs = 10;

int FontHandle(int slot, int checkId) { return MakeLibraryHandle(HandleKindFont, slot, checkId); }

bool FontsUsable() {
  return DrawState.GraphSystemHalted == 0 && GetDirectDrawInterface() != nullptr;
}

// Copies `text` into `out` (`bytes` with the terminator), cut so that no
// character is split.
void CopyCutName(char* out, int bytes, const char* text, int charSetIndex) {
  size_t length = CharacterPrefixLength(text, static_cast<size_t>(bytes - 1), charSetIndex);
  std::memcpy(out, text, length);
  out[length] = '\0';
}

bool Is16Bit(const ColorFormat& format, int alpha, int color) {
  // All three colour channels must have the same width, so a 5-6-5 format does not pass as
  // 1-5-5-5.
  return format.ColorBitDepth == 16 && format.AW == alpha && format.RW == color &&
         format.GW == color && format.BW == color;
}

// A texture cache needs A4R4G4B4 for anti-aliased glyphs and A1R5G5B5 for
// the others.
bool TextureFormatsPresent() {
  return Is16Bit(*G_D3D_SelectTextureColorFormat(1, 0, 0, 0), 4, 4) &&
         Is16Bit(*G_D3D_SelectTextureColorFormat(0, 1, 0, 0), 1, 5);
}

HFONT MakeGdiFont(const FontRecord& font, DWORD charSet, const char* face) {
  // A positive height asks GDI for a cell height, not a character height. Thickness counts in
  // hundreds of GDI weight, so the default 6 becomes 600.
  return CreateFontA(font.Size, 0, 0, 0, font.Thickness * 100, FALSE, FALSE, FALSE, charSet,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH,
                     face);
}

// The cell sizes from the GDI font's metrics; false without a DC.
bool MeasureGdiFont(FontRecord* font, HFONT gdiFont) {
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) return false;
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(gdiFont));
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  // The edge grows out of the glyph on both sides, hence twice its size.
  const int edge = (font->FontType & FontTypeEdgeBit) ? 2 * font->EdgeSize : 0;
  // Rounded up to a multiple of 8, so that a row of a 1-bit cell fills whole bytes: 17 wide with
  // an edge of 1 gives 19, then 24.
  font->CellWidth = (metrics.tmMaxCharWidth + edge + 7) / 8 * 8;
  font->CellHeight = metrics.tmHeight + edge;
  if (font->CellHeight % 2 != 0) ++font->CellHeight;
  // The font has to be out of the DC before the DC goes, since the caller keeps the font and may
  // delete it.
  SelectObject(dc, old);
  DeleteDC(dc);
  return true;
}

// The smallest power-of-two texture from 512 x 512 with room for 10 cells,
// or a square one for the fixed glyph count.
void SizeTextureCache(FontRecord* font) {
  const int cell = font->CellWidth;
  if (FontTable.FixedGlyphCount == 0) {
    font->CacheWidth = font->CacheHeight = TextureCacheStart;
    for (;;) {
      // Cells are squares of CellWidth and partial ones at the border do not count. A cell of 200
      // gets 2 x 2 = 4 in 512 x 512; the width doubles first, and 1024 x 512 holds 5 x 2 = 10,
      // which is enough.
      font->GlyphCount = (font->CacheWidth / cell) * (font->CacheHeight / cell);
      if (font->GlyphCount >= TextureCacheMinGlyphs) break;
      if (font->CacheWidth <= font->CacheHeight) {
        font->CacheWidth *= 2;
      } else {
        font->CacheHeight *= 2;
      }
    }
  } else {
    // The root is cut to an integer and raised by one, so the square has at least the requested
    // number of cells. For 100 glyphs of cell 32 the side is 11 x 32 = 352, the texture 512, and
    // the count becomes 256.
    const int side = (static_cast<int>(std::sqrt(FontTable.FixedGlyphCount)) + 1) * cell;
    int power = 8;
    while (power < side) power *= 2;
    font->CacheWidth = font->CacheHeight = power;
    font->GlyphCount = (power / cell) * (power / cell);
  }
  if (font->GlyphCount > MaxGlyphCount) font->GlyphCount = MaxGlyphCount;
  font->CacheRows = font->CacheHeight / cell;
}

// The texture cache's scratch glyph image: glyph and edge halves side by side.
bool MakeGlyphImage(FontRecord* font) {
  const bool edged = (font->FontType & FontTypeEdgeBit) != 0;
  GraphImage& image = font->GlyphImage;
  // The same format choice as for the cache texture: alpha channel for anti-aliased glyphs, alpha
  // test for the others.
  image.Format =
      *G_D3D_SelectTextureColorFormat((font->FontType & FontTypeAntialiasBit) ? 1 : 0,
                                      (font->FontType & FontTypeAntialiasBit) ? 0 : 1, 0, 0);
  image.Width = edged ? font->CellWidth * 2 : font->CellWidth;
  image.Height = font->CellWidth + (edged ? 2 * font->EdgeSize : 0);
  image.Pitch = image.Width * image.Format.PixelByte;
  // Computed in 64 bits because the allocator takes an int; a larger size counts as a failed
  // allocation.
  const int64_t bytes = static_cast<int64_t>(image.Pitch) * image.Height;
  image.Pixels = bytes <= INT32_MAX
                     ? AllocTrackedMemoryZeroed(static_cast<int>(bytes), "ZkGraphics", __LINE__)
                     : nullptr;
  return image.Pixels != nullptr;
}

// One column of cells holding about 320 KiB of 8-bit pixels.
bool MakeMemoryCache(FontRecord* font) {
  const int cell = font->CellWidth;
  // One bit per pixel is enough for a font with neither edge nor anti-aliasing; the others need a
  // byte.
  font->MemCacheBits = font->FontType == FontTypeNormal ? 1 : 8;
  font->GlyphCount = FontTable.FixedGlyphCount;
  if (font->GlyphCount == 0) {
    // A cell of 32 gives 327680 / 1024 = 320 glyphs. Large cells are raised to the minimum count,
    // so their cache may exceed the byte budget.
    const int64_t count = MemoryCacheBytes / (static_cast<int64_t>(cell) * cell);
    font->GlyphCount = count < MinMemoryGlyphCount ? MinMemoryGlyphCount : static_cast<int>(count);
  }
  if (font->GlyphCount > MaxGlyphCount) font->GlyphCount = MaxGlyphCount;
  font->CacheWidth = cell;
  font->CacheHeight = font->GlyphCount * cell;
  // There is one cell per row, so rows and glyphs are the same number.
  font->CacheRows = font->GlyphCount;
  font->MemCachePitch = (font->MemCacheBits * font->CacheWidth + 7) / 8;
  const int64_t bytes = static_cast<int64_t>(font->MemCachePitch) * font->CacheHeight;
  font->MemCacheImage = bytes <= INT32_MAX ? static_cast<uint8_t*>(AllocTrackedMemory(
                                                 static_cast<int>(bytes), "ZkGraphics", __LINE__))
                                           : nullptr;
  return font->MemCacheImage != nullptr;
}

// Releases what a failed creation made so far and frees the slot.
int FailCreation(FontRecord* font, int slot, HFONT unstored, const char* message) {
  if (message != nullptr) WriteAppLog(message);
  // The GDI font is passed in only while the record does not hold it yet; once stored,
  // DeleteFontHandle releases it, and passing it as well would delete it twice.
  if (unstored != nullptr) DeleteObject(unstored);
  // With the check ID at 0, the handle built on the next line matches this record, whichever ID it
  // was given.
  font->CheckID = 0;
  DeleteFontHandle(FontHandle(slot, 0));
  return -1;
}

// What a font is made again from.
struct FontSettings {
  char FaceName[FaceNameBytes];
  int Size;
  int Thickness;
  int FontType;
  int CharSetIndex;
  int EdgeSize;
  int CheckID;
};

FontSettings SettingsOf(const FontRecord& font) {
  FontSettings settings{};
  // A full copy, because the callers delete the record before they make the font again from these
  // settings.
  std::memcpy(settings.FaceName, font.FaceName, sizeof settings.FaceName);
  settings.Size = font.Size;
  settings.Thickness = font.Thickness;
  settings.FontType = font.FontType;
  settings.CharSetIndex = font.CharSetIndex;
  settings.EdgeSize = font.EdgeSize;
  settings.CheckID = font.CheckID;
  return settings;
}

// Makes a font like the remembered one. A plain font is given the default
// edge size, so that it does not come back edged.
int RemakeFont(const FontSettings& settings, int slot, int checkId) {
  const int edge = (settings.FontType & FontTypeEdgeBit) ? settings.EdgeSize : -1;
  return CreateFontToHandleUnlocked(settings.FaceName, settings.Size, settings.Thickness,
                                    settings.FontType, settings.CharSetIndex, edge, slot, checkId);
}

}  // namespace

// Makes a font and returns its handle, or -1. The record enters the table before its resources
// exist, because target preparation, cache reset and cleanup all find it by handle. From then on,
// failures leave through FailCreation, which also empties the slot. An argument of -1 selects a
// default.
int CreateFontToHandleUnlocked(const char* faceName, int size, int thickness, int fontType,
                               int charSetIndex, int edgeSize, int wantedSlot, int wantedCheckID) {
  if (!FontsUsable()) return -1;

  // Has to come before the mask: -1 has every bit set and would otherwise turn on both edge and
  // anti-aliasing.
  if (fontType == -1) fontType = FontTypeNormal;
  fontType &= FontTypeEdgeBit | FontTypeAntialiasBit;
  // A positive edge size makes the font edged whatever its type says. This is tested before the
  // default size is filled in, or each font without an explicit edge would become edged.
  if (edgeSize > 0) fontType |= FontTypeEdgeBit;
  if (size == -1) size = DefaultSize;
  if (thickness == -1) thickness = DefaultThickness;
  // Any negative edge size is the default: a negative edge would shrink the
  // cells below the glyphs.
  if (edgeSize < 0) edgeSize = 1;
  // Code page 949 is Korean; on other systems the default is Shift-JIS. Index 0 is used only when
  // the caller asks for it.
  if (charSetIndex == -1) charSetIndex = GetOEMCP() == 949 ? CharSetIndexHangul : 1;
  if (charSetIndex < 0 || charSetIndex > 2) return -1;

  int slot = wantedSlot;
  // Without a wanted slot the lowest free one is taken; a wanted slot must be in range and empty.
  if (slot == -1) {
    for (slot = 0; slot < FontSlotCount && FontTable.Fonts[slot] != nullptr; ++slot) {
    }
    if (slot == FontSlotCount) {
      WriteAppLogFormat("作成できるフォントハンドル数 %d の限界を超えました", FontSlotCount);
      return -1;
    }
  } else if (slot < 0 || slot >= FontSlotCount || FontTable.Fonts[slot] != nullptr) {
    return -1;
  }

  // Zeroed memory lets DeleteFontHandle run on a half-made font: pointers not yet filled are null
  // and are skipped or freed as null.
  auto* font = static_cast<FontRecord*>(
      AllocTrackedMemoryZeroed(static_cast<int>(sizeof(FontRecord)), "ZkGraphics", __LINE__));
  if (font == nullptr) {
    WriteAppLog("フォント管理用メモリ領域の確保に失敗しました\n");
    return -1;
  }
  // Zero would pass the >= 0 tests in DeleteFontHandle as a real handle, so absent targets are
  // marked -1.
  font->CacheSurface = -1;
  font->CacheGraph = -1;
  font->EdgeCacheGraph = -1;
  FontTable.Fonts[slot] = font;

  const int screenBits =
      DirectDrawScreenState.ScreenImageBits != 0 ? DirectDrawScreenState.ScreenImageBits : 16;
  // An 8-bit screen gets no anti-aliased glyphs. This comes before the type is stored, since the
  // cache format and depth follow from it.
  if (screenBits == 8) fontType &= ~FontTypeAntialiasBit;
  font->Size = size;
  font->Thickness = thickness;
  font->FontType = fontType;
  font->EdgeSize = edgeSize;
  font->CharSpacing = 0;
  // A caller that passes the former check ID along with the former slot gets the same handle value
  // back, which RebuildAllFonts relies on.
  font->CheckID = wantedCheckID == -1 ? TakeNextCheckId(FontTable.NextCheckID)
                                      : (wantedCheckID & HandleCheckIdMax);
  const int handle = FontHandle(slot, font->CheckID);

  font->TextureCache = 0;
  // Textures are used only with hardware 3D wanted and available and no software rendering;
  // otherwise the glyphs go to the memory cache.
  if (FontTable.NoTextureCache == 0 && GetHardware3DOption() != 0 && GetDirect3DAvailable() != 0 &&
      SoftwareRender == 0) {
    font->TextureCache = TextureFormatsPresent() ? 1 : 0;
  }

  if (faceName != nullptr) CopyCutName(font->FaceName, FaceNameBytes, faceName, charSetIndex);

  HFONT gdiFont = nullptr;
  if (faceName != nullptr) {
    gdiFont = MakeGdiFont(*font, CharSetTable[charSetIndex], font->FaceName);
    // If the wanted character set yields no font, the default set is tried and then, for a named
    // face, Shift-JIS.
    if (gdiFont == nullptr) gdiFont = MakeGdiFont(*font, DEFAULT_CHARSET, font->FaceName);
    if (gdiFont == nullptr) gdiFont = MakeGdiFont(*font, SHIFTJIS_CHARSET, font->FaceName);
    if (gdiFont == nullptr) {
      return FailCreation(font, slot, nullptr, "指定のフォントの作成に失敗しました\n");
    }
  } else {
    gdiFont = MakeGdiFont(*font, CharSetTable[charSetIndex], nullptr);
    if (gdiFont == nullptr) gdiFont = MakeGdiFont(*font, DEFAULT_CHARSET, nullptr);
    if (gdiFont == nullptr)
      return FailCreation(font, slot, nullptr, "フォントの作成に失敗しました\n");
  }
  if (!MeasureGdiFont(font, gdiFont)) {
    return FailCreation(font, slot, gdiFont, "ＤＣの取得に失敗しました\n");
  }
  // From here the record owns the GDI font, so the later failures pass null for it.
  font->GdiFont = gdiFont;

  if (font->TextureCache == 1) {
    SizeTextureCache(font);
    // Setting the flag by hand makes PrepareFontCacheTargets create the graph the same way it
    // replaces a lost one.
    font->CacheGraphLost = 1;
    if (PrepareFontCacheTargets(handle) != 0) {
      WriteAppLog("テクスチャ文字キャッシュの作成に失敗しました\n");
      // A missing texture is not fatal: the font falls back to the memory cache in the next block,
      // which overwrites the cache sizes computed for the texture.
      font->TextureCache = 0;
    } else if (!MakeGlyphImage(font)) {
      return FailCreation(font, slot, nullptr, "文字キャッシュ処理用メモリの確保に失敗しました\n");
    }
  }
  // Tested separately rather than as an else, so that the fallback from a failed texture cache
  // also arrives here.
  if (font->TextureCache == 0) {
    if (!MakeMemoryCache(font)) {
      return FailCreation(font, slot, nullptr,
                          "フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
    }
    font->CacheSurfaceLost = 1;
    if (PrepareFontCacheTargets(handle) != 0) {
      return FailCreation(font, slot, nullptr, "フォント用描画スクリーンの作成に失敗しました\n");
    }
  }

  // Needs the final GlyphCount, so it follows the choice of cache.
  ResetFontGlyphCache(handle);
  font->CharSetIndex = charSetIndex;
  font->LostFlag = nullptr;
  return handle;
}

// Releases everything a font owns, also for one whose creation stopped halfway. A handle that
// matches no font gives -1 and changes nothing, so callers may pass a stale one.
int DeleteFontHandle(int handle) {
  FontRecord* font = GetFontRecord(handle);
  if (font == nullptr) return -1;
  if (font->GdiFont != nullptr) DeleteObject(font->GdiFont);
  FreeTrackedMemory(font->MemCacheImage);
  // The surface and the graph were given pointers to lost flags inside this record, so both are
  // deleted before it is freed.
  if (font->CacheSurface >= 0) DeleteSurface2D(font->CacheSurface);
  if (font->CacheGraph >= 0) {
    DeleteGraphHandle(font->CacheGraph, 0);
    if (font->EdgeCacheGraph >= 0) DeleteGraphHandle(font->EdgeCacheGraph, 0);
  }
  FreeTrackedMemory(font->GlyphImage.Pixels);
  // Tells the owner of the flag that the handle is gone; the flag must therefore stay valid as
  // long as the font or until it is replaced.
  if (font->LostFlag != nullptr) *font->LostFlag = 1;
  FreeTrackedMemory(font);
  FontTable.Fonts[LibraryHandleSlot(handle)] = nullptr;
  return 0;
}

int SetFontCharSpacing(int spacing, int handle) {
  FontRecord* font = GetFontRecord(handle);
  if (font == nullptr) return -1;
  font->CharSpacing = spacing;
  return 0;
}

int SetFontLostFlagPtr(int handle, int* lostFlag) {
  FontRecord* font = GetFontRecord(handle);
  if (font == nullptr) return -1;
  // Replaces any earlier pointer; null ends the notification. The flag is cleared now and set to 1
  // by DeleteFontHandle.
  font->LostFlag = lostFlag;
  if (lostFlag != nullptr) *lostFlag = 0;
  return 0;
}

int GetFontHandleSize(int handle) {
  FontRecord* font = GetFontRecord(handle);
  return font != nullptr ? font->Size : -1;
}

int GetFontHandleInfo(char* faceOut, int* sizeOut, int* thicknessOut, int handle) {
  FontRecord* font = GetFontRecord(handle);
  if (font == nullptr) return -1;
  // Each output may be null when it is not wanted. The face buffer needs room for the stored name,
  // up to FaceNameBytes with the terminator.
  if (faceOut != nullptr) CopyString(faceOut, font->FaceName);
  if (sizeOut != nullptr) *sizeOut = font->Size;
  if (thicknessOut != nullptr) *thicknessOut = font->Thickness;
  return 0;
}

int GetDefaultFont() { return DefaultFontSettings.DefaultFontHandle; }

FontRecord* GetFontRecord(int handle) {
  return LookupHandleRecord<FontRecord, FontSlotCount>(FontTable.Fonts, handle, HandleKindFont);
}

int IsFontHandleValid(int handle) { return GetFontRecord(handle) != nullptr ? 1 : 0; }

int ResetFontGlyphCache(int handle) {
  FontRecord* font = GetFontRecord(handle);
  if (font == nullptr) return -1;
  // Forgets all cached characters without touching the pixels; slots are handed out again from the
  // first.
  std::memset(font->CharMap, 0, sizeof font->CharMap);
  std::memset(font->GlyphSlots, 0, sizeof font->GlyphSlots);
  for (int i = 0; i < font->GlyphCount; ++i) font->GlyphSlots[i].CachePos = i;
  // One entry past the last glyph marks the end with -1, so GlyphSlots needs GlyphCount + 1
  // entries.
  font->GlyphSlots[font->GlyphCount].CachePos = -1;
  font->NextSlot = 0;
  return 0;
}

void ClearFontSystemState() {
  // Overwrites the table without releasing records, so fonts have to be deleted before this is
  // called.
  FontTable = FontTableRecord{};
  DefaultFontSettings = DefaultFontSettingsRecord{};
  DefaultFontSettings.DefaultFontSize = DefaultSize;
  DefaultFontSettings.DefaultFontThickness = DefaultThickness;
  DefaultFontSettings.DefaultFontType = FontTypeNormal;
  DefaultFontSettings.DefaultCharSetIndex = 1;
  DefaultFontSettings.DefaultEdgeSize = 1;
  DefaultFontSettings.DefaultCharSpacing = 0;
}

// Deletes all fonts and leaves a single default font, made like the previous default if there was
// one. Handles held from before are no longer valid, the old default's included.
int StartFontSystem() {
  if (!FontsUsable()) return -1;
  WriteAppLog("フォントの初期化を行います\n");
  IndentAppLog();
  const FontRecord* old = GetFontRecord(DefaultFontSettings.DefaultFontHandle);
  const bool hadDefault = old != nullptr;
  // Copied by value because the loop below frees the old default with the rest.
  const FontSettings remembered = hadDefault ? SettingsOf(*old) : FontSettings{};
  for (int slot = 0; slot < FontSlotCount; ++slot) {
    if (FontTable.Fonts[slot] != nullptr) {
      DeleteFontHandle(FontHandle(slot, FontTable.Fonts[slot]->CheckID));
    }
  }
  DefaultFontSettings.DefaultFontHandle =
      hadDefault
          ? RemakeFont(remembered, -1, -1)
          : CreateFontToHandleUnlocked("", DefaultSize, DefaultThickness, -1, -1, -1, -1, -1);
  OutdentAppLog();
  WriteAppLog("フォントの初期化は正常に終了しました\n");
  return 0;
}

int EndFontSystem() {
  // Used here to empty the table: it leaves only a fresh default font, which the next line
  // deletes.
  StartFontSystem();
  DeleteFontHandle(DefaultFontSettings.DefaultFontHandle);
  HostReleaseFontCaches();
  return 0;
}

int RebuildDefaultFont() {
  const DefaultFontSettingsRecord& s = DefaultFontSettings;
  const FontRecord* font = GetFontRecord(s.DefaultFontHandle);
  // A default font that already has the wanted settings is kept, and with it its handle and cached
  // glyphs. A plain font stores an edge size of 1, which matches a DefaultEdgeSize of 1.
  if (font != nullptr && CompareStrings(font->FaceName, s.DefaultFaceName) == 0 &&
      font->FontType == s.DefaultFontType && font->Size == s.DefaultFontSize &&
      font->Thickness == s.DefaultFontThickness && font->CharSetIndex == s.DefaultCharSetIndex &&
      font->EdgeSize == s.DefaultEdgeSize) {
    return 0;
  }
  DeleteFontHandle(s.DefaultFontHandle);
  // A plain font must not pass its edge size on, because a positive one would make it edged.
  const int edge = (s.DefaultFontType & FontTypeEdgeBit) ? s.DefaultEdgeSize : -1;
  DefaultFontSettings.DefaultFontHandle =
      CreateFontToHandleUnlocked(s.DefaultFaceName, s.DefaultFontSize, s.DefaultFontThickness,
                                 s.DefaultFontType, s.DefaultCharSetIndex, edge, -1, -1);
  // A new record starts with spacing 0, so the default spacing is applied again.
  SetFontCharSpacing(s.DefaultCharSpacing, DefaultFontSettings.DefaultFontHandle);
  return 0;
}

int SetDefaultFontSizeThickness(const char* faceName, int size, int thickness) {
  if (!FontsUsable()) return -1;
  DefaultFontSettingsRecord& s = DefaultFontSettings;
  if (faceName != nullptr) {
    // The name is cut by the rules of the current default character set; a null name keeps the
    // earlier one.
    CopyCutName(s.DefaultFaceName, DefaultFaceNameBytes, faceName, s.DefaultCharSetIndex);
  }
  // -1 brings back the built-in value instead of keeping the current one.
  s.DefaultFontSize = size == -1 ? DefaultSize : size;
  s.DefaultFontThickness = thickness == -1 ? DefaultThickness : thickness;
  RebuildDefaultFont();
  return 0;
}

// Makes each font again in its own slot with its own check ID, so that handles held by callers
// remain usable. Deletion comes first because creation refuses an occupied slot. A font that
// cannot be made again leaves its slot empty.
int RebuildAllFonts() {
  for (int slot = 0; slot < FontSlotCount; ++slot) {
    const FontRecord* font = FontTable.Fonts[slot];
    if (font == nullptr) continue;
    const FontSettings remembered = SettingsOf(*font);
    DeleteFontHandle(FontHandle(slot, remembered.CheckID));
    RemakeFont(remembered, slot, remembered.CheckID);
  }
  return 0;
}
