// Placeholder font layer until the font subsystem is built: no font exists.
#include "font/FontSeams.h"

#include "core/SeamCalls.h"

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
int IsFontHandleValid(int) { return SeamCall("IsFontHandleValid", 0); }
int GetFontHandleInfo(char*, int*, int*, int) { return SeamCall("GetFontHandleInfo", -1); }
int SetDefaultFontSizeThickness(const char*, int, int) {
  return SeamCall("SetDefaultFontSizeThickness", -1);
}
