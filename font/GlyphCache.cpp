// Code lists, the slot ring and the glyph fetch.
#include "font/GlyphCache.h"

#include <algorithm>
#include <cstring>

#include "core/AppLog.h"
#include "core/TrackedMemory.h"
#include "display/DrawState.h"
#include "display/ScreenState.h"
#include "font/FetchedGlyph.h"
#include "font/FontHandles.h"
#include "font/MemoryGlyphStore.h"
#include "font/TextureGlyphStore.h"
#include "host/HostFont.h"
#include "host/HostGdi.h"

namespace {

// Turns text into cached glyphs: the text is split into code entries, those whose CharMap entry is
// not cached are gathered, and each takes the ring's next slot and is fetched from GDI. A glyph
// that has a bitmap then goes into the slot's cell of the memory or texture cache. CharMap entries
// and slots point at each other, so TakeSlot changes both sides together. The two static lists are
// shared between calls, so calls must not overlap.
CodeListEntry ScratchCodeList[CodeListCapacity];
CodeListEntry UncachedList[UncachedListCapacity];

constexpr MAT2 IdentityMatrix = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// The slot at NextSlot, emptied of the glyph it held and given to `code`.
GlyphSlot* TakeSlot(FontRecord* font, uint16_t code) {
  GlyphSlot* slot = &font->GlyphSlots[font->NextSlot];
  if (slot->Used != 0) {
    // Unlinking comes before linking, so a slot retaken by the same character still ends up
    // cached. CachePos stays as it is, because the cell belongs to the slot and not to the glyph.
    slot->Owner->Cached = 0;
    slot->Owner->Slot = nullptr;
    slot->Used = 0;
  }
  CharMapEntry* entry = &font->CharMap[code];
  entry->Cached = 1;
  entry->Slot = slot;
  slot->Owner = entry;
  slot->Used = 1;
  return slot;
}

// Keeps a smaller glyph from showing remains of the one before it. The texture path clears the
// staging image, the memory path CellWidth rows over their full pitch.
void ClearCell(FontRecord* font, int cellY) {
  if (font->TextureCache == 1) {
    GraphImage& image = font->GlyphImage;
    std::memset(image.Pixels, 0, static_cast<size_t>(image.Pitch) * image.Height);
  } else {
    std::memset(font->MemCacheImage + static_cast<size_t>(cellY) * font->MemCachePitch, 0,
                static_cast<size_t>(font->MemCachePitch) * font->CellWidth);
  }
}

// Fetches the glyph into the slot and its cache cell. A glyph without a
// bitmap (a blank, or an outline GDI reports as empty) stores nothing.
void RenderGlyph(HDC dc, FontRecord* font, const TEXTMETRICA& metrics, const CodeListEntry& entry,
                 int edge, GlyphSlot* slot) {
  int cellX = 0, cellY = 0;
  // With 10 rows of 24-pixel cells, CachePos 13 lies at x 24, y 72.
  GlyphCellOrigin(*font, slot->CachePos, &cellX, &cellY);
  ClearCell(font, cellY);
  const bool gray = (font->FontType & FontTypeAntialiasBit) != 0;
  const UINT format = gray ? GGO_GRAY4_BITMAP : GGO_BITMAP;
  const UINT code = GlyphCodeOf(entry, font->CharSetIndex);
  GLYPHMETRICS gm{};
  // Without a buffer the call only reports the byte count and the metrics; the second call fetches
  // the bits.
  const DWORD size = GetGlyphOutlineA(dc, code, format, &gm, 0, nullptr, &IdentityMatrix);
  if (size == GDI_ERROR) TerminateWithLog("GetGlyphOutline 関数が失敗しました");

  slot->Advance = gm.gmCellIncX;
  slot->OffsetX = slot->OffsetY = 0;
  slot->BitmapWidth = slot->BitmapHeight = 0;
  const bool blank = IsBlankCharacter(entry);
  if (blank || size == 0 || gm.gmBlackBoxY == 0) {
    // A blank's box grows by the edge like any glyph's; an empty outline's
    // stays 0 x 0, so its cell, which holds nothing of it, is never drawn.
    if (edge > 0) slot->Advance += 2 * edge;
    if (blank && edge > 0) slot->BitmapWidth = slot->BitmapHeight = 2 * edge;
    return;
  }

  // GDI pads rows to 4 bytes: 160 bytes over 10 rows give 16 per row. One zeroed row is added
  // before and after the bitmap, here 192 bytes in all.
  const int rowBytes = static_cast<int>(size / gm.gmBlackBoxY) & ~3;
  auto* buffer = static_cast<uint8_t*>(
      AllocTrackedMemoryZeroed(static_cast<int>(size) + 2 * rowBytes, "ZkGraphics", __LINE__));
  if (buffer == nullptr) TerminateWithLog("アンチエイリアス文字取得用バッファの確保に失敗しました");
  if (GetGlyphOutlineA(dc, code, format, &gm, size, buffer + rowBytes, &IdentityMatrix) ==
      GDI_ERROR) {
    TerminateWithLog("GetGlyphOutline 関数が失敗しました");
  }
  slot->OffsetX = static_cast<int16_t>(gm.gmptGlyphOrigin.x);
  // The origin's y counts up from the baseline: ascent 14 and origin 11 put the top row 3 below
  // the line's top.
  slot->OffsetY = static_cast<int16_t>(metrics.tmAscent - gm.gmptGlyphOrigin.y);

  // Cut to the cell with its edge, and to what the bitmap's rows hold.
  const int room = font->CellWidth - 2 * edge;
  const int rowPixels = gray ? rowBytes : rowBytes * 8;
  const int rows = rowBytes > 0 ? static_cast<int>(size) / rowBytes : 0;
  FetchedGlyph glyph{buffer + rowBytes, rowBytes,
                     std::min({static_cast<int>(gm.gmBlackBoxX), room, rowPixels}),
                     std::min({static_cast<int>(gm.gmBlackBoxY), room, rows}), gray};
  // An edge wider than half the cell makes room negative.
  if (glyph.Width < 0) glyph.Width = 0;
  if (glyph.Height < 0) glyph.Height = 0;
  if (font->TextureCache == 1) {
    StoreGlyphInTextureCache(font, cellX, cellY, glyph, edge);
  } else {
    StoreGlyphInMemoryCache(font, cellX, cellY, glyph, edge);
  }
  FreeTrackedMemory(buffer);
  slot->BitmapWidth = static_cast<int16_t>(glyph.Width + 2 * edge);
  slot->BitmapHeight = static_cast<int16_t>(glyph.Height + 2 * edge);
  slot->Advance = static_cast<int16_t>(slot->Advance + 2 * edge);
}

}  // namespace

