// Our renderer's side of the benchmark: one target per kind of drawing, on
// MEMIMG images holding the scene's pictures.
#pragma once

#include <cstdint>

#include "bench/BenchSupport.h"

struct OurDrawSpec {
  enum Kind { Blit, Stretch, Fill, Triangles, Convert } What;
  BenchPicture Picture = BenchPicture::Opaque;
  bool RunTable = false;  // the source has a current run table
  int TransFlag = 0;
  int Mode = 0;  // the draw state: blend mode, parameter, brightness
  int Param = 255;
  uint32_t Bright = 0xFFFFFF;
  uint32_t FillColour = 0;  // fills: a pixel value of the destination
  int SourceDepth = 0;      // conversions: the source's depth
};

TargetMaker OurTarget(const OurDrawSpec& spec);
