// Placeholder font layer until the font subsystem is built: no font exists.
#include "font/FontSeams.h"

#include "core/SeamCalls.h"

namespace {

int TestFontHandle = -1;
FontRecord* TestFontRecord = nullptr;

}  // namespace

int CreateFontToHandleUnlocked(const char*, int, int, int, int, int, int, int) {
  return SeamCall("CreateFontToHandleUnlocked", -1);
}

int DeleteFontHandle(int) { return SeamCall("DeleteFontHandle", -1); }

int MeasureStringWithFont(const char*, int, int, int) {
  return SeamCall("MeasureStringWithFont", 0);
}

int SetFontLostFlagPtr(int, int*) { return SeamCall("SetFontLostFlagPtr", -1); }

// No font exists here, the default one neither.
int GetDefaultFont() { return SeamCall("GetDefaultFont", -1); }

int IsFontHandleValid(int font) {
  return SeamCall("IsFontHandleValid", GetFontRecord(font) != nullptr ? 1 : 0);
}

int GetFontHandleInfo(char*, int*, int*, int) { return SeamCall("GetFontHandleInfo", -1); }
int SetDefaultFontSizeThickness(const char*, int, int) {
  return SeamCall("SetDefaultFontSizeThickness", -1);
}

void ClearFontSystemState() { SeamCall("ClearFontSystemState", 0); }
int StartFontSystem() { return SeamCall("StartFontSystem", 0); }
int EndFontSystem() { return SeamCall("EndFontSystem", 0); }
int RebuildDefaultFont() { return SeamCall("RebuildDefaultFont", 0); }

int GetFontHandleSize(int font) {
  const FontRecord* record = GetFontRecord(font);
  return SeamCall("GetFontHandleSize", record != nullptr ? record->Size : -1);
}

FontRecord* GetFontRecord(int font) {
  return font == TestFontHandle ? TestFontRecord : nullptr;
}

int PrepareFontCacheTargets(int) { return SeamCall("PrepareFontCacheTargets", 0); }

int RenderStringWithFont(int, int, int, const char*, uint32_t, MEMIMG*, const RECT*, int, int,
                         uint32_t, int, int, int* sizeOut) {
  const int result = SeamCall("RenderStringWithFont", -1);
  if (sizeOut != nullptr) sizeOut[0] = sizeOut[1] = result > 0 ? result : 0;
  return result;
}

void SetFontRecordForTests(int font, FontRecord* record) {
  TestFontHandle = record != nullptr ? font : -1;
  TestFontRecord = record;
}
