// The blend setup: from a slot's blend mode, modulation flags, image kind
// and blend-factor graph to the alpha, blend and texture-stage states, sent
// where they differ from what the slot sent last.
#include <cstdint>

#include "d3d/D3DDevice.h"
#include "d3d/D3DFrontEnd.h"
#include "display/DrawState.h"
#include "display/SurfaceData.h"

namespace {

constexpr uint16_t Keep = 0xFFFF;  // a stage value left as the device has it
// Send skips a factor with this value even while ReapplyAll is set, so a mode that does not blend
// leaves the device's factors and their cache entries as they were.
constexpr int KeepBlend = -1;

struct StageEntry {
  uint16_t AlphaOp, AlphaArg1, AlphaArg2, ColorOp, ColorArg1, ColorArg2;
};

// Everything one setup asks of the device. Building it sends nothing: Send compares the finished
// record with the slot's caches.
struct DesiredStates {
  int States[StateCacheCount];  // in the order of StateCache
  int StageCount;
  StageEntry Stages[D3DStageSlots];
  IDirectDrawSurface7* Textures[D3DStageSlots];
};

struct BlendFactors {
  int Source, Destination;
  bool Blending;
};

// By DeviceBlendMode; 5 is the add of the emulated subtraction.
constexpr BlendFactors BlendFactorTable[7] = {
    {KeepBlend, KeepBlend, false},
    {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true},
    {D3DBLEND_SRCALPHA, D3DBLEND_ONE, true},
    {D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO, true},
    {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, true},
    {D3DBLEND_SRCALPHA, D3DBLEND_ONE, true},
    {KeepBlend, KeepBlend, false},
};

constexpr uint16_t Op(D3DTEXTUREOP op) { return static_cast<uint16_t>(op); }
constexpr uint16_t Arg(DWORD arg) { return static_cast<uint16_t>(arg); }

constexpr StageEntry Stage(uint16_t alphaOp, uint16_t alphaArg1, uint16_t alphaArg2,
                           uint16_t colorOp, uint16_t colorArg1, uint16_t colorArg2) {
  return {alphaOp, alphaArg1, alphaArg2, colorOp, colorArg1, colorArg2};
}

constexpr uint16_t TEX = Arg(D3DTA_TEXTURE), DIF = Arg(D3DTA_DIFFUSE), CUR = Arg(D3DTA_CURRENT),
                   SPE = Arg(D3DTA_SPECULAR), TFA = Arg(D3DTA_TFACTOR);
constexpr uint16_t SEL1 = Op(D3DTOP_SELECTARG1), SEL2 = Op(D3DTOP_SELECTARG2),
                   MOD = Op(D3DTOP_MODULATE), ADD = Op(D3DTOP_ADD), DIS = Op(D3DTOP_DISABLE);

constexpr StageEntry Disabled = Stage(DIS, Keep, Keep, DIS, Keep, Keep);
constexpr StageEntry Untouched = Stage(Keep, Keep, Keep, Keep, Keep, Keep);

// Stages 1-3 over a blend-factor texture, by colour modulation, alpha
// modulation and alpha kind (0 none, 1 alpha channel, 2 alpha test). The
// colour of stages that show the image: SELECTARG1(TEXTURE) or, modulated,
// MODULATE(TEXTURE, DIFFUSE); stages only passing alpha on keep CURRENT.
struct BlendStageRow {
  // Counts stage 0 as well, which is not in the array: a Count of 3 uses Stages[0] and Stages[1]
  // as device stages 1 and 2.
  int Count;
  StageEntry Stages[3];
};

StageEntry ImageColour(uint16_t alphaOp, uint16_t alphaArg1, uint16_t alphaArg2,
                       int colorModulate) {
  return colorModulate != 0 ? Stage(alphaOp, alphaArg1, alphaArg2, MOD, TEX, DIF)
                            : Stage(alphaOp, alphaArg1, alphaArg2, SEL1, TEX, Keep);
}

// The blend factor arrives as CURRENT alpha from stage 0; each stage here multiplies it by one
// more alpha or passes it on. The specular and diffuse stages select CURRENT as colour, so they do
// not disturb the colour they are given.
BlendStageRow BlendGraphStages(int colorModulate, int alphaModulate, int kind) {
  const StageEntry specular = Stage(MOD, SPE, CUR, SEL1, CUR, Keep);
  const StageEntry image = ImageColour(MOD, TEX, CUR, colorModulate);
  const StageEntry diffuse = Stage(MOD, DIF, CUR, SEL1, CUR, Keep);
  switch (kind) {
    case 1:
      return alphaModulate != 0 ? BlendStageRow{4, {specular, image, diffuse}}
                                : BlendStageRow{3, {specular, image, Disabled}};
    case 2:
      return alphaModulate != 0 ? BlendStageRow{3, {image, diffuse, Disabled}}
                                : BlendStageRow{2, {image, Disabled, Disabled}};
    default:
      return BlendStageRow{2,
                           {ImageColour(alphaModulate != 0 ? MOD : SEL1,
                                        alphaModulate != 0 ? DIF : CUR,
                                        alphaModulate != 0 ? CUR : Keep, colorModulate),
                            Disabled, Disabled}};
  }
}

// The stage setup of a textured draw.
void TexturedSetup(const D3DDeviceSlot& s, DesiredStates& want) {
  const int kind = s.AlphaChannel != 0 ? 1 : s.AlphaTest != 0 ? 2 : 0;
  for (StageEntry& e : want.Stages) e = Disabled;
  for (IDirectDrawSurface7*& t : want.Textures) t = nullptr;
  if (s.BlendTexture == nullptr) {
    want.StageCount = 1;
    // Only the alpha half counts here; the zeros are fillers, dropped when the two halves are
    // joined below. Without an alpha kind the texture's alpha is ignored and the vertices' alpha
    // is taken, modulated or not.
    const StageEntry alpha =
        kind == 0 ? Stage(SEL2, Keep, DIF, 0, 0, 0)
                  : (s.AlphaModulate != 0 ? Stage(MOD, TEX, DIF, 0, 0, 0)
                                          : Stage(SEL1, TEX, Keep, 0, 0, 0));
    const StageEntry colour = ImageColour(0, 0, 0, s.ColorModulate);
    want.Stages[0] = Stage(alpha.AlphaOp, alpha.AlphaArg1, alpha.AlphaArg2, colour.ColorOp,
                           colour.ColorArg1, colour.ColorArg2);
    want.Textures[0] = s.Texture;
    return;
  }
  // Stage 0: the blend factor's alpha plus the texture factor's, the colour
  // passed on from the vertices.
  want.Stages[0] = Stage(ADD, TEX, TFA, SEL2, Keep, DIF);
  const BlendStageRow row = BlendGraphStages(s.ColorModulate, s.AlphaModulate, kind);
  want.StageCount = row.Count;
  for (int i = 0; i < 3; ++i) want.Stages[i + 1] = i + 1 < row.Count ? row.Stages[i] : Disabled;
  want.Textures[0] = s.BlendTexture;
  // With an alpha channel, stage 1 takes the vertices' specular alpha instead.
  want.Textures[s.AlphaChannel == 1 ? 2 : 1] = s.Texture;
}

// Outside the inversion the slot's stage count is kept, so changing between textured and
// untextured draws does not make the caller send the filter again. The disabled stage 1 ends the
// chain, whatever later stages hold.
void UntexturedSetup(const D3DDeviceSlot& s, DesiredStates& want) {
  for (IDirectDrawSurface7*& t : want.Textures) t = nullptr;
  // Source factor INVDESTCOLOR with destination ZERO gives source times (1 - target): over a
  // target of 0x30, white gives 0xCF.
  if (s.DeviceBlendMode == 3) {  // the inversion: a white box inverts the target
    want.StageCount = 1;
    want.Stages[0] = Stage(SEL2, Keep, DIF, SEL1, DIF, Keep);
    for (int i = 1; i < D3DStageSlots; ++i) want.Stages[i] = Disabled;
    return;
  }
  want.StageCount = s.StageCount;
  want.Stages[0] = Stage(SEL2, Keep, DIF, SEL2, Keep, DIF);
  want.Stages[1] = Stage(DIS, Keep, Keep, DIS, Keep, Keep);
  want.Stages[2] = want.Stages[3] = Untouched;
  // Stages inside the kept count stay Untouched; those past it get disabled operations but keep
  // their arguments. With a count of 3, just stage 3 changes.
  for (int i = want.StageCount; i < D3DStageSlots; ++i) {
    if (i >= 2) want.Stages[i].AlphaOp = want.Stages[i].ColorOp = DIS;
  }
}

// A soft edge: the blend factor's alpha is scaled up and shifted so that the
// border value lands at 0.5 and the range spreads around it.
void SoftEdge(int border, int range, DesiredStates& want) {
  int e, a;
  uint16_t scale;
  // Each branch shifts the factor by a and then multiplies it by 4, 2 or 1, so a narrower range
  // gets the steeper slope. For range 64 and border 128: e = 1280 - 642 = 638 and a = 255 - 158 =
  // 97, so a factor of 128 becomes (128 - 97) * 4 = 124, about the middle.
  if (range <= 64) {
    e = 1280 - (border * 1280 / 255);
    scale = Op(D3DTOP_MODULATE4X);
    // a is the size of the shift, the operation its sign: subtracted below 1024, added from there
    // on. Border 255 gives e = 0 and a = 255, which takes every factor to 0; border 0 gives e =
    // 1280 and a = 64, which times 4 lifts even a factor of 0 to full.
    a = e < 1024 ? 255 - ((e * 255) >> 10) : (e * 64 - 65536) >> 8;
    want.Stages[0].AlphaOp = e < 1024 ? Op(D3DTOP_SUBTRACT) : ADD;
  } else if (range <= 128) {
    e = 768 - (border * 768 / 255);
    scale = Op(D3DTOP_MODULATE2X);
    a = e < 512 ? 255 - ((e * 255) >> 9) : (e * 128 - 65536) >> 8;
    want.Stages[0].AlphaOp = e < 512 ? Op(D3DTOP_SUBTRACT) : ADD;
  } else {
    e = 512 - (border * 512 / 255);
    scale = MOD;
    a = e < 256 ? 255 - ((e * 255) >> 8) : (e * 255 - 65280) >> 8;
    want.Stages[0].AlphaOp = e < 256 ? Op(D3DTOP_SUBTRACT) : ADD;
  }
  want.Stages[1].AlphaOp = scale;
  // a becomes the alpha of TFACTOR, stage 0's second argument. The shift is unsigned because an a
  // of 128 or more reaches the sign bit.
  want.States[CacheTextureFactor] = static_cast<int>((static_cast<uint32_t>(a) << 24) | 0xFFFFFFu);
}

void Send(D3DDeviceSlot& s, const DesiredStates& want, int stagesSent) {
  const bool all = s.ReapplyAll != 0;
  static const D3DRENDERSTATETYPE renderOrder[StateCacheCount] = {
      D3DRENDERSTATE_ALPHAFUNC,        D3DRENDERSTATE_ALPHAREF,      D3DRENDERSTATE_ALPHATESTENABLE,
      D3DRENDERSTATE_ALPHABLENDENABLE, D3DRENDERSTATE_TEXTUREFACTOR, D3DRENDERSTATE_SRCBLEND,
      D3DRENDERSTATE_DESTBLEND};
  // Runs parallel to renderOrder: entry i is the cache index of the state at renderOrder[i], so
  // both lists must change together.
  static const int cacheOf[StateCacheCount] = {CacheAlphaFunc,        CacheAlphaRef,
                                               CacheAlphaTestEnable,  CacheAlphaBlendEnable,
                                               CacheTextureFactor,    CacheSrcBlend,
                                               CacheDestBlend};
  for (int i = 0; i < StateCacheCount; ++i) {
    const int index = cacheOf[i];
    const int value = want.States[index];
    if ((index == CacheSrcBlend || index == CacheDestBlend) && value == KeepBlend) continue;
    if (!all && value == s.StateCache[index]) continue;
    s.Device->SetRenderState(renderOrder[i], static_cast<DWORD>(value));
    s.StateCache[index] = value;
  }
  for (int stage = 0; stage < stagesSent; ++stage) {
    // Direct3D stops at the first disabled stage, so what lies behind one need not be sent. Stage
    // 1 is still visited so that its own disable goes out.
    if (!all && stage >= 2 && want.Stages[stage - 1].AlphaOp == DIS) break;
    TextureStageCache& cache = s.StageCache[stage];
    if (all || want.Textures[stage] != cache.StageTexture) {
      s.Device->SetTexture(stage, want.Textures[stage]);
      cache.StageTexture = want.Textures[stage];
    }
    const StageEntry& e = want.Stages[stage];
    const struct {
      D3DTEXTURESTAGESTATETYPE Type;
      uint16_t Value;
      uint16_t* Cached;
    } values[] = {{D3DTSS_ALPHAOP, e.AlphaOp, &cache.AlphaOp},
                  {D3DTSS_ALPHAARG1, e.AlphaArg1, &cache.AlphaArg1},
                  {D3DTSS_ALPHAARG2, e.AlphaArg2, &cache.AlphaArg2},
                  {D3DTSS_COLOROP, e.ColorOp, &cache.ColorOp},
                  {D3DTSS_COLORARG1, e.ColorArg1, &cache.ColorArg1},
                  {D3DTSS_COLORARG2, e.ColorArg2, &cache.ColorArg2}};
    for (const auto& v : values) {
      // Keep is tested first, so 0xFFFF does not reach the device even in a full reapply, and the
      // cache entry goes on showing what the device holds.
      if (v.Value == Keep || (!all && v.Value == *v.Cached)) continue;
      s.Device->SetTextureStageState(stage, v.Type, v.Value);
      *v.Cached = v.Value;
    }
  }
}

}  // namespace

