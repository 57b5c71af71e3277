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
