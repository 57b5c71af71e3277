// Drawing and measuring strings.
#include "font/StringRendering.h"

#include <cstring>

#include "core/AppLog.h"
#include "display/DrawState.h"
#include "display/ScreenState.h"
#include "font/FontHandles.h"
#include "font/GlyphCache.h"
#include "font/MemoryStringPath.h"
#include "font/TextureStringPath.h"

namespace {

CodeListEntry StringCodeList[CodeListCapacity];

// The glyph's slot, rendered on demand when an earlier glyph evicted it.
const GlyphSlot* SlotOf(FontRecord* font, int handle, const CodeListEntry& entry) {
  const CharMapEntry& mapped = font->CharMap[CharacterCodeOf(entry)];
  if (mapped.Cached != 0) return mapped.Slot;
  const GlyphSlot* slot = RenderGlyphsToFontCache(1, &entry, handle);
  if (slot == nullptr) TerminateWithLog("テキストキャッシュの作成に失敗しました");
  return slot;
}

// Bytes of the text an entry took (a lone lead byte at the very end takes
// the terminator, which ends the text all the same).
int EntryBytes(const CodeListEntry& entry) { return entry.Bytes[1] != 0 ? 2 : 1; }

void FillSize(int* sizeOut, const FontRecord& font, int pen, int verticalFlag) {
  if (sizeOut == nullptr) return;
  sizeOut[0] = verticalFlag != 0 ? font.CellHeight : pen;
  sizeOut[1] = verticalFlag != 0 ? pen : font.CellHeight;
}

}  // namespace

int RenderStringWithFont(int draw, int x, int y, const char* text, uint32_t color,
                         MEMIMG* targetImage, const RECT* clipRect, int transparent, int handle,
                         uint32_t edgeColor, int length, int verticalFlag, int* sizeOut) {
  if (DrawState.GraphSystemHalted != 0 || GetDirectDrawInterface() == nullptr) return -1;
  FontRecord* font = GetFontRecord(handle);
  if (font == nullptr) return -1;
  const int textLength = text != nullptr ? static_cast<int>(std::strlen(text)) : 0;
  if (length == -1 || length > textLength) length = textLength;
  const StringColors colors = draw != 0 ? ScaleStringColors(color, edgeColor) : StringColors{};

  // The text goes in pieces of one code list, so drawing and measuring
  // agree at any length.
  int pen = 0;
  for (int done = 0; done < length;) {
    int count = 0;
    CacheStringGlyphs(handle, text + done, length - done, StringCodeList, &count);
    if (count == 0) break;
    for (int i = 0; i < count; ++i) {
      const CodeListEntry& entry = StringCodeList[i];
      const GlyphSlot* slot = SlotOf(font, handle, entry);
      done += EntryBytes(entry);
      if (draw != 0 && !IsBlankCharacter(entry) &&
          (slot->BitmapWidth != 0 || slot->BitmapHeight != 0)) {
        GlyphPlacement glyph{font, slot, 0, 0, x, y, pen, verticalFlag};
        GlyphCellOrigin(*font, slot->CachePos, &glyph.CellX, &glyph.CellY);
        if (font->TextureCache == 1) {
          DrawGlyphThroughTexture(glyph, colors);
        } else {
          DrawGlyphToMemory(glyph, targetImage, clipRect, transparent, colors);
        }
      }
      pen += slot->Advance + font->CharSpacing;
    }
  }
  FillSize(sizeOut, *font, pen, verticalFlag);
  return pen;
}

int MeasureStringWithFont(const char* text, int length, int font, int verticalFlag) {
  return RenderStringWithFont(0, 0, 0, text, 0, nullptr, nullptr, 0, font, 0, length,
                              verticalFlag, nullptr);
}