// The branches only fill `want` and the slot's VertexType and DiscardBatch; the batch restart, the
// filter and Send follow once these are settled. ReapplyAll is left for the caller to clear.
int G_D3D_ApplyDeviceBlendState(int slot) {
  D3DDeviceSlot* sp = UsableDeviceSlot(slot);
  if (sp == nullptr) return -1;
  D3DDeviceSlot& s = *sp;
  if (s.ReapplyAll == 0 && s.BlendStatesDirty == 0 && s.TextureDirty == 0) return -1;

  // Only the image changed: bind it where the setup holds the image.
  if (s.ReapplyAll == 0 && s.BlendStatesDirty == 0) {
    // Has to agree with where TexturedSetup puts the image: stage 0 alone, stage 1 over a blend
    // graph, stage 2 when an alpha channel puts the specular stage before it.
    const int stage = s.BlendTexture == nullptr ? 0 : s.AlphaChannel == 1 ? 2 : 1;
    s.Device->SetTexture(stage, s.Texture);
    s.StageCache[stage].StageTexture = s.Texture;
    s.TextureDirty = 0;
    return 0;
  }
  s.BlendStatesDirty = s.TextureDirty = 0;

  // A mode outside 0 to 6 falls back to no blending, which keeps the lookup inside the table.
  const int mode = s.DeviceBlendMode >= 0 && s.DeviceBlendMode <= 6 ? s.DeviceBlendMode : 0;
  const BlendFactors& factors = BlendFactorTable[mode];
  DesiredStates want{};
  want.States[CacheSrcBlend] = factors.Source;
  want.States[CacheDestBlend] = factors.Destination;
  want.States[CacheTextureFactor] = static_cast<int>(0xFFFFFFFFu);
  want.States[CacheAlphaTestEnable] = 0;
  // Carried over from the cache so that Send finds no difference: with the alpha test off, its
  // reference and function have no effect.
  want.States[CacheAlphaRef] = s.StateCache[CacheAlphaRef];
  want.States[CacheAlphaFunc] = s.StateCache[CacheAlphaFunc];
  const BlendFactors& alphaFactors = BlendFactorTable[1];

  if (s.Texture == nullptr) {
    s.DiscardBatch = 0;
    UntexturedSetup(s, want);
    want.States[CacheAlphaBlendEnable] = factors.Blending ? 1 : 0;
    want.States[CacheTextureFactor] = s.StateCache[CacheTextureFactor];
    s.VertexType = VertexTypeUntextured;
  } else if (s.BlendTexture == nullptr) {
    s.DiscardBatch = 0;
    s.VertexType = VertexTypeTextured;
    TexturedSetup(s, want);
    if (s.AlphaTest == 1) {
      want.States[CacheAlphaTestEnable] = 1;
      // Strictly greater: alpha 0x81 is drawn, 0x80 is dropped.
      want.States[CacheAlphaRef] = 0x80;
      want.States[CacheAlphaFunc] = D3DCMP_GREATER;
    } else if (s.AlphaChannel == 1 && !factors.Blending) {
      // The image blends by its own alpha although the mode does not blend; a blending mode keeps
      // its own factors.
      want.States[CacheSrcBlend] = alphaFactors.Source;
      want.States[CacheDestBlend] = alphaFactors.Destination;
    }
    want.States[CacheAlphaBlendEnable] = s.AlphaChannel == 1 || factors.Blending ? 1 : 0;
  } else {
    s.VertexType = VertexTypeBlendGraph;
    // At border 255 the flush drops the pending vertices instead of drawing them. The other two
    // branches clear the mark so that it does not outlive the blend graph.
    s.DiscardBatch = s.BlendBorder == 255 ? 1 : 0;
    TexturedSetup(s, want);
    if (!factors.Blending) {
      want.States[CacheSrcBlend] = alphaFactors.Source;
      want.States[CacheDestBlend] = alphaFactors.Destination;
    }
    if (s.BlendRange <= 1) {  // a hard edge: the alpha test cuts at the border
      want.States[CacheAlphaTestEnable] = 1;
      // With border 0 the test alpha >= 0 would pass everything, also the transparent parts of an
      // image with alpha; reference 1 drops alpha 0.
      want.States[CacheAlphaRef] =
          s.BlendBorder == 0 && (s.AlphaChannel != 0 || s.AlphaTest != 0) ? 1 : s.BlendBorder;
      want.States[CacheAlphaFunc] = D3DCMP_GREATEREQUAL;
      want.States[CacheAlphaBlendEnable] = 0;
      // Alpha 0 makes the ADD in stage 0 add nothing, so the factor goes on unshifted. With border
      // 100, a final alpha of 99 is dropped and 100 is drawn.
      want.States[CacheTextureFactor] = 0x00FFFFFF;
    } else {
      want.States[CacheAlphaBlendEnable] = 1;
      SoftEdge(s.BlendBorder, s.BlendRange, want);
    }
  }
  RestartDeviceBatch(s);  // empty here: every marking setter sent the batch

  if (want.StageCount != s.StageCount) {
    s.StageCount = want.StageCount;
    // The filter mode itself is unchanged, so the cached setter would skip it; ReapplyAll is
    // raised for this one call. The old value is put back so that a full reapply in progress still
    // reaches Send.
    const int reapply = s.ReapplyAll;
    s.ReapplyAll = 1;  // every stage now in use filters alike
    G_D3D_SetDeviceFilterMode(s.TextureFilter, slot);
    s.ReapplyAll = reapply;
  }
  // One stage past the count, so that it is disabled.
  const int stagesSent = want.StageCount + 1 < D3DStageSlots ? want.StageCount + 1 : D3DStageSlots;
  Send(s, want, stagesSent);
  return 0;
}