int CacheStringGlyphs(int handle, const char* text, int length, CodeListEntry* codeList,
                      int* countOut) {
  FontRecord* font = GetFontRecord(handle);
  if (font == nullptr) return -1;
  const int textBytes = text != nullptr ? static_cast<int>(std::strlen(text)) : 0;
  int n = textBytes;
  // A length below -1 is kept and lists no characters.
  if (length != -1 && length < n) n = length;
  CodeListEntry* list = codeList != nullptr ? codeList : ScratchCodeList;
  const int count =
      SplitTextToCodes(text, n, textBytes, font->CharSetIndex, list, CodeListCapacity, nullptr);

  // The map is not updated while listing: a character met twice is listed twice.
  const int limit = std::min(UncachedListCapacity, font->GlyphCount);
  int uncached = 0;
  // More glyphs than slots would wrap the ring onto glyphs this same batch has just rendered.
  for (int i = 0; i < count && uncached < limit; ++i) {
    if (font->CharMap[CharacterCodeOf(list[i])].Cached == 0) UncachedList[uncached++] = list[i];
  }
  // The result is not passed on: while graph management is halted nothing is rendered, yet 0 and
  // the count still come back.
  if (uncached > 0) RenderGlyphsToFontCache(uncached, UncachedList, handle);
  if (countOut != nullptr) *countOut = count;
  return 0;
}

GlyphSlot* RenderGlyphsToFontCache(int count, const CodeListEntry* codeList, int handle) {
  if (DrawState.GraphSystemHalted != 0 || GetDirectDrawInterface() == nullptr) return nullptr;
  FontRecord* font = GetFontRecord(handle);
  if (font == nullptr || count < 1) return nullptr;

  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = dc != nullptr ? SelectObject(dc, reinterpret_cast<HGDIOBJ>(font->GdiFont)) : nullptr;
  if (old == nullptr) {
    if (dc != nullptr) DeleteDC(dc);
    TerminateWithLog("テキストキャッシュサーフェスのＤＣの取得に失敗しました");
  }
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  const int edge = (font->FontType & FontTypeEdgeBit) != 0 ? font->EdgeSize : 0;

  GlyphSlot* slot = nullptr;
  for (int i = 0; i < count; ++i) {
    slot = TakeSlot(font, CharacterCodeOf(codeList[i]));
    RenderGlyph(dc, font, metrics, codeList[i], edge, slot);
    // The ring wraps at GlyphCount, not at the array's size: with 20 slots, slot 19 is followed by
    // 0.
    if (++font->NextSlot == font->GlyphCount) font->NextSlot = 0;
  }
  // The font must be deselected before the DC goes, since GDI does not delete a font that is still
  // selected.
  SelectObject(dc, old);
  DeleteDC(dc);
  return slot;
}
