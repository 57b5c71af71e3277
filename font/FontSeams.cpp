// Placeholder glyph-cache and string layer: nothing is measured, no cache
// target is made.
#include "font/FontSeams.h"

#include "core/SeamCalls.h"
#include "font/FontHandles.h"

int MeasureStringWithFont(const char*, int, int, int) {
  return SeamCall("MeasureStringWithFont", 0);
}

int PrepareFontCacheTargets(int font) {
  FontRecord* record = GetFontRecord(font);
  if (record == nullptr) return SeamCall("PrepareFontCacheTargets", -1);
  int result = 0;
  record->CacheSurfaceLost = 0;
  if (record->CacheGraphLost == 1) {
    record->CacheGraphLost = 0;
    result = -1;  // graphs cannot be made yet
  }
  return SeamCall("PrepareFontCacheTargets", result);
}
