// Placeholder string layer: nothing is measured.
#include "font/FontSeams.h"

#include "core/SeamCalls.h"

int MeasureStringWithFont(const char*, int, int, int) {
  return SeamCall("MeasureStringWithFont", 0);
}