// Turns the drawing state and the piece into slot fields through the cached setters, then applies
// the blend marks once. A null piece, or one without surface data, draws untextured with no alpha
// kind.
void G_D3D_PrepareDrawStates(const Surface3DDataRecord* piece, int flags) {
  const int slot = D3DSystemState.CurrentSlot;
  const D3DDeviceSlot* s = UsableDeviceSlot(slot);
  if (s == nullptr) return;
  const DrawStateRecord& draw = DrawState;
  IDirectDrawSurface7* texture = nullptr;
  int alphaChannel = 0, alphaTest = 0;
  if (piece != nullptr) {
    const SurfaceDataRecord* data = GetSurfaceDataRecord(piece->TextureData);
    if (data != nullptr) {
      texture = data->Surface;
      const SurfaceCreateParam& p = data->CreateParam;
      if ((flags & PrepareUseTransparency) && (p.AlphaChFlag != 0 || p.AlphaTestFlag != 0)) {
        // Blended or linearly filtered, the alpha test would show ragged edges.
        if (draw.DrawBlendMode != 0 ||
            (draw.FilterMode == 1 && (flags & PrepareWholePixel) == 0)) {
          // alphaTest stays 0, so an image made for the alpha test is blended by its alpha
          // instead.
          alphaChannel = 1;
        } else {
          alphaChannel = p.AlphaChFlag;
          alphaTest = p.AlphaTestFlag;
        }
      }
    }
  }
  const int colorModulate =
      (flags & PrepareModulateColor) || (draw.DrawBright & 0xFFFFFFu) != 0xFFFFFFu ? 1 : 0;
  const int alphaModulate = (flags & PrepareModulateAlpha) || draw.DrawBlendMode != 0 ? 1 : 0;
  const int shade = (flags & PrepareGouraud) ? D3DSHADE_GOURAUD : D3DSHADE_FLAT;
  const int perspective = (flags & PreparePerspective) ? 1 : 0;

  G_D3D_SetDevicePerspective(perspective, slot);
  G_D3D_SetDeviceColorModulate(colorModulate, slot);
  G_D3D_SetDeviceAlphaModulate(alphaModulate, slot);
  G_D3D_SetDeviceTexture(texture, slot);
  G_D3D_SetDeviceShadeMode(shade, slot);
  G_D3D_SetDeviceBlendState(draw.DrawBlendMode, alphaTest, alphaChannel, slot);
  // s points at the slot the setters just changed, so their marks show here.
  if (s->BlendStatesDirty != 0 || s->TextureDirty != 0) G_D3D_ApplyDeviceBlendState(slot);
  if (flags & PrepareZFromDrawState) {
    G_D3D_SetDeviceZEnable(draw.ZTestFlag, slot);
    G_D3D_SetDeviceZWrite(draw.ZWriteFlag, slot);
  } else if (s->ZEnable != 0) {
    // Ends the z test left on by an earlier draw. ZWrite can stay, as Direct3D writes no z while
    // the test is disabled.
    G_D3D_SetDeviceZEnable(0, slot);
  }
}
