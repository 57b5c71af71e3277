// The software rasteriser behind the Direct3D stand-in: one batch of
// transformed vertices drawn into one target under one state snapshot, with
// exact, documented rules (no driver latitude), so that tests can predict
// every pixel. Only host/ includes this.
//
// Vertices: D3DFVF_XYZRHW, then an optional diffuse and specular colour
// (0xAARRGGBB; missing diffuse is opaque white, missing specular 0), then up
// to eight (u, v) sets. rhw is not used: values are linear in screen space.
//
// Positions are target pixels with pixel centres on whole numbers, snapped
// to the nearest 1/256 pixel. A primitive with a non-finite x, y or z, or an
// x or y beyond +-2^24, is dropped. Only pixels inside `Clip` (viewport and
// target) are touched.
//
// Triangles (lists, strips, fans; indexed or not) cover a pixel whose centre
// is inside, or on a top edge (horizontal, the triangle below it) or a left
// edge (the triangle to its right). A zero-area triangle covers nothing.
// Vertices are taken clockwise on the screen (the second and third swapped
// when not). Culling: D3DCULL_CW drops triangles clockwise on the screen,
// D3DCULL_CCW the others, each strip triangle judged in its strip order.
//
// Lines (lists, strips) draw each pixel whose diamond |dx| + |dy| < 0.5 about
// its centre they leave: the line meets the open diamond and its end lies
// outside it, so the last pixel is left out.
//
// Values at a pixel centre: a triangle's weights are its three exact edge
// functions, each times the reciprocal of twice the area (as doubles), and a
// value is w0 a0 + w1 a1 + w2 a2; a line's value is (1 - t) a0 + t a1 with t the
// centre's projection onto the line, clamped to 0..1. Colours round to the
// nearest 0..255. Flat shading (D3DSHADE_FLAT) takes diffuse and specular of
// the first vertex of a list triangle or line, of vertex i for strip
// triangle i, of vertex i + 1 for fan triangle i; the other modes interpolate.
//
// Texture stages run from stage 0 until the first COLOROP DISABLE. A stage
// samples its texture with the coordinate set of its TEXCOORDINDEX (a set
// the vertices lack reads 0, 0); without a texture the TEXTURE argument is
// opaque white. Texel i's centre is (i + 0.5) / W. MAGFILTER D3DTFG_POINT
// reads texel floor(u W); any other value filters linearly: the four texels
// around (u W - 0.5, v H - 0.5), weighted (1-a)(1-b), a(1-b), (1-a)b, ab by
// the fractions a, b, summed in that order, rounded to nearest. ADDRESSU and
// ADDRESSV act on texel indexes: CLAMP to the edge, WRAP, MIRROR (period
// 2W), BORDER giving BORDERCOLOR. A non-finite coordinate reads texel 0;
// coordinates are held within +-2^31 texels.
//
// The combiner works on 8-bit channels. Arguments: TEXTURE, DIFFUSE,
// CURRENT (DIFFUSE at stage 0), SPECULAR, TFACTOR, with COMPLEMENT (255 - x)
// and ALPHAREPLICATE. Operations on colour and alpha alike: SELECTARG1,
// SELECTARG2; MODULATE, MODULATE2X, MODULATE4X = round(k a b / 255) for k 1,
// 2, 4, saturated; ADD saturated; ADDSIGNED a + b - 128 and ADDSIGNED2X twice
// that, clamped; SUBTRACT a - b clamped at 0; any other operation selects
// ARG1. ALPHAOP DISABLE leaves the current alpha as it was.
//
// Then, in order: the alpha test (when ALPHATESTENABLE; the eight
// comparisons of the pixel's alpha with ALPHAREF's low byte; an unknown
// function passes; a failing pixel writes nothing); the Z test (only with
// ZENABLE and a 16-bit depth buffer: round(clamp(z, 0, 1) 65535) against the
// stored value by ZFUNC, stored when ZWRITEENABLE); blending (when
// ALPHABLENDENABLE: round(s F / 255) + round(d G / 255) per channel and
// alpha, saturated, with the factors ZERO, ONE, SRCCOLOR, INVSRCCOLOR,
// SRCALPHA, INVSRCALPHA, DESTALPHA, INVDESTALPHA, DESTCOLOR, INVDESTCOLOR,
// SRCALPHASAT, BOTHSRCALPHA, BOTHINVSRCALPHA; the destination's alpha is 255
// where the target has none). No dither, no fog, no specular add.
//
// Pixel formats (targets and textures): 16- or 32-bit masked RGB with
// optional alpha. Reading widens each channel by repeating its bits (a
// format without alpha reads 255); writing keeps each channel's top bits,
// and bits no channel uses are written as ones.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/HostDirect3D.h"

struct HostRasterFormat {
  int Bytes;  // 2 or 4
  uint32_t RedMask;
  uint32_t GreenMask;
  uint32_t BlueMask;
  uint32_t AlphaMask;  // 0: none
};
// The layout of a 16- or 32-bit RGB format; false for anything else.
bool HostRasterFormatOf(const DDPIXELFORMAT& format, HostRasterFormat* out);

struct HostRasterImage {
  uint8_t* Pixels;  // the first row
  int Width;
  int Height;
  ptrdiff_t Pitch;
  HostRasterFormat Format;
};

struct HostRasterTarget {
  HostRasterImage Color;
  uint8_t* Depth;  // 16-bit values, the colour's size; null: no depth buffer
  ptrdiff_t DepthPitch;
};

struct HostRasterStage {
  DWORD ColorOp;
  DWORD ColorArg1;
  DWORD ColorArg2;
  DWORD AlphaOp;
  DWORD AlphaArg1;
  DWORD AlphaArg2;
  DWORD TexCoordIndex;
  DWORD AddressU;
  DWORD AddressV;
  DWORD MagFilter;
  DWORD BorderColor;
  const HostRasterImage* Texture;  // null: none bound
};

struct HostRasterState {
  RECT Clip;  // pixels that may be touched, inside the target
  DWORD ShadeMode;
  DWORD CullMode;
  DWORD ZEnable;
  DWORD ZWriteEnable;
  DWORD ZFunc;
  DWORD AlphaTestEnable;
  DWORD AlphaFunc;
  DWORD AlphaRef;
  DWORD AlphaBlendEnable;
  DWORD SrcBlend;
  DWORD DestBlend;
  DWORD TextureFactor;
  HostRasterStage Stages[HostD3DStageCount];
};

struct HostRasterBatch {
  D3DPRIMITIVETYPE Type;
  DWORD Fvf;
  const void* Vertices;
  DWORD VertexCount;
  const WORD* Indices;  // null: the vertices in order
  DWORD IndexCount;
};

// The stride of an FVF the rasteriser reads, or 0 when it reads none.
int HostRasterVertexStride(DWORD fvf);
// D3D_OK, or why the batch cannot be drawn (vertex format, primitive type,
// an index past the vertices); nothing is drawn then.
HRESULT HostRasterCheck(const HostRasterBatch& batch);
// Draws a batch that passed HostRasterCheck.
void HostRasterDraw(const HostRasterBatch& batch, const HostRasterTarget& target,
                    const HostRasterState& state);
