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

// The Direct3D stand-in's rasteriser on the scene (RasterBench.cpp): a
// point-sampled quad at one texel a pixel, opaque or blended by its
// texture's alpha (SRCALPHA, INVSRCALPHA), or an untextured grey box.
enum class RasterDrawKind { Quad, QuadSourceAlpha, Box };
TargetMaker RasterTarget(RasterDrawKind kind);
