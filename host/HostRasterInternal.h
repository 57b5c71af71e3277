// What the rasteriser's coverage part (HostRaster.cpp) hands its per-pixel
// part (HostRasterShade.cpp): the values at one pixel centre, and the
// shader prepared once per draw that turns them into a written pixel.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "host/HostRaster.h"
#include "host/HostRasterRows.h"

namespace hostraster {

struct Rgba {
  uint32_t R, G, B, A;  // 0..255 each
};

// Inline: every vertex read takes two.
inline Rgba ColorFromArgb(uint32_t argb) {
  return {(argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, argb >> 24};
}

// Channel values of 1 to 8 bits widened to 8 by repeating their bits:
// Value[width][value]; Value[0][0], a channel the format lacks, is 255.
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
    const uint32_t v = Load(pixel);
    return {ReadChannel(v, 0), ReadChannel(v, 1), ReadChannel(v, 2), ReadChannel(v, 3)};
  }
  // Writing what `pixel` reads would give it back unchanged.
  bool Keeps(const uint8_t* pixel) const {
    return !Wide && (Load(pixel) & UnusedBits) == UnusedBits;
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
  uint32_t Load(const uint8_t* pixel) const {
    if (Bytes == 2) return static_cast<uint32_t>(pixel[0] | (pixel[1] << 8));
    uint32_t v;
    std::memcpy(&v, pixel, 4);
    return v;
  }
  struct Channel {
    int Shift;
    int Width;
    uint32_t Mask;  // of the channel's value, once shifted down
  };
  // A missing channel (width 0, mask 0) reads table row 0, 255, and
  // writes nothing, since an 8-bit value shifted down by 8 is 0.
  uint32_t ReadChannel(uint32_t v, int i) const {
    const Channel& c = Channels[i];
    if (Wide && c.Width > 8) return (v >> (c.Shift + c.Width - 8)) & 0xFF;
    return WidenedChannels.Value[c.Width][(v >> c.Shift) & c.Mask];
  }
  uint32_t WriteChannel(uint32_t value, int i) const {
    const Channel& c = Channels[i];
    if (Wide && c.Width > 8) return WideChannel(value, c.Width) << c.Shift;
    return (value >> (8 - c.Width)) << c.Shift;
  }
  static uint32_t WideChannel(uint32_t value, int width);

  Channel Channels[4] = {};  // red, green, blue, alpha
  bool Wide = false;         // a channel of more than 8 bits
  int Bytes = 4;
  uint32_t UnusedBits = 0;  // written as ones
};

constexpr int MaxCoordSets = 8;

// A value at a centre from the triangle's weights, summed in this order.
inline double Mix(const double w[3], double a, double b, double c) {
  return w[0] * a + w[1] * b + w[2] * c;
}

// An interpolated colour channel rounded to 0..255.
inline uint32_t RoundChannel(double v) {
  return static_cast<uint32_t>(std::clamp(std::floor(v + 0.5), 0.0, 255.0));
}

// The texel index floor(u W) that point sampling reads on one axis, before
// addressing; a non-finite coordinate reads index 0.
inline int64_t PointTexel(double coordinate, int size) {
  if (!std::isfinite(coordinate)) return 0;
  const double limit = 2147483648.0;
  return static_cast<int64_t>(std::floor(std::clamp(coordinate * size, -limit, limit)));
}

// The values along a run of pixels of one row, for the shader's span path.
constexpr int SpanChunk = 64;
struct SpanValues {
  int Count;                         // at most SpanChunk
  bool DiffuseVaries;                // false: Diffuse[0] holds for every pixel
  Rgba Diffuse[SpanChunk];
  int64_t TexelX[SpanChunk];         // point-sampled texel indexes, before addressing
  int64_t TexelY[SpanChunk];
};

// The values at one pixel centre that the shader reads.
struct PixelValues {
  Rgba Diffuse;
  Rgba Specular;
  double Z;
  double U[MaxCoordSets];
  double V[MaxCoordSets];
};

// Where the span path takes a pixel's colour or alpha from.
enum class SpanSource : uint8_t { Texture, Diffuse, Product };

class Shader {
 public:
  Shader(const HostRasterTarget& target, const HostRasterState& state);
  // What the coverage part must compute for each pixel.
  bool NeedsZ() const { return DepthOn; }
  uint32_t CoordSetsRead() const { return SetsRead; }  // bit per coordinate set
  // Runs the stages, the tests and the blend for pixel (x, y) inside the
  // clip, and writes it.
  void Shade(int x, int y, const PixelValues& values) const;

