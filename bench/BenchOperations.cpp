// The table: each of our operations with the peers that offer the same
// drawing, every peer at its fastest setting for that result, and how its
// output is held against ours.
#include "bench/BenchOurs.h"
#include "bench/BenchPeers.h"
#include "bench/BenchSupport.h"

namespace {

// pixman's 32-bit destination: a8r8g8b8 where it gives the same colours
// faster than x8r8g8b8 (the opaque destination keeps alpha 255): measured
// here for ADD (2.2x), ADD with a mask (1.2x), MULTIPLY and the component
// mask (1.3x); x8r8g8b8 for OVER with a solid mask (1.7x).
pixman_format_code_t PixmanFormat(int depth, bool fastAlpha) {
  // At 16 bits fastAlpha has no effect, so the table can pass it without testing the depth, and a
  // speed choice made for 32 bits leaves the 16-bit rows as they are.
  if (depth == 16) return PIXMAN_r5g6b5;
  return fastAlpha ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8;
}

// SDL_PIXELFORMAT_RGB888 is a 32-bit pixel with an unused top byte, not a packed 24-bit one, so it
// has the layout of pixman's x8r8g8b8.
Uint32 SdlFormat(int depth) { return depth == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888; }

// The mode follows the row titles: 0 copy, 1 BlendAlpha, 2 BlendAdd, 3 BlendSubtract, 4
// BlendMultiply, with param as the strength p and 255 for the rows that have none. The table
// passes transFlag 0 with opaque pictures, 2 with keyed or alpha ones, and 1 for the keyed copy
// with a run table.
OurDrawSpec OurBlit(BenchPicture picture, int transFlag, int mode, int param,
                    uint32_t bright = 0xFFFFFF, bool runTable = false) {
  OurDrawSpec s;
  s.What = OurDrawSpec::Blit;
  s.Picture = picture;
  s.TransFlag = transFlag;
  s.Mode = mode;
  s.Param = param;
  s.Bright = bright;
  s.RunTable = runTable;
  return s;
}

// Sets the kind, mode and strength and leaves the rest at the defaults of OurDrawSpec. Callers add
// what their kind needs afterwards, such as FillColour for a fill or SourceDepth for a conversion,
// and must do so before the spec goes to OurTarget.
OurDrawSpec OurShape(OurDrawSpec::Kind kind, int mode = 0, int param = 255) {
  OurDrawSpec s;
  s.What = kind;
  s.Mode = mode;
  s.Param = param;
  return s;
}

// BenchShape::Blit makes RegisterAll run the row on the whole, padded and clipped layouts, where
// other shapes get the whole one alone. A peer without Layouts set is left out of the padded and
// clipped runs.
BenchOperation Blit(const std::string& id, const std::string& title, const OurDrawSpec& ours,
                    std::vector<BenchPeer> peers) {
  return {id, title, BenchShape::Blit, BenchSourceScale::Same, OurTarget(ours), std::move(peers)};
}

// p = 128 out of 256 is exactly one half, while 128/255 is about 0.502. The text goes with
// CheckDifferent, so the difference is still computed but cannot fail the run, and the table
// prints "different work" with this note.
const char* kHalving = "our p = 128 is the halving row; pixman computes 128/255";
// SDL takes the second of each pair of source pixels, 1, 3, 5, ...; our
// copy's shrink takes 0, 1, 3, 5, ...
const char* kPhase = "SDL samples one pixel over";
// Weights of p/256 against the peers' p/255, each side rounding its way.
const char* kWeights = "weights of p/256, not p/255";
// SDL's alpha blend scales by a/256 (at 16 bits on 5- and 6-bit channels);
// ours rounds a/255 on 8-bit channels.
const char* kBlendRounding = "SDL blends by a/256, ours rounds a/255";

}  // namespace

