// Placeholder string layer: nothing is measured or rendered.
#include "font/FontSeams.h"

#include "core/SeamCalls.h"

// Passes both calls to SeamCall with a fallback, 0 for measuring and -1 for rendering.
int MeasureStringWithFont(const char*, int, int, int) {
  return SeamCall("MeasureStringWithFont", 0);
}

int RenderStringWithFont(int, int, int, const char*, uint32_t, MEMIMG*, const RECT*, int, int,
                         uint32_t, int, int, int* sizeOut) {
  const int result = SeamCall("RenderStringWithFont", -1);
  // A result of -1 reports 0 x 0.
  if (sizeOut != nullptr) sizeOut[0] = sizeOut[1] = result > 0 ? result : 0;
  return result;
}
