// The peers a Linux developer would pick instead of our renderer, each set
// up at its fastest setting for the scene's drawing: pixman, SDL2's surface
// blits and its software renderer, and memcpy as the limit.
#pragma once

#include <SDL.h>
#include <pixman.h>

#include <cstdint>

#include "bench/BenchSupport.h"

// memcpy of the drawn rows: the whole block at once for whole images, row by
// row otherwise.
TargetMaker MemcpyTarget();

struct PixmanSetup {
  pixman_op_t Op;
  pixman_format_code_t Source;
  pixman_format_code_t Dest;
  BenchPicture Picture = BenchPicture::Opaque;
  int SourceDepth = 0;  // the depth whose colours the source holds (0: the scene's)
  // A solid mask: none, the alpha `MaskAlpha`, or the component mask `Tint`
  // (0x00RRGGBB, each channel its own alpha).
  enum { NoMask, AlphaMask, ComponentMask } Mask = NoMask;
  int MaskAlpha = 255;
  uint32_t Tint = 0xFFFFFF;
};
// A composite of the drawn rectangle; a source of another size than the
// destination is scaled onto it, nearest-filtered.
TargetMaker PixmanComposite(const PixmanSetup& setup);
// pixman_blt of the drawn rectangle between images of the scene's depth.
TargetMaker PixmanBlt();
TargetMaker PixmanFill(uint32_t pixel);
// A solid colour (0x00RRGGBB) OVER the drawn rectangle at `alpha`.
TargetMaker PixmanSolidOver(uint32_t colour, int alpha);
// The screen as two triangles, the source composited OVER through them.
TargetMaker PixmanTriangles();

struct SdlBlitSetup {
  Uint32 Source;  // the source surface's pixel format
  BenchPicture Picture = BenchPicture::Opaque;
  int SourceDepth = 0;  // as PixmanSetup
  SDL_BlendMode Mode = SDL_BLENDMODE_NONE;
  int AlphaMod = -1;  // -1: none
  bool Key = false;
  uint32_t ColourMod = 0xFFFFFF;
  bool Rle = false;  // run-length encoded once, before the timed draws
};
// SDL_BlitSurface of the source to the scene's place, through its clip
// area; a source of another size is stretched with SDL_BlitScaled.
TargetMaker SdlBlit(const SdlBlitSetup& setup);
TargetMaker SdlFillRect(uint32_t pixel);

// The software renderer on the destination surface.
struct SdlRenderSetup {
  enum { FillRect, Copy, Geometry } What;
  SDL_BlendMode Mode = SDL_BLENDMODE_NONE;
  int Alpha = 255;              // texture alpha mod, vertex or draw-colour alpha
  uint32_t Colour = 0x808080;   // FillRect: the draw colour
  // The texture: the destination's format holding the opaque picture, or
  // (AlphaTexture) ARGB8888 holding the alpha picture, at 16 bits with each
  // channel cut to 4 bits and widened again, as an A4R4G4B4 texture reads.
  bool AlphaTexture = false;
};
TargetMaker SdlRender(const SdlRenderSetup& setup);

// Whichever of two ways to the same pixels draws the scene faster, timed
// once when set up.
TargetMaker FasterOf(TargetMaker first, TargetMaker second);
