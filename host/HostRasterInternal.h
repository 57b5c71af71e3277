// What the rasteriser's coverage part (HostRaster.cpp) hands its per-pixel
// part (HostRasterShade.cpp): the values at one pixel centre, and the
// shader prepared once per draw that turns them into a written pixel.
#pragma once

#include <cstdint>
#include <cstring>

#include "host/HostRaster.h"

namespace hostraster {

struct Rgba {
  uint32_t R, G, B, A;  // 0..255 each
};

Rgba ColorFromArgb(uint32_t argb);

// Channel values of 1 to 8 bits widened to 8 by repeating their bits:
// Value[width][value].
struct ChannelTable {
  uint8_t Value[9][256];
};
extern const ChannelTable WidenedChannels;

// One pixel layout's channel positions, for reading and writing pixels.
class Codec {
 public:
  Codec() = default;
  explicit Codec(const HostRasterFormat& format);
  Rgba Read(const uint8_t* pixel) const {
    uint32_t v;
    if (Bytes == 2) {
      v = static_cast<uint32_t>(pixel[0] | (pixel[1] << 8));
    } else {
      std::memcpy(&v, pixel, 4);
    }
    return {ReadChannel(v, 0), ReadChannel(v, 1), ReadChannel(v, 2), ReadChannel(v, 3)};
  }
  void Write(uint8_t* pixel, const Rgba& color) const {
    const uint32_t v = UnusedBits | WriteChannel(color.R, 0) | WriteChannel(color.G, 1) |
                       WriteChannel(color.B, 2) | WriteChannel(color.A, 3);
    if (Bytes == 2) {
      pixel[0] = static_cast<uint8_t>(v);
      pixel[1] = static_cast<uint8_t>(v >> 8);
    } else {
      std::memcpy(pixel, &v, 4);
    }
  }

 private:
  struct Channel {
    int Shift;
    int Width;
    uint32_t Mask;  // of the channel's value, once shifted down
  };
  uint32_t ReadChannel(uint32_t v, int i) const {
    const Channel& c = Channels[i];
    if (c.Width == 0) return 255;
    if (c.Width <= 8) return WidenedChannels.Value[c.Width][(v >> c.Shift) & c.Mask];
    return (v >> (c.Shift + c.Width - 8)) & 0xFF;
  }
  uint32_t WriteChannel(uint32_t value, int i) const {
    const Channel& c = Channels[i];
    if (c.Width == 0) return 0;
    if (c.Width <= 8) return (value >> (8 - c.Width)) << c.Shift;
    return WideChannel(value, c.Width) << c.Shift;
  }
  static uint32_t WideChannel(uint32_t value, int width);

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