  // The span path: the draws whose stages come down to choosing or
  // multiplying the texture and the diffuse colour, point sampled, without
  // depth. It gives the pixels Shade gives for the same values.
  bool SpanReady() const { return Span.Ready; }
  bool SpanReadsDiffuse() const { return Span.ReadsDiffuse; }
  // The coordinate set and texture it samples; -1 and null when it samples none.
  int SpanCoordSet() const {
    return Span.Textured ? static_cast<int>(Stages[0].State->TexCoordIndex) : -1;
  }
  const HostRasterImage* SpanTexture() const {
    return Span.Textured ? Stages[0].State->Texture : nullptr;
  }
  // Shades the pixels (x, y) .. (x + values.Count - 1, y), all inside the clip.
  void ShadeSpan(int x, int y, const SpanValues& values) const;
  // Runs: the pixels (x + i, y + j), i < count, j < rows, with one diffuse
  // colour, reading texels (texelX + i, texelY + j) before addressing
  // (ShadeRun) or no texture (FillRun), drawn row by row; false, with
  // nothing drawn, where the run has no row form here and the span path
  // must draw it.
  bool ShadeRun(int x, int y, int count, int rows, int64_t texelX, int64_t texelY,
                const Rgba& diffuse) const;
  bool FillRun(int x, int y, int count, int rows, const Rgba& diffuse) const;

 private:
  struct Stage {
    const HostRasterStage* State = nullptr;
    Codec TextureCodec;
    bool ReadsTexture = false;
  };
  Rgba Sample(const Stage& stage, double u, double v) const;
  bool PassesAlphaTest(uint32_t alpha) const;
  // Blends (when on) and writes the stages' result into `pixel`.
  void Write(uint8_t* pixel, const Rgba& current) const;
  void PrepareSpan();
  // A row of texels straight into the target; false when the texels are
  // not one run of a texture row.
  bool CopySpan(uint8_t* out, const SpanValues& in) const;
  // The span's pixels one by one, the blend chosen at compile time, and the
  // sources too where Fixed (else colorFrom and alphaFrom).
  enum class SpanBlend { Off, SourceAlpha, AddSourceAlpha, Other };
  template <SpanBlend B>
  void ShadeSpanBlended(uint8_t* out, const SpanValues& in, SpanSource colorFrom,
                        SpanSource alphaFrom) const;
  template <SpanBlend B, SpanSource C, SpanSource A, bool Fixed>
  void ShadeSpanPixels(uint8_t* out, const SpanValues& in, SpanSource colorFrom,
                       SpanSource alphaFrom) const;

  Rgba Texel(const Stage& stage, int64_t x, int64_t y) const;

  struct SpanPlan {
    bool Ready = false;
    bool Textured = false;
    bool Clamped = false;  // both address modes CLAMP
    bool ReadsDiffuse = false;
    SpanSource Color = SpanSource::Diffuse;
    SpanSource Alpha = SpanSource::Diffuse;
    // Texel bits stored as they are: the formats agree on the colour
    // channels (CopyColor) and on alpha (CopyAlpha); the texel bits kept, and
    // the target's unused bits, set.
    bool CopyColor = false;
    bool CopyAlpha = false;
    bool TargetAlpha = false;
    uint32_t CopyKeep = 0;
    uint32_t CopyFill = 0;
    SpanBlend Blend = SpanBlend::Off;
    // The texture and target as the vector rows know them (HostRasterRows.h).
    RowTexels TexelRow = RowTexels::None;
    RowPixels PixelRow = RowPixels::None;
  };

  const HostRasterTarget& Target;
  const HostRasterState& State;
  Codec TargetCodec;
  Stage Stages[HostD3DStageCount];
  int StageCount = 0;  // stages before the first COLOROP DISABLE
  uint32_t SetsRead = 0;
  bool DepthOn;
  Rgba TextureFactor;
  SpanPlan Span;
};

}  // namespace hostraster
