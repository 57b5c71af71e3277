// What the rasteriser's coverage part (HostRaster.cpp) hands its per-pixel
// part (HostRasterShade.cpp): the values at one pixel centre, and the
// shader prepared once per draw that turns them into a written pixel.
#pragma once

#include <cstdint>

#include "host/HostRaster.h"

namespace hostraster {

struct Rgba {
  uint32_t R, G, B, A;  // 0..255 each
};

Rgba ColorFromArgb(uint32_t argb);

// One pixel layout's channel positions, for reading and writing pixels.
class Codec {
 public:
  Codec() = default;
  explicit Codec(const HostRasterFormat& format);
  Rgba Read(const uint8_t* pixel) const;
  void Write(uint8_t* pixel, const Rgba& color) const;
  bool HasAlpha() const { return Channels[3].Width > 0; }

 private:
  struct Channel {
    int Shift;
    int Width;
  };
  Channel Channels[4] = {};  // red, green, blue, alpha
  int Bytes = 4;
  uint32_t UnusedBits = 0;  // written as ones
};

constexpr int MaxCoordSets = 8;

// The values at one pixel centre that the shader reads.
struct PixelValues {
  Rgba Diffuse;
  Rgba Specular;
  double Z;
  double U[MaxCoordSets];
  double V[MaxCoordSets];
};

class Shader {
 public:
  Shader(const HostRasterTarget& target, const HostRasterState& state);
  // What the coverage part must compute for each pixel.
  bool NeedsZ() const { return DepthOn; }
  uint32_t CoordSetsRead() const { return SetsRead; }  // bit per coordinate set
  // Runs the stages, the tests and the blend for pixel (x, y) inside the
  // clip, and writes it.
  void Shade(int x, int y, const PixelValues& values) const;

 private:
  struct Stage {
    const HostRasterStage* State = nullptr;
    Codec TextureCodec;
    bool ReadsTexture = false;
  };
  Rgba Sample(const Stage& stage, double u, double v) const;

  const HostRasterTarget& Target;
  const HostRasterState& State;
  Codec TargetCodec;
  Stage Stages[HostD3DStageCount];
  int StageCount = 0;  // stages before the first COLOROP DISABLE
  uint32_t SetsRead = 0;
  bool DepthOn;
  Rgba TextureFactor;
};

}  // namespace hostraster