// RegisterAll calls this once per depth and keeps the order for registration and for the tables.
// An id must be unique within the list, and a peer's id within its operation: they form the
// benchmark name under which pixels, checks and rates are stored, so a duplicate would mix two
// results. Titles matter too: PrintRatios adds a memcpy line for titles that begin with "copy" and
// for exactly "filled box".
std::vector<BenchOperation> BenchOperationList(int depth) {
  const bool wide = depth == 32;
  const Uint32 sdl = SdlFormat(depth);
  const BenchPicture opaque = BenchPicture::Opaque, keyed = BenchPicture::Keyed;
  // Gives source and destination the same format and returns the setup, not a finished maker, so
  // that a caller can still add a mask or a tint before PixmanComposite.
  auto pixman = [depth](pixman_op_t op, bool fastAlpha) {
    PixmanSetup p{op, PixmanFormat(depth, fastAlpha), PixmanFormat(depth, fastAlpha)};
    return p;
  };
  // The solid mask carries the blend strength: MaskAlpha 100 weighs the source by 100/255. This
  // returns the finished maker, so nothing can be added to the setup afterwards.
  auto pixmanMask = [&](pixman_op_t op, bool fastAlpha, int alpha) {
    PixmanSetup p = pixman(op, fastAlpha);
    p.Mask = PixmanSetup::AlphaMask;
    p.MaskAlpha = alpha;
    return PixmanComposite(p);
  };
  // SDL's run-length encoding where it applies (a colour key, an alpha
  // channel): measured 3x faster keyed, 9x keyed with an alpha mod, 1.7x
  // for 16-bit alpha; it is not used with ADD. On an opaque source with an
  // alpha mod it wins only at some sizes, so that row takes the faster.
  auto sdlBlit = [&](BenchPicture picture, SDL_BlendMode mode, int alphaMod, bool key, bool rle) {
    // The source takes the destination's format, so the blit needs no conversion. Rows whose
    // source differs, by an alpha channel or by depth, fill an SdlBlitSetup of their own. The rows
    // without an alpha mod pass -1.
    SdlBlitSetup s;
    s.Source = sdl;
    s.Picture = picture;
    s.Mode = mode;
    s.AlphaMod = alphaMod;
    s.Key = key;
    s.Rle = rle;
    return SdlBlit(s);
  };
  // Three different channel values, 255, 192 and 128, so that a peer which mixed up the channel
  // order would not give the same picture. Ours, pixman and SDL all take this one value.
  const uint32_t tint = 0xFFC080;

  std::vector<BenchOperation> ops;
  // This row has to stay first: RegisterAll registers the memcpy of a scene right after the first
  // operation that uses it, and the copy is the one meant to run beside it.
  ops.push_back(Blit("copy", "copy", OurBlit(opaque, 0, 0, 255),
                     {{"pixman", "pixman_blt", PixmanBlt(), CheckSame()},
                      {"sdl", "SDL_BlitSurface", sdlBlit(opaque, SDL_BLENDMODE_NONE, -1, false, false),
                       CheckSame()}}));
  // Both rows have the same SDL setup as their peer, so they show what the run table changes on
  // our side. The check also compares the pixels the key leaves undrawn, so a peer that painted
  // them would fail.
  for (bool runs : {false, true}) {
    ops.push_back(Blit(runs ? "copy-key-runs" : "copy-key",
                       runs ? "copy, colour key, run table" : "copy, colour key",
                       OurBlit(keyed, runs ? 1 : 2, 0, 255, 0xFFFFFF, runs),
                       {{"sdl-rle", "SDL_BlitSurface colour key, RLE",
                         sdlBlit(keyed, SDL_BLENDMODE_NONE, -1, true, true), CheckSame()}}));
  }
  {
    // Written out because the source is a8r8g8b8 at both depths and only the destination follows
    // the depth. OVER expects colours already multiplied by alpha; that earlier rounding is one
    // reason the check allows a difference.
    PixmanSetup over{PIXMAN_OP_OVER, PIXMAN_a8r8g8b8, PixmanFormat(depth, false)};
    over.Picture = BenchPicture::Alpha;
    SdlBlitSetup blend;
    // The source keeps its 8-bit alpha at both depths, which sdlBlit cannot express since it uses
    // the destination's format.
    blend.Source = SDL_PIXELFORMAT_ARGB8888;
    blend.Picture = BenchPicture::Alpha;
    blend.Mode = SDL_BLENDMODE_BLEND;
    blend.Rle = true;
    ops.push_back(Blit("alpha-channel", "alpha channel", OurBlit(BenchPicture::Alpha, 2, 0, 255),
                       {{"pixman", "pixman OVER a8r8g8b8 (premultiplied)", PixmanComposite(over),
                         CheckNear(2, "premultiplied source")},
                        {"sdl-rle", "SDL_BlitSurface BLEND argb8888, RLE", SdlBlit(blend),
                         CheckNear(2, "")}}));
  }
  // Tolerances count in the destination's channel units. CheckNear(1) is 1 of 255 at 32 bits, but
  // 1 of 31 for red and blue at 16 bits, which is about 8 on the 8-bit scale.
  ops.push_back(Blit("alpha-128", "BlendAlpha p=128", OurBlit(opaque, 0, 1, 128),
                     {{"pixman", "pixman OVER solid mask 128", pixmanMask(PIXMAN_OP_OVER, false, 128),
                       CheckDifferent(kHalving)},
                      {"sdl", "SDL_BlitSurface BLEND alpha mod 128",
                       sdlBlit(opaque, SDL_BLENDMODE_BLEND, 128, false, false), CheckNear(1, "")}}));
  ops.push_back(Blit("alpha-128-key", "BlendAlpha p=128, colour key", OurBlit(keyed, 2, 1, 128),
                     {{"sdl-rle", "SDL_BlitSurface colour key, alpha mod 128, RLE",
                       sdlBlit(keyed, SDL_BLENDMODE_BLEND, 128, true, true), CheckNear(1, "")}}));
  // 100/256 is 0.3906 and 100/255 is 0.3922. Over a full channel range of 255 that gives 99.6
  // against 100.0, so the weights alone differ by less than 1 and the rounding of each side
  // accounts for the rest of the 2.
  ops.push_back(Blit("alpha-100", "BlendAlpha p=100 (like for like)", OurBlit(opaque, 0, 1, 100),
                     {{"pixman", "pixman OVER solid mask 100", pixmanMask(PIXMAN_OP_OVER, false, 100),
                       CheckNear(2, kWeights)},
                      {"sdl", "SDL_BlitSurface BLEND alpha mod 100, RLE or not (the faster)",
                       FasterOf(sdlBlit(opaque, SDL_BLENDMODE_BLEND, 100, false, false),
                                sdlBlit(opaque, SDL_BLENDMODE_BLEND, 100, false, true)),
                       CheckNear(2, kWeights)}}));
  // Our 16-bit full-strength add is the packed add: a saturating green is
  // 62 or 63, the low bits of green and red follow the carries.
  const BenchCheck add = wide ? CheckSame() : CheckNear(2, "the packed 16-bit add");
  // With a8r8g8b8 the alpha bytes are added as well. The check does not see them, because
  // ChannelDifference compares just the red, green and blue bits.
  ops.push_back(Blit("add-255", "BlendAdd p=255", OurBlit(opaque, 0, 2, 255),
                     {{"pixman", wide ? "pixman ADD a8r8g8b8" : "pixman ADD",
                       PixmanComposite(pixman(PIXMAN_OP_ADD, true)), add},
                      {"sdl", "SDL_BlitSurface ADD",
                       sdlBlit(opaque, SDL_BLENDMODE_ADD, -1, false, false), add}}));
  ops.push_back(Blit("add-255-key", "BlendAdd p=255, colour key", OurBlit(keyed, 2, 2, 255),
                     {{"sdl", "SDL_BlitSurface colour key, ADD",
                       sdlBlit(keyed, SDL_BLENDMODE_ADD, -1, true, false), add}}));
  ops.push_back(Blit("add-128", "BlendAdd p=128", OurBlit(opaque, 0, 2, 128),
                     {{"pixman", wide ? "pixman ADD a8r8g8b8 solid mask 128" : "pixman ADD solid mask 128",
                       pixmanMask(PIXMAN_OP_ADD, true, 128), CheckNear(2, kWeights)},
                      {"sdl", "SDL_BlitSurface ADD alpha mod 128",
                       sdlBlit(opaque, SDL_BLENDMODE_ADD, 128, false, false), CheckNear(2, kWeights)}}));
  // With no peers, the two subtract rows appear in the details as "(no peer offers it)", with
  // their scalar rate and the memcpy ratio, and have no line in the ratio tables.
  ops.push_back(Blit("sub-255", "BlendSubtract p=255", OurBlit(opaque, 0, 3, 255), {}));
  ops.push_back(Blit("sub-128", "BlendSubtract p=128", OurBlit(opaque, 0, 3, 128), {}));
  // For s = d = 255 the product is 65025: shifted right by 8 it gives 254, divided by 255 it gives
  // 255. pixman's MULTIPLY comes down to s d only where both alphas are 255, which matters with
  // a8r8g8b8.
  ops.push_back(Blit("multiply", "BlendMultiply", OurBlit(opaque, 0, 4, 255),
                     {{"pixman", wide ? "pixman MULTIPLY a8r8g8b8" : "pixman MULTIPLY", PixmanComposite(pixman(PIXMAN_OP_MULTIPLY, true)),
                       CheckNear(2, "(s d) >> 8, not s d / 255")},
                      {"sdl", "SDL_BlitSurface MOD", sdlBlit(opaque, SDL_BLENDMODE_MOD, -1, false, false),
                       CheckNear(2, "(s d) >> 8, not s d / 255")}}));
  {
    // A component mask scales each channel by its own mask channel, so SRC with the tint as mask
    // is a copy with a brightness per channel.
    PixmanSetup tinted = pixman(PIXMAN_OP_SRC, true);
    tinted.Mask = PixmanSetup::ComponentMask;
    tinted.Tint = tint;
    SdlBlitSetup mod;
    mod.Source = sdl;
    mod.ColourMod = tint;
    ops.push_back(Blit("bright", "copy, brightness", OurBlit(opaque, 0, 0, 255, tint),
                       {{"pixman", wide ? "pixman SRC a8r8g8b8 component mask" : "pixman SRC component mask",
                         PixmanComposite(tinted), CheckNear(1, "")},
                        {"sdl", "SDL_BlitSurface colour mod", SdlBlit(mod), CheckNear(1, "")}}));
  }
  {
    // The converting copies, named by the destination's depth.
    OurDrawSpec convert = OurShape(OurDrawSpec::Convert);
    // The source has the other depth than the destination. SourceDepth and the source format are
    // set separately for each peer and must agree, so change them together.
    convert.SourceDepth = wide ? 16 : 32;
    PixmanSetup p{PIXMAN_OP_SRC, wide ? PIXMAN_r5g6b5 : PIXMAN_x8r8g8b8, PixmanFormat(depth, false)};
    p.SourceDepth = convert.SourceDepth;
    SdlBlitSetup s;
    s.Source = wide ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888;
    s.SourceDepth = convert.SourceDepth;
    // Widening 5 bits, 31 becomes 31 << 3 = 248 in ours and 255 in the peers, a difference of 7.
    // Green has 6 bits and gives 252 against 255, so 7 is the largest possible. Narrowing drops
    // the low bits on each side, so there the pixels must be equal.
    const BenchCheck check =
        wide ? CheckNear(7, "peers fill the low bits from the high ones, ours leaves them 0")
             : CheckSame();
    ops.push_back(Blit(wide ? "convert-565" : "convert-8888",
                       wide ? "convert from RGB565" : "convert from XRGB8888", convert,
                       {{"pixman", "pixman SRC converting", PixmanComposite(p), check},
                        {"sdl", "SDL_BlitSurface converting", SdlBlit(s), check}}));
  }

  for (bool up : {true, false}) {
    SdlBlitSetup scaled;
    scaled.Source = sdl;
    // Shifted(1, 1) compares our pixel (x + 1, y + 1) with SDL's (x, y). Ours reads source columns
    // 0, 1, 3, 5 and SDL 1, 3, 5, so our column 1 meets SDL's column 0, both from source 1. Our
    // first row and column and SDL's last ones are not compared.
    ops.push_back({up ? "stretch-up2" : "stretch-down2",
                   up ? "stretched copy 2x up" : "stretched copy 1/2 down", BenchShape::Stretch,
                   up ? BenchSourceScale::Half : BenchSourceScale::Double,
                   OurTarget(OurShape(OurDrawSpec::Stretch)),
                   {{"pixman", "pixman SRC nearest", PixmanComposite(pixman(PIXMAN_OP_SRC, false)),
                     CheckSame()},
                    {"sdl", "SDL_BlitScaled", SdlBlit(scaled),
                     up ? CheckSame() : CheckSame().Shifted(1, 1, kPhase)}}});
  }

  // The same grey as a raw pixel of the destination: 0x80 becomes 16 in 5 bits and 32 in 6, and 16
  // << 11 | 32 << 5 | 16 is 0x8410. The blended fill gives its peers 0x808080 at both depths, so a
  // new colour has to be changed in both forms.
  const uint32_t grey = wide ? 0x808080u : 0x8410u;
  {
    OurDrawSpec fill = OurShape(OurDrawSpec::Fill);
    fill.FillColour = grey;
    ops.push_back({"fill", "filled box", BenchShape::Fill, BenchSourceScale::Same, OurTarget(fill),
                   {{"pixman", "pixman_fill", PixmanFill(grey), CheckSame()},
                    {"sdl", "SDL_FillRect", SdlFillRect(grey), CheckSame()}}});
    // Mode 1 with strength 128 has to match the alpha 128 given to both peers below.
    OurDrawSpec blend = OurShape(OurDrawSpec::Fill, 1, 128);
    blend.FillColour = grey;
    SdlRenderSetup sdlFill{SdlRenderSetup::FillRect, SDL_BLENDMODE_BLEND, 128, 0x808080};
    ops.push_back({"fill-alpha-128", "filled box, BlendAlpha p=128", BenchShape::Fill,
                   BenchSourceScale::Same, OurTarget(blend),
                   {{"pixman", "pixman OVER solid 128", PixmanSolidOver(0x808080, 128), CheckNear(1, "")},
                    {"sdl", "SDL_RenderFillRect BLEND (software)", SdlRender(sdlFill),
                     CheckNear(1, "")}}});
  }

  // The suffix keeps the ids of the two rows apart. At up = 1 the source is half the size in each
  // direction and is drawn over the full destination.
  for (int up : {0, 1}) {
    const std::string suffix = up ? "-up2" : "";
    SdlRenderSetup geometry{SdlRenderSetup::Geometry};
    SdlRenderSetup copy{SdlRenderSetup::Copy};
    ops.push_back({"triangles" + suffix,
                   up ? "textured triangles (screen quad, texture 2x)" : "textured triangles (screen quad)",
                   BenchShape::Triangles, up ? BenchSourceScale::Half : BenchSourceScale::Same,
                   OurTarget(OurShape(OurDrawSpec::Triangles)),
                   {{"sdl-geometry", "SDL_RenderGeometry (software)", SdlRender(geometry), CheckSame()},
                    {"sdl-copy", "SDL_RenderCopy (software)", SdlRender(copy), CheckSame()},
                    {"pixman", "pixman composite_triangles", PixmanTriangles(),
                     CheckDifferent("an antialiased mask built per call, then OVER")}}});
  }
  {
    // ButDiagonal skips pixels whose centre lies within 1.5 pixels of the line from the top right
    // to the bottom left corner, where the two triangles meet. A pixel drawn twice keeps its value
    // when opaque but changes when blended. SDL_RenderCopy needs this too, since the triangles are
    // on our side.
    SdlRenderSetup geometry{SdlRenderSetup::Geometry, SDL_BLENDMODE_BLEND, 100};
    SdlRenderSetup copy{SdlRenderSetup::Copy, SDL_BLENDMODE_BLEND, 100};
    ops.push_back({"triangles-up2-alpha", "textured triangles (texture 2x), BlendAlpha p=100",
                   BenchShape::Triangles, BenchSourceScale::Half,
                   OurTarget(OurShape(OurDrawSpec::Triangles, 1, 100)),
                   {{"sdl-geometry", "SDL_RenderGeometry vertex alpha 100 (software)",
                     SdlRender(geometry), CheckNear(2, kWeights).ButDiagonal()},
                    {"sdl-copy", "SDL_RenderCopy alpha mod 100 (software)", SdlRender(copy),
                     CheckNear(2, kWeights).ButDiagonal()}}});
  }
  {
    // The Direct3D path's draws through the stand-in's rasteriser against
    // SDL's software renderer on a surface of the same format.
    SdlRenderSetup copy{SdlRenderSetup::Copy};
    SdlRenderSetup geometry{SdlRenderSetup::Geometry};
    // In the three d3d rows the "ours" columns show RasterTarget, not OurTarget.
    ops.push_back({"d3d-quad", "Direct3D point-sampled quad, opaque", BenchShape::Triangles,
                   BenchSourceScale::Same, RasterTarget(RasterDrawKind::Quad),
                   {{"sdl-copy", "SDL_RenderCopy (software)", SdlRender(copy), CheckSame()},
                    {"sdl-geometry", "SDL_RenderGeometry (software)", SdlRender(geometry),
                     CheckSame()}}});
    // The blend strength comes from the texture's own alpha here, so no constant alpha is given,
    // unlike in the triangle rows above.
    SdlRenderSetup copyBlend{SdlRenderSetup::Copy, SDL_BLENDMODE_BLEND};
    copyBlend.AlphaTexture = true;
    SdlRenderSetup geometryBlend{SdlRenderSetup::Geometry, SDL_BLENDMODE_BLEND};
    geometryBlend.AlphaTexture = true;
    // At a = 128 the weights are 0.5 and 0.502, or 127.5 against 128 over a full range. The larger
    // allowance than in the p = 100 rows leaves room for SDL's blending on 5- and 6-bit channels.
    const int tolerance = 3;
    ops.push_back({"d3d-quad-srcalpha", "Direct3D point-sampled quad, SRCALPHA",
                   BenchShape::Triangles, BenchSourceScale::Same,
                   RasterTarget(RasterDrawKind::QuadSourceAlpha),
                   {{"sdl-copy", "SDL_RenderCopy BLEND (software)", SdlRender(copyBlend),
                     CheckNear(tolerance, kBlendRounding)},
                    {"sdl-geometry", "SDL_RenderGeometry BLEND (software)",
                     SdlRender(geometryBlend), CheckNear(tolerance, kBlendRounding)}}});
    // Blend mode NONE with alpha 255 makes this a plain overwrite, so the check can ask for equal
    // pixels.
    SdlRenderSetup box{SdlRenderSetup::FillRect, SDL_BLENDMODE_NONE, 255, 0x808080};
    ops.push_back({"d3d-box", "Direct3D untextured box", BenchShape::Fill,
                   BenchSourceScale::Same, RasterTarget(RasterDrawKind::Box),
                   {{"sdl-fill", "SDL_RenderFillRect (software)", SdlRender(box), CheckSame()}}});
  }
  return ops;
}
